// Tests of the greetings scene: the landscape against a plain reading of its formula, the
// 8-bit streak sums, streaks from tall picture bytes, the lines and step chosen by the
// position, the palette's reads across tables, and the order of a frame's steps.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "pc/machine.h"
#include "scenes/conventions.h"
#include "scenes/greetings.h"
#include "scenes/scenes.h"
#include "shell/lettering.h"
#include "shell/picture.h"
#include "shell/screen.h"
#include "shell/tables.h"
#include "support/scene_setup.h"

namespace korvai::scenes {
namespace {

using shell::RowStart320;
using shell::SinTableB;

constexpr std::size_t kVideoBytes = 0x10000;

std::vector<std::uint8_t> Bytes(pc::FarPtr region, std::size_t size) {
  const std::uint8_t* p = shell::RegionBytes(region);
  return {p, p + size};
}
std::vector<std::uint8_t> ScreenBytes() {
  return Bytes(shell::VideoMemory, kVideoBytes);
}
std::vector<std::uint8_t> ImageBytes() {
  return Bytes(shell::Shell.ScreenBuffer2, shell::kBufferBytes);
}
void Restore(pc::FarPtr region, const std::vector<std::uint8_t>& bytes) {
  std::memcpy(shell::RegionBytes(region), bytes.data(), bytes.size());
}

// The frame step by step, one pixel access at a time.
void ReferenceLandscape(int s) {
  const Buffer b1(shell::Shell.ScreenBuffer1);
  Buffer w(shell::Shell.ScreenBuffer2);
  for (int Y = 20; Y <= 79; ++Y) {
    const int P = RowStart320(Y + static_cast<std::int16_t>(SinTableB(s + Y)) + 30) + Y;
    const int t = SinTableB((s + Y) % 256);
    for (int X = 0; X <= 79; ++X) {
      const int m = b1.Get(Offset(RowStart320(2 * SinTableB(s)) + P + 2 * s + 60 + X - 2 * t));
      const int c = b1.Get(Offset(s + P - t + 60));
      const int D = RowStart320(Y + 60 - m) + X;
      for (int k = 1; k <= 30; ++k) {
        const std::uint16_t o = Offset(D + 160 * k);
        const int v = ((w.Get(o) + c) % 256) >> 1;
        w.Set(o, v);
        w.Set(Offset(o + 80), v);
      }
    }
  }
  shell::BlendTextIntoBuffer(static_cast<std::int16_t>(RandomBelow(3)),
                             static_cast<std::int16_t>(SinTableB(s) + 90), Greetings.LineOne);
  shell::BlendTextIntoBuffer(static_cast<std::int16_t>(RandomBelow(3)),
                             static_cast<std::int16_t>(SinTableB(s) + 104), Greetings.LineTwo);
  Screen screen;
  for (std::uint16_t o = 0; o < 32000; ++o) {
    screen.Set(o, w.Get(o));
    w.Set(o, 0);
  }
}

class GreetingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           (std::string("korvai-greetings-") +
            ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-" +
            std::to_string(::getpid()));
    Prepare();
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // What the second scene leaves: the first picture in 1, the second in 2.
  void Prepare() {
    testing::PrepareScenes(dir_);
    shell::CopyBuffer(shell::Shell.ScreenBuffer3, shell::Shell.ScreenBuffer1);
    shell::LoadPicture("korvai.001", shell::Shell.ScreenBuffer2);
  }
  static void FillPicture(int value) {
    std::memset(shell::RegionBytes(shell::Shell.ScreenBuffer1), value, shell::kBufferBytes);
  }
  static pc::Vga::Rgb6 Dac(int i) { return pc::TheMachine().vga.Dac(i); }

