// What the word tools share: the emulated machine made ready to run the scenes' own frame
// procedures on a data directory's pictures, and the screen as they read it.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>

namespace korvai::figures {

constexpr int kPlanarBytes = 32000;  // 400 planar rows of 80 bytes

// Boots the machine in `data_dir`, builds the tables, gives the three screen buffers cleared
// memory and fetches the font; the pictures are the caller's to load.
void BootSceneMachine(const std::filesystem::path& data_dir);

// The planar screen's bytes.
std::uint8_t* Video();

// The luminance of every palette entry as the frames show it, as frame-figures counts it:
// 0.299 R + 0.587 G + 0.114 B of the 8-bit colours, whole levels.
std::array<int, 256> Luminance();

}  // namespace korvai::figures
