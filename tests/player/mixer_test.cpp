// The software mixer: its tables and buffers, the tick clock across block boundaries, the
// span and pair rules, loops and one-shot ends, and both output formats, read back from the
// DMA buffer in the machine's memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "pc/dos.h"
#include "pc/fast_paths.h"
#include "pc/machine.h"
#include "player/output/control.h"
#include "player/output/mixer.h"
#include "player/output/player_view.h"
#include "player/song/song.h"
#include "player/storage/ems.h"
#include "support/song_fixture.h"

namespace korvai::player {
namespace {

using testing::S3mBuilder;
using testing::S3mEvent;
using testing::S3mSample;
using Bytes = std::vector<std::uint8_t>;

// One sample step per output sample: 8363 Hz output, period 1712.
constexpr std::uint16_t kUnitStepRate = 8363;
constexpr std::uint32_t kUnitStepPeriod = 1712;

// S3M data is unsigned: the loader stores byte - 128.
S3mSample Dc(std::uint8_t unsigned_value, std::size_t n = 2000, bool looped = true) {
  S3mSample s;
  s.data.assign(n, unsigned_value);
  if (looped) {
    s.loop_start = 0;
    s.loop_end = static_cast<std::uint32_t>(n);
    s.flags = 1;
  }
  return s;
}

// Signed values 0, 1, 2, ... as stored.
S3mSample Ramp(std::size_t n) {
  S3mSample s;
  for (std::size_t k = 0; k < n; ++k) s.data.push_back(static_cast<std::uint8_t>(128 + k));
  return s;
}

S3mBuilder Module(std::vector<S3mSample> samples, std::vector<S3mEvent> events, int channels,
                  std::uint8_t speed = 6) {
  S3mBuilder b;
  b.instruments = std::move(samples);
  for (int c = 0; c < 32; ++c)
    b.channel_settings[c] = static_cast<std::uint8_t>(c < channels ? c % 16 : 255);
  // Every channel sounds once so that it counts.
  for (int c = 0; c < channels; ++c) {
    bool named = false;
    for (const S3mEvent& e : events) named = named || e.channel == c;
    if (!named) events.push_back({63, c, 0x40, 1, 0});
  }
  b.patterns = {testing::S3mPattern::FromEvents(events)};
  b.speed = speed;
  return b;
}

class MixerTest : public testing::SongTest {
 protected:
  void SetUp() override {
    SongTest::SetUp();
    UseMixer();
  }

  // The player reset, with the mixing output and no card behind it.
  static void UseMixer() {
    ResetPlayerState();
    DmaBufferFactor = 2;
    OutputMode = 11;
  }

  // The Sound Blaster set-up without the card: the mixer first, so the loader finds EMS.
  void StartMixing(const S3mBuilder& s3m, int device = 2) {
    DmaBufferFactor = device == 5 ? 4 : 2;
    AllocateMixer();
    Start(s3m);
    SoundDevice = static_cast<std::int16_t>(device);
  }

  // One block through MixBlock, read back from the half it went to.
  std::vector<int> Block() {
    MixBlock();
    std::vector<int> out(Mixer.MixBlockLength);
    const std::uint8_t* dma = pc::Mem().At(Mixer.DmaBuffer);
    for (std::size_t i = 0; i < out.size(); ++i) {
      out[i] = SoundDevice == 5 ? dma[2 * (Mixer.DmaHalfOffset + i)] |
                                      dma[2 * (Mixer.DmaHalfOffset + i) + 1] << 8
                                : dma[Mixer.DmaHalfOffset + i];
    }
    return out;
  }

