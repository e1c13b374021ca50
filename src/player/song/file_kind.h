// Telling a file that is plainly no module from one the loaders should try: people pass the
// player sound files, pictures and other trackers' modules, and a 15-instrument MOD has no
// tag to say what it is, so without this almost anything loads as one.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace korvai::player {

// How many leading bytes ForeignFileKind looks at: a MOD header with its tag.
inline constexpr std::size_t kFileKindBytes = 1084;

// From the file's first bytes (up to kFileKindBytes) and its size: what the file plainly is
// when it is not an S3M or MOD the loaders read ("a WAV sound file", "an IT module"), or
// empty when it may be one.
std::string_view ForeignFileKind(std::span<const std::uint8_t> head, std::uint64_t size);

}  // namespace korvai::player
