// The player's control interface: device detection and set-up, linking into the interrupt
// and exit chains, the device side of starting and stopping, and the abnormal end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "pc/machine.h"
#include "player/output/control.h"
#include "player/output/mixer.h"
#include "player/song/module.h"
#include "player/song/song.h"
#include "support/machine_fixture.h"
#include "support/s3m_builder.h"

namespace korvai::player {
namespace {

using Environment = std::vector<std::pair<std::string, std::string>>;

// Each test starts on a booted machine with the player's globals reset. BootWith reboots with a
// chosen environment and EMS size, and because the console lambda writes into the fixture,
// console_ keeps collecting text across reboots for Beeps to count.
class ControlTest : public testing::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    // The player's globals are reset after the boot as well, so no device, port, IRQ or tick
    // length from an earlier test carries into this one.
    ResetPlayerState();
  }

  // The default EMS size is 8u << 20, which is 8 MiB. Passing dir_ again means files written with
  // WriteFile stay visible after a reboot.
  void BootWith(Environment environment, std::uint32_t ems_bytes = 8u << 20) {
    pc::MachineConfig config;
    config.current_directory = dir_;
    config.console_output = [this](std::string_view text) { console_ += text; };
    config.environment = std::move(environment);
    config.ems_bytes = ems_bytes;
    machine_ = &pc::Boot(std::move(config));
    // Rebooting alone leaves the player's globals untouched, so they are reset here too.
    ResetPlayerState();
  }

  // The tempo is the only field that differs from the builder's default song. A failed ASSERT here
  // ends only this helper, not the test that called it.
  void LoadSong(std::uint8_t tempo) {
    testing::S3mBuilder s3m;
    s3m.tempo = tempo;
    WriteFile("song.s3m", s3m.Bytes());
    LoadModule("song.s3m");
    ASSERT_EQ(PlayerError, 0);
  }

  // Counts BEL characters in all console output since the fixture started. The abnormal end writes
  // 30 of them.
  std::size_t Beeps() const {
    return static_cast<std::size_t>(std::count(console_.begin(), console_.end(), '\a'));
  }
};

// The result is also what SoundDevice must hold after detection.
struct DetectCase {
  Environment environment;
  std::int16_t request;
  std::int16_t result;
};

TEST_F(ControlTest, DetectSoundDevicePrefersUltrasoundAndTakesTheKindBlasterNames) {
  const std::pair<std::string, std::string> gus{"ULTRASND", "240,3,3,5,5"};
  const std::pair<std::string, std::string> sb{"BLASTER", "A220 I5 D1 T1"};
  // Requests and results as used here: 0 asks for any device, 1 is UltraSound, -1 means none.
  // BLASTER T1 gives 2, and T6 with an H field gives 5.
  const DetectCase cases[] = {
      {{sb, gus}, 0, 1},  // UltraSound first for "any"
      {{gus, sb}, 2, 2},  // a Sound Blaster request skips it
      {{sb}, 3, 2},       // the environment's kind wins
      {{{"BLASTER", "A220 I7 D1 H5 T6"}}, 0, 5},
      {{{"BLASTER", "A220 I7 D1 T6"}}, 0, -1},    // 16-bit without H
      {{{"ULTRASND", "280,3,3,5,5"}, sb}, 0, 2},  // a bad port falls back
      {{}, 0, -1},                                // no probing for "any"
      {{}, 1, 1},                                 // the probe finds the card
      {{gus}, 4, -1},
  };
  // Every case boots a fresh machine with only its own variables set.
  for (const DetectCase& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "request " << c.request << ", " << c.environment.size() << " variables");
    BootWith(c.environment);
    EXPECT_EQ(DetectSoundDevice(c.request), c.result);
    EXPECT_EQ(SoundDevice, c.result);
  }
  // The probe path takes no card at 270h, although ULTRASND may name it.
  BootWith({});
  // Copies the running configuration so that the card's port is the only change.
  pc::MachineConfig config = machine().Config();
  config.gus_port = 0x270;
  machine_ = &pc::Boot(std::move(config));
  EXPECT_EQ(DetectSoundDevice(1), -1);

  // ULTRASND's first field gives port 240h, and its fourth field, the GF1 IRQ, gives 5.
  BootWith({{"ULTRASND", "240,3,3,5,5"}});
  DetectSoundDevice(0);
  EXPECT_EQ(SoundPort, 0x240);
  EXPECT_EQ(SoundIrq, 5);
}

