// The VGA through its ports and the video BIOS: DAC writes, mode sets, and how display
// memory becomes pixels in each mode.
#include <gtest/gtest.h>

#include "pc/bios.h"
#include "pc/machine.h"
#include "support/machine_fixture.h"

namespace korvai::pc {
namespace {

using VgaTest = testing::MachineTest;

// Mode sets go through interrupt 10h with AH = 0 and AL = mode, which assigning the mode to all of
// AX gives.
void SetMode(std::uint8_t mode) {
  Regs r;
  r.ax = mode;
  Int(0x10, r);
}

TEST_F(VgaTest, DacKeepsSixBitsAndWrapsItsIndex) {
  // Six components starting at index 255 fill entry 255 and then entry 0, because the index wraps.
  // The value 70 keeps its low six bits, 70 & 63 = 6. Two full entries leave the index at 1.
  Out8(0x3C8, 255);
  for (int v : {70, 1, 2, 10, 20, 30}) Out8(0x3C9, static_cast<std::uint8_t>(v));
  const Vga& vga = machine().vga;
  EXPECT_EQ(vga.Dac(255), (Vga::Rgb6{6, 1, 2}));
  EXPECT_EQ(vga.Dac(0), (Vga::Rgb6{10, 20, 30}));
  EXPECT_EQ(vga.DacWriteIndex(), 1);
  Out8(0x3C7, 255);
  EXPECT_EQ(In8(0x3C9), 6);
}

TEST_F(VgaTest, ModeSetsClearMemoryAndLoadTheDefaultPalette) {
  Mem().Write8(MakeFarPtr(0xA000, 123), 9);
  Out8(0x3C8, 0);
  Out8(0x3C9, 63);
  Out8(0x3C9, 63);
  Out8(0x3C9, 63);
  SetMode(0x13);
  EXPECT_EQ(Mem().Read8(MakeFarPtr(0xA000, 123)), 0);
  EXPECT_EQ(machine().vga.Dac(0), (Vga::Rgb6{0, 0, 0}));
  EXPECT_EQ(machine().vga.Dac(15), (Vga::Rgb6{63, 63, 63}));
  EXPECT_EQ(machine().vga.Mode(), DisplayMode::kLinear);
  EXPECT_EQ(Mem().Read8(MakeFarPtr(0x40, 0x49)), 0x13);
}

TEST_F(VgaTest, LinearModeShowsOneBytePerPixel) {
  SetMode(0x13);
  Out8(0x3C8, 7);
  for (int v : {63, 0, 63}) Out8(0x3C9, static_cast<std::uint8_t>(v));
  // Offset 320 * 10 + 5 is column 5 of row 10. Entry 7, set to 63, 0, 63, renders as 0xFF00FF, so
  // a six-bit 63 becomes 0xFF.
  Mem().Write8(MakeFarPtr(0xA000, 320 * 10 + 5), 7);
  Frame f;
  machine().vga.Render(f);
  ASSERT_EQ(f.width, 320);
  ASSERT_EQ(f.height, 200);
  EXPECT_EQ(f.pixels[320 * 10 + 5], 0xFF00FFu);
  EXPECT_EQ(f.pixels[320 * 10 + 6], 0u);
}

TEST_F(VgaTest, PlanarModeShowsEachByteFourPixelsWideOnFourHundredRows) {
  SetMode(0x13);
  // Each 16-bit write carries the register index in its low byte and the value in its high byte.
  Out16(0x3C4, 0x0604);
  Out16(0x3D4, 0x0009);
  Out16(0x3D4, 0x0014);
  Out16(0x3D4, 0xE317);
  ASSERT_EQ(machine().vga.Mode(), DisplayMode::kPlanar);
  Out8(0x3C8, 1);
  for (int v : {63, 63, 63}) Out8(0x3C9, static_cast<std::uint8_t>(v));
  Mem().Write8(MakeFarPtr(0xA000, 80 * 399 + 3), 1);  // row 399, byte 3: pixels 12..15
  // 80 bytes a row times 400 rows is 32000, so this is the first byte past the last visible row.
  Mem().Write8(MakeFarPtr(0xA000, 32000), 1);         // behind the visible screen
  Frame f;
  machine().vga.Render(f);
  ASSERT_EQ(f.height, 400);
  for (int x = 0; x < 320; ++x) {
    const bool lit = x >= 12 && x <= 15;
    EXPECT_EQ(f.pixels[320 * 399 + x], lit ? 0xFFFFFFu : 0u) << x;
  }
  for (int i = 0; i < 320 * 399; ++i) ASSERT_EQ(f.pixels[i], 0u) << i;
}

TEST_F(VgaTest, FontPointerComesFromTheVideoBios) {
  Regs r;
  r.ax = 0x1130;
  r.bx = 0x0100;
  Int(0x10, r);
  EXPECT_EQ(MakeFarPtr(r.es, r.bp), kRomFontAddress);
  EXPECT_EQ(r.cx, 8);
  // Glyph 'A' has pixels, the space and glyph 0 none; the full block is all set.
  const auto glyph = [&](int c) {
    // Each glyph takes CX = 8 bytes, one per row, so character c starts 8 * c bytes past BP.
    return Mem().Span(MakeFarPtr(r.es, static_cast<std::uint16_t>(r.bp + 8 * c)), 8);
  };
  int a_bits = 0;
  for (std::uint8_t row : glyph('A')) a_bits += std::popcount(row);
  EXPECT_GT(a_bits, 10);
  for (std::uint8_t row : glyph(' ')) EXPECT_EQ(row, 0);
  for (std::uint8_t row : glyph(0xDB)) EXPECT_EQ(row, 0xFF);
}

TEST_F(VgaTest, TextModeDrawsTheConsoleWithTheFont) {
  dos::ConsoleWrite("\xDB");
  Frame f;
  machine().vga.Render(f);
  // 80 cells of 8 pixels give 640 across, and pixel 8 is the first of the second, blank cell.
  ASSERT_EQ(f.width, 640);
  ASSERT_EQ(f.height, 200);
  EXPECT_EQ(f.pixels[0], 0xAAAAAAu) << "light grey on black";
  EXPECT_EQ(f.pixels[8], 0u);
}

}  // namespace
}  // namespace korvai::pc
