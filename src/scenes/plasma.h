// The last scene: a sine plasma of 4x2-pixel cells over the fifth scene's image, in eight
// bright colour ramps, bounced up and down with the music in the linear mode.
#pragma once

#include <cstdint>

namespace korvai::scenes {

// The eight ramps, placed by SinTableA of the step that the previous scene left.
void PlasmaPalette();

// Writes the 100 x 80 cells into ScreenBuffer1, five of each cell's eight pixels, all five
// with the cell's value.
void PlasmaCells();

// Copies ScreenBuffer1, moved by SinTableA[s] rows, to screen rows 18..179.
void PlasmaShow();

// One frame: the step, the cells, the show.
void PlasmaFrame();

}  // namespace korvai::scenes
