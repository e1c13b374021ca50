// The wobble scene: the still picture with its own palette, the half and full swings against
// a pixel-by-pixel reference, the random flash frames, and the phases that follow the music.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "pc/machine.h"
#include "scenes/conventions.h"
#include "scenes/picture_wobble.h"
#include "scenes/scenes.h"
#include "shell/picture.h"
#include "shell/screen.h"
#include "shell/tables.h"
#include "support/scene_setup.h"

namespace korvai::scenes {
namespace {

using shell::CosTableA;
using shell::RowStart320;
using shell::SinTableA;
using Bytes = std::vector<std::uint8_t>;

// Copies the region's kBufferBytes bytes into a vector the test owns, so later frames cannot
// change a value that has already been compared.
Bytes Snapshot(pc::FarPtr region) {
  const std::uint8_t* bytes = shell::RegionBytes(region);
  return Bytes(bytes, bytes + shell::kBufferBytes);
}

// Rows 20..179 of an image as the scene's formula makes them; rows 0..19 and 180..199 stay 0.
Bytes ReferenceWobble(int s, int rise) {
  // Reads from ScreenBuffer3 through Buffer::Get at a 16-bit Offset. The sideways shift
  // SinTableA(s + CosTableA(s)) is the same for every row, so x + shift past 319 runs into the
  // next picture row. At s = 0 the shift is 23, and screen x = 297 takes picture x = 0 of row y +
  // 1.
  const Buffer picture(shell::Shell.ScreenBuffer3);
  Bytes image(shell::kBufferBytes, 0);
  for (int y = 20; y <= 179; ++y) {
    for (int x = 0; x <= 319; ++x) {
      image[RowStart320(y) + x] =
          picture.Get(Offset(RowStart320(y - rise) + x + SinTableA(s + CosTableA(s))));
    }
  }
  return image;
}

// The seed that makes the next draw's fraction land on the wanted side of 0.55.
std::uint32_t SeedBefore(bool picture) {
  std::uint32_t seed = 0;
  // Walks the generator from seed 0 until the next value, as a fraction of 2^32, falls below 0.55
  // exactly when a picture is wanted. The unsigned product wraps modulo 2^32, so the fraction
  // stays in [0, 1). For true the first step already gives 1 / 2^32, so 0 comes back at once.
  while ((static_cast<double>(seed * 134775813u + 1u) / 4294967296.0 < 0.55) != picture) {
    seed = seed * 134775813u + 1u;
  }
  return seed;
}

class WobbleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Uses a per-process directory name so test binaries running at the same time do not share or
    // delete each other's files.
    dir_ = std::filesystem::temp_directory_path() /
           ("korvai-wobble-test-" + std::to_string(::getpid()));
    // The lambda reads hook_ each time it fires, so a test can install its hook after SetUp has
    // run.
    testing::PrepareScenes(dir_, [this] {
      if (hook_) hook_();
    });
    // What the earlier scenes leave: the second picture in ScreenBuffer3 with its palette.
    shell::LoadPicture("korvai.001", shell::Shell.ScreenBuffer2);
    shell::CopyBuffer(shell::Shell.ScreenBuffer2, shell::Shell.ScreenBuffer3);
    // Fills ScreenBuffer2 with 0xAB so that any border row a frame fails to clear or overwrite
    // shows up as 0xAB instead of a matching 0.
    std::memset(shell::RegionBytes(shell::Shell.ScreenBuffer2), 0xAB, shell::kBufferBytes);
    // picture_ is the source for every expected pixel and is also used to check that the scene
    // leaves ScreenBuffer3 unchanged.
    picture_ = Snapshot(shell::Shell.ScreenBuffer3);
  }
  void TearDown() override {
    // Clears the global phase hook, because its lambdas capture locals of the finished test.
    SetPhaseHook(nullptr);
    std::filesystem::remove_all(dir_);
  }

  // The picture's still rows 20..179 and black borders.
  Bytes StillPicture() const {
    Bytes still(shell::kBufferBytes, 0);
    // 6400 = 320 x 20 and 57600 = 320 x 180, so only rows 20..179 come from the picture.
    std::copy(picture_.begin() + 6400, picture_.begin() + 57600, still.begin() + 6400);
    return still;
  }

  std::filesystem::path dir_;
  std::function<void()> hook_;
  Bytes picture_;
};

