// The tick: advances the song position, reads rows, converts notes to periods and hands
// the channels' state to the sound output.
#pragma once

#include <array>
#include <cstdint>

#include "pc/far_ptr.h"
#include "player/song/song.h"

namespace korvai::player {

// Periods of octave 0 by semitone nibble; 12..15 repeat C.
inline constexpr std::array<std::uint16_t, 16> SemitonePeriods = {
    1712, 1616, 1524, 1440, 1356, 1280, 1208, 1140, 1076, 1016, 960, 907, 1712, 1712, 1712, 1712};

// One tick of the song; does nothing while MusicPlaying is 0. Called from the sound
// output's interrupt, never concurrently with itself.
void Tick();

// Called by the tick for every row it reads, before the row's commands run, with the row's
// position; for tools that follow the song. Runs inside the output's interrupt.
using RowListener = void (*)(std::uint8_t order, std::uint8_t row);
extern RowListener OnRowRead;

// The cell of a row and channel in an unpacked pattern block. A pattern the store does not
// hold (a skip marker reached by a wrap, say), a row past 63 or a channel the block does not
// store reads as an empty cell.
PatternCell ReadPatternCell(pc::FarPtr block, std::uint8_t row, int channel);

// The period of a note for a sample whose C-4 plays at `rate` Hz, clamped to 5..32000.
std::uint16_t PeriodForNote(std::uint8_t note, std::uint32_t rate);

}  // namespace korvai::player
