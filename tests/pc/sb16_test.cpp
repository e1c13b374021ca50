// The Sound Blaster 16 DSP through its ports with the DMA controllers and interrupt
// controllers around it, as the driver programs them; and the audio sink it plays into.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "pc/machine.h"

namespace korvai::pc {
namespace {

constexpr std::uint16_t kBase = 0x220;
constexpr std::uint32_t kBuffer = 0x20000;  // page 2, offset 0: 8-bit and 16-bit alike
// 1024 samples at time constant 211 (45 us a sample): 46.08 ms.
const MachineTime kBlockTime = SecondsToTime(0.04608);

class Sb16Test : public ::testing::Test {
 protected:
  void SetUp() override { BootWith(7); }

  void BootWith(int irq) {
    MachineConfig config;
    config.sound_blaster.irq = irq;
    machine_ = &Boot(std::move(config));
    played_.clear();
    irq_times_.clear();
    machine_->audio.SetTap([this](const std::int16_t* f, std::size_t n, double rate) {
      for (std::size_t i = 0; i < n; ++i) {
        EXPECT_EQ(f[2 * i], f[2 * i + 1]) << "mono on both sides";
        played_.push_back(f[2 * i]);
      }
      rate_ = rate;
    });
    // The buffer: a ramp, as bytes and as words.
    for (std::uint32_t i = 0; i < 4096; ++i)
      *Mem().At(kBuffer + i) = static_cast<std::uint8_t>(i * 3);
    // The handler does what the driver's does first: acknowledge, end of interrupt.
    const std::uint8_t vector = static_cast<std::uint8_t>(irq < 8 ? 8 + irq : 0x70 + irq - 8);
    SetIntVec(vector, machine_->RegisterRoutine([this, irq](Regs&) {
      irq_times_.push_back(machine_->Now());
      if (restart_) restart_();
      if (ack_) In8(bits16_ ? kBase + 0x0F : kBase + 0x0E);
      if (irq > 7) Out8(0xA0, 0x20);
      Out8(0x20, 0x20);
    }));
    if (irq < 8) {
      Out8(0x21, static_cast<std::uint8_t>(In8(0x21) & ~(1 << irq)));
    } else {
      Out8(0xA1, static_cast<std::uint8_t>(In8(0xA1) & ~(1 << (irq - 8))));
    }
    Out8(kBase + 6, 1);
    Out8(kBase + 6, 0);
    Dsp(0xD1);
  }

  void Dsp(const std::vector<std::uint8_t>& bytes) {
    for (std::uint8_t b : bytes) Out8(kBase + 0x0C, b);
  }
  void Dsp(std::uint8_t b) { Out8(kBase + 0x0C, b); }

  // The driver's DMA programming: the 8-bit channel 1 for 1024 bytes (or `bytes`), or the
  // 16-bit channel 5 for 2047 words.
  void ProgramDma(bool bits16, unsigned bytes = 1024) {
    if (bits16) {
      Out8(0xD4, 5);
      Out8(0xD8, 0);
      Out8(0xD6, 0x49);
      Out8(0xC4, 0x00);
      Out8(0xC4, 0x00);
      Out8(0x8B, 0x02);
      Out8(0xC6, 0xFF);
      Out8(0xC6, 0x07);
      Out8(0xD4, 1);
    } else {
      Out8(0x0A, 5);
      Out8(0x0C, 0);
      Out8(0x0B, 0x49);
      Out8(0x02, 0x00);
      Out8(0x02, 0x00);
      Out8(0x83, 0x02);
      Out8(0x03, static_cast<std::uint8_t>(bytes - 1));
      Out8(0x03, static_cast<std::uint8_t>((bytes - 1) >> 8));
      Out8(0x0A, 1);
    }
  }

