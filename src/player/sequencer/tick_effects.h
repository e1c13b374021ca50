// The per-tick effects: slides, vibrato, arpeggio, retrigger, note cut and delay.
#pragma once

namespace korvai::player {

// Runs every channel's active effect for the current tick.
void TickEffects();

}  // namespace korvai::player
