// The page's sound output as the machine's heartbeat, as the SDL callback is natively: the
// Web Audio output reports how many frames it has played, and the machine is run for as long
// as that and its sound handed over, a lead ahead of what is heard. The lead starts short, so
// keys and controls are answered soon, and grows when the output is seen coming near to running dry
// (the machine's thread kept waiting by a busy computer), and to a few times the longest wait
// seen between two pumps; it grows again, to a bound, each time the output did run dry; it
// stays grown for the run, as a dropout is worse to hear than a control answered a little
// later (the pages hold what the machine shows until its sound is heard). Without an output
// (none could be started) the wall clock runs the machine instead, silent.
#pragma once

#include <cstdint>
#include <vector>

#include "pc/clock.h"

namespace korvai::pc {
class Machine;
}

namespace korvai::web {

class OutputClock {
 public:
  // Sound handed to the output ahead of what it has played at first: enough to ride out a
  // slow frame.
  static constexpr double kLeadSeconds = 0.15;
  // When less than half the lead is left queued at a pump, the page has stalled for that
  // long, and a page that stalls once stalls again (a busy or throttled machine): the lead
  // goes to the most at once, rather than by steps that each cost a near miss or a dropout.
  static constexpr double kNearMissLeadSeconds = 0.6;
  // Each time the output is found to have run dry the lead grows by this, up to the most the
  // output's ring holds with room to spare (korvai-audio.js's capacity).
  static constexpr double kDryStepSeconds = 0.3;
  static constexpr double kMostLeadSeconds = 1.5;
  // A machine's thread kept from its turn this long (the output played that much between two
  // pumps) is kept from it as long again later, on a loaded computer that does not give it a
  // core when due: the lead is kept at least this many times the longest such wait.
  static constexpr double kWaitsAhead = 2.5;
  // The sound is made and handed over this much at a time: a big step (the lead grown at once)
  // takes a loaded computer long enough to make for the output to run dry before its end,
  // were it handed over only then.
  static constexpr double kSliceSeconds = 0.02;

  // Runs the machine up to what the output has played plus the lead, and queues its sound.
  void Pump(pc::Machine& machine);
  // Forgets the output's count, for a new machine (the output is started afresh with it).
  void Restart();
  // As Restart, for an output that has been playing silence meanwhile: what it has played
  // so far is taken as handed over, so the machine is not run to make it up.
  void RestartFromNow();
  // After a pause: the wall clock goes on from now, without making up the time paused.
  void Resume() { last_wall_ms_ = -1.0; }

  double LeadSeconds() const { return lead_seconds_; }
  // Output frames handed over so far: the machine's present is this frame of the sound.
  double ProducedFrames() const { return static_cast<double>(produced_frames_); }

 private:
  void PumpWallClock(pc::Machine& machine);

  double lead_seconds_ = kLeadSeconds;
  std::int64_t produced_frames_ = 0;  // frames handed to the output so far
  double last_played_ = -1.0;         // the output's count at the last pump, -1 before one
  std::int64_t remainder_ = 0;        // master-clock ticks owed, times the output's rate
  double last_wall_ms_ = -1.0;
  std::vector<std::int16_t> pcm_;  // kept, so a steady run allocates nothing
};

}  // namespace korvai::web
