// The software mixer: no interpolation, 32 volume levels through a multiplication table, a
// 16-bit accumulator around 0x8000 and a clipping table for 8-bit output.
#include "player/output/mixer.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>
#include <utility>
#include <vector>

#include "pc/dos.h"
#include "pc/machine.h"
#include "player/output/control.h"
#include "player/output/mix_run.h"
#include "player/output/player_view.h"
#include "player/sequencer/tick.h"
#include "player/storage/ems.h"

namespace korvai::player {

static_assert(std::endian::native == std::endian::little,
              "the mixer reads the machine's little-endian words in place");

std::uint16_t DmaBufferFactor = 0;
MixerState Mixer;

namespace {

constexpr std::uint16_t kMasterVolume = 64;  // the voice-update unit's MasterVolume, a constant
// 8363 Hz x 1712 in 16.16: the step numerator.
constexpr std::uint64_t kStepNumerator = std::uint64_t{kPeriodClock} << 16;

// The first paragraph boundary at or after p, as segment:0000.
pc::FarPtr ParagraphAligned(pc::FarPtr p) {
  const std::uint32_t linear = (p.Linear() + 15) & ~15u;
  return pc::MakeFarPtr(static_cast<std::uint16_t>(linear >> 4), 0);
}

void FillVolumeTable(std::uint8_t* table) {
  for (int r = 0; r < kMixVolumeLevels; ++r) {
    for (int s = 0; s < 256; ++s) {
      const int value = (r + 1) * static_cast<std::int8_t>(s);
      Store16(table + (r * 256 + s) * 2, static_cast<std::uint16_t>(value));
    }
  }
}

void FillClipTable(std::uint8_t* clip) {
  for (int k = 0; k < static_cast<int>(kClipTableEntries); ++k) {
    int v = 0;
    if (k >= 768) {
      v = 255;
    } else if (k >= 256) {
      v = (k - 512) / 2 + 128;  // truncates toward zero: 511, 512, 513 all give 128
    }
    clip[k] = static_cast<std::uint8_t>(v);
  }
}

// The DMA page and address of the buffer; 16-bit channels count in words.
void ComputeDmaAddress(pc::FarPtr buffer) {
  const std::uint16_t s = buffer.segment;
  const std::uint16_t o = buffer.offset;
  if (SoundDevice == kDeviceSb16) {
    Mixer.DmaBufferPage = static_cast<std::uint16_t>((s >> 13) * 2);
    Mixer.DmaBufferOffset = static_cast<std::uint16_t>((s << 3) + (o >> 1));
  } else {
    Mixer.DmaBufferPage = static_cast<std::uint16_t>(s >> 12);
    Mixer.DmaBufferOffset = static_cast<std::uint16_t>((s << 4) + o);
  }
}

// The DMA buffer, within one DMA page: a buffer that would cross one is kept aside while a
// fresh one is taken, and so on, until one fits; the ones kept aside are released after.
void AllocateDmaBuffer() {
  // The controller counts the buffer in bytes on 8-bit channels, in words on 16-bit ones.
  const std::uint32_t units = Mixer.DmaBufferBytes / (SoundDevice == kDeviceSb16 ? 2 : 1);
  std::array<pc::FarPtr, 4> crossing{};
  std::size_t kept = 0;
  for (;;) {
    Mixer.DmaBuffer = pc::dos::GetMem(Mixer.DmaBufferBytes);
    ComputeDmaAddress(Mixer.DmaBuffer);
    if (std::uint32_t{Mixer.DmaBufferOffset} + units <= 0x10000 || kept == crossing.size()) break;
    crossing[kept++] = Mixer.DmaBuffer;
  }
  for (std::size_t i = 0; i < kept; ++i) pc::dos::FreeMem(crossing[i], Mixer.DmaBufferBytes);
}

// Adds one table row, read at the voice's positions, into `count` accumulator words rounded
// up to a pair. Looped voices fold back once per pair. The pairs up to each fold go to MixRun
// together, unless the position would pass 32 bits on the way (then one by one, wrapping).
// With `voice` the sample bytes read are written there too, one per output sample.
template <bool kLooped>
std::uint32_t MixPairs(std::uint8_t* acc, const std::uint8_t* sample, std::uint32_t sample_bytes,
                       const std::uint8_t* row, std::uint32_t gain, std::uint32_t position,
                       std::uint32_t step, std::uint32_t count, std::uint32_t loop_end,
                       std::uint32_t loop_shift, std::uint8_t* voice) {
  for (std::uint32_t pairs = (count + 1) / 2; pairs != 0;) {
    std::uint32_t run = pairs;
    if constexpr (kLooped) {
      // The first pair after which the position has reached the loop end folds.
      const std::uint64_t end = std::uint64_t{loop_end} << 16;
      if (loop_end <= 0xFFFF) {
        if (position >= end) {
          run = 1;
        } else if (step != 0) {
          run = static_cast<std::uint32_t>(
              std::min<std::uint64_t>(run, (end - position + 2ull * step - 1) / (2ull * step)));
        }
      }
    }
    if (position + 2ull * step * run > 0xFFFFFFFF) {
      for (; pairs != 0; --pairs) {
        position = MixRunPortable(acc, sample, row, position, step, 1, voice);
        acc += 4;
        if (voice != nullptr) voice += 2;
        if constexpr (kLooped) {
          if ((position >> 16) >= loop_end) position -= loop_shift;
        }
      }
      return position;
    }
    position = MixRun(acc, sample, sample_bytes, row, gain, position, step, run, voice);
    acc += 4 * run;
    if (voice != nullptr) voice += 2 * run;
    pairs -= run;
    if constexpr (kLooped) {
      if ((position >> 16) >= loop_end) position -= loop_shift;
    }
  }
  return position;
}

// Where a voice's bytes are gathered when the frame's windows do not run on (rarely).
std::vector<std::uint8_t> g_frame_scratch;

// A scope holds one block: while the scopes are on, the mixing loop writes the sample bytes
// a voice reads beside the accumulator, and the gains are noted span by span.
static_assert(kScopeFrames == kMixBlockLength);

// Left and right gains of each pan position in 1.15, of constant power.
struct PanGains {
  std::array<std::uint32_t, 16> left{};
  std::array<std::uint32_t, 16> right{};
};
const PanGains& Pans() {
  static const PanGains gains = [] {
    PanGains g;
    for (int p = 0; p < 16; ++p) {
      const double angle = p * std::numbers::pi / 30.0;
      g.left[p] = static_cast<std::uint32_t>(std::lround(32767.0 * std::cos(angle)));
      g.right[p] = static_cast<std::uint32_t>(std::lround(32767.0 * std::sin(angle)));
    }
    return g;
  }();
  return gains;
}

}  // namespace

std::uint32_t PannedGain(std::uint32_t gain, std::uint8_t pan, bool right) {
  const PanGains& pans = Pans();
  const std::uint32_t p = pan & 15u;
  return (gain * (right ? pans.right[p] : pans.left[p]) + 16384) >> 15;
}

void AllocateMixer() {
  EmsFrameSegment = EmsPageFrame();
  if (EmsStatus != 0) pc::dos::Halt(1);
  SampleEmsHandle = EmsAllocate(1);
  if (EmsStatus != 0) pc::dos::Halt(1);
  Mixer.EmsHandleHeld = true;

  Mixer.VoicePosition.fill(0);
  Mixer.MixBlockLength = kMixBlockLength;
  Mixer.BlocksMixed = 0;
  pc::Memory& mem = pc::Mem();

  Mixer.TableBlock = pc::dos::GetMem(kMixTableBlockBytes);
  Mixer.MixVolumeTable = ParagraphAligned(Mixer.TableBlock);
  Mixer.MixAccumulator = pc::MakeFarPtr(Mixer.MixVolumeTable.segment, kMixVolumeTableBytes);
  std::memset(mem.At(Mixer.MixAccumulator), 0, 2u * Mixer.MixBlockLength);
  FillVolumeTable(mem.At(Mixer.MixVolumeTable));
  if (Mixer.Stereo) {
    // The accumulator with its spare word, on its own.
    Mixer.RightBlock = pc::dos::GetMem(2u * Mixer.MixBlockLength + 16);
    Mixer.RightAccumulator = Mixer.RightBlock;
    std::memset(mem.At(Mixer.RightAccumulator), 0, 2u * Mixer.MixBlockLength + 16);
  }

  Mixer.DmaBufferBytes = std::uint32_t{Mixer.MixBlockLength} * DmaBufferFactor * MixChannels();
  AllocateDmaBuffer();
  std::memset(mem.At(Mixer.DmaBuffer), 0x80, Mixer.DmaBufferBytes);

  Mixer.DmaHalfOffset = 0;
  Mixer.SpanStart = 0;
  SamplesPerTick = SamplesPerTickAt(125);
  Mixer.SpanEnd = static_cast<std::uint16_t>(SamplesPerTick - 1);

  Mixer.ClipBlock = pc::dos::GetMem(kClipBlockBytes);
  Mixer.ClipTable = ParagraphAligned(Mixer.ClipBlock);
  FillClipTable(mem.At(Mixer.ClipTable));
}

void FreeMixer() {
  if (!Mixer.ClipBlock.IsNull()) pc::dos::FreeMem(Mixer.ClipBlock, kClipBlockBytes);
  if (!Mixer.DmaBuffer.IsNull()) pc::dos::FreeMem(Mixer.DmaBuffer, Mixer.DmaBufferBytes);
  if (!Mixer.RightBlock.IsNull())
    pc::dos::FreeMem(Mixer.RightBlock, 2u * Mixer.MixBlockLength + 16);
  if (!Mixer.TableBlock.IsNull()) pc::dos::FreeMem(Mixer.TableBlock, kMixTableBlockBytes);
  if (Mixer.EmsHandleHeld) EmsFree(SampleEmsHandle);
  Mixer.ClipBlock = Mixer.ClipTable = {};
  Mixer.DmaBuffer = {};
  Mixer.DmaBufferBytes = 0;
  Mixer.TableBlock = Mixer.MixVolumeTable = Mixer.MixAccumulator = {};
  Mixer.RightBlock = Mixer.RightAccumulator = {};
  Mixer.EmsHandleHeld = false;
}

void MixSpan() {
  pc::Memory& mem = pc::Mem();
  const bool stereo = Mixer.Stereo;
  std::uint8_t* const acc_base = mem.At(Mixer.MixAccumulator);
  std::uint8_t* const right_base = stereo ? mem.At(Mixer.RightAccumulator) : nullptr;
  // The surplus sample of an odd previous span may sit here.
  Store16(acc_base + Mixer.SpanStart * 2u, kMixSilence);
  if (stereo) Store16(right_base + Mixer.SpanStart * 2u, kMixSilence);
  const std::uint32_t span_length = std::uint32_t{Mixer.SpanEnd} - Mixer.SpanStart + 1;
  const std::uint8_t* const table = mem.At(Mixer.MixVolumeTable);
  std::uint8_t* const acc = acc_base + Mixer.SpanStart * 2u;
  std::uint8_t* const right_acc = stereo ? right_base + Mixer.SpanStart * 2u : nullptr;
  MixerScopeBlock* const scope = MixerScopeWriting();

  // Voices sharing a sample are mixed one after another, so its pages are mapped once: the
  // sum does not depend on the order.
  std::array<std::uint8_t, kMaxChannels> order{};
  const int voices = std::min<int>(LastVoice + 1, kMaxChannels);
  for (int v = 0; v < voices; ++v) {
    const std::uint8_t no = Voices[v].InstrumentNo;
    int at = v;
    while (at > 0 && Voices[order[at - 1]].InstrumentNo > no) {
      order[at] = order[at - 1];
      --at;
    }
    order[at] = static_cast<std::uint8_t>(v);
  }
  for (int i = 0; i < voices; ++i) {
    const int v = order[i];
    VoiceState& voice = Voices[v];
    if (voice.InstrumentNo == 0) {
      voice.Flags = 0;
      continue;
    }
    std::uint32_t mixed_words = 0;  // words from the span's start the voice added to
    std::uint32_t position = Mixer.VoicePosition[v];
    if (voice.Flags & (Trigger | Reposition)) position = std::uint32_t{voice.StartOffset} << 16;
    if (voice.Flags & StopVoice) voice.Volume = 0;
    const std::uint32_t g = (std::uint32_t{kMasterVolume} * voice.Volume) >> 7;
    const bool audible = voice.Enabled != 0 && g >= 1 && g <= kMixVolumeLevels;
    // In stereo each side has its own gain, and a side at 0 is left out.
    std::uint32_t left_gain = g;
    std::uint32_t right_gain = 0;
    if (stereo && audible) {
      left_gain = PannedGain(g, voice.Pan, false);
      right_gain = PannedGain(g, voice.Pan, true);
    }

    if (voice.InstrumentNo < kInstrumentRecords &&
        Song.Instruments[voice.InstrumentNo].Kind == kSampledInstrument) {
      const Instrument& ins = Song.Instruments[voice.InstrumentNo];
      const std::uint32_t length = ins.Length;
      const std::uint32_t loop_start = ins.LoopStart;
      const std::uint32_t loop_end = ins.LoopEnd;
      const bool looped = ins.Looped != 0;
      const std::uint32_t ems_pages = ins.EmsPages;  // a copy: std::min takes references
      const std::uint32_t pages = std::min(ems_pages, kEmsFramePages);
      const std::uint32_t first_page = ins.DataPos;

      const std::uint32_t d = std::uint32_t{MixRate} * voice.Period;
      const auto step = d == 0 ? 0u : static_cast<std::uint32_t>((kStepNumerator + d / 2) / d);
      const std::uint32_t tick_advance = std::uint32_t{SamplesPerTick} * step;
      const auto row_of = [&](std::uint32_t gain) {
        return audible && gain >= 1 ? table + (gain - 1) * 512u : table;
      };

      // Only a voice that reads its sample needs it in the frame, and only the pages this
      // span reads: each page keeps the physical page the whole sample would give it.
      auto map_sample = [&](std::uint32_t first_byte, std::uint32_t last_byte) {
        const std::uint32_t end = std::min(last_byte / kEmsPageBytes + 1, pages);
        for (std::uint32_t p = first_byte / kEmsPageBytes; p < end; ++p) {
          EmsMap(SampleEmsHandle, static_cast<std::uint16_t>(first_page + p),
                 static_cast<std::uint8_t>(p));
        }
      };
      // Mixes `count` samples from the frame. The pages from `first_byte` to the furthest
      // index the run can reach, read or not, are mapped and read in place from the first of
      // them on; a run whose position could pass 32 bits reads the frame from its start.
      auto mix = [&](std::uint32_t first_byte, std::uint32_t count, std::uint32_t loop_shift) {
        mixed_words = (count + 1) & ~1u;
        const std::uint64_t reach =
            ((std::uint64_t{position} + std::uint64_t{mixed_words} * step) >> 16) + 1;
        const auto last_byte = static_cast<std::uint32_t>(std::min<std::uint64_t>(reach, 0xFFFF));
        map_sample(first_byte, last_byte);
        const std::uint32_t base = reach <= 0xFFFF ? first_byte / kEmsPageBytes * kEmsPageBytes : 0;
        const std::uint8_t* const view =
            mem.ReadRun(pc::MakeFarPtr(EmsFrameSegment, static_cast<std::uint16_t>(base)),
                        last_byte + 1 - base, g_frame_scratch);
        const std::uint32_t shift = base << 16;
        const std::uint32_t view_bytes = last_byte + 1 - base;
        // The bytes read, for the scope; the second side reads the same.
        std::uint8_t* bytes = scope != nullptr ? scope->Bytes(v) + Mixer.SpanStart : nullptr;
        // One side, from the same position: both sides end where either does.
        const auto side = [&](std::uint8_t* into, std::uint32_t gain) {
          std::uint8_t* const read = std::exchange(bytes, nullptr);
          return looped
                     ? MixPairs<true>(into, view, view_bytes, row_of(gain), gain, position - shift,
                                      step, count, loop_end - base, loop_shift, read)
                     : MixPairs<false>(into, view, view_bytes, row_of(gain), gain, position - shift,
                                       step, count, 0, 0, read);
        };
        std::uint32_t end = position - shift;
        if (!stereo || left_gain != 0) end = side(acc, left_gain);
        if (stereo && right_gain != 0) end = side(right_acc, right_gain);
        position = end + shift;
      };

      if (looped) {
        const std::uint32_t loop_shift = (loop_end - loop_start) << 16;
        if (!audible) {
          const std::uint32_t end_position = ((loop_end - 1) << 16) + 0xFFFF;
          position += tick_advance;
          if (position > end_position) position -= loop_shift;
        } else {
          // A wrap only moves a position back, never below the loop start.
          mix(std::min(position >> 16, loop_start), span_length, loop_shift);
        }
      } else {
        const std::uint32_t end_position = (length << 16) + 0xFFFF;
        if (position < end_position) {
          if (!audible) {
            position += tick_advance;
          } else {
            std::uint32_t count = span_length;
            if (step != 0) count = std::min(count, (end_position - position) / step);
            // Reads past the sample land in its tail of zeros.
            if (count != 0) mix(position >> 16, count, 0);
          }
        }
      }
    }
    Mixer.VoicePosition[v] = position;
    voice.Flags = 0;
    if (scope != nullptr && mixed_words != 0) {
      scope->Note({static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(left_gain),
                   static_cast<std::uint8_t>(right_gain), stereo, Mixer.SpanStart,
                   static_cast<std::uint16_t>(std::min(mixed_words, span_length))});
    }
  }
}

void MixBlock() {
  if (Mixer.TableBlock.IsNull()) return;
  EmsSaveMap(SampleEmsHandle);
  pc::Memory& mem = pc::Mem();
  std::uint8_t* const acc = mem.At(Mixer.MixAccumulator);
  const std::uint32_t block = Mixer.MixBlockLength;
  for (std::uint32_t i = 0; i < block; ++i) Store16(acc + 2 * i, kMixSilence);
  std::uint8_t* const right = Mixer.Stereo ? mem.At(Mixer.RightAccumulator) : nullptr;
  if (right != nullptr) {
    for (std::uint32_t i = 0; i < block; ++i) Store16(right + 2 * i, kMixSilence);
  }

  // A tick longer than a block (tempo below 55 at 22222 Hz) is carried over as many blocks
  // as it needs; up to a block's length this is the plain straddle rule.
  const auto tick_length = [] { return std::max<std::uint32_t>(SamplesPerTick, 1); };
  bool tick_continues = false;
  if (Mixer.SpanStart < SamplesPerTick) {
    if (Mixer.SpanEnd >= block) {
      const std::uint32_t rest_end = Mixer.SpanEnd - block;
      Mixer.SpanEnd = static_cast<std::uint16_t>(block - 1);
      MixSpan();
      Mixer.SpanEnd = static_cast<std::uint16_t>(rest_end);
      tick_continues = true;
    } else {
      MixSpan();
      Mixer.SpanStart = static_cast<std::uint16_t>(Mixer.SpanEnd + 1);
      Tick();
    }
  }
  if (!tick_continues) {
    while (Mixer.SpanStart + tick_length() <= block) {
      Mixer.SpanEnd = static_cast<std::uint16_t>(Mixer.SpanStart + tick_length() - 1);
      MixSpan();
      Mixer.SpanStart = static_cast<std::uint16_t>(Mixer.SpanEnd + 1);
      Tick();
    }
    if (Mixer.SpanStart < block) {
      // This tick crosses the block end: its rest opens the next block, then the tick runs.
      const std::uint32_t e = Mixer.SpanStart + tick_length() - 1;
      Mixer.SpanEnd = static_cast<std::uint16_t>(block - 1);
      MixSpan();
      Mixer.SpanEnd = static_cast<std::uint16_t>(e - block);
    } else {
      Mixer.SpanEnd = static_cast<std::uint16_t>(tick_length() - 1);
    }
    Mixer.SpanStart = 0;
  }
  EmsRestoreMap(SampleEmsHandle);
  ++Mixer.BlocksMixed;
  FinishMixerScopes();

  std::uint8_t* const dma = mem.At(Mixer.DmaBuffer);
  if (right != nullptr) {
    // Frames of two samples, left first; the half is twice as long.
    if (SoundDevice == kDeviceSb16) {
      std::uint8_t* const out = dma + 4u * Mixer.DmaHalfOffset;
      for (std::uint32_t i = 0; i < block; ++i) {
        std::memcpy(out + 4 * i, acc + 2 * i, 2);
        std::memcpy(out + 4 * i + 2, right + 2 * i, 2);
      }
    } else {
      const std::uint8_t* const clip = mem.At(Mixer.ClipTable);
      std::uint8_t* const out = dma + 2u * Mixer.DmaHalfOffset;
      for (std::uint32_t i = 0; i < block; ++i) {
        out[2 * i] = clip[Load16(acc + 2 * i) >> 6];
        out[2 * i + 1] = clip[Load16(right + 2 * i) >> 6];
      }
    }
  } else if (SoundDevice == kDeviceSb16) {
    // The accumulator itself: 16-bit output is not clipped.
    std::memcpy(dma + 2u * Mixer.DmaHalfOffset, acc, 2u * block);
  } else {
    const std::uint8_t* const clip = mem.At(Mixer.ClipTable);
    std::uint8_t* const out = dma + Mixer.DmaHalfOffset;
    for (std::uint32_t i = 0; i < block; ++i) out[i] = clip[Load16(acc + 2 * i) >> 6];
  }
}

}  // namespace korvai::player
