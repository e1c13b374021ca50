// korvai-play's live play: the module through the host's audio, a status line on the
// terminal and the listener's keys.
#pragma once

#include <cstddef>

#include "host/module/play_request.h"

namespace korvai::host {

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
