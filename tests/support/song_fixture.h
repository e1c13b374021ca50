// A fresh machine with a song loaded from a module built in code and started, ready for
// ticks: the player as the show sets it up, without a sound device.
#pragma once

#include <string>
#include <vector>

#include "player/output/control.h"
#include "player/song/module.h"
#include "player/song/song.h"
#include "support/machine_fixture.h"
#include "support/mod_builder.h"
#include "support/s3m_builder.h"

namespace korvai::testing {

class SongTest : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    player::ResetPlayerState();
  }

  // Loads the bytes as a module and starts playing; fails the test if the load fails.
  void Start(const std::vector<std::uint8_t>& module_bytes, const std::string& name = "song") {
    WriteFile(name, module_bytes);
    player::InstallPlayer();
    player::LoadModule(name);
    ASSERT_EQ(player::PlayerError, 0) << "the module did not load";
    player::StartMusic();
  }
  void Start(const S3mBuilder& s3m) { Start(s3m.Bytes(), "song.s3m"); }

  std::uint8_t Order() const { return player::CurrentOrder; }
  std::uint8_t Row() const { return player::CurrentRow; }
};

}  // namespace korvai::testing
