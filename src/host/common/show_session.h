// The show on a freshly booted machine, as the window, the headless renders and the page all
// run it: the machine with the show's files and the card asked for, the player reset as a
// freshly loaded program finds it, and what each presented frame does the same everywhere.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "host/common/ideal_clock.h"
#include "pc/machine.h"

namespace korvai::host {

class ShowSession {
 public:
  // One frame of the VGA's: what the virtual clock runs per presented frame.
  static const pc::MachineTime kFramePeriod;

  // Boots the machine: the show's files from `data_dir`, the card named by `sound` (none
  // given: the host's BLASTER or ULTRASND, else a Sound Blaster 16), the console's text to
  // `console`. Headless (`listened` false) the sound is not kept for an output.
  pc::Machine& Boot(const std::filesystem::path& data_dir, const std::optional<std::string>& sound,
                    std::function<void(std::string_view utf8)> console, bool listened);

  // After each presented frame. Without a card the song is sequenced on the ideal clock, so
  // the show still follows it to its end, in silence.
  void AfterFrame();

  pc::Machine& machine() { return *machine_; }

 private:
  pc::Machine* machine_ = nullptr;
  IdealClock ideal_;
  std::optional<double> song_started_at_;  // machine seconds; for the ideal clock
};

}  // namespace korvai::host
