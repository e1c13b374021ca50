#include <cstddef>
#include <stdexcept>

#include "pictures.h"

namespace korvai::assets {
namespace {

constexpr int kHeaderBytes = 128;
constexpr int kMaxRun = 63;  // the count lives in the low six bits of the run byte
constexpr std::uint8_t kRunFlag = 0xC0;
constexpr std::uint8_t kPaletteMarker = 0x0C;

void PutLe16(std::vector<std::uint8_t>& out, std::size_t offset, int value) {
  out[offset] = static_cast<std::uint8_t>(value & 0xFF);
  out[offset + 1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
}

void WriteHeader(std::vector<std::uint8_t>& out) {
  out.assign(kHeaderBytes, 0);
  out[0] = 0x0A;  // manufacturer: ZSoft
  out[1] = 5;     // version 5: carries a 256-colour palette
  out[2] = 1;     // run-length encoding
  out[3] = 8;     // bits per pixel per plane
  PutLe16(out, 4, 0);
  PutLe16(out, 6, 0);
  PutLe16(out, 8, kPictureWidth - 1);
  PutLe16(out, 10, kPictureHeight - 1);
  PutLe16(out, 12, 300);  // horizontal dpi
  PutLe16(out, 14, 300);  // vertical dpi
  // Bytes 16..63 hold the 16-colour palette, unused at 8 bits per pixel; 64 is reserved.
  out[65] = 1;  // one plane
  PutLe16(out, 66, kPictureWidth);
  PutLe16(out, 68, 1);  // palette info: colour
}

// Runs stop at the end of each line, as PCX readers expect.
void EncodeRow(std::span<const std::uint8_t> row, std::vector<std::uint8_t>& out) {
  std::size_t x = 0;
  while (x < row.size()) {
    const std::uint8_t value = row[x];
    std::size_t run = 1;
    while (x + run < row.size() && run < kMaxRun && row[x + run] == value) ++run;
    if (run == 1 && value < kRunFlag) {
      out.push_back(value);
    } else {
      out.push_back(static_cast<std::uint8_t>(kRunFlag | run));
      out.push_back(value);
    }
    x += run;
  }
}

}  // namespace

std::vector<std::uint8_t> EncodePcx(std::span<const std::uint8_t> pixels,
                                    std::span<const std::uint8_t> palette_rgb) {
  if (pixels.size() != static_cast<std::size_t>(kPicturePixels)) {
    throw std::invalid_argument("EncodePcx: expected 320x200 pixels");
  }
  if (palette_rgb.size() != static_cast<std::size_t>(kPaletteBytes)) {
    throw std::invalid_argument("EncodePcx: expected 768 palette bytes");
  }
  std::vector<std::uint8_t> out;
  WriteHeader(out);
  for (int y = 0; y < kPictureHeight; ++y) {
    EncodeRow(pixels.subspan(static_cast<std::size_t>(y) * kPictureWidth, kPictureWidth), out);
  }
  out.push_back(kPaletteMarker);
  out.insert(out.end(), palette_rgb.begin(), palette_rgb.end());
  return out;
}

}  // namespace korvai::assets
