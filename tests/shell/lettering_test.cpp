// Big letters from the ROM font in their three ways of writing.
#include <gtest/gtest.h>

#include <cstring>

#include "pc/dos.h"
#include "shell/lettering.h"
#include "shell/screen.h"
#include "shell/tables.h"
#include "support/machine_fixture.h"

namespace korvai::shell {
namespace {

// SetUp builds the tables, fetches the ROM font address, and gives the lettering a cleared
// ScreenBuffer1, ScreenBuffer2 and video memory. Glyph and Bit read the font straight from machine
// memory, so the expected values come from the same glyphs the drawing uses.
class LetteringTest : public testing::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    BuildTables();
    FetchRomFont();
    Shell.ScreenBuffer1 = pc::dos::GetMem(kBufferBytes);
    Shell.ScreenBuffer2 = pc::dos::GetMem(kBufferBytes);
    ClearBuffer(Shell.ScreenBuffer1);
    ClearBuffer(Shell.ScreenBuffer2);
    ClearBuffer(VideoMemory);
  }
  std::uint8_t Glyph(std::uint8_t c, int row) {
    // Each character takes 8 bytes, one per glyph row, starting at RomFont offset + 8 × c.
    return pc::Mem().Read8(pc::MakeFarPtr(
        Shell.RomFont.segment, static_cast<std::uint16_t>(Shell.RomFont.offset + 8 * c + row)));
  }
  // Shifting left by col moves that column to bit 7, so column 0 is the glyph's highest, leftmost
  // bit.
  bool Bit(std::uint8_t c, int row, int col) { return (Glyph(c, row) << col) & 0x80; }
};

TEST_F(LetteringTest, TallTextCoversEightColumnsAndThirtyTwoRows) {
  // The first character lands 8 pixels right of x, in columns 12..19. Each of its 8 glyph rows is
  // repeated 4 times, giving rows 30..61.
  DrawTallText(4, 30, "\xDB");
  const std::uint8_t* buf = RegionBytes(Shell.ScreenBuffer1);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      const bool inside = x >= 12 && x <= 19 && y >= 30 && y <= 61;
      ASSERT_EQ(buf[320 * y + x], inside ? 255 : 0) << x << "," << y;
    }
  }
}

TEST_F(LetteringTest, TallTextFollowsTheGlyphBits) {
  DrawTallText(0, 0, "kV");
  const std::uint8_t* buf = RegionBytes(Shell.ScreenBuffer1);
  for (int i = 1; i <= 2; ++i) {
    const std::uint8_t c = i == 1 ? 'k' : 'V';
    for (int r = 0; r < 8; ++r) {
      for (int b = 0; b < 8; ++b) {
        for (int k = 0; k < 4; ++k) {
          // Buffer rows 4r to 4r + 3 all repeat glyph row r, with 255 for a set bit and 0 for a
          // clear one. Character i starts at column 8i.
          ASSERT_EQ(buf[320 * (4 * r + k) + 8 * i + b], Bit(c, r, b) ? 255 : 0);
        }
      }
    }
  }
}

TEST_F(LetteringTest, EmptyTextAndSpacesDrawNothing) {
  // The screen is snapshot first, because the test leaves it to the writers rather than clearing
  // it again.
  std::vector<std::uint8_t> before(RegionBytes(VideoMemory), RegionBytes(VideoMemory) + 65536);
  for (std::string_view text : {std::string_view(), std::string_view("   ")}) {
    DrawTallText(4, 30, text);
    AddTextToScreen(2, 2, text);
    BlendTextIntoBuffer(2, 2, text);
  }
  for (pc::FarPtr region : {Shell.ScreenBuffer1, Shell.ScreenBuffer2}) {
    const std::uint8_t* p = RegionBytes(region);
    EXPECT_TRUE(std::all_of(p, p + kBufferBytes, [](std::uint8_t v) { return v == 0; }));
  }
  EXPECT_EQ(std::memcmp(before.data(), RegionBytes(VideoMemory), 65536), 0);
}

TEST_F(LetteringTest, AddTextChangesRowsZeroAndTwoOfEveryFourAndWraps) {
  for (int n = 0; n < 6; ++n) AddTextToScreen(0, 10, "\xDB");
  const std::uint8_t* screen = RegionBytes(VideoMemory);
  // The glyph starts at byte column 8, planar row 20; rows 20 + 4r and 22 + 4r changed.
  for (int row = 18; row < 56; ++row) {
    // Only offsets 0 and 2 of each 4-row group, within rows 20..51, change. For example, row 22
    // changes but row 21 does not. Six additions reaching 300 means each one adds 50.
    const bool changed = row >= 20 && row < 52 && (row - 20) % 4 != 1 && (row - 20) % 4 != 3;
    EXPECT_EQ(screen[80 * row + 8], changed ? 44 : 0) << "row " << row;  // 300 mod 256
    EXPECT_EQ(screen[80 * row + 16], 0);
  }
}

TEST_F(LetteringTest, BlendAveragesScreenAndBufferInEightBits) {
  std::uint8_t* screen = RegionBytes(VideoMemory);
  std::uint8_t* buffer = RegionBytes(Shell.ScreenBuffer2);
  BlendTextIntoBuffer(0, 0, "\xDB");
  EXPECT_EQ(buffer[8], 12) << "(0 + 0 + 25) div 2";
  EXPECT_EQ(buffer[80 * 31 + 15], 12);
  // The glyph covers buffer rows 0..31 at byte columns 8..15, so row 32 stays 0.
  EXPECT_EQ(buffer[80 * 32 + 8], 0);
  std::memset(screen, 255, 65536);
  std::memset(buffer, 255, kBufferBytes);
  BlendTextIntoBuffer(0, 0, "\xDB");
  EXPECT_EQ(buffer[8], 11) << "535 div 2 = 267, stored 11";
  EXPECT_EQ(screen[8], 255) << "the screen is only read";
}

TEST_F(LetteringTest, WritesPastABufferAreDropped) {
  // Row 199 + 31 runs past the 200 rows of the table into RowStart80, and column 316 + 8 past
  // the row end; nothing may land outside the buffer.
  const pc::FarPtr after = pc::dos::GetMem(16);
  DrawTallText(308, 190, "\xDB\xDB");
  BlendTextIntoBuffer(70, 195, "\xDB\xDB");
  EXPECT_EQ(pc::Mem().Read8(after), 0);
  // The pixel at the bottom-right corner is still drawn, so clipping keeps in-range pixels and
  // does not drop the whole glyph.
  EXPECT_EQ(RegionBytes(Shell.ScreenBuffer1)[320 * 199 + 319], 255);
}

}  // namespace
}  // namespace korvai::shell
