// The show's two pictures, drawn from scratch, and the PCX writer that packs them.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace korvai::assets {

inline constexpr int kPictureWidth = 320, kPictureHeight = 200;
inline constexpr int kPicturePixels = kPictureWidth * kPictureHeight;
inline constexpr int kPaletteBytes = 256 * 3;

// Encodes a 320x200 image (64000 palette indices, row-major) and an 8-bit palette
// (256 x r,g,b, 0..255) as a 256-colour PCX file: 128-byte header (version 5, RLE encoding 1,
// 8 bits per pixel, 1 plane, window 0,0..319,199, bytes per line 320, 300 dpi fields, palette
// info 1), run-length encoded pixel data, 0x0C marker, 768-byte palette.
// Throws std::invalid_argument when either span has the wrong size.
std::vector<std::uint8_t> EncodePcx(std::span<const std::uint8_t> pixels,
                                    std::span<const std::uint8_t> palette_rgb);

// Terraced hills with "kVx" in them twice, large as plateaus and small, cut into the strip the
// warp and the twist show; each byte is its own brightness and doubles as terrain height, so
// the palette is a plain grey ramp.
std::vector<std::uint8_t> MakeReliefPicture();  // the file korvai.000

// A sunset over mountains and a lake, quantised to its own 256-colour palette.
std::vector<std::uint8_t> MakeLandscapePicture();  // the file korvai.001

}  // namespace korvai::assets
