// The glowing title box: its palette, the order of its random draws, the in-place blur with
// its reads across table ends, and which field rows reach which screen rows.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "pc/machine.h"
#include "scenes/conventions.h"
#include "scenes/scenes.h"
#include "scenes/title_glow.h"
#include "shell/screen.h"
#include "shell/tables.h"
#include "support/scene_setup.h"

namespace korvai::scenes {
namespace {

using shell::RowStart320;

// field_ points at ScreenBuffer2, where the glow is drawn and blurred. mask_ points at
// ScreenBuffer1, where 255 marks a box cell. screen_ is the raw video memory.
class TitleGlowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::PrepareScenes(dir_);
    field_ = shell::RegionBytes(shell::Shell.ScreenBuffer2);
    mask_ = shell::RegionBytes(shell::Shell.ScreenBuffer1);
    screen_ = Screen().Bytes();
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Addresses a field cell through RowStart320, the same table the scene uses, so row indexes
  // outside 0..199 follow that table's neighbours.
  std::uint8_t& Cell(int x, int y) { return field_[RowStart320(y) + x]; }

  const std::filesystem::path dir_ = std::filesystem::temp_directory_path() /
                                     ("korvai-title-glow-test-" + std::to_string(::getpid()));
  std::uint8_t* field_ = nullptr;
  std::uint8_t* mask_ = nullptr;
  std::uint8_t* screen_ = nullptr;
};

TEST_F(TitleGlowTest, PaletteFollowsTheSineOfTheCosine) {
  TitleGlowPalette();
  struct Entry {
    int index;
    pc::Vga::Rgb6 rgb;
  };
  // 230 is the first entry whose inner index passes 255 and reads CosTableA[0] = 32.
  for (const Entry& e : std::vector<Entry>{{0, {0, 2, 0}},
                                           {1, {0, 3, 0}},
                                           {100, {6, 16, 25}},
                                           {229, {14, 28, 57}},
                                           {230, {14, 32, 57}},
                                           {255, {15, 34, 63}}}) {
    EXPECT_EQ(pc::TheMachine().vga.Dac(e.index), e.rgb) << e.index;
  }
  int green_low = 63, green_high = 0;
  for (int i = 0; i < 256; ++i) {
    green_low = std::min<int>(green_low, pc::TheMachine().vga.Dac(i)[1]);
    green_high = std::max<int>(green_high, pc::TheMachine().vga.Dac(i)[1]);
  }
  // Across all 256 entries, green spans only 2 to 34.
  EXPECT_EQ(green_low, 2);
  EXPECT_EQ(green_high, 34);
}

// Replays the generator cell by cell: a fraction below 0.5 reseeds, and only a reseeded box
// cell draws again.
TEST_F(TitleGlowTest, SeedDrawsInCellOrderAndSeedsTheBackgroundOfItsPhase) {
  struct Case {
    int phase;
    int row;
    std::uint8_t step;
    int flat_background;  // -1: the phase 4 wave
  };
  // The position is (phase - 1, row). Step is 4 x row, except in phase 2, where it is 255 - 4 x
  // row. The flat background is 255 - step, so step 252 gives 3 and step 64 gives 191.
  const std::vector<Case> cases = {{1, 0, 0, 255},  {1, 63, 252, 3},  {2, 0, 255, 0},
                                   {2, 63, 3, 252}, {3, 16, 64, 191}, {4, 0, 0, -1},
                                   {4, 50, 200, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "phase " << c.phase << " row " << c.row);
    testing::SetPosition(static_cast<std::uint8_t>(c.phase - 1), static_cast<std::uint8_t>(c.row));
    // Running a full frame first sets SceneStep for this position and leaves a realistic field to
    // reseed over.
    TitleGlowFrame(c.phase);
    ASSERT_EQ(SceneStep, c.step);
    const std::vector<std::uint8_t> before(field_, field_ + shell::kBufferBytes);
    const std::uint32_t seed = RandomSeed;
    TitleGlowSeed(c.phase);
    const std::uint32_t seed_after = RandomSeed;
    // Rewinds the generator so that the replay below draws exactly the numbers TitleGlowSeed drew.
    RandomSeed = seed;
    int reseeded = 0;
    for (int y = 0; y < kGlowRows; ++y) {
      for (int x = 0; x < kGlowColumns; ++x) {
        const int at = RowStart320(y) + x;
        int expected = before[at];
        if (RandomFraction() < 0.5) {
          ++reseeded;
          if (mask_[at] == 255) {
            // RandomBelow(12) is at most 11, so a box cell lands in 244..255.
            expected = 255 - RandomBelow(12);
            ASSERT_GE(expected, 244);
          } else if (c.flat_background >= 0) {
            expected = c.flat_background;
          } else {
            const int s = c.step;
            // The sum is taken in int and then cut to its low 8 bits, so a negative wave wraps to
            // 256 + sum.
            expected = (shell::SinTableA(s) + shell::SinTableA(s + x) +
                        shell::SinTableA(s + y + shell::CosTableA(s))) &
                       0xFF;
            // At step 0 the wave is SinTableA[x] + SinTableA[y + 32].
            if (s == 0) {
              ASSERT_EQ(expected, (shell::SinTableA(x) + shell::SinTableA(y + 32)) & 0xFF);
            }
          }
        }
        ASSERT_EQ(field_[at], expected) << "cell " << x << "," << y;
      }
    }
    EXPECT_EQ(RandomSeed, seed_after) << "one fraction per cell, one more per reseeded box cell";
    // Each cell reseeds with chance one half, so about half of the cells are rewritten.
    EXPECT_NEAR(reseeded, 8000, 400);
  }
}

TEST_F(TitleGlowTest, BlurRunsInPlaceAndReadsAcrossTableEnds) {
  struct Set {
    int offset;
    std::uint8_t value;
  };
  struct Expect {
    int x, y;
    std::uint8_t value;
  };
  struct Case {
    const char* what;
    int d;
    std::vector<Set> set;
    std::vector<Expect> expect;
  };
  // In the in-place case, (10,10) sees its up neighbour 50 and its left neighbour 50, both already
  // written, giving (50 + 50) >> 2 = 25. In the same way, (11,10) gets (12 + 25) >> 2 = 9.
  const std::vector<Case> cases = {
      // Up and left neighbours already hold this pass's values: (11,9) sees (10,9) = 50.
      {"in place",
       1,
       {{RowStart320(10) + 10, 200}},
       {{10, 9, 50}, {9, 10, 50}, {10, 10, 25}, {11, 9, 12}, {11, 10, 9}, {10, 11, 9}}},
      // Row 199 looks down into row 0 (RowStart320[200] is RowStart80[0]); row 0 looks up
      // to offset -20 + x (RowStart320[-1] is CosTableLong[2048]).
      {"wrap d=1", 1, {{RowStart320(1) + 5, 200}}, {{5, 0, 50}, {5, 199, 12}, {25, 0, 12}}},
      // Row 199 looks down to offset 80 + x, outside the field in row 0.
      {"wrap d=2", 2, {{80 + 5, 200}}, {{5, 199, 50}, {5, 198, 0}}},
      // Row 0 looks up to offset 22 + x (RowStart320[-3]); its left neighbour wraps to 0.
      {"wrap d=3", 3, {{22, 200}}, {{0, 0, 50}}},
      // A left neighbour below column 0 is the end of the row above.
      {"left edge", 1, {{RowStart320(9) + 319, 200}}, {{0, 10, 50}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Zeroes the whole field before each case, so the only non-zero input is the cell the case
    // sets.
    std::fill(field_, field_ + shell::kBufferBytes, std::uint8_t{0});
    for (const Set& s : c.set) field_[s.offset] = s.value;
    TitleGlowBlur(c.d);
    for (const Expect& e : c.expect) {
      EXPECT_EQ(Cell(e.x, e.y), e.value) << "cell " << e.x << "," << e.y;
    }
  }
}

TEST_F(TitleGlowTest, ShowPutsFieldRowsEightTo172OnScreenRows36To365) {
  for (int y = 0; y < kGlowRows; ++y) {
    // x + 3y + 1 gives each column and row its own pattern, so a shifted or repeated row would
    // show.
    for (int x = 0; x < kGlowColumns; ++x) Cell(x, y) = static_cast<std::uint8_t>(x + 3 * y + 1);
  }
  TitleGlowShow();
  for (int row = 0; row < 400; ++row) {
    for (int x = 0; x < 80; ++x) {
      // Each field row fills two screen rows. Screen rows 36 and 37 show field row 8, and row 365
      // shows 365 / 2 - 10 = 172.
      const int field_row = row / 2 - 10;
      const int expected = row >= 36 && row <= 365 ? Cell(x, field_row) : 0;
      ASSERT_EQ(screen_[80 * row + x], expected) << "screen row " << row << " byte " << x;
    }
  }
  EXPECT_EQ(screen_[80 * 36], Cell(0, 8));
  EXPECT_EQ(screen_[80 * 365 + 79], Cell(79, 172));
}

// The scene's frames against a plain rendering of the formulas, with junk in the unused
// columns of the field so that every neighbour offset is checked.
void ReferenceFrame(int phase, std::vector<std::uint8_t>& field,
                    const std::vector<std::uint8_t>& mask, std::vector<std::uint8_t>& screen) {
  // Blur distance indexed by phase, so phase 1 uses 3 and phases 3 and 4 use 1. Entry 0 is not
  // used.
  const std::array<int, 5> blur = {0, 3, 2, 1, 1};
  const int row = Row();
  SceneStep = static_cast<std::uint8_t>(phase == 2 ? 255 - 4 * row : 4 * row);
  const int s = SceneStep;
  // The offset is cut to 16 bits. Anything at or past kBufferBytes reads 0, which is how the wrap
  // cases above lose their out-of-field neighbours.
  auto get = [&](int offset) -> int {
    const std::uint16_t o = Offset(offset);
    return o < shell::kBufferBytes ? field[o] : 0;
  };
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 80; ++x) {
      // A cell whose fraction is 0.5 or more keeps its value and draws nothing more. A box cell
      // that is rewritten draws a second number.
      if (RandomFraction() >= 0.5) continue;
      const int at = RowStart320(y) + x;
      int background = 255 - s;
      if (phase == 4) {
        background = shell::SinTableA(s) + shell::SinTableA(s + x) +
                     shell::SinTableA(s + y + shell::CosTableA(s));
      }
      field[at] = static_cast<std::uint8_t>(mask[at] == 255 ? 255 - RandomBelow(12) : background);
    }
  }
  const int d = blur[phase];
  // Runs in place in row order, so up and left neighbours already hold this pass's values, as the
  // in-place blur case expects.
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 80; ++x) {
      const int sum = get(RowStart320(y + d) + x) + get(RowStart320(y - d) + x) +
                      get(RowStart320(y) + x - d) + get(RowStart320(y) + x + d);
      field[RowStart320(y) + x] = static_cast<std::uint8_t>(sum >> 2);
    }
  }
  // Field rows 8..172 are doubled onto screen rows 36..365. Other screen bytes keep whatever the
  // copied screen held.
  for (int y = 18; y <= 182; ++y) {
    for (int x = 0; x < 80; ++x) {
      screen[shell::RowStart80(2 * y) + x] = field[RowStart320(y - 10) + x];
      screen[shell::RowStart80(2 * y + 1) + x] = field[RowStart320(y - 10) + x];
    }
  }
}

