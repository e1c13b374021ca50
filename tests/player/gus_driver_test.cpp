// The UltraSound driver against the GF1 model: ULTRASND, the IRQ latch and vectors, the
// voice-count, reset and voice sequences as the chip ends up after them, the set-up and
// shut-down of the output, and a note sounding at its pitch through the whole path.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "player/gus_fixture.h"
#include "player/sequencer/tick.h"
#include "support/s3m_builder.h"

namespace korvai::player {
namespace {

using testing::kGusBase;
using testing::kGusWithIrq;
using testing::kGusWithPit;

class GusDriverTest : public testing::GusTest {};

TEST_F(GusDriverTest, ParseUltrasndTakesThePortAndTheGf1Irq) {
  struct Case {
    const char* value;  // nullptr: no variable
    std::uint16_t irq_before;
    std::uint16_t result, port, irq;
  };
  const Case cases[] = {
      {"220,1,1,11,7", 0, 0x220, 0x220, 11},
      {"240,5,5,7", 0, 0x240, 0x240, 0},  // no comma after the GF1 IRQ: none
      {"280,1,1,5,5", 0, 0, 0, 0},        // not a port of the card
      {"215,1,1,5,5", 0, 0, 0, 0},
      {"21", 0, 0, 0, 0},
      {nullptr, 0, 0, 0, 0},
      {"210", 0, 0x210, 0x210, 0},           // no fields at all
      {"270,1,1,x5,7", 0, 0x270, 0x270, 0},  // not a number
      {"2405,1,1,5,5", 0, 0x240, 0x240, 5},  // three characters make the port
      {"240,3,3,5,5", 7, 0x240, 0x240, 7},   // an IRQ already known stays
      {"260,1,1,2,3", 0, 0x260, 0x260, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value == nullptr ? "unset" : c.value);
    BootWith(c.value == nullptr ? "" : c.value);
    SoundIrq = c.irq_before;
    EXPECT_EQ(ParseUltrasnd(), c.result);
    EXPECT_EQ(SoundPort, c.port);
    EXPECT_EQ(SoundIrq, c.irq);
  }
}

TEST_F(GusDriverTest, TheLatchRoutesTheTimerToTheVectorOfSoundIrq) {
  struct Case {
    const char* ultrasnd;
    std::uint8_t latch;
    std::uint8_t vector;
    bool arrives;  // the model's line and the vector agree
  };
  const Case cases[] = {
      {"220,1,1,11,7", 5, 0x73, true}, {"240,3,3,5,5", 2, 0x0D, true},
      {"240,3,3,2,5", 1, 0x0A, true},  {"240,3,3,3,5", 3, 0x0B, true},
      {"240,3,3,7,5", 4, 0x0F, true},  {"240,3,3,12,5", 6, 0x74, true},
      {"240,3,3,15,5", 7, 0x77, true}, {"240,3,3,9,5", 5, 0x71, false},  // any other: 5
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ultrasnd);
    BootWith(c.ultrasnd, std::string(c.ultrasnd).starts_with("220") ? 0x220 : kGusBase);
    Install();
    EXPECT_EQ(machine().gf1->IrqLatch(), c.latch);
    EXPECT_EQ(SoundVector, c.vector);
    EXPECT_NE(pc::GetIntVec(c.vector), SavedSoundVector);
    // Five interrupts of 16 units each, when they reach the handler.
    RunTo(pc::SecondsToTime(0.0081));
    EXPECT_EQ(TickCountdown, c.arrives ? 200 - 5 * 16 : 200);
    ShutdownPlayer();
    EXPECT_EQ(pc::GetIntVec(c.vector), SavedSoundVector);
  }
}

TEST_F(GusDriverTest, WithoutAnIrqThePcTimerRunsAtTheSameRate) {
  BootWith(kGusWithPit);
  Install();
  EXPECT_EQ(SoundIrq, 0);
  EXPECT_EQ(SoundVector, 0x08);
  EXPECT_EQ(machine().pit.Divisor(), 1909u);
  EXPECT_EQ(GusTimer.TimerDivisor, 1909);
  EXPECT_EQ(machine().gf1->IrqLatch(), 0) << "the card's IRQ stays unrouted";
  RunTo(5 * 1909 * pc::kPitClockDivider + 1);
  EXPECT_EQ(TickCountdown, 200 - 5 * 16);
  ShutdownPlayer();
  EXPECT_EQ(machine().pit.Divisor(), 65535u) << "65535, not 65536";
  EXPECT_EQ(GusTimer.TimerDivisor, 0xFFFF);
}

TEST_F(GusDriverTest, ActiveVoicesAreTheCountPlusOneAndAtLeastFourteen) {
  Install();
  for (const auto& [n, active] : {std::pair{3, 14}, std::pair{13, 14}, std::pair{14, 15},
                                  std::pair{15, 16}, std::pair{-1, 14}, std::pair{31, 32}}) {
    SCOPED_TRACE(n);
    GusStartVoice(2, kGusModeLooped, 100, 100, 200, 1024, 0xF000);
    GusSetActiveVoices(static_cast<std::int16_t>(n));
    EXPECT_EQ(machine().gf1->ActiveVoices(), active);
    EXPECT_EQ(ReadGlobal(0x8E), 0xC0 | (active - 1));
    EXPECT_EQ(Read8(2, kGusVoiceControl) & 3, 3) << "every voice stopped";
    EXPECT_EQ(Read16(2, kGusVolume), 0);
    EXPECT_EQ(ReadGlobal(kGusTimerControl), 0) << "the timer interrupt is off";
  }
}

TEST_F(GusDriverTest, VoicePrimitivesLeaveTheirRegisters) {
  Install();
  // DRAM address 131205: high register 0401h, low 0A00h.
  GusSetPosition(7, 131205);
  EXPECT_EQ(Read16(7, kGusAddressHigh), 0x0401);
  EXPECT_EQ(Read16(7, kGusAddressLow), 0x0A00);

  GusStartVoice(3, kGusModeLooped, 0x10010, 0x10000, 0x12345, 388, 0x4E00);
  EXPECT_EQ(ReadAddress(3, kGusAddressHigh), 0x10010u);
  EXPECT_EQ(ReadAddress(3, kGusLoopStartHigh), 0x10000u);
  EXPECT_EQ(ReadAddress(3, kGusLoopEndHigh), 0x12345u);
  EXPECT_EQ(Read16(3, kGusFrequency), 388);
  EXPECT_EQ(Read16(3, kGusVolume), 0x4E00);
  EXPECT_EQ(Read8(3, kGusVoiceControl), 0x08) << "running, looped";

  GusSetFrequency(3, 0x1234);
  GusSetPan(3, 12);
  EXPECT_EQ(Read16(3, kGusFrequency), 0x1234);
  EXPECT_EQ(Read8(3, kGusPan), 12);

  GusStopVoice(3);
  EXPECT_EQ(Read8(3, kGusVoiceControl), 0x0B) << "stopped, the loop bit kept";
  EXPECT_EQ(Read16(3, kGusVolume), 0);

  GusPlayVoice(3, kGusModeOneShot | 1, 0, 0, 1);  // the stop bit of a mode is dropped
  EXPECT_EQ(Read8(3, kGusVoiceControl), 0x00);
  EXPECT_EQ(ReadAddress(3, kGusLoopEndHigh), 1u);

  GusSetVolume(3, 0x9999);
  EXPECT_EQ(Read16(3, kGusVolume), 0x9999);
  EXPECT_EQ(Read8(3, kGusRampControl) & 3, 3) << "a ramp is stopped first";
}

TEST_F(GusDriverTest, RampVolumeTakesDirectionFromTheLevels) {
  Install();
  struct Case {
    std::int16_t from, to;
    std::uint8_t start, end, control;
  };
  const Case cases[] = {
      {0x4E, 0x20, 0x20, 0x4E, 0x40},  // down
      {0x20, 0x4E, 0x20, 0x4E, 0x00},  // up
      {0xF1, 0xE2, 0xE2, 0xF1, 0x40},  // volume 64 to 32
      {0x80, 0x80, 0x80, 0x80, 0x40},  // equal: the decreasing form
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.from << " to " << c.to);
    GusRampVolume(1, c.from, c.to, 0x1F);
    EXPECT_EQ(Read8(1, kGusRampStart), c.start);
    EXPECT_EQ(Read8(1, kGusRampEnd), c.end);
    EXPECT_EQ(Read8(1, kGusRampControl), c.control);
    EXPECT_EQ(Read8(1, kGusRampRate), 0x1F);
    EXPECT_EQ(Read16(1, kGusVolume), c.from << 8);
  }
}

