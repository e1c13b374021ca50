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
#include "host/terminal.h"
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
void OnSigint(int) {
  g_interrupted = true;
}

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
      if (!request_.silent)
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
      if (!request_.silent)
        std::fprintf(stderr, "%s: cannot load %s (run-time error %d: %s)\n",
                     request_.program.c_str(), module.string().c_str(), end.exit_code,
                     RuntimeErrorMeaning(end.exit_code).c_str());
      return false;
    }
    if (player::PlayerError != 0 || player::ModuleLoaded != 1) {
      if (!request_.silent)
        std::fprintf(stderr, "%s: cannot load %s (%s)\n", request_.program.c_str(),
                     module.string().c_str(), LoadErrorReason(module, player::PlayerError).c_str());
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
  run.machine().audio.SetQueueing(false);  // nobody listens
  RunToEnd(run, request, /*play_out=*/false, nullptr);
  run.Shutdown();
  return 0;
}

namespace {

// Renders to `wav`; with `exact_frames` the file is cut or padded with silence to that many
// frames. `frames` receives how many were written.
int Render(const PlayRequest& request, const std::filesystem::path& wav,
           std::optional<std::uint64_t> exact_frames, std::uint64_t& frames_written) {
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
  run.machine().audio.SetQueueing(false);  // the tap takes the sound; nobody listens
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
  if (error.empty() && exact_frames) {
    const std::vector<std::int16_t> silence(2 * 1024, 0);
    while (writer.Frames() < *exact_frames) {
      writer.Write(silence.data(), std::min<std::uint64_t>(1024, *exact_frames - writer.Frames()));
    }
  }
  frames_written = writer.IsOpen() ? writer.Frames() : 0;
  if (error.empty()) error = writer.Close();
  if (!error.empty()) {
    std::fprintf(stderr, "%s: %s not written: %s\n", program, wav.string().c_str(), error.c_str());
    // Only a half-written file of ours goes; a device or a pipe stays what it is.
    std::error_code ec;
    if (std::filesystem::is_regular_file(wav, ec)) std::filesystem::remove(wav, ec);
    return 1;
  }
  if (request.quiet) return 0;
  const double seconds = static_cast<double>(frames_written) / writer.RateHz();
  std::fprintf(stderr, "%s: wrote %s: %s (%.2f s) at %u Hz\n", program,
               wav == "-" ? "standard output" : wav.string().c_str(),
               MinutesSeconds(seconds).c_str(), seconds, writer.RateHz());
  return 0;
}

}  // namespace

int RenderWav(const PlayRequest& request, const std::filesystem::path& wav) {
  std::uint64_t frames = 0;
  return Render(request, wav, std::nullopt, frames);
}

int RenderStems(const PlayRequest& request, const std::filesystem::path& folder) {
  std::uint64_t frames = 0;
  if (Render(request, folder / "mix.wav", std::nullopt, frames) != 0) return 1;
  const int channels = std::min<int>(player::Song.header.NumChannels, 32);
  for (int c = 0; c < channels; ++c) {
    PlayRequest alone = request;
    alone.muted = ~(std::uint32_t{1} << c);
    char name[32];
    std::snprintf(name, sizeof name, "channel%02d.wav", c + 1);
    std::uint64_t written = 0;
    if (Render(alone, folder / name, frames, written) != 0) return 1;
  }
  return 0;
}

std::optional<double> FirstPassSeconds(const std::filesystem::path& module) {
  PlayRequest request;
  request.module = module;
  request.sound = "none";
  request.quiet = request.silent = true;
  ModuleRun run(request);
  if (!run.Start(nullptr, nullptr)) return std::nullopt;
  RunToEnd(run, request, /*play_out=*/false, nullptr);
  const std::optional<double> seconds = run.FirstPassSeconds();
  run.Shutdown();
  if (seconds) return seconds;
  return run.Finished() ? std::optional<double>(run.EndSeconds()) : std::nullopt;
}

namespace {

std::string CardName() {
  switch (player::SoundDevice) {
    case 1:
      return player::SoundIrq != 0 ? "UltraSound" : "UltraSound on the PC timer";
    case 2:
      return "Sound Blaster";
    case 3:
    case 4:
      return "Sound Blaster Pro";
    case 5:
      return "Sound Blaster 16";
    default:
      return "no card";
  }
}

constexpr const char* kKeysHelp =
    "keys: Space pause  Left/Right order  n/p file  1-9,0 mute channel 1-10  +/- volume  "
    "q quit";

// The status line, cut to the terminal's width.
void ShowStatus(const std::string& text) {
  const auto width = static_cast<std::size_t>(std::max(KeyTerminal::Width() - 1, 10));
  std::string line = text;
  if (line.size() > width) line.resize(width);
  std::fprintf(stderr, "\r%s\x1b[K", line.c_str());
}

}  // namespace

int PlayLive(const PlayRequest& request) {
  return PlayLive(request, {}, nullptr).code;
}

