// Without a sound card nothing times the song: the host sequences it alone on the ideal
// clock, a tick every 2.5 / tempo seconds, so that whatever follows the song (the scenes, a
// trace) still sees it move.
#pragma once

#include <algorithm>

#include "pc/machine.h"
#include "player/output/control.h"
#include "player/sequencer/tick.h"
#include "player/song/song.h"

namespace korvai::host {

class IdealClock {
 public:
  static constexpr double kTickSecondsTimesTempo = 2.5;

  // Runs one tick; Seconds() is then its time from the start.
  void Tick() {
    seconds_ += kTickSecondsTimesTempo / std::max<int>(player::Playback.Tempo, 1);
    player::Tick();
  }

  // Runs every tick due by `seconds` from the start, as the card's interrupt would, while
  // the song plays and has not halted.
  void RunTo(double seconds) {
    const pc::InterruptsOff interrupts_off;
    while (player::MusicPlaying != 0 && player::Playback.Speed != 0 &&
           player::Playback.Tempo != 0 &&
           seconds_ + kTickSecondsTimesTempo / player::Playback.Tempo <= seconds) {
      Tick();
    }
  }

  double Seconds() const { return seconds_; }

 private:
  double seconds_ = 0.0;
};

}  // namespace korvai::host
