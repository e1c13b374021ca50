// The Sound Blaster driver: BLASTER parsing, the bytes it sends the DSP and the 8237, and its
// end-of-block interrupt.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "pc/machine.h"
#include "player/output/blaster.h"
#include "player/output/control.h"
#include "player/output/mixer.h"
#include "player/song/module.h"
#include "support/machine_fixture.h"
#include "support/s3m_builder.h"

namespace korvai::player {
namespace {

struct PortWrite {
  std::uint16_t port = 0;
  std::uint8_t value = 0;
  friend bool operator==(const PortWrite&, const PortWrite&) = default;
};

void PrintTo(const PortWrite& w, std::ostream* os) {
  *os << std::hex << "(" << w.port << "," << int{w.value} << ")";
}

class BlasterTest : public testing::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    ResetPlayerState();
  }

  // A fresh machine whose environment holds BLASTER; without the card model the test
  // stands in for it at 220h.
  void BootWithBlaster(const std::string& blaster, bool card = false) {
    pc::MachineConfig config;
    if (!card) config.sound_blaster.port = 0;
    config.current_directory = dir_;
    config.console_output = [this](std::string_view text) { console_ += text; };
    config.environment = {{"BLASTER", blaster}};
    machine_ = &pc::Boot(std::move(config));
  }

  void BootWithoutCard() { BootWithBlaster("", false); }

  // Records what reaches the card at 220h; the DSP never reads busy.
  void RecordPorts() {
    const auto record = [this](std::uint16_t p, std::uint8_t v) noexcept {
      writes_.push_back({p, v});
    };
    const auto read = [this](std::uint16_t p) noexcept -> std::uint8_t {
      reads_.push_back(p);
      return dsp_status_;
    };
    machine().ports.Map({0x220, 0x22F, read, record});
  }

  // The bytes written to the DSP's command port, in order.
  std::vector<std::uint8_t> DspBytes() const {
    std::vector<std::uint8_t> out;
    for (const PortWrite& w : writes_) {
      if (w.port == 0x22C) out.push_back(w.value);
    }
    return out;
  }
  std::vector<PortWrite> writes_;
  std::vector<std::uint16_t> reads_;
  std::uint8_t dsp_status_ = 0x00;
};

struct ParseCase {
  const char* blaster;
  std::int16_t result;
  std::uint16_t port, irq, dma;
  std::int16_t device;
};

TEST_F(BlasterTest, ParseBlasterReadsEachFieldAfterItsLetter) {
  const ParseCase cases[] = {
      {"A220 I5 D1 T4", 2, 0x220, 5, 1, 2},     // type 4 is none of 2, 3, 6
      {"A220 I7 D1 H5 T6", 5, 0x220, 7, 5, 5},  // the 16-bit channel replaces D
      {"A220 I5 D1 T6", -1, 0x220, 5, 1, -1},   // 16-bit without H: no device
      {"A220 I5 D1 H0 T6", -1, 0x220, 5, 1, -1},
      {"A280 I5 D1 T1", -1, 0, 0, 0, -1},  // 280 is not a port
      {"A225 I5 D1 T1", -1, 0, 0, 0, -1},
      {"A220 I0 D1", -1, 0, 0, 0, -1},
      {"A220 I5 D0 T1", -1, 0, 5, 0, -1},  // the IRQ stays stored
      {"A220 I5 D1", 2, 0x220, 5, 1, 2},   // no T: plain 8-bit
      {"A240 I7 D3 T2", 3, 0x240, 7, 3, 3},
      {"A260 I5 D1 T3 H7", 3, 0x260, 5, 1, 3},  // H only counts for type 6
      {"A210 I10 D1 T1", 2, 0x210, 1, 1, 2},    // one character: I10 is IRQ 1
      {"T1 I5 A220 D1", 2, 0x220, 5, 1, 2},     // order does not matter
      {"I5 D1 T1", -1, 0, 0, 0, -1},            // no A: the start "I5 " is no number
      {"A220 D1 T1", -1, 0, 0, 0, -1},          // no I: reads the "A"
      {"A220 IX D1", -1, 0, 0, 0, -1},
      {"", -1, 0, 0, 0, -1},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.blaster);
    BootWithBlaster(c.blaster);
    ResetPlayerState();
    EXPECT_EQ(ParseBlaster(), c.result);
    EXPECT_EQ(SoundPort, c.port);
    EXPECT_EQ(SoundIrq, c.irq);
    EXPECT_EQ(SoundDma, c.dma);
    EXPECT_EQ(SoundDevice, c.device);
  }
}

