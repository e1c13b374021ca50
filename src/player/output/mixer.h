// The software mixer of the Sound Blaster path: renders the song's voices block by block into
// one half of the DMA buffer and calls the tick every SamplesPerTick output samples, so the
// output sample clock is the song's clock.
#pragma once

#include <array>
#include <cstdint>

#include "pc/far_ptr.h"
#include "player/song/song.h"

namespace korvai::player {

// Bytes of DMA buffer per block sample: 2 for 8-bit output, 4 for 16-bit output. Set by
// InitSoundDevice; 0 until then.
extern std::uint16_t DmaBufferFactor;

inline constexpr std::uint16_t kMixBlockLength = 1024;
inline constexpr std::uint16_t kMixSilence = 0x8000;  // the accumulator's zero
inline constexpr int kMixVolumeLevels = 32;
inline constexpr std::uint32_t kMixVolumeTableBytes = 0x4000;  // 32 x 256 signed words
// Table, accumulator and one paragraph: the paragraph lets the table start a segment and
// leaves the spare word the surplus sample of an odd last span falls into.
inline constexpr std::uint32_t kMixTableBlockBytes =
    2 * kMixBlockLength + kMixVolumeTableBytes + 16;
inline constexpr std::uint32_t kClipTableEntries = 1024;
inline constexpr std::uint32_t kClipBlockBytes = 0x410;

// The unit's state. The buffers live in the machine's conventional memory.
struct MixerState {
  std::uint16_t MixBlockLength = kMixBlockLength;  // output samples per block, half the buffer
  std::uint16_t SpanStart = 0;                     // accumulator indices of the span being
  std::uint16_t SpanEnd = 0;                       // mixed, both inclusive
  std::uint16_t DmaHalfOffset = 0;    // 0 or MixBlockLength: the half the next block goes to
  std::uint16_t DmaBufferPage = 0;    // 8237 page and address of DmaBuffer (words on 16-bit
  std::uint16_t DmaBufferOffset = 0;  // channels)

  pc::FarPtr TableBlock{};           // allocation holding MixVolumeTable, then MixAccumulator
  pc::FarPtr MixVolumeTable{};       // [r][s] = (r + 1) x s, s the sample byte as signed
  pc::FarPtr MixAccumulator{};       // MixBlockLength words plus a spare one; silence 0x8000
  pc::FarPtr DmaBuffer{};            // two halves of MixBlockLength samples, 8 or 16-bit unsigned
  std::uint32_t DmaBufferBytes = 0;  // as allocated, for the release
  pc::FarPtr ClipBlock{};            // allocation holding ClipTable
  pc::FarPtr ClipTable{};            // accumulator bits 15..6 -> unsigned 8-bit sample
  bool EmsHandleHeld = false;        // SampleEmsHandle came from AllocateMixer

  // Left and right: each voice is mixed by its pan into MixAccumulator (left) and
  // RightAccumulator, and the DMA buffer holds frames of two samples, left first. Chosen
  // before AllocateMixer; mono unless asked.
  bool Stereo = false;
  pc::FarPtr RightBlock{};        // allocation holding RightAccumulator (stereo only)
  pc::FarPtr RightAccumulator{};  // as MixAccumulator, for the right side

  // Blocks rendered since AllocateMixer: with SpanStart, where in the output stream a tick
  // falls.
  std::uint64_t BlocksMixed = 0;

  // Per voice: 16.16 position from the sample's first byte.
  std::array<std::uint32_t, kMaxChannels> VoicePosition{};
};
extern MixerState Mixer;

// Samples per output frame: 2 in stereo, else 1.
inline std::uint16_t MixChannels() {
  return Mixer.Stereo ? 2 : 1;
}

// A voice's gain on one side in stereo: the effective volume `gain` (0..32) at pan 0..15
// (left to right), of constant power as the UltraSound pans, rounded to a table row.
std::uint32_t PannedGain(std::uint32_t gain, std::uint8_t pan, bool right);

// Sets up EMS and the buffers for output at MixRate. Ends the program with exit code 1 when
// there is no EMS, with run-time error 203 when memory runs out.
void AllocateMixer();
// Releases what AllocateMixer obtained, and only that.
void FreeMixer();
// Renders the next block into the half of DmaBuffer at DmaHalfOffset, calling Tick at every
// tick boundary. Called from the end-of-block interrupt.
void MixBlock();
// Mixes every voice into MixAccumulator[SpanStart..SpanEnd]. Used by MixBlock.
void MixSpan();

}  // namespace korvai::player
