// Register set passed to software interrupts and far calls into native routines.
#pragma once

#include <cstdint>

namespace korvai::pc {

// Holds only 16-bit registers and carry; the byte halves are computed from ax, bx and dx on each
// access.
struct Regs {
  std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
  std::uint16_t si = 0, di = 0, bp = 0;
  std::uint16_t ds = 0, es = 0;
  bool carry = false;

  static constexpr std::uint8_t Lo(std::uint16_t r) { return static_cast<std::uint8_t>(r); }
  static constexpr std::uint8_t Hi(std::uint16_t r) { return static_cast<std::uint8_t>(r >> 8); }
  // Pair(0x12, 0x34) gives 0x1234, and Hi and Lo split it back.
  static constexpr std::uint16_t Pair(std::uint8_t hi, std::uint8_t lo) {
    return static_cast<std::uint16_t>(hi << 8 | lo);
  }
  std::uint8_t al() const { return Lo(ax); }
  std::uint8_t ah() const { return Hi(ax); }
  std::uint8_t bl() const { return Lo(bx); }
  std::uint8_t bh() const { return Hi(bx); }
  std::uint8_t dl() const { return Lo(dx); }
  std::uint8_t dh() const { return Hi(dx); }
  // The setters rebuild ax around the other half, so set_al(0x7F) on ax 0x1234 gives 0x127F.
  void set_al(std::uint8_t v) { ax = Pair(ah(), v); }
  void set_ah(std::uint8_t v) { ax = Pair(v, al()); }
};

}  // namespace korvai::pc