TEST(DspTimeConstant, IsTheSamplePeriodFrom256) {
  EXPECT_EQ(DspTimeConstant(22222), 211);
  EXPECT_EQ(DspTimeConstant(45454), 234);
  EXPECT_EQ(DspTimeConstant(8000), 131);
}

struct KindCase {
  std::int16_t device;
  std::vector<std::uint8_t> start, next, stop;
  std::uint16_t ack_port;
};

TEST_F(BlasterTest, EachKindSendsItsCommandStreams) {
  const KindCase cases[] = {
      {2, {0x40, 211, 0x14, 0xFF, 0x03}, {0x14, 0xFF, 0x03}, {0xD3, 0xD0}, 0x22E},
      {3,
       {0x40, 211, 0x48, 0xFF, 0x03, 0x91},
       {0x48, 0xFF, 0x03, 0x91},
       {0xD3, 0xD0, 0xDA, 0xD0},
       0x22E},
      {5,
       {0x40, 211, 0xB0, 0x00, 0xFF, 0x03},
       {0xB0, 0x00, 0xFF, 0x03},
       {0xD3, 0xD5, 0xD9, 0xD5},
       0x22F},
      {4, {0x40, 211, 0x14, 0xFF, 0x03}, {0x14, 0xFF, 0x03}, {0xD3, 0xD0}, 0x22E},
  };
  for (const KindCase& c : cases) {
    SCOPED_TRACE(c.device);
    BootWithoutCard();
    ResetPlayerState();
    writes_.clear();
    reads_.clear();
    RecordPorts();
    SoundPort = 0x220;
    SoundDevice = c.device;

    DspStartOutput();
    EXPECT_EQ(DspBytes(), c.start);
    for (const std::uint16_t port : reads_) EXPECT_EQ(port, 0x22C) << "start acknowledges nothing";

    writes_.clear();
    reads_.clear();
    DspNextBlock();
    EXPECT_EQ(DspBytes(), c.next);
    ASSERT_FALSE(reads_.empty());
    EXPECT_EQ(reads_.front(), c.ack_port);

    writes_.clear();
    DspStopOutput();
    EXPECT_EQ(DspBytes(), c.stop);
    const std::vector<PortWrite> reset{{0x226, 1}, {0x226, 0}};
    std::vector<PortWrite> reset_writes;
    for (const PortWrite& w : writes_) {
      if (w.port == 0x226) reset_writes.push_back(w);
    }
    EXPECT_EQ(reset_writes, reset) << "the stop ends with a DSP reset";
  }
}

TEST_F(BlasterTest, DspWriteGivesUpOnABusyCardAndWritesAnyway) {
  BootWithoutCard();
  RecordPorts();
  SoundPort = 0x220;
  dsp_status_ = 0x80;
  DspWrite(0xD1);
  EXPECT_EQ(reads_.size(), 59999u);
  EXPECT_EQ(DspBytes(), std::vector<std::uint8_t>{0xD1});
}

TEST_F(BlasterTest, DspResetHoldsTheLineForABiosTick) {
  BootWithoutCard();
  std::vector<std::uint32_t> ticks_at_write;
  const pc::FarPtr ticks = pc::MakeFarPtr(0x40, 0x6C);
  machine().ports.Map({0x226, 0x226, nullptr, [&](std::uint16_t, std::uint8_t) noexcept {
                         ticks_at_write.push_back(machine().memory.Read32(ticks));
                       }});
  SoundPort = 0x220;
  const std::uint32_t before = machine().memory.Read32(ticks);
  DspReset();
  ASSERT_EQ(ticks_at_write.size(), 2u);
  EXPECT_EQ(ticks_at_write[0], before);
  EXPECT_EQ(ticks_at_write[1], before + 1);
  EXPECT_EQ(machine().memory.Read32(ticks), before + 2);
}

