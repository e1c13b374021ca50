// Where korvai finds the show's files.
#pragma once

#include <array>
#include <filesystem>

#include "host/show/show_options.h"

namespace korvai::host {

// The files the show reads, as it names them.
inline constexpr std::array<const char*, 3> kShowFiles = {"korvai.s3m", "korvai.000", "korvai.001"};

// The folder the show's files are read from: --data; else the current directory when it
// holds any of them under any letter case; else the data beside the program (installed in
// share/korvai, or the build's own); else the current directory.
std::filesystem::path ResolveDataDir(const ShowOptions& options);
// The same choice for a given current directory and folder of the program.
std::filesystem::path ResolveDataDir(const ShowOptions& options,
                                     const std::filesystem::path& current_dir,
                                     const std::filesystem::path& program_dir);

}  // namespace korvai::host
