// The glowing title box: a field of 80 x 200 cells in ScreenBuffer2, reseeded from noise,
// blurred in place and shown on the planar screen, with the box from ScreenBuffer1 as mask.
#pragma once

#include <cstdint>

namespace korvai::scenes {

inline constexpr int kGlowColumns = 80;
inline constexpr int kGlowRows = 200;

// The scene's palette, set once at entry.
void TitleGlowPalette();

// The frame's three steps, split so that each can be checked alone. `phase` is 1..4.
// Seeding reads SceneStep; phase 4 seeds a sine pattern in place of a flat background.
void TitleGlowSeed(int phase);
// The four-neighbour average at distance d, in place, cells in row-major order.
void TitleGlowBlur(int d);
// Field rows 8..172 onto screen rows 36..365, each cell two rows tall.
void TitleGlowShow();

// One frame of a phase: the step from the row, seed, blur, show.
void TitleGlowFrame(int phase);

}  // namespace korvai::scenes
