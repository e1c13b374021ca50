// A module as korvai-play and the player page take it: its bytes read once, in one open, from
// a file, a pipe or standard input, and what they plainly are. The emulated DOS serves the
// player's reads from these bytes, so nothing opens the file a second time: a named pipe or
// standard input plays as a file does, and the loader, --info and every message read the
// same bytes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace korvai::host {

// The largest module read: more than the emulated PC's expanded and extended memory hold
// together, so a larger file could never play; refused by its size before it is read.
inline constexpr std::uint64_t kMaxModuleBytes = 32u << 20;

// The name under which the emulated DOS serves the module's bytes.
inline constexpr const char* kModuleDosName = "MODULE.DAT";

struct ModuleFile {
  std::filesystem::path path;  // as given; "-" is standard input
  std::shared_ptr<const std::vector<std::uint8_t>> bytes =
      std::make_shared<const std::vector<std::uint8_t>>();
  // Why the player is not even tried, in the user's words ("no such file", "a WAV sound
  // file, not a module"); empty when the loaders should try the bytes.
  std::string refusal;

  std::span<const std::uint8_t> Bytes() const { return *bytes; }
  // The name for messages: the path as given, "standard input" for "-".
  std::string Name() const;
  // The song's title from its header, safe for a terminal; empty when it has none.
  std::string Title() const;
};

// Reads the whole file (or standard input for "-") in one open. Never fails: what cannot be
// read, is too large or is plainly no module comes back with its refusal set.
std::shared_ptr<const ModuleFile> ReadModuleFile(const std::filesystem::path& path);

// A module from bytes already in memory (the fuzzers, the tests), judged as a file would be.
std::shared_ptr<const ModuleFile> ModuleFromBytes(std::filesystem::path name,
                                                  std::vector<std::uint8_t> bytes);

}  // namespace korvai::host
