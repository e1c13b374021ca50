// The smear scene: the in-place displacement against a cell-by-cell reference, the bars and
// their dropped cells, the softened copy, the tinted palette and the three phases' lifecycle.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "pc/machine.h"
#include "scenes/conventions.h"
#include "scenes/scenes.h"
#include "scenes/smear.h"
#include "shell/screen.h"
#include "shell/tables.h"
#include "support/scene_setup.h"

namespace korvai::scenes {
namespace {

using shell::CosTableA;
using shell::RowStart320;
using shell::RowStart80;
using shell::SinTableA;
using Bytes = std::vector<std::uint8_t>;

Bytes Snapshot(pc::FarPtr region) {
  const std::uint8_t* bytes = shell::RegionBytes(region);
  return Bytes(bytes, bytes + shell::kBufferBytes);
}

void Restore(pc::FarPtr region, const Bytes& bytes) {
  std::memcpy(shell::RegionBytes(region), bytes.data(), shell::kBufferBytes);
}

// Noise with no structure, so that reading any cell in the wrong order shows.
Bytes Noise(std::uint32_t seed) {
  Bytes bytes(shell::kBufferBytes);
  for (std::uint8_t& b : bytes) {
    seed = seed * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>(seed >> 23);
  }
  return bytes;
}

// The displacement as written: every cell in order, from its source as it stands.
void ReferenceDisplace(int phase, int s) {
  Buffer image(shell::Shell.ScreenBuffer1);
  for (int y = 0; y <= 199; ++y) {
    for (int x = 0; x <= 319; ++x) {
      int row = 0, column = 0;
      switch (phase) {
        case 1:
          row = y + SinTableA((s + y) % 256), column = x + SinTableA(s);
          break;
        case 2:
          row = y + SinTableA((s + x) % 256), column = x + SinTableA(s);
          break;
        default:
          row = y + SinTableA((s + y) % 256), column = x + SinTableA(y);
          break;
      }
      image.Set(Offset(RowStart320(y) + x), image.Get(Offset(RowStart320(row) + column)));
    }
  }
}

// The planar screen that the softened copy makes of an image.
Bytes ReferenceScreen(const Bytes& image) {
  Bytes screen(shell::kBufferBytes, 0);
  for (int y = 18; y <= 118; ++y) {
    for (int x = 0; x <= 79; ++x) {
      const int sum = image[RowStart320(y) + x + 1] + image[RowStart320(y - 1) + x] +
                      image[RowStart320(y + 1) + x] + image[RowStart320(y) + x - 2];
      for (int k = 0; k < 3; ++k)
        screen[RowStart80(3 * y + k) + x] = static_cast<std::uint8_t>(sum / 8);
    }
  }
  return screen;
}

int StepWhere(int sine) {
  for (int s = 0; s < 256; ++s) {
    if (SinTableA(s) == sine) return s;
  }
  return -1;
}

class SmearTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("korvai-smear-test-" + std::to_string(::getpid()));
    testing::PrepareScenes(dir_, [this] {
      if (hook_) hook_();
    });
    // What the scene finds: the fourth scene's palette and screen, the first picture in
    // ScreenBuffer1 and streak remnants in ScreenBuffer2.
    Restore(shell::Shell.ScreenBuffer2, Noise(2));
  }
  void TearDown() override {
    SetPhaseHook(nullptr);
    std::filesystem::remove_all(dir_);
  }

  std::filesystem::path dir_;
  std::function<void()> hook_;
};

TEST_F(SmearTest, DisplacementMatchesTheInPlacePassForEveryStep) {
  const Bytes start = Noise(1);
  for (int phase = 1; phase <= 3; ++phase) {
    for (int s = 0; s < 256; ++s) {
      Restore(shell::Shell.ScreenBuffer1, start);
      ReferenceDisplace(phase, s);
      const Bytes expected = Snapshot(shell::Shell.ScreenBuffer1);
      Restore(shell::Shell.ScreenBuffer1, start);
      SceneStep = static_cast<std::uint8_t>(s);
      SmearDisplace(phase);
      ASSERT_TRUE(Snapshot(shell::Shell.ScreenBuffer1) == expected)
          << "phase " << phase << " s " << s;
    }
  }
}

