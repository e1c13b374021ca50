// Sample transfer: the GF1's DRAM through its ports, the driver's DRAM byte access, the
// upload to the UltraSound and the store into EMS pages, alone and as a load does them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "pc/dos.h"
#include "pc/machine.h"
#include "player/output/control.h"
#include "player/output/gus.h"
#include "player/song/module.h"
#include "player/song/s3m_loader.h"
#include "player/song/sample_transfer.h"
#include "player/song/song.h"
#include "player/storage/ems.h"
#include "player/storage/pattern_store.h"
#include "support/machine_fixture.h"
#include "support/s3m_builder.h"

namespace korvai::player {
namespace {

// Instrument is a packed record: its wide fields are copied (std::uint32_t{...}) before the
// checks take them by reference.

using testing::S3mBuilder;
using testing::S3mSample;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint16_t kBase = 0x240;  // where the test machine's card sits
constexpr std::uint8_t kStale = 0x55;   // DRAM bytes nobody should have written

// Each test starts from the machine fixture's setup plus a reset of the player's globals. Tests
// that loop over cases call SetUp() again for every case, so no DRAM, EMS or file state leaks from
// one case into the next.
class SampleTransferTest : public testing::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    ResetPlayerState();
  }

  // A machine whose card sits at the port (0: no card), on the same folder.
  void BootWithCard(std::uint16_t gus_port) {
    // The new machine keeps the fixture's folder, so files written with WriteFile stay reachable
    // after a reboot; machine_ is simply repointed.
    pc::MachineConfig config;
    config.current_directory = dir_;
    config.gus_port = gus_port;
    machine_ = &pc::Boot(std::move(config));
  }

  void UseGus() {
    // The port is set before GusFindPort, and a known port is taken as it is (see
    // FindPortProbesOnlyWhenThePortIsUnknown), so this does no probing and leaves DRAM byte 0
    // untouched.
    OutputMode = 1;
    SoundPort = kBase;
    GusFindPort();
  }

  // What AllocateMixer leaves: the page frame and a handle of one page.
  void UseEms() {
    OutputMode = 11;
    EmsFrameSegment = EmsPageFrame();
    SampleEmsHandle = EmsAllocate(1);
    ASSERT_EQ(EmsStatus, 0);
  }

  // Only valid on a machine with a card: booting with port 0 leaves gf1 null.
  std::span<std::uint8_t> Dram() { return machine().gf1->Dram(); }
  Bytes DramAt(std::uint32_t address, std::size_t n) {
    // Copies n bytes starting at address; address + n must stay inside the DRAM span.
    return Bytes(Dram().begin() + address, Dram().begin() + address + n);
  }

  pc::FileHandle OpenData(const Bytes& bytes) {
    // Every call rewrites the same file name, so only the latest data is readable through the
    // returned handle, which starts at offset 0.
    WriteFile("sample.raw", bytes);
    pc::FileHandle file = 0;
    pc::dos::IoCheck(pc::dos::Open("sample.raw", &file));
    return file;
  }

  // An instrument record as a loader leaves it before the transfer.
  static void Define(std::uint8_t i, std::uint32_t length, std::uint32_t loop_start = 0,
                     std::uint32_t loop_end = 0) {
    Instrument& ins = Song.Instruments[i];
    ins = Instrument{};
    ins.Kind = 1;
    ins.Length = length;
    ins.LoopStart = loop_start;
    ins.LoopEnd = loop_end;
    // A loop counts only when its end lies beyond its start, so the default loop_end of 0 defines
    // an unlooped sample.
    ins.Looped = loop_end > loop_start ? 1 : 0;
    // The nonzero value lets the tests see that a transfer replaces it, with 0 for the card and
    // the first logical page for EMS.
    ins.DataPos = 12345;  // the file position while loading
  }

  // The sample and its tail as the mixer sees them, its pages mapped afresh.
  static Bytes EmsSample(std::uint8_t i) {
    const Instrument& ins = Song.Instruments[i];
    // Logical page DataPos + k goes into physical page k, so a sample of up to four pages reads as
    // one run from frame offset 0.
    for (std::uint32_t k = 0; k < ins.EmsPages; ++k) {
      EmsMap(SampleEmsHandle, static_cast<std::uint16_t>(ins.DataPos + k),
             static_cast<std::uint8_t>(k));
    }
    const std::uint8_t* frame = pc::Mem().At(pc::MakeFarPtr(EmsFrameSegment, 0));
    return Bytes(frame, frame + ins.Length + kEmsTailBytes);
  }
};

