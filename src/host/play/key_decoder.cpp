#include "host/play/key_decoder.h"

#include <array>

namespace korvai::host {

namespace {

constexpr char kEsc = '\x1b';
// A sequence longer than any a key sends is noise.
constexpr std::size_t kLongestSequence = 32;

struct Sequence {
  std::string_view bytes;
  int key;
};
// Terminals send the arrows as ESC [ or, in application mode, as ESC O.
constexpr std::array<Sequence, 4> kSequences{{
    {"\x1b[C", kKeyRight},
    {"\x1b[D", kKeyLeft},
    {"\x1bOC", kKeyRight},
    {"\x1bOD", kKeyLeft},
}};

int Lookup(std::string_view sequence) {
  for (const Sequence& s : kSequences) {
    if (s.bytes == sequence) return s.key;
  }
  return -1;
}

bool IsFinal(unsigned char b) {
  return b >= 0x40 && b <= 0x7e;
}
// A control sequence's parameter and intermediate bytes.
bool IsInside(unsigned char b) {
  return b >= 0x20 && b <= 0x3f;
}

}  // namespace

std::vector<int> KeyDecoder::Feed(std::string_view bytes) {
  std::vector<int> keys;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (held_.empty()) {
      if (c == kEsc) {
        held_ = c;
      } else if (b < 0x80) {
        keys.push_back(b);
      }
      // Bytes of a character beyond ASCII are no key of ours.
      continue;
    }
    if (held_.size() == 1) {
      if (c == '[' || c == 'O') {
        held_ += c;
      } else if (c == kEsc) {
        keys.push_back(kKeyEscape);  // Escape pressed twice
      } else {
        held_.clear();  // Alt with a key
      }
      continue;
    }
    const bool control = held_[1] == '[';
    if (IsFinal(b)) {
      held_ += c;
      if (const int key = Lookup(held_); key >= 0) keys.push_back(key);
      held_.clear();
    } else if (control && IsInside(b)) {
      // Past the longest a key sends, the sequence is only waited out to its end.
      if (held_.size() < kLongestSequence) held_ += c;
    } else {
      // Broken off: drop what was held; a new Escape starts afresh.
      held_.clear();
      if (c == kEsc) held_ = c;
    }
  }
  return keys;
}

std::vector<int> KeyDecoder::Flush() {
  const bool escape = held_.size() == 1;
  held_.clear();
  if (escape) return {kKeyEscape};
  return {};
}

}  // namespace korvai::host