TEST_F(ControlTest, InitSoundDeviceSetsTheMixingLimitsOfTheDetectedKind) {
  struct Case {
    std::int16_t device;
    std::int16_t mode;
    std::uint16_t max_rate, factor;
  };
  // Kinds 2 and 3 share buffer factor 2, while kind 5 uses 4. Both -1 and 6 leave no output mode,
  // a rate of 22222 and factor 0.
  const Case cases[] = {{2, 11, 22222, 2},
                        {3, 11, 45454, 2},
                        {5, 11, 45454, 4},
                        {-1, -1, 22222, 0},
                        {6, -1, 22222, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device);
    // Reset for every case so no limit set by the previous kind remains.
    ResetPlayerState();
    SoundPort = 0x220;
    SoundDevice = c.device;
    InitSoundDevice(c.device);
    EXPECT_EQ(OutputMode, c.mode);
    EXPECT_EQ(MaxMixRate, c.max_rate);
    EXPECT_EQ(DmaBufferFactor, c.factor);
  }
  // The kind comes from SoundDevice, not from the argument.
  ResetPlayerState();
  SoundPort = 0x220;
  SoundDevice = 5;
  InitSoundDevice(2);
  EXPECT_EQ(DmaBufferFactor, 4);
}

TEST_F(ControlTest, InstallPlayerUnmasksTheIrqAndPicksItsVector) {
  struct Case {
    std::uint16_t irq;
    std::uint8_t vector, master_mask, slave_mask;
  };
  // IRQs 0 to 7 take vector 08h plus the IRQ and clear their bit on the master. IRQs 8 to 15 take
  // 70h plus (IRQ - 8), clear their bit on the slave and also clear master bit 2. For example, IRQ
  // 10 gives vector 72h with masks FBh and FBh.
  const Case cases[] = {
      {0, 0x08, 0xFE, 0xFF}, {5, 0x0D, 0xDF, 0xFF},  {7, 0x0F, 0x7F, 0xFF},
      {9, 0x71, 0xFB, 0xFD}, {10, 0x72, 0xFB, 0xFB}, {15, 0x77, 0xFB, 0x7F},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.irq);
    Reboot();
    ResetPlayerState();
    SoundIrq = c.irq;
    pc::Out8(0x21, 0xFF);  // so the cascade line shows
    pc::Out8(0xA1, 0xFF);
    // The vector as it stood before install must come back as SavedSoundVector.
    const pc::FarPtr before = pc::GetIntVec(c.vector);
    InstallPlayer();
    EXPECT_EQ(SoundVector, c.vector);
    EXPECT_EQ(machine().pic.Mask(0), c.master_mask);
    EXPECT_EQ(machine().pic.Mask(1), c.slave_mask);
    EXPECT_EQ(SavedSoundVector, before);
    ShutdownPlayer();
    EXPECT_EQ(machine().pic.Mask(0), c.master_mask) << "the mask stays as it was left";
  }
}

// Install puts the player's exit handler in front of the earlier one and keeps that one in
// SavedExitHandler. After shutdown, a plain halt runs only the earlier routine and never beeps.
TEST_F(ControlTest, ShutdownPlayerUnlinksTheExitHandler) {
  int earlier_ran = 0;
  const pc::FarPtr earlier = machine().RegisterRoutine([&](pc::Regs&) { ++earlier_ran; });
  pc::dos::SetExitProc(earlier);
  InstallPlayer();
  EXPECT_NE(pc::dos::GetExitProc(), earlier);
  EXPECT_EQ(SavedExitHandler, earlier);
  ShutdownPlayer();
  EXPECT_EQ(pc::dos::GetExitProc(), earlier);
  EXPECT_EQ(RunProgram([] { pc::dos::Halt(0); }), 0);
  EXPECT_EQ(earlier_ran, 1);
  EXPECT_EQ(Beeps(), 0u);
}

// Halting while a song plays runs the player's handler, which beeps 30 times, stops the music and
// restores vector 0Dh. Only after that does the earlier handler run.
TEST_F(ControlTest, AnEndBeforeShutdownBeepsAndHandsTheChainOn) {
  int earlier_ran = 0;
  pc::dos::SetExitProc(machine().RegisterRoutine([&](pc::Regs&) {
    ++earlier_ran;
    EXPECT_EQ(Beeps(), 30u) << "the player's handler ran first";
  }));
  SoundIrq = 5;
  const pc::FarPtr vector_before = pc::GetIntVec(0x0D);
  InstallPlayer();
  LoadSong(125);
  StartMusic();
  // The vector is overwritten after install, so the final check shows the exit path writes back
  // the saved value.
  pc::SetIntVec(0x0D, machine().RegisterRoutine([](pc::Regs&) {}));
  EXPECT_EQ(RunProgram([] { pc::dos::Halt(1); }), 1);
  EXPECT_EQ(Beeps(), 30u);
  EXPECT_EQ(earlier_ran, 1);
  EXPECT_EQ(pc::GetIntVec(0x0D), vector_before);
  EXPECT_EQ(MusicPlaying.load(), 0);
  EXPECT_EQ(LastVoice, -1);
}

