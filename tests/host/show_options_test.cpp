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

namespace korvai::host {
namespace {

std::optional<ShowOptions> Parse(std::vector<std::string> args, int& exit_code) {
  args.insert(args.begin(), "korvai");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  exit_code = -1;
  return ParseShowOptions(static_cast<int>(argv.size()), argv.data(), exit_code);
}

// The capture's options: what each takes, and what each needs beside it; --fps keeps pacing
// a window whatever it is, and with --record it is also the video's rate.
TEST(ParseShowOptionsTest, CaptureOptionsAndWhatTheyNeed) {
  struct Case {
    std::vector<std::string> args;
    bool accepted;
  };
  const Case cases[] = {
      {{"--record", "a.mp4", "--size", "1600x1200", "--fps", "60", "--crt"}, true},
      {{"--record", "a.mp4", "--fps", "60", "--blend"}, true},
      {{"--record", "a.mkv", "--lossless"}, true},
      {{"--frames", "d", "--size", "1280x960", "--crt"}, true},
      {{"--fps", "144"}, true},  // a window's pacing, as before
      {{"--fps", "0"}, true},
      {{"--size", "1280x960"}, false},  // nothing to shape
      {{"--crt"}, false},
      {{"--record", "a.mp4", "--size", "1920x1080"}, false},
      {{"--record", "a.mp4", "--lossless"}, false},  // .mkv only
      {{"--lossless"}, false},
      {{"--record", "a.mp4", "--fps", "75"}, false},  // more than the VGA shows
      {{"--record", "a.mp4", "--fps", "59.94"}, false},
      {{"--record", "a.mp4", "--fps", "0"}, false},
      {{"--record", "a.mp4", "--blend"}, false},  // at 70 there is nothing to mix
      {{"--frames", "d", "--fps", "60", "--blend"}, false},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    int exit_code = 0;
    const std::optional<ShowOptions> options = Parse(c.args, exit_code);
    EXPECT_EQ(options.has_value(), c.accepted);
    if (!c.accepted) {
      EXPECT_EQ(exit_code, 2);
    }
  }
  int exit_code = 0;
  const std::optional<ShowOptions> options =
      Parse({"--record", "a.mkv", "--size", "2880x2160", "--fps", "60", "--lossless"}, exit_code);
  ASSERT_TRUE(options);
  EXPECT_EQ(options->width, 2880);
  EXPECT_EQ(options->height, 2160);
  EXPECT_EQ(options->fps, 60.0);
  EXPECT_TRUE(options->lossless);
  // Without the options, the defaults of before.
  const std::optional<ShowOptions> plain = Parse({"--record", "a.mp4"}, exit_code);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->width, 0);
  EXPECT_EQ(plain->fps, 70.0);
  EXPECT_FALSE(plain->blend || plain->lossless || plain->crt);
}

}  // namespace
}  // namespace korvai::host