Bytes Ramp(std::size_t n, int step = 1, int from = 0) {
  // b[k] = from + step * k, kept to its low 8 bits: Ramp(8, 1, 10) is 10..17, and Ramp(300) wraps
  // to 0 at index 256.
  Bytes b(n);
  for (std::size_t k = 0; k < n; ++k)
    b[k] = static_cast<std::uint8_t>(from + step * static_cast<int>(k));
  return b;
}

TEST_F(SampleTransferTest, Gf1DramThroughItsPorts) {
  // Register 43h by one 16-bit write, 44h through the high data port.
  pc::Out8(kBase + 0x103, 0x43);
  // Register 43h holds the low 16 address bits and 44h the bits above them, so 0x1234 with 0x05
  // gives DRAM address 0x51234.
  pc::Out16(kBase + 0x104, 0x1234);
  pc::Out8(kBase + 0x103, 0x44);
  pc::Out8(kBase + 0x105, 0x05);
  pc::Out8(kBase + 0x107, 0xAB);
  EXPECT_EQ(Dram()[0x51234], 0xAB);
  EXPECT_EQ(pc::In8(kBase + 0x107), 0xAB);
  pc::Out8(kBase + 0x107, 0xCD);
  EXPECT_EQ(Dram()[0x51234], 0xCD) << "the address does not advance by itself";
  EXPECT_EQ(Dram()[0x51235], 0);
  // Register 44h is still selected, so the high data port reads back the 0x05 written to it.
  EXPECT_EQ(pc::In8(kBase + 0x105), 0x05);

  // 43h byte by byte; other registers leave the address alone.
  pc::Out8(kBase + 0x103, 0x43);
  // 0x78 into the low port and 0x56 into the high port make 0x5678; with 44h still 5 that is
  // 0x55678.
  pc::Out8(kBase + 0x104, 0x78);
  pc::Out8(kBase + 0x105, 0x56);
  pc::Out8(kBase + 0x103, 0x4C);
  pc::Out8(kBase + 0x105, 0x01);
  pc::Out16(kBase + 0x104, 0xFFFF);
  pc::Out8(kBase + 0x107, 0x11);
  EXPECT_EQ(machine().gf1->DramAddress(), 0x55678u);
  EXPECT_EQ(Dram()[0x55678], 0x11);

  // Address bits 20..23 reach no memory.
  pc::Out8(kBase + 0x103, 0x44);
  // Only the low nibble of 0xF5 counts, so the address stays 0x55678 and the byte written there
  // before reads back.
  pc::Out8(kBase + 0x105, 0xF5);
  EXPECT_EQ(pc::In8(kBase + 0x107), 0x11);
}

TEST_F(SampleTransferTest, Gf1ExistsOnlyWhereConfigured) {
  BootWithCard(0);
  EXPECT_EQ(machine().gf1, nullptr);
  // With no card, reads from the card's ports return 0xFF.
  EXPECT_EQ(pc::In8(kBase + 0x107), 0xFF) << "nothing answers";
  BootWithCard(0x220);
  ASSERT_NE(machine().gf1, nullptr);
  SoundPort = 0x220;
  // GusPoke follows SoundPort, so it reaches the card at 220h, while the default base of 240h no
  // longer answers.
  GusPoke(0x2345, 0x99);
  EXPECT_EQ(Dram()[0x2345], 0x99);
  EXPECT_EQ(pc::In8(kBase + 0x107), 0xFF);
}

