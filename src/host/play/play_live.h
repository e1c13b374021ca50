// korvai-play's live play: the module through the host's audio, a status line on the
// terminal and the listener's keys.
#pragma once

#include <filesystem>
#include <vector>

#include "host/module/play_request.h"
#include "host/play/views.h"

namespace korvai::host {

// Plays the module through the host's audio with a one-line status on a terminal, until the
// first pass ends (or, looping, forever) or Ctrl-C. Without an audio device it plays silent
// on the wall clock. Returns 0, or 1 with a message.
int PlayLive(const PlayRequest& request);

// Plays the files in turn as above, each as `request` asks, with the listener's keys when
// standard input and standard error are a terminal: Space pause, Left/Right order, n/p file,
// 1-9 and 0 mute, +/- volume, v the view (first_view to begin with), h keys, q or Escape
// quit. Ctrl-C quits the list. A file that
// cannot be played is skipped in the direction the listener was going. Returns 0 when each
// played, 1 when any failed.
int PlayLiveList(const std::vector<std::filesystem::path>& files, const PlayRequest& request,
                 ViewKind first_view = ViewKind::kStatus);

}  // namespace korvai::host
