// The plasma scene: the ramp palette placed by the step left behind, the cells over the old
// image against the formula, the bounced copy to the screen with its table crossings, and the
// single phase.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "pc/machine.h"
#include "scenes/conventions.h"
#include "scenes/plasma.h"
#include "scenes/scenes.h"
#include "shell/screen.h"
#include "shell/tables.h"
#include "support/scene_setup.h"

namespace korvai::scenes {
namespace {

using shell::CosTableA;
using shell::RowStart320;
using shell::SinTableA;
using Bytes = std::vector<std::uint8_t>;
using Rgb = pc::Vga::Rgb6;

Bytes Snapshot(pc::FarPtr region) {
  const std::uint8_t* bytes = shell::RegionBytes(region);
  return Bytes(bytes, bytes + shell::kBufferBytes);
}

// An old image with no zero bytes, so that a 0 on the screen can only come from outside it.
Bytes OldImage() {
  Bytes bytes(shell::kBufferBytes);
  std::uint32_t seed = 7;
  for (std::uint8_t& b : bytes) {
    seed = seed * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>(1 + (seed >> 16) % 255);
  }
  return bytes;
}

int StepWhere(int sine) {
  for (int s = 0; s < 256; s += 4) {
    if (SinTableA(s) == sine) return s;
  }
  return -1;
}

// The screen as the formula makes it from an image.
Bytes ReferenceShow(int s) {
  const Buffer image(shell::Shell.ScreenBuffer1);
  Bytes screen(shell::kBufferBytes, 0);
  for (int y = 18; y <= 179; ++y) {
    for (int x = 0; x <= 319; ++x) {
      screen[RowStart320(y) + x] = image.Get(Offset(RowStart320(y + SinTableA(s)) + x));
    }
  }
  return screen;
}

class PlasmaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("korvai-plasma-test-" + std::to_string(::getpid()));
    testing::PrepareScenes(dir_, [this] {
      if (hook_) hook_();
    });
    // The fifth scene's image stands in ScreenBuffer1.
    old_ = OldImage();
    std::memcpy(shell::RegionBytes(shell::Shell.ScreenBuffer1), old_.data(), old_.size());
  }
  void TearDown() override {
    SetPhaseHook(nullptr);
    std::filesystem::remove_all(dir_);
  }

  std::filesystem::path dir_;
  std::function<void()> hook_;
  Bytes old_;
};

TEST_F(PlasmaTest, RampsFromTheStepLeftBehind) {
  struct Case {
    int step;  // SceneStep at entry
    int index;
    Rgb rgb;
  };
  const Case cases[] = {
      {0, 1, {62, 63, 30}},     {0, 32, {31, 63, 63}},  // 31 - 32 wraps to 63
      {0, 33, {30, 62, 63}},    {0, 65, {63, 30, 62}},  {0, 192, {63, 63, 31}},
      {0, 224, {30, 63, 62}},  // the last ramp's first entry overwrites the seventh's last
      {0, 255, {63, 63, 31}},   {0, 0, {0, 0, 0}},       // written by no ramp: default black
      {64, 33, {62, 63, 30}},   {64, 0, {30, 63, 62}},   // SinTableA[64] = 32 moves all by 32
      {188, 225, {62, 63, 30}}, {188, 0, {31, 63, 63}},  // SinTableA[188] = -32
  };
  for (const Case& c : cases) {
    SceneStep = static_cast<std::uint8_t>(c.step);
    shell::SetLinearMode();
    const Rgb untouched = pc::TheMachine().vga.Dac(SinTableA(c.step) & 0xFF);
    PlasmaPalette();
    EXPECT_EQ(pc::TheMachine().vga.Dac(c.index), c.rgb)
        << "step " << c.step << " entry " << c.index;
    EXPECT_EQ(pc::TheMachine().vga.Dac(SinTableA(c.step) & 0xFF), untouched)
        << "entry n + 0 keeps the default colour";
  }
}

TEST_F(PlasmaTest, CellsCoverFiveOfEightPixelsWithTheSineSum) {
  for (int row = 0; row < 64; ++row) {
    const int s = 4 * row;
    std::memcpy(shell::RegionBytes(shell::Shell.ScreenBuffer1), old_.data(), old_.size());
    SceneStep = static_cast<std::uint8_t>(s);
    PlasmaCells();
    const Bytes image = Snapshot(shell::Shell.ScreenBuffer1);
    const int c = CosTableA(s);
    for (int y = 0; y < 100; ++y) {
      for (int x = 0; x < 80; ++x) {
        const auto p =
            static_cast<std::uint8_t>(SinTableA((2 * x + c) & 0xFF) + SinTableA((x + y) & 0xFF) +
                                      SinTableA((s + y) & 0xFF) + c);
        const int even = 640 * y + 4 * x, odd = even + 320;
        const std::uint8_t expected[8] = {
            p, p, p, old_[even + 3], p, old_[odd + 1], p, old_[odd + 3]};
        const std::uint8_t got[8] = {image[even], image[even + 1], image[even + 2], image[even + 3],
                                     image[odd],  image[odd + 1],  image[odd + 2],  image[odd + 3]};
        ASSERT_TRUE(std::equal(got, got + 8, expected)) << "s " << s << " cell " << x << "," << y;
      }
    }
  }
}

