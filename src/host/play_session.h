// korvai-play's work on one module: the emulated PC boots with the chosen sound card, the
// player loads the module and plays it, and the song's rows are followed on the card's own
// clock. The song is played live through the host's audio, rendered to a WAV file as fast
// as the machine runs, or traced one line per row.
#pragma once

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

namespace korvai::host {

struct PlayRequest {
  std::filesystem::path module;
  std::optional<std::string> sound;  // as korvai's --sound; none given: the host's or an SB16
  double max_seconds = 3600.0;       // the song is cut off after this much
  bool loop = false;                 // live: play on past the first pass until interrupted
  std::string program = "korvai-play";  // for messages
  bool quiet = false;                   // no progress or closing line, errors only
};

// Prints "seconds order row" for each row of the song's first pass, seconds to four decimals
// from the first row as the card plays them (the ideal 2.5 / tempo per tick with --sound
// none). The first pass ends where the song would start over (a move to an order position
// already played, or a row played again outside a pattern loop), when the song halts with
// speed 0, or at max_seconds. Returns 0, or 1 with a message on stderr when the module
// cannot be played.
int TraceSong(const PlayRequest& request, std::FILE* out);

// Renders the first pass to a 16-bit stereo WAV file at the card's rate, as fast as the
// machine runs, with a progress line on a terminal. Returns 0, or 1 with a message.
int RenderWav(const PlayRequest& request, const std::filesystem::path& wav);

// Plays the module through the host's audio with a one-line status on a terminal, until the
// first pass ends (or, looping, forever) or Ctrl-C. Without an audio device it plays silent
// on the wall clock. Returns 0, or 1 with a message.
int PlayLive(const PlayRequest& request);

}  // namespace korvai::host
