// Telling what a file is from its first bytes, apart from loading it: which loader takes it,
// or why the player refuses it. LoadModule goes by this, and so does a front end that wants
// to describe a file or say why it will not play.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace korvai::player {

// Values of PlayerError, the load status.
inline constexpr std::uint16_t kLoadOk = 0;
inline constexpr std::uint16_t kErrorChannelCount = 1;  // a MOD tag naming more than 32 channels
inline constexpr std::uint16_t kErrorUnreadable = 2;    // cannot be opened, read or played
// Any other value is the pattern store's failure to allocate a block.

// The file's first bytes that decide: enough for a MOD's header, which holds the S3M marker.
inline constexpr std::uint32_t kRecogniseBytes = 1084;

enum class ModuleFormat : std::uint8_t {
  kRefused,  // no loader takes it (see ModuleKind::reason)
  kS3m,
  kMod,     // 31 instruments, with a tag the loader knows
  kOldMod,  // 15 instruments, 4 channels: any other tag
};

struct ModuleKind {
  ModuleFormat format = ModuleFormat::kRefused;
  // For a refusal: the PlayerError a load gives, and why, in a listener's words.
  std::uint16_t error = kLoadOk;
  std::string reason;
  // For a MOD: the channels its tag announces.
  int channels = 0;
};

// The MOD format a tag names: 31 instruments and its channel count (4 for M.K. and M!K!, the
// digits of nCHN and nnCH, 32 when those are not digits), or the old 15-instrument format
// with 4 channels for any other tag.
struct ModTagFormat {
  bool old_format = false;
  int channels = 4;
};
ModTagFormat DecideModTag(std::span<const std::uint8_t, 4> tag);

// What the head of a file (its first kRecogniseBytes bytes, or all of a shorter file) says it
// is. A refused file would be refused by LoadModule with the same PlayerError.
ModuleKind RecogniseModule(std::span<const std::uint8_t> head);

}  // namespace korvai::player
