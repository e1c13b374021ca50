// The VGA: the registers the program touches, the DAC, and the display memory seen through
// the current mode. Writes in the planar mode reach all four planes alike (the program never
// changes the map mask), so one 64 KiB array at A000:0000 stands for every plane.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "pc/memory.h"

namespace korvai::pc {

enum class DisplayMode { kText, kLinear, kPlanar };

// A picture of the screen as the monitor would show it, one 0x00RRGGBB word per pixel.
struct Frame {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;
};

class Vga {
 public:
  static constexpr std::uint16_t kSeqIndex = 0x3C4, kSeqData = 0x3C5;
  static constexpr std::uint16_t kDacReadIndex = 0x3C7, kDacWriteIndex = 0x3C8;
  static constexpr std::uint16_t kDacData = 0x3C9;
  static constexpr std::uint16_t kCrtcIndex = 0x3D4, kCrtcData = 0x3D5;

  // Text columns and rows, and the glyph cell used to draw text.
  static constexpr int kTextColumns = 80, kTextRows = 25, kGlyphSize = 8;
  // Frames a second the card shows, in every mode the program uses.
  static constexpr double kRefreshHz = 70.0;

  explicit Vga(Memory& memory) : memory_(memory) {}

  // What the BIOS mode sets program: 03h (80x25 text) or 13h (320x200, chain-4).
  void SetBiosMode(std::uint8_t mode);
  std::uint8_t BiosMode() const { return bios_mode_; }
  void SetFontAddress(FarPtr font) { font_ = font; }

  std::uint8_t In(std::uint16_t port) noexcept;
  void Out(std::uint16_t port, std::uint8_t value) noexcept;

  // The mode that the registers select: chain-4 gives the linear mode; without it, the planar
  // mode whose row count follows from the CRT controller's maximum scan line register.
  DisplayMode Mode() const;
  int PlanarRows() const;

  using Rgb6 = std::array<std::uint8_t, 3>;
  const Rgb6& Dac(int index) const { return dac_[index & 0xFF]; }
  std::uint8_t DacWriteIndex() const { return dac_write_index_; }
  std::uint8_t SequencerReg(int index) const { return seq_[index & 7]; }
  std::uint8_t CrtcReg(int index) const { return crtc_[index & 0x1F]; }

  // Draws the screen as it would be shown now: 320 wide, 400 or 200 rows in the graphics
  // modes, 640x200 in text mode (80x25 cells of 8x8).
  void Render(Frame& frame) const;

  static std::uint32_t ToRgb(const Rgb6& c);

 private:
  void LoadDefaultPalette256();
  void LoadDefaultPaletteText();
  void RenderText(Frame& frame) const;

  Memory& memory_;
  std::uint8_t bios_mode_ = 0x03;
  FarPtr font_{};

  std::uint8_t seq_index_ = 0;
  std::array<std::uint8_t, 8> seq_{};  // 04h memory mode: bit 3 chain-4, bit 2 odd/even off
  std::uint8_t crtc_index_ = 0;
  // 09h maximum scan line (bits 0-4 scan lines per row - 1, bit 7 double scan),
  // 0Ch/0Dh display start, 13h offset (row length in words), 14h underline (bit 6 dword
  // mode), 17h mode control (bit 6 byte mode).
  std::array<std::uint8_t, 32> crtc_{};

  std::array<Rgb6, 256> dac_{};
  std::uint8_t dac_write_index_ = 0;
  std::uint8_t dac_read_index_ = 0;
  std::uint8_t dac_write_component_ = 0;  // 0 red, 1 green, 2 blue
  std::uint8_t dac_read_component_ = 0;
};

}  // namespace korvai::pc
