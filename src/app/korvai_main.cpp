// korvai: the show.
#include "host/show/show.h"
#include "host/show/show_options.h"

int main(int argc, char** argv) {
  int exit_code = 0;
  // When the run should end here, no options come back and exit_code holds the status to return.
  const auto options = korvai::host::ParseShowOptions(argc, argv, exit_code);
  if (!options) return exit_code;
  return korvai::host::RunShow(*options);
}
