// Loading a module into the song tables and releasing it.
#pragma once

#include <string_view>

namespace korvai::player {

// Loads an S3M or MOD file, told apart by the "SCRM" marker at offset 44; PlayerError tells
// the outcome: 0 loaded, 2 the file cannot be opened or read or played, 1 (MOD only) a tag
// with too many channels, any other value the pattern store's failure to allocate a block.
// A song already in memory is released first.
void LoadModule(std::string_view file_name);
// Releases the song (stopping it if it plays): patterns, sample memory and instruments.
void FreeModule();

}  // namespace korvai::player
