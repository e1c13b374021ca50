// The program's spine, run whole on a fresh machine.
#include <gtest/gtest.h>

#include "pc/dos.h"
#include "shell/demo.h"
#include "shell/screen.h"
#include "support/machine_fixture.h"

namespace korvai::shell {
namespace {

using DemoTest = testing::MachineTest;

constexpr std::string_view kGreeting =
    "\n\n----------- kVx produktio, mene pois kun vielä ehdit.\n\n"
    "- ODOTA! sillä me laskettelemme papereilla ...\n";

TEST_F(DemoTest, WithoutAModuleTheRunEndsAtTheErrorLineInTextMode) {
  EXPECT_EQ(RunProgram([] { ProgramEntry(); }), 1);
  // The player's exit handler, installed before the load, rings 30 bells at the abnormal end.
  EXPECT_EQ(console_, std::string(kGreeting) +
                          "\n\n- DOVOZI 0.96 ERROR: cannot load KORVAI.S3M ...\n" +
                          std::string(30, '\a'));
  EXPECT_EQ(machine().vga.Mode(), pc::DisplayMode::kText);
  // The same lines on the text screen, the two "ä" as byte 84h.
  const std::uint8_t* text = pc::Mem().At(pc::MakeFarPtr(0xB800, 0));
  EXPECT_EQ(text[2 * (2 * 80 + 45)], 0x84);
  EXPECT_EQ(text[2 * (7 * 80 + 2)], 'D');
}

TEST_F(DemoTest, TooLittleMemoryForTheBuffersStopsWithError203) {
  // Leave room for two of the three buffers.
  while (pc::dos::MaxAvail() >= 3 * kBufferBytes) pc::dos::GetMem(kBufferBytes);
  EXPECT_EQ(RunProgram([] { ProgramEntry(); }), 203);
  EXPECT_EQ(console_, std::string(kGreeting) + "Runtime error 203.\n");
}

}  // namespace
}  // namespace korvai::shell
