// korvai-play --info: loads a module through the player on a fresh machine and describes
// what the player made of it.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

namespace korvai::host {

struct ModuleFile;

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

}  // namespace korvai::host