  std::filesystem::path dir_;
};

TEST_F(GreetingsTest, LandscapeFollowsItsFormula) {
  GreetingsEntry();
  // 200 and 252 as a third scene may leave them; 255 reads furthest into SinTableLong.
  const int steps[] = {200, 0, 37, 63, 126, 190, 252, 255, 5};
  const std::string_view lines[][2] = {{" we do", "l0ve.."}, {"tirva 77", "kastelumo"}};
  int frame = 0;
  for (const int s : steps) {
    Greetings = {lines[frame % 2][0], lines[frame % 2][1]};
    ++frame;
    SceneStep = static_cast<std::uint8_t>(s);
    const std::vector<std::uint8_t> image = ImageBytes(), screen = ScreenBytes();
    const std::uint32_t seed = RandomSeed;
    LandscapeFrame();
    const std::vector<std::uint8_t> got_image = ImageBytes(), got_screen = ScreenBytes();
    const std::uint32_t got_seed = RandomSeed;

    Restore(shell::Shell.ScreenBuffer2, image);
    Restore(shell::VideoMemory, screen);
    RandomSeed = seed;
    ReferenceLandscape(s);
    ASSERT_TRUE(got_screen == ScreenBytes()) << "s=" << s;
    ASSERT_TRUE(got_image == ImageBytes()) << "s=" << s;
    ASSERT_EQ(got_seed, RandomSeed) << "one draw per line";
    ASSERT_EQ(std::count(got_image.begin(), got_image.begin() + 32000, 0), 32000);
  }
  // Low ground streaks past the 400 shown rows (height 3 from planar row 4(Y + 57) + 2).
  FillPicture(3);
  LandscapeFrame();
  const std::vector<std::uint8_t> image = ImageBytes();
  EXPECT_LT(std::count(image.begin() + 32000, image.end(), 0), 32000)
      << "streak ends past the shown rows are kept";
}

TEST_F(GreetingsTest, StreakSumsWrapBeforeHalving) {
  // Every height and colour 100: depth row Y streaks from planar row 4(Y - 40) + 2 down to
  // 4(Y - 40) + 61, so rows 214..217 are reached once (by Y = 79), rows 210..213 twice.
  FillPicture(100);
  GreetingsEntry();
  std::memset(shell::RegionBytes(shell::Shell.ScreenBuffer2), 200, shell::kBufferBytes);
  SceneStep = 0;
  LandscapeFrame();
  const std::uint8_t* screen = Screen().Bytes();
  for (int x = 0; x < 80; ++x) {
    for (int row = 214; row <= 217; ++row) ASSERT_EQ(screen[80 * row + x], 22) << row;
    for (int row = 210; row <= 213; ++row) ASSERT_EQ(screen[80 * row + x], 61) << row;
  }
  const std::vector<std::uint8_t> image = ImageBytes();
  EXPECT_EQ(std::count(image.begin(), image.begin() + 32000, 0), 32000) << "shown part cleared";
  EXPECT_EQ(std::count(image.begin() + 32000, image.end(), 200), 32000) << "the rest kept";
}

// The show's first picture is laid out for this scene: over every step of a normal run no
// streak starts above the image's top (where it would show as a block cut off at the top
// edge), and no colour byte is high enough for the 8-bit streak sums to wrap to black.
TEST_F(GreetingsTest, TheFirstPictureKeepsStreaksInTheImageAndColoursUnwrapped) {
  const Buffer b1(shell::Shell.ScreenBuffer1);
  int worst_step = 0, worst_count = 0, high_colours = 0;
  for (int s = 0; s <= 190; ++s) {
    int to_top = 0;
    for (int Y = 20; Y <= 79; ++Y) {
      const int P = RowStart320(Y + static_cast<std::int16_t>(SinTableB(s + Y)) + 30) + Y;
      const int t = SinTableB((s + Y) % 256);
      high_colours += b1.Get(Offset(s + P - t + 60)) >= 128;
      for (int X = 0; X <= 79; ++X) {
        const int m = b1.Get(Offset(RowStart320(2 * SinTableB(s)) + P + 2 * s + 60 + X - 2 * t));
        to_top += m > Y + 60;
      }
    }
    if (to_top > worst_count) {
      worst_count = to_top;
      worst_step = s;
    }
  }
  EXPECT_EQ(worst_count, 0) << "at step " << worst_step;
  EXPECT_EQ(high_colours, 0);
}

TEST_F(GreetingsTest, TallPictureBytesPutStreaksAtTheTop) {
  // Height 255 exceeds every Y + 60: the row index is negative and CosTableLong's small
  // value (-24..24) becomes the streak's base offset, wrapping below 0 for negative ones.
  FillPicture(255);
  GreetingsEntry();
  SceneStep = 0;
  LandscapeFrame();
  const std::vector<std::uint8_t> screen = ScreenBytes();
  const auto top = screen.begin() + 80 * 63;
  EXPECT_GT(std::count_if(screen.begin(), top, [](std::uint8_t b) { return b != 0; }), 4000);
  EXPECT_EQ(std::count(top, screen.begin() + 32000, 0), 32000 - 80 * 63);
  const std::vector<std::uint8_t> image = ImageBytes();
  EXPECT_EQ(std::count(image.begin(), image.end(), 0), static_cast<long>(image.size()));
}

TEST_F(GreetingsTest, LinesFollowTheHalfPattern) {
  struct Case {
    int order, row;
    std::string_view one, two;
  };
  // In order: row 32 and orders outside 11..13 keep what the previous case chose.
  const Case cases[] = {
      {10, 0, "", ""},
      {11, 0, " we do", "l0ve.."},
      {11, 32, " we do", "l0ve.."},
      {11, 33, " jx oqo", "vantrel"},
      {11, 32, " jx oqo", "vantrel"},
      {12, 31, "pilsto", " duna!"},
      {12, 63, "tirva 77", " merdo"},
      {13, 0, "zel ruk", "kastelumo"},
      {14, 40, "zel ruk", "kastelumo"},
      {13, 40, "vorniska", "felbro"},
  };
  GreetingsEntry();
  for (const Case& c : cases) {
    testing::SetPosition(static_cast<std::uint8_t>(c.order), static_cast<std::uint8_t>(c.row));
    ChooseGreetingLines();
    EXPECT_EQ(Greetings.LineOne, c.one) << c.order << "/" << c.row;
    EXPECT_EQ(Greetings.LineTwo, c.two) << c.order << "/" << c.row;
  }
}

TEST_F(GreetingsTest, StepClimbsOverThreePatterns) {
  const int cases[][3] = {{10, 5, 200},  {11, 0, 0},   {11, 63, 63},  {12, 0, 63},
                          {12, 63, 126}, {13, 0, 127}, {13, 63, 190}, {14, 20, 190}};
  SceneStep = 200;
  for (const auto& c : cases) {
    testing::SetPosition(static_cast<std::uint8_t>(c[0]), static_cast<std::uint8_t>(c[1]));
    SetGreetingsStep();
    EXPECT_EQ(SceneStep, c[2]) << c[0] << "/" << c[1];
  }
}

TEST_F(GreetingsTest, PaletteReadsAcrossTableEnds) {
  struct Case {
    int s, entry;
    pc::Vga::Rgb6 rgb;
  };
  const Case cases[] = {
      {0, 1, {4, 2, 2}},     // h = SinTableB[128] = 8
      {0, 250, {2, 63, 0}},  // SinTableB[258] is SinTableLong[2] = 4
      {0, 255, {3, 1, 1}},   // red 63 + 4 = 67 wraps to 3
      {190, 1, {61, 8, 0}},  // h = SinTableLong[62] = -5, floored by shr 1 to -3;
                             // SinTableB[-4] is CosTableA[252] = 32
      {190, 250, {59, 0, 62}},
      {252, 1, {60, 8, 1}},  // h = -8: SinTableB[-7] is CosTableA[249]
      {252, 250, {58, 63, 63}},
  };
  GreetingsEntry();
  for (const Case& c : cases) {
    SceneStep = static_cast<std::uint8_t>(c.s);
    GreetingsPalette();
    EXPECT_EQ(Dac(c.entry), c.rgb) << "s=" << c.s << " entry " << c.entry;
  }
  EXPECT_EQ(Dac(0), (pc::Vga::Rgb6{0, 0, 0}));
}

TEST_F(GreetingsTest, FrameDrawsWithThePreviousFramesStep) {
  const std::vector<std::uint8_t> second_picture = ImageBytes();
  struct Shown {
    std::vector<std::uint8_t> screen;
    std::vector<pc::Vga::Rgb6> palette;
  };
  std::vector<Shown> shown;
  // Frame by frame: the position it is drawn at, then its lines and the step its landscape
  // uses (the first is what the third scene left), then the step its palette uses.
  struct Expect {
    int order, row;
    std::string_view one, two;
    int landscape_step, palette_step;
  };
  const Expect frames[] = {
      {11, 0, " we do", "l0ve..", 200, 0},
      {11, 40, " jx oqo", "vantrel", 0, 40},
      {12, 32, " jx oqo", "vantrel", 40, 95},
      {10, 5, " jx oqo", "vantrel", 95, 95},  // another order keeps lines and step
  };
  SceneStep = 200;
  testing::SetPosition(11, 0);
  pc::TheMachine().SetFrameHook([&] {
    std::vector<pc::Vga::Rgb6> palette;
    for (int i = 0; i < 256; ++i) palette.push_back(Dac(i));
    shown.push_back({ScreenBytes(), palette});
    if (shown.size() == std::size(frames)) return testing::SetPosition(14, 0);
    const Expect& next = frames[shown.size()];
    testing::SetPosition(static_cast<std::uint8_t>(next.order),
                         static_cast<std::uint8_t>(next.row));
  });
  GreetingsScene();
  ASSERT_EQ(shown.size(), std::size(frames)) << "the scene ends at order 14";
  EXPECT_TRUE(Bytes(shell::Shell.ScreenBuffer3, shell::kBufferBytes) == second_picture);
  EXPECT_EQ(SceneStep, 95);

  // The same frames again, each step given by hand.
  Prepare();
  GreetingsEntry();
  for (std::size_t f = 0; f < std::size(frames); ++f) {
    Greetings = {frames[f].one, frames[f].two};
    SceneStep = static_cast<std::uint8_t>(frames[f].landscape_step);
    LandscapeFrame();
    SceneStep = static_cast<std::uint8_t>(frames[f].palette_step);
    GreetingsPalette();
    EXPECT_TRUE(ScreenBytes() == shown[f].screen) << "frame " << f;
    for (int i = 0; i < 256; ++i) ASSERT_EQ(Dac(i), shown[f].palette[i]) << "frame " << f;
  }
}

}  // namespace
}  // namespace korvai::scenes