TEST_F(BlasterTest, DspResetEndsWhenTheClockCannotMove) {
  SoundPort = 0x220;
  pc::InterruptsOff cli;
  DspReset();  // the BIOS clock is frozen; the wait is bounded
  SUCCEED();
}

TEST_F(BlasterTest, DmaProgramsTheControllerOfTheChannel) {
  const pc::Dma& dma = machine().dma;
  Mixer.DmaBufferPage = 0x05;
  Mixer.DmaBufferOffset = 0x1234;

  SoundDma = 1;
  Mixer.DmaHalfOffset = 0;
  DmaProgram();
  EXPECT_EQ(dma.LinearAddress(1), 0x51234u);
  EXPECT_EQ(dma.CurrentCount(1), 1023) << "one block of bytes";
  EXPECT_EQ(dma.Mode(1), 0x49) << "single, increment, no auto-initialise, read";
  EXPECT_FALSE(dma.Masked(1));

  Mixer.DmaHalfOffset = 1024;
  DmaSetAddress();
  EXPECT_EQ(dma.LinearAddress(1), 0x51634u);
  EXPECT_EQ(dma.Mode(1), 0x49);
  EXPECT_FALSE(dma.Masked(1));
  DmaMaskChannel();
  EXPECT_TRUE(dma.Masked(1));

  // The address wraps inside its page: the page register never carries.
  Mixer.DmaBufferOffset = 0xFC00;
  DmaProgram();
  DmaSetAddress();
  EXPECT_EQ(dma.LinearAddress(1), 0x50000u);

  // 16-bit channels: the second controller, addresses and counts in words.
  SoundDma = 5;
  Mixer.DmaBufferPage = 0x06;
  Mixer.DmaBufferOffset = 0x7E00;  // word address of linear 6FC00h
  Mixer.DmaHalfOffset = 0;
  DmaProgram();
  EXPECT_EQ(dma.LinearAddress(5), 0x6FC00u);
  EXPECT_EQ(dma.CurrentCount(5), 2047) << "the whole buffer in words";
  EXPECT_EQ(dma.Mode(5), 0x49);
  EXPECT_FALSE(dma.Masked(5));
  EXPECT_FALSE(dma.Masked(1)) << "the other controller is left alone";

  Mixer.DmaHalfOffset = 1024;
  DmaSetAddress();
  EXPECT_EQ(dma.LinearAddress(5), 0x70400u);
  DmaMaskChannel();
  EXPECT_TRUE(dma.Masked(5));
}

// Through the whole start: the environment, the device set-up, the install.
class BlasterOutputTest : public BlasterTest {
 protected:
  void Install(const std::string& blaster) {
    BootWithBlaster(blaster);
    ResetPlayerState();
    RecordPorts();
    InitSoundDevice(DetectSoundDevice(0));
    writes_.clear();
    reads_.clear();
    InstallPlayer();
  }
  // Raises the card's IRQ and lets the machine deliver it.
  void RaiseCardIrq() {
    machine().pic.Raise(SoundIrq);
    pc::InterruptsOff cli;  // delivery happens when the last guard goes
  }
};

TEST_F(BlasterOutputTest, StartPointsTheDmaAtTheBufferWithinOnePage) {
  for (const char* blaster : {"A220 I5 D1 T1", "A220 I7 D1 H5 T6"}) {
    SCOPED_TRACE(blaster);
    Install(blaster);
    const std::uint32_t linear = Mixer.DmaBuffer.Linear();
    if (SoundDevice == 5) {
      EXPECT_EQ((std::uint32_t{Mixer.DmaBufferPage} << 16) + 2u * Mixer.DmaBufferOffset, linear);
      EXPECT_LE(Mixer.DmaBufferOffset, 65536u - 1024u * 4u / 2u) << "crosses a word page";
    } else {
      EXPECT_EQ((std::uint32_t{Mixer.DmaBufferPage} << 16) + Mixer.DmaBufferOffset, linear);
      EXPECT_LE(Mixer.DmaBufferOffset, 65536u - 1024u * 2u);
    }
    EXPECT_EQ(MixRate, 22222);
    ShutdownPlayer();
  }
}

