// korvai-icons: the desktop icon, cut from the show's first picture (the relief with the tag
// raised out of it) and scaled down to the sizes a desktop asks for.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "host/png.h"

namespace {

constexpr int kWidth = 320, kHeight = 200;
constexpr int kSizes[] = {32, 48, 64, 128, 256};
constexpr int kTagLeft = 74, kTagWidth = 232;

// The picture's pixels as 0xRRGGBB: run-length data after the 128-byte header, the palette of
// 6-bit-wide components stored as bytes after the last pixel's 0x0C marker.
bool DecodePcx(const std::vector<std::uint8_t>& file, std::vector<std::uint32_t>* rgb) {
  constexpr std::size_t kHeader = 128, kPalette = 768;
  if (file.size() < kHeader + kPalette + 1) return false;
  std::vector<std::uint8_t> index;
  std::size_t at = kHeader;
  while (index.size() < kWidth * kHeight && at < file.size() - kPalette - 1) {
    std::uint8_t value = file[at++];
    int count = 1;
    if ((value & 0xC0) == 0xC0) {
      count = value & 0x3F;
      value = file[at++];
    }
    index.insert(index.end(), static_cast<std::size_t>(count), value);
  }
  if (index.size() < kWidth * kHeight) return false;
  const std::uint8_t* palette = file.data() + file.size() - kPalette;
  rgb->resize(kWidth * kHeight);
  for (int i = 0; i < kWidth * kHeight; ++i) {
    const std::uint8_t* c = palette + 3 * index[i];
    (*rgb)[i] = std::uint32_t{c[0]} << 16 | std::uint32_t{c[1]} << 8 | c[2];
  }
  return true;
}

// The picture's columns from `left`, `width` of them, over its full height, averaged down to
// size x size.
korvai::pc::Frame Scale(const std::vector<std::uint32_t>& rgb, int left, int width, int size) {
  korvai::pc::Frame icon{size, size, std::vector<std::uint32_t>(size * size)};
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const int x0 = left + x * width / size, x1 = left + (x + 1) * width / size;
      const int y0 = y * kHeight / size, y1 = (y + 1) * kHeight / size;
      std::uint32_t sum[3] = {0, 0, 0};
      std::uint32_t n = 0;
      for (int sy = y0; sy < std::max(y1, y0 + 1); ++sy) {
        for (int sx = x0; sx < std::max(x1, x0 + 1); ++sx) {
          const std::uint32_t c = rgb[sy * kWidth + sx];
          sum[0] += c >> 16 & 0xFF;
          sum[1] += c >> 8 & 0xFF;
          sum[2] += c & 0xFF;
          ++n;
        }
      }
      icon.pixels[y * size + x] = (sum[0] / n) << 16 | (sum[1] / n) << 8 | sum[2] / n;
    }
  }
  return icon;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: korvai-icons KORVAI.000 OUTPUT_DIR\n"
                 "Writes OUTPUT_DIR/NxN/korvai.png for the desktop's icon sizes.\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<std::uint8_t> file{std::istreambuf_iterator<char>(in), {}};
  std::vector<std::uint32_t> rgb;
  if (!DecodePcx(file, &rgb)) {
    std::cerr << "korvai-icons: " << argv[1] << " is not a 320x200 PCX picture\n";
    return 1;
  }
  for (const int size : kSizes) {
    const std::string name = std::to_string(size) + "x" + std::to_string(size);
    const std::filesystem::path dir = std::filesystem::path(argv[2]) / name;
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    // Where the tag stands, a little wider than the picture is high: squeezed by 14%, which
    // the eye does not see, it fits whole.
    const std::string error =
        korvai::host::WritePng(dir / "korvai.png", Scale(rgb, kTagLeft, kTagWidth, size));
    if (!error.empty()) {
      std::cerr << "korvai-icons: " << error << '\n';
      return 1;
    }
  }
  return 0;
}
