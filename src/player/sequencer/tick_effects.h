// The per-tick effects: slides, vibrato, arpeggio, retrigger, note cut and delay.
#pragma once

#include <array>
#include <cstdint>

namespace korvai::player {

// Vibrato waveforms by ChannelState.VibratoWave (0 sine, 1 ramp, 2 square), 64 positions.
extern const std::array<std::array<std::int8_t, 64>, 3> VibratoWaves;

// Runs every channel's active effect for the current tick. Called by Tick on every tick
// while Speed > 0, the row's first included (after the row commands).
void TickEffects();

}  // namespace korvai::player