  static std::uint16_t Acc(int i) {
    return pc::Mem().Read16(
        pc::MakeFarPtr(Mixer.MixAccumulator.segment,
                       static_cast<std::uint16_t>(Mixer.MixAccumulator.offset + 2 * i)));
  }
  static void ClearAcc() {
    for (int i = 0; i <= Mixer.MixBlockLength; ++i) {
      pc::Mem().Write16(
          pc::MakeFarPtr(Mixer.MixAccumulator.segment,
                         static_cast<std::uint16_t>(Mixer.MixAccumulator.offset + 2 * i)),
          0x8000);
    }
  }
  static void Span(int start, int end) {
    Mixer.SpanStart = static_cast<std::uint16_t>(start);
    Mixer.SpanEnd = static_cast<std::uint16_t>(end);
    MixSpan();
  }
  // Voice 0 alone, playing instrument 1 at one sample byte per output sample.
  static void PlayUnitStep(std::uint16_t volume, std::uint8_t flags = Trigger) {
    MusicPlaying = 0;
    LastVoice = 0;
    MixRate = kUnitStepRate;
    VoiceState& v = Voices[0];
    v.InstrumentNo = 1;
    v.Period = kUnitStepPeriod;
    v.Volume = volume;
    v.StartOffset = 0;
    v.Flags = flags;
  }
};

TEST_F(MixerTest, AllocationFillsTablesAndBuffers) {
  AllocateMixer();
  pc::Memory& mem = pc::Mem();
  EXPECT_EQ(Mixer.MixVolumeTable.offset, 0) << "the table starts a segment";
  auto volume = [&](int r, int s) {
    return static_cast<std::int16_t>(mem.Read16(pc::MakeFarPtr(
        Mixer.MixVolumeTable.segment, static_cast<std::uint16_t>((r * 256 + s) * 2))));
  };
  EXPECT_EQ(volume(31, 127), 4064);
  EXPECT_EQ(volume(31, 0x80), -4096);
  EXPECT_EQ(volume(0, 0xFF), -1);
  EXPECT_EQ(volume(15, 3), 48);
  EXPECT_EQ(volume(7, 0), 0);

  struct Clip {
    int k, value;
  };
  for (const Clip c : {Clip{0, 0},
                       {255, 0},
                       {256, 0},
                       {257, 1},
                       {258, 1},
                       {259, 2},
                       {510, 127},
                       {511, 128},
                       {512, 128},
                       {513, 128},
                       {514, 129},
                       {767, 255},
                       {768, 255},
                       {1023, 255}}) {
    EXPECT_EQ(mem.Read8(pc::MakeFarPtr(Mixer.ClipTable.segment, static_cast<std::uint16_t>(c.k))),
              c.value)
        << "ClipTable[" << c.k << "]";
  }
  EXPECT_EQ(Mixer.ClipTable.offset, 0);
  // As MixBlock reads it: one output step per 128 accumulator units around 0x8000.
  auto out8 = [&](std::uint16_t a) {
    return mem.Read8(pc::MakeFarPtr(Mixer.ClipTable.segment, static_cast<std::uint16_t>(a >> 6)));
  };
  EXPECT_EQ(out8(0x8000), 128);
  EXPECT_EQ(out8(0x8040), 128);
  EXPECT_EQ(out8(0x80C0), 129);
  EXPECT_EQ(out8(0x7F80), 127);

  EXPECT_EQ(Mixer.DmaBufferBytes, 2048u);
  const std::uint8_t* dma = mem.At(Mixer.DmaBuffer);
  EXPECT_TRUE(std::all_of(dma, dma + 2048, [](std::uint8_t b) { return b == 0x80; }));
  for (int i = 0; i < 1024; ++i) ASSERT_EQ(Acc(i), 0) << i;
  EXPECT_EQ(SamplesPerTick, 444);
  EXPECT_EQ(Mixer.SpanStart, 0);
  EXPECT_EQ(Mixer.SpanEnd, 443);
  EXPECT_EQ(Mixer.DmaHalfOffset, 0);
  EXPECT_EQ(EmsFrameSegment, 0xE000);

  FreeMixer();
  EXPECT_TRUE(Mixer.DmaBuffer.IsNull());
  EXPECT_EQ(EmsStatus, 0);
}

TEST_F(MixerTest, DmaBufferNeverCrossesAPage) {
  // Place the buffer 1 KiB before the 128 KiB line: it must move past it.
  const pc::FarPtr probe = pc::dos::GetMem(16);
  pc::dos::FreeMem(probe, 16);
  const std::uint32_t target = 0x1FC00;
  const std::uint32_t filler = target - probe.Linear() - kMixTableBlockBytes;
  pc::dos::GetMem(filler);
  AllocateMixer();
  EXPECT_EQ(Mixer.DmaBuffer.Linear(), target + 2048) << "the second buffer, the first released";
  EXPECT_EQ(Mixer.DmaBufferPage, 2);
  EXPECT_EQ(Mixer.DmaBufferOffset, 0x0400);

  // Every placement near the 128 KiB line, on 8-bit output (64 KiB pages counted in bytes)
  // and on 16-bit output (128 KiB pages counted in words): the buffer ends up inside a page,
  // and where the first one fits it is kept.
  for (const int device : {2, 5}) {
    const std::uint32_t bytes = device == 5 ? 4096 : 2048;
    const std::uint32_t page_bytes = device == 5 ? 0x20000 : 0x10000;
    for (std::uint32_t before = 0; before <= bytes + 32; before += 16) {
      SCOPED_TRACE(::testing::Message()
                   << "device " << device << ", " << before << " bytes before the line");
      Reboot();
      UseMixer();
      SoundDevice = static_cast<std::int16_t>(device);
      DmaBufferFactor = device == 5 ? 4 : 2;
      const pc::FarPtr first = pc::dos::GetMem(16);
      pc::dos::FreeMem(first, 16);
      pc::dos::GetMem(0x20000 - before - first.Linear() - kMixTableBlockBytes);
      AllocateMixer();
      const std::uint32_t at = Mixer.DmaBuffer.Linear();
      EXPECT_EQ(at / page_bytes, (at + bytes - 1) / page_bytes) << "crosses at " << at;
      EXPECT_EQ(Mixer.DmaBufferPage * 0x10000u + Mixer.DmaBufferOffset * (device == 5 ? 2u : 1u),
                at);
      if (before >= bytes || before == 0) {
        EXPECT_EQ(at, 0x20000 - before) << "fits: kept";
      }
    }
  }
}

TEST_F(MixerTest, NoEmsEndsTheProgramWithExitCodeOne) {
  pc::MachineConfig config;
  config.current_directory = dir_;
  config.ems_bytes = 0;
  machine_ = &pc::Boot(std::move(config));
  bool exit_handler_ran = false;
  const pc::FarPtr previous = pc::dos::GetExitProc();
  pc::dos::SetExitProc(machine().RegisterRoutine([&](pc::Regs&) {
    pc::dos::SetExitProc(previous);
    exit_handler_ran = true;
  }));
  EXPECT_EQ(RunProgram([] { AllocateMixer(); }), 1);
  EXPECT_TRUE(exit_handler_ran);
  EXPECT_TRUE(Mixer.TableBlock.IsNull()) << "nothing was allocated before the check";
  EXPECT_FALSE(Mixer.EmsHandleHeld);
  FreeMixer();  // what the exit handler's path does: releases nothing
}

TEST_F(MixerTest, TicksEverySamplesPerTickAcrossBlocks) {
  // Speed 1: one row per tick, so the row shows the ticks run, and a note on row 2 sounds
  // from the third tick's end: sample 1332, index 308 of the second block.
  StartMixing(Module({Dc(0xC0)}, {{2, 0, 0x40, 1, 64}}, 1, 1));
  const std::vector<int> first = Block();
  EXPECT_EQ(Row(), 1) << "two whole ticks in the first block";
  EXPECT_EQ(Mixer.SpanStart, 0);
  EXPECT_EQ(Mixer.SpanEnd, 307) << "136 samples of the third tick mixed, 308 to come";
  EXPECT_TRUE(std::all_of(first.begin(), first.end(), [](int s) { return s == 128; }));

  const std::vector<int> second = Block();
  EXPECT_EQ(Row(), 3) << "the straddling tick and one more";
  for (int i = 0; i < 1024; ++i) {
    // Volume 64 gives level 32: 32 x 64 = 2048 above silence, one step per 128 units.
    ASSERT_EQ(second[i], i < 308 ? 128 : 144) << "sample " << i;
  }
  Block();
  EXPECT_EQ(Row(), 5);
  Block();
  EXPECT_EQ(Row(), 8) << "4096 samples: 9 ticks";
}

// The S3M loop comes from the loop bit alone: a one-shot sample whose reserved header byte is
// set is silent once its 300 bytes have played (about 800 output samples from sample 444).
TEST_F(MixerTest, OneShotS3mSampleWithTheReservedByteSetEnds) {
  S3mSample one_shot = Dc(0xC0, 300, false);
  one_shot.loop_start = 0;
  one_shot.loop_end = 300;
  one_shot.reserved36 = 1;
  StartMixing(Module({one_shot}, {{0, 0, 0x40, 1, 64}}, 1, 1));
  const std::vector<int> first = Block();
  EXPECT_EQ(first[600], 144) << "the sample sounds";
  Block();
  const std::vector<int> third = Block();
  EXPECT_TRUE(std::all_of(third.begin(), third.end(), [](int s) { return s == 128; }));
}

TEST_F(MixerTest, SumsClipForEightBitsAndWrapForSixteen) {
  struct Case {
    int voices, device, expected;
  };
  // Byte 127 at level 32 adds 4064 per voice.
  for (const Case c : {Case{4, 2, 255},
                       {4, 5, 0x8000 + 4 * 4064},
                       {9, 5, (0x8000 + 9 * 4064) & 0xFFFF},
                       {9, 2, 0},
                       {1, 2, 128 + 4064 / 128}}) {
    SCOPED_TRACE(::testing::Message() << c.voices << " voices, device " << c.device);
    Reboot();
    UseMixer();
    std::vector<S3mEvent> notes;
    for (int ch = 0; ch < c.voices; ++ch) notes.push_back({0, ch, 0x40, 1, 64});
    StartMixing(Module({Dc(0xFF)}, notes, c.voices, 1), c.device);
    Block();  // the notes start after the first tick
    const std::vector<int> out = Block();
    EXPECT_EQ(out[0], c.expected);
    EXPECT_EQ(out[1023], c.expected);
  }
}

TEST_F(MixerTest, OddSpanDropsItsSurplusSampleButAdvances) {
  StartMixing(Module({Ramp(300)}, {}, 1));
  PlayUnitStep(2);  // level 1: each sample adds its byte
  ClearAcc();
  Span(0, 2);
  EXPECT_EQ(Acc(0), 0x8000);
  EXPECT_EQ(Acc(1), 0x8001);
  EXPECT_EQ(Acc(2), 0x8002);
  EXPECT_EQ(Acc(3), 0x8003) << "the surplus sample lands after the span";
  EXPECT_EQ(Mixer.VoicePosition[0], 4u << 16);
  Span(3, 4);
  EXPECT_EQ(Acc(3), 0x8004) << "reset by the next span, which goes on from byte 4";
  EXPECT_EQ(Acc(4), 0x8005);
  EXPECT_EQ(Voices[0].Flags, 0);
}

TEST_F(MixerTest, OneShotEndsAndStaysSilent) {
  StartMixing(Module({Ramp(9)}, {}, 1));
  PlayUnitStep(2);
  ClearAcc();
  Span(0, 19);
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(Acc(i), 0x8000 + (i < 9 ? i : 0)) << i;  // past the end: the tail's zeros
  }
  const std::uint32_t ended = Mixer.VoicePosition[0];
  EXPECT_GT(ended, (9u << 16) + 0xFFFF);
  ClearAcc();
  Span(20, 40);
  for (int i = 20; i <= 40; ++i) EXPECT_EQ(Acc(i), 0x8000) << i;
  EXPECT_EQ(Mixer.VoicePosition[0], ended);