TEST_F(SmearTest, PhaseOneAtStepZeroTakesEachRowFromItsSineRow) {
  // s = 0: row y from row y + SinTableA[y], no sideways shift. Rows 0..40 read rows further
  // down (not yet displaced), so they are plain copies of the starting image.
  const Bytes start = Noise(3);
  Restore(shell::Shell.ScreenBuffer1, start);
  SceneStep = 0;
  SmearDisplace(1);
  const Bytes after = Snapshot(shell::Shell.ScreenBuffer1);
  for (int y : {1, 8, 16, 40}) {
    ASSERT_GT(SinTableA(y), 0);
    EXPECT_TRUE(std::equal(after.begin() + 320 * y, after.begin() + 320 * (y + 1),
                           start.begin() + 320 * (y + SinTableA(y))))
        << "row " << y;
  }
}

TEST_F(SmearTest, BarsAtStepZeroAndTheirMirror) {
  shell::ClearBuffer(shell::Shell.ScreenBuffer1);
  SceneStep = 0;
  SmearFrame();
  const Bytes image = Snapshot(shell::Shell.ScreenBuffer1);
  int cells = 0;
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      const bool first = x >= 64 && x <= 68 && y >= 19 && y <= 33;
      const bool second = x >= 11 && x <= 15 && y >= 103 && y <= 117;
      ASSERT_EQ(image[320 * y + x], first || second ? 230 : 0) << x << "," << y;
      cells += first || second;
    }
  }
  EXPECT_EQ(cells, 150);
}

TEST_F(SmearTest, BarCellsOutsideTheImageAreDroppedAndTouchNothingElse) {
  const Bytes second = Snapshot(shell::Shell.ScreenBuffer2);
  const Bytes third = Snapshot(shell::Shell.ScreenBuffer3);
  int most_dropped = 0;
  for (int s = 156; s <= 204; s += 4) {
    // The first bar's cells, where its row index before the table start puts them.
    Bytes expected(shell::kBufferBytes, 0);
    int dropped = 0;
    const int n = SinTableA(s), c2 = 2 * CosTableA(s);
    for (int y = 1; y <= 15; ++y) {
      for (int x = 0; x <= 4; ++x) {
        const std::uint16_t first = Offset(RowStart320(y + n + 18) + x + c2);
        if (first < shell::kBufferBytes) {
          expected[first] = 230;
        } else {
          ++dropped;
        }
        expected[RowStart320(118 - y - n) + 79 - x - c2] = 230;
      }
    }
    most_dropped = std::max(most_dropped, dropped);
    shell::ClearBuffer(shell::Shell.ScreenBuffer1);
    SceneStep = static_cast<std::uint8_t>(s);
    SmearFrame();
    ASSERT_TRUE(Snapshot(shell::Shell.ScreenBuffer1) == expected) << s;
  }
  EXPECT_GT(most_dropped, 0);
  EXPECT_LE(most_dropped, 52);
  EXPECT_TRUE(Snapshot(shell::Shell.ScreenBuffer2) == second);
  EXPECT_TRUE(Snapshot(shell::Shell.ScreenBuffer3) == third);
}

TEST_F(SmearTest, SoftenedCopyShowsEachImageRowOnThreeScreenRows) {
  for (const std::uint32_t seed : {4u, 5u}) {
    Restore(shell::Shell.ScreenBuffer1, Noise(seed));
    shell::ClearBuffer(shell::VideoMemory);
    SceneStep = static_cast<std::uint8_t>(4 * seed);
    SmearFrame();  // the bars first, then the copy of the image with them
    const Bytes image = Snapshot(shell::Shell.ScreenBuffer1);
    const Bytes screen = Snapshot(shell::VideoMemory);
    EXPECT_TRUE(screen == ReferenceScreen(image));
    EXPECT_LE(*std::max_element(screen.begin(), screen.end()), 127);
  }
  // The bars alone: 4 x 230 / 8 = 115 is the brightest a bar can show.
  shell::ClearBuffer(shell::Shell.ScreenBuffer1);
  std::memset(shell::RegionBytes(shell::Shell.ScreenBuffer1) + 320 * 20, 230, 320 * 10);
  SmearFrame();
  const Bytes screen = Snapshot(shell::VideoMemory);
  EXPECT_EQ(*std::max_element(screen.begin(), screen.end()), 115);
}

