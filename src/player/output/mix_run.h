// The software mixer's innermost loop: one voice's samples added into the accumulator. It has
// a portable form; on x86-64 processors with AVX2 a wide form, chosen at run time, adds eight
// samples at a time and gives the same words.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace korvai::player {

// The accumulator's and the volume table's 16-bit words, at any alignment.
inline std::uint16_t Load16(const std::uint8_t* p) {
  std::uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
inline void Store16(std::uint8_t* p, std::uint16_t v) {
  std::memcpy(p, &v, 2);
}

// Adds 2 x `pairs` samples into the 16-bit accumulator words at `acc` (wrapping): for each,
// the volume table row's word for the sample byte at position >> 16, the position (16.16)
// moving on by `step` after each. `row` is the row of `gain`: its word s is gain x s, s taken
// as signed. Only bytes below `sample_bytes` are read, and the position must not pass 2^32 on
// the way. Returns the position after the last sample. With `voice` the sample bytes read are
// also written there, one per output sample: with the gain, the voice's own sound.
std::uint32_t MixRun(std::uint8_t* acc, const std::uint8_t* sample, std::uint32_t sample_bytes,
                     const std::uint8_t* row, std::uint32_t gain, std::uint32_t position,
                     std::uint32_t step, std::uint32_t pairs, std::uint8_t* voice = nullptr);
// The portable form on its own, whatever the processor.
std::uint32_t MixRunPortable(std::uint8_t* acc, const std::uint8_t* sample, const std::uint8_t* row,
                             std::uint32_t position, std::uint32_t step, std::uint32_t pairs,
                             std::uint8_t* voice = nullptr);

}  // namespace korvai::player
