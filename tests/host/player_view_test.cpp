// The player's view: the position and the pattern's cells as the sequencer reads them, each
// channel's mute and instrument, and its own sound where the card mixes it, on the Sound
// Blaster's mixer and on the GF1; the scopes change no byte of what is played.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "host/module/module_file.h"
#include "host/module/module_render.h"
#include "host/module/module_run.h"
#include "player/output/player_view.h"
#include "support/s3m_builder.h"

namespace korvai::host {
namespace {

namespace fs = std::filesystem;
using korvai::testing::S3mEvent;

// Channel 1 plays a loud square from row 0, channel 2 a quiet one from row 4, channel 3 is
// muted by the request, channel 4 has no note; each row names its row number in channel
// 4's volume column, so a row's cells tell which row they are.
std::shared_ptr<const ModuleFile> Song() {
  korvai::testing::S3mBuilder b;
  b.orders = {0, 0, 255};
  b.instruments = {korvai::testing::S3mSample::LoopedSquare(0xF0, 0x10)};
  std::vector<S3mEvent> events = {
      {.row = 0, .channel = 0, .note = 0x40, .instrument = 1, .volume = 64},
      {.row = 4, .channel = 1, .note = 0x47, .instrument = 1, .volume = 8},
      {.row = 0, .channel = 2, .note = 0x40, .instrument = 1, .volume = 64},
  };
  for (int row = 0; row < 63; ++row) events.push_back({.row = row, .channel = 3, .volume = row});
  // Its one note, at the pattern's end, makes it a channel the song plays.
  events.push_back({.row = 63, .channel = 3, .note = 0x40, .instrument = 1, .volume = 63});
  b.patterns = {korvai::testing::S3mPattern::FromEvents(events)};
  return ModuleFromBytes("view.s3m", b.Build().bytes);
}

PlayRequest Request(const char* sound) {
  PlayRequest request;
  request.module = Song();
  request.sound = sound;
  request.muted = 1u << 2;
  request.quiet = true;
  return request;
}

std::vector<char> Render(const char* sound) {
  const fs::path wav = fs::path(::testing::TempDir()) / "player_view.wav";
  PlayRequest request = Request(sound);
  request.max_seconds = 3.0;
  if (RenderWav(request, wav) != 0) return {};
  std::ifstream in(wav, std::ios::binary);
  std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
  fs::remove(wav);
  return bytes;
}

class PlayerViewTest : public ::testing::TestWithParam<const char*> {
 protected:
  void TearDown() override { player::SetScopesOn(false); }
};

TEST_P(PlayerViewTest, ScopesChangeNoByteOfWhatIsPlayed) {
  player::SetScopesOn(false);
  const std::vector<char> plain = Render(GetParam());
  ASSERT_GT(plain.size(), 44u);
  player::SetScopesOn(true);
  EXPECT_TRUE(Render(GetParam()) == plain);
}

TEST_P(PlayerViewTest, ShowsThePositionTheCellsAndEachChannelsOwnSound) {
  player::SetScopesOn(true);
  ModuleRun run(Request(GetParam()));
  ASSERT_TRUE(run.Start(nullptr, nullptr));
  run.machine().audio.SetQueueing(false);
  // Into row 9 of the first order: every row 0.12 s.
  run.machine().Advance(pc::SecondsToTime(1.15));
  auto view = std::make_unique<player::PlayerView>();
  player::TakePlayerView(*view, 3, 4);
  EXPECT_TRUE(view->playing);
  EXPECT_EQ(view->order, player::CurrentOrder.load());
  EXPECT_EQ(view->row, player::CurrentRow.load());
  EXPECT_GE(view->row, 6);
  EXPECT_EQ(view->channels, 4);
  ASSERT_EQ(view->rows, 8);
  EXPECT_EQ(view->first_row, view->row - 3);
  for (int r = 0; r < view->rows; ++r) {
    EXPECT_EQ(view->cells[r][3].volume, view->first_row + r) << "row " << r;
  }
  const auto& loud = view->channel[0];
  const auto& quiet = view->channel[1];
  EXPECT_EQ(loud.instrument, 1);
  EXPECT_FALSE(loud.muted);
  EXPECT_GT(loud.peak, 1000);
  EXPECT_GT(quiet.peak, 0);
  EXPECT_LT(quiet.peak, loud.peak / 4) << "volume 8 against 64";
  EXPECT_TRUE(view->channel[2].muted);
  // The UltraSound ramps a muted voice down to its lowest volume, a rounding's worth.
  EXPECT_LE(view->channel[2].peak, 2) << "a muted channel is not heard";
  EXPECT_EQ(view->channel[3].peak, 0);
  // The loud square swings both ways across the scope.
  int highs = 0;
  int lows = 0;
  for (const std::int16_t s : loud.scope) {
    highs += s > loud.peak / 2;
    lows += s < -loud.peak / 2;
  }
  EXPECT_GT(highs, 100);
  EXPECT_GT(lows, 100);
  run.Shutdown();
}

INSTANTIATE_TEST_SUITE_P(Cards, PlayerViewTest, ::testing::Values("sb16", "sbpro", "gus"),
                         [](const auto& card) { return std::string(card.param); });

}  // namespace
}  // namespace korvai::host
