#include "host/module/module_render.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <utility>

#include "host/common/progress.h"
#include "host/common/wav.h"
#include "host/module/module_info.h"
#include "host/module/module_run.h"
#include "pc/dos.h"
#include "pc/machine.h"
#include "player/output/control.h"
#include "player/output/mixer.h"
#include "player/sequencer/tick.h"
#include "player/song/module.h"
#include "player/song/song.h"
#include "player/storage/xms_store.h"
namespace korvai::host {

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
// How far a render is, from 0 to 1, from the seconds the card has played: against the
// length it will have (the song's first pass on the ideal clock, times the passes asked for,
// within the cut-off), or by the order-list position when it starts elsewhere.
class RenderProgress {
 public:
  RenderProgress(const PlayRequest& request, const std::string& label)
      : line_(request.program), start_order_(request.start_order) {
    if (request.quiet || !line_.Enabled()) {
      quiet_ = true;
      return;
    }
    line_.Restart(label);
    std::optional<double> length;
    if (request.start_order == 0) length = FirstPassSeconds(request.module);
    if (length) {
      expected_ = request.loops > 0 ? *length * request.loops : request.max_seconds;
    }
    expected_ = expected_ > 0.0 ? std::min(expected_, request.max_seconds) : 0.0;
  }

  void Update(double seconds) {
    if (quiet_) return;
    double fraction = 0.0;
    if (expected_ > 0.0) {
      fraction = seconds / expected_;
    } else {
      const int orders = player::Song.header.OrderCount;
      const int done = player::CurrentOrder.load() - start_order_;
      if (orders > start_order_) fraction = static_cast<double>(done) / (orders - start_order_);
    }
    line_.Update(std::min(fraction, 0.99), seconds);
  }

  void End() { line_.End(); }

 private:
  ProgressLine line_;
  int start_order_ = 0;
  double expected_ = 0.0;
  bool quiet_ = false;
};

int Render(const PlayRequest& request, const std::filesystem::path& wav,
           std::optional<std::uint64_t> exact_frames, std::uint64_t& frames_written,
           const std::string& label) {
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
    // A WAV file cannot say it holds more, or the file takes no more: the song ends here.
    if ((writer.Full() || writer.Failed()) && run_ptr != nullptr) run_ptr->FinishNow();
    if (run_ptr != nullptr && run_ptr->Finished()) end_seconds = run_ptr->EndSeconds();
    std::size_t keep = count;
    if (end_seconds >= 0.0) {
      const double room = (end_seconds - at) * rate;
      keep = room <= 0.0 ? 0 : std::min(count, static_cast<std::size_t>(std::llround(room)));
    }
    writer.Write(frames, keep, rate);
  };
  // Measured first: the song's length comes from a run of its own.
  const auto progress = std::make_unique<RenderProgress>(request, label);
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

  RunToEnd(run, request, /*play_out=*/true, [&] { progress->Update(run.OutputSeconds()); });
  progress->End();
  run.Shutdown();

  if (error.empty() && !writer.IsOpen()) error = "the card played no sound";
  if (error.empty() && exact_frames) {
    const std::vector<std::int16_t> silence(2 * 1024, 0);
    while (writer.Frames() < *exact_frames) {
      writer.Write(silence.data(), static_cast<std::size_t>(std::min<std::uint64_t>(
                                       1024, *exact_frames - writer.Frames())));
    }
  }
  frames_written = writer.IsOpen() ? writer.Frames() : 0;
  const bool full = writer.Full();
  if (error.empty()) error = writer.Close();
  if (!error.empty()) {
    // The new file never took the name: whatever was there is as it was.
    writer.Abandon();
    std::error_code ec;
    const bool kept = wav != "-" && std::filesystem::is_regular_file(wav, ec);
    std::fprintf(stderr, "%s: %s not written%s: %s\n", program, wav.string().c_str(),
                 kept ? " (the file already there is kept)" : "", error.c_str());
    return 1;
  }
  if (request.quiet) return 0;
  const double seconds = static_cast<double>(frames_written) / writer.RateHz();
  std::fprintf(stderr, "%s: wrote %s: %s (%.2f s) at %u Hz%s\n", program,
               wav == "-" ? "standard output" : wav.string().c_str(),
               MinutesSeconds(seconds).c_str(), seconds, writer.RateHz(),
               full ? ", cut short: a WAV file holds at most 4 GiB" : "");
  return 0;
}

}  // namespace

int RenderWav(const PlayRequest& request, const std::filesystem::path& wav,
              const std::string& label) {
  std::uint64_t frames = 0;
  return Render(request, wav, std::nullopt, frames, label);
}

int RenderStems(const PlayRequest& request, const std::filesystem::path& folder) {
  std::uint64_t frames = 0;
  if (Render(request, folder / "mix.wav", std::nullopt, frames, "mix") != 0) return 1;
  const int channels = std::min<int>(player::Song.header.NumChannels, 32);
  for (int c = 0; c < channels; ++c) {
    PlayRequest alone = request;
    alone.muted = ~(std::uint32_t{1} << c);
    char name[32];
    std::snprintf(name, sizeof name, "channel%02d.wav", c + 1);
    std::uint64_t written = 0;
    const std::string label =
        "channel " + std::to_string(c + 1) + " of " + std::to_string(channels);
    if (Render(alone, folder / name, frames, written, label) != 0) return 1;
  }
  return 0;
}

std::optional<double> FirstPassSeconds(std::shared_ptr<const ModuleFile> module) {
  PlayRequest request;
  request.module = std::move(module);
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

}  // namespace korvai::host
