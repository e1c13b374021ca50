/*
 * Models the VGA state the program touches. SetBiosMode clears the sequencer and CRT controller,
 * resets the DAC indices and loads one of two default palettes; In and Out give index/data access
 * to those registers, with the DAC stepping through components on its own; Render turns display
 * memory into a Frame. Mode reads the stored BIOS mode and the sequencer's chain-4 bit at each
 * call, so clearing chain-4 after setting mode 13h switches the picture to planar without another
 * mode set. Every drawing path reads the shared Memory directly and widens 6-bit DAC entries
 * through ToRgb.
 */
#include "pc/vga.h"

#include <algorithm>

namespace korvai::pc {

namespace {

// The attribute controller's power-on mapping of the 16 text colours to DAC entries.
constexpr std::array<std::uint8_t, 16> kTextColourToDac = {0,  1,  2,  3,  4,  5,  20, 7,
                                                           56, 57, 58, 59, 60, 61, 62, 63};

// The 16 CGA colours in 6-bit DAC units, copied to entries 0..15 by LoadDefaultPalette256; entry 6
// is brown (42, 21, 0), not dark yellow.
constexpr std::array<Vga::Rgb6, 16> kCgaColours = {{{0, 0, 0},
                                                    {0, 0, 42},
                                                    {0, 42, 0},
                                                    {0, 42, 42},
                                                    {42, 0, 0},
                                                    {42, 0, 42},
                                                    {42, 21, 0},
                                                    {42, 42, 42},
                                                    {21, 21, 21},
                                                    {21, 21, 63},
                                                    {21, 63, 21},
                                                    {21, 63, 63},
                                                    {63, 21, 21},
                                                    {63, 21, 63},
                                                    {63, 63, 21},
                                                    {63, 63, 63}}};

// Sixteen grey levels from black to white, for entries 16..31.
constexpr std::array<std::uint8_t, 16> kGreyRamp = {0,  5,  8,  11, 14, 17, 20, 24,
                                                    28, 32, 36, 40, 45, 50, 56, 63};

// Five component levels from "off" to "on" for each brightness and saturation of the
// default colour wheel.
constexpr std::array<std::array<std::array<std::uint8_t, 5>, 3>, 3> kWheelLevels = {{
    {{{0, 16, 31, 47, 63}, {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63}}},
    {{{0, 7, 14, 21, 28}, {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28}}},
    {{{0, 4, 8, 12, 16}, {8, 10, 12, 14, 16}, {11, 12, 13, 15, 16}}},
}};

}  // namespace

void Vga::LoadDefaultPalette256() {
  dac_.fill({0, 0, 0});
  for (int i = 0; i < 16; ++i) {
    dac_[i] = kCgaColours[i];
    dac_[16 + i] = {kGreyRamp[i], kGreyRamp[i], kGreyRamp[i]};
  }
  // Entries 32..247: 24 hues around the wheel (blue, magenta, red, yellow, green, cyan), for
  // three saturations at each of three brightnesses; 248..255 stay black.
  int index = 32;
  for (const auto& brightness : kWheelLevels) {
    for (const auto& lv : brightness) {
      for (int hue = 0; hue < 24; ++hue) {
        // hue / 4 picks one of six segments and hue % 4 the step inside it: `up` climbs from lv[0]
        // towards lv[4] and `down` falls back, while the other two components sit at lo or hi. For
        // hue 5 with lv = {0, 16, 31, 47, 63} the segment is 1 and down is lv[3], giving r 63, g
        // 0, b 47.
        const int up = lv[hue % 4];
        const int down = lv[4 - hue % 4];
        const int lo = lv[0];
        const int hi = lv[4];
        int r = 0, g = 0, b = 0;
        switch (hue / 4) {
          case 0:
            r = up, g = lo, b = hi;
            break;
          case 1:
            r = hi, g = lo, b = down;
            break;
          case 2:
            r = hi, g = up, b = lo;
            break;
          case 3:
            r = down, g = hi, b = lo;
            break;
          case 4:
            r = lo, g = hi, b = up;
            break;
          default:
            r = lo, g = down, b = hi;
            break;
        }
        // 3 brightnesses × 3 saturations × 24 hues = 216 entries, so index ends at 248.
        dac_[index++] = {static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                         static_cast<std::uint8_t>(b)};
      }
    }
  }
}

void Vga::LoadDefaultPaletteText() {
  dac_.fill({0, 0, 0});
  // The 64 colours of the EGA's rgbRGB palette: primaries at 2/3, secondaries at 1/3.
  for (int i = 0; i < 64; ++i) {
    // Bits 2, 1, 0 add 42 to red, green, blue and bits 5, 4, 3 add 21: index 20 (bits 4 and 2) is
    // (42, 21, 0), the brown that text colour 6 maps to, and 63 is (63, 63, 63).
    const auto level = [i](int primary_bit, int secondary_bit) {
      return static_cast<std::uint8_t>(((i >> primary_bit) & 1) * 42 +
                                       ((i >> secondary_bit) & 1) * 21);
    };
    dac_[i] = {level(2, 5), level(1, 4), level(0, 3)};
  }
}

void Vga::SetBiosMode(std::uint8_t mode) {
  bios_mode_ = mode;
  seq_.fill(0);
  crtc_.fill(0);
  dac_write_index_ = 0;
  dac_read_index_ = 0;
  dac_write_component_ = 0;
  dac_read_component_ = 0;
  // Offset 28h words gives rows of 80 bytes in both modes; set here because the whole CRT
  // controller was just zeroed.
  crtc_[0x13] = 0x28;
  crtc_[0x17] = 0xA3;
  if (mode == 0x13) {
    // Chain-4 on and 09h = 41h (two scan lines per row): Mode reports linear, and PlanarRows gives
    // 400 / 2 = 200 if chain-4 is later cleared.
    seq_[4] = 0x0E;
    crtc_[0x09] = 0x41;
    crtc_[0x14] = 0x40;
    // Clears the full 64 KiB window, not just the 64000 visible bytes.
    std::fill_n(memory_.At(MakeFarPtr(kVideoSegment, 0)), 0x10000, std::uint8_t{0});
    LoadDefaultPalette256();
  } else {
    // Any mode other than 13h is set up as text and recorded as 03h.
    bios_mode_ = 0x03;
    seq_[4] = 0x02;
    crtc_[0x09] = 0x07;
    crtc_[0x14] = 0x1F;
    std::uint8_t* text = memory_.At(MakeFarPtr(kTextSegment, 0));
    // Each cell becomes a space on attribute 07h, light grey on black.
    for (int cell = 0; cell < kTextColumns * kTextRows; ++cell) {
      text[2 * cell] = 0x20;
      text[2 * cell + 1] = 0x07;
    }
    LoadDefaultPaletteText();
  }
}

std::uint8_t Vga::In(std::uint16_t port) noexcept {
  switch (port) {
    case kSeqIndex:
      return seq_index_;
    case kSeqData:
      // The index is stored whole but only its low 3 bits (CRT controller: low 5) select a
      // register, so sequencer index 0Ch reaches register 4.
      return seq_[seq_index_ & 7];
    case kCrtcIndex:
      return crtc_index_;
    case kCrtcData:
      return crtc_[crtc_index_ & 0x1F];
    case kDacWriteIndex:
      return dac_write_index_;
    case kDacData: {
      // Each read returns one component and steps red, green, blue, then the next entry; the 8-bit
      // index wraps 255 to 0.
      const std::uint8_t v = dac_[dac_read_index_][dac_read_component_];
      if (++dac_read_component_ == 3) {
        dac_read_component_ = 0;
        ++dac_read_index_;
      }
      return v;
    }
    // Unlisted ports, the DAC read-index port among them, read as FFh.
    default:
      return 0xFF;
  }
}

void Vga::Out(std::uint16_t port, std::uint8_t value) noexcept {
  switch (port) {
    case kSeqIndex:
      seq_index_ = value;
      break;
    case kSeqData:
      seq_[seq_index_ & 7] = value;
      break;
    case kCrtcIndex:
      crtc_index_ = value;
      break;
    case kCrtcData:
      crtc_[crtc_index_ & 0x1F] = value;
      break;
    case kDacReadIndex:
      // Setting either DAC index restarts at red, so a partly written triple is dropped.
      dac_read_index_ = value;
      dac_read_component_ = 0;
      break;
    case kDacWriteIndex:
      dac_write_index_ = value;
      dac_write_component_ = 0;
      break;
    case kDacData:
      dac_[dac_write_index_][dac_write_component_] = value & 0x3F;  // the DAC holds 6 bits
      if (++dac_write_component_ == 3) {
        dac_write_component_ = 0;
        ++dac_write_index_;  // 255 wraps to 0
      }
      break;
    default:
      break;
  }
}

DisplayMode Vga::Mode() const {
  // Only mode 13h gives graphics; sequencer 04h bit 3 picks linear over planar.
  if (bios_mode_ != 0x13) return DisplayMode::kText;
  return (seq_[4] & 0x08) ? DisplayMode::kLinear : DisplayMode::kPlanar;
}

int Vga::PlanarRows() const {
  // 09h = 41h gives 2 lines per row and 200 rows, 40h gives 400, C1h gives (1 + 1) × 2 = 4 lines
  // and 100 rows.
  const int scan_lines_per_row = ((crtc_[0x09] & 0x1F) + 1) * ((crtc_[0x09] & 0x80) ? 2 : 1);
  return 400 / scan_lines_per_row;
}

std::uint32_t Vga::ToRgb(const Rgb6& c) {
  // Repeats the top two bits below the six: 63 → 255, 42 → 170, 0 → 0.
  const auto eight = [](std::uint8_t v) { return std::uint32_t((v << 2) | (v >> 4)); };
  return eight(c[0]) << 16 | eight(c[1]) << 8 | eight(c[2]);
}

void Vga::Render(Frame& frame) const {
  const DisplayMode mode = Mode();
  if (mode == DisplayMode::kText) {
    RenderText(frame);
    return;
  }
  std::array<std::uint32_t, 256> rgb{};
  for (int i = 0; i < 256; ++i) rgb[i] = ToRgb(dac_[i]);
  const std::uint8_t* vram = memory_.bytes.data() + MakeFarPtr(kVideoSegment, 0).Linear();
  const std::uint16_t start = static_cast<std::uint16_t>(crtc_[0x0C] << 8 | crtc_[0x0D]);
  frame.width = 320;
  if (mode == DisplayMode::kLinear) {
    frame.height = 200;
    frame.pixels.resize(320 * 200);
    for (int i = 0; i < 64000; ++i) {
      // The start counts 4-byte units here; the 16-bit cast keeps reads inside the 64 KiB window.
      frame.pixels[i] = rgb[vram[static_cast<std::uint16_t>(start * 4 + i)]];
    }
    return;
  }
  // Planar: each byte is one pixel of each of the four planes, which show side by side.
  frame.height = PlanarRows();
  frame.pixels.resize(static_cast<std::size_t>(320 * frame.height));
  // Offset register × 2 bytes per row; the default 28h gives 80 bytes, which four copies widen to
  // 320 pixels.
  const int row_bytes = crtc_[0x13] * 2;
  std::uint32_t* out = frame.pixels.data();
  for (int y = 0; y < frame.height; ++y) {
    for (int x = 0; x < 80; ++x) {
      // Unlike the linear mode, the start is a plain byte address here.
      const std::uint32_t c = rgb[vram[static_cast<std::uint16_t>(start + y * row_bytes + x)]];
      out[0] = out[1] = out[2] = out[3] = c;
      out += 4;
    }
  }
}

void Vga::RenderText(Frame& frame) const {
  frame.width = kTextColumns * kGlyphSize;
  frame.height = kTextRows * kGlyphSize;
  frame.pixels.resize(static_cast<std::size_t>(frame.width * frame.height));
  const std::uint8_t* text = memory_.bytes.data() + MakeFarPtr(kTextSegment, 0).Linear();
  const std::uint8_t* font = memory_.bytes.data() + font_.Linear();
  for (int row = 0; row < kTextRows; ++row) {
    for (int col = 0; col < kTextColumns; ++col) {
      const std::uint8_t ch = text[2 * (row * kTextColumns + col)];
      const std::uint8_t attr = text[2 * (row * kTextColumns + col) + 1];
      const std::uint32_t fg = ToRgb(dac_[kTextColourToDac[attr & 0x0F]]);
      // Only attribute bits 4-6 choose the background, so bit 7 never reaches the colour.
      const std::uint32_t bg = ToRgb(dac_[kTextColourToDac[(attr >> 4) & 0x07]]);
      for (int r = 0; r < kGlyphSize; ++r) {
        // kGlyphSize bytes per glyph, one per scan row, bit 7 the leftmost pixel.
        const std::uint8_t bits = font[ch * kGlyphSize + r];
        std::uint32_t* out =
            frame.pixels.data() + (row * kGlyphSize + r) * frame.width + col * kGlyphSize;
        for (int b = 0; b < kGlyphSize; ++b) out[b] = (bits & (0x80 >> b)) ? fg : bg;
      }
    }
  }
}

}  // namespace korvai::pc
