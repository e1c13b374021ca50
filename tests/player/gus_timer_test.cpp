// The UltraSound's clock and voice update: rate word and frequency control, the spacing of
// ticks in timer interrupts on both clocks, the BIOS clock kept by the PC-timer path, and what
// each pending VoiceState change does to the GF1 voice.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "player/gus_fixture.h"
#include "support/s3m_builder.h"

namespace korvai::player {
namespace {

using testing::kGusWithIrq;
using testing::kGusWithPit;

// DRAM address stored in Song.SampleAddress[1] by PrepareVoice; every address the voice tests
// expect is an offset from it, e.g. StartOffset 256 reads back as 1100h.
constexpr std::uint32_t kSampleAt = 0x1000;  // DRAM address of instrument 1 in the voice tests

class GusTimerTest : public testing::GusTest {
 protected:
  // A song of one channel at speed 1, so every tick reads a row.
  std::vector<std::uint8_t> EveryTickARow(std::uint8_t tempo) {
    testing::S3mBuilder s3m;
    // Speed 1 makes each tick read a row, so a change of CurrentRow marks a tick; the tempo alone
    // sets TickLength, which is 25000 / tempo.
    s3m.speed = 1;
    s3m.tempo = tempo;
    testing::S3mSample s;
    s.data.assign(100, 128);
    s3m.instruments.push_back(s);
    s3m.patterns = {testing::S3mPattern::FromEvents({{0, 0, 0x40, 1, 0}})};
    return s3m.Bytes();
  }

  // The interrupts (counted from the start) after which the row changed.
  std::vector<int> RowChanges(pc::MachineTime interrupt_period, int interrupts) {
    std::vector<int> at;
    std::uint8_t row = CurrentRow;
    for (int k = 1; k <= interrupts; ++k) {
      // Reading half a period past the k-th boundary keeps each check clear of the instant an
      // interrupt fires, so a change is credited to interrupt k.
      RunTo(k * interrupt_period + interrupt_period / 2);
      if (CurrentRow != row) at.push_back(k);
      row = CurrentRow;
    }
    return at;
  }

