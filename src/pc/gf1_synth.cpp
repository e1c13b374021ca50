#include "pc/gf1_synth.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "pc/fast_paths.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define KORVAI_GF1_WIDE 1
#elif defined(__wasm_simd128__)
#include <wasm_simd128.h>
#define KORVAI_GF1_WASM_SIMD 1
#endif

namespace korvai::pc::gf1 {

namespace {

constexpr std::uint32_t kDramMask = kDramBytes - 1;

// The voice's sample at a 20.9 address: the byte there and the next, linearly between. It
// lies between the two bytes x 256, so it fits 16 bits, and times a gain of at most 32767 it
// fits 32.
inline std::int32_t Interpolated(const std::uint8_t* dram, std::uint32_t address) {
  const std::uint32_t at = address >> kFractionBits;
  const auto fraction = static_cast<std::int32_t>(address & 0x1FF);
  const std::int32_t s0 = static_cast<std::int8_t>(dram[at & kDramMask]);
  const std::int32_t s1 = static_cast<std::int8_t>(dram[(at + 1) & kDramMask]);
  return s0 * 256 + (((s1 - s0) * fraction) >> 1);
}

// The samples into the stereo mix at the gains, and into the scope. No reads from DRAM: it
// vectorises.
template <bool kScope>
[[gnu::always_inline]] inline void AddToMix(const std::int32_t* samples, std::size_t count,
                                            std::int32_t left, std::int32_t right,
                                            std::int32_t* mix, std::int16_t* scope) {
  for (std::size_t i = 0; i < count; ++i) {
    const std::int32_t l = samples[i] * left >> 15;
    const std::int32_t r = samples[i] * right >> 15;
    mix[2 * i] += l;
    mix[2 * i + 1] += r;
    if constexpr (kScope) scope[i] = static_cast<std::int16_t>((l + r) >> kScopeShift);
  }
}

[[gnu::always_inline]] inline void AddToMixAndScope(const std::int32_t* samples, std::size_t count,
                                                    std::int32_t left, std::int32_t right,
                                                    std::int32_t* mix, std::int16_t* scope) {
  if (scope == nullptr) {
    AddToMix<false>(samples, count, left, right, mix, nullptr);
  } else {
    AddToMix<true>(samples, count, left, right, mix, scope);
  }
}

#ifdef KORVAI_GF1_WIDE
bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

// Eight frames at a time, for a stretch whose address does not wrap and whose reads stay
// below the DRAM's last byte. Eight frames of a voice up to two bytes a frame lie within 16
// bytes: those are read at once and each frame's byte and the next shuffled out of them.
// Faster voices gather four bytes a frame.
[[gnu::target("avx2")]] void AddStretchAvx2(const std::uint8_t* dram, std::uint32_t address,
                                            std::uint32_t delta, std::size_t count,
                                            std::int32_t left, std::int32_t right,
                                            std::int32_t* mix, std::int16_t* scope) {
  alignas(32) std::array<std::int32_t, kStretchFrames> samples;
  const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  __m256i addresses =
      _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(address)),
                       _mm256_mullo_epi32(lanes, _mm256_set1_epi32(static_cast<int>(delta))));
  const __m256i eight_steps = _mm256_set1_epi32(static_cast<int>(delta * 8));
  const __m256i fraction_mask = _mm256_set1_epi32(0x1FF);
  const auto* words = reinterpret_cast<const int*>(dram);
  const bool down = static_cast<std::int32_t>(delta) < 0;
  const std::uint32_t step = down ? 0u - delta : delta;
  // The last lane reads at most 14 bytes past the first, and the byte after.
  const bool within_16_bytes = step * 7 + 0x1FF < 15u << kFractionBits;
  const std::uint32_t lowest_lane = down ? 7 : 0;
  // Byte 0 of each lane takes the window's byte at the lane's offset, byte 1 the next, bytes
  // 2 and 3 zero.
  const __m256i pair_control = _mm256_set1_epi32(0x80800100);
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m256i at = _mm256_srli_epi32(addresses, kFractionBits);
    __m256i bytes;
    if (within_16_bytes) {
      const std::uint32_t base =
          (address + static_cast<std::uint32_t>(i + lowest_lane) * delta) >> kFractionBits;
      const __m256i window = _mm256_broadcastsi128_si256(
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(dram + base)));
      const __m256i offset = _mm256_sub_epi32(at, _mm256_set1_epi32(static_cast<int>(base)));
      const __m256i control =
          _mm256_add_epi32(_mm256_add_epi32(offset, _mm256_slli_epi32(offset, 8)), pair_control);
      bytes = _mm256_shuffle_epi8(window, control);
    } else {
      bytes = _mm256_i32gather_epi32(words, at, 1);
    }
    const __m256i s0 = _mm256_srai_epi32(_mm256_slli_epi32(bytes, 24), 24);
    const __m256i s1 = _mm256_srai_epi32(_mm256_slli_epi32(bytes, 16), 24);
    const __m256i fraction = _mm256_and_si256(addresses, fraction_mask);
    const __m256i slope = _mm256_mullo_epi32(_mm256_sub_epi32(s1, s0), fraction);
    const __m256i sample = _mm256_add_epi32(_mm256_slli_epi32(s0, 8), _mm256_srai_epi32(slope, 1));
    _mm256_store_si256(reinterpret_cast<__m256i*>(samples.data() + i), sample);
    addresses = _mm256_add_epi32(addresses, eight_steps);
  }
  for (address += static_cast<std::uint32_t>(i) * delta; i < count; ++i, address += delta) {
    samples[i] = Interpolated(dram, address);
  }
  AddToMixAndScope(samples.data(), count, left, right, mix, scope);
}

