#include "host/module/module_run.h"

namespace korvai::host {

namespace {

// The machine runs in steps this long while rendering or tracing.
const pc::MachineTime kRenderStep = pc::SecondsToTime(0.02);
// A card that never plays a row must not keep a render going for ever: past the cut-off,
// this much more machine time ends the run.
constexpr double kGraceSeconds = 5.0;

}  // namespace

std::string MinutesSeconds(double seconds) {
  const int whole = static_cast<int>(seconds);
  char text[32];
  std::snprintf(text, sizeof text, "%d:%02d", whole / 60, whole % 60);
  return text;
}

// Runs the machine (or, without a card, the ticks) until the first pass is over and the
// card has played up to its end. `progress` is called between steps.
void RunToEnd(ModuleRun& run, const PlayRequest& request, bool play_out,
              const std::function<void()>& progress) {
  const double limit = request.max_seconds + kGraceSeconds;
  while (true) {
    if (run.Finished() && (!play_out || run.OutputSeconds() >= run.EndSeconds())) return;
    if (run.Halted()) {
      run.FinishNow();
      if (!play_out) return;
    }
    if (run.HasCard()) {
      if (run.MachineSecondsPlayed() > limit + (run.Finished() ? run.EndSeconds() : 0.0)) return;
      run.machine().Advance(kRenderStep);
    } else {
      run.IdealTick();
      if (run.Finished()) return;  // nothing is played without a card
    }
    if (progress) progress();
  }
}

}  // namespace korvai::host
