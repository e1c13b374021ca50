// The sixth scene: the second picture in the linear mode with its own palette, first still,
// then wobbling with the music, then wobbling with random flash frames.
#pragma once

namespace korvai::scenes {

// The scene's entry: linear mode, the picture's palette, the still picture on rows 20..179.
void WobbleEntry();

// One frame of phase 2: the picture moved by half the vertical swing and sideways.
void WobbleFrame();

// One frame of phase 3: one random draw picks the picture moved by the full swing or a
// frame filled with colour 16.
void FlashFrame();

}  // namespace korvai::scenes
