// korvai-play --info: loads a module through the player on a fresh machine and describes
// what the player made of it.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace korvai::host {

struct ModuleFile;
struct PlayRequest;

// Name text from a module, safe for a terminal: NUL bytes become spaces, other control
// characters dots, the rest goes from code page 437 to UTF-8; trailing blanks are dropped.
std::string SafeModuleText(std::string_view cp437);

// What a PlayerError value means.
std::string_view PlayerErrorMeaning(std::uint16_t error);

// Why the player refused the module with this PlayerError, as far as its first bytes tell:
// "error N: ...".
std::string LoadErrorReason(const ModuleFile& module, std::uint16_t error);

// What a run-time stop of the player means while loading: "file not found", "the file ends
// before the data its header announces", "out of memory".
std::string RuntimeErrorMeaning(int code);

// Loads the file and prints the summary to out; on failure prints one line to err. Returns
// the exit code: 0 loaded, 1 not loadable.
int ShowModuleInfo(const ModuleFile& module, std::ostream& out, std::ostream& err);

// How large the song is as the player loaded it: entries of its order list that play, and
// channels. Nothing when it cannot be loaded.
struct SongSize {
  int orders = 0;
  int channels = 0;
};
std::optional<SongSize> MeasureSong(const ModuleFile& module);

// Holds the request to the song it plays: --start past the order list is a usage error
// (returns 2, with a message naming the song's length); channels --mute or --solo named that
// the song has not are worth one warning. Returns 0 when the request may go ahead, also when
// the module cannot be loaded (the run says why).
int FitRequestToSong(const PlayRequest& request);

}  // namespace korvai::host
