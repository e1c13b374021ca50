// The mixer's inner loop adds the same words whichever form the processor runs: eight at a
// time where the samples lie close, one by one near the end of the bytes and for fast voices.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "player/output/mix_run.h"

namespace korvai::player {
namespace {

struct RunCase {
  const char* what;
  std::uint32_t position;  // 16.16
  std::uint32_t step;
  std::uint32_t pairs;
  std::uint32_t sample_bytes;  // what the run may read
};

TEST(MixRunTest, EveryRunAddsWhatThePortableLoopAdds) {
  std::mt19937 random(22222);
  std::vector<std::uint8_t> sample(70000);
  for (auto& b : sample) b = static_cast<std::uint8_t>(random());
  sample[300] = 0x80;  // the extremes side by side
  sample[301] = 0x7F;

  const RunCase cases[] = {
      {"slow", 100u << 16 | 0x1234, 0x6000, 400, 70000},
      {"the extremes", 296u << 16, 0x4000, 8, 70000},
      {"one byte a sample", 5000u << 16 | 0xFFFF, 0x10000, 300, 70000},
      {"the last step read from 16 bytes", 9000u << 16 | 0xFFFF, 0x22492, 100, 70000},
      {"the first step one by one", 9000u << 16 | 0xFFFF, 0x22493, 100, 70000},
      {"standing still", 42u << 16 | 7, 0, 50, 70000},
      {"a pair short of eight", 777u << 16, 0x9000, 3, 70000},
      // Up to the last byte the run may read: the last eights go one by one.
      {"to the end of the bytes", (60000u << 16) - 255 * 0x8000, 0x8000, 128, 60001},
      {"a position past 0xFFFF bytes", 0xFFF00000u, 0x3000, 40, 70000},
  };
  for (const RunCase& c : cases) {
    for (const std::uint32_t gain : {1u, 17u, 32u}) {
      std::vector<std::uint8_t> row(512);
      for (int s = 0; s < 256; ++s) {
        const auto word = static_cast<std::uint16_t>(gain * static_cast<std::int8_t>(s));
        row[2 * s] = static_cast<std::uint8_t>(word);
        row[2 * s + 1] = static_cast<std::uint8_t>(word >> 8);
      }
      std::vector<std::uint8_t> expected(4 * c.pairs);
      for (auto& b : expected) b = static_cast<std::uint8_t>(random());
      std::vector<std::uint8_t> got = expected;
      const std::uint32_t end_expected =
          MixRunPortable(expected.data(), sample.data(), row.data(), c.position, c.step, c.pairs);
      const std::uint32_t end_got = MixRun(got.data(), sample.data(), c.sample_bytes, row.data(),
                                           gain, c.position, c.step, c.pairs);
      EXPECT_EQ(end_got, end_expected) << c.what << ", gain " << gain;
      EXPECT_EQ(got, expected) << c.what << ", gain " << gain;
    }
  }
}

}  // namespace
}  // namespace korvai::player
