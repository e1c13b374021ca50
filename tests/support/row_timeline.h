// A song's first pass as a row timeline: when each row starts. Ours comes from the sequencer;
// the reference from libopenmpt, read here (include <libopenmpt/libopenmpt.hpp> and link it
// to use ReferenceRows).
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace korvai::testing {

struct RowStart {
  double seconds = 0.0;
  int order = 0;
  int row = 0;
};

// Appends r unless it is the row already last: a row repeated at once (a loop over one row)
// shows in libopenmpt as no change at all.
inline void AppendIfNew(std::vector<RowStart>& rows, const RowStart& r) {
  if (!rows.empty() && rows.back().order == r.order && rows.back().row == r.row) return;
  rows.push_back(r);
}

// libopenmpt renders in blocks this small and is read between them, so its row times are
// known to within one block.
inline constexpr std::int32_t kReferenceRate = 48000;
inline constexpr std::size_t kReferenceBlockFrames = 32;

// libopenmpt's first pass of `module` (an openmpt::module), up to max_seconds.
template <typename Module>
std::vector<RowStart> ReferenceRows(Module& module, double max_seconds) {
  std::vector<RowStart> rows;
  module.set_repeat_count(0);
  std::vector<float> block(kReferenceBlockFrames);
  double seconds = 0.0;
  AppendIfNew(rows, {0.0, module.get_current_order(), module.get_current_row()});
  while (seconds < max_seconds) {
    const std::size_t frames = module.read(kReferenceRate, kReferenceBlockFrames, block.data());
    if (frames == 0) break;
    // The row began somewhere in the block just rendered; its start is taken as the block's.
    AppendIfNew(rows, {seconds, module.get_current_order(), module.get_current_row()});
    seconds += static_cast<double>(frames) / kReferenceRate;
  }
  // At the end the reference shows the position it would start over from: not a row played.
  if (rows.size() > 1 && std::any_of(rows.begin(), rows.end() - 1, [&](const RowStart& r) {
        return r.order == rows.back().order && r.row == rows.back().row;
      })) {
    rows.pop_back();
  }
  return rows;
}

}  // namespace korvai::testing