LiveResult PlayLive(const PlayRequest& request, ListPlace place, KeyTerminal* keys) {
  const char* program = request.program.c_str();
  const std::optional<double> pass_seconds = FirstPassSeconds(request.module);
  ModuleRun run(request);
  if (!run.Start(nullptr, nullptr)) return {1, LiveStep::kNext};
  if (!run.HasCard()) {
    std::fprintf(stderr, "%s: no sound card to play with (%s)\n", program,
                 run.NoCardReason().c_str());
    run.Shutdown();
    return {1, LiveStep::kNext};
  }
  g_interrupted = false;
  auto* const previous = std::signal(SIGINT, OnSigint);
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  AudioOutput audio;
  if (const std::string error = audio.Start(run.machine()); !error.empty()) {
    std::fprintf(stderr, "%s: no audio device (%s); playing silent on the wall clock\n", program,
                 error.c_str());
  }
  audio.SetVolumePercent(place.volume_percent != nullptr ? *place.volume_percent : 100);

  using Clock = std::chrono::steady_clock;
  const bool terminal = isatty(STDERR_FILENO) != 0;
  const std::string title = ModuleTitle(request.module);
  const std::uint16_t orders = player::Song.header.OrderCount;
  const int channels = player::Song.header.NumChannels;
  std::string total = "?";
  if (pass_seconds) {
    total = request.loops == 0 ? "for ever" : MinutesSeconds(*pass_seconds * request.loops);
  }
  if (!terminal) {
    std::fprintf(stderr, "%s: playing %zu/%zu %s \"%s\", %s, on the %s\n", program, place.index,
                 place.count, request.module.string().c_str(), title.c_str(), total.c_str(),
                 CardName().c_str());
  }
  const pc::MachineTime max_wall_step = pc::SecondsToTime(0.1);
  Clock::time_point last = Clock::now();
  std::optional<double> ending_at;  // machine seconds played when the song ended
  LiveStep step = LiveStep::kNext;
  bool paused = false;
  bool help = false;
  bool stop = false;  // n, p, q or Escape
  while (!g_interrupted && !stop) {
    const int key = keys != nullptr ? keys->ReadKey(50) : kKeyNone;
    if (keys == nullptr) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::uint8_t order_now = player::CurrentOrder.load(std::memory_order_relaxed);
    switch (key) {
      case ' ':
        paused = !paused;
        audio.SetPaused(paused);
        break;
      case kKeyLeft:
      case kKeyRight:
        if (key == kKeyRight || order_now > 0) {
          run.Seek(static_cast<std::uint8_t>(order_now + (key == kKeyRight ? 1 : -1)));
        }
        break;
      case 'n':
        step = LiveStep::kNext;
        stop = true;
        break;
      case 'p':
        step = LiveStep::kPrevious;
        stop = true;
        break;
      case '+':
      case '-':
        audio.SetVolumePercent(std::clamp(audio.VolumePercent() + (key == '+' ? 10 : -10), 0, 200));
        if (place.volume_percent != nullptr) *place.volume_percent = audio.VolumePercent();
        break;
      case 'h':
        help = !help;
        break;
      case 'q':
      case kKeyEscape:
        step = LiveStep::kQuit;
        stop = true;
        break;
      default:
        if (key >= '0' && key <= '9') {
          const int channel = key == '0' ? 9 : key - '1';
          player::SetChannelMuted(channel, !player::ChannelMuted(channel));
        }
        break;
    }
    if (stop) break;
    const Clock::time_point now = Clock::now();
    if (!audio.Running() && !paused) {
      const double elapsed = std::chrono::duration<double>(now - last).count();
      run.machine().Advance(std::min(pc::SecondsToTime(elapsed), max_wall_step));
    }
    last = now;
    const double played = run.MachineSecondsPlayed();
    if (terminal) {
      const std::uint8_t order = player::CurrentOrder.load(std::memory_order_relaxed);
      std::string muted;
      for (int c = 0; c < channels; ++c) {
        if (!player::ChannelMuted(c)) continue;
        if (!muted.empty()) muted += ',';
        muted += std::to_string(c + 1);
      }
      char text[512];
      std::snprintf(text, sizeof text,
                    "%zu/%zu %s | order %u/%u row %2u pattern %u | %s / %s | %s%s%s%s | vol %d%%%s",
                    place.index, place.count,
                    title.empty() ? request.module.filename().c_str() : title.c_str(),
                    unsigned{order}, unsigned{orders},
                    unsigned{player::CurrentRow.load(std::memory_order_relaxed)},
                    unsigned{player::Song.Orders[order]}, MinutesSeconds(played).c_str(),
                    total.c_str(), CardName().c_str(), muted.empty() ? "" : " | muted ",
                    muted.c_str(), paused ? " | paused" : "", audio.VolumePercent(),
                    keys != nullptr && !help ? " | h keys" : "");
      ShowStatus(help ? kKeysHelp : text);
    }
    if (!ending_at && (run.Finished() || run.Halted())) ending_at = played;
    if (!ending_at && played >= request.max_seconds) ending_at = played;  // --seconds, looping too
    if (ending_at && played >= *ending_at + kLiveTailSeconds) break;
  }
  if (terminal) std::fputc('\n', stderr);
  audio.Stop();
  run.Shutdown();
  std::signal(SIGINT, previous);
  // Ctrl-C ends the whole list, as q does.
  if (g_interrupted) step = LiveStep::kQuit;
  return {0, step};
}

}  // namespace korvai::host
