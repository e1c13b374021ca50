// One module rendered on a freshly booted machine: the song's rows traced on the card's own
// clock, its sound written to WAV files as fast as the machine runs, the first pass timed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "host/module/play_request.h"

namespace korvai::host {

// Prints "seconds order row" for each row of the song's first pass, seconds to four decimals
// from the first row as the card plays them (the ideal 2.5 / tempo per tick with --sound
// none). The first pass ends where the song would start over (a move to an order position
// already played, or a row played again outside a pattern loop), when the song halts with
// speed 0, or at max_seconds. Returns 0, or 1 with a message on stderr when the module
// cannot be played.
int TraceSong(const PlayRequest& request, std::FILE* out);

// Renders the first pass to a 16-bit stereo WAV file at the card's rate, as fast as the
// machine runs, with a progress line on a terminal (`label`, say which of a list, before its
// figures). Returns 0, or 1 with a message.
int RenderWav(const PlayRequest& request, const std::filesystem::path& wav,
              const std::string& label = {});

// Renders the full mix to FOLDER/mix.wav and each channel the song plays alone to
// FOLDER/channelNN.wav (from 01), all of the mix's length. Returns 0, or 1 with a message.
int RenderStems(const PlayRequest& request, const std::filesystem::path& folder);

// The length of the song's first pass on the ideal clock, from its first row to where it
// would start over; nothing when the module cannot be loaded.
std::optional<double> FirstPassSeconds(std::shared_ptr<const ModuleFile> module);

}  // namespace korvai::host