TEST_F(SampleTransferTest, PeekAndPokeReachEveryDramByte) {
  SoundPort = kBase;  // before GusFindPort: they compute their ports themselves
  // The addresses sit on both sides of the 64 KiB line and at the last byte of 1 MiB. The value
  // address * 7 + 1, cut to a byte, differs between neighbours, so a write landing in the wrong
  // bank would show.
  for (const std::uint32_t address : {0u, 0xFFFFu, 0x10000u, 0x8ABCDu, 0xFFFFFu}) {
    GusPoke(address, static_cast<std::uint8_t>(address * 7 + 1));
  }
  for (const std::uint32_t address : {0u, 0xFFFFu, 0x10000u, 0x8ABCDu, 0xFFFFFu}) {
    EXPECT_EQ(GusPeek(address), static_cast<std::uint8_t>(address * 7 + 1)) << address;
    EXPECT_EQ(Dram()[address], static_cast<std::uint8_t>(address * 7 + 1)) << address;
  }
}

TEST_F(SampleTransferTest, FindPortProbesOnlyWhenThePortIsUnknown) {
  struct Case {
    const char* name;
    std::uint16_t card;
    std::uint16_t known;
    std::uint16_t found;
  };
  const Case cases[] = {
      {"card at 240h", 0x240, 0, 0x240},
      {"card at 210h", 0x210, 0, 0x210},
      {"card at 270h", 0x270, 0, 0x270},
      {"no card: the last port tried", 0, 0, 0x270},
      {"a known port is taken as it is", 0x240, 0x260, 0x260},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BootWithCard(c.card);
    SoundPort = c.known;
    GusFindPort();
    EXPECT_EQ(SoundPort, c.found);
    EXPECT_EQ(GusPorts.GusVoicePort, c.found + 0x102);
    EXPECT_EQ(GusPorts.GusRegisterPort, c.found + 0x103);
    EXPECT_EQ(GusPorts.GusDataLowPort, c.found + 0x104);
    EXPECT_EQ(GusPorts.GusDataHighPort, c.found + 0x105);
    EXPECT_EQ(GusPorts.GusDramPort, c.found + 0x107);
    // There is no DRAM to read without a card. A probe leaves 0xAA at byte 0, while a known port
    // leaves freshly booted DRAM at 0.
    if (c.card != 0) {
      EXPECT_EQ(Dram()[0], c.known == 0 ? 0xAA : 0) << "probe byte";
    }
  }
}

TEST_F(SampleTransferTest, UploadBlockWritesConsecutiveConvertedBytes) {
  for (const std::uint16_t irq : {std::uint16_t{0}, std::uint16_t{5}}) {
    // The upload must give the same bytes whether or not an IRQ is set.
    SCOPED_TRACE(irq == 0 ? "no IRQ" : "timer stopped and restarted");
    SetUp();
    UseGus();
    SoundIrq = irq;
    // The first 128 KiB are filled with the stale marker, so any byte the upload should not touch
    // shows up.
    std::fill(Dram().begin(), Dram().begin() + 0x20000, kStale);
    const Bytes source = {0x00, 0x80, 0xFF, 0x7F};
    // kS3mSignFlip flips the top bit: 00→80, 80→00, FF→7F, 7F→FF. The neighbours at 0xFF and 0x104
    // must stay stale.
    UploadBlock(source, 0x100, kS3mSignFlip);
    EXPECT_EQ(DramAt(0xFF, 6), (Bytes{kStale, 0x80, 0x00, 0x7F, 0xFF, kStale}));
    UploadBlock(source, 0x200, kModSignFlip);
    EXPECT_EQ(DramAt(0x200, 4), source);

    // Across a 64 KiB boundary, without a gap and without falling back to bank 0.
    const Bytes ramp = Ramp(8, 1, 1);
    // Eight bytes from 0xFFFC fill 0xFFFC..0x10003, so bank 1 gets its first four and bank 0's
    // start must stay stale.
    UploadBlock(ramp, 0xFFFC, 0);
    EXPECT_EQ(DramAt(0xFFFC, 8), ramp);
    EXPECT_EQ(DramAt(0, 4), Bytes(4, kStale));
    EXPECT_EQ(Dram()[0x10004], kStale);
  }
}