#endif

#ifdef KORVAI_GF1_WASM_SIMD
// Four frames' samples into the stereo mix at the gains, and into the scope: the products
// interleaved left and right, the scope's sums narrowed to 16 bits (they fit, so the
// saturation never acts).
template <bool kScope>
[[gnu::always_inline]] inline void AddFourToMix(v128_t sample, v128_t left, v128_t right,
                                                std::int32_t* mix, std::int16_t* scope) {
  const v128_t l = wasm_i32x4_shr(wasm_i32x4_mul(sample, left), 15);
  const v128_t r = wasm_i32x4_shr(wasm_i32x4_mul(sample, right), 15);
  wasm_v128_store(mix, wasm_i32x4_add(wasm_v128_load(mix), wasm_i32x4_shuffle(l, r, 0, 4, 1, 5)));
  wasm_v128_store(mix + 4,
                  wasm_i32x4_add(wasm_v128_load(mix + 4), wasm_i32x4_shuffle(l, r, 2, 6, 3, 7)));
  if constexpr (kScope) {
    const v128_t sum = wasm_i32x4_shr(wasm_i32x4_add(l, r), kScopeShift);
    const std::int64_t four = wasm_i64x2_extract_lane(wasm_i16x8_narrow_i32x4(sum, sum), 0);
    std::memcpy(scope, &four, sizeof four);
  }
}

// Four frames at a time with WebAssembly SIMD, for a stretch whose address does not wrap and
// whose reads stay below the DRAM's last byte, each four added to the mix as they are made.
// Four frames of a voice up to four bytes a frame lie within 16 bytes: those are read at
// once and each frame's byte and the next swizzled out of them. Faster voices read frame by
// frame.
template <bool kScope>
void AddStretchWasm(const std::uint8_t* dram, std::uint32_t address, std::uint32_t delta,
                    std::size_t count, std::int32_t left, std::int32_t right, std::int32_t* mix,
                    std::int16_t* scope) {
  const bool down = static_cast<std::int32_t>(delta) < 0;
  const std::uint32_t step = down ? 0u - delta : delta;
  // The last lane reads at most 14 bytes past the first, and the byte after.
  const bool within_16_bytes = step * 3 + 0x1FF < 15u << kFractionBits;
  const std::uint32_t lowest_lane = down ? 3 : 0;
  const auto d = static_cast<std::int32_t>(delta);
  v128_t addresses = wasm_i32x4_add(wasm_i32x4_splat(static_cast<std::int32_t>(address)),
                                    wasm_i32x4_make(0, d, 2 * d, 3 * d));
  const v128_t four_steps = wasm_i32x4_splat(d * 4);
  const v128_t fraction_mask = wasm_i32x4_splat(0x1FF);
  const v128_t left_gain = wasm_i32x4_splat(left);
  const v128_t right_gain = wasm_i32x4_splat(right);
  // Byte 0 of each lane takes the window's byte at the lane's offset, byte 1 the next, bytes
  // 2 and 3 zero (a swizzle index of 16 or more gives zero).
  const v128_t pair_control = wasm_i32x4_splat(static_cast<std::int32_t>(0x80800100));
  std::size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    v128_t sample;
    if (within_16_bytes) {
      const std::uint32_t base =
          (address + static_cast<std::uint32_t>(i + lowest_lane) * delta) >> kFractionBits;
      const v128_t window = wasm_v128_load(dram + base);
      const v128_t offset = wasm_i32x4_sub(wasm_u32x4_shr(addresses, kFractionBits),
                                           wasm_i32x4_splat(static_cast<std::int32_t>(base)));
      const v128_t control =
          wasm_i32x4_add(wasm_i32x4_add(offset, wasm_i32x4_shl(offset, 8)), pair_control);
      const v128_t bytes = wasm_i8x16_swizzle(window, control);
      const v128_t s0 = wasm_i32x4_shr(wasm_i32x4_shl(bytes, 24), 24);
      const v128_t s1 = wasm_i32x4_shr(wasm_i32x4_shl(bytes, 16), 24);
      const v128_t fraction = wasm_v128_and(addresses, fraction_mask);
      const v128_t slope = wasm_i32x4_mul(wasm_i32x4_sub(s1, s0), fraction);
      sample = wasm_i32x4_add(wasm_i32x4_shl(s0, 8), wasm_i32x4_shr(slope, 1));
    } else {
      const std::uint32_t at = address + static_cast<std::uint32_t>(i) * delta;
      sample =
          wasm_i32x4_make(Interpolated(dram, at), Interpolated(dram, at + delta),
                          Interpolated(dram, at + 2 * delta), Interpolated(dram, at + 3 * delta));
    }
    AddFourToMix<kScope>(sample, left_gain, right_gain, mix + 2 * i, kScope ? scope + i : nullptr);
    addresses = wasm_i32x4_add(addresses, four_steps);
  }
  for (address += static_cast<std::uint32_t>(i) * delta; i < count; ++i, address += delta) {
    const std::int32_t sample = Interpolated(dram, address);
    const std::int32_t l = sample * left >> 15;
    const std::int32_t r = sample * right >> 15;
    mix[2 * i] += l;
    mix[2 * i + 1] += r;
    if constexpr (kScope) scope[i] = static_cast<std::int16_t>((l + r) >> kScopeShift);
  }
}
#endif

