// korvai-play's command line.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host/module/play_request.h"
#include "host/play/views.h"

namespace korvai::host {

struct PlayOptions {
  std::vector<std::filesystem::path> files;
  bool info = false;
  bool trace = false;
  bool shuffle = false;
  bool force = false;
  std::optional<std::filesystem::path> wav;    // a file, "-" for standard output, or a folder
  std::optional<std::filesystem::path> stems;  // a folder
  ViewKind view = ViewKind::kStatus;           // live play's first view
  PlayRequest request;                         // what every module shares
};

// Parses korvai-play's command line. Returns nothing with exit_code set when the program
// should stop at once (after --help or --version, or on a usage error).
std::optional<PlayOptions> ParsePlayOptions(int argc, char** argv, int& exit_code);

}  // namespace korvai::host
