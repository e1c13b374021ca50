// Tests of the twist scene: the three frame formulas against a plain per-pixel reading of
// them, reads that leave the picture, the palettes, and which frame each phase draws.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "pc/machine.h"
#include "scenes/conventions.h"
#include "scenes/scenes.h"
#include "scenes/twist.h"
#include "shell/picture.h"
#include "shell/screen.h"
#include "shell/tables.h"
#include "support/scene_setup.h"

namespace korvai::scenes {
namespace {

using shell::CosTableA;
using shell::RowStart320;
using shell::RowStart80;
using shell::SinTableA;

// 65536 bytes, the whole video segment, so each check also catches a write outside the rows a
// frame is meant to change.
constexpr std::size_t kVideoBytes = 0x10000;

// The copy keeps a snapshot that later frames cannot change, and vectors compare in full with ==.
std::vector<std::uint8_t> ScreenBytes() {
  const std::uint8_t* v = Screen().Bytes();
  return {v, v + kVideoBytes};
}

// The formulas pixel by pixel, applied to a copy of the screen.
void ReferenceTwist(char procedure, int s, std::vector<std::uint8_t>& v) {
  const Buffer b1(shell::Shell.ScreenBuffer1);
  // c and n stay fixed for the whole frame. The indices s + y and s + x can go past 255 (up to
  // 374) and are passed to the table functions unwrapped.
  const int c = CosTableA(s), n = SinTableA(s);
  // The row term is multiplied by 1 for A, 2 for B and 3 for C, so C's turn changes three times as
  // fast down the rows.
  const int k = procedure == 'A' ? 1 : procedure == 'B' ? 2 : 3;
  for (int y = 18; y <= 119; ++y) {
    for (int x = 0; x < 80; ++x) {
      // Both sums are masked to 0..255. At s = 0 (c = 32, n = 0), a = b = 32y & 255, which is 64
      // for y = 18.
      const int a = (k * y * c - x * n) & 0xFF;
      const int b = (k * y * c + x * n) & 0xFF;
      int o0 = 0, o1 = 0, o2 = 0;
      switch (procedure) {
        case 'A':
          o0 = RowStart320(y) + b;
          o1 = RowStart320(y + SinTableA(s + y)) + x;
          o2 = RowStart320(b) + x + SinTableA(s + x);
          break;
        case 'B':
          o0 = RowStart320(y) + a;
          o1 = RowStart320(y + SinTableA(s + x)) + x;
          o2 = RowStart320(b) + x + SinTableA(s + y);
          break;
        default:
          o0 = RowStart320(b) + a;
          o1 = o2 = RowStart320(b) + x;
      }
      // The cast keeps the sum in 8 bits, so a picture byte of 250 is shown as 26.
      v[RowStart80(3 * y) + x] = static_cast<std::uint8_t>(b1.Get(Offset(o0)) + 32);
      v[RowStart80(3 * y + 1) + x] = static_cast<std::uint8_t>(b1.Get(Offset(o1)) + 32);
      v[RowStart80(3 * y + 2) + x] = static_cast<std::uint8_t>(b1.Get(Offset(o2)) + 32);
    }
  }
}

// Any letter other than 'A' or 'B' runs frame C, the same choice ReferenceTwist makes with its
// default case.
void RunFrame(char procedure) {
  switch (procedure) {
    case 'A':
      TwistFrameA();
      break;
    case 'B':
      TwistFrameB();
      break;
    default:
      TwistFrameC();
  }
}

class TwistTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The directory name includes the test name and the process id, so tests or runs going at the
    // same time never share a directory.
    dir_ = std::filesystem::temp_directory_path() /
           (std::string("korvai-twist-") +
            ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-" +
            std::to_string(::getpid()));
    testing::PrepareScenes(dir_);
    // What the second scene leaves: the first picture in 1, the second in 2.
    shell::CopyBuffer(shell::Shell.ScreenBuffer3, shell::Shell.ScreenBuffer1);
    shell::LoadPicture("korvai.001", shell::Shell.ScreenBuffer2);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  static pc::Vga::Rgb6 Dac(int i) { return pc::TheMachine().vga.Dac(i); }