TEST_F(TitleGlowTest, FramesMatchThePlainFormulas) {
  for (int y = 0; y < 200; ++y) {
    // Junk in columns 80..319 makes every x - d, x + d and wrapped neighbour read a distinctive
    // value.
    for (int x = 80; x < 320; ++x)
      field_[RowStart320(y) + x] = static_cast<std::uint8_t>(x * 7 + y);
  }
  std::vector<std::uint8_t> field(field_, field_ + shell::kBufferBytes);
  const std::vector<std::uint8_t> mask(mask_, mask_ + shell::kBufferBytes);
  // Copies the whole 64 KiB screen, so writes outside rows 36..365 would also be caught.
  std::vector<std::uint8_t> screen(screen_, screen_ + 0x10000);
  // Both runs start each case from the same seed. The scene's final seed then carries on to the
  // next case, just as field and screen carry on.
  std::uint32_t seed = RandomSeed;
  for (int phase = 1; phase <= 4; ++phase) {
    for (int row : {0, 23, 63}) {
      SCOPED_TRACE(::testing::Message() << "phase " << phase << " row " << row);
      testing::SetPosition(static_cast<std::uint8_t>(phase - 1), static_cast<std::uint8_t>(row));
      RandomSeed = seed;
      ReferenceFrame(phase, field, mask, screen);
      const std::uint8_t step = SceneStep;
      const std::uint32_t reference_seed = RandomSeed;
      RandomSeed = seed;
      TitleGlowFrame(phase);
      seed = RandomSeed;
      ASSERT_EQ(SceneStep, step);
      ASSERT_EQ(seed, reference_seed);
      ASSERT_TRUE(std::equal(field.begin(), field.end(), field_)) << "field";
      ASSERT_TRUE(std::equal(screen.begin(), screen.end(), screen_)) << "screen";
    }
  }
}

