// The sequencer against a reference player: for every real module in the cache, the rows of
// the song's first pass (order, row and start time) as TraceSong prints them must be those
// that libopenmpt plays.
#include <gtest/gtest.h>

#include <libopenmpt/libopenmpt.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "real_modules.h"

namespace korvai::real {
namespace {

namespace fs = std::filesystem;

// Long enough for every song of the packages; a song still playing then is cut at that time
// by both players.
constexpr double kMaxSeconds = 900.0;
// Both players time ticks at 2.5 / tempo seconds; the reference rounds each tick to whole
// output samples, which adds up over a song.
constexpr double kTimeTolerance = 0.005;
constexpr double kTimeDriftPerSecond = 0.0005;

// Where the reference plays differently for a reason outside the sequencer's rules; the
// comparison of that module ends there with a note instead of a failure.
struct KnownDifference {
  const char* file;
  int order;  // our position at the first row that differs
  int row;
  const char* why;
};
constexpr KnownDifference kKnownDifferences[] = {
    {"pachi-data--menu.s3m", 17, 0,
     "the reference reads pattern 12 past its stated packed length, finding commands there"},
    {"tecnoballz-data--in-game-music-1_reg.mod", 6, 32,
     "the reference takes the break D32 on the last row of order 5 to row 0"},
};

std::vector<RowStart> OurRows(const fs::path& file, std::string* error) {
  // The sequencer on the ideal clock, as the reference keeps time.
  const auto traced = TraceRows(file, "none", kMaxSeconds);
  if (!traced) *error = "the player does not load the module";
  std::vector<RowStart> rows;
  for (const RowStart& r : traced.value_or(std::vector<RowStart>{})) AppendIfNew(rows, r);
  return rows;
}

std::vector<RowStart> ReferenceRows(const fs::path& file, std::string* error) {
  std::ifstream in(file, std::ios::binary);
  try {
    openmpt::module mod(in);
    return testing::ReferenceRows(mod, kMaxSeconds);
  } catch (const openmpt::exception& e) {
    *error = std::string("libopenmpt: ") + e.what();
    return {};
  }
}

std::string Show(const RowStart& r) {
  std::ostringstream s;
  s << "order " << r.order << " row " << r.row << " at " << r.seconds << " s";
  return s.str();
}

void CompareModule(const fs::path& file) {
  SCOPED_TRACE(file.filename().string());
  std::string ours_error;
  std::string reference_error;
  const std::vector<RowStart> ours = OurRows(file, &ours_error);
  const std::vector<RowStart> reference = ReferenceRows(file, &reference_error);
  if (!reference_error.empty()) {
    // A file the reference refuses says nothing about the sequencer.
    std::printf("not compared: %s: %s\n", file.filename().string().c_str(),
                reference_error.c_str());
    return;
  }
  if (!ours_error.empty()) {
    // A file the loader refuses is the loader tests' matter.
    std::printf("not compared: %s: %s\n", file.filename().string().c_str(), ours_error.c_str());
    return;
  }
  const std::size_t n = std::min(ours.size(), reference.size());
  for (std::size_t i = 0; i < n; ++i) {
    const RowStart& a = ours[i];
    const RowStart& b = reference[i];
    const double tolerance =
        kTimeTolerance + kTimeDriftPerSecond * b.seconds +
        static_cast<double>(testing::kReferenceBlockFrames) / testing::kReferenceRate;
    if (a.order != b.order || a.row != b.row || std::fabs(a.seconds - b.seconds) > tolerance) {
      for (const KnownDifference& known : kKnownDifferences) {
        if (file.filename() == known.file && a.order == known.order && a.row == known.row) {
          std::printf("%s: compared up to order %d row %d: %s\n", file.filename().string().c_str(),
                      a.order, a.row, known.why);
          return;
        }
      }
      ADD_FAILURE() << "row " << i << " of the pass: ours " << Show(a) << ", reference " << Show(b);
      return;
    }
  }
  // Ours may go on where the reference ends the song: a jump past the order list ends it
  // there, while this player ignores such a jump.
  EXPECT_GE(ours.size(), reference.size())
      << "our pass ends early: ours after " << (ours.empty() ? "nothing" : Show(ours.back()))
      << ", reference after " << (reference.empty() ? "nothing" : Show(reference.back()));
}

TEST(Oracle, EveryCachedModuleMatchesTheReferencePlayer) {
  FetchModules();
  const std::vector<fs::path> files = CachedModules();
  if (files.empty()) GTEST_SKIP() << "no real modules: " << FetchModules().message;
  for (const fs::path& file : files) CompareModule(file);
}

}  // namespace
}  // namespace korvai::real
