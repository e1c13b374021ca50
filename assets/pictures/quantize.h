// Reduces a full-colour picture to 256 colours for the PCX writer.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace korvai::assets {

// A colour with channels in 0..1 (display values, not linear light).
struct Rgb {
  float r = 0.0f, g = 0.0f, b = 0.0f;
};

struct IndexedImage {
  std::vector<std::uint8_t> pixels;       // one palette index per pixel
  std::vector<std::uint8_t> palette_rgb;  // 256 x r,g,b
};

// Picks 256 colours for `image` (median cut, then refined by a few k-means rounds), maps each
// pixel to its nearest colour after an ordered dither of +-`dither` (in 0..1 units), and
// numbers the colours by use, most common first.
IndexedImage Quantize(std::span<const Rgb> image, int width, float dither);

}  // namespace korvai::assets