TEST_F(BlasterOutputTest, StartSendsResetSpeakerPauseThenTheFirstBlock) {
  Install("A220 I5 D1 T1");
  EXPECT_EQ(DspBytes(), (std::vector<std::uint8_t>{0xD1, 0xD0, 0x40, 211, 0x14, 0xFF, 0x03}));
  ASSERT_FALSE(reads_.empty());
  EXPECT_EQ(reads_.front(), 0x22E) << "a pending interrupt is cleared first";
  EXPECT_NE(pc::GetIntVec(0x0D), SavedSoundVector);
  ShutdownPlayer();

  Install("A220 I7 D1 H5 T6");
  EXPECT_EQ(DspBytes(), (std::vector<std::uint8_t>{0xD1, 0xD5, 0x40, 211, 0xB0, 0x00, 0xFF, 0x03}));
  ASSERT_GE(reads_.size(), 2u);
  EXPECT_EQ(reads_[0], 0x22E);
  EXPECT_EQ(reads_[1], 0x22F);
  ShutdownPlayer();
}

TEST_F(BlasterOutputTest, RateIsClampedAndRoundedToWholeMicroseconds) {
  BootWithBlaster("A220 I5 D1 T2");
  ResetPlayerState();
  RecordPorts();
  InitSoundDevice(DetectSoundDevice(0));
  MixRate = 44100;  // 22.67 us: the period rounds down to 22 us
  InstallPlayer();
  EXPECT_EQ(MixRate, 45454);
  ShutdownPlayer();

  ResetPlayerState();
  BootWithBlaster("A220 I5 D1 T1");
  RecordPorts();
  InitSoundDevice(DetectSoundDevice(0));
  MixRate = 45454;  // above what a plain card allows
  InstallPlayer();
  EXPECT_EQ(MixRate, 22222);
  ShutdownPlayer();
}

// Asked for stereo, the Pro gets its mixer chip's switch, twice the rate for its two sides
// in turn and blocks of 2048 samples; the 16 its mode byte at the same rate; the plain card
// stays mono.
TEST_F(BlasterOutputTest, StereoDrivesEachCardAsItCan) {
  struct Case {
    const char* blaster;
    bool stereo;
    std::uint16_t rate;
    std::vector<std::uint8_t> start;
    std::uint16_t dma_count;  // the channel's: the block in bytes, the buffer in words
  };
  const Case cases[] = {
      {"A220 I5 D1 T2", true, 22727, {0xD1, 0xD0, 0x40, 234, 0x48, 0xFF, 0x07, 0x91}, 2047},
      {"A220 I7 D1 H5 T6", true, 22222, {0xD1, 0xD5, 0x40, 211, 0xB0, 0x20, 0xFF, 0x07}, 4095},
      {"A220 I5 D1 T1", false, 22222, {0xD1, 0xD0, 0x40, 211, 0x14, 0xFF, 0x03}, 1023},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.blaster);
    BootWithBlaster(c.blaster);
    ResetPlayerState();
    RecordPorts();
    InitSoundDevice(DetectSoundDevice(0));
    writes_.clear();
    Mixer.Stereo = true;
    InstallPlayer();
    EXPECT_EQ(Mixer.Stereo, c.stereo);
    EXPECT_EQ(MixRate, c.rate);
    EXPECT_EQ(DspBytes(), c.start);
    EXPECT_EQ(Mixer.DmaBufferBytes, (SoundDevice == 5 ? 4096u : 2048u) * (c.stereo ? 2 : 1));
    const pc::Dma& dma = machine().dma;
    EXPECT_EQ(dma.CurrentCount(SoundDma), c.dma_count);
    // The second half lies a block of frames on.
    Mixer.DmaHalfOffset = Mixer.MixBlockLength;
    DmaSetAddress();
    EXPECT_EQ(dma.LinearAddress(SoundDma), Mixer.DmaBuffer.Linear() + Mixer.DmaBufferBytes / 2);
    std::vector<PortWrite> mixer_chip;
    for (const PortWrite& w : writes_) {
      if (w.port == 0x224 || w.port == 0x225) mixer_chip.push_back(w);
    }
    const std::vector<PortWrite> pro_on{{0x224, 0x0E}, {0x224, 0x0E}, {0x225, 0x02}};
    EXPECT_EQ(mixer_chip, SoundDevice == 3 ? pro_on : std::vector<PortWrite>{});
    writes_.clear();
    ShutdownPlayer();
    mixer_chip.clear();
    for (const PortWrite& w : writes_) {
      if (w.port == 0x225) mixer_chip.push_back(w);
    }
    const std::vector<PortWrite> pro_off{{0x225, 0x00}};
    EXPECT_EQ(mixer_chip, SoundDevice == 3 ? pro_off : std::vector<PortWrite>{})
        << "the switch goes off again";
  }
}

