// Real modules on every card: the first pass plays the same rows on the Sound Blaster 16 as
// on the ideal clock of 2.5 / tempo seconds a tick, and on both UltraSound variants (the GF1's
// timer and the PC timer) as on the Sound Blaster, at times that differ only by how each clock
// divides a tick; and each card renders the pass whole, with sound.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <vector>

#include "real_modules.h"

namespace korvai::real {
namespace {

namespace fs = std::filesystem;

constexpr double kMaxSeconds = 900.0;

// How far one clock's row times may stray from another's: a fixed part and a part growing
// with the time into the song.
struct Tolerance {
  double fixed;
  double per_second;
  double At(double seconds) const { return fixed + per_second * seconds; }
};
// The Sound Blaster counts a tick in whole output samples (444 for 19.98 ms at tempo 125).
constexpr Tolerance kBlasterToIdeal{0.001, 0.005};
// The UltraSound counts it in 100-us units rounded by the tempo command and spent in 1.6-ms
// interrupts: a tick starts up to one interrupt apart, and the lengths differ by up to half
// a percent.
constexpr Tolerance kUltrasoundToBlaster{0.004, 0.005};

// The rows `ours` plays are those of `reference`, each within the tolerance; returns the
// largest difference as a share of its tolerance.
double CompareRows(const std::vector<RowStart>& ours, const std::vector<RowStart>& reference,
                   Tolerance tolerance) {
  double worst = 0.0;
  EXPECT_EQ(ours.size(), reference.size()) << "the same rows, as many";
  for (std::size_t i = 0; i < std::min(ours.size(), reference.size()); ++i) {
    const RowStart& a = ours[i];
    const RowStart& b = reference[i];
    EXPECT_TRUE(a.order == b.order && a.row == b.row)
        << "row " << i << ": order " << a.order << " row " << a.row << " against order " << b.order
        << " row " << b.row;
    const double difference = std::fabs(a.seconds - b.seconds);
    worst = std::max(worst, difference / tolerance.At(b.seconds));
    if (difference > tolerance.At(b.seconds)) {
      ADD_FAILURE() << "order " << a.order << " row " << a.row << " at " << a.seconds
                    << " s against " << b.seconds << " s";
      break;
    }
    if (::testing::Test::HasFailure()) break;
  }
  return worst;
}

// The render holds the last row, and nothing of the next pass: a row lasts at most 31 ticks
// of 2.5 / 32 s, 16 times over with a pattern delay.
void CheckRender(const fs::path& file, const char* sound, const std::vector<RowStart>& rows) {
  SCOPED_TRACE(sound);
  const std::optional<Rendered> r = RenderFirstPass(file, sound, kMaxSeconds);
  ASSERT_TRUE(r.has_value()) << "no render";
  EXPECT_GT(r->seconds, rows.back().seconds);
  EXPECT_LT(r->seconds, rows.back().seconds + 16 * 31 * 2.5 / 32 + 0.2);
  EXPECT_GT(r->rms, 100.0) << "and it sounds";
}

TEST(CardClocks, EveryCachedModulePlaysItsRowsAndRendersOnEachCard) {
  FetchModules();
  const std::vector<fs::path> files = CachedModules();
  if (files.empty()) GTEST_SKIP() << "no real modules: " << FetchModules().message;
  double worst_blaster = 0.0;
  double worst_ultrasound = 0.0;
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    const auto ideal = TraceRows(file, "none", kMaxSeconds);
    if (!ideal) continue;  // a file the player refuses is the loading tests' matter
    const auto blaster = TraceRows(file, "sb16", kMaxSeconds);
    ASSERT_TRUE(blaster && !blaster->empty());
    worst_blaster = std::max(worst_blaster, CompareRows(*blaster, *ideal, kBlasterToIdeal));
    CheckRender(file, "sb16", *blaster);
    for (const char* sound : {"gus", "gus-pit"}) {
      SCOPED_TRACE(sound);
      const auto ultrasound = TraceRows(file, sound, kMaxSeconds);
      ASSERT_TRUE(ultrasound.has_value());
      worst_ultrasound =
          std::max(worst_ultrasound, CompareRows(*ultrasound, *blaster, kUltrasoundToBlaster));
      CheckRender(file, sound, *ultrasound);
    }
    if (HasFailure()) return;
  }
  std::printf("largest time difference: Sound Blaster %.0f%%, UltraSound %.0f%% of the tolerance\n",
              100 * worst_blaster, 100 * worst_ultrasound);
}

}  // namespace
}  // namespace korvai::real
