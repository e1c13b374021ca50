// The third scene: the first picture through three sampling formulas at once, one per
// screen row of every band of three, turned and waved with the music row.
#pragma once

namespace korvai::scenes {

// Mode set and the start palette.
void TwistEntry();

// Bands y = 18..119 into planar rows 3y, 3y + 1, 3y + 2, from ScreenBuffer1 and SceneStep.
void TwistFrameA();
void TwistFrameB();
void TwistFrameC();

// One whole frame of phase 1..4: the step from the row, the phase's picture, its palette.
void TwistPhaseFrame(int phase);

}  // namespace korvai::scenes