  // A new note starts it again.
  Voices[0].Flags = Trigger;
  Span(0, 1);
  EXPECT_EQ(Acc(1), 0x8001);
}

TEST_F(MixerTest, LoopWrapsOncePerPair) {
  S3mSample looped = Ramp(12);
  looped.loop_start = 4;
  looped.loop_end = 8;
  looped.flags = 1;
  StartMixing(Module({looped}, {}, 1));
  PlayUnitStep(2);
  ClearAcc();
  Span(0, 15);
  const int expected[] = {0, 1, 2, 3, 4, 5, 6, 7, 4, 5, 6, 7, 4, 5, 6, 7};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(Acc(i), 0x8000 + expected[i]) << i;

  // Two steps per sample: the check once per pair lets reads run past the loop end into the
  // copy of the loop's start.
  ClearAcc();
  Voices[0].Flags = Trigger;
  Voices[0].Period = kUnitStepPeriod / 2;
  Span(0, 5);
  const int doubled[] = {0, 2, 4, 6, 8 - 4, 10 - 4};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(Acc(i), 0x8000 + doubled[i]) << i;
}

TEST_F(MixerTest, ReadsTheRightPagesOfALongSample) {
  // Each 16 KiB page of the sample holds different values; another sample was loaded last,
  // so the frame shows that one until the mixer maps.
  auto value = [](std::uint32_t k) { return static_cast<int>((k >> 14) * 40 + k % 7); };
  S3mSample long_sample;
  for (std::uint32_t k = 0; k < 60000; ++k)
    long_sample.data.push_back(static_cast<std::uint8_t>(128 + value(k)));
  long_sample.loop_start = 10000;
  long_sample.loop_end = 50000;
  long_sample.flags = 1;
  S3mSample one_shot = long_sample;
  one_shot.flags = 0;
  StartMixing(Module({long_sample, one_shot, Dc(0x90)}, {}, 1));

  struct Case {
    std::uint8_t instrument;
    std::uint32_t start;
    std::vector<std::uint32_t> reads;  // sample indices of the span's four samples
  };
  const Case cases[] = {
      {1, 20000, {20000, 20001, 20002, 20003}},  // page 1 alone
      {2, 32766, {32766, 32767, 32768, 32769}},  // across pages 1 and 2
      {1, 49998, {49998, 49999, 10000, 10001}},  // wrap from page 3 to page 0
      {2, 59998, {59998, 59999, 60000, 60001}},  // into the tail of zeros
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    EmsMap(SampleEmsHandle, static_cast<std::uint16_t>(Song.Instruments[3].DataPos), 0);
    PlayUnitStep(2);
    Voices[0].InstrumentNo = c.instrument;
    Voices[0].StartOffset = static_cast<std::uint16_t>(c.start);
    ClearAcc();
    Span(0, 3);
    for (int i = 0; i < 4; ++i) {
      const int v = c.reads[i] < 60000 ? value(c.reads[i]) : 0;
      EXPECT_EQ(Acc(i), static_cast<std::uint16_t>(0x8000 + static_cast<std::int8_t>(v))) << i;
    }
  }
}

TEST_F(MixerTest, SilentVoicesAdvanceAWholeTickPerSpan) {
  StartMixing(Module({Ramp(1000)}, {}, 1));
  SamplesPerTick = 444;
  for (const std::uint16_t volume : {std::uint16_t{0}, std::uint16_t{1}}) {
    PlayUnitStep(volume);
    ClearAcc();
    Span(0, 9);
    EXPECT_EQ(Mixer.VoicePosition[0], 444u << 16) << "volume " << volume;
    EXPECT_EQ(Acc(0), 0x8000);
  }
  // Audible again, it goes on from there.
  Voices[0].Volume = 2;
  Span(0, 1);
  EXPECT_EQ(Acc(0), 0x8000 + (444 & 0xFF) - 256 * ((444 & 0xFF) > 127));

  // A silent looped voice folds back once past the loop.
  S3mSample looped = Ramp(100);
  looped.loop_start = 50;
  looped.loop_end = 100;
  looped.flags = 1;
  Reboot();
  UseMixer();
  StartMixing(Module({looped}, {}, 1));
  PlayUnitStep(0);
  SamplesPerTick = 120;
  Span(0, 9);
  EXPECT_EQ(Mixer.VoicePosition[0], 70u << 16);
}

TEST_F(MixerTest, StopAndTriggerTogether) {
  StartMixing(Module({Ramp(300)}, {}, 1));
  PlayUnitStep(2, Trigger | StopVoice);
  Mixer.VoicePosition[0] = 50u << 16;
  Voices[0].StartOffset = 7;
  Span(0, 9);
  EXPECT_EQ(Voices[0].Volume, 0);
  EXPECT_EQ(Mixer.VoicePosition[0], (7u + 444u) << 16) << "repositioned, then silent";
  EXPECT_EQ(Voices[0].Flags, 0);

  // No instrument: only the flags go.
  Voices[0].InstrumentNo = 0;
  Voices[0].Flags = Trigger;
  Span(0, 9);
  EXPECT_EQ(Mixer.VoicePosition[0], (7u + 444u) << 16);
  EXPECT_EQ(Voices[0].Flags, 0);
}

TEST_F(MixerTest, NoVoicesGiveSilenceInBothFormats) {
  for (const int device : {2, 5}) {
    Reboot();
    UseMixer();
    StartMixing(Module({Dc(0xFF)}, {{0, 0, 0x40, 1, 64}}, 1, 1), device);
    Block();
    StopMusic();
    Voices[0] = VoiceState{};
    Voices[0].InstrumentNo = 1;
    Voices[0].Volume = 64;
    EXPECT_EQ(LastVoice, -1);
    const std::vector<int> out = Block();
    const int silence = device == 5 ? 0x8000 : 128;
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [&](int s) { return s == silence; }))
        << "device " << device;
  }
}

