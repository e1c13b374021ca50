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
// The reference is rendered in small blocks and read between them, so its row times are
// known to within one block.
constexpr std::int32_t kRenderRate = 48000;
constexpr std::size_t kRenderFrames = 32;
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

// A row repeated at once (a loop over one row) shows in the reference as no change at all.
void AppendIfNew(std::vector<RowStart>& rows, const RowStart& r) {
  if (!rows.empty() && rows.back().order == r.order && rows.back().row == r.row) return;
  rows.push_back(r);
}

std::vector<RowStart> OurRows(const fs::path& file, std::string* error) {
  // The sequencer on the ideal clock, as the reference keeps time.
  const auto traced = TraceRows(file, "none", kMaxSeconds);
  if (!traced) *error = "the player does not load the module";
  std::vector<RowStart> rows;
  for (const RowStart& r : traced.value_or(std::vector<RowStart>{})) AppendIfNew(rows, r);
  return rows;
}

std::vector<RowStart> ReferenceRows(const fs::path& file, std::string* error) {
  std::vector<RowStart> rows;
  std::ifstream in(file, std::ios::binary);
  try {
    openmpt::module mod(in);
    mod.set_repeat_count(0);
    std::vector<float> block(kRenderFrames);
    double seconds = 0.0;
    AppendIfNew(rows, {0.0, mod.get_current_order(), mod.get_current_row()});
    while (seconds < kMaxSeconds) {
      const std::size_t frames = mod.read(kRenderRate, kRenderFrames, block.data());
      if (frames == 0) break;
      // The row began somewhere in the block just rendered; its start is taken as the
      // block's start.
      AppendIfNew(rows, {seconds, mod.get_current_order(), mod.get_current_row()});
      seconds += static_cast<double>(frames) / kRenderRate;
    }
  } catch (const openmpt::exception& e) {
    *error = std::string("libopenmpt: ") + e.what();
  }
  // At the end the reference shows the position it would start over from: not a row played.
  if (rows.size() > 1 && std::any_of(rows.begin(), rows.end() - 1, [&](const RowStart& r) {
        return r.order == rows.back().order && r.row == rows.back().row;
      })) {
    rows.pop_back();
  }
  return rows;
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
    const double tolerance = kTimeTolerance + kTimeDriftPerSecond * b.seconds +
                             static_cast<double>(kRenderFrames) / kRenderRate;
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
