// The precomputed tables, kept back to back in one array of words: scenes index past the
// end of one table into the next, and the layout makes those reads mean what they mean.
#pragma once

#include <array>
#include <cstdint>

namespace korvai::shell {

// First word of each table within TableBlock.
inline constexpr int kSinTableA = 0;        // 256 words, -32..32
inline constexpr int kCosTableA = 256;      // 256 words, -32..32
inline constexpr int kSinTableB = 512;      // 256 words, 0..16
inline constexpr int kSinTableLong = 768;   // 2049 words, -8..8
inline constexpr int kCosTableLong = 2817;  // 2049 words, -24..24
inline constexpr int kRowStart320 = 4866;   // 200 words, 320 * y
inline constexpr int kRowStart80 = 5066;    // 400 words, 80 * y
inline constexpr int kTableBlockWords = 5466;

extern std::array<std::uint16_t, kTableBlockWords> TableBlock;

// Word `index` of the table starting at `table`, for indices past either end alike. A read
// outside the whole block gives 0; the show's own formulas never make one.
inline std::uint16_t TableWord(int table, int index) {
  const unsigned k = static_cast<unsigned>(table + index);
  return k < static_cast<unsigned>(kTableBlockWords) ? TableBlock[k] : 0;
}
inline std::int16_t SinTableA(int i) {
  return static_cast<std::int16_t>(TableWord(kSinTableA, i));
}
inline std::int16_t CosTableA(int i) {
  return static_cast<std::int16_t>(TableWord(kCosTableA, i));
}
inline std::uint16_t SinTableB(int i) {
  return TableWord(kSinTableB, i);
}
inline std::int16_t SinTableLong(int i) {
  return static_cast<std::int16_t>(TableWord(kSinTableLong, i));
}
inline std::int16_t CosTableLong(int i) {
  return static_cast<std::int16_t>(TableWord(kCosTableLong, i));
}
inline std::uint16_t RowStart320(int y) {
  return TableWord(kRowStart320, y);
}
inline std::uint16_t RowStart80(int y) {
  return TableWord(kRowStart80, y);
}

// Fills every table in one pass over i = 0..2048.
void BuildTables();

}  // namespace korvai::shell