TEST_F(WobbleTest, EntryShowsTheStillPictureWithItsOwnPalette) {
  WobbleEntry();
  const pc::Vga& vga = pc::TheMachine().vga;
  EXPECT_EQ(vga.Mode(), pc::DisplayMode::kLinear);
  for (int i = 0; i < 256; ++i) {
    const pc::Vga::Rgb6 expected = {shell::PicturePalette[3 * i], shell::PicturePalette[3 * i + 1],
                                    shell::PicturePalette[3 * i + 2]};
    ASSERT_EQ(vga.Dac(i), expected) << "entry " << i;
  }
  EXPECT_EQ(vga.DacWriteIndex(), 0) << "768 bytes from entry 0 wrap the index around";
  EXPECT_TRUE(Snapshot(shell::VideoMemory) == StillPicture());
}

// Order 18 gives SceneStep = 4 x row, and the rise is SinTableA(s) >> 1, an arithmetic shift. Both
// ScreenBuffer2 and the screen must equal the reference. ScreenBuffer2 is cleared first so that
// its border rows are 0, as the reference's are.
TEST_F(WobbleTest, HalfSwingMatchesTheFormulaForEveryRow) {
  shell::ClearBuffer(shell::Shell.ScreenBuffer2);
  for (int row = 0; row < 64; ++row) {
    testing::SetPosition(18, static_cast<std::uint8_t>(row));
    WobbleFrame();
    const int s = 4 * row;
    ASSERT_EQ(SceneStep, s);
    const Bytes expected = ReferenceWobble(s, SinTableA(s) >> 1);
    ASSERT_TRUE(Snapshot(shell::Shell.ScreenBuffer2) == expected) << "row " << row;
    ASSERT_TRUE(Snapshot(shell::VideoMemory) == expected) << "row " << row;
  }
}

TEST_F(WobbleTest, HalfSwingByHand) {
  shell::ClearBuffer(shell::Shell.ScreenBuffer2);
  // s = 0: no vertical move, 23 pixels sideways, running on into the next picture row.
  testing::SetPosition(18, 0);
  WobbleFrame();
  const std::uint8_t* screen = Screen().Bytes();
  for (int y : {20, 100, 179}) {
    EXPECT_EQ(screen[320 * y + 0], picture_[320 * y + 23]);
    // x = 296 is the last column whose source, 296 + 23 = 319, still lies in the same row.
    EXPECT_EQ(screen[320 * y + 296], picture_[320 * y + 319]);
    EXPECT_EQ(screen[320 * y + 297], picture_[320 * (y + 1) + 0]);
    EXPECT_EQ(screen[320 * y + 319], picture_[320 * (y + 1) + 22]);
  }
  // A negative odd sine rounds toward minus infinity when halved: -5 moves by 3 rows, not 2.
  int row = 0;
  while (row < 64 && !(SinTableA(4 * row) < 0 && SinTableA(4 * row) % 2 != 0)) ++row;
  ASSERT_LT(row, 64);
  const int s = 4 * row, n = SinTableA(s);
  // For n = -5 this is (5 + 1) / 2 = 3, which equals -(n >> 1). A negative rise moves the source
  // down, so screen row y reads picture row y + down.
  const int down = (-n + 1) / 2;
  const int sideways = SinTableA(s + CosTableA(s));
  testing::SetPosition(18, static_cast<std::uint8_t>(row));
  WobbleFrame();
  for (int y : {20, 90, 179}) {
    for (int x : {40, 200}) {
      EXPECT_EQ(screen[320 * y + x], picture_[320 * (y + down) + x + sideways])
          << "sine " << n << " at " << x << "," << y;
    }
  }
}

// Order 19 runs FlashFrame. SeedBefore(true) makes each frame draw the picture, now with the full
// sine as its rise.
TEST_F(WobbleTest, FullSwingMatchesTheFormulaIncludingReadsBeforeThePicture) {
  shell::ClearBuffer(shell::Shell.ScreenBuffer2);
  bool read_before_start = false;
  for (int row = 0; row < 64; ++row) {
    const int s = 4 * row;
    RandomSeed = SeedBefore(true);
    testing::SetPosition(19, static_cast<std::uint8_t>(row));
    FlashFrame();
    ASSERT_TRUE(Snapshot(shell::VideoMemory) == ReferenceWobble(s, SinTableA(s))) << row;
    // A rise above 20 makes y - rise negative, so RowStart320 is indexed before its start. The
    // reference uses the same lookup, so those rows must still match.
    read_before_start |= 20 - SinTableA(s) < 0;
  }
  EXPECT_TRUE(read_before_start) << "some rows come from the table before RowStart320";
}

