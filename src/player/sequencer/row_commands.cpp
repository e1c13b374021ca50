#include "player/sequencer/row_commands.h"

namespace korvai::player {

void RowCommands() {}

}  // namespace korvai::player