TEST_F(MixerTest, ForegroundEmsMappingSurvivesABlock) {
  StartMixing(Module({Dc(0xFF), Dc(0xC0)}, {{0, 0, 0x40, 1, 64}, {0, 1, 0x40, 2, 64}}, 2, 1));
  // The foreground has a page of its own in the frame.
  EmsReallocate(SampleEmsHandle, 20);
  const std::uint16_t page = 19;
  EmsMap(SampleEmsHandle, page, 0);
  pc::Mem().Write8(pc::MakeFarPtr(EmsFrameSegment, 0), 0x5A);
  Block();
  Block();
  EXPECT_EQ(pc::Mem().Read8(pc::MakeFarPtr(EmsFrameSegment, 0)), 0x5A);
  EXPECT_EQ(EmsStatus, 0);
}

// A muted voice is left out of the sum but keeps moving, so it comes back in its place.
TEST_F(MixerTest, AMutedVoiceIsLeftOutUntilItIsUnmuted) {
  const std::vector<S3mEvent> both = {{0, 0, 0x40, 1, 64}, {0, 1, 0x40, 2, 64}};
  StartMixing(Module({Dc(0xC0), Dc(0xA0)}, both, 2, 1));
  SetChannelMuted(1, true);
  const std::vector<int> muted = Block();
  SetChannelMuted(1, false);
  const std::vector<int> unmuted = Block();

  Reboot();
  SetUp();
  StartMixing(Module({Dc(0xC0), Dc(0xA0)}, {both[0]}, 2, 1));
  EXPECT_EQ(muted, Block()) << "as if channel 1 were silent";
  EXPECT_NE(unmuted, Block());
}

