// korvai-play's runs of a module: the row trace on each card's clock, the WAV render of the
// first pass, and what happens when there is nothing to play with.
#include "host/module/module_render.h"
#include "host/play/play_live.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "support/s3m_builder.h"

namespace korvai::host {
namespace {

namespace fs = std::filesystem;

struct Row {
  double seconds;
  int order;
  int row;
};

class PlaySessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) /
           ("play_session_" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Two orders of one pattern, speed 6 and tempo 125 (a row every 0.12 s), with a looped
  // square wave started on row 0.
  fs::path WriteSong(std::vector<korvai::testing::S3mEvent> events = {}) {
    korvai::testing::S3mBuilder b;
    b.orders = {0, 0, 255};
    b.instruments = {korvai::testing::S3mSample::LoopedSquare(0xC0, 0x40)};
    events.push_back({.row = 0, .channel = 0, .note = 0x40, .instrument = 1});
    b.patterns = {korvai::testing::S3mPattern::FromEvents(events)};
    const fs::path path = dir_ / "song.s3m";
    const std::vector<std::uint8_t> bytes = b.Build().bytes;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  static std::vector<Row> Trace(const PlayRequest& request) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::tmpfile(), std::fclose);
    EXPECT_EQ(TraceSong(request, out.get()), 0);
    std::rewind(out.get());
    std::vector<Row> rows;
    Row r{};
    while (std::fscanf(out.get(), "%lf %d %d", &r.seconds, &r.order, &r.row) == 3)
      rows.push_back(r);
    return rows;
  }

  fs::path dir_;
};

// The WAV header's rate and the seconds of sound it holds.
std::pair<std::uint32_t, double> WavLength(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<unsigned char> h(44);
  in.read(reinterpret_cast<char*>(h.data()), 44);
  const auto u32 = [&](int at) {
    return std::uint32_t{h[at]} | std::uint32_t{h[at + 1]} << 8 | std::uint32_t{h[at + 2]} << 16 |
           std::uint32_t{h[at + 3]} << 24;
  };
  const std::uint32_t rate = u32(24);
  return {rate, rate == 0 ? 0.0 : u32(40) / 4.0 / rate};
}

TEST_F(PlaySessionTest, TraceFollowsEachCardsClockThroughTheFirstPass) {
  const fs::path song = WriteSong();
  for (const char* sound : {"none", "sb", "sbpro", "sb16"}) {
    SCOPED_TRACE(sound);
    PlayRequest request;
    request.module = ReadModuleFile(song);
    request.sound = sound;
    const std::vector<Row> rows = Trace(request);
    ASSERT_EQ(rows.size(), 128u);  // both orders once, then the song would start over
    EXPECT_EQ(rows.front().seconds, 0.0);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i].order, static_cast<int>(i / 64));
      EXPECT_EQ(rows[i].row, static_cast<int>(i % 64));
      // A card's tick is whole output samples long: within 0.5% of the ideal 20 ms.
      EXPECT_NEAR(rows[i].seconds, 0.12 * static_cast<double>(i),
                  0.005 * 0.12 * static_cast<double>(i) + 1e-9)
          << "row " << i;
    }
  }
}

TEST_F(PlaySessionTest, TraceStopsAtTheCutOff) {
  PlayRequest request;
  request.module = ReadModuleFile(WriteSong());
  request.max_seconds = 1.0;
  const std::vector<Row> rows = Trace(request);
  ASSERT_FALSE(rows.empty());
  EXPECT_LT(rows.back().seconds, 1.0);
  EXPECT_GT(rows.back().seconds, 0.8);
}

TEST_F(PlaySessionTest, RenderHoldsTheFirstPassAndItsSound) {
  PlayRequest request;
  request.module = ReadModuleFile(WriteSong());
  const fs::path wav = dir_ / "out.wav";
  ASSERT_EQ(RenderWav(request, wav), 0);
  const auto [rate, seconds] = WavLength(wav);
  EXPECT_GT(rate, 8000u);
  // 128 rows of 0.12 s, after the block or two the card plays before the song starts.
  EXPECT_GT(seconds, 128 * 0.12 * 0.995);
  EXPECT_LT(seconds, 128 * 0.12 * 1.005 + 0.2);

  // The square wave is heard: the samples swing well away from silence.
  std::ifstream in(wav, std::ios::binary);
  in.seekg(44);
  std::vector<std::int16_t> pcm(static_cast<std::size_t>(rate));  // a second of stereo frames
  in.read(reinterpret_cast<char*>(pcm.data()), static_cast<std::streamsize>(pcm.size() * 2));
  int peak = 0;
  for (std::int16_t s : pcm) peak = std::max(peak, std::abs(int{s}));
  EXPECT_GT(peak, 2000);
}

TEST_F(PlaySessionTest, NothingToPlayWithIsAnErrorAndLeavesNoFile) {
  const fs::path wav = dir_ / "out.wav";
  PlayRequest request;
  request.module = ReadModuleFile(dir_ / "missing.s3m");
  EXPECT_EQ(RenderWav(request, wav), 1);
  EXPECT_FALSE(fs::exists(wav));

  request.module = ReadModuleFile(WriteSong());
  request.sound = "none";
  EXPECT_EQ(RenderWav(request, wav), 1);
  EXPECT_FALSE(fs::exists(wav));
  EXPECT_EQ(PlayLive(request), 1);

  request.module = ReadModuleFile(dir_ / "missing.s3m");
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::tmpfile(), std::fclose);
  EXPECT_EQ(TraceSong(request, out.get()), 1);
}

}  // namespace
}  // namespace korvai::host
