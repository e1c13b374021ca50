// Runs the show on a fresh machine, in a window or headless.
#pragma once

#include <filesystem>

#include "host/show/show_options.h"

namespace korvai::host {

// The folder the show's files are read from: --data; else the current directory when it
// holds any of them under any letter case; else the data beside the program (installed in
// share/korvai, or the build's own); else the current directory.
std::filesystem::path ResolveDataDir(const ShowOptions& options);
// The same choice for a given current directory and folder of the program.
std::filesystem::path ResolveDataDir(const ShowOptions& options,
                                     const std::filesystem::path& current_dir,
                                     const std::filesystem::path& program_dir);

// Returns the program's exit code.
int RunShow(const ShowOptions& options);

}  // namespace korvai::host