  std::filesystem::path dir_;
};

// Every step 0..255 is tried for each frame. The expected screen is the reference applied to a
// snapshot taken just before the frame, so every byte the reference leaves alone must also come
// through the frame unchanged.
TEST_F(TwistTest, FramesFollowTheirFormulasForEveryStep) {
  // A screen full of a pattern shows that only rows 54..359 are written.
  std::uint8_t* screen = Screen().Bytes();
  // With i * 7 + 3, neighbouring bytes differ, so a stray write of almost any value shows up.
  for (std::size_t i = 0; i < kVideoBytes; ++i) screen[i] = static_cast<std::uint8_t>(i * 7 + 3);
  for (const char procedure : {'A', 'B', 'C'}) {
    for (int s = 0; s <= 255; ++s) {
      // The frame routine reads the step from SceneStep, so it is set before both the snapshot and
      // the frame.
      SceneStep = static_cast<std::uint8_t>(s);
      std::vector<std::uint8_t> expected = ScreenBytes();
      ReferenceTwist(procedure, s, expected);
      RunFrame(procedure);
      ASSERT_TRUE(ScreenBytes() == expected) << procedure << " s=" << s;
    }
  }
}

// With every picture byte at 250, any read inside the picture shows (250 + 32) & 255 = 26. Any
// other shown value therefore marks a read that left the picture.
TEST_F(TwistTest, ReadsOutsideThePictureShowColour32) {
  // 250 is shown as 26 (wrapping past 255); a read past the picture gives 0, shown as 32.
  std::memset(shell::RegionBytes(shell::Shell.ScreenBuffer1), 250, shell::kBufferBytes);
  const std::uint8_t* screen = Screen().Bytes();
  int outside_reads = 0;
  for (const char procedure : {'A', 'B', 'C'}) {
    // The steps go up by 4, giving 64 steps for each frame.
    for (int s = 0; s <= 252; s += 4) {
      SceneStep = static_cast<std::uint8_t>(s);
      RunFrame(procedure);
      for (int y = 18; y <= 119; ++y) {
        for (int x = 0; x < 80; ++x) {
          // For A and B, the offset here is RowStart320(y) with y ≤ 119, plus at most 255, which
          // stays below 64000.
          ASSERT_EQ(screen[RowStart80(3 * y) + x], 26) << "row 3y stays inside the picture";
          for (int r = 1; r <= 2; ++r) {
            const std::uint8_t shown = screen[RowStart80(3 * y + r) + x];
            ASSERT_TRUE(shown == 26 || shown == 32) << procedure << " s=" << s;
            if (shown == 32) {
              ASSERT_NE(procedure, 'C') << "its rows are all inside the picture";
              ASSERT_GT(s, 12) << "none leave the picture at the first steps";
              ++outside_reads;
            }
          }
        }
      }
    }
  }
  // At least one read must leave the picture, so the check for 32 above is not vacuous.
  EXPECT_GT(outside_reads, 0);
}

TEST_F(TwistTest, StepZeroFillsEachFirstRowWithOneColour) {
  SceneStep = 0;  // CosTableA[0] = 32, SinTableA[0] = 0: the turn is 32y for every column
  TwistFrameA();
  const std::uint8_t* picture = shell::RegionBytes(shell::Shell.ScreenBuffer1);
  const std::uint8_t* screen = Screen().Bytes();
  for (int y = 18; y <= 119; ++y) {
    // 240y is the start of screen row 3y (80 bytes × 3y). For y = 18, 32 × 18 = 576 and 576 % 256
    // = 64, so row 54 shows picture[5760 + 64] + 32.
    const auto colour = static_cast<std::uint8_t>(picture[320 * y + (32 * y) % 256] + 32);
    for (int x = 0; x < 80; ++x) ASSERT_EQ(screen[240 * y + x], colour) << y << "," << x;
  }
}

TEST_F(TwistTest, PalettesWrapAndFloor) {
  // TwistEntry sets the starting palette that is checked here. Each case below then sets a
  // position, runs one phase frame and checks a single DAC entry.
  TwistEntry();
  EXPECT_EQ(Dac(0), (pc::Vga::Rgb6{0, 0, 0}));
  EXPECT_EQ(Dac(1), (pc::Vga::Rgb6{4, 0, 0}));
  EXPECT_EQ(Dac(200), (pc::Vga::Rgb6{25, 50, 42}));
  EXPECT_EQ(Dac(255), (pc::Vga::Rgb6{35, 63, 63}));

  struct Case {
    int phase, row, entry;
    pc::Vga::Rgb6 rgb;
  };
  // Row 50 gives s = 200: SinTableA = -31, and -31 shr 3 floors to -4.
  const Case cases[] = {
      {1, 0, 1, {60, 0, 0}},  // red (1 shr 2) - (32 shr 3) = -4
      {1, 0, 100, {21, 15, 12}},  {1, 0, 255, {59, 31, 31}},
      {1, 50, 255, {63, 31, 27}},  // CosTableA[200] = 7 moves red by 0
      {2, 50, 1, {4, 0, 60}},      // blue 0 - 4
      {2, 50, 255, {3, 31, 27}},   // red 63 + 4 = 67
      {3, 50, 100, {29, 15, 8}},  {4, 50, 255, {3, 31, 27}},
  };
  for (const Case& c : cases) {
    // The row of this position sets the step; a row of 50 gives 200, four times the row.
    testing::SetPosition(8, static_cast<std::uint8_t>(c.row));
    TwistPhaseFrame(c.phase);
    EXPECT_EQ(Dac(c.entry), c.rgb)
        << "phase " << c.phase << " row " << c.row << " entry " << c.entry;
    // The check for entry 0 runs after every case, so no phase may touch it.
    EXPECT_EQ(Dac(0), (pc::Vga::Rgb6{0, 0, 0})) << "entry 0 stays black";
  }
}

// The frame hook records each drawn frame's screen, entry 255 and SceneStep, and then moves the
// position on so that the phase ends. Exactly four frames show that each phase draws one frame
// before its order is reached.
TEST_F(TwistTest, PhasesDrawTheirFramesUntilTheirOrders) {
  struct Shown {
    std::vector<std::uint8_t> screen;
    pc::Vga::Rgb6 entry_255;
    int step = 0;
  };
  std::vector<Shown> shown;
  // Each frame's hook moves to the next phase's end order; the last ends the scene.
  const std::uint8_t positions[][2] = {{8, 10}, {9, 20}, {10, 30}, {11, 40}};
  testing::SetPosition(7, 5);
  pc::TheMachine().SetFrameHook([&] {
    shown.push_back({ScreenBytes(), Dac(255), SceneStep});
    // The min clamps the index at 3, so a frame arriving after the last phase never reads past the
    // positions table.
    const auto* p = positions[std::min<std::size_t>(shown.size() - 1, 3)];
    testing::SetPosition(p[0], p[1]);
  });
  TwistScene();
  ASSERT_EQ(shown.size(), 4u) << "one frame per phase";

  // Phase 4 draws TwistFrameA again, with the palette of phases 2 and 3.
  const char procedures[] = {'A', 'B', 'C', 'A'};
  // Each step is four times the row in force when the frame is drawn: 5 from the start, then 10,
  // 20 and 30 set by the hook.
  const int steps[] = {20, 40, 80, 120};
  // The expected screen starts at zero and each reference is laid over the one before, because the
  // frames draw onto the same screen. Bytes outside rows 54..359 stay 0.
  std::vector<std::uint8_t> expected(kVideoBytes, 0);
  for (std::size_t f = 0; f < 4; ++f) {
    EXPECT_EQ(shown[f].step, steps[f]);
    ReferenceTwist(procedures[f], steps[f], expected);
    EXPECT_TRUE(shown[f].screen == expected) << "frame " << f;
    const int s = steps[f];
    // Phase 1 takes red from CosTableA, and later phases take it from SinTableA. The >> on these
    // signed values floors, so -31 gives -4.
    const int red = (f == 0 ? CosTableA(s) : SinTableA(s)) >> 3;
    // The & 63 wraps each component to 6 bits. Green is (255 + 0) >> 3 = 31 for every frame, since
    // SinTableA(255) is 0.
    const pc::Vga::Rgb6 rgb = {static_cast<std::uint8_t>((63 - red) & 63),
                               static_cast<std::uint8_t>(((255 + SinTableA(255)) >> 3) & 63),
                               static_cast<std::uint8_t>((31 + (SinTableA(s) >> 3)) & 63)};
    EXPECT_EQ(shown[f].entry_255, rgb) << "frame " << f;
  }
}

}  // namespace
}  // namespace korvai::scenes
