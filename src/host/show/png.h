// Frames saved as PNG.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "pc/vga.h"

namespace korvai::host {

// The frame scaled to width x height by nearest pixel, without smoothing.
pc::Frame ScaleNearest(const pc::Frame& frame, int width, int height);

// The frame as the bytes of a PNG file: 8-bit indexed when it has at most 256 colours (every
// display mode's frame has), else 8-bit RGB. Returns an error message, empty on success.
std::string EncodePng(const pc::Frame& frame, std::vector<std::uint8_t>& out);

// Writes the frame as a PNG file, whole or not at all (see OutputFile); returns an error
// message, empty on success.
std::string WritePng(const std::filesystem::path& path, const pc::Frame& frame);

}  // namespace korvai::host