// With OutputMode 11 the rate is 22222, and each tick is rate x 10 / (tempo x 4). At tempo 150
// that is 370, and at tempo 125 it is 444.
TEST_F(ControlTest, StartAndStopMusicSetTheMixerTickLength) {
  InstallPlayer();
  OutputMode = 11;
  StartMusic();  // nothing loaded: nothing happens
  EXPECT_EQ(MusicPlaying.load(), 0);

  LoadSong(150);
  StartMusic();
  EXPECT_EQ(MusicPlaying.load(), 1);
  EXPECT_EQ(SamplesPerTick, 370);  // 22222 x 10 / 600
  EXPECT_EQ(LastVoice, Song.header.NumChannels - 1);

  // Sentinel values show that a second start while playing changes nothing.
  CurrentOrder = 7;
  SamplesPerTick = 1;
  StartMusic();  // already playing: nothing happens
  EXPECT_EQ(CurrentOrder.load(), 7);
  EXPECT_EQ(SamplesPerTick, 1);

  StopMusic();
  EXPECT_EQ(MusicPlaying.load(), 0);
  EXPECT_EQ(LastVoice, -1);
  EXPECT_EQ(SamplesPerTick, 444);  // tempo 125
  StopMusic();
  EXPECT_EQ(SamplesPerTick, 444);

  // CurrentOrder goes from 7 back to 0.
  StartMusic();  // again after a stop: from the start
  EXPECT_EQ(CurrentOrder.load(), 0);
  EXPECT_EQ(MusicPlaying.load(), 1);
  ShutdownPlayer();  // stops a playing song first
  EXPECT_EQ(MusicPlaying.load(), 0);
  EXPECT_EQ(LastVoice, -1);
}

// Stopping with nothing loaded still clears LastVoice and restores the tempo-125 tick length.
TEST_F(ControlTest, StopMusicWithoutASongIsSafe) {
  InstallPlayer();
  OutputMode = 11;
  SamplesPerTick = 1;
  StopMusic();
  EXPECT_EQ(LastVoice, -1);
  EXPECT_EQ(SamplesPerTick, 444);
  ShutdownPlayer();
}

TEST_F(ControlTest, SoundBlasterWithoutEmsEndsWithExitCodeOneAndBeeps) {
  // With 0 bytes of EMS, InstallPlayer ends the program with code 1 and 30 beeps. It leaves vector
  // 0Dh as it was and the exit chain empty.
  BootWith({{"BLASTER", "A220 I5 D1 T1"}}, 0);
  const pc::FarPtr vector_before = pc::GetIntVec(0x0D);
  const int code = RunProgram([] {
    InitPlayerUnit();
    InitSoundDevice(DetectSoundDevice(0));
    InstallPlayer();
  });
  EXPECT_EQ(code, 1);
  EXPECT_EQ(Beeps(), 30u);
  EXPECT_EQ(pc::GetIntVec(0x0D), vector_before);
  EXPECT_TRUE(pc::dos::GetExitProc().IsNull());
}

TEST_F(ControlTest, ShutdownPlayerRestoresTheCardsVector) {
  // BLASTER with I7 takes vector 0Fh. After shutdown, both that vector and the exit chain are
  // back, so a later normal halt gives code 0 and no beeps.
  BootWith({{"BLASTER", "A220 I7 D1 H5 T6"}});
  const pc::FarPtr vector_before = pc::GetIntVec(0x0F);
  const pc::FarPtr exit_before = pc::dos::GetExitProc();
  InitPlayerUnit();
  InitSoundDevice(DetectSoundDevice(0));
  InstallPlayer();
  EXPECT_EQ(SoundVector, 0x0F);
  EXPECT_NE(pc::GetIntVec(0x0F), vector_before) << "the card's handler is installed";
  ShutdownPlayer();
  EXPECT_EQ(pc::GetIntVec(0x0F), vector_before);
  EXPECT_EQ(pc::dos::GetExitProc(), exit_before);
  EXPECT_EQ(RunProgram([] { pc::dos::Halt(0); }), 0);
  EXPECT_EQ(Beeps(), 0u);
}

}  // namespace
}  // namespace korvai::player
