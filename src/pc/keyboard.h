// The keyboard controller's data port 60h: it holds the last scan code the keyboard sent
// (a make code on press, the same code with bit 7 set on release) until the next one.
#pragma once

#include <cstdint>

namespace korvai::pc {

inline constexpr std::uint8_t kScanEscape = 0x01;
inline constexpr std::uint8_t kReleaseBit = 0x80;

struct Keyboard {
  static constexpr std::uint16_t kDataPort = 0x60;
  std::uint8_t last_scan_code = 0;
};

}  // namespace korvai::pc