#if defined(KORVAI_GF1_WIDE) || defined(KORVAI_GF1_WASM_SIMD)
// Whether every read of the stretch falls below the DRAM's last byte without the address
// wrapping: then no address needs masking.
bool Inside(std::uint32_t address, std::uint32_t delta, std::size_t count) {
  const bool down = static_cast<std::int32_t>(delta) < 0;
  const std::uint64_t reach = std::uint64_t{count - 1} * (down ? 0u - delta : delta);
  const std::uint64_t highest = down ? address : address + reach;
  return (!down || address >= reach) && highest <= 0xFFFFFFFF &&
         (highest >> kFractionBits) < kDramMask;
}
#endif

}  // namespace

void AddStretchPortable(const std::uint8_t* dram, std::uint32_t address, std::uint32_t delta,
                        std::size_t count, std::int32_t left, std::int32_t right, std::int32_t* mix,
                        std::int16_t* scope) {
  std::array<std::int32_t, kStretchFrames> samples;
  for (std::size_t i = 0; i < count; ++i, address += delta)
    samples[i] = Interpolated(dram, address);
  AddToMixAndScope(samples.data(), count, left, right, mix, scope);
}

void AddStretch(const std::uint8_t* dram, std::uint32_t address, std::uint32_t delta,
                std::size_t count, std::int32_t left, std::int32_t right, std::int32_t* mix,
                std::int16_t* scope) {
  if (count == 0) return;
#ifdef KORVAI_GF1_WIDE
  if (fast_paths.wide_loops && HasAvx2() && Inside(address, delta, count)) {
    AddStretchAvx2(dram, address, delta, count, left, right, mix, scope);
    return;
  }
#endif
#ifdef KORVAI_GF1_WASM_SIMD
  if (fast_paths.wide_loops && Inside(address, delta, count)) {
    if (scope == nullptr) {
      AddStretchWasm<false>(dram, address, delta, count, left, right, mix, nullptr);
    } else {
      AddStretchWasm<true>(dram, address, delta, count, left, right, mix, scope);
    }
    return;
  }
#endif
  AddStretchPortable(dram, address, delta, count, left, right, mix, scope);
}

void ClipToPcm16(const std::int32_t* mix, std::size_t count, int shift, std::int16_t* out) {
  std::size_t i = 0;
#ifdef KORVAI_GF1_WIDE
  // SSE2, which every x86-64 has: packing with signed saturation is the clip.
  for (; i + 8 <= count; i += 8) {
    const __m128i a = _mm_sra_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(mix + i)),
                                    _mm_cvtsi32_si128(shift));
    const __m128i b = _mm_sra_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(mix + i + 4)),
                                    _mm_cvtsi32_si128(shift));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packs_epi32(a, b));
  }
#elif defined(KORVAI_GF1_WASM_SIMD)
  for (; i + 8 <= count; i += 8) {
    const v128_t a = wasm_i32x4_shr(wasm_v128_load(mix + i), static_cast<std::uint32_t>(shift));
    const v128_t b = wasm_i32x4_shr(wasm_v128_load(mix + i + 4), static_cast<std::uint32_t>(shift));
    wasm_v128_store(out + i, wasm_i16x8_narrow_i32x4(a, b));
  }
#endif
  for (; i < count; ++i) {
    out[i] = static_cast<std::int16_t>(std::clamp<std::int32_t>(mix[i] >> shift, -32768, 32767));
  }
}

}  // namespace korvai::pc::gf1