TEST_F(WobbleTest, FlashFramesFillThePictureAreaWithColour16) {
  shell::ClearBuffer(shell::Shell.ScreenBuffer2);
  // With a fraction at or above 0.55 the frame is a flash: rows 20..179 become colour 16 and the
  // cleared borders stay 0.
  RandomSeed = SeedBefore(false);
  testing::SetPosition(19, 10);
  FlashFrame();
  Bytes expected(shell::kBufferBytes, 0);
  std::fill(expected.begin() + 6400, expected.begin() + 57600, 16);
  EXPECT_TRUE(Snapshot(shell::VideoMemory) == expected);
}

TEST_F(WobbleTest, EachFlashFrameDrawsOnceAndAboutHalfShowThePicture) {
  shell::ClearBuffer(shell::Shell.ScreenBuffer2);
  RandomSeed = 0;
  std::uint32_t seed = 0;
  int pictures = 0;
  for (int frame = 0; frame < 200; ++frame) {
    // Advances the expected seed by one step per frame, and the test requires RandomSeed to equal
    // it after each FlashFrame.
    seed = seed * 134775813u + 1u;
    const bool picture = static_cast<double>(seed) / 4294967296.0 < 0.55;
    testing::SetPosition(20, static_cast<std::uint8_t>(frame % 64));
    FlashFrame();
    ASSERT_EQ(RandomSeed, seed) << "one draw per frame";
    // A flash frame is recognised by colour 16 at both corners of the picture area.
    ASSERT_EQ(Screen().Bytes()[320 * 20] == 16 && Screen().Bytes()[320 * 179 + 319] == 16, !picture)
        << frame;
    pictures += picture;
  }
  // 200 draws with a 0.55 threshold lead to about 110 picture frames, and the bounds allow for the
  // spread of a fixed sequence.
  EXPECT_GT(pictures, 90);
  EXPECT_LT(pictures, 130);
}

TEST_F(WobbleTest, ScenePhasesFollowTheMusic) {
  // Each entry holds the phase number and the order at which that phase started.
  std::vector<std::pair<int, int>> phase_starts;  // phase, order
  int phase = 0, presents = 0, phase_presents = 0;
  SetPhaseHook([&](int scene, int p) {
    EXPECT_EQ(scene, 6);
    phase_starts.emplace_back(p, Order());
    phase = p;
    phase_presents = 0;
  });
  // Orders 17, 18 (phase 2), 19 and 20 (phase 3), 21, three presents each.
  testing::SetPosition(17, 0);
  hook_ = [&] {
    ++presents;
    ++phase_presents;
    if (phase == 1) {
      EXPECT_TRUE(Snapshot(shell::VideoMemory) == StillPicture()) << "phase 1 draws nothing";
    }
    if (phase == 2 && phase_presents == 1) {
      // ScreenBuffer2 was cleared first: the borders stay black.
      const Bytes screen = Snapshot(shell::VideoMemory);
      EXPECT_EQ(std::count(screen.begin(), screen.begin() + 6400, 0), 6400);
      EXPECT_EQ(std::count(screen.begin() + 57600, screen.end(), 0), 6400);
    }
    // Three presents per order: presents 1 and 2 keep order 17, the third moves to 18, and the
    // twelfth sets order 21, which ends phase 3.
    const int order = 17 + presents / 3;
    testing::SetPosition(static_cast<std::uint8_t>(order), static_cast<std::uint8_t>(presents % 3));
  };
  PictureWobbleScene();
  EXPECT_EQ(phase_starts, (std::vector<std::pair<int, int>>{{1, 17}, {2, 18}, {3, 19}}));
  EXPECT_EQ(presents, 12);
  EXPECT_EQ(Order(), 21);
  // The last drawn frame saw order 20, row 2.
  EXPECT_EQ(SceneStep, 4 * 2) << "4 x the last frame's row";
  // The final frame leaves the screen identical to ScreenBuffer2.
  EXPECT_TRUE(Snapshot(shell::VideoMemory) == Snapshot(shell::Shell.ScreenBuffer2));
  EXPECT_TRUE(Snapshot(shell::Shell.ScreenBuffer3) == picture_);
}

}  // namespace
}  // namespace korvai::scenes
