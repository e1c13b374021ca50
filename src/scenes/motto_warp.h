// The first picture through a self-feeding warp, with the motto's words added on top.
#pragma once

#include <string_view>

namespace korvai::scenes {

// A word of the motto where a frame puts it: planar column (before the frame's sideways
// shiver of 0..2) and row pair (with the lift of the step), and its text.
struct MottoWord {
  int column = 0;
  int row = 0;
  std::string_view text;
};

// The word a frame of `phase` (1..3) at scene step `step` draws.
MottoWord MottoWordAt(int phase, int step);

// Loads the second picture, sets the planar mode, copies the first picture into
// ScreenBuffer1 and sets the start palette.
void MottoWarpEntry();

// One frame's drawing for each phase: the warp over screen rows 36..359, then one word.
// Each reads SceneStep as set by the caller.
void MottoFrameTitle();
void MottoFrameLine1();
void MottoFrameLine2();

// The palette after a frame of `phase` (1..3), entries 1..255.
void MottoPalette(int phase);

// One whole frame of a phase: the step from the row, the frame procedure, the palette.
void MottoFrame(int phase);

}  // namespace korvai::scenes
