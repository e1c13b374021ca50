// A machine with an UltraSound announced in ULTRASND, the player's state reset, and the GF1's
// registers at hand for reading back what the driver wrote.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "pc/machine.h"
#include "player/output/control.h"
#include "player/output/gus.h"
#include "player/output/gus_timer.h"
#include "player/output/mixer.h"
#include "player/song/module.h"
#include "player/song/song.h"
#include "support/machine_fixture.h"

namespace korvai::testing {

inline constexpr std::uint16_t kGusBase = 0x240;
inline constexpr const char* kGusWithIrq = "240,3,3,5,5";  // --sound gus
inline constexpr const char* kGusWithPit = "240,3,3,5";    // --sound gus-pit

class GusTest : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    BootWith(kGusWithIrq);
  }

  // A fresh machine whose environment holds ULTRASND (none when empty), with the card at the
  // port, the player reset.
  void BootWith(const std::string& ultrasnd, std::uint16_t gus_port = kGusBase) {
    pc::MachineConfig config;
    config.current_directory = dir_;
    config.gus_port = gus_port;
    if (gus_port == config.sound_blaster.port) config.sound_blaster.port = 0;
    config.console_output = [this](std::string_view text) { console_ += text; };
    if (!ultrasnd.empty()) config.environment = {{"ULTRASND", ultrasnd}};
    machine_ = &pc::Boot(std::move(config));
    player::ResetPlayerState();
  }

  // The shell's order of calls up to InstallPlayer.
  void Install() {
    using namespace player;
    InitSoundDevice(DetectSoundDevice(0));
    InstallPlayer();
  }

  // Loads the module from bytes and starts it.
  void Play(const std::vector<std::uint8_t>& module) {
    WriteFile("song.s3m", module);
    player::LoadModule("song.s3m");
    ASSERT_EQ(player::PlayerError, 0);
    player::StartMusic();
  }

  // Advances the machine to an absolute time.
  void RunTo(pc::MachineTime t) { machine().Advance(t - machine().Now()); }

  // GF1 registers of a voice, read back at + 80h.
  std::uint8_t Read8(std::uint8_t voice, std::uint8_t reg) {
    pc::Out8(kGusBase + 0x102, voice);
    pc::Out8(kGusBase + 0x103, static_cast<std::uint8_t>(reg | 0x80));
    return pc::In8(kGusBase + 0x105);
  }
  std::uint16_t Read16(std::uint8_t voice, std::uint8_t reg) {
    pc::Out8(kGusBase + 0x102, voice);
    pc::Out8(kGusBase + 0x103, static_cast<std::uint8_t>(reg | 0x80));
    return pc::In16(kGusBase + 0x104);
  }
  // A voice register pair as a DRAM byte address.
  std::uint32_t ReadAddress(std::uint8_t voice, std::uint8_t high_register) {
    const std::uint32_t high = Read16(voice, high_register);
    const std::uint32_t low = Read16(voice, static_cast<std::uint8_t>(high_register + 1));
    return high << 7 | low >> 9;
  }
  std::uint8_t ReadGlobal(std::uint8_t reg) {
    pc::Out8(kGusBase + 0x103, reg);
    return pc::In8(kGusBase + 0x105);
  }
};

}  // namespace korvai::testing
