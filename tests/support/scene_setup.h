// The state the start-up leaves for the scenes, without the player: tables, the three
// buffers, the font and title box, the first picture, the planar mode. The pictures are
// the show's own, written into the machine's current directory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>

namespace korvai::testing {

// Boots a fresh machine on `dir` and prepares it as the start-up does before the music.
// The position starts at order 0, row 0; `frame_hook`, if given, runs after every frame.
void PrepareScenes(const std::filesystem::path& dir, std::function<void()> frame_hook = {});

// Sets the song position the scenes read.
void SetPosition(std::uint8_t order, std::uint8_t row);

}  // namespace korvai::testing
