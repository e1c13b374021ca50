// The emulated cards are set up as the machine's BLASTER and ULTRASND announce them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/show/show_options.h"

namespace korvai::host {
namespace {

struct FitCase {
  const char* blaster;
  const char* ultrasnd;
  std::uint16_t sb_port;
  int irq, dma8, dma16;
  std::uint16_t gus_port;
};

TEST(FitSoundCardsTest, JumpersFollowTheEnvironment) {
  // A card not announced is not fitted: port 0.
  const FitCase cases[] = {
      {"A220 I7 D1 H5 T6", nullptr, 0x220, 7, 1, 5, 0},
      {"A240 I5 D3 H7 T6", nullptr, 0x240, 5, 3, 7, 0},
      {"a260 i10 d0 t2", nullptr, 0x260, 10, 0, 5, 0},  // lower case, no H
      {"AXYZ I99 D9 H1", nullptr, 0x220, 7, 1, 5, 0},   // unreadable fields keep defaults
      {"I5 A2", nullptr, 0x220, 5, 1, 5, 0},            // a port out of range too
      {nullptr, "220,1,1,5,5", 0, 7, 1, 5, 0x220},
      {nullptr, "260,3,3,11,5", 0, 7, 1, 5, 0x260},
      {nullptr, "245,3,3,5,5", 0, 7, 1, 5, 0x240},  // not a card's port
      {nullptr, "", 0, 7, 1, 5, 0x240},
      {"A220 I5 D1", "240,3,3,5,5", 0x220, 5, 1, 5, 0x240},  // both
  };
  for (const FitCase& c : cases) {
    SCOPED_TRACE(c.blaster != nullptr ? c.blaster : c.ultrasnd);
    pc::MachineConfig config;
    if (c.blaster != nullptr) config.environment.emplace_back("BLASTER", c.blaster);
    if (c.ultrasnd != nullptr) config.environment.emplace_back("ULTRASND", c.ultrasnd);
    FitSoundCards(config);
    EXPECT_EQ(config.sound_blaster.port, c.sb_port);
    EXPECT_EQ(config.sound_blaster.irq, c.irq);
    EXPECT_EQ(config.sound_blaster.dma8, c.dma8);
    EXPECT_EQ(config.sound_blaster.dma16, c.dma16);
    EXPECT_EQ(config.gus_port, c.gus_port);
  }
}

using Environment = std::vector<std::pair<std::string, std::string>>;

TEST(SoundEnvironmentTest, TheHostsVariablesUnlessACardIsPickedAndEmptyCountsAsUnset) {
  struct Case {
    const char* blaster;   // nullptr: not set
    const char* ultrasnd;  // nullptr: not set
    std::optional<std::string> sound;
    Environment expected;
  };
  const Environment sb16 = {{"BLASTER", "A220 I7 D1 H5 T6"}};
  const Case cases[] = {
      {nullptr, nullptr, std::nullopt, sb16},
      {"", "", std::nullopt, sb16},
      {"", "240,3,3,5,5", std::nullopt, {{"ULTRASND", "240,3,3,5,5"}}},
      {"A220 I5 D1 T1", "", std::nullopt, {{"BLASTER", "A220 I5 D1 T1"}}},
      {"A220 I5 D1 T1", nullptr, "gus-pit", {{"ULTRASND", "240,3,3,5"}}},
      {"A220 I5 D1 T1", nullptr, "none", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(&c - cases);
    for (const auto& [name, value] : {std::pair{"BLASTER", c.blaster}, {"ULTRASND", c.ultrasnd}}) {
      if (value != nullptr) {
        setenv(name, value, 1);
      } else {
        unsetenv(name);
      }
    }
    EXPECT_EQ(SoundEnvironment(c.sound), c.expected);
  }
  unsetenv("BLASTER");
  unsetenv("ULTRASND");
}

}  // namespace
}  // namespace korvai::host
