// The shared screen operations on the machine's memory and VGA.
#include <gtest/gtest.h>

#include <cstring>

#include "pc/dos.h"
#include "shell/screen.h"
#include "support/machine_fixture.h"

namespace korvai::shell {
namespace {

using ScreenTest = testing::MachineTest;

// b is allocated after a, so the byte just past b's end shows whether copy or clear writes too
// far.
TEST_F(ScreenTest, ClearAndCopyMoveWholeRegions) {
  const pc::FarPtr a = pc::dos::GetMem(kBufferBytes);
  const pc::FarPtr b = pc::dos::GetMem(kBufferBytes);
  std::uint8_t* pa = RegionBytes(a);
  for (std::uint32_t i = 0; i < kBufferBytes; ++i) pa[i] = static_cast<std::uint8_t>(i * 7 + 1);
  std::memset(RegionBytes(b), 0xEE, kBufferBytes);
  CopyBuffer(a, b);
  EXPECT_EQ(std::memcmp(RegionBytes(a), RegionBytes(b), kBufferBytes), 0);
  ClearBuffer(a);
  for (std::uint32_t i = 0; i < kBufferBytes; ++i) ASSERT_EQ(pa[i], 0) << i;
  EXPECT_EQ(RegionBytes(b)[kBufferBytes], 0) << "nothing past the region is touched";
}

TEST_F(ScreenTest, PaletteEntrySendsLowBytesAndAdvancesTheIndex) {
  // Each value is cut to its low byte and then to 6 bits: index 0x1FF is 255, 70 becomes 6, and
  // 0x140 becomes 64, then 0. After entry 255, the write index wraps to 0.
  SetPaletteEntry(0x1FF, 70, 0x140, 63);
  EXPECT_EQ(machine().vga.Dac(255), (pc::Vga::Rgb6{6, 0, 63}));
  EXPECT_EQ(machine().vga.DacWriteIndex(), 0);
}

TEST_F(ScreenTest, PlanarModeShowsVideoMemoryOnFourHundredRows) {
  pc::dos::ConsoleWrite("x");
  // Entry 1 is set before the mode change, which then replaces it with the mode's default.
  SetPaletteEntry(1, 63, 63, 63);
  SetPlanarMode();
  EXPECT_EQ(machine().vga.Mode(), pc::DisplayMode::kPlanar);
  EXPECT_EQ(machine().vga.Dac(1), (pc::Vga::Rgb6{0, 0, 42})) << "the mode set's default palette";
  // Byte 2 of row 7 covers pixels 8..11, so value 15 lights those four pixels and leaves pixel 12
  // black.
  RegionBytes(VideoMemory)[80 * 7 + 2] = 15;
  pc::Frame f;
  machine().vga.Render(f);
  ASSERT_EQ(f.height, 400);
  EXPECT_EQ(f.pixels[320 * 7 + 8], 0xFFFFFFu);
  EXPECT_EQ(f.pixels[320 * 7 + 11], 0xFFFFFFu);
  EXPECT_EQ(f.pixels[320 * 7 + 12], 0u);
}

TEST_F(ScreenTest, LinearModeShowsACopiedBufferUnchanged) {
  const pc::FarPtr buf = pc::dos::GetMem(kBufferBytes);
  std::uint8_t* p = RegionBytes(buf);
  // i % 251 does not repeat on the 320-pixel row length, so a shifted or wrapped copy would show.
  for (std::uint32_t i = 0; i < kBufferBytes; ++i) p[i] = static_cast<std::uint8_t>(i % 251);
  SetLinearMode();
  CopyBuffer(buf, VideoMemory);
  pc::Frame f;
  machine().vga.Render(f);
  ASSERT_EQ(f.height, 200);
  for (std::uint32_t i = 0; i < kBufferBytes; ++i) {
    ASSERT_EQ(f.pixels[i], pc::Vga::ToRgb(machine().vga.Dac(p[i]))) << i;
  }
  SetTextMode();
  EXPECT_EQ(machine().vga.Mode(), pc::DisplayMode::kText);
}

}  // namespace
}  // namespace korvai::shell
