// The listener's keys from the bytes a terminal sends: plain characters as themselves, the
// escape sequences of the keys korvai-play knows by a table, and every other sequence
// dropped whole, so a function key leaves nothing behind that could act as a key.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace korvai::host {

// Keys beyond plain characters.
inline constexpr int kKeyEscape = 27;
inline constexpr int kKeyLeft = 1000;
inline constexpr int kKeyRight = 1001;

class KeyDecoder {
 public:
  // Takes the bytes read and returns the keys they complete. The start of a sequence is kept
  // for the next bytes.
  std::vector<int> Feed(std::string_view bytes);
  // Nothing more came for a moment: an Escape alone is the key; the start of a sequence
  // that never finished is dropped.
  std::vector<int> Flush();
  // Whether bytes are held, waiting for the rest of a sequence.
  bool Pending() const { return !held_.empty(); }

 private:
  std::string held_;
};

}  // namespace korvai::host