TEST_F(BlasterOutputTest, InterruptStartsTheNextBlockThenMixesAndEndsTheInterrupt) {
  for (const char* blaster : {"A220 I5 D1 T1", "A220 I9 D1 T1"}) {
    SCOPED_TRACE(blaster);
    Install(blaster);
    writes_.clear();
    reads_.clear();
    RaiseCardIrq();
    EXPECT_EQ(DspBytes(), (std::vector<std::uint8_t>{0x14, 0xFF, 0x03}));
    EXPECT_EQ(Mixer.DmaHalfOffset, 1024) << "the other half is rendered next";
    // The DMA was pointed at the half rendered before: the first.
    EXPECT_EQ(machine().dma.LinearAddress(1), Mixer.DmaBuffer.Linear());
    EXPECT_EQ(machine().pic.InService(0), 0) << "end of interrupt at the first controller";
    EXPECT_EQ(machine().pic.InService(1), 0) << "and at the second for IRQ 8 and up";

    RaiseCardIrq();
    EXPECT_EQ(Mixer.DmaHalfOffset, 0);
    EXPECT_EQ(machine().dma.LinearAddress(1), Mixer.DmaBuffer.Linear() + 1024);
    ShutdownPlayer();
  }
}

// With the card model: the song's clock is the card's sample clock.
TEST_F(BlasterOutputTest, TheCardsInterruptsDriveTheSong) {
  for (const char* blaster : {"A220 I7 D1 T1", "A220 I7 D1 T2", "A220 I7 D1 H5 T6"}) {
    SCOPED_TRACE(blaster);
    BootWithBlaster(blaster, true);
    ResetPlayerState();
    InitSoundDevice(DetectSoundDevice(0));
    InstallPlayer();
    testing::S3mBuilder s3m;  // speed 6, tempo 125: a row every 120 ms
    WriteFile("song.s3m", s3m.Bytes());
    LoadModule("song.s3m");
    ASSERT_EQ(PlayerError, 0);
    StartMusic();
    machine().Advance(pc::SecondsToTime(1.0));
    // 22222 samples a second in 1024-sample blocks, two of them silence first: rows 0..7.
    EXPECT_GE(CurrentRow.load(), 6);
    EXPECT_LE(CurrentRow.load(), 8);
    EXPECT_EQ(machine().pic.InService(0), 0);
    StopMusic();
    ShutdownPlayer();
    FreeModule();
    const std::uint8_t row = CurrentRow.load();
    machine().Advance(pc::SecondsToTime(0.5));
    EXPECT_EQ(CurrentRow.load(), row) << "stopped for good";
  }
}

}  // namespace
}  // namespace korvai::player
