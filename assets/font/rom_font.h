// The 8x8 code page 437 character set drawn in cp437_8x8.txt: glyph c is bytes 8c..8c+7,
// top row first, bit 7 the leftmost column.
#pragma once

#include <cstdint>

namespace korvai::assets {
extern const std::uint8_t kRomFont8x8[2048];
}  // namespace korvai::assets
