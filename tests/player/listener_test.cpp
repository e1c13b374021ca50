// What a listener does to a playing song: seek to an order and mute channels, through the
// player the way its own commands would, on both kinds of output.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "player/gus_fixture.h"
#include "player/output/control.h"
#include "player/output/gus_timer.h"
#include "player/sequencer/tick.h"
#include "player/song/song.h"
#include "support/song_fixture.h"

namespace korvai::player {
namespace {

using testing::S3mBuilder;
using testing::S3mEvent;
using testing::S3mPattern;
using testing::S3mSample;
using Position = std::pair<int, int>;  // order, row

constexpr std::uint8_t kC4 = 0x40;

// Four orders, each a looped note on channel 0.
std::vector<std::uint8_t> FourOrders(std::uint8_t speed) {
  S3mBuilder b;
  b.orders = {0, 1, 2, 3, 255};
  b.speed = speed;
  b.patterns.clear();
  for (int p = 0; p < 4; ++p) b.patterns.emplace_back(S3mPattern::FromEvents({{0, 0, kC4, 1}}));
  S3mSample s;
  s.data.assign(4000, 0xC0);
  s.loop_end = 4000;
  s.flags = 1;
  b.instruments = {s};
  return b.Bytes();
}

std::vector<Position> rows_read;
void RecordRow(std::uint8_t order, std::uint8_t row) {
  rows_read.emplace_back(order, row);
}

class SeekTest : public testing::SongTest {
 protected:
  void SetUp() override {
    SongTest::SetUp();
    rows_read.clear();
    OnRowRead = &RecordRow;
  }
  void TearDown() override {
    OnRowRead = nullptr;
    SongTest::TearDown();
  }
  void Ticks(int n) {
    for (int i = 0; i < n; ++i) Tick();
  }
};

// The current row plays out, then the target's row 0 is read, as a position jump does.
TEST_F(SeekTest, ASeekMovesToRowZeroOfTheOrderAtTheEndOfTheRow) {
  Start(FourOrders(3), "song.s3m");
  Ticks(3 * 5 + 1);  // into row 5
  ASSERT_EQ(rows_read.back(), Position(0, 5));
  ASSERT_TRUE(SeekOrder(2));
  Ticks(2);
  EXPECT_EQ(rows_read.back(), Position(0, 5)) << "row 5 keeps its ticks";
  Ticks(1);
  EXPECT_EQ(rows_read.back(), Position(2, 0));
  Ticks(3);
  EXPECT_EQ(rows_read.back(), Position(2, 1));

  // Backwards works the same way, and a seek past the song is refused.
  ASSERT_TRUE(SeekOrder(0));
  EXPECT_FALSE(SeekOrder(4));
  Ticks(3);
  EXPECT_EQ(rows_read.back(), Position(0, 0));
}

TEST_F(SeekTest, NoSeekWhileTheSongIsStopped) {
  Start(FourOrders(3), "song.s3m");
  StopMusic();
  EXPECT_FALSE(SeekOrder(1));
}

// A muted channel's voice stays where it would be, unheard, on the mixer (see the mixer's
// tests) and on the UltraSound, which ramps it down and back up again.
class GusMuteTest : public testing::GusTest {};

TEST_F(GusMuteTest, AMutedVoiceRampsDownAndComesBackAtItsVolume) {
  constexpr std::uint8_t kVolume = 0x09, kRampStart = 0x07, kRampEnd = 0x08;
  Install();
  Play(FourOrders(3));
  RunTo(pc::SecondsToTime(0.2));
  ASSERT_EQ(Voices[0].GusVolume, 61730) << "the note plays at volume 64";

  SetChannelMuted(0, true);
  EXPECT_TRUE(ChannelMuted(0));
  EXPECT_FALSE(ChannelMuted(1));
  EXPECT_EQ(Read8(0, kRampStart), 0x20);
  EXPECT_EQ(Read8(0, kRampEnd), 0xF1);
  RunTo(pc::SecondsToTime(0.4));
  EXPECT_EQ(Read16(0, kVolume) >> 8, 0x20) << "silent while muted";

  SetChannelMuted(0, false);
  RunTo(pc::SecondsToTime(0.6));
  EXPECT_EQ(Read16(0, kVolume) >> 8, 0xF1) << "back at the note's volume";
  EXPECT_EQ(Voices[0].GusVolume, 61730);

  // StartMusic enables every voice again.
  SetChannelMuted(0, true);
  StopMusic();
  StartMusic();
  EXPECT_FALSE(ChannelMuted(0));
}

}  // namespace
}  // namespace korvai::player