// Each voice's scope holds what it added to the block, no more and no less: with silence,
// the scopes sum to the accumulator, word for word, in both loops and through a one-shot
// sample's end and the odd spans a tempo of 127 makes.
TEST_F(MixerTest, TheScopesSumToTheBlock) {
  for (const bool wide : {true, false}) {
    SCOPED_TRACE(wide ? "wide loop" : "portable loop");
    pc::fast_paths.wide_loops = wide;
    Reboot();
    UseMixer();
    S3mBuilder s3m = Module({Dc(0xFF), Ramp(900), Dc(0x10)},
                            {{0, 0, 0x40, 1, 64}, {0, 1, 0x50, 2, 50}, {0, 2, 0x52, 3, 33}}, 3, 1);
    s3m.tempo = 127;  // 437 samples a tick
    StartMixing(s3m, 5);
    SetScopesOn(true);
    auto view = std::make_unique<PlayerView>();
    for (int block = 0; block < 3; ++block) {
      MixBlock();
      TakePlayerView(*view, 0, 0);
      ASSERT_EQ(view->channels, 3);
      for (int k = 0; k < kMixBlockLength; ++k) {
        auto sum = static_cast<std::uint16_t>(kMixSilence);
        for (int c = 0; c < 3; ++c)
          sum = static_cast<std::uint16_t>(sum + view->channel[c].scope[k]);
        ASSERT_EQ(sum, Acc(k)) << "block " << block << ", frame " << k;
      }
    }
    EXPECT_GT(view->channel[0].peak, 4000);
    EXPECT_EQ(view->channel[1].peak, 0) << "the ramp has ended";
    SetScopesOn(false);
  }
  pc::fast_paths.wide_loops = pc::FastPaths::FromEnvironment().wide_loops;
}

