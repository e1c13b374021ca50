// The picture loader: 320x200 run-length-encoded 256-colour pictures in the PCX layout.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "pc/far_ptr.h"

namespace korvai::shell {

inline constexpr std::uint32_t kPictureHeaderBytes = 128;
inline constexpr std::uint32_t kPaletteBytes = 768;
// Header, marker and palette: a file smaller than this cannot hold its pixel data.
inline constexpr std::uint32_t kPictureOverheadBytes = kPictureHeaderBytes + 1 + kPaletteBytes;

// The palette of the last picture loaded: 256 x red, green, blue in 6 bits.
extern std::array<std::uint8_t, kPaletteBytes> PicturePalette;

// Decodes run-length pixel data into 64000 target bytes. A run that would pass the end is
// cut there; data that ends early leaves the remaining pixels 0. Returns the input bytes
// consumed.
std::size_t DecodePicturePixels(std::span<const std::uint8_t> data, std::uint8_t* target);

// Reads the named file into the target region and PicturePalette and programs the DAC from
// it. A file error stops the program with that error's number.
void LoadPicture(std::string_view file_name, pc::FarPtr target);

}  // namespace korvai::shell
