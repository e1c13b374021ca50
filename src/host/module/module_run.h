// One module played on a freshly booted machine, as korvai-play and the web player page play
// it: the card from the request, the module loaded and started, the song's first pass
// followed row by row on the card's own clock.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "host/common/ideal_clock.h"
#include "host/common/sound_cards.h"
#include "host/common/time_text.h"
#include "host/module/module_file.h"
#include "host/module/play_request.h"
#include "pc/machine.h"
#include "player/output/control.h"
#include "player/sequencer/tick.h"
#include "player/song/song.h"

namespace korvai::host {

namespace player = korvai::player;

// One module played on a freshly booted machine. The row listener and the sound tap run
// where the card's interrupt runs: inside Machine::Advance, on whichever thread advances it.
class ModuleRun {
 public:
  using RowSink = std::function<void(double seconds, std::uint8_t order, std::uint8_t row)>;

  // The run keeps its own copy of the request (the module's bytes are shared).
  explicit ModuleRun(PlayRequest request) : request_(std::move(request)) {}
  ModuleRun(const ModuleRun&) = delete;
  ModuleRun& operator=(const ModuleRun&) = delete;
  // Shuts down if the owner did not, so no machine keeps a tap into a dead run.
  ~ModuleRun();

  // Boots the machine, finds the card, loads the module and starts the song. Prints why
  // not and returns false when it cannot.
  bool Start(RowSink on_row, pc::AudioSink::Tap tap);

  // Stops the song and puts the card and the machine's vectors back.
  void Shutdown();

  pc::Machine& machine() { return *machine_; }

  // Whether a card plays the song; without one the caller runs the ticks itself.
  bool HasCard() const { return player::SoundDevice != -1; }
  // Why there is none: --sound none, or what in BLASTER or ULTRASND cannot be read.
  std::string NoCardReason() const {
    const std::string unread = UnreadableCardVariables(machine_->Config());
    return unread.empty() ? "--sound none" : unread;
  }

  // Runs one tick without a card, on the ideal clock.
  void IdealTick() { ideal_.Tick(); }

  // The first pass is over (or the cut-off reached); EndSeconds is then where, in seconds of
  // the card's output.
  bool Finished() const { return finished_.load(std::memory_order_acquire); }
  double EndSeconds() const { return end_seconds_; }
  // Where the first pass ended, from the first row, once it has.
  std::optional<double> FirstPassSeconds() const { return first_pass_seconds_; }
  // Seconds of sound the card has played, from its first sample.
  double OutputSeconds() const { return output_seconds_; }
  // The song halts with speed 0, or tempo 0 stops the clock. Safe from another thread than
  // the one advancing the machine.
  bool Halted() const {
    const pc::InterruptsOff interrupts_off;
    return player::Playback.Speed == 0 || player::Playback.Tempo == 0;
  }
  // Moves to an order-list entry as a position jump does; the pass is counted afresh from
  // there, so a trace stays exact.
  void Seek(std::uint8_t order) {
    if (player::SeekOrder(order)) seek_reset_ = true;
  }

  // Ends the first pass here, for a song that halts.
  void FinishNow() { Finish(SongClock()); }

  double MachineSecondsPlayed() const { return pc::TimeToSeconds(machine_->Now() - start_time_); }

 private:
  static void RowRead(std::uint8_t order, std::uint8_t row) {
    if (current_ != nullptr) current_->OnRow(order, row);
  }

  // Where the tick in progress falls in the card's output, in seconds from its first sample.
  // The mixer renders a block ahead: at its interrupt the card has just played everything
  // pushed so far and now plays the block mixed last time, so the block being mixed starts
  // one block length after the frames pushed. A card driven by a timer plays a tick's
  // changes at once: the tick falls at the machine's time, counted from the first sample.
  // The result lies on a nanosecond grid: the card's sound reaches the tap in pieces whose
  // sizes depend on how the machine was driven (the GF1 catches up lazily), and sums of them
  // differ in their last bits, which must not decide on which side of the cut-off a row that
  // falls exactly on it lies.
  double SongClock() const;

  void OnRow(std::uint8_t order, std::uint8_t row);

  // For --stereo: the mixer in stereo on a card that has it; else says once why not.
  void ChooseStereo() const;

  void Finish(double seconds);

  void OnSound(const std::int16_t* frames, std::size_t count, double rate);

  struct Visited {
    std::array<bool, 256> order{};
    std::array<std::array<bool, player::kRowsPerPattern>, 256> row{};
  };

  static inline ModuleRun* current_ = nullptr;

  const PlayRequest request_;
  pc::Machine* machine_ = nullptr;
  RowSink on_row_;
  pc::AudioSink::Tap tap_;
  std::unique_ptr<Visited> visited_ = std::make_unique<Visited>();
  int last_order_ = -1;
  std::optional<double> first_row_seconds_;
  std::optional<double> first_pass_seconds_;
  int passes_ = 0;
  std::atomic<bool> seek_reset_{false};
  IdealClock ideal_;
  double output_seconds_ = 0.0;
  std::optional<double> first_sound_at_;  // machine time of the card's first sample
  double end_seconds_ = 0.0;
  std::atomic<bool> finished_{false};
  pc::MachineTime start_time_ = 0;
};

// Runs the machine (or, without a card, the ticks) until the first pass is over and the
// card has played up to its end. `progress` is called between steps.
void RunToEnd(ModuleRun& run, const PlayRequest& request, bool play_out,
              const std::function<void()>& progress);

}  // namespace korvai::host
