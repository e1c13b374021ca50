#include "player/song/module.h"

#include "player/output/control.h"

namespace korvai::player {

void LoadModule(std::string_view) { PlayerError = 1; }
void FreeModule() {}

}  // namespace korvai::player
