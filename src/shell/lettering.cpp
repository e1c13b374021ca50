/*
 * Writes text from the video BIOS's 8x8 font into three targets. FetchRomFont must run first,
 * because WalkGlyphs reads the 2 KiB glyph table at Shell.RomFont. WalkGlyphs cuts the text at 255
 * characters and calls the writer once for each set bit, with character number i from 1, glyph row
 * r and bit b. Each writer turns (i, r, b) into a 16-bit offset, so out-of-range positions wrap
 * instead of reaching past 64 KiB.
 */
#include "shell/lettering.h"

#include "pc/machine.h"
#include "shell/screen.h"
#include "shell/tables.h"

namespace korvai::shell {

namespace {

constexpr std::size_t kMaxTextLength = 255;

std::uint16_t U16(int v) {
  return static_cast<std::uint16_t>(v);
}

// Calls write(i, r, b) for every set bit of every glyph, character i counted from 1.
template <typename Write>
void WalkGlyphs(std::string_view text, Write write) {
  const std::uint8_t* font = pc::Mem().Span(Shell.RomFont, 256 * 8).data();
  const std::size_t length = std::min(text.size(), kMaxTextLength);
  for (std::size_t i = 1; i <= length; ++i) {
    const std::uint8_t* glyph = font + 8 * static_cast<std::uint8_t>(text[i - 1]);
    for (int r = 0; r < 8; ++r) {
      const std::uint8_t g = glyph[r];
      // Empty glyph rows are skipped whole.
      if (g == 0) continue;
      for (int b = 0; b < 8; ++b) {
        // Shifting left by b tests bit 7 - b, so b = 0 is the glyph's leftmost pixel.
        if ((g << b) & 0x80) write(static_cast<int>(i), r, b);
      }
    }
  }
}

}  // namespace

void FetchRomFont() {
  pc::Regs regs;
  regs.ax = 0x1130;
  regs.bx = 0x0100;
  // Video BIOS function 1130h returns the font pointer in ES:BP; BH selects which font.
  pc::Int(0x10, regs);
  Shell.RomFont = pc::MakeFarPtr(regs.es, regs.bp);
}

void DrawTallText(std::int16_t x, std::int16_t y, std::string_view text) {
  std::uint8_t* buffer = RegionBytes(Shell.ScreenBuffer1);
  WalkGlyphs(text, [&](int i, int r, int b) {
    // Character 1 with x = 4 and b = 0 lands in column 12.
    const int column = x + 8 * i + b;
    for (int k = 0; k < 4; ++k) {
      const std::uint16_t offset = U16(RowStart320(y + 4 * r + k) + column);
      if (offset < kBufferBytes) buffer[offset] = 255;  // past the buffer: dropped
    }
  });
}

void AddTextToScreen(std::int16_t x, std::int16_t y, std::string_view text) {
  // The span covers all 65536 offsets, so every wrapped 16-bit offset stays inside it and needs no
  // check.
  std::uint8_t* screen = pc::Mem().Span(VideoMemory, 0x10000).data();
  WalkGlyphs(text, [&](int i, int r, int b) {
    const std::uint16_t offset = U16((y + 2 * r) * 160 + x + 8 * i + b);
    screen[offset] = static_cast<std::uint8_t>(screen[offset] + 50);
    const std::uint16_t below = U16(offset + 160);
    screen[below] = static_cast<std::uint8_t>(screen[below] + 50);
  });
}

void BlendTextIntoBuffer(std::int16_t x, std::int16_t y, std::string_view text) {
  const std::uint8_t* screen = pc::Mem().Span(VideoMemory, 0x10000).data();
  std::uint8_t* buffer = RegionBytes(Shell.ScreenBuffer2);
  WalkGlyphs(text, [&](int i, int r, int b) {
    for (int k = 0; k < 4; ++k) {
      const std::uint16_t offset = U16((y + 2 * r) * 160 + 80 * k + x + 8 * i + b);
      if (offset >= kBufferBytes) continue;  // past the buffer: dropped
      // Computed wide, then cut to 8 bits: 255 + 255 + 25 halves to 267 and stores 11.
      buffer[offset] = static_cast<std::uint8_t>((screen[offset] + buffer[offset] + 25) / 2);
    }
  });
}

}  // namespace korvai::shell
