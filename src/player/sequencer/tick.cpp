#include "player/sequencer/tick.h"

namespace korvai::player {

void Tick() {}

std::uint16_t PeriodForNote(std::uint8_t, std::uint32_t) { return 1712; }

}  // namespace korvai::player
