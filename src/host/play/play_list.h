// korvai-play's list of modules: each is played, rendered, traced or described in turn on a
// freshly booted machine.
#pragma once

#include "host/play/play_options.h"

namespace korvai::host {

// Runs every file in order. Returns 0 when each played, 1 when any failed.
int PlayFiles(PlayOptions options);

}  // namespace korvai::host