TEST(PannedGainTest, ConstantPowerFromLeftToRight) {
  struct Case {
    std::uint32_t gain;
    std::uint8_t pan;
    std::uint32_t left, right;
  };
  for (const Case c : {Case{32, 0, 32, 0},
                       {32, 15, 0, 32},
                       {32, 7, 24, 21},
                       {32, 3, 30, 10},
                       {32, 12, 10, 30},
                       {1, 7, 1, 1},
                       {0, 7, 0, 0}}) {
    SCOPED_TRACE(::testing::Message() << c.gain << " at pan " << int{c.pan});
    EXPECT_EQ(PannedGain(c.gain, c.pan, false), c.left);
    EXPECT_EQ(PannedGain(c.gain, c.pan, true), c.right);
  }
}

// In stereo each voice goes to each side by its pan, into frames of two samples: a channel
// panned hard left is heard on the left alone, one hard right on the right.
TEST_F(MixerTest, StereoMixesEachVoiceToItsSideByItsPan) {
  struct Case {
    int device;
    int left, right;  // the frame, as the card reads it
  };
  // Byte 127 at level 32 adds 4064 on the left; byte 64, 2048 on the right.
  for (const Case c : {Case{5, 0x8000 + 4064, 0x8000 + 2048}, Case{3, 128 + 31, 128 + 16}}) {
    SCOPED_TRACE(c.device);
    Reboot();
    UseMixer();
    Mixer.Stereo = true;
    S3mBuilder s3m = Module({Dc(0xFF), Dc(0xC0)}, {{0, 0, 0x40, 1, 64}, {0, 1, 0x40, 2, 64}}, 2, 1);
    s3m.pan_table = true;
    s3m.pan[0] = 0x20;  // hard left
    s3m.pan[1] = 0x2F;  // hard right
    StartMixing(s3m, c.device);
    EXPECT_EQ(Mixer.DmaBufferBytes, 2u * kMixBlockLength * DmaBufferFactor);
    MixBlock();  // the notes start after the first tick
    Mixer.DmaHalfOffset = Mixer.MixBlockLength;
    MixBlock();
    const std::uint8_t* const dma = pc::Mem().At(Mixer.DmaBuffer);
    for (const int frame : {0, 511, 1023}) {
      SCOPED_TRACE(frame);
      if (c.device == 5) {
        const std::uint8_t* const at = dma + 4 * (kMixBlockLength + frame);
        EXPECT_EQ(at[0] | at[1] << 8, c.left);
        EXPECT_EQ(at[2] | at[3] << 8, c.right);
      } else {
        const std::uint8_t* const at = dma + 2 * (kMixBlockLength + frame);
        EXPECT_EQ(at[0], c.left);
        EXPECT_EQ(at[1], c.right);
      }
    }
    FreeMixer();
    EXPECT_TRUE(Mixer.RightBlock.IsNull());
  }
}

}  // namespace
}  // namespace korvai::player
