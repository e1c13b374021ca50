// korvai-play: the player on its own, for any S3M or MOD file.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <iostream>
#include <string>

#include "host/module_info.h"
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
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
  }
  if (!info) {
    std::fprintf(stderr,
                 "korvai-play: playback is not built yet; use korvai-play --info %s to "
                 "describe the module\n",
                 file.c_str());
    return 2;
  }
  return korvai::host::ShowModuleInfo(file, std::cout, std::cerr);
}
