// The row commands: what each cell's command does on its row's first tick.
#pragma once

namespace korvai::player {

// Runs the commands of the row just read, for every channel the note-time step left.
void RowCommands();

}  // namespace korvai::player
