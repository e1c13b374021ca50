// DOS and the run-time library: console, heap, files with their error numbers, the exit
// chain and run-time stops.
#include <gtest/gtest.h>

#include <memory>
#include <string_view>
#include <vector>

#include "pc/dos.h"
#include "pc/machine.h"
#include "support/machine_fixture.h"

namespace korvai::pc {
namespace {

using DosTest = testing::MachineTest;

// Screen memory at B800:0000 holds a character byte and an attribute byte per cell, so offset 8 is
// the fifth character, 160 starts the second row and 161 is that row's first attribute, 0x07; the
// host copy shows byte 84h as "ä".
TEST_F(DosTest, ConsoleWritesCodePage437ToScreenAndUtf8ToHost) {
  dos::ConsoleWriteLine("viel\x84");
  dos::ConsoleWrite("\xDA\xC4");
  EXPECT_EQ(console_, "vielä\n┌─");
  const FarPtr text = MakeFarPtr(0xB800, 0);
  EXPECT_EQ(Mem().Read8(text), 'v');
  EXPECT_EQ(Mem().Read8(MakeFarPtr(0xB800, 8)), 0x84);
  EXPECT_EQ(Mem().Read8(MakeFarPtr(0xB800, 160)), 0xDA) << "second line";
  EXPECT_EQ(Mem().Read8(MakeFarPtr(0xB800, 161)), 0x07);
}

TEST_F(DosTest, ConsoleScrollsAtTheBottom) {
  for (int i = 0; i < 26; ++i) dos::ConsoleWriteLine(std::string(1, static_cast<char>('A' + i)));
  // 26 lines and a final line end: the screen scrolled twice, "C" is now on the top row.
  EXPECT_EQ(Mem().Read8(MakeFarPtr(0xB800, 0)), 'C');
  // Z lands one row above the bottom because its own line end moved the cursor onto a fresh, blank
  // bottom row at 160 × 24.
  EXPECT_EQ(Mem().Read8(MakeFarPtr(0xB800, 160 * 23)), 'Z');
  EXPECT_EQ(Mem().Read8(MakeFarPtr(0xB800, 160 * 24)), ' ');
}

TEST_F(DosTest, CharacterOutputByInterrupt) {
  Regs r;
  // AH = 02h asks DOS to print the character in DL; 07h is the bell, which reaches the host as
  // "\a".
  r.ax = 0x0200;
  r.dx = 0x07;
  Int(0x21, r);
  EXPECT_EQ(console_, "\a");
}

TEST_F(DosTest, HeapHandsOutParagraphBlocksAndMergesThemBack) {
  const std::uint32_t all = dos::MemAvail();
  // The heap runs in 16-byte paragraphs from segment 1000h up to A000h: 9000h paragraphs, 589824
  // bytes.
  EXPECT_EQ(all, (0xA000u - 0x1000u) * 16);
  const FarPtr a = dos::GetMem(64000);
  const FarPtr b = dos::GetMem(17);
  const FarPtr c = dos::GetMem(64000);
  EXPECT_EQ(a, MakeFarPtr(0x1000, 0));
  // 64000 bytes are exactly 4000 paragraphs, so b starts right after a.
  EXPECT_EQ(b.segment, 0x1000 + 4000);
  EXPECT_EQ(c.segment, b.segment + 2) << "17 bytes take two paragraphs";
  // Freeing c before b leaves a gap on each side of b, so freeing b must join three blocks into
  // one.
  dos::FreeMem(a, 64000);
  dos::FreeMem(c, 64000);
  dos::FreeMem(b, 17);
  EXPECT_EQ(dos::MaxAvail(), all) << "freed blocks merge into one";
}

TEST_F(DosTest, ExhaustedHeapStopsWithError203) {
  std::vector<FarPtr> blocks;
  const int code = RunProgram([&] {
    for (;;) blocks.push_back(dos::GetMem(64000));
  });
  EXPECT_EQ(code, 203);
  // 9 × 64000 = 576000 fits in 589824 bytes; a tenth would need 640000.
  EXPECT_EQ(blocks.size(), 9u) << "nine 64000-byte buffers fit in 576 KiB";
  EXPECT_EQ(console_, "Runtime error 203.\n");
}

TEST_F(DosTest, FreeingWhatWasNotAllocatedIsError204) {
  // Both a segment never handed out and a size that differs from the allocation stop the program
  // with 204.
  EXPECT_EQ(RunProgram([] { dos::FreeMem(MakeFarPtr(0x2000, 0), 16); }), 204);
  const FarPtr a = dos::GetMem(100);
  EXPECT_EQ(RunProgram([&] { dos::FreeMem(a, 5000); }), 204) << "wrong size";
}

// The same reads, whether the file lies in the current directory or is served from memory.
void ReadsAsTheLibraryDoes(std::string_view name) {
  FileHandle h = 0;
  EXPECT_EQ(dos::Open("missing.bin", &h), dos_error::kFileNotFound);
  ASSERT_EQ(dos::Open(name, &h), 0) << "names have no case";
  std::uint32_t size = 0;
  ASSERT_EQ(dos::FileSize(h, &size), 0);
  EXPECT_EQ(size, 5u);
  const FarPtr buf = dos::GetMem(16);
  EXPECT_EQ(dos::BlockRead(h, Mem().Span(buf, 3)), 0);
  EXPECT_EQ(Mem().Read8(MakeFarPtr(buf.segment, 2)), 3);
  // Without a count to fill, a read that finds fewer bytes than asked is an error; with one, as
  // below, it succeeds and reports the 4 bytes from offset 1 to the end.
  EXPECT_EQ(dos::BlockRead(h, Mem().Span(buf, 3)), dos_error::kDiskReadError)
      << "two bytes left: a short read";
  std::uint32_t done = 0;
  ASSERT_EQ(dos::Seek(h, 1), 0);
  EXPECT_EQ(dos::BlockRead(h, Mem().Span(buf, 10), &done), 0);
  EXPECT_EQ(done, 4u);
  EXPECT_EQ(dos::Close(h), 0);
  // A handle is gone after its first close.
  EXPECT_EQ(dos::Close(h), dos_error::kFileNotOpen);
}

TEST_F(DosTest, FilesReadIntoMemoryWithTheLibrarysErrorNumbers) {
  const std::vector<std::uint8_t> bytes = {1, 2, 3, 4, 5};
  WriteFile("data.bin", bytes);
  // The file was written in lower case and opens in upper case.
  ReadsAsTheLibraryDoes("DATA.BIN");
  FileHandle h = 0;
  EXPECT_EQ(dos::Open(".", &h), dos_error::kAccessDenied) << "a folder is not a file";
}

TEST_F(DosTest, FilesServedFromMemoryReadAsFilesDoAndStayAsTheyWere) {
  const auto bytes =
      std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{1, 2, 3, 4, 5});
  MachineConfig config;
  config.current_directory = dir_;
  config.memory_files = {{"song.dat", bytes}};
  Boot(std::move(config));
  ReadsAsTheLibraryDoes("SONG.DAT");
  // Reading does not change the shared buffer the configuration handed over.
  EXPECT_EQ(*bytes, (std::vector<std::uint8_t>{1, 2, 3, 4, 5}));
}

TEST_F(DosTest, ExitChainRunsEachProcedureThenTheStopLine) {
  std::vector<int> order;
  const FarPtr first = machine().RegisterRoutine([&](Regs&) { order.push_back(1); });
  FarPtr saved{};
  const FarPtr second = machine().RegisterRoutine([&](Regs&) {
    order.push_back(2);
    dos::SetExitProc(saved);  // hands the chain on, as a unit's exit handler does
  });
  dos::SetExitProc(first);
  saved = dos::GetExitProc();
  dos::SetExitProc(second);
  // kFileNotFound is error 2: IoCheck ends the program with it and prints the stop line after the
  // chain.
  EXPECT_EQ(RunProgram([] { dos::IoCheck(dos_error::kFileNotFound); }), 2);
  EXPECT_EQ(order, (std::vector<int>{2, 1}));
  EXPECT_EQ(console_, "Runtime error 2.\n");
}

TEST_F(DosTest, HaltEndsWithItsCodeAndNoStopLine) {
  EXPECT_EQ(RunProgram([] { dos::Halt(1); }), 1);
  EXPECT_EQ(console_, "");
}

TEST_F(DosTest, EnvironmentComesFromTheConfiguration) {
  MachineConfig config;
  config.environment = {{"BLASTER", "A220 I7 D1 H5 T6"}};
  Boot(config);
  EXPECT_EQ(dos::GetEnv("BLASTER"), "A220 I7 D1 H5 T6");
  // Variable names match in any case; an unset name gives an empty string.
  EXPECT_EQ(dos::GetEnv("blaster"), "A220 I7 D1 H5 T6");
  EXPECT_EQ(dos::GetEnv("ULTRASND"), "");
}

TEST(ValTest, ReadsAWholeDecimalNumberOrZero) {
  const std::pair<const char*, int> cases[] = {
      {"220", 220}, {"  7", 7}, {"-5", -5}, {"+12", 12}, {"", 0},          {"   ", 0},
      {"12a", 0},   {"1 2", 0}, {"7 ", 0},  {"-", 0},    {"99999", 99999}, {"100000", 0},
  };
  // Leading blanks and one sign are accepted; trailing blanks, inner blanks or letters make the
  // value 0, and so does 100000, while 99999 is still read.
  for (const auto& [text, value] : cases) EXPECT_EQ(dos::Val(text), value) << '"' << text << '"';
}

}  // namespace
}  // namespace korvai::pc