TEST_F(GusDriverTest, ResetLeavesTheChipRunningWithDramZeroAtTheStart) {
  SoundPort = kGusBase;
  machine().gf1->Dram()[0] = 0x11;
  machine().gf1->Dram()[1] = 0x22;
  machine().gf1->Dram()[2] = 0x33;
  GusSetActiveVoices(31);
  GusReset();
  EXPECT_EQ(ReadGlobal(kGusReset), 7);
  EXPECT_TRUE(machine().gf1->DacOn());
  EXPECT_EQ(machine().gf1->ActiveVoices(), 14);
  EXPECT_EQ(machine().gf1->Dram()[0], 0);
  EXPECT_EQ(machine().gf1->Dram()[1], 0);
  EXPECT_EQ(machine().gf1->Dram()[2], 0x33);
}

TEST_F(GusDriverTest, DeviceSetUpAndShutDown) {
  Install();
  EXPECT_EQ(SoundDevice, 1);
  EXPECT_EQ(OutputMode, 1);
  EXPECT_EQ(GusPorts.GusRegisterPort, kGusBase + 0x103);
  EXPECT_EQ(TickLength, 200);
  for (std::uint8_t v = 0; v < 14; ++v) {
    EXPECT_EQ(Read8(v, kGusVoiceControl) & 3, 3) << int{v};
    EXPECT_EQ(Read8(v, kGusPan), Voices[v].Pan);
  }
  for (std::uint32_t a = 0; a < 32; ++a) EXPECT_EQ(GusPeek(a), 0) << a;

  // A song of four channels: the voices play, then the shut-down parks them at 0..1.
  testing::S3mBuilder s3m;
  testing::S3mSample held;
  held.data.assign(1000, 200);
  s3m.instruments.push_back(held);
  s3m.patterns = {testing::S3mPattern::FromEvents({{0, 0, 0x40, 1, 64}, {0, 1, 0x40, 1, 64}})};
  Play(s3m.Bytes());
  EXPECT_EQ(machine().gf1->ActiveVoices(), 14);
  EXPECT_EQ(GusTimer.GusRateWord, 7056);
  RunTo(pc::SecondsToTime(0.05));
  EXPECT_EQ(Read8(0, kGusVoiceControl) & 1, 0) << "sounding";
  EXPECT_EQ(Read8(1, kGusVoiceControl) & 1, 0) << "sounding";
  ShutdownPlayer();
  for (std::uint8_t v = 0; v < 4; ++v) {
    EXPECT_EQ(Read8(v, kGusVoiceControl) & 1, 1) << int{v};
    EXPECT_EQ(Read16(v, kGusVolume), 0) << int{v};
  }
  EXPECT_EQ(ReadGlobal(kGusTimerControl), 0);
  EXPECT_EQ(ReadGlobal(kGusReset), 7);

  // Without a song LastVoice is 0 after InstallPlayer: that voice is parked on DRAM 0..1.
  BootWith(kGusWithIrq);
  Install();
  GusStartVoice(0, kGusModeLooped, 100, 100, 200, 1024, 0xF000);
  ShutdownPlayer();
  EXPECT_EQ(Read8(0, kGusVoiceControl) & 1, 1);
  EXPECT_EQ(ReadAddress(0, kGusLoopEndHigh), 1u);
  EXPECT_EQ(ReadAddress(0, kGusAddressHigh), 0u);
}