  // A voice set up by hand for UpdateGusVoices, with instrument 1 at kSampleAt.
  VoiceState& PrepareVoice(bool looped) {
    // Install comes first so the hand-set song and voice state below are the ones UpdateGusVoices
    // reads.
    Install();
    Song.SampleAddress[1] = kSampleAt;
    Instrument& ins = Song.Instruments[1];
    // With Length 5000 and the loop at 1000..4000, a looped trigger sets the loop registers to
    // kSampleAt + 1000 and + 4000, and a one-shot one to the start address and kSampleAt + 5001.
    ins.Length = 5000;
    ins.LoopStart = 1000;
    ins.LoopEnd = 4000;
    ins.Looped = looped ? 1 : 0;
    // Matching the master volume keeps UpdateGusVoices off the path the first update takes, where
    // only voice 0 gets its volume.
    GusTimer.LastMasterVolume = MasterVolume;
    // Only voice 0 is updated.
    LastVoice = 0;
    VoiceState& v = Voices[0];
    v.InstrumentNo = 1;
    v.Period = 856;
    v.Volume = 64;
    v.Pan = 3;
    v.StartOffset = 256;
    return v;
  }
};

TEST_F(GusTimerTest, RateWordAndFrequencyControl) {
  // Up to 14 voices the word stays at 7056, and 7056 x 6.25 = 44100 Hz.
  for (int n = 0; n <= 14; ++n) EXPECT_EQ(GusRateTable[n], 7056) << n;
  const std::pair<int, std::uint16_t> rates[] = {{15, 6576}, {16, 6160}, {20, 4928},
                                                 {24, 4112}, {31, 3184}, {32, 3072}};
  for (const auto& [n, word] : rates) EXPECT_EQ(GusRateTable[n], word) << n;

  GusTimer.GusRateWord = 7056;
  // 8363 x 1024 / 44100 = 194.2, kept as 194.
  EXPECT_EQ(PeriodToGusFrequency(1712), 194);  // 8363 Hz at 44100 Hz
  EXPECT_EQ(PeriodToGusFrequency(0), 0);
  // At every voice count the control plays the period's rate, within one step of the control
  // and the rate word's rounding to 16 x 100 Hz.
  for (int n = 14; n <= 32; ++n) {
    GusTimer.GusRateWord = GusRateTable[n];
    // The GF1 plays 617400 / n Hz with n voices; at 32 voices that is 19293.75 Hz against 3072 x
    // 6.25 = 19200, an error of 0.0049.
    const double rate_hz = 617400.0 / n;
    const double word_error = std::abs(GusRateTable[n] * 6.25 / rate_hz - 1.0);
    EXPECT_LT(word_error, 0.005);
    for (const std::uint32_t period : {107u, 428u, 856u, 1712u, 3424u}) {
      const double fc = PeriodToGusFrequency(period);
      const double played = fc * rate_hz / 1024.0;
      // The tolerance allows one step of the control (1 / fc), the rate word's error and a little
      // slack.
      EXPECT_NEAR(played / (14317456.0 / period), 1.0, 1.0 / fc + word_error + 0.0005)
          << n << " voices, period " << period;
    }
  }
}

TEST_F(GusTimerTest, TicksComeEveryTickLengthOverSixteenInterrupts) {
  struct Case {
    const char* ultrasnd;
    std::uint8_t tempo;
    // Interrupts per tick, TickLength / 16: 200 / 16 = 12.5 at tempo 125, 781 / 16 = 48.81 at
    // tempo 32.
    double average;
  };
  // 1.6 ms from the GF1; 1909 counts of the PC timer.
  const pc::MachineTime gf1_period = pc::SecondsToTime(0.0016);
  const pc::MachineTime pit_period = 1909 * pc::kPitClockDivider;
  for (const Case c : {Case{kGusWithIrq, 125, 12.5}, Case{kGusWithPit, 125, 12.5},
                       Case{kGusWithIrq, 32, 781.0 / 16}}) {
    SCOPED_TRACE(::testing::Message() << c.ultrasnd << ", tempo " << int{c.tempo});
    BootWith(c.ultrasnd);
    Install();
    Play(EveryTickARow(c.tempo));
    EXPECT_EQ(TickLength, 25000 / c.tempo);
    const std::vector<int> at =
        RowChanges(SoundIrq != 0 ? gf1_period : pit_period, static_cast<int>(c.average * 60));
    ASSERT_GE(at.size(), 50u);
    // Starting at 2 lets each gap be compared with the one before it.
    for (std::size_t i = 2; i < at.size(); ++i) {
      const int gap = at[i] - at[i - 1];
      // At tempo 32 the gaps are 48 or 49.
      EXPECT_TRUE(gap == static_cast<int>(c.average) || gap == static_cast<int>(c.average) + 1)
          << gap;
      if (c.tempo == 125) {
        EXPECT_NE(gap, at[i - 1] - at[i - 2]) << "12 and 13 alternate";
      }
    }
    // The mean gap between the first and last change, over size - 1 gaps.
    const double average =
        static_cast<double>(at.back() - at.front()) / static_cast<double>(at.size() - 1);
    EXPECT_NEAR(average, c.average, 0.03);
    // Shut down before the next case boots a fresh machine.
    ShutdownPlayer();
  }
}

TEST_F(GusTimerTest, ThePcTimerPathChainsTheBiosClock) {
  BootWith(kGusWithPit);
  Install();
  const pc::FarPtr ticks = pc::MakeFarPtr(pc::kBiosDataSegment, pc::kBdaTickCount);
  const std::uint32_t before = pc::Mem().Read32(ticks);
  const pc::MachineTime start = machine().Now();
  RunTo(start + pc::SecondsToTime(20.0));
  // About 12500 whole interrupts in 20 seconds, which at 1909 counts each give 364 BIOS ticks,
  // 18.2 a second.
  const std::int64_t interrupts = (machine().Now() - start) / (1909 * pc::kPitClockDivider);
  const std::uint32_t bios = pc::Mem().Read32(ticks) - before;
  EXPECT_EQ(bios, interrupts * 1909 / 65536) << "once each time the divisors sum to 65536";
  EXPECT_NEAR(static_cast<double>(interrupts) / bios, 65536.0 / 1909, 0.1);
  EXPECT_NEAR(bios / 20.0, 18.2, 0.1) << "the BIOS clock keeps its rate";

  // After the shut-down the BIOS has its timer back, at divisor 65535.
  ShutdownPlayer();
  const std::uint32_t at_stop = pc::Mem().Read32(ticks);
  RunTo(machine().Now() + pc::SecondsToTime(10.0));
  // Ten seconds at 18.2 ticks a second.
  EXPECT_NEAR(pc::Mem().Read32(ticks) - at_stop, 182, 1);
}

TEST_F(GusTimerTest, TheFirstUpdateChangesTheVolumeOfVoiceZeroOnly) {
  Install();
  // Voices 0 to 3 are updated; after Install the last master volume does not match, which is what
  // this first update handles.
  LastVoice = 3;
  for (VoiceState& v : Voices) v.Volume = 32;
  UpdateGusVoices();
  // 57890 is E222h, so the ramp runs from 4Eh, the high byte of 20000, up to E2h.
  EXPECT_EQ(Read8(0, kGusRampControl), 0x00) << "ramping up from 4Eh";
  EXPECT_EQ(Read8(0, kGusRampEnd), 0xE2);
  EXPECT_EQ(Voices[0].GusVolume, 57890);
  for (std::uint8_t v = 1; v <= 3; ++v) {
    // The low two bits set mean the ramp is stopped: voices 1 to 3 stay at 20000.
    EXPECT_EQ(Read8(v, kGusRampControl) & 3, 3) << int{v};
    EXPECT_EQ(Voices[v].GusVolume, 20000) << int{v};
    EXPECT_EQ(Voices[v].GusTargetVolume, 57890) << "the target is kept all the same";
  }
  EXPECT_EQ(GusTimer.LastMasterVolume, MasterVolume);
  // The ramp start is set by hand to 10h, so a second ramp would show as a changed register.
  GusRampVolume(0, 0x10, 0x10, 0);
  UpdateGusVoices();
  EXPECT_EQ(Read8(0, kGusRampStart), 0x10) << "no flag, no ramp the second time";
}

TEST_F(GusTimerTest, TargetVolumesFollowTheTable) {
  Install();
  LastVoice = 0;
  GusTimer.LastMasterVolume = MasterVolume;
  for (const auto& [volume, target] :
       {std::pair{64, 61730}, std::pair{32, 57890}, std::pair{1, 38690}, std::pair{0, 20000}}) {
    Voices[0].Volume = static_cast<std::uint16_t>(volume);
    UpdateGusVoices();
    EXPECT_EQ(Voices[0].GusTargetVolume, target) << volume;
  }
  Voices[0].Enabled = 0;
  UpdateGusVoices();
  // A disabled voice targets 2000h whatever its volume.
  EXPECT_EQ(Voices[0].GusTargetVolume, 0x2000);
}

TEST_F(GusTimerTest, TriggerStartsTheSampleAndRampsFromTheNoteStartVolume) {
  for (const bool looped : {true, false}) {
    SCOPED_TRACE(looped ? "looped" : "one shot");
    BootWith(kGusWithIrq);
    VoiceState& v = PrepareVoice(looped);
    v.Flags = Trigger;
    UpdateGusVoices();
    // StartOffset 256 past the sample's address.
    const std::uint32_t start = kSampleAt + 256;
    EXPECT_EQ(ReadAddress(0, kGusAddressHigh), start);
    EXPECT_EQ(ReadAddress(0, kGusLoopStartHigh), looped ? kSampleAt + 1000 : start);
    EXPECT_EQ(ReadAddress(0, kGusLoopEndHigh), looped ? kSampleAt + 4000 : kSampleAt + 5001);
    EXPECT_EQ(Read8(0, kGusVoiceControl), looped ? 0x08 : 0x00);
    EXPECT_EQ(Read16(0, kGusFrequency), PeriodToGusFrequency(856));
    EXPECT_EQ(Read16(0, kGusVolume), 0x4E00);
    EXPECT_EQ(Read8(0, kGusRampStart), 0x4E);
    // F1h is the high byte of 61730, the target of volume 64.
    EXPECT_EQ(Read8(0, kGusRampEnd), 0xF1);
    EXPECT_EQ(Read8(0, kGusRampControl), 0x00);
    EXPECT_EQ(Read8(0, kGusPan), 3);
    EXPECT_EQ(v.GusVolume, 61730);
    EXPECT_EQ(v.Flags, 0);
  }
  // A disabled voice starts all the same and ramps down to level 20h.
  BootWith(kGusWithIrq);
  VoiceState& v = PrepareVoice(true);
  v.Enabled = 0;
  v.Flags = Trigger;
  UpdateGusVoices();
  EXPECT_EQ(Read8(0, kGusVoiceControl), 0x08);
  EXPECT_EQ(Read8(0, kGusRampStart), 0x20);
  EXPECT_EQ(Read8(0, kGusRampEnd), 0x4E);
  // 40h marks a ramp downwards, as in the change from 64 to 32 below.
  EXPECT_EQ(Read8(0, kGusRampControl), 0x40);
  EXPECT_EQ(v.GusVolume, 0x2000);
}

TEST_F(GusTimerTest, ChangesOfARunningVoice) {
  VoiceState& v = PrepareVoice(true);
  v.Flags = Trigger;
  UpdateGusVoices();

  // 64 to 32: from level F1h down to E2h.
  v.Volume = 32;
  v.Flags = VolumeChanged;
  UpdateGusVoices();
  // The current level is left as it is; only the ramp bounds and the downward bit are written.
  EXPECT_EQ(Read16(0, kGusVolume), 0xF100);
  EXPECT_EQ(Read8(0, kGusRampStart), 0xE2);
  EXPECT_EQ(Read8(0, kGusRampEnd), 0xF1);
  EXPECT_EQ(Read8(0, kGusRampControl), 0x40);
  EXPECT_EQ(v.GusVolume, 57890);

  // The same volume again, or a disabled voice: no ramp, the volume noted all the same.
  GusSetVolume(0, 0x1234);
  v.Flags = VolumeChanged;
  UpdateGusVoices();
  EXPECT_EQ(Read16(0, kGusVolume), 0x1234);
  v.Enabled = 0;
  v.Flags = VolumeChanged;
  UpdateGusVoices();
  EXPECT_EQ(Read16(0, kGusVolume), 0x1234);
  EXPECT_EQ(v.GusVolume, 0x2000);
  v.Enabled = 1;

  v.Pan = 12;
  v.StartOffset = 3000;
  // Both flags are handled in the same update.
  v.Flags = PanChanged | Reposition;
  UpdateGusVoices();
  EXPECT_EQ(Read8(0, kGusPan), 12);
  EXPECT_EQ(ReadAddress(0, kGusAddressHigh), kSampleAt + 3000);

  // Without a flag only the frequency is written, every tick.
  v.Period = 428;
  v.Pan = 1;
  // The pan changed without PanChanged set, so the register must keep 12.
  UpdateGusVoices();
  EXPECT_EQ(Read16(0, kGusFrequency), PeriodToGusFrequency(428));
  EXPECT_EQ(Read8(0, kGusPan), 12);

  v.Flags = VolumeChanged | StopVoice;
  UpdateGusVoices();
  // Bit 0 set means the voice is stopped; its volume and target are cleared as well.
  EXPECT_EQ(Read8(0, kGusVoiceControl) & 1, 1);
  EXPECT_EQ(Read16(0, kGusVolume), 0);
  EXPECT_EQ(v.Volume, 0);
  EXPECT_EQ(v.GusTargetVolume, 0);
}

TEST_F(GusTimerTest, AFinishedRampGetsTheExactTarget) {
  Install();
  testing::S3mBuilder s3m;
  testing::S3mSample s;
  s.data.assign(20000, 200);
  s3m.instruments.push_back(s);
  s3m.patterns = {testing::S3mPattern::FromEvents({{0, 0, 0x40, 1, 64}})};
  Play(s3m.Bytes());
  // The note starts on the second tick (40 ms); its ramp runs 84 frames (2 ms).
  RunTo(pc::SecondsToTime(0.038));
  EXPECT_EQ(Read8(0, kGusVoiceControl) & 1, 1) << "not yet started";
  RunTo(pc::SecondsToTime(0.05));
  EXPECT_EQ(Read8(0, kGusVoiceControl) & 1, 0);
  // After the ramp the exact target F122h is written, not the ramp end F100h.
  EXPECT_EQ(Read16(0, kGusVolume), 61730) << "F122h, not the level F100h";
  EXPECT_EQ(Read8(0, kGusRampControl) & 3, 3);
}

TEST_F(GusTimerTest, AfterStopMusicNoVoiceIsTouched) {
  for (const char* ultrasnd : {kGusWithIrq, kGusWithPit}) {
    SCOPED_TRACE(ultrasnd);
    BootWith(ultrasnd);
    Install();
    Play(EveryTickARow(125));
    RunTo(pc::SecondsToTime(0.1));
    // Stopping sets LastVoice to -1 and TickLength back to 200.
    StopMusic();
    const std::uint8_t row = CurrentRow;
    EXPECT_EQ(LastVoice, -1);
    EXPECT_EQ(TickLength, 200);
    RunTo(pc::SecondsToTime(0.15));
    // Values written after the stop stay only if no later update touches voice 0.
    GusSetFrequency(0, 0x1234);
    GusSetVolume(0, 0x5678);
    RunTo(pc::SecondsToTime(0.5));
    EXPECT_EQ(Read16(0, kGusFrequency), 0x1234);
    EXPECT_EQ(Read16(0, kGusVolume), 0x5678);
    EXPECT_EQ(CurrentRow, row) << "no tick moves the song";
  }
}

}  // namespace
}  // namespace korvai::player
