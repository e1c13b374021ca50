// The picture warp with the motto words: the entry's pictures and palettes, the warp's bands
// and colour range, the word of each quarter pattern, and the palette after each frame.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pc/keyboard.h"
#include "pc/machine.h"
#include "pictures.h"
#include "scenes/conventions.h"
#include "scenes/motto_warp.h"
#include "scenes/scenes.h"
#include "shell/lettering.h"
#include "shell/picture.h"
#include "shell/screen.h"
#include "shell/tables.h"
#include "support/scene_setup.h"

namespace korvai::scenes {
namespace {

using shell::CosTableLong;
using shell::RowStart320;
using shell::RowStart80;
using shell::SinTableLong;

class MottoWarpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::PrepareScenes(dir_);
    screen_ = Screen().Bytes();
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  static std::vector<std::uint8_t> Region(pc::FarPtr region) {
    const std::uint8_t* bytes = shell::RegionBytes(region);
    return {bytes, bytes + shell::kBufferBytes};
  }

  const std::filesystem::path dir_ = std::filesystem::temp_directory_path() /
                                     ("korvai-motto-warp-test-" + std::to_string(::getpid()));
  std::uint8_t* screen_ = nullptr;
};

pc::Vga::Rgb6 Dac(int index) {
  return pc::TheMachine().vga.Dac(index);
}

TEST_F(MottoWarpTest, EntryClearsThePlanarScreenAndSetsTheStartPalette) {
  std::fill(screen_, screen_ + 0x10000, std::uint8_t{9});
  MottoWarpEntry();
  EXPECT_EQ(pc::TheMachine().vga.Mode(), pc::DisplayMode::kPlanar);
  EXPECT_TRUE(std::all_of(screen_, screen_ + shell::kBufferBytes, [](int b) { return b == 0; }));
  struct Entry {
    int index;
    pc::Vga::Rgb6 rgb;
  };
  // Entry 3: red 0 + (-24 >> 3) = -3 wraps to 61. Entry 0 keeps the mode set's black.
  for (const Entry& e : std::vector<Entry>{{0, {0, 0, 0}},
                                           {1, {1, 0, 0}},
                                           {3, {61, 0, 1}},
                                           {8, {62, 2, 3}},
                                           {100, {10, 25, 23}},
                                           {255, {34, 63, 62}}}) {
    EXPECT_EQ(Dac(e.index), e.rgb) << e.index;
  }
}

TEST_F(MottoWarpTest, PaletteAfterEachFrameFollowsTheStep) {
  MottoWarpEntry();
  struct Case {
    int phase, row, index;
    pc::Vga::Rgb6 rgb;
  };
  // Row 15 (step 60) has SinTableLong -8 and CosTableLong -20: the darkest entries wrap.
  const std::vector<Case> cases = {
      {1, 0, 0, {0, 0, 0}},      {1, 0, 1, {0, 1, 0}},       {1, 0, 2, {0, 62, 0}},
      {1, 0, 255, {31, 34, 63}}, {1, 15, 1, {63, 1, 62}},    {1, 15, 100, {11, 10, 23}},
      {2, 15, 0, {0, 0, 0}},     {2, 15, 1, {63, 1, 59}},    {2, 15, 255, {30, 34, 58}},
      {3, 15, 1, {63, 1, 59}},   {3, 40, 100, {12, 10, 25}}, {3, 40, 255, {31, 34, 63}}};
  for (const Case& c : cases) {
    testing::SetPosition(static_cast<std::uint8_t>(c.phase + 3), static_cast<std::uint8_t>(c.row));
    MottoFrame(c.phase);
    EXPECT_EQ(SceneStep, 4 * c.row);
    EXPECT_EQ(Dac(c.index), c.rgb)
        << "phase " << c.phase << " row " << c.row << " entry " << c.index;
  }
}

// The warp as the formulas state it, through 16-bit offsets and table reads across ends.
void ReferenceWarp(int phase) {
  const Buffer picture(shell::Shell.ScreenBuffer1);
  Screen screen;
  const int s = SceneStep;
  for (int y = 9; y <= 89; ++y) {
    for (int x = 0; x < 80; ++x) {
      int a = 0, b = 0;
      if (phase == 1) {
        a = picture.Get(
            Offset(RowStart320(y - SinTableLong(x)) + x - SinTableLong(s + y + CosTableLong(x))));
        const int p = picture.Get(Offset(RowStart320(y) + x));
        b = picture.Get(Offset(RowStart320(p + y) + x + SinTableLong(y))) + y;
      } else {
        const int lift = phase == 2 ? SinTableLong(x) : SinTableLong(s + x);
        a = picture.Get(
            Offset(RowStart320(y - lift) + x - SinTableLong(s + y + CosTableLong(s - x))));
        const int q = picture.Get(Offset(RowStart320(y) + x + s));
        b = picture.Get(Offset(RowStart320(q + y) + x + SinTableLong(s))) + y;
      }
      const int c = screen.Get(Offset(RowStart320(y) + x));
      const int colour = 15 + ((a + b + c) >> 2) % 215;
      screen.Set(Offset(RowStart80(4 * y) + 79 - x), colour);
      screen.Set(Offset(RowStart80(4 * y + 1) + x), colour);
      screen.Set(Offset(RowStart80(4 * y + 2) + 79 - x), colour);
      screen.Set(Offset(RowStart80(4 * y + 3) + x), colour);
    }
  }
}

TEST_F(MottoWarpTest, FramesMatchTheFormulasAndDrawTheWordOfTheQuarter) {
  MottoWarpEntry();
  struct Case {
    int phase, row;
    int column, text_row;
    std::string_view text;
  };
  const std::vector<Case> cases = {
      {1, 0, 10, 100, "KORVAI."}, {1, 33, 10, 100, "KORVAI."}, {2, 0, 10, 70, "beEr is"},
      {2, 15, 10, 70, "beEr is"}, {2, 16, 4, 80, "a supe-"},   {2, 32, 10, 90, "riour"},
      {2, 63, 5, 100, "ch0ice"},  {3, 0, 20, 70, "of"},        {3, 31, 4, 80, "under-"},
      {3, 47, -4, 90, "ground"},  {3, 48, 15, 100, "i's"},     {3, 60, 15, 100, "i's"}};
  std::uint8_t* picture = shell::RegionBytes(shell::Shell.ScreenBuffer1);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "phase " << c.phase << " row " << c.row);
    const int s = 4 * c.row;
    // Feedback bytes that send the second lookup of x = 0 to row 200, which is offset 0: a
    // negative column shift there reads past the buffer.
    for (int y = 9; y <= 89; ++y)
      picture[RowStart320(y) + (c.phase == 1 ? 0 : s)] = static_cast<std::uint8_t>(200 - y);
    testing::SetPosition(static_cast<std::uint8_t>(c.phase + 3), static_cast<std::uint8_t>(c.row));
    for (int frame = 0; frame < 2; ++frame) {
      const std::vector<std::uint8_t> before(screen_, screen_ + 0x10000);
      const std::uint32_t seed = RandomSeed;
      MottoFrame(c.phase);
      const std::vector<std::uint8_t> drawn(screen_, screen_ + 0x10000);
      const std::uint32_t seed_after = RandomSeed;

      std::copy(before.begin(), before.end(), screen_);
      RandomSeed = seed;
      ReferenceWarp(c.phase);
      const int shiver = RandomBelow(3);
      shell::AddTextToScreen(static_cast<std::int16_t>(c.column + shiver),
                             static_cast<std::int16_t>(c.text_row + SinTableLong(s)), c.text);
      ASSERT_EQ(RandomSeed, seed_after) << "one draw a frame";
      ASSERT_TRUE(std::equal(drawn.begin(), drawn.end(), screen_)) << "frame " << frame;
    }
  }
}

