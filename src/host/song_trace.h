// The song's first pass as the sequencer plays it: one line per row read, with the time it
// starts at the ideal tick rate, for checking the sequencer against other players.
#pragma once

#include <cstdio>
#include <filesystem>

namespace korvai::host {

// Loads the module in a fresh machine and plays it without a sound device, printing
// "seconds order row" for each row read, seconds to four decimals from the start of play.
// Ends where the song would start over (a move to an order position already played, or a
// row played again outside a pattern loop), when the song halts with speed 0, or at
// max_seconds. Returns 0, or 1 with a message on stderr when the module does not load.
int TraceSong(const std::filesystem::path& module, double max_seconds, std::FILE* out);

}  // namespace korvai::host
