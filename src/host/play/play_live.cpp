#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

#include "host/module/module_render.h"
#include "host/module/module_run.h"
#include "host/native/audio.h"
#include "host/play/play_live.h"
#include "host/play/terminal.h"

namespace korvai::host {

namespace {

// Live: what the host's audio still holds when the song ends, let out before stopping.
constexpr double kLiveTailSeconds = 0.3;

std::atomic<bool> g_interrupted{false};
void OnSigint(int) {
  g_interrupted = true;
}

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
  AudioOutput audio;
  if (const std::string error = audio.Start(run.machine()); !error.empty()) {
    std::fprintf(stderr, "%s: no audio device (%s); playing silent on the wall clock\n", program,
                 error.c_str());
  }
  audio.SetVolumePercent(place.volume_percent != nullptr ? *place.volume_percent : 100);

  using Clock = std::chrono::steady_clock;
  const bool terminal = isatty(STDERR_FILENO) != 0;
  const std::string title = request.module->Title();
  const std::uint16_t orders = player::Song.header.OrderCount;
  const int channels = player::Song.header.NumChannels;
  std::string total = "?";
  if (pass_seconds) {
    total = request.loops == 0 ? "for ever" : MinutesSeconds(*pass_seconds * request.loops);
  }
  if (!terminal) {
    std::fprintf(stderr, "%s: playing %zu/%zu %s \"%s\", %s, on the %s\n", program, place.index,
                 place.count, request.module->Name().c_str(), title.c_str(), total.c_str(),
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
                    title.empty() ? request.module->path.filename().c_str() : title.c_str(),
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
