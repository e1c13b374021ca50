// Runs the show on a fresh machine, in a window or headless.
#pragma once

#include <filesystem>

#include "host/options.h"

namespace korvai::host {

// The folder the show's files are read from: --data, else the current directory when it
// holds any of them, else the data the build made.
std::filesystem::path ResolveDataDir(const ShowOptions& options);

// Returns the program's exit code.
int RunShow(const ShowOptions& options);

}  // namespace korvai::host
