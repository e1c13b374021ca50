// The GF1 through its ports against the physics it models: pitch from the frequency control
// and the output rate of the active voices, interpolated reads, loops and one-shot ends, the
// logarithmic volume and its ramps, pan, timer 1 and its interrupt through the latch.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

#include "pc/fast_paths.h"
#include "pc/machine.h"

namespace korvai::pc {
namespace {

constexpr std::uint16_t kBase = 0x240;
constexpr std::uint32_t kLoopStart = 0x1000;
constexpr std::uint32_t kWaveBytes = 100;  // one cycle of the test wave

class Gf1Test : public ::testing::Test {
 protected:
  void SetUp() override {
    machine_ = &Boot(MachineConfig{});
    left_.clear();
    rate_ = 0.0;
    machine_->audio.SetTap([this](const std::int16_t* f, std::size_t n, double rate) {
      left_.insert(left_.end(), f, f + 2 * n);
      rate_ = rate;
    });
    Reg8(0x4C, 7);      // run, DAC and IRQ on
    Out8(kBase, 0x08);  // line out on, latches on
  }

  void Reg8(std::uint8_t reg, std::uint8_t value) {
    Out8(kBase + 0x103, reg);
    Out8(kBase + 0x105, value);
  }
  void Reg16(std::uint8_t reg, std::uint16_t value) {
    Out8(kBase + 0x103, reg);
    Out16(kBase + 0x104, value);
  }
  std::uint8_t Read8(std::uint8_t reg) {
    Out8(kBase + 0x103, reg);
    return In8(kBase + 0x105);
  }
  std::uint16_t Read16(std::uint8_t reg) {
    Out8(kBase + 0x103, reg);
    return In16(kBase + 0x104);
  }
  void Voice(std::uint8_t v) { Out8(kBase + 0x102, v); }
  // A DRAM byte address into a register pair, as the driver writes it.
  void Address(std::uint8_t high_register, std::uint32_t a) {
    Reg16(high_register, static_cast<std::uint16_t>((a >> 7) & 0x1FFF));
    Reg16(static_cast<std::uint8_t>(high_register + 1),
          static_cast<std::uint16_t>((a & 0x7F) << 9));
  }

  // A sine of one cycle per kWaveBytes at kLoopStart, its first byte repeated after the end.
  void WriteSine() {
    auto dram = machine_->gf1->Dram();
    for (std::uint32_t k = 0; k <= kWaveBytes; ++k) {
      const double s = 100.0 * std::sin(2.0 * std::numbers::pi * (k % kWaveBytes) / kWaveBytes);
      dram[kLoopStart + k] = static_cast<std::uint8_t>(static_cast<std::int8_t>(std::lround(s)));
    }
  }

  // Starts the voice on the wave, looped.
  void PlayLoop(std::uint8_t v, std::uint16_t fc, std::uint8_t pan = 7,
                std::uint16_t volume = 0xF000) {
    Voice(v);
    Reg8(0x00, 0x02);
    Reg16(0x01, fc);
    Address(0x0A, kLoopStart);
    Address(0x02, kLoopStart);
    Address(0x04, kLoopStart + kWaveBytes);
    Reg8(0x0D, 0x02);
    Reg16(0x09, volume);
    Reg8(0x0C, pan);
    Reg8(0x00, 0x08);
  }

  std::vector<double> Channel(int c) const {
    std::vector<double> out;
    for (std::size_t i = c; i < left_.size(); i += 2) out.push_back(left_[i]);
    return out;
  }

  double PeakOf(int c) const {
    double peak = 0;
    for (double s : Channel(c)) peak = std::max(peak, std::abs(s));
    return peak;
  }

  // Cycles per second from the upward zero crossings, placed between frames by
  // interpolation.
  double MeasuredPitch(int c) const {
    const std::vector<double> s = Channel(c);
    double first = -1, last = -1;
    int crossings = 0;
    for (std::size_t i = 1; i < s.size(); ++i) {
      if (s[i - 1] < 0 && s[i] >= 0) {
        const double at = static_cast<double>(i - 1) + (-s[i - 1]) / (s[i] - s[i - 1]);
        if (first < 0) first = at;
        last = at;
        ++crossings;
      }
    }
    if (crossings < 2) return 0.0;
    return (crossings - 1) / (last - first) * rate_;
  }

