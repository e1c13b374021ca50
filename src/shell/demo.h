// The program's spine: start-up, the fixed run of scenes, shutdown.
#pragma once

namespace korvai::shell {

// The whole program, from start to its end with an exit code (thrown as pc::ProgramEnd).
[[noreturn]] void ProgramEntry();

void InitDemo();
// The title box in ScreenBuffer1, from the ROM font.
void DrawTitleBox();
void EndDemo();

}  // namespace korvai::shell
