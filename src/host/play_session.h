// korvai-play's work on one module: the emulated PC boots with the chosen sound card, the
// player loads the module and plays it, and the song's rows are followed on the card's own
// clock. The song is played live through the host's audio, rendered to a WAV file as fast
// as the machine runs, or traced one line per row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

namespace korvai::host {

struct PlayRequest {
  std::filesystem::path module;
  std::optional<std::string> sound;     // as korvai's --sound; none given: the host's or an SB16
  double max_seconds = 3600.0;          // the song is cut off after this much
  int loops = 1;                        // passes of the song to play; 0 for ever
  int start_order = 0;                  // the order-list entry to begin at
  std::uint32_t muted = 0;              // bit c set: song channel c (from 0) is not heard
  std::string program = "korvai-play";  // for messages
  bool quiet = false;                   // no progress or closing line, errors only
  bool silent = false;                  // not even errors: the caller reports them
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

// Renders the full mix to FOLDER/mix.wav and each channel the song plays alone to
// FOLDER/channelNN.wav (from 01), all of the mix's length. Returns 0, or 1 with a message.
int RenderStems(const PlayRequest& request, const std::filesystem::path& folder);

// The length of the song's first pass on the ideal clock, from its first row to where it
// would start over; nothing when the module cannot be loaded.
std::optional<double> FirstPassSeconds(const std::filesystem::path& module);

// Plays the module through the host's audio with a one-line status on a terminal, until the
// first pass ends (or, looping, forever) or Ctrl-C. Without an audio device it plays silent
// on the wall clock. Returns 0, or 1 with a message.
int PlayLive(const PlayRequest& request);

// Where a module stands in korvai-play's list, and what a listener's keys ask for next.
struct ListPlace {
  std::size_t index = 1;  // from 1
  std::size_t count = 1;
  int* volume_percent = nullptr;  // the output's volume, kept from module to module
};
enum class LiveStep { kNext, kPrevious, kQuit };
struct LiveResult {
  int code = 0;
  LiveStep step = LiveStep::kNext;
};
class KeyTerminal;

// As above, one module of a list, with a status line that fits the terminal and, when `keys`
// is given, the listener's keys: Space pause, Left/Right order, n/p file, 1-9 and 0 mute,
// +/- volume, h keys, q or Escape quit. Ctrl-C quits the list.
LiveResult PlayLive(const PlayRequest& request, ListPlace place, KeyTerminal* keys);

}  // namespace korvai::host
