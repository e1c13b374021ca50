/*
 * Runs the machine from the page's audio output. Each pump reads how many frames the output has
 * played and at what rate, then runs the machine until the frames handed over reach that count
 * plus the lead, queuing the sound in short slices. When no output is running, elapsed wall-clock
 * time advances the machine instead, with no sound.
 */
#include "web/output_clock.h"

#include <emscripten.h>

#include <algorithm>
#include <cmath>

#include "host/common/machine_clock.h"
#include "pc/machine.h"

namespace korvai::web {

namespace {

// The page's output (korvai-audio.js): frames played so far, -1 when there is none.
EM_JS(double, OutputFramesPlayed, (), {
  const output = Module.korvaiAudio;
  return output && output.running() ? output.playedFrames() : -1;
});
// A rate of 0 means there is no output, and Pump then falls back to the wall clock, as it does for
// a played count of -1.
EM_JS(int, OutputRateHz, (), { return Module.korvaiAudio ? Module.korvaiAudio.rate : 0; });
// Interleaved stereo frames, read by the output straight from the module's memory.
EM_JS(void, OutputQueue, (const std::int16_t* pcm, int frames),
      { Module.korvaiAudio.queue(HEAP16, pcm >> 1, frames); });

}  // namespace

void OutputClock::Restart() {
  lead_seconds_ = kLeadSeconds;
  produced_frames_ = 0;
  remainder_ = 0;
  last_wall_ms_ = -1.0;
  last_played_ = -1.0;
}

void OutputClock::RestartFromNow() {
  Restart();
  produced_frames_ = std::max<std::int64_t>(0, std::llround(OutputFramesPlayed()));
}

void OutputClock::Pump(pc::Machine& machine) {
  const double played = OutputFramesPlayed();
  const int rate_hz = OutputRateHz();
  if (played < 0 || rate_hz <= 0) {
    PumpWallClock(machine);
    return;
  }
  // The first pump has no earlier count to measure a wait from. For example, 0.1 s played between
  // two pumps makes 2.5 × 0.1 = 0.25 s, so a 0.15 s lead rises to 0.25 s; this step never lowers
  // the lead.
  if (last_played_ >= 0.0) {
    const double waited_seconds = (played - last_played_) / rate_hz;
    lead_seconds_ =
        std::max(lead_seconds_, std::min(kWaitsAhead * waited_seconds, kMostLeadSeconds));
  }
  last_played_ = played;
  const double queued_seconds = (static_cast<double>(produced_frames_) - played) / rate_hz;
  // Nothing left queued means the output ran dry, so the lead grows 0.15 → 0.9 → 1.2 → 1.5 over
  // successive dropouts. The produced_frames_ > 0 test keeps the empty queue before the first
  // hand-over from counting as a dropout.
  if (produced_frames_ > 0 && queued_seconds <= 0.0) {
    lead_seconds_ =
        std::min(std::max(lead_seconds_, kNearMissLeadSeconds) + kDryStepSeconds, kMostLeadSeconds);
  } else if (produced_frames_ > 0 && queued_seconds < lead_seconds_ / 2) {
    lead_seconds_ = std::max(lead_seconds_, kNearMissLeadSeconds);
  }
  const auto wanted = static_cast<std::int64_t>(played) +
                      static_cast<std::int64_t>(std::lround(lead_seconds_ * rate_hz));
  // At 48000 Hz a slice is 960 frames; the floor of 1 keeps the loop advancing at very low rates.
  const std::int64_t slice = std::max<std::int64_t>(1, std::lround(kSliceSeconds * rate_hz));
  while (produced_frames_ < wanted) {
    const std::int64_t frames = std::min(slice, wanted - produced_frames_);
    host::AdvanceByOutputFrames(machine, frames, rate_hz, remainder_);
    pcm_.resize(static_cast<std::size_t>(frames) * 2);
    machine.audio.Pull(pcm_.data(), static_cast<std::size_t>(frames), rate_hz);
    OutputQueue(pcm_.data(), static_cast<int>(frames));
    produced_frames_ += frames;
  }
}

void OutputClock::PumpWallClock(pc::Machine& machine) {
  const double now_ms = emscripten_get_now();
  // A first call, or one just after Resume, only records the time, so paused time is not made up.
  if (last_wall_ms_ >= 0.0) {
    host::AdvanceByWallSeconds(machine, (now_ms - last_wall_ms_) / 1000.0);
  }
  last_wall_ms_ = now_ms;
}

}  // namespace korvai::web
