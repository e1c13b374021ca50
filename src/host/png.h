// Frames saved as PNG.
#pragma once

#include <filesystem>
#include <string>

#include "pc/vga.h"

namespace korvai::host {

// The frame scaled to width x height by nearest pixel, without smoothing.
pc::Frame ScaleNearest(const pc::Frame& frame, int width, int height);

// Writes the frame as an 8-bit RGB PNG; returns an error message, empty on success.
std::string WritePng(const std::filesystem::path& path, const pc::Frame& frame);

}  // namespace korvai::host
