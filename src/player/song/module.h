// Loading a module into the song tables and releasing it.
#pragma once

#include <string_view>

namespace korvai::player {

// Loads an S3M or MOD file; PlayerError tells the outcome.
void LoadModule(std::string_view file_name);
void FreeModule();

}  // namespace korvai::player
