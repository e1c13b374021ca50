#include "player/sequencer/tick_effects.h"

namespace korvai::player {

void TickEffects() {}

}  // namespace korvai::player