TEST_F(TitleGlowTest, SceneRunsFourPhasesAndLeavesTheMaskAlone) {
  const std::vector<std::uint8_t> mask(mask_, mask_ + shell::kBufferBytes);
  std::vector<std::pair<int, int>> phases;
  SetPhaseHook([&](int scene, int phase) { phases.emplace_back(scene, phase); });
  int frames = 0;
  pc::TheMachine().SetFrameHook([&] {
    ++frames;
    // Two frames a pattern: rows 0 and 40 of orders 0..3, then order 4.
    testing::SetPosition(static_cast<std::uint8_t>(frames / 2), frames % 2 == 1 ? 40 : 0);
  });
  TitleGlowScene();
  SetPhaseHook(nullptr);
  EXPECT_EQ(phases, (std::vector<std::pair<int, int>>{{1, 1}, {1, 2}, {1, 3}, {1, 4}}));
  EXPECT_EQ(frames, 8);
  // Phase 4 counts up, and its last frame saw row 40.
  EXPECT_EQ(SceneStep, 160) << "4 x the row of the last frame";
  EXPECT_TRUE(std::equal(mask.begin(), mask.end(), mask_));
  // Equals the value checked in the palette test, which shows that the scene set its palette.
  EXPECT_EQ(pc::TheMachine().vga.Dac(255), (pc::Vga::Rgb6{15, 34, 63}));
}

}  // namespace
}  // namespace korvai::scenes