TEST_F(SmearTest, PaletteIsGreyWithThePhasesComponentTinted) {
  struct Case {
    int phase, sine, index;
    pc::Vga::Rgb6 rgb;
  };
  const Case cases[] = {
      {1, -1, 1, {63, 0, 0}},  // 0 + (-1 shr 2) = -1 wraps to 63
      {2, -1, 1, {0, 63, 0}},    {3, -1, 1, {0, 0, 63}},
      {1, 32, 255, {7, 63, 63}},  // 63 + 8 = 71 wraps to 7
      {3, 0, 100, {25, 25, 25}}, {2, -32, 40, {10, 2, 10}},
  };
  for (const Case& c : cases) {
    const int s = StepWhere(c.sine);
    ASSERT_GE(s, 0);
    SceneStep = static_cast<std::uint8_t>(s);
    SmearPalette(c.phase);
    EXPECT_EQ(pc::TheMachine().vga.Dac(c.index), c.rgb)
        << "phase " << c.phase << " sine " << c.sine << " entry " << c.index;
  }
  EXPECT_EQ(pc::TheMachine().vga.Dac(0), (pc::Vga::Rgb6{0, 0, 0})) << "entry 0 stays black";
}

TEST_F(SmearTest, SceneRunsThreePhasesEachFromAnEmptyImage) {
  std::vector<int> phases;
  int phase = 0, frames_in_phase = 0, frame = 0;
  SetPhaseHook([&](int scene, int p) {
    EXPECT_EQ(scene, 5);
    phases.push_back(p);
    phase = p;
    frames_in_phase = 0;
  });
  testing::SetPosition(14, 0);
  hook_ = [&] {
    ++frames_in_phase;
    ++frame;
    if (frames_in_phase == 1) {
      // Every phase's first frame (row 0, s = 0) sees only its own bars.
      const Bytes image = Snapshot(shell::Shell.ScreenBuffer1);
      EXPECT_EQ(std::count(image.begin(), image.end(), 0), 64000 - 150) << "phase " << phase;
      EXPECT_TRUE(Snapshot(shell::VideoMemory) == ReferenceScreen(image)) << "phase " << phase;
    }
    // Six frames per phase, rows 0, 4, .. 20; the order moves on with the last of them.
    const int row = frames_in_phase < 6 ? 4 * frames_in_phase : 0;
    const int order = 14 + phase - 1 + (frames_in_phase >= 6);
    testing::SetPosition(static_cast<std::uint8_t>(order), static_cast<std::uint8_t>(row));
  };
  SmearScene();
  EXPECT_EQ(phases, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(frame, 18);
  EXPECT_EQ(Order(), 17);
  EXPECT_EQ(SceneStep, 80) << "4 x the last frame's row";
  const Bytes screen = Snapshot(shell::VideoMemory);
  EXPECT_EQ(std::count(screen.begin(), screen.end(), 0), 64000) << "ends on a blank screen";
  const Bytes second = Snapshot(shell::Shell.ScreenBuffer2);
  EXPECT_EQ(std::count(second.begin(), second.end(), 0), 64000);
  const Bytes image = Snapshot(shell::Shell.ScreenBuffer1);
  EXPECT_GT(std::count(image.begin(), image.end(), 230), 150) << "phase 3's smeared image stays";
  // Phase 3's palette, blue tinted by SinTableA[20] shr 2.
  EXPECT_EQ(pc::TheMachine().vga.Dac(100),
            (pc::Vga::Rgb6{25, 25, static_cast<std::uint8_t>(25 + (SinTableA(80) >> 2))}));
}

}  // namespace
}  // namespace korvai::scenes
