// korvai-play: the player on its own, for any S3M or MOD file.
#include "host/play/play_list.h"

int main(int argc, char** argv) {
  int exit_code = 0;
  auto options = korvai::host::ParsePlayOptions(argc, argv, exit_code);
  if (!options) return exit_code;
  return korvai::host::PlayFiles(std::move(*options));
}
