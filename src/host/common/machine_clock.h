// The two ways a host runs the machine live, the same for the SDL audio callback, the
// programs without an audio device and the pages: by the frames its sound output played, or
// by the wall clock.
#pragma once

#include <algorithm>
#include <cstdint>

#include "pc/machine.h"

namespace korvai::host {

// Runs the machine for `frames` frames of an output at `rate_hz`, in whole master-clock
// ticks, the remainder carried in `remainder`, so the machine keeps exactly in step with the
// output over any length of run.
inline void AdvanceByOutputFrames(pc::Machine& machine, std::int64_t frames, int rate_hz,
                                  std::int64_t& remainder) {
  const std::int64_t numerator = frames * pc::kMasterClockHz + remainder;
  remainder = numerator % rate_hz;
  machine.Advance(numerator / rate_hz);
}

// A stalled host (a debugger, a suspended process, a hidden tab) must not make the machine
// leap ahead: the wall clock runs it this much at most at once.
inline constexpr double kMaxWallStepSeconds = 0.1;

// Runs the machine for the wall-clock time that passed, at most kMaxWallStepSeconds.
inline void AdvanceByWallSeconds(pc::Machine& machine, double elapsed_seconds) {
  machine.Advance(pc::SecondsToTime(std::clamp(elapsed_seconds, 0.0, kMaxWallStepSeconds)));
}

}  // namespace korvai::host