TEST_F(MottoWarpTest, WarpStaysInItsColourRangeAndMirrorsEveryOtherRow) {
  MottoWarpEntry();
  for (int phase = 1; phase <= 3; ++phase) {
    for (int row : {0, 20, 44, 60}) {
      SCOPED_TRACE(::testing::Message() << "phase " << phase << " row " << row);
      testing::SetPosition(static_cast<std::uint8_t>(phase + 3), static_cast<std::uint8_t>(row));
      MottoFrame(phase);
      for (int screen_row = 0; screen_row < 400; ++screen_row) {
        // The words land on screen rows 124..278 at most; every other warp byte is 15..228.
        const bool word_rows = screen_row >= 124 && screen_row < 280;
        const bool warp_rows = screen_row >= 36 && screen_row < 360;
        for (int x = 0; x < 80; ++x) {
          const int b = screen_[80 * screen_row + x];
          if (!warp_rows) {
            ASSERT_EQ(b, 0) << "row " << screen_row;
          } else if (!word_rows) {
            ASSERT_TRUE(b >= 15 && b <= 228) << "row " << screen_row << " byte " << x << ": " << b;
          }
        }
      }
      for (int y = 9; y <= 89; ++y) {
        if (4 * y + 3 >= 124 && 4 * y < 280) continue;
        for (int x = 0; x < 80; ++x) {
          const int mirrored = screen_[RowStart80(4 * y) + 79 - x];
          ASSERT_EQ(mirrored, screen_[RowStart80(4 * y + 1) + x]) << "band " << y;
          ASSERT_EQ(screen_[RowStart80(4 * y + 2) + 79 - x], screen_[RowStart80(4 * y + 3) + x]);
          ASSERT_EQ(mirrored, screen_[RowStart80(4 * y + 3) + x]);
        }
      }
    }
  }
}

