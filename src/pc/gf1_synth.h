// The GF1 model's inner loops: a voice's interpolated samples added into the stereo mix, and
// the mix scaled and clipped to 16-bit frames. Each has a portable form; on x86-64 processors
// with AVX2 a wide form, chosen at run time, gives the same numbers eight frames at a time,
// and built for WebAssembly SIMD one gives them four at a time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace korvai::pc::gf1 {

// The DRAM the loops read: 1 MiB, addresses wrapping, and bytes of slack after it that the
// wide loop may read (never written, their values never used).
constexpr std::uint32_t kDramBytes = 1u << 20;
constexpr std::size_t kDramSlack = 16;
constexpr int kFractionBits = 9;  // addresses are 20.9 fixed point
// The most frames one call adds.
constexpr std::size_t kStretchFrames = 256;

// A voice's frame for a scope: its left and right parts added and shifted down by this much.
// Each part is at most 32767 in size, so the result always fits 16 bits.
constexpr int kScopeShift = 3;

// Adds `count` frames (at most kStretchFrames) of a voice from `address`, stepping by `delta`
// modulo 2^32 (a voice moving down steps by 0 - step), to the interleaved stereo `mix` at the
// gains `left` and `right` (1.15, at most 32767). Each frame interpolates linearly between the
// DRAM byte at its address and the next. Unless `scope` is null, each frame's
// (left part + right part) >> kScopeShift goes there too, one value a frame.
void AddStretch(const std::uint8_t* dram, std::uint32_t address, std::uint32_t delta,
                std::size_t count, std::int32_t left, std::int32_t right, std::int32_t* mix,
                std::int16_t* scope = nullptr);
// The portable form on its own, whatever the processor.
void AddStretchPortable(const std::uint8_t* dram, std::uint32_t address, std::uint32_t delta,
                        std::size_t count, std::int32_t left, std::int32_t right, std::int32_t* mix,
                        std::int16_t* scope = nullptr);

// `count` mix values shifted down by `shift` and clipped to 16 bits.
void ClipToPcm16(const std::int32_t* mix, std::size_t count, int shift, std::int16_t* out);

}  // namespace korvai::pc::gf1
