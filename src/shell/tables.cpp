#include "shell/tables.h"

#include <cmath>
#include <numbers>

namespace korvai::shell {

std::array<std::uint16_t, kTableBlockWords> TableBlock{};

namespace {

// Nearest integer, halves away from zero, as a 32-bit signed value.
std::int32_t Rnd(double v) {
  return static_cast<std::int32_t>(std::lround(v));
}

// A logical shift of the 32-bit value, of which the table keeps the low 16 bits.
std::uint16_t Shr2(std::int32_t v) {
  return static_cast<std::uint16_t>(static_cast<std::uint32_t>(v) >> 2);
}

std::uint16_t Word(std::int32_t v) {
  return static_cast<std::uint16_t>(v);
}

}  // namespace

void BuildTables() {
  constexpr double kPi = std::numbers::pi;
  for (int i = 0; i <= 2048; ++i) {
    const double di = static_cast<double>(i);
    if (i < 256) {
      const std::int32_t sin_a = Rnd(32.0 * std::sin(di * (2.0 * kPi) / 255.0));
      TableBlock[kSinTableA + i] = Word(sin_a);
      TableBlock[kCosTableA + i] = Word(Rnd(32.0 * std::cos(di * (2.0 * kPi) / 255.0)));
      TableBlock[kSinTableB + i] = Shr2(sin_a + 33);
    }
    if (i < 200) TableBlock[kRowStart320 + i] = Word(320 * i);
    if (i < 400) TableBlock[kRowStart80 + i] = Word(80 * i);
    TableBlock[kSinTableLong + i] = Shr2(Rnd(32.0 * std::sin(di * (12.0 * kPi) / 128.0)));
    TableBlock[kCosTableLong + i] = Word(Rnd(24.0 * std::cos(di * (600.0 * kPi) / 255.0)));
  }
}

}  // namespace korvai::shell
