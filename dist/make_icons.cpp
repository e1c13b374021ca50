// korvai-icons: the desktop icon, cut from the show's first picture (the relief with the tag
// raised out of it) and scaled down to the sizes a desktop asks for.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "host/show/png.h"
#include "shell/picture.h"

namespace {

constexpr int kWidth = 320, kHeight = 200;
constexpr int kSizes[] = {32, 48, 64, 128, 256};
constexpr int kTagLeft = 74, kTagWidth = 232;

// The picture's pixels as 0xRRGGBB, decoded as the show decodes it, its levels stretched to
// the full range: the relief is grey on grey, which reads as a blank at 32 pixels.
bool DecodePcx(const std::vector<std::uint8_t>& file, std::vector<std::uint32_t>* rgb) {
  using korvai::shell::kPaletteBytes;
  using korvai::shell::kPictureHeaderBytes;
  if (file.size() < korvai::shell::kPictureOverheadBytes) return false;
  std::vector<std::uint8_t> index(kWidth * kHeight);
  korvai::shell::DecodePicturePixels(
      std::span(file).subspan(kPictureHeaderBytes,
                              file.size() - kPictureHeaderBytes - kPaletteBytes - 1),
      index.data());
  const std::uint8_t* palette = file.data() + file.size() - kPaletteBytes;
  int low = 255, high = 0;
  for (const std::uint8_t i : index) {
    for (int k = 0; k < 3; ++k) {
      low = std::min<int>(low, palette[3 * i + k]);
      high = std::max<int>(high, palette[3 * i + k]);
    }
  }
  const int range = std::max(high - low, 1);
  rgb->resize(index.size());
  for (std::size_t p = 0; p < index.size(); ++p) {
    std::uint32_t c = 0;
    for (int k = 0; k < 3; ++k)
      c = c << 8 | static_cast<std::uint32_t>((palette[3 * index[p] + k] - low) * 255 / range);
    (*rgb)[p] = c;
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