  Machine* machine_ = nullptr;
  std::vector<std::int16_t> played_;
  double rate_ = 0.0;
  std::vector<MachineTime> irq_times_;
  std::function<void()> restart_;
  bool bits16_ = false;
  bool ack_ = true;
};

TEST_F(Sb16Test, ResetLeavesReadyByteAndVersionIsSb16) {
  EXPECT_EQ(In8(kBase + 0x0C) & 0x80, 0) << "never busy";
  EXPECT_EQ(In8(kBase + 0x0E) & 0x80, 0x80);
  EXPECT_EQ(In8(kBase + 0x0A), 0xAA);
  EXPECT_EQ(In8(kBase + 0x0E) & 0x80, 0);
  Dsp(0xE1);
  EXPECT_EQ(In8(kBase + 0x0A), 4);
  EXPECT_EQ(In8(kBase + 0x0A), 5);
  // Writing 0 alone is no reset.
  Out8(kBase + 6, 0);
  EXPECT_EQ(In8(kBase + 0x0E) & 0x80, 0);
}

struct Sequence {
  const char* name;
  std::vector<std::uint8_t> commands;
  bool bits16;
};

TEST_F(Sb16Test, DriverSequencesPlayOneBlockThenInterrupt) {
  const std::vector<Sequence> cases = {
      {"8-bit 14h", {0x40, 211, 0x14, 0xFF, 0x03}, false},
      {"high-speed 48h 91h", {0x40, 211, 0x48, 0xFF, 0x03, 0x91}, false},
      {"16-bit B0h", {0x40, 211, 0xB0, 0x00, 0xFF, 0x03}, true},
  };
  for (const Sequence& s : cases) {
    SCOPED_TRACE(s.name);
    BootWith(7);
    bits16_ = s.bits16;
    ProgramDma(s.bits16);
    const MachineTime start = machine_->Now();
    Dsp(s.commands);
    ASSERT_TRUE(machine_->sb16->Playing());
    EXPECT_NEAR(machine_->sb16->RateHz(), 22222.2, 0.1);
    machine_->Advance(kBlockTime - 2);
    EXPECT_TRUE(irq_times_.empty());
    machine_->Advance(4);
    ASSERT_EQ(irq_times_.size(), 1u);
    EXPECT_NEAR(static_cast<double>(irq_times_[0] - start), static_cast<double>(kBlockTime), 1.0);
    EXPECT_FALSE(machine_->sb16->Playing()) << "single-cycle: stops until the next command";
    EXPECT_FALSE(machine_->sb16->Irq8Pending() || machine_->sb16->Irq16Pending());
    // What was played is the buffer, as signed samples at the DSP's rate.
    ASSERT_EQ(played_.size(), 1024u);
    EXPECT_NEAR(rate_, 22222.2, 0.1);
    for (std::size_t i = 0; i < played_.size(); ++i) {
      const int expected =
          s.bits16 ? (Mem().At(kBuffer)[2 * i] | Mem().At(kBuffer)[2 * i + 1] << 8) - 0x8000
                   : (Mem().At(kBuffer)[i] - 0x80) * 256;
      ASSERT_EQ(played_[i], expected) << i;
    }
    machine_->Advance(kBlockTime * 3);
    EXPECT_EQ(irq_times_.size(), 1u);
  }
}

// Stereo: the 16's mode byte, or for the 8-bit commands the Pro's switch in the mixer chip,
// which takes the two samples in turn at the set rate.
TEST_F(Sb16Test, StereoPlaysFramesOfTwoSamplesLeftFirst) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> commands;
    bool bits16;
    bool pro_switch;
    double frame_us;
  };
  const Case cases[] = {
      {"16-bit B0h, mode 20h", {0x40, 211, 0xB0, 0x20, 0xFF, 0x07}, true, false, 45.0},
      {"high-speed 48h 91h, the switch on", {0x40, 234, 0x48, 0xFF, 0x07, 0x91}, false, true, 44.0},
      {"8-bit 14h, the switch on", {0x40, 234, 0x14, 0xFF, 0x07}, false, true, 44.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BootWith(7);
    bits16_ = c.bits16;
    std::vector<std::int16_t> left;
    std::vector<std::int16_t> right;
    machine_->audio.SetTap([&](const std::int16_t* f, std::size_t n, double rate) {
      for (std::size_t i = 0; i < n; ++i) {
        left.push_back(f[2 * i]);
        right.push_back(f[2 * i + 1]);
      }
      rate_ = rate;
    });
    if (c.pro_switch) {
      Out8(kBase + 4, 0x0E);
      Out8(kBase + 5, 0x02);
      Out8(kBase + 6, 1);  // a DSP reset leaves the mixer chip as it is
      Out8(kBase + 6, 0);
      Out8(kBase + 4, 0x0E);
      EXPECT_EQ(In8(kBase + 5), 0x02);
      Dsp(0xD1);
    }
    ProgramDma(c.bits16, 2048);
    const MachineTime start = machine_->Now();
    Dsp(c.commands);
    EXPECT_NEAR(machine_->sb16->RateHz(), 1e6 / c.frame_us, 0.1);
    const MachineTime block = SecondsToTime(1024 * c.frame_us * 1e-6);
    machine_->Advance(block + 2);
    ASSERT_EQ(irq_times_.size(), 1u) << "a block of 1024 frames";
    EXPECT_NEAR(static_cast<double>(irq_times_[0] - start), static_cast<double>(block), 1.0);
    ASSERT_EQ(left.size(), 1024u);
    EXPECT_NEAR(rate_, 1e6 / c.frame_us, 0.1);
    const std::uint8_t* const buffer = Mem().At(kBuffer);
    const auto sample = [&](std::size_t k) {
      return c.bits16 ? (buffer[2 * k] | buffer[2 * k + 1] << 8) - 0x8000
                      : (buffer[k] - 0x80) * 256;
    };
    for (std::size_t i = 0; i < left.size(); ++i) {
      ASSERT_EQ(left[i], sample(2 * i)) << i;
      ASSERT_EQ(right[i], sample(2 * i + 1)) << i;
    }
  }
  // Register 0 puts the mixer chip back: the 8-bit commands play mono again.
  Out8(kBase + 4, 0x00);
  Out8(kBase + 5, 0x00);
  ProgramDma(false);
  Dsp({0x40, 211, 0x14, 0xFF, 0x03});
  EXPECT_FALSE(machine_->sb16->Stereo());
  EXPECT_NEAR(machine_->sb16->RateHz(), 22222.2, 0.1);
}

TEST_F(Sb16Test, AcknowledgeOnlyOnTheMatchingPort) {
  ack_ = false;
  ProgramDma(true);
  bits16_ = true;
  Dsp({0x40, 211, 0xB0, 0x00, 0xFF, 0x03});
  machine_->Advance(kBlockTime + 1);
  EXPECT_TRUE(machine_->sb16->Irq16Pending());
  In8(kBase + 0x0E);
  EXPECT_TRUE(machine_->sb16->Irq16Pending());
  In8(kBase + 0x0F);
  EXPECT_FALSE(machine_->sb16->Irq16Pending());

  ProgramDma(false);
  Dsp({0x14, 0xFF, 0x03});
  machine_->Advance(kBlockTime + 1);
  EXPECT_TRUE(machine_->sb16->Irq8Pending());
  In8(kBase + 0x0F);
  EXPECT_TRUE(machine_->sb16->Irq8Pending());
  In8(kBase + 0x0E);
  EXPECT_FALSE(machine_->sb16->Irq8Pending());
}

// The driver's steady state: each interrupt points the DMA again and starts the next block.
TEST_F(Sb16Test, BlocksChainedFromTheInterruptKeepTheRate) {
  ProgramDma(false);
  restart_ = [this] {
    ProgramDma(false);
    In8(kBase + 0x0E);
    Dsp({0x14, 0xFF, 0x03});
  };
  Dsp({0x40, 211, 0x14, 0xFF, 0x03});
  machine_->Advance(SecondsToTime(1.0));
  ASSERT_EQ(irq_times_.size(), 21u);  // 1 s / 46.08 ms
  EXPECT_NEAR(static_cast<double>(irq_times_[20]), static_cast<double>(SecondsToTime(21 * 0.04608)),
              1.0)
      << "no drift from block to block";
  EXPECT_NEAR(static_cast<double>(played_.size()), 22222.2, 1.0);
}

// The line stays raised until the acknowledge: a driver that leaves it out, however often it
// starts blocks, hears one interrupt only, and the next after it finally acknowledges.
TEST_F(Sb16Test, WithoutTheAcknowledgeOneInterruptOnly) {
  ack_ = false;
  ProgramDma(false);
  restart_ = [this] {
    ProgramDma(false);
    Dsp({0x14, 0xFF, 0x03});
  };
  Dsp({0x40, 211, 0x14, 0xFF, 0x03});
  machine_->Advance(kBlockTime * 4);
  EXPECT_EQ(irq_times_.size(), 1u);
  EXPECT_EQ(played_.size(), 2048u) << "the second block, started by the one interrupt, ended";
  In8(kBase + 0x0E);
  restart_();
  machine_->Advance(kBlockTime + 1);
  EXPECT_EQ(irq_times_.size(), 2u);
}

// A channel that does not serve the DSP stalls its block: silence, no block end, no interrupt,
// until the channel serves it again.
TEST_F(Sb16Test, MaskedOrExhaustedChannelStalls) {
  for (const bool masked : {true, false}) {
    SCOPED_TRACE(masked ? "masked" : "exhausted after 512 bytes");
    BootWith(7);
    ProgramDma(false);
    if (masked) {
      Out8(0x0A, 5);
    } else {
      Out8(0x0A, 5);
      Out8(0x0C, 0);
      Out8(0x03, 0xFF);
      Out8(0x03, 0x01);
      Out8(0x0A, 1);
    }
    Dsp({0x40, 211, 0x14, 0xFF, 0x03});
    machine_->Advance(kBlockTime * 3);
    EXPECT_TRUE(irq_times_.empty());
    EXPECT_TRUE(machine_->sb16->Playing());
    const std::size_t served = masked ? 0 : 512;
    ASSERT_GT(played_.size(), 3000u) << "time goes on in silence";
    for (std::size_t i = served; i < played_.size(); ++i) ASSERT_EQ(played_[i], 0) << i;

    // Served again (the rest of the block from where the channel stands), the block ends.
    const std::size_t before = played_.size();
    Out8(0x0A, 5);
    Out8(0x0C, 0);
    Out8(0x03, 0xFF);
    Out8(0x03, 0x03);
    Out8(0x0A, 1);
    machine_->Advance(kBlockTime * 2);
    ASSERT_EQ(irq_times_.size(), 1u);
    EXPECT_FALSE(machine_->sb16->Playing());
    // The rest of the block is heard: the ramp from where the channel stood.
    for (std::size_t i = 0; i < 1024 - served; ++i) {
      ASSERT_EQ(played_[before + i], (Mem().At(kBuffer)[served + i] - 0x80) * 256) << i;
    }
  }
}

TEST_F(Sb16Test, SecondControllerIrq9) {
  BootWith(9);
  bits16_ = true;
  ProgramDma(true);
  Dsp({0x40, 211, 0xB0, 0x00, 0xFF, 0x03});
  machine_->Advance(kBlockTime + 1);
  ASSERT_EQ(irq_times_.size(), 1u);
  EXPECT_EQ(machine_->pic.InService(0) | machine_->pic.InService(1), 0) << "both ended";
}

TEST_F(Sb16Test, PauseAndSpeakerOffPlaySilence) {
  ProgramDma(false);
  Dsp({0x40, 211, 0x14, 0xFF, 0x03});
  machine_->Advance(kBlockTime / 2);
  const std::size_t before = played_.size();
  Dsp(0xD0);
  machine_->Advance(SecondsToTime(0.1));
  EXPECT_TRUE(irq_times_.empty()) << "paused, the block does not end";
  EXPECT_NEAR(static_cast<double>(played_.size() - before), 2222.2, 1.0) << "silence at the rate";
  for (std::size_t i = before; i < played_.size(); ++i) ASSERT_EQ(played_[i], 0);
  const MachineTime resumed = machine_->Now();
  Dsp(0xD4);
  machine_->Advance(kBlockTime);
  ASSERT_EQ(irq_times_.size(), 1u);
  EXPECT_NEAR(static_cast<double>(irq_times_[0] - resumed), static_cast<double>(kBlockTime) / 2,
              700.0);

  // Speaker off: the block runs and ends, silently.
  played_.clear();
  Dsp(0xD3);
  ProgramDma(false);
  Dsp({0x14, 0xFF, 0x03});
  machine_->Advance(kBlockTime + 1);
  EXPECT_EQ(irq_times_.size(), 2u);
  ASSERT_EQ(played_.size(), 1024u);
  for (std::int16_t v : played_) ASSERT_EQ(v, 0);
}

TEST_F(Sb16Test, NoCardMeansFloatingPorts) {
  MachineConfig config;
  config.sound_blaster.port = 0;
  Machine& m = Boot(std::move(config));
  EXPECT_EQ(m.sb16, nullptr);
  Out8(kBase + 6, 1);
  Out8(kBase + 6, 0);
  EXPECT_EQ(In8(kBase + 0x0A), 0xFF);
}

// sti in a handler lets a higher-priority line in at once; its own line waits for the end.
TEST(HandlerInterrupts, EnableInterruptsInHandlerNestsHigherPriorityOnly) {
  for (bool sti : {false, true}) {
    SCOPED_TRACE(sti);
    Machine& m = Boot(MachineConfig{});
    std::vector<std::string> log;
    bool first = true;
    SetIntVec(0x08, m.RegisterRoutine([&](Regs&) {
      log.push_back("timer");
      Out8(0x20, 0x20);
    }));
    SetIntVec(0x0F, m.RegisterRoutine([&](Regs&) {
      log.push_back("irq7 in");
      if (first) {
        first = false;
        m.pic.Raise(0);
        m.pic.Raise(7);
        if (sti) m.EnableInterruptsInHandler();
      }
      log.push_back("irq7 out");
      Out8(0x20, 0x20);
    }));
    Out8(0x21, static_cast<std::uint8_t>(In8(0x21) & 0x7F));
    m.pic.Raise(7);
    m.Advance(0);
    const std::vector<std::string> expected =
        sti ? std::vector<std::string>{"irq7 in", "timer", "irq7 out", "irq7 in", "irq7 out"}
            : std::vector<std::string>{"irq7 in", "irq7 out", "timer", "irq7 in", "irq7 out"};
    EXPECT_EQ(log, expected);
  }
}

TEST(AudioSinkTest, ResamplingKeepsFrequencyAndAmplitude) {
  AudioSink sink;
  const double src = 1.0e6 / 45.0;
  std::vector<std::int16_t> tone;
  for (int i = 0; i < 22222; ++i) {
    const auto v = static_cast<std::int16_t>(
        std::lround(10000.0 * std::sin(2.0 * std::numbers::pi * 1000.0 * i / src)));
    tone.push_back(v);
    tone.push_back(static_cast<std::int16_t>(-v));
  }
  sink.Push(tone.data(), tone.size() / 2, src);
  std::vector<std::int16_t> out(2 * 24000);
  ASSERT_EQ(sink.Pull(out.data(), 24000, 48000.0), 24000u);
  int crossings = 0;
  int peak = 0;
  for (std::size_t i = 1; i < 24000; ++i) {
    if (out[2 * (i - 1)] < 0 && out[2 * i] >= 0) ++crossings;
    peak = std::max(peak, static_cast<int>(out[2 * i]));
    ASSERT_EQ(out[2 * i + 1], -out[2 * i]) << "channels stay apart";
  }
  EXPECT_NEAR(crossings, 500, 1);  // 0.5 s of 1 kHz
  EXPECT_NEAR(peak, 10000, 100);
  // What was consumed is half the pushed sound.
  EXPECT_NEAR(static_cast<double>(sink.Buffered()), 22222.0 / 2, 2.0);
}

TEST(AudioSinkTest, BoundedWithoutReaderAndSilentWhenEmpty) {
  AudioSink sink;
  std::size_t tapped = 0;
  sink.SetTap([&](const std::int16_t*, std::size_t n, double) { tapped += n; });
  std::vector<std::int16_t> second(2 * 1000, 7);
  for (int i = 0; i < 10; ++i) sink.Push(second.data(), 1000, 1000.0);
  EXPECT_EQ(tapped, 10000u) << "the tap sees everything";
  EXPECT_LE(sink.Buffered(), 4001u);
  EXPECT_EQ(sink.Buffered() + sink.Dropped(), 10000u);

  AudioSink empty;
  std::vector<std::int16_t> out(20, 5);
  EXPECT_EQ(empty.Pull(out.data(), 10, 48000.0), 0u);
  for (std::int16_t v : out) EXPECT_EQ(v, 0);
}

}  // namespace
}  // namespace korvai::pc
