#include "host/play/status_line.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace korvai::host {

namespace {

// The next code point of a UTF-8 text and its length in bytes; a broken byte stands alone.
std::pair<std::uint32_t, std::size_t> NextCodePoint(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length = 1;
  std::uint32_t code = lead;
  if (lead >= 0xf0 && lead < 0xf8) {
    length = 4;
    code = lead & 0x07u;
  } else if (lead >= 0xe0) {
    length = 3;
    code = lead & 0x0fu;
  } else if (lead >= 0xc0) {
    length = 2;
    code = lead & 0x1fu;
  } else {
    return {lead, 1};
  }
  if (at + length > text.size()) return {0xfffd, 1};
  for (std::size_t i = 1; i < length; ++i) {
    const auto b = static_cast<unsigned char>(text[at + i]);
    if ((b & 0xc0u) != 0x80u) return {0xfffd, 1};
    code = code << 6 | (b & 0x3fu);
  }
  return {code, length};
}

int CodePointWidth(std::uint32_t c) {
  if ((c >= 0x0300 && c <= 0x036f) || (c >= 0x200b && c <= 0x200f) ||
      (c >= 0xfe00 && c <= 0xfe0f)) {
    return 0;
  }
  struct Range {
    std::uint32_t first, last;
  };
  constexpr std::array<Range, 9> kWide{{{0x1100, 0x115f},
                                        {0x2e80, 0xa4cf},
                                        {0xac00, 0xd7a3},
                                        {0xf900, 0xfaff},
                                        {0xfe30, 0xfe4f},
                                        {0xff00, 0xff60},
                                        {0xffe0, 0xffe6},
                                        {0x1f300, 0x1faff},
                                        {0x20000, 0x3fffd}}};
  for (const Range& r : kWide) {
    if (c >= r.first && c <= r.last) return 2;
  }
  return 1;
}

constexpr std::string_view kSeparator = " | ";
constexpr int kSeparatorWidth = 3;
// A name cut shorter than this tells the listener nothing; it is left out instead.
constexpr int kShortestName = 8;

// The file's place and name: shown after the card, and cut to fit where it does not.
constexpr int kNameRank = 4;

struct Part {
  std::string text;
  int rank;  // 0 kept first
  bool shown = false;
};

}  // namespace

int DisplayWidth(std::string_view utf8) {
  int width = 0;
  for (std::size_t at = 0; at < utf8.size();) {
    const auto [code, length] = NextCodePoint(utf8, at);
    width += CodePointWidth(code);
    at += length;
  }
  return width;
}

std::string CutToWidth(std::string_view utf8, int columns) {
  int width = 0;
  std::size_t at = 0;
  while (at < utf8.size()) {
    const auto [code, length] = NextCodePoint(utf8, at);
    const int w = CodePointWidth(code);
    if (width + w > columns) break;
    width += w;
    at += length;
  }
  return std::string(utf8.substr(0, at));
}

std::string LayoutStatus(const StatusFields& f, int columns) {
  const int room = std::max(columns - 1, 1);
  const std::string position = "order " + std::to_string(f.order) + "/" + std::to_string(f.orders) +
                               " row " + std::to_string(f.row);
  // In the order they are shown, each with its rank: 0 kept first.
  std::vector<Part> parts{
      {std::to_string(f.index) + "/" + std::to_string(f.count) + " " + f.name, kNameRank},
      {position, 0},
      {"pattern " + std::to_string(f.pattern), 5},
      {f.time, 0},
      {f.paused ? "paused" : "", 1},
      {f.muted.empty() ? "" : "muted " + f.muted, 2},
      {"vol " + std::to_string(f.volume_percent) + "%", 2},
      {f.card, 3},
      {f.keys_hint ? "h keys" : "", 6},
  };
  constexpr std::size_t kName = 0;
  constexpr std::size_t kPosition = 1;
  constexpr std::size_t kPattern = 2;  // joins the position with a space
  // Every part but the first shown comes after a separator, so the first one's is taken off.
  int used = -kSeparatorWidth;
  for (int rank = 0; rank <= 6; ++rank) {
    for (std::size_t i = 0; i < parts.size(); ++i) {
      Part& part = parts[i];
      if (part.rank != rank || part.text.empty()) continue;
      if (i == kPattern && !parts[kPosition].shown) continue;
      const int width = DisplayWidth(part.text) + (i == kPattern ? 1 : kSeparatorWidth);
      if (used + width <= room) {
        part.shown = true;
        used += width;
      } else if (i == kName && room - used - kSeparatorWidth >= kShortestName) {
        // Only the name is cut, and then nothing of a lower rank is shown after it.
        part.text = CutToWidth(part.text, room - used - kSeparatorWidth - 1) + "\u2026";
        part.shown = true;
        used = room;
      }
    }
  }
  std::string line;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (!parts[i].shown) continue;
    if (!line.empty()) line += i == kPattern ? std::string_view(" ") : kSeparator;
    line += parts[i].text;
  }
  return CutToWidth(line, room);
}

std::string LayoutKeysHelp(int columns) {
  constexpr std::array<std::string_view, 7> kKeys{"Space pause", "Left/Right order", "n/p file",
                                                  "1-9,0 mute",  "+/- volume",       "q quit",
                                                  "v view"};
  const int room = std::max(columns - 1, 1);
  std::string line = "keys:";
  for (const std::string_view key : kKeys) {
    if (DisplayWidth(line) + 2 + DisplayWidth(key) > room) continue;
    line += "  ";
    line += key;
  }
  return CutToWidth(line, room);
}

}  // namespace korvai::host
