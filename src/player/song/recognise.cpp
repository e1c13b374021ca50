#include "player/song/recognise.h"

#include <algorithm>
#include <string_view>

#include "player/song/mod_loader.h"
#include "player/song/s3m_loader.h"
#include "player/song/song.h"

namespace korvai::player {

namespace {

constexpr std::size_t kS3mMarkerAt = 44;
constexpr std::size_t kS3mCheckBytes = 48;
// The song model's last pattern: a MOD order entry above it cannot be held.
constexpr int kHighestPattern = kMaxPatterns - 1;

bool IsDigit(std::uint8_t c) {
  return c >= '0' && c <= '9';
}

std::string_view Text(std::span<const std::uint8_t> head, std::size_t at, std::size_t n) {
  if (at >= head.size()) return {};
  return {reinterpret_cast<const char*>(head.data()) + at, std::min(n, head.size() - at)};
}

ModuleKind Refuse(std::uint16_t error, std::string reason) {
  ModuleKind kind;
  kind.error = error;
  kind.reason = std::move(reason);
  return kind;
}

std::string Printable(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    out += b >= 0x20 && b < 0x7F ? c : '.';
  }
  return out;
}

ModuleKind RecogniseMod(std::span<const std::uint8_t> head) {
  const std::string size = std::to_string(head.size());
  if (head.size() < kRecogniseBytes) {
    return Refuse(kErrorUnreadable, "too short for a MOD header: " + size + " of 1084 bytes");
  }
  const ModTagFormat tag = DecideModTag(head.subspan<kModTagAt, 4>());
  if (tag.channels < 1 || tag.channels > kMaxChannels) {
    return Refuse(kErrorChannelCount, "the tag \"" + Printable(Text(head, kModTagAt, 4)) +
                                          "\" announces a channel count outside 1..32");
  }
  // Every entry of the list counts, also those past the song length: their patterns are in
  // the file.
  const std::size_t orders_at = tag.old_format ? kOldModOrdersAt : kModOrdersAt;
  const auto orders = head.subspan(orders_at, kModOrderEntries);
  if (*std::max_element(orders.begin(), orders.end()) > kHighestPattern) {
    // Formats the player does not read, but which people name .mod.
    if (Text(head, 0, 17) == "Extended Module: ") {
      return Refuse(kErrorUnreadable, "an XM module, which the player does not read");
    }
    if (Text(head, 0, 4) == "IMPM") {
      return Refuse(kErrorUnreadable, "an IT module, which the player does not read");
    }
    return Refuse(kErrorUnreadable, "an order entry names a pattern above 127: not a MOD file?");
  }
  ModuleKind kind;
  kind.format = tag.old_format ? ModuleFormat::kOldMod : ModuleFormat::kMod;
  kind.channels = tag.channels;
  return kind;
}

}  // namespace

ModTagFormat DecideModTag(std::span<const std::uint8_t, 4> tag) {
  const std::string_view t(reinterpret_cast<const char*>(tag.data()), tag.size());
  if (t == "M.K." || t == "M!K!") return {false, 4};
  // Numbers are read from digits only: a count written any other way (letters, signs,
  // spaces) gives 32 channels, as if the tag were unreadable.
  if (t.substr(1) == "CHN") return {false, IsDigit(tag[0]) ? tag[0] - '0' : kMaxChannels};
  if (t.substr(2) == "CH") {
    return {false, IsDigit(tag[0]) && IsDigit(tag[1]) ? (tag[0] - '0') * 10 + (tag[1] - '0')
                                                      : kMaxChannels};
  }
  return {true, 4};  // FLT4, OCTA and anything else: the old format
}

ModuleKind RecogniseModule(std::span<const std::uint8_t> head) {
  if (head.size() < kS3mCheckBytes) {
    return Refuse(kErrorUnreadable, "the file has only " + std::to_string(head.size()) + " bytes");
  }
  if (Text(head, kS3mMarkerAt, 4) == "SCRM") {
    if (head.size() < kS3mHeaderBytes) {
      return Refuse(kErrorUnreadable, "too short for an S3M header: " +
                                          std::to_string(head.size()) + " of 500 bytes");
    }
    ModuleKind kind;
    kind.format = ModuleFormat::kS3m;
    return kind;
  }
  return RecogniseMod(head);
}

}  // namespace korvai::player
