// The seven scenes in order, driven by a position source: each phase ends exactly when its
// end order appears, and Escape held from the start gives every phase one frame.
#include <gtest/gtest.h>

#include <unistd.h>

#include <utility>
#include <vector>

#include "pc/machine.h"
#include "scenes/conventions.h"
#include "scenes/scenes.h"
#include "support/scene_setup.h"

namespace korvai::scenes {
namespace {

struct Phase {
  int scene = 0;
  int phase = 0;
  int end_order = 0;
};

// The cue table: each phase and the order that ends it.
const std::vector<Phase> kCues = {
    {1, 1, 1},  {1, 2, 2},  {1, 3, 3},  {1, 4, 4},  {2, 1, 5},  {2, 2, 6},  {2, 3, 7},
    {3, 1, 8},  {3, 2, 9},  {3, 3, 10}, {3, 4, 11}, {4, 1, 14}, {5, 1, 15}, {5, 2, 16},
    {5, 3, 17}, {6, 1, 18}, {6, 2, 19}, {6, 3, 21}, {7, 1, 22},
};

struct Seen {
  int scene = 0;
  int phase = 0;
  int order_at_start = 0;
  int frames = 0;
};

class ShowTest : public ::testing::Test {
 protected:
  void Run(std::function<void()> position_step, bool escape_from_start = false) {
    const auto dir =
        std::filesystem::temp_directory_path() / ("korvai-show-test-" + std::to_string(::getpid()));
    testing::PrepareScenes(dir, [this, position_step] {
      if (!seen_.empty()) ++seen_.back().frames;
      position_step();
    });
    if (escape_from_start) pc::TheMachine().KeyEvent(pc::kScanEscape);
    SetPhaseHook([this](int scene, int phase) { seen_.push_back({scene, phase, Order(), 0}); });
    TitleGlowScene();
    MottoWarpScene();
    TwistScene();
    GreetingsScene();
    SmearScene();
    PictureWobbleScene();
    PlasmaScene();
    SetPhaseHook(nullptr);
    std::filesystem::remove_all(dir);
  }
  std::vector<Seen> seen_;
};

TEST_F(ShowTest, PositionCarriesTheScenesThroughTheirCues) {
  int order = 0, row = 0;
  Run([&] {
    row += 16;  // four frames a pattern
    if (row == 64) row = 0, ++order;
    testing::SetPosition(static_cast<std::uint8_t>(order), static_cast<std::uint8_t>(row));
  });
  ASSERT_EQ(seen_.size(), kCues.size());
  for (std::size_t i = 0; i < kCues.size(); ++i) {
    EXPECT_EQ(seen_[i].scene, kCues[i].scene) << i;
    EXPECT_EQ(seen_[i].phase, kCues[i].phase) << i;
    // A phase ends at the frame whose end test first sees its order; the next starts there.
    const int ended_at = i + 1 < kCues.size() ? seen_[i + 1].order_at_start : Order();
    EXPECT_EQ(ended_at, kCues[i].end_order)
        << "scene " << kCues[i].scene << " phase " << kCues[i].phase;
  }
}

TEST_F(ShowTest, EscapeHeldFromTheStartGivesEveryPhaseOneFrame) {
  Run([] {}, true);
  ASSERT_EQ(seen_.size(), kCues.size());
  for (std::size_t i = 0; i < seen_.size(); ++i) {
    const bool still_phase = seen_[i].scene == 6 && seen_[i].phase == 1;
    EXPECT_EQ(seen_[i].frames, still_phase ? 0 : 1) << seen_[i].scene << "." << seen_[i].phase;
  }
}

}  // namespace
}  // namespace korvai::scenes
