// The fourth scene: a landscape whose heights are the first picture's bytes, built in
// ScreenBuffer2 with the planar layout, with two greeting lines blended over it.
#pragma once

#include <string_view>

namespace korvai::scenes {

// The scene's two lines of text; they point into its fixed greeting table.
struct GreetingsState {
  std::string_view LineOne;
  std::string_view LineTwo;
};
extern GreetingsState Greetings;

// Mode set, the second picture moved to ScreenBuffer3, ScreenBuffer2 cleared, lines emptied.
void GreetingsEntry();

// Picks the lines for the current position; row 32 and other orders keep them.
void ChooseGreetingLines();
// Streaks into ScreenBuffer2, the lines blended in, shown, the shown part cleared.
void LandscapeFrame();
// The step from the position, for the next frame's landscape and this frame's palette.
void SetGreetingsStep();
void GreetingsPalette();

// One whole frame, the four steps in order.
void GreetingsFrame();

}  // namespace korvai::scenes
