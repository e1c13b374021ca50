// The command line of every front end: numbers checked with messages in the user's words,
// and a usage error reported on one line with exit code 2, as command-line programs do.
#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

namespace korvai::host {

// The exit code of a usage error.
inline constexpr int kUsageExitCode = 2;

// Accepts a decimal number within [low, high]; `low_open` leaves low itself out, `whole`
// takes whole numbers only. `what` names the value in messages ("a number of seconds").
CLI::Validator Number(const std::string& what, double low, bool low_open, double high,
                      bool whole = false);

// Accepts one of the names; `what` names the kind in messages ("a sound card").
CLI::Validator OneOf(const std::string& what, const std::vector<std::string>& names);

// Accepts the name of a folder that exists.
CLI::Validator ExistingFolder();

// Parses the command line. Returns -1 when the program should go on; otherwise the exit code
// to stop with at once: 0 after --help or --version, kUsageExitCode after printing the error.
int ParseCommandLine(CLI::App& app, int argc, char** argv);

}  // namespace korvai::host
