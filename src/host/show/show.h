// Runs the show on a fresh machine, in a window or headless.
#pragma once

#include <filesystem>

#include "host/show/show_options.h"

namespace korvai::host {

// Returns the program's exit code.
int RunShow(const ShowOptions& options);

}  // namespace korvai::host