TEST_F(SampleTransferTest, UploadSampleConvertsAndWritesTheTail) {
  struct Case {
    const char* name;
    Bytes data;
    std::uint8_t flip;
    std::uint32_t loop_start, loop_end;
    // advance is how far SampleMemTop moves: always length + 2. At least three bytes past the end
    // are written, which is one more than the advance.
    Bytes dram;  // from the sample's address on
    std::uint32_t advance;
  };
  const Bytes eight = Ramp(8, 1, 10);
  const Case cases[] = {
      {"S3M bytes become signed",
       {0x80, 0x81, 0x7F, 0x00, 0xFF},
       kS3mSignFlip,
       0,
       0,
       {0x00, 0x01, 0xFF, 0x80, 0x7F, 0, 0, 0, kStale},
       7},
      {"MOD bytes stay",
       {0x80, 0x81, 0x7F, 0x00, 0xFF},
       kModSignFlip,
       0,
       0,
       {0x80, 0x81, 0x7F, 0x00, 0xFF, 0, 0, 0, kStale},
       7},
      {"an empty sample takes two bytes", {}, kS3mSignFlip, 0, 0, {0, 0, 0, kStale}, 2},
      {"a loop to the end repeats its first byte twice",
       eight,
       0,
       2,
       8,
       {10, 11, 12, 13, 14, 15, 16, 17, 12, 12, kStale},
       10},
      {"a loop that ends early overwrites two sample bytes",
       eight,
       0,
       2,
       5,
       {10, 11, 12, 13, 14, 12, 12, 17, kStale, kStale, kStale},
       10},
      {"a loop end past the sample ends with it",
       eight,
       0,
       2,
       100,
       {10, 11, 12, 13, 14, 15, 16, 17, 12, 12, kStale},
       10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    UseGus();
    std::fill(Dram().begin(), Dram().begin() + 256, kStale);
    // SampleMemTop is passed as the destination address and comes back advanced.
    Playback.SampleMemTop = 40;
    Define(3, static_cast<std::uint32_t>(c.data.size()), c.loop_start, c.loop_end);
    const pc::FileHandle file = OpenData(c.data);
    UploadSample(file, Playback.SampleMemTop, 3, c.flip);
    EXPECT_EQ(Song.SampleAddress[3], 40u);
    EXPECT_EQ(std::uint32_t{Song.Instruments[3].DataPos}, 0u);
    EXPECT_EQ(DramAt(40, c.dram.size()), c.dram);
    EXPECT_EQ(Playback.SampleMemTop, 40 + c.advance);
    // The byte just below the destination stays stale.
    EXPECT_EQ(Dram()[39], kStale);
  }
}

TEST_F(SampleTransferTest, UploadSampleGoesInChunksAndAcross64KiB) {
  UseGus();
  // Two full chunks plus five bytes force a short last chunk. Starting at 0xFFF0, the data also
  // crosses into bank 1.
  const Bytes data = Ramp(2 * kUploadChunkBytes + 5, 7, 3);
  Bytes expected = data;
  // Subtracting 128 modulo 256 is the same as flipping the top bit.
  for (std::uint8_t& b : expected) b = static_cast<std::uint8_t>(b - 128);
  const pc::FileHandle file = OpenData(data);
  Define(1, static_cast<std::uint32_t>(data.size()));
  Playback.SampleMemTop = 0xFFF0;
  const std::uint32_t heap = pc::dos::MemAvail();
  UploadSample(file, Playback.SampleMemTop, 1, kS3mSignFlip);  // with a chunk buffer of its own
  // The free heap is unchanged afterwards, so the chunk buffer has been released.
  EXPECT_EQ(pc::dos::MemAvail(), heap);
  EXPECT_EQ(DramAt(0xFFF0, data.size()), expected);
  EXPECT_EQ(DramAt(static_cast<std::uint32_t>(0xFFF0 + data.size()), 3), Bytes(3, 0));
  EXPECT_EQ(Playback.SampleMemTop, 0xFFF0 + data.size() + 2);
}

TEST_F(SampleTransferTest, EmsPageCounts) {
  struct Case {
    std::uint32_t length;
    std::uint32_t pages;
    std::uint32_t stored_length;
  };
  // The counts show one page holds up to 16128 bytes, and each further 16128 bytes needs one more
  // page. Anything beyond four pages' worth, 65280 bytes, is dropped from Length.
  const Case cases[] =
      {
          {1, 1, 1},         {16000, 1, 16000}, {16128, 1, 16128}, {16129, 2, 16129},
          {16200, 2, 16200}, {32513, 3, 32513}, {65000, 4, 65000}, {65280, 4, 65280},
          {70000, 4, 65280},  // what the frame cannot show is cut off
      };
  // One 70000-byte file serves every case; only the first Length bytes are read.
  const Bytes data = Ramp(70000, 3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    SetUp();
    UseEms();
    const std::uint16_t free_pages = machine().ems->FreePages();
    Define(5, c.length);
    // Set to a nonzero value so the check can see EMS storage reset it to 0.
    Song.SampleAddress[5] = 77;
    const pc::FileHandle file = OpenData(data);
    StoreSampleEms(file, Playback.SampleMemTop, 5, 0);
    const Instrument& ins = Song.Instruments[5];
    EXPECT_EQ(std::uint32_t{ins.EmsPages}, c.pages);
    EXPECT_EQ(std::uint32_t{ins.Length}, c.stored_length);
    EXPECT_EQ(std::uint32_t{ins.DataPos}, 0u) << "the first logical page";
    EXPECT_EQ(Song.SampleAddress[5], 0u);
    EXPECT_EQ(Playback.SampleMemTop, 16 + c.pages * kEmsPageBytes);
    // The handle's free-page count drops by exactly the sample's page count.
    EXPECT_EQ(machine().ems->FreePages(), free_pages - c.pages) << "the handle grew";
    const Bytes stored = EmsSample(5);
    EXPECT_TRUE(std::equal(stored.begin(), stored.begin() + c.stored_length, data.begin()));
  }
}

TEST_F(SampleTransferTest, EmsSamplesAreConvertedAndGetA128ByteTail) {
  struct Case {
    const char* name;
    Bytes data;
    std::uint8_t flip;
    std::uint32_t loop_start, loop_end;
    std::size_t head_at;
    Bytes head;
    // In the tail, index t comes from loop start + (t mod loop length) for a looped sample, or is
    // 0 otherwise. For the 300-byte case the loop runs 50..299, so the 128th tail byte is at 50 +
    // 127 = 177.
    std::size_t last_at;  // the 128th byte after the sample, or after the loop
    std::uint8_t last;
  };
  const Case cases[] = {
      {"S3M bytes become signed; silence after",
       {0x80, 0x90, 0x00, 0xFF},
       kS3mSignFlip,
       0,
       0,
       0,
       {0x00, 0x10, 0x80, 0x7F, 0, 0, 0, 0},
       4 + 127,
       0},
      {"MOD bytes stay",
       {0x80, 0x90, 0x00, 0xFF},
       kModSignFlip,
       0,
       0,
       0,
       {0x80, 0x90, 0x00, 0xFF, 0, 0, 0, 0},
       4 + 127,
       0},
      {"a loop to the end continues after it",
       Ramp(300),
       0,
       50,
       300,
       296,
       {40, 41, 42, 43, 50, 51, 52, 53},
       300 + 127,
       177},
      {"a loop shorter than the tail repeats in it",
       Ramp(10, 1, 1),
       0,
       6,
       10,
       0,
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 7, 8, 9, 10, 7, 8},
       10 + 127,
       10},
      {"the tail is converted like the sample",
       Ramp(10, 1, 1),
       kS3mSignFlip,
       6,
       10,
       6,
       {0x87, 0x88, 0x89, 0x8A, 0x87, 0x88},
       10 + 127,
       0x8A},
      {"a loop that ends early continues from its end",
       Ramp(10, 1, 1),
       0,
       4,
       8,
       0,
       {1, 2, 3, 4, 5, 6, 7, 8, 5, 6, 7, 8, 5, 6, 7, 8},
       8 + 127,
       8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    UseEms();
    Define(2, static_cast<std::uint32_t>(c.data.size()), c.loop_start, c.loop_end);
    StoreSampleEms(OpenData(c.data), Playback.SampleMemTop, 2, c.flip);
    const Bytes stored = EmsSample(2);
    EXPECT_EQ(Bytes(stored.begin() + c.head_at, stored.begin() + c.head_at + c.head.size()),
              c.head);
    EXPECT_EQ(stored[c.last_at], c.last);
  }
}

TEST_F(SampleTransferTest, EmptyEmsSampleIsDisabled) {
  UseEms();
  Define(4, 0);
  StoreSampleEms(OpenData({}), Playback.SampleMemTop, 4, kS3mSignFlip);
  // A zero length clears Kind, takes no pages and leaves SampleMemTop at its reset value of 16.
  EXPECT_EQ(Song.Instruments[4].Kind, 0);
  EXPECT_EQ(std::uint32_t{Song.Instruments[4].EmsPages}, 0u);
  EXPECT_EQ(std::uint32_t{Song.Instruments[4].DataPos}, 0u);
  EXPECT_EQ(Playback.SampleMemTop, 16u);
}

// Two samples, the first looped: a load puts them one after the other.
S3mBuilder TwoSamples() {
  S3mBuilder s3m;
  S3mSample looped;
  looped.data = {0x80, 0x81, 0x82, 0x83, 0x84, 0x85};
  // Flags value 1 marks the sample as looped, with its loop running from index 2 to the end (6).
  looped.flags = 1;
  looped.loop_start = 2;
  looped.loop_end = 6;
  S3mSample plain;
  plain.data = Ramp(20000, 1, 0x80);
  s3m.instruments = {looped, plain};
  return s3m;
}

TEST_F(SampleTransferTest, LoadingOnTheUltraSound) {
  UseGus();
  WriteFile("song.s3m", TwoSamples().Bytes());
  LoadModule("song.s3m");
  ASSERT_EQ(PlayerError, 0);
  EXPECT_EQ(Song.SampleAddress[1], 16u);
  // The first sample takes 6 + 2 bytes from 16, so the second starts at 24.
  EXPECT_EQ(Song.SampleAddress[2], 24u);
  EXPECT_EQ(Playback.SampleMemTop, 24u + 20000 + 2);
  // Loaded S3M bytes are sign-flipped, so 80h..85h become 0..5. The loop start byte 2 is repeated
  // at 22 and 23, and byte 24 is the second sample's first byte.
  EXPECT_EQ(DramAt(16, 9), (Bytes{0, 1, 2, 3, 4, 5, 2, 2, 0}));
  EXPECT_EQ(DramAt(24, 4), (Bytes{0, 1, 2, 3}));
  // 80h + 19999 flipped is 19999 cut to a byte.
  EXPECT_EQ(Dram()[24 + 19999], static_cast<std::uint8_t>(19999));
  EXPECT_EQ(std::uint32_t{Song.Instruments[1].DataPos}, 0u);
  EXPECT_EQ(std::uint32_t{Song.Instruments[2].DataPos}, 0u);
}

TEST_F(SampleTransferTest, LoadingIntoEmsAndFreeingShrinksTheHandle) {
  UseEms();
  const std::uint16_t free_pages = machine().ems->FreePages();
  WriteFile("song.s3m", TwoSamples().Bytes());
  LoadModule("song.s3m");
  ASSERT_EQ(PlayerError, 0);
  const Instrument& first = Song.Instruments[1];
  const Instrument& second = Song.Instruments[2];
  EXPECT_EQ(std::uint32_t{first.DataPos}, 0u);
  // Six bytes fit in one page. The 20000-byte sample needs two, starting at logical page 1 right
  // after the first.
  EXPECT_EQ(std::uint32_t{first.EmsPages}, 1u);
  EXPECT_EQ(std::uint32_t{second.DataPos}, 1u);
  EXPECT_EQ(std::uint32_t{second.EmsPages}, 2u);
  EXPECT_EQ(Playback.SampleMemTop, 16u + 3 * kEmsPageBytes);
  EXPECT_EQ(machine().ems->FreePages(), free_pages - 3);
  const Bytes a = EmsSample(1);
  // After the looped sample's six bytes, its tail repeats loop bytes 2..5.
  EXPECT_EQ(Bytes(a.begin(), a.begin() + 10), (Bytes{0, 1, 2, 3, 4, 5, 2, 3, 4, 5}));
  const Bytes b = EmsSample(2);
  EXPECT_EQ(b[19999], static_cast<std::uint8_t>(19999));
  EXPECT_EQ(b[20000], 0);

  // Freeing the module returns SampleMemTop to 16 and releases the pages the load added.
  FreeModule();
  EXPECT_EQ(Playback.SampleMemTop, 16u);
  EXPECT_EQ(machine().ems->FreePages(), free_pages) << "back to one page";
}

}  // namespace
}  // namespace korvai::player