// The show's first picture makes the words stand out. The warp's colours are one ramp on which
// a word's +50 is only about 28 levels of luminance, so a word reads only where the byte under
// it is 206 or more and the addition wraps it to the ramp's dark end (below 15, which the warp
// itself never writes). Over its rows of a pattern, eight frames a row, the title wraps on at
// least a third of its pixels, and the first word of each line, the highest on the screen,
// still on an eighth: the picture keeps anything but full bytes out of the rows they read.
TEST_F(MottoWarpTest, TheFirstPictureLetsTheWordsWrapToDark) {
  struct Case {
    int phase, rows;
    std::string_view text;
    double floor;
  };
  for (const Case& c : {Case{1, 64, "KORVAI.", 1.0 / 3.0}, Case{2, 16, "beEr is", 1.0 / 8.0},
                        Case{3, 16, "of", 1.0 / 8.0}}) {
    SCOPED_TRACE(std::string(c.text));
    MottoWarpEntry();
    shell::AddTextToScreen(10, 100, c.text);
    const auto word_pixels = std::count(screen_, screen_ + 32000, std::uint8_t{50});
    ASSERT_GT(word_pixels, 0);
    std::fill(screen_, screen_ + 32000, std::uint8_t{0});
    double share = 0.0;
    int frames = 0;
    for (int row = 0; row < c.rows; ++row) {
      testing::SetPosition(static_cast<std::uint8_t>(3 + c.phase), static_cast<std::uint8_t>(row));
      for (int k = 0; k < 8; ++k, ++frames) {
        MottoFrame(c.phase);
        const auto wrapped = std::count_if(screen_ + 36 * 80, screen_ + 360 * 80,
                                           [](std::uint8_t b) { return b < 15; });
        share += static_cast<double>(wrapped) / static_cast<double>(word_pixels);
      }
    }
    EXPECT_GE(share / frames, c.floor);
  }
}

TEST_F(MottoWarpTest, SceneLeavesBothPicturesAndTheSecondPalette) {
  const std::vector<std::uint8_t> first_picture = Region(shell::Shell.ScreenBuffer3);
  shell::ClearBuffer(shell::Shell.ScreenBuffer1);
  const std::vector<std::uint8_t> file = assets::MakeLandscapePicture();
  std::vector<std::uint8_t> second_picture(shell::kBufferBytes);
  shell::DecodePicturePixels(std::span(file.data() + shell::kPictureHeaderBytes,
                                       file.size() - shell::kPictureOverheadBytes),
                             second_picture.data());
  std::vector<std::uint8_t> second_palette(file.end() - shell::kPaletteBytes, file.end());
  for (std::uint8_t& c : second_palette) c = static_cast<std::uint8_t>(c >> 2);

  std::vector<std::pair<int, int>> phases;
  SetPhaseHook([&](int scene, int phase) { phases.emplace_back(scene, phase); });
  int frames = 0;
  pc::TheMachine().SetFrameHook([&] { ++frames; });
  pc::TheMachine().KeyEvent(pc::kScanEscape);
  testing::SetPosition(4, 12);
  MottoWarpScene();
  SetPhaseHook(nullptr);

  EXPECT_EQ(phases, (std::vector<std::pair<int, int>>{{2, 1}, {2, 2}, {2, 3}}));
  EXPECT_EQ(frames, 3);
  EXPECT_EQ(Region(shell::Shell.ScreenBuffer1), first_picture);
  EXPECT_EQ(Region(shell::Shell.ScreenBuffer3), first_picture);
  EXPECT_EQ(Region(shell::Shell.ScreenBuffer2), second_picture);
  EXPECT_TRUE(
      std::equal(second_palette.begin(), second_palette.end(), shell::PicturePalette.begin()));
  EXPECT_EQ(SceneStep, 48);
  // Phase 3's palette at step 48 (SinTableLong 8, CosTableLong -24).
  EXPECT_EQ(Dac(255), (pc::Vga::Rgb6{32, 34, 57}));
}

}  // namespace
}  // namespace korvai::scenes
