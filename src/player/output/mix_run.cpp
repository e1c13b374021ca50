/*
 * Adds one voice's samples into the 16-bit accumulator words. MixRun picks the loop at run time:
 * the AVX2 form when the build is x86-64 with GCC or Clang, the fast paths allow wide loops and
 * the processor has AVX2, otherwise MixRunPortable. The AVX2 form takes groups of eight while
 * their bytes fit one 16-byte window inside the sample, and multiplies by `gain` instead of
 * reading the row. Its leftover samples go through a scalar loop like the portable one.
 */
#include "player/output/mix_run.h"

#include <cstring>

#include "pc/fast_paths.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
// Without this, MixRun never uses `sample_bytes` or `gain`, because only the wide form needs them.
#define KORVAI_MIX_WIDE 1
#endif

namespace korvai::player {

namespace {

#ifdef KORVAI_MIX_WIDE
bool HasAvx2() {
  // The processor check runs once, on the first call, and the answer is kept in the static.
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

// Eight samples at a time while they lie within 16 bytes of the sample (a voice up to two
// bytes a sample): those are read at once, the eight bytes shuffled out, widened and
// multiplied by the gain, which is what the row holds. The rest go one by one.
template <bool kKeepVoice>
[[gnu::target("avx2")]] std::uint32_t MixRunAvx2(std::uint8_t* acc, const std::uint8_t* sample,
                                                 std::uint32_t sample_bytes,
                                                 const std::uint8_t* row, std::uint32_t gain,
                                                 std::uint32_t position, std::uint32_t step,
                                                 std::uint32_t pairs, std::uint8_t* voice) {
  const std::size_t count = std::size_t{pairs} * 2;
  std::size_t i = 0;
  // The eighth sample lies at most 15 bytes past the first.
  if (std::uint64_t{step} * 7 + 0xFFFF < 16u << 16) {
    // Lane k holds k x step. Added to the fraction of p and shifted by 16, this gives each
    // sample's byte offset from `first`. For example, with step 0x8000 and fraction 0x4000, lane 3
    // gives (0x4000 + 0x18000) >> 16 = 1.
    const __m256i steps = _mm256_mullo_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7),
                                             _mm256_set1_epi32(static_cast<int>(step)));
    const __m128i gains = _mm_set1_epi16(static_cast<short>(gain));
    for (; i + 8 <= count; i += 8) {
      const std::uint32_t p = position + static_cast<std::uint32_t>(i) * step;
      const std::uint32_t first = p >> 16;
      // The window load must stay below `sample_bytes`, so the scalar loop takes over from here.
      if (first + 16 > sample_bytes) break;
      const __m256i offsets = _mm256_srli_epi32(
          _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(p & 0xFFFF)), steps), 16);
      // Eight 32-bit offsets to eight bytes, in order.
      const __m256i words = _mm256_permute4x64_epi64(_mm256_packus_epi32(offsets, offsets), 0x08);
      // The offsets are at most 15, so packing to 16 bits and then to bytes never saturates. The
      // low eight bytes become the shuffle indices.
      const __m128i control =
          _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_castsi256_si128(words));
      const __m128i window = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sample + first));
      const __m128i bytes = _mm_shuffle_epi8(window, control);
      // Sign-extended byte times gain, wrapping in 16 bits, is the row's word for that byte.
      const __m128i values = _mm_mullo_epi16(_mm_cvtepi8_epi16(bytes), gains);
      auto* const words_out = reinterpret_cast<__m128i*>(acc + 2 * i);
      _mm_storeu_si128(words_out, _mm_add_epi16(_mm_loadu_si128(words_out), values));
      if constexpr (kKeepVoice) _mm_storel_epi64(reinterpret_cast<__m128i*>(voice + i), bytes);
    }
  }
  // The position is rebuilt from i, so the scalar loop resumes exactly where the wide loop
  // stopped.
  std::uint32_t p = position + static_cast<std::uint32_t>(i) * step;
  for (; i < count; ++i, p += step) {
    const std::uint8_t byte = sample[p >> 16];
    Store16(acc + 2 * i, static_cast<std::uint16_t>(Load16(acc + 2 * i) + Load16(row + byte * 2u)));
    if constexpr (kKeepVoice) voice[i] = byte;
  }
  return p;
}
#endif

}  // namespace

std::uint32_t MixRunPortable(std::uint8_t* acc, const std::uint8_t* sample, const std::uint8_t* row,
                             std::uint32_t position, std::uint32_t step, std::uint32_t pairs,
                             std::uint8_t* voice) {
  // With `voice` each sample byte is kept as it is read. Without it the loop goes two samples per
  // pair.
  if (voice != nullptr) {
    for (std::uint32_t i = 0; i < 2 * pairs; ++i, position += step) {
      voice[i] = sample[position >> 16];
      Store16(acc + 2 * i,
              static_cast<std::uint16_t>(Load16(acc + 2 * i) + Load16(row + voice[i] * 2u)));
    }
    return position;
  }
  for (; pairs != 0; --pairs) {
    Store16(acc,
            static_cast<std::uint16_t>(Load16(acc) + Load16(row + sample[position >> 16] * 2u)));
    position += step;
    Store16(acc + 2, static_cast<std::uint16_t>(Load16(acc + 2) +
                                                Load16(row + sample[position >> 16] * 2u)));
    position += step;
    acc += 4;
  }
  return position;
}

std::uint32_t MixRun(std::uint8_t* acc, const std::uint8_t* sample, std::uint32_t sample_bytes,
                     const std::uint8_t* row, std::uint32_t gain, std::uint32_t position,
                     std::uint32_t step, std::uint32_t pairs, std::uint8_t* voice) {
#ifdef KORVAI_MIX_WIDE
  // When both tests hold, every call takes the wide form. Otherwise it falls through to the
  // portable form.
  if (pc::fast_paths.wide_loops && HasAvx2()) {
    return voice != nullptr ? MixRunAvx2<true>(acc, sample, sample_bytes, row, gain, position, step,
                                               pairs, voice)
                            : MixRunAvx2<false>(acc, sample, sample_bytes, row, gain, position,
                                                step, pairs, nullptr);
  }
#else
  (void)sample_bytes;
  (void)gain;
#endif
  return MixRunPortable(acc, sample, row, position, step, pairs, voice);
}

}  // namespace korvai::player
