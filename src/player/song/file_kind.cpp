#include "player/song/file_kind.h"

#include <array>
#include <cstring>

#include "player/song/mod_loader.h"

namespace korvai::player {

namespace {

struct Signature {
  std::size_t at;
  std::string_view bytes;
  std::string_view kind;
};

// Formats recognised by their magic bytes.
constexpr std::array<Signature, 14> kSignatures = {{
    {8, "WAVE", "a WAV sound file"},
    {0, "\x89PNG", "a PNG picture"},
    {0, "GIF8", "a GIF picture"},
    {0, "\xFF\xD8\xFF", "a JPEG picture"},
    {0, "OggS", "an Ogg sound file"},
    {0, "fLaC", "a FLAC sound file"},
    {0, "ID3", "an MP3 sound file"},
    {0, "IMPM", "an IT module, which the player does not read"},
    {0, "Extended Module: ", "an XM module, which the player does not read"},
    {0, "MTM", "an MTM module, which the player does not read"},
    {0, "PK\x03\x04", "a ZIP archive"},
    {0, "\x1F\x8B", "a gzip archive"},
    {0,
     "\x7F"
     "ELF",
     "a program"},
    {0, "RIFF", "a RIFF file, not a module"},
}};

// S3M: the marker at 44. MOD: a 31-instrument tag at 1080.
constexpr std::size_t kS3mMarkerAt = 44;
// The 15-instrument MOD: instrument headers from 20, 30 bytes each, then its song length and
// order list.
constexpr std::size_t kOldInstrumentsAt = 20;
constexpr std::size_t kInstrumentBytes = 30;
constexpr std::size_t kOldInstruments = 15;
// The old format was written with at most 64 patterns.
constexpr std::uint8_t kOldMaxPattern = 63;

bool Has(std::span<const std::uint8_t> head, std::size_t at, std::string_view bytes) {
  return head.size() >= at + bytes.size() &&
         std::memcmp(head.data() + at, bytes.data(), bytes.size()) == 0;
}

bool IsModTag(std::span<const std::uint8_t> head) {
  if (head.size() < kModTagAt + 4) return false;
  const std::string_view tag(reinterpret_cast<const char*>(head.data()) + kModTagAt, 4);
  return tag == "M.K." || tag == "M!K!" || tag.substr(1) == "CHN" || tag.substr(2) == "CH" ||
         tag == "FLT4" || tag == "FLT8" || tag == "OCTA";
}

bool IsText(std::span<const std::uint8_t> head) {
  for (const std::uint8_t b : head) {
    if (b < 0x20 && b != '\n' && b != '\r' && b != '\t') return false;
  }
  return true;
}

// Whether the header reads as a 15-instrument MOD's: a song length within the list, pattern
// numbers the format could hold, finetunes and volumes within their ranges.
bool IsPlausibleOldMod(std::span<const std::uint8_t> head) {
  if (head.size() < kOldModPatternStart) return false;
  const std::uint8_t length = head[kOldModSongLengthAt];
  if (length == 0 || length > 128) return false;
  for (std::size_t i = 0; i < 128; ++i) {
    const std::uint8_t pattern = head[kOldModOrdersAt + i];
    if (pattern > (i < length ? kOldMaxPattern : 127)) return false;
  }
  for (std::size_t i = 0; i < kOldInstruments; ++i) {
    const std::uint8_t* h = head.data() + kOldInstrumentsAt + i * kInstrumentBytes;
    if (h[24] > 15 || h[25] > 64) return false;
  }
  return true;
}

}  // namespace

std::string_view ForeignFileKind(std::span<const std::uint8_t> head, std::uint64_t size) {
  if (size == 0) return "an empty file";
  if (Has(head, kS3mMarkerAt, "SCRM")) return {};
  for (const Signature& s : kSignatures) {
    if (Has(head, s.at, s.bytes)) return s.kind;
  }
  if (head.size() >= 2 && head[0] == 0xFF && (head[1] & 0xE0) == 0xE0) return "an MP3 sound file";
  if (IsModTag(head)) return {};
  if (IsText(head)) return "a text file";
  if (head.size() >= 3 && head[0] == 0x0A && head[1] <= 5 && head[2] == 1) return "a PCX picture";
  // Too short for the old MOD's header: the loader says so itself.
  if (size < kOldModPatternStart) return {};
  if (!IsPlausibleOldMod(head)) {
    return "no module: it has no S3M marker, no MOD tag and no sensible 15-instrument MOD header";
  }
  return {};
}

}  // namespace korvai::player
