// The fifth scene: two bars circling through an image that is dragged in place every frame,
// shown softened on the planar screen, with a grey palette tinted red, green, then blue.
#pragma once

namespace korvai::scenes {

// One whole frame of phase 1, 2 or 3: the step, the displacement, SmearFrame, the palette.
void SmearPhaseFrame(int phase);

// Displaces every cell of ScreenBuffer1 in place, rows top down and cells left to right,
// each from the phase's source as it stands at that moment.
void SmearDisplace(int phase);

// Draws the two bars into ScreenBuffer1 and its softened copy onto the planar screen.
void SmearFrame();

// Entries 1..255: grey, with the phase's component tinted by the step.
void SmearPalette(int phase);

}  // namespace korvai::scenes
