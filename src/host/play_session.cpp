#include "host/play_session.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <memory>
#include <thread>
#include <utility>

#include "host/audio.h"
#include "host/ideal_clock.h"
#include "host/module_info.h"
#include "host/options.h"
#include "host/wav.h"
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

namespace {

// The machine runs in steps this long while rendering or tracing.
const pc::MachineTime kRenderStep = pc::SecondsToTime(0.02);
// A card that never plays a row must not keep a render going for ever: past the cut-off,
// this much more machine time ends the run.
constexpr double kGraceSeconds = 5.0;
// Live: what the host's audio still holds when the song ends, let out before stopping.
constexpr double kLiveTailSeconds = 0.3;

std::atomic<bool> g_interrupted{false};
void OnSigint(int) { g_interrupted = true; }

std::string MinutesSeconds(double seconds) {
  const int whole = static_cast<int>(seconds);
  char text[32];
  std::snprintf(text, sizeof text, "%d:%02d", whole / 60, whole % 60);
  return text;
}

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
    const std::filesystem::path& module = request_.module;
    std::string why = UnreadableReason(module);
    if (why.empty()) why = NotAModuleReason(module);
    if (!why.empty()) {
      std::fprintf(stderr, "%s: cannot load %s (%s)\n", request_.program.c_str(),
                   module.string().c_str(), why.c_str());
      return false;
    }
    pc::MachineConfig config;
    config.current_directory = module.has_parent_path() ? module.parent_path() : ".";
    config.environment = SoundEnvironment(request_.sound);
    FitSoundCards(config);
    machine_ = &pc::Boot(std::move(config));
    machine_->audio.SetTap([this](const std::int16_t* frames, std::size_t count, double rate) {
      OnSound(frames, count, rate);
    });
    player::ResetPlayerState();  // also runs InitPlayerUnit, as the program's start does
    const std::string name = module.filename().string();
    try {
      player::InitSoundDevice(player::DetectSoundDevice(0));
      player::InstallPlayer();
      player::XmsStoreInit();
      player::LoadModule(name);
    } catch (const pc::ProgramEnd& end) {
      std::fprintf(stderr, "%s: cannot load %s (run-time error %d: %s)\n",
                   request_.program.c_str(), module.string().c_str(), end.exit_code,
                   RuntimeErrorMeaning(end.exit_code).c_str());
      return false;
    }
    if (player::PlayerError != 0 || player::ModuleLoaded != 1) {
      std::fprintf(stderr, "%s: cannot load %s (%s)\n", request_.program.c_str(),
                   module.string().c_str(), LoadErrorReason(module, player::PlayerError).c_str());
      Shutdown();
      return false;
    }
    current_ = this;
    player::OnRowRead = &ModuleRun::RowRead;
    start_time_ = machine_->Now();
    player::StartMusic();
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
  // Seconds of sound the card has played, from its first sample.
  double OutputSeconds() const { return output_seconds_; }
  // The song halts with speed 0, or tempo 0 stops the clock. Safe from another thread than
  // the one advancing the machine.
  bool Halted() const {
    const pc::InterruptsOff interrupts_off;
    return player::Playback.Speed == 0 || player::Playback.Tempo == 0;
  }
  // Ends the first pass here, for a song that halts.
  void FinishNow() { Finish(SongClock()); }

  double MachineSecondsPlayed() const {
    return pc::TimeToSeconds(machine_->Now() - start_time_);
  }

 private:
  static void RowRead(std::uint8_t order, std::uint8_t row) {
    if (current_ != nullptr) current_->OnRow(order, row);
  }

  // Where the tick in progress falls in the card's output, in seconds from its first sample.
  // The mixer renders a block ahead: at its interrupt the card has just played everything
  // pushed so far and now plays the block mixed last time, so the block being mixed starts
  // one block length after the frames pushed. A card driven by a timer plays a tick's
  // changes at once: the tick falls at the machine's time, counted from the first sample.
  double SongClock() const {
    if (!HasCard()) return ideal_.Seconds();
    if (!player::Mixer.TableBlock.IsNull() && player::MixRate > 0) {
      return output_seconds_ +
             static_cast<double>(player::Mixer.MixBlockLength + player::Mixer.SpanStart) /
                 player::MixRate;
    }
    return pc::TimeToSeconds(machine_->Now()) - first_sound_at_.value_or(0.0);
  }

