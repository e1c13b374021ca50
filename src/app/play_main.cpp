// korvai-play: the player on its own, for any S3M or MOD file.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <iostream>
#include <string>

#include "host/module_info.h"
#include "host/song_trace.h"
#include "host/version.h"

int main(int argc, char** argv) {
  CLI::App app{"korvai-play: the korvai music player on its own, for S3M and MOD modules.",
               "korvai-play"};
  app.set_version_flag("--version", std::string("korvai-play ") + korvai::host::kVersion);
  std::string file;
  app.add_option("FILE", file, "The module to load")->required();
  bool info = false;
  app.add_flag("--info", info,
               "Load the module and describe it: format, channels, order list, patterns, "
               "speed and tempo, instruments");
  bool trace = false;
  auto* trace_flag = app.add_flag(
      "--trace", trace,
      "Print the song's first pass, one line per row: seconds order row (the tick timing is "
      "the ideal 2.5 / tempo seconds until the sound devices land)");
  double seconds = 3600.0;
  app.add_option("--seconds", seconds, "With --trace: stop after this many seconds of song")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  trace_flag->excludes(app.get_option("--info"));
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
  }
  if (trace) return korvai::host::TraceSong(file, seconds, stdout);
  if (!info) {
    std::fprintf(stderr,
                 "korvai-play: playback is not built yet; use --info or --trace with %s\n",
                 file.c_str());
    return 2;
  }
  return korvai::host::ShowModuleInfo(file, std::cout, std::cerr);
}