TEST_F(PlasmaTest, CellValueAtStepZeroByHand) {
  // s = 0, c = 32: p = SinTableA[2X + 32] + SinTableA[X + Y] + SinTableA[Y] + 32.
  SceneStep = 0;
  PlasmaCells();
  const std::uint8_t* image = shell::RegionBytes(shell::Shell.ScreenBuffer1);
  EXPECT_EQ(image[0], 55) << "X = Y = 0: SinTableA[32] + 0 + 0 + 32 = 23 + 32";
  // X = 16, Y = 16: SinTableA[64] + SinTableA[32] + SinTableA[16] + 32 = 32 + 23 + 12 + 32.
  EXPECT_EQ(image[640 * 16 + 64], 99);
  // X = 48, Y = 64: SinTableA[128] + SinTableA[112] + SinTableA[64] + 32 = 0 + 12 + 32 + 32.
  EXPECT_EQ(image[640 * 64 + 192 + 2], 76);
  // X = 79, Y = 99: a negative sum keeps its low 8 bits.
  const int sum = SinTableA(190) + SinTableA(178) + SinTableA(99) + 32;
  ASSERT_LT(sum, 0);
  EXPECT_EQ(image[640 * 99 + 316], sum + 256);
}

TEST_F(PlasmaTest, ShowMovesTheImageWithTheSineAndCrossesTheTables) {
  for (int row = 0; row < 64; ++row) {
    const int s = 4 * row;
    SceneStep = static_cast<std::uint8_t>(s);
    shell::ClearBuffer(shell::VideoMemory);
    PlasmaShow();
    ASSERT_TRUE(Snapshot(shell::VideoMemory) == ReferenceShow(s)) << "s " << s;
  }
  const std::uint8_t* screen = Screen().Bytes();
  // SinTableA[s] = 32: row 18 shows image row 50; row 179 starts at RowStart80[11] = 880.
  SceneStep = static_cast<std::uint8_t>(StepWhere(32));
  PlasmaShow();
  EXPECT_TRUE(std::equal(screen + 320 * 18, screen + 320 * 19, old_.begin() + 320 * 50));
  EXPECT_TRUE(std::equal(screen + 320 * 179, screen + 320 * 180, old_.begin() + 880));
  EXPECT_EQ(std::count(screen, screen + 320 * 18, 0), 320 * 18) << "rows 0..17 stay 0";
  EXPECT_EQ(std::count(screen + 320 * 180, screen + 64000, 0), 320 * 20) << "rows 180..199";
  // SinTableA[s] = -32: row 20 reads CosTableLong[2037] = -24, so its first 24 bytes come
  // from outside the buffer (0) and the rest from the image's first bytes.
  SceneStep = static_cast<std::uint8_t>(StepWhere(-32));
  ASSERT_EQ(shell::CosTableLong(2037), -24);
  PlasmaShow();
  EXPECT_EQ(std::count(screen + 320 * 20, screen + 320 * 20 + 24, 0), 24);
  EXPECT_TRUE(std::equal(screen + 320 * 20 + 24, screen + 320 * 21, old_.begin()));
}

TEST_F(PlasmaTest, SceneRunsOnePhaseUntilOrder22) {
  std::vector<int> phases;
  SetPhaseHook([&](int scene, int phase) {
    EXPECT_EQ(scene, 7);
    phases.push_back(phase);
  });
  SceneStep = static_cast<std::uint8_t>(StepWhere(32));  // as the sixth scene left it
  testing::SetPosition(21, 0);
  int frames = 0;
  hook_ = [&] {
    ++frames;
    // The cells were drawn over the old image, then shown moved with this frame's step.
    EXPECT_TRUE(Snapshot(shell::VideoMemory) == ReferenceShow(SceneStep)) << frames;
    testing::SetPosition(frames < 5 ? 21 : 22, static_cast<std::uint8_t>(7 * frames));
  };
  PlasmaScene();
  EXPECT_EQ(phases, std::vector<int>{1});
  EXPECT_EQ(frames, 5);
  EXPECT_EQ(pc::TheMachine().vga.Mode(), pc::DisplayMode::kLinear);
  // The palette was placed once, by the step found at entry (n = 32).
  EXPECT_EQ(pc::TheMachine().vga.Dac(33), (Rgb{62, 63, 30}));
  EXPECT_EQ(SceneStep, 4 * 28);
}

}  // namespace
}  // namespace korvai::scenes