  void OnRow(std::uint8_t order, std::uint8_t row) {
    if (Finished()) return;
    const double now = SongClock();
    if (!first_row_seconds_) first_row_seconds_ = now;
    const bool in_loop = player::Playback.LoopActive != 0;
    const bool row_again = row < player::kRowsPerPattern && visited_->row[order][row] && !in_loop;
    const bool order_again = order != last_order_ && visited_->order[order];
    if (row_again || order_again || now - *first_row_seconds_ >= request_.max_seconds) {
      Finish(now);
      if (!request_.loop) return;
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

}  // namespace

int TraceSong(const PlayRequest& request, std::FILE* out) {
  ModuleRun run(request);
  const bool started = run.Start(
      [out](double seconds, std::uint8_t order, std::uint8_t row) {
        std::fprintf(out, "%.4f %u %u\n", seconds, unsigned{order}, unsigned{row});
      },
      nullptr);
  if (!started) return 1;
  RunToEnd(run, request, /*play_out=*/false, nullptr);
  run.Shutdown();
  return 0;
}

int RenderWav(const PlayRequest& request, const std::filesystem::path& wav) {
  const char* program = request.program.c_str();
  WavWriter writer;
  std::string error;
  double end_seconds = -1.0;  // set once the first pass is over
  double card_seconds = 0.0;
  ModuleRun* run_ptr = nullptr;
  // The card's sound from the start of the song to the end of its first pass, cut at the
  // frame. Seconds are counted from the card's first sample, as the run counts them.
  bool song_started = false;
  auto tap = [&](const std::int16_t* frames, std::size_t count, double rate) {
    const double at = card_seconds;
    card_seconds += static_cast<double>(count) / rate;
    if (!song_started || !error.empty()) return;
    if (!writer.IsOpen()) {
      error = writer.Open(wav, static_cast<std::uint32_t>(std::lround(rate)));
      if (!error.empty()) return;
    }
    if (run_ptr != nullptr && run_ptr->Finished()) end_seconds = run_ptr->EndSeconds();
    std::size_t keep = count;
    if (end_seconds >= 0.0) {
      const double room = (end_seconds - at) * rate;
      keep = room <= 0.0 ? 0 : std::min(count, static_cast<std::size_t>(std::llround(room)));
    }
    writer.Write(frames, keep, rate);
  };
  ModuleRun run(request);
  run_ptr = &run;
  if (!run.Start(nullptr, tap)) return 1;
  if (!run.HasCard()) {
    std::fprintf(stderr, "%s: no sound card to render with (%s)\n", program,
                 run.NoCardReason().c_str());
    run.Shutdown();
    return 1;
  }
  song_started = true;

  const bool terminal = !request.quiet && isatty(STDERR_FILENO) != 0;
  const std::uint16_t orders = player::Song.header.OrderCount;
  using WallClock = std::chrono::steady_clock;
  std::optional<WallClock::time_point> shown;
  RunToEnd(run, request, /*play_out=*/true, [&] {
    if (!terminal) return;
    const WallClock::time_point now = WallClock::now();
    if (shown && now - *shown < std::chrono::milliseconds(100)) return;
    shown = now;
    std::fprintf(stderr, "\r%s: %s rendered, order %u of %u ", program,
                 MinutesSeconds(run.OutputSeconds()).c_str(), unsigned{player::CurrentOrder.load()},
                 unsigned{orders});
  });
  if (shown) std::fputc('\n', stderr);
  run.Shutdown();

  if (error.empty() && !writer.IsOpen()) error = "the card played no sound";
  if (error.empty()) error = writer.Close();
  if (!error.empty()) {
    std::fprintf(stderr, "%s: %s not written: %s\n", program, wav.string().c_str(),
                 error.c_str());
    // Only a half-written file of ours goes; a device or a pipe stays what it is.
    std::error_code ec;
    if (std::filesystem::is_regular_file(wav, ec)) std::filesystem::remove(wav, ec);
    return 1;
  }
  if (request.quiet) return 0;
  const double seconds = static_cast<double>(writer.Frames()) / writer.RateHz();
  std::fprintf(stderr, "%s: wrote %s: %s (%.2f s) at %u Hz\n", program, wav.string().c_str(),
               MinutesSeconds(seconds).c_str(), seconds, writer.RateHz());
  return 0;
}

int PlayLive(const PlayRequest& request) {
  const char* program = request.program.c_str();
  ModuleRun run(request);
  if (!run.Start(nullptr, nullptr)) return 1;
  if (!run.HasCard()) {
    std::fprintf(stderr, "%s: no sound card to play with (%s)\n", program,
                 run.NoCardReason().c_str());
    run.Shutdown();
    return 1;
  }
  g_interrupted = false;
  auto* const previous = std::signal(SIGINT, OnSigint);
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  AudioOutput audio;
  if (const std::string error = audio.Start(run.machine()); !error.empty()) {
    std::fprintf(stderr, "%s: no audio device (%s); playing silent on the wall clock\n", program,
                 error.c_str());
  }

  using Clock = std::chrono::steady_clock;
  const bool terminal = isatty(STDERR_FILENO) != 0;
  const std::uint16_t orders = player::Song.header.OrderCount;
  const pc::MachineTime max_wall_step = pc::SecondsToTime(0.1);
  Clock::time_point last = Clock::now();
  std::optional<double> ending_at;  // machine seconds played when the first pass ended
  while (!g_interrupted) {
    std::this_thread::sleep_for(std::chrono::milliseconds(audio.Running() ? 100 : 10));
    const Clock::time_point now = Clock::now();
    if (!audio.Running()) {
      const double elapsed = std::chrono::duration<double>(now - last).count();
      run.machine().Advance(std::min(pc::SecondsToTime(elapsed), max_wall_step));
    }
    last = now;
    const double played = run.MachineSecondsPlayed();
    if (terminal) {
      const std::uint8_t order = player::CurrentOrder.load(std::memory_order_relaxed);
      std::fprintf(stderr, "\r%s: order %3u/%u  row %2u  pattern %3u  %s ", program,
                   unsigned{order}, unsigned{orders},
                   unsigned{player::CurrentRow.load(std::memory_order_relaxed)},
                   unsigned{player::Song.Orders[order]}, MinutesSeconds(played).c_str());
    }
    if (!request.loop && !ending_at && (run.Finished() || run.Halted())) ending_at = played;
    if (!ending_at && played >= request.max_seconds) ending_at = played;  // --seconds, looping too
    if (ending_at && played >= *ending_at + kLiveTailSeconds) break;
  }
  if (terminal) std::fputc('\n', stderr);
  audio.Stop();
  run.Shutdown();
  std::signal(SIGINT, previous);
  return 0;
}

}  // namespace korvai::host
