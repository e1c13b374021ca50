// One module played on a freshly booted machine, as korvai-play and the web player page play
// it: the card from the request, the module loaded and started, the song's first pass
// followed row by row on the card's own clock.
#pragma once

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "host/common/ideal_clock.h"
#include "host/common/sound_cards.h"
#include "host/module/module_file.h"
#include "host/module/module_info.h"
#include "host/module/play_request.h"
#include "pc/dos.h"
#include "pc/machine.h"
#include "player/output/control.h"
#include "player/output/mixer.h"
#include "player/sequencer/tick.h"
#include "player/song/module.h"
#include "player/song/song.h"
#include "player/storage/xms_store.h"

namespace korvai::host {

namespace player = korvai::player;

// "M:SS" of a number of seconds.
std::string MinutesSeconds(double seconds);

// One module played on a freshly booted machine. The row listener and the sound tap run
// where the card's interrupt runs: inside Machine::Advance, on whichever thread advances it.
class ModuleRun {
 public:
  using RowSink = std::function<void(double seconds, std::uint8_t order, std::uint8_t row)>;

  explicit ModuleRun(const PlayRequest& request) : request_(request) {}
  ModuleRun(const ModuleRun&) = delete;
  ModuleRun& operator=(const ModuleRun&) = delete;
  ~ModuleRun() {
    player::OnRowRead = nullptr;
    if (current_ == this) current_ = nullptr;
  }

  // Boots the machine, finds the card, loads the module and starts the song. Prints why
  // not and returns false when it cannot.
  bool Start(RowSink on_row, pc::AudioSink::Tap tap) {
    on_row_ = std::move(on_row);
    tap_ = std::move(tap);
    const ModuleFile& module = *request_.module;
    if (!module.refusal.empty()) {
      if (!request_.silent)
        std::fprintf(stderr, "%s: cannot load %s (%s)\n", request_.program.c_str(),
                     module.Name().c_str(), module.refusal.c_str());
      return false;
    }
    pc::MachineConfig config;
    config.memory_files = {{kModuleDosName, module.bytes}};
    config.environment = SoundEnvironment(request_.sound);
    FitSoundCards(config);
    machine_ = &pc::Boot(std::move(config));
    machine_->audio.SetTap([this](const std::int16_t* frames, std::size_t count, double rate) {
      OnSound(frames, count, rate);
    });
    player::ResetPlayerState();  // also runs InitPlayerUnit, as the program's start does
    try {
      player::InitSoundDevice(player::DetectSoundDevice(0));
      player::InstallPlayer();
      player::XmsStoreInit();
      player::LoadModule(kModuleDosName);
    } catch (const pc::ProgramEnd& end) {
      if (!request_.silent)
        std::fprintf(stderr, "%s: cannot load %s (run-time error %d: %s)\n",
                     request_.program.c_str(), module.Name().c_str(), end.exit_code,
                     RuntimeErrorMeaning(end.exit_code).c_str());
      return false;
    }
    if (player::PlayerError != 0 || player::ModuleLoaded != 1) {
      if (!request_.silent)
        std::fprintf(stderr, "%s: cannot load %s (%s)\n", request_.program.c_str(),
                     module.Name().c_str(), LoadErrorReason(module, player::PlayerError).c_str());
      Shutdown();
      return false;
    }
    current_ = this;
    player::OnRowRead = &ModuleRun::RowRead;
    start_time_ = machine_->Now();
    player::StartMusic();
    // Mutes last until StartMusic. Before the first tick a seek is where the song begins.
    for (int c = 0; c < 32; ++c) {
      if ((request_.muted >> c & 1) != 0) player::SetChannelMuted(c, true);
    }
    if (request_.start_order > 0) {
      player::SeekOrder(static_cast<std::uint8_t>(request_.start_order));
    }
    return true;
  }

  // Stops the song and puts the card and the machine's vectors back.
  void Shutdown() {
    if (machine_ == nullptr) return;
    player::OnRowRead = nullptr;
    try {
      player::StopMusic();
      player::FreeModule();
      player::XmsStoreDone();
      player::ShutdownPlayer();
    } catch (const pc::ProgramEnd&) {
      // Shutting down never ends the program; nothing is left to undo if it does.
    }
    machine_->audio.SetTap(nullptr);
    machine_ = nullptr;
  }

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
  double SongClock() const {
    if (!HasCard()) return ideal_.Seconds();
    double seconds = 0.0;
    if (!player::Mixer.TableBlock.IsNull() && player::MixRate > 0) {
      seconds = output_seconds_ +
                static_cast<double>(player::Mixer.MixBlockLength + player::Mixer.SpanStart) /
                    player::MixRate;
    } else {
      seconds = pc::TimeToSeconds(machine_->Now()) - first_sound_at_.value_or(0.0);
    }
    return std::round(seconds * 1e9) / 1e9;
  }

  void OnRow(std::uint8_t order, std::uint8_t row) {
    if (Finished()) return;
    if (seek_reset_.exchange(false)) {
      *visited_ = {};
      last_order_ = -1;
    }
    const double now = SongClock();
    if (!first_row_seconds_) first_row_seconds_ = now;
    const bool in_loop = player::Playback.LoopActive != 0;
    const bool row_again = row < player::kRowsPerPattern && visited_->row[order][row] && !in_loop;
    const bool order_again = order != last_order_ && visited_->order[order];
    if (now - *first_row_seconds_ >= request_.max_seconds) {
      Finish(now);
      return;
    }
    if (row_again || order_again) {
      if (!first_pass_seconds_) first_pass_seconds_ = now - *first_row_seconds_;
      if (++passes_ == request_.loops) {
        Finish(now);
        return;
      }
      *visited_ = {};
    }
    visited_->order[order] = true;
    if (row < player::kRowsPerPattern) visited_->row[order][row] = true;
    last_order_ = order;
    if (on_row_) on_row_(now - *first_row_seconds_, order, row);
  }

  void Finish(double seconds) {
    if (Finished()) return;
    end_seconds_ = seconds;
    finished_.store(true, std::memory_order_release);
  }

  void OnSound(const std::int16_t* frames, std::size_t count, double rate) {
    const double seconds = static_cast<double>(count) / rate;
    if (!first_sound_at_) first_sound_at_ = pc::TimeToSeconds(machine_->Now()) - seconds;
    output_seconds_ += seconds;
    if (tap_) tap_(frames, count, rate);
  }

  struct Visited {
    std::array<bool, 256> order{};
    std::array<std::array<bool, player::kRowsPerPattern>, 256> row{};
  };

  static inline ModuleRun* current_ = nullptr;

  const PlayRequest& request_;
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