// A note of a looped one-cycle wave, measured from what the card plays, on both clocks and
// with enough channels to slow the output rate.
TEST_F(GusDriverTest, ANoteSoundsAtItsPitch) {
  constexpr std::size_t kCycle = 64;
  std::vector<std::uint8_t> wave;
  for (std::size_t k = 0; k < kCycle; ++k) {
    wave.push_back(static_cast<std::uint8_t>(
        128 + std::lround(100 * std::sin(2 * std::numbers::pi * static_cast<double>(k) / kCycle))));
  }
  struct Case {
    const char* ultrasnd;
    int channels;
    std::uint8_t note;
  };
  for (const Case c :
       {Case{kGusWithIrq, 4, 0x50}, Case{kGusWithPit, 4, 0x47}, Case{kGusWithIrq, 20, 0x52}}) {
    SCOPED_TRACE(::testing::Message() << c.ultrasnd << ", " << c.channels << " channels");
    BootWith(c.ultrasnd);
    std::vector<std::int16_t> left;
    double rate = 0;
    machine().audio.SetTap([&](const std::int16_t* f, std::size_t n, double r) {
      for (std::size_t i = 0; i < n; ++i) left.push_back(f[2 * i]);
      rate = r;
    });
    Install();
    testing::S3mBuilder s3m;
    for (int ch = 0; ch < 32; ++ch) {
      s3m.channel_settings[ch] = static_cast<std::uint8_t>(ch < c.channels ? ch % 8 : 255);
    }
    testing::S3mSample looped;
    looped.data = wave;
    looped.loop_end = kCycle;
    looped.flags = 1;
    s3m.instruments.push_back(looped);
    // A silent note on the last channel makes the song that wide.
    s3m.patterns = {testing::S3mPattern::FromEvents(
        {{0, 0, c.note, 1, 64}, {0, c.channels - 1, c.note, 1, 0}})};
    Play(s3m.Bytes());
    RunTo(pc::SecondsToTime(0.1));
    left.clear();
    RunTo(pc::SecondsToTime(1.1));
    EXPECT_DOUBLE_EQ(rate, 617400.0 / std::max(14, c.channels));
    double first = -1, last = -1;
    int crossings = 0;
    for (std::size_t i = 1; i < left.size(); ++i) {
      if (left[i - 1] < 0 && left[i] >= 0) {
        const double at = static_cast<double>(i - 1) + -left[i - 1] / double(left[i] - left[i - 1]);
        if (first < 0) first = at;
        last = at;
        ++crossings;
      }
    }
    ASSERT_GT(crossings, 10);
    const double measured = (crossings - 1) / (last - first) * rate;
    // The card plays what the driver wrote, the frequency control's lowest bit unused...
    const std::uint16_t fc = Read16(0, kGusFrequency);
    EXPECT_NEAR(measured / ((fc & 0xFFFE) * rate / 1024 / kCycle), 1.0, 0.002);
    // ... and that is the note's pitch, give or take the whole steps of the control (about
    // 1/300 here) and the rate word's rounding to 16 x 100 Hz.
    const double expected = 14317456.0 / PeriodForNote(c.note, 8363) / kCycle;
    EXPECT_NEAR(measured / expected, 1.0, 0.01);
    ShutdownPlayer();
  }
}

}  // namespace
}  // namespace korvai::player