  Machine* machine_ = nullptr;
  std::vector<std::int16_t> left_;  // interleaved frames as pushed
  double rate_ = 0.0;
};

TEST_F(Gf1Test, ALoopedWaveSoundsAtTheFrequencyControlsPitch) {
  struct Case {
    std::uint8_t active_register;  // active voices - 1
    std::uint16_t fc;
    double rate_hz;
  };
  const Case cases[] = {
      {13, 1024, 44100.0},        // one byte a frame: 441 Hz
      {0, 194, 44100.0},          // fewer than 14 count as 14
      {27, 4000, 617400.0 / 28},  // 28 voices: 22050 Hz
      {31, 2049, 617400.0 / 32},  // the unused lowest bit
      {13, 8000, 44100.0},        // several bytes a frame
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "fc " << c.fc << ", active " << int{c.active_register} + 1);
    SetUp();
    WriteSine();
    Reg8(0x0E, static_cast<std::uint8_t>(0xC0 | c.active_register));
    EXPECT_EQ(Read8(0x8E) & 0x1F, std::max(13, int{c.active_register}));
    PlayLoop(3, c.fc);
    machine_->Advance(SecondsToTime(0.5));
    EXPECT_DOUBLE_EQ(rate_, c.rate_hz);
    EXPECT_NEAR(static_cast<double>(left_.size() / 2), c.rate_hz * 0.5, 1.0);
    const double expected = c.rate_hz * (c.fc & 0xFFFE) / 1024.0 / kWaveBytes;
    EXPECT_NEAR(MeasuredPitch(0) / expected, 1.0, 0.002);
    EXPECT_EQ(Read8(0x80) & 1, 0) << "a looped voice keeps running";
  }
}

TEST_F(Gf1Test, InterpolatesBetweenSampleBytes) {
  // Bytes 0, 64, 0, 64, ... at a quarter byte a frame: 0, 16, 32, 48, 64, 48, ...
  auto dram = machine_->gf1->Dram();
  for (std::uint32_t k = 0; k <= 64; ++k) dram[kLoopStart + k] = (k % 2) ? 64 : 0;
  PlayLoop(0, 256, 0, 0xFFF0);
  machine_->Advance(SecondsToTime(0.001));
  const std::vector<double> s = Channel(0);
  ASSERT_GE(s.size(), 9u);
  for (int i = 1; i < 8; ++i) {
    const double ramp = (i % 8 <= 4 ? i % 8 : 8 - i % 8) * 16.0 / 64.0;
    EXPECT_NEAR(s[i] / s[4], ramp, 0.01) << "frame " << i;
  }
}

TEST_F(Gf1Test, AOneShotVoiceStopsAtItsEnd) {
  auto dram = machine_->gf1->Dram();
  constexpr std::uint32_t kLength = 300;
  for (std::uint32_t k = 0; k < kLength; ++k) dram[kLoopStart + k] = 100;
  Voice(5);
  Reg16(0x01, 1024);  // a byte a frame
  Address(0x0A, kLoopStart);
  Address(0x02, kLoopStart);
  Address(0x04, kLoopStart + kLength);
  Reg16(0x09, 0xF000);
  Reg8(0x00, 0x00);
  machine_->Advance(SecondsToTime(0.05));
  EXPECT_EQ(Read8(0x80) & 1, 1) << "stopped";
  EXPECT_EQ(Read16(0x8A), (kLoopStart + kLength) >> 7) << "at its end";
  int sounding = 0;
  for (double s : Channel(0)) sounding += s != 0;
  EXPECT_NEAR(sounding, kLength, 1);
  // Running it again from the start plays it again.
  left_.clear();
  Address(0x0A, kLoopStart);
  Reg8(0x00, 0x00);
  machine_->Advance(SecondsToTime(0.05));
  sounding = 0;
  for (double s : Channel(0)) sounding += s != 0;
  EXPECT_NEAR(sounding, kLength, 1);
}

TEST_F(Gf1Test, LoopModesKeepTheAddressBetweenTheirBounds) {
  constexpr std::uint32_t kEnd = kLoopStart + 1000;
  struct Case {
    const char* name;
    std::uint8_t mode;
    bool stops;
    bool turns;  // the direction bit changes on its own
  };
  const Case cases[] = {
      {"forward loop", 0x08, false, false},
      {"backward loop", 0x48, false, false},
      {"bidirectional", 0x18, false, true},
      {"backward one shot", 0x40, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    Voice(6);
    Reg16(0x01, 7 * 1024 + 300);  // not a divisor of the loop
    Address(0x0A, kLoopStart + 500);
    Address(0x02, kLoopStart);
    Address(0x04, kEnd);
    Reg8(0x00, c.mode);
    bool turned = false;
    for (int k = 0; k < 200; ++k) {
      machine_->Advance(SecondsToTime(0.0003));
      const std::uint32_t at = Read16(0x8A) << 7 | Read16(0x8B) >> 9;
      ASSERT_GE(at, kLoopStart) << k;
      ASSERT_LE(at, kEnd) << k;
      turned = turned || (Read8(0x80) & 0x40) != (c.mode & 0x40);
    }
    EXPECT_EQ(Read8(0x80) & 1, c.stops ? 1 : 0);
    if (c.stops) {
      EXPECT_EQ(Read16(0x8A) << 7 | Read16(0x8B) >> 9, kLoopStart) << "at the start";
    }
    EXPECT_EQ(turned, c.turns);
  }
}

TEST_F(Gf1Test, PanZeroAndFifteenPlayOnOneSideOnly) {
  WriteSine();
  struct Case {
    std::uint8_t pan;
    bool left, right;
  };
  for (const Case c : {Case{0, true, false}, Case{15, false, true}, Case{7, true, true}}) {
    SCOPED_TRACE(int{c.pan});
    left_.clear();
    PlayLoop(1, 1024, c.pan);
    machine_->Advance(SecondsToTime(0.01));
    EXPECT_EQ(PeakOf(0) > 1000, c.left);
    EXPECT_EQ(PeakOf(1) > 1000, c.right);
    if (!c.left) {
      EXPECT_EQ(PeakOf(0), 0);
    }
    if (!c.right) {
      EXPECT_EQ(PeakOf(1), 0);
    }
  }
}

TEST_F(Gf1Test, VolumeIsLogarithmic) {
  WriteSine();
  double previous = 0.0;
  // Each 100h of the 12-bit volume (1000h in the register) doubles the amplitude.
  for (const int volume : {0xC000, 0xD000, 0xE000, 0xF000}) {
    left_.clear();
    PlayLoop(2, 1024, 0, static_cast<std::uint16_t>(volume));
    machine_->Advance(SecondsToTime(0.01));
    const double peak = PeakOf(0);
    if (previous > 0) {
      EXPECT_NEAR(peak / previous, 2.0, 0.02) << std::hex << volume;
    }
    previous = peak;
  }
  left_.clear();
  PlayLoop(2, 1024, 0, 0);
  machine_->Advance(SecondsToTime(0.01));
  EXPECT_EQ(PeakOf(0), 0) << "volume 0 is silence";
}

TEST_F(Gf1Test, RampsTakeTheTimeTheirRateSays) {
  struct Case {
    std::uint8_t from, to, rate;
  };
  const Case cases[] = {
      {0x40, 0xC0, 0x45},  // up, a step of 5 every 8 frames
      {0xF1, 0x4E, 0x1F},  // down, 31 every frame
      {0x20, 0xA0, 0x81},  // up, 1 every 64 frames
      {0x90, 0x90, 0x01},  // no distance: done at the first step
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << int{c.from} << " to " << int{c.to});
    SetUp();
    const bool up = c.to > c.from;
    Voice(4);
    Reg8(0x0D, 0x02);
    Reg16(0x09, static_cast<std::uint16_t>(c.from << 8));
    Reg8(0x06, c.rate);
    Reg8(0x07, std::min(c.from, c.to));
    Reg8(0x08, std::max(c.from, c.to));
    Reg8(0x0D, up ? 0x00 : 0x40);
    const int distance = std::abs(c.to - c.from) * 16;  // in 12-bit volume steps
    const int step = c.rate & 0x3F;
    const int steps = std::max(1, (distance + step - 1) / step);
    const int frames = steps * (1 << (3 * (c.rate >> 6)));
    const double expected = frames / 44100.0;
    // Poll the ramp control in steps of a frame.
    double took = 0;
    for (int f = 1; f < frames + 100; ++f) {
      machine_->Advance(SecondsToTime(1.0 / 44100.0) + 1);
      if ((Read8(0x8D) & 1) != 0) {
        took = TimeToSeconds(machine_->Now());
        break;
      }
    }
    EXPECT_NEAR(took, expected, 1.5 / 44100.0);
    EXPECT_EQ(Read8(0x8D) & 3, 1) << "stopped by itself";
    EXPECT_EQ(Read16(0x89), c.to << 8) << "at the level exactly";
    machine_->Advance(SecondsToTime(0.01));
    EXPECT_EQ(Read16(0x89), c.to << 8) << "and stays there";
  }
}

TEST_F(Gf1Test, RampsOfAPlayingVoiceShapeItsSound) {
  WriteSine();
  PlayLoop(0, 1024, 0, 0x4000);
  Reg8(0x06, 0x7F);  // 63 every 8 frames: 360 frames to the top
  Reg8(0x07, 0x40);
  Reg8(0x08, 0xF0);
  Reg8(0x0D, 0x00);
  machine_->Advance(SecondsToTime(0.02));
  const std::vector<double> s = Channel(0);
  // Quiet at first, loud at the end.
  double early = 0, late = 0;
  for (std::size_t i = 0; i < 20; ++i) early = std::max(early, std::abs(s[i]));
  for (std::size_t i = s.size() - 100; i < s.size(); ++i) late = std::max(late, std::abs(s[i]));
  EXPECT_GT(late, 100 * early);
}

TEST_F(Gf1Test, RegistersReadBackAtPlusEightyAndWordsByBytes) {
  Voice(9);
  Reg16(0x01, 0x1234);
  Address(0x02, 0x12345);
  Address(0x04, 0xFFFFF);
  Address(0x0A, 131205);
  Reg8(0x07, 0x21);
  Reg8(0x08, 0x43);
  Reg8(0x0C, 0x1F);
  EXPECT_EQ(Read16(0x81), 0x1234);
  EXPECT_EQ(Read16(0x82), 0x12345 >> 7);
  EXPECT_EQ(Read16(0x83), (0x12345 & 0x7F) << 9);
  EXPECT_EQ(Read16(0x84), 0x1FFF);
  EXPECT_EQ(Read16(0x8A), 0x0401);
  EXPECT_EQ(Read16(0x8B), 0x0A00);
  EXPECT_EQ(Read8(0x87), 0x21);
  EXPECT_EQ(Read8(0x88), 0x43);
  EXPECT_EQ(Read8(0x8C), 0x0F) << "pan has 4 bits";
  // The stop bit reads back with the stopped bit; a voice of its own per select.
  Reg8(0x00, 0x02);
  EXPECT_EQ(Read8(0x80) & 3, 3);
  Voice(10);
  EXPECT_EQ(Read16(0x81), 0);
}

TEST_F(Gf1Test, OnlyActiveRunningVoicesSound) {
  WriteSine();
  PlayLoop(20, 1024, 0);  // voice 20 with 14 active: silent
  machine_->Advance(SecondsToTime(0.01));
  EXPECT_EQ(PeakOf(0), 0);
  Reg8(0x0E, 0xC0 | 20);
  left_.clear();
  machine_->Advance(SecondsToTime(0.01));
  EXPECT_GT(PeakOf(0), 1000);
  // Line out off: silence, still pushed. DAC off or reset: nothing pushed.
  Out8(kBase, 0x0A);
  left_.clear();
  machine_->Advance(SecondsToTime(0.01));
  EXPECT_FALSE(left_.empty());
  EXPECT_EQ(PeakOf(0), 0);
  Reg8(0x4C, 0x05);
  left_.clear();
  machine_->Advance(SecondsToTime(0.01));
  EXPECT_TRUE(left_.empty());
  Reg8(0x4C, 0x07);
  Out8(kBase, 0x08);
  Reg8(0x4C, 0x00);
  Reg8(0x4C, 0x07);
  left_.clear();
  machine_->Advance(SecondsToTime(0.01));
  EXPECT_EQ(PeakOf(0), 0) << "the reset stopped every voice";
  EXPECT_EQ(machine_->gf1->ActiveVoices(), 14);
}

class Gf1TimerTest : public Gf1Test {
 protected:
  // Counts interrupts at the vector of the line; each acknowledges as the driver does.
  void Hook(int irq) {
    const std::uint8_t vector = static_cast<std::uint8_t>(irq < 8 ? 8 + irq : 0x68 + irq);
    SetIntVec(vector, machine_->RegisterRoutine([this, irq](Regs&) {
      ++interrupts_;
      status_ = In8(kBase + 6);
      if (ack_) {
        Reg8(0x45, 0);
        Reg8(0x45, 4);
      }
      if (irq > 7) Out8(0xA0, 0x20);
      Out8(0x20, 0x20);
    }));
    if (irq < 8) {
      Out8(0x21, static_cast<std::uint8_t>(In8(0x21) & ~(1 << irq)));
    } else {
      Out8(0xA1, static_cast<std::uint8_t>(In8(0xA1) & ~(1 << (irq - 8))));
      Out8(0x21, static_cast<std::uint8_t>(In8(0x21) & 0xFB));
    }
  }
  void StartTimer(std::uint8_t latch, std::uint8_t count) {
    Out8(kBase, 0x48);
    Out8(kBase + 0x0B, latch);
    Reg8(0x46, static_cast<std::uint8_t>(256 - count));
    Reg8(0x45, 4);
    Out8(kBase + 8, 4);
    Out8(kBase + 9, 1);
  }
  int interrupts_ = 0;
  std::uint8_t status_ = 0;
  bool ack_ = true;
};

TEST_F(Gf1TimerTest, TimerOneInterruptsEveryCountTimesEightyMicroseconds) {
  struct Case {
    std::uint8_t latch;
    int irq;
  };
  for (const Case c :
       {Case{1, 2}, Case{2, 5}, Case{3, 3}, Case{4, 7}, Case{5, 11}, Case{6, 12}, Case{7, 15}}) {
    SCOPED_TRACE(c.irq);
    SetUp();
    interrupts_ = 0;
    Hook(c.irq);
    StartTimer(c.latch, 20);
    EXPECT_EQ(machine_->gf1->IrqLine(), c.irq);
    machine_->Advance(SecondsToTime(1.0) + 1);
    EXPECT_EQ(interrupts_, 625);
    EXPECT_EQ(status_ & 4, 4);
  }
  // Another count, and the time of the first overflow.
  SetUp();
  interrupts_ = 0;
  Hook(5);
  StartTimer(2, 100);
  machine_->Advance(SecondsToTime(0.008) - 1);
  EXPECT_EQ(interrupts_, 0);
  machine_->Advance(2);
  EXPECT_EQ(interrupts_, 1);
}

// The voices play on between port accesses; a handler in the middle of one long Advance
// still reads back where a voice is and how far its ramp has come at that moment.
TEST_F(Gf1TimerTest, AHandlerReadsTheVoicesAsTheyAreAtItsInterrupt) {
  Voice(3);  // a byte a frame, no loop
  Reg16(0x01, 1024);
  Address(0x0A, kLoopStart);
  Address(0x02, kLoopStart);
  Address(0x04, kLoopStart + 60000);
  Reg8(0x00, 0x00);
  Voice(4);  // ramps up a step every 8 frames
  Reg8(0x0D, 0x02);
  Reg16(0x09, 0x1000);
  Reg8(0x06, 0x41);
  Reg8(0x07, 0x10);
  Reg8(0x08, 0xF0);
  Reg8(0x0D, 0x00);
  std::vector<std::uint32_t> addresses;
  std::vector<int> volumes;
  SetIntVec(0x0D, machine_->RegisterRoutine([&](Regs&) {
    Voice(3);
    addresses.push_back(std::uint32_t{Read16(0x8A)} << 7 | Read16(0x8B) >> 9);
    Voice(4);
    volumes.push_back(Read16(0x89) >> 4);
    Reg8(0x45, 0);
    Reg8(0x45, 4);
    Out8(0x20, 0x20);
  }));
  Out8(0x21, static_cast<std::uint8_t>(In8(0x21) & ~(1 << 5)));
  StartTimer(2, 20);
  machine_->Advance(SecondsToTime(0.5));
  ASSERT_GE(addresses.size(), 300u);
  for (std::size_t i = 1; i < addresses.size(); ++i) {
    // 1.6 ms between interrupts is 70.56 frames.
    ASSERT_NEAR(static_cast<double>(addresses[i] - addresses[i - 1]), 70.56, 1.0) << i;
    ASSERT_NEAR((volumes[i] - volumes[i - 1]) / 1.0, 70.56 / 8, 1.5) << i;
  }
}

TEST_F(Gf1TimerTest, NoInterruptWithoutEnableLatchOrAcknowledge) {
  Hook(5);
  StartTimer(0, 20);  // latch code 0: no line
  machine_->Advance(SecondsToTime(0.1));
  EXPECT_EQ(interrupts_, 0);
  EXPECT_EQ(In8(kBase + 6) & 4, 4) << "the status is set all the same";
  Reg8(0x45, 0);
  EXPECT_EQ(In8(kBase + 6) & 4, 0) << "clearing the enable clears it";

  StartTimer(2, 20);
  Reg8(0x4C, 3);  // master IRQ off
  machine_->Advance(SecondsToTime(0.1));
  EXPECT_EQ(interrupts_, 0);
  Reg8(0x45, 0);
  Reg8(0x45, 4);
  Reg8(0x4C, 7);
  Out8(kBase, 0x40);  // latches off
  machine_->Advance(SecondsToTime(0.1));
  EXPECT_EQ(interrupts_, 0);

  // A handler that does not acknowledge gets one interrupt only: the line stays up.
  Reg8(0x45, 0);
  Reg8(0x45, 4);
  Out8(kBase, 0x48);
  ack_ = false;
  machine_->Advance(SecondsToTime(0.1));
  EXPECT_EQ(interrupts_, 1);

  // Stopping with 80h at base + 9 clears flags only; 45h = 0 keeps it quiet.
  ack_ = true;
  Reg8(0x45, 0);
  Out8(kBase + 8, 4);
  Out8(kBase + 9, 0x80);
  machine_->Advance(SecondsToTime(0.1));
  EXPECT_EQ(interrupts_, 1);
}

// The lazy catch-up plays what catching up at every access plays: a random program of voice
// writes and read-backs, run from timer 1's interrupt as the driver runs it, gives the same
// value at every port read and the same sound either way.
TEST_F(Gf1TimerTest, LazyCatchUpReadsAndPlaysAsCatchingUpAtEveryAccess) {
  struct Run {
    std::vector<std::uint16_t> reads;
    std::vector<std::int16_t> sound;
  };
  const bool was_lazy = fast_paths.lazy_gf1;
  const auto run = [this](bool lazy) {
    fast_paths.lazy_gf1 = lazy;
    SetUp();
    WriteSine();
    for (std::uint8_t v = 0; v < 8; ++v) {
      PlayLoop(v, static_cast<std::uint16_t>(512 + 300 * v), static_cast<std::uint8_t>(2 * v),
               0xC000);
    }
    Run r;
    std::mt19937 random(1234);
    SetIntVec(8 + 5, machine_->RegisterRoutine([&](Regs&) {
      r.reads.push_back(In8(kBase + 6));
      Reg8(0x45, 0);
      Reg8(0x45, 4);
      for (int k = 0; k < 4; ++k) {
        Voice(static_cast<std::uint8_t>(random() % 8));
        switch (random() % 6) {
          case 0:  // where the voice is
            r.reads.push_back(Read16(0x8A));
            r.reads.push_back(Read16(0x8B));
            break;
          case 1:  // whether it still runs, and which way
            r.reads.push_back(Read8(0x80));
            break;
          case 2:  // its volume and its ramp
            r.reads.push_back(Read16(0x89));
            r.reads.push_back(Read8(0x8D));
            break;
          case 3:  // a ramp up or down, looping or not
            Reg8(0x06, static_cast<std::uint8_t>(random()));
            Reg8(0x07, 0x30);
            Reg8(0x08, 0xE0);
            Reg8(0x0D, static_cast<std::uint8_t>(random() & 0x58));
            break;
          case 4:
            Reg16(0x01, static_cast<std::uint16_t>(256 + random() % 2048));
            break;
          default:  // one-shot or looped, forwards or backwards
            Reg8(0x00, static_cast<std::uint8_t>(random() & 0x48));
            break;
        }
      }
      Out8(0x20, 0x20);
    }));
    Out8(0x21, static_cast<std::uint8_t>(In8(0x21) & ~(1 << 5)));
    StartTimer(2, 20);
    machine_->Advance(SecondsToTime(2.0));
    r.sound = left_;
    return r;
  };
  const Run lazy = run(true);
  const Run eager = run(false);
  fast_paths.lazy_gf1 = was_lazy;
  EXPECT_GT(lazy.reads.size(), 2000u);
  EXPECT_EQ(lazy.reads, eager.reads);
  ASSERT_EQ(lazy.sound.size(), eager.sound.size());
  EXPECT_TRUE(lazy.sound == eager.sound);
}

}  // namespace
}  // namespace korvai::pc
