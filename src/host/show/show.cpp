#include "host/show/show.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <thread>

#include "host/common/machine_clock.h"
#include "host/common/outputs.h"
#include "host/common/progress.h"
#include "host/common/show_session.h"
#include "host/common/time_text.h"
#include "host/common/wav.h"
#include "host/native/audio.h"
#include "host/native/sdl_library.h"
#include "host/native/signals.h"
#include "host/show/data_dir.h"
#include "host/show/frame_files.h"
#include "host/show/pc_scancodes.h"
#include "host/show/png.h"
#include "host/show/recorder.h"
#include "host/show/window.h"
#include "pc/dos.h"
#include "pc/machine.h"
#include "player/output/control.h"
#include "scenes/conventions.h"
#include "shell/demo.h"

namespace korvai::host {

namespace {

using Clock = std::chrono::steady_clock;

// A recording holds the end text this long after the show stops.
constexpr double kRecordedEndSeconds = 3.0;
// The show is over when the song reaches this order-list entry (the end of the last scene's
// last phase, scenes/plasma.cpp): how far a render is goes by the song's position.
constexpr int kShowEndOrder = 22;
constexpr int kRowsPerPattern = 64;

VideoSettings RecordingSettings(const ShowOptions& options) {
  VideoSettings settings;
  if (options.width > 0) {
    settings.width = options.width;
    settings.height = options.height;
  }
  if (options.fps >= 1 && options.fps <= VideoRecorder::kFramesPerSecond) {
    settings.frames_per_second = static_cast<int>(options.fps);
  }
  settings.blend = options.blend;
  settings.lossless = options.lossless;
  settings.crt = options.crt;
  return settings;
}

// Every output is checked before the show starts; the show's own files are never outputs.
std::string CheckShowOutputs(const ShowOptions& options) {
  OutputRules rules{options.force, {}};
  const std::filesystem::path data = ResolveDataDir(options);
  for (const char* name : kShowFiles) rules.inputs.push_back(pc::dos::FindFile(data, name));
  if (options.wav) {
    if (std::string error = CheckWavOutput(*options.wav, rules); !error.empty()) return error;
  }
  if (options.record) {
    if (std::string error = CheckVideoOutput(*options.record, rules); !error.empty()) {
      return error;
    }
  }
  if (options.frames_dir) return CheckFramesOutput(*options.frames_dir, rules);
  return {};
}

class ShowRunner {
 public:
  ShowRunner(const ShowOptions& options, Window* window)
      : options_(options),
        window_(window),
        frame_files_(0, PictureShape{options.width, options.height, options.crt}) {}

  int Run() {
    if (options_.record) {
      if (const std::string error = recorder_.Open(*options_.record, RecordingSettings(options_));
          !error.empty()) {
        std::cerr << "korvai: cannot record: " << error << '\n';
        return 1;
      }
    }
    // Headless, nobody listens: the sound only goes to the taps.
    machine_ = &session_.Boot(
        ResolveDataDir(options_), options_.sound,
        [this](std::string_view text) {
          // The console's text starts on a line of its own, below the progress line.
          progress_.End();
          std::fwrite(text.data(), 1, text.size(), stdout);
          std::fflush(stdout);
        },
        /*listened=*/window_ != nullptr);
    machine_->SetFrameHook([this] { OnFrame(); });
    if (options_.wav || options_.record) {
      machine_->audio.SetTap([this](const std::int16_t* frames, std::size_t count, double rate) {
        if (options_.wav) WriteSound(frames, count, rate);
        if (recorder_.IsOpen()) {
          recorder_.AddSound(frames, count, rate, pc::TimeToSeconds(machine_->Now()));
        }
      });
    }
    if (window_ != nullptr) {
      if (const std::string error = audio_.Start(*machine_); !error.empty()) {
        std::cerr << "korvai: no audio device (" << error
                  << "); the show runs silent on the wall clock\n";
      } else {
        // The audio callback clocks the machine: a busy wait waits for it.
        machine_->SetBusyWaitHook(
            [] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); });
      }
    }
    if (options_.trace) {
      scenes::SetPhaseHook([this](int scene, int phase) {
        std::fprintf(stderr, "%.4f scene %d phase %d\n", pc::TimeToSeconds(machine_->Now()), scene,
                     phase);
      });
    }
    last_wall_ = next_deadline_ = Clock::now();

    int exit_code = 0;
    try {
      shell::ProgramEntry();
    } catch (const pc::ProgramEnd& end) {
      exit_code = end.exit_code;
    }
    if (exit_code == pc::dos_error::kFileNotFound) NameMissingFiles();
    progress_.End();
    machine_->SetFrameHook(nullptr);
    scenes::SetPhaseHook(nullptr);
    ShowLastScreen();
    audio_.Stop();
    machine_->audio.SetTap(nullptr);
    if (const std::string error = frame_files_.Finish(); !error.empty()) Fail(error);
    if (exit_code != 0) {
      DropOutputs(exit_code);
      return exit_code;
    }
    FinishSound();
    if (!FinishRecording()) exit_code = 1;
    if (!write_error_.empty() && exit_code == 0) exit_code = 1;
    return exit_code;
  }

 private:
  void OnFrame() {
    if (frame_number_ == 0) WarnWithoutCard();
    if (options_.trace) TracePosition();
    // Headless with nobody taking the frames, the picture need not be drawn.
    if (window_ != nullptr || options_.frame_tap || options_.frames_dir || recorder_.IsOpen()) {
      machine_->vga.Render(frame_);
    }
    if (options_.frame_tap) options_.frame_tap(frame_);
    if (options_.frames_dir) SaveFrame();
    if (recorder_.IsOpen()) {
      recorder_.AddFrame(frame_, pc::TimeToSeconds(machine_->Now()));
      if (recorder_.Failed()) Fail(options_.record->string() + ": " + recorder_.Error());
    }
    if (window_ != nullptr) {
      window_->Present(frame_);
      PollEvents();
      Pace();
    } else {
      machine_->Advance(ShowSession::kFramePeriod);
      ShowProgress();
    }
    session_.AfterFrame();
    if (FinishRequested()) HoldEscape();
    if (options_.escape_at_seconds &&
        pc::TimeToSeconds(machine_->Now()) >= *options_.escape_at_seconds) {
      HoldEscape();
    }
    ++frame_number_;
  }

  // The program's own "Runtime error 2" names no file; standard error does.
  void NameMissingFiles() {
    const std::filesystem::path& data = machine_->Config().current_directory;
    std::error_code ec;
    for (const char* name : kShowFiles) {
      if (!std::filesystem::exists(pc::dos::FindFile(data, name), ec)) {
        std::cerr << "korvai: " << (data / name).string() << " not found\n";
      }
    }
  }

  // By the first frame the player has looked for its card.
  void WarnWithoutCard() {
    const std::string unread = UnreadableCardVariables(machine_->Config());
    if (!unread.empty()) std::cerr << "korvai: " << unread << "; the show runs silent\n";
  }

  // A failed write ends the run: the show hurries to its end, and the exit code says so.
  void Fail(const std::string& error) {
    if (!write_error_.empty()) return;
    write_error_ = error;
    std::cerr << "korvai: " << error << '\n';
    HoldEscape();
  }

  void TracePosition() {
    const int position = player::CurrentOrder << 8 | player::CurrentRow;
    if (position == traced_position_) return;
    traced_position_ = position;
    std::fprintf(stderr, "%.4f position %d %d\n", pc::TimeToSeconds(machine_->Now()), position >> 8,
                 position & 0xFF);
  }

  // Closing the window, Escape or Ctrl-C holds Escape for the rest of the run: the show hurries to
  // its end text and ends as normal.
  void HoldEscape() {
    if (escape_held_) return;
    escape_held_ = true;
    machine_->KeyEvent(pc::kScanEscape);
  }

  void Key(std::uint8_t code) {
    if (!escape_held_ && code != 0) machine_->KeyEvent(code);
  }

  void PollEvents() {
    SDL_Event event;
    while (Sdl().PollEvent(&event)) {
      switch (event.type) {
        case SDL_QUIT:
          closed_ = true;
          HoldEscape();
          break;
        case SDL_KEYDOWN:
          if (event.key.repeat) break;
          if (HandleHostKey(event.key)) break;
          // A viewer presses Escape to leave, not to hold it: one press hurries the show to
          // its end text, as closing the window does.
          if (event.key.keysym.scancode == SDL_SCANCODE_ESCAPE) {
            HoldEscape();
            break;
          }
          Key(PcScanCode(event.key.keysym.scancode));
          break;
        case SDL_KEYUP: {
          const std::uint8_t code = PcScanCode(event.key.keysym.scancode);
          if (code != 0) Key(code | pc::kReleaseBit);
          break;
        }
        default:
          break;
      }
    }
  }

  // F11 and Alt+Enter toggle full screen, F12 saves a screenshot; they never reach the PC.
  bool HandleHostKey(const SDL_KeyboardEvent& key) {
    const SDL_Scancode code = key.keysym.scancode;
    if (code == SDL_SCANCODE_F11 ||
        (code == SDL_SCANCODE_RETURN && (key.keysym.mod & KMOD_ALT) != 0)) {
      window_->ToggleFullscreen();
      return true;
    }
    if (code == SDL_SCANCODE_F12) {
      SaveScreenshot();
      return true;
    }
    return false;
  }

  void WriteSound(const std::int16_t* frames, std::size_t count, double rate) {
    if (!wav_.IsOpen() && !wav_failed_) {
      const std::string error =
          wav_.Open(*options_.wav, static_cast<std::uint32_t>(std::lround(rate)));
      if (!error.empty()) {
        wav_failed_ = true;
        Fail(error);
      }
    }
    wav_.Write(frames, count, rate);
    if (wav_.Failed() && !wav_failed_) {
      wav_failed_ = true;
      Fail(wav_.Close());
    }
  }

  void FinishSound() {
    if (!options_.wav || wav_failed_) return;
    if (!wav_.IsOpen()) {
      std::cerr << "korvai: no sound was played; " << options_.wav->string() << " not written\n";
      return;
    }
    if (const std::string error = wav_.Close(); !error.empty()) Fail(error);
  }

  // A show that stopped on an error did not make what was asked of it: the WAV file and the
  // video do not take their names (a file there before stays as it was), and the frames are
  // said to end at the stop.
  void DropOutputs(int exit_code) {
    std::string dropped;
    const auto drop = [&](const std::filesystem::path& path) {
      dropped += (dropped.empty() ? "" : " and ") + path.string();
    };
    if (options_.wav) {
      wav_.Abandon();
      drop(*options_.wav);
    }
    if (recorder_.IsOpen()) {
      recorder_.Abandon();
      drop(*options_.record);
    }
    const std::string why =
        "the show stopped before its end (exit code " + std::to_string(exit_code) + ")";
    if (!dropped.empty()) std::cerr << "korvai: " << why << "; " << dropped << " not written\n";
    if (options_.frames_dir) {
      std::cerr << "korvai: " << why << "; " << options_.frames_dir->string()
                << " holds its frames up to the stop\n";
    }
  }

  bool FinishRecording() {
    if (!recorder_.IsOpen()) return true;
    if (progress_.Enabled() && window_ == nullptr && !options_.trace) {
      std::cerr << "korvai: joining picture and sound\n";
    }
    const double now = pc::TimeToSeconds(machine_->Now());
    recorder_.EndSound(now);
    const double end = now + kRecordedEndSeconds;
    if (const std::string error = recorder_.Finish(end); !error.empty()) {
      std::cerr << "korvai: " << options_.record->string() << " not recorded: " << error << '\n';
      return false;
    }
    std::cerr << "korvai: recorded " << options_.record->string() << '\n';
    return true;
  }

  // Live, the sound card's callback clocks the machine; without one the wall clock does.
  // Frames are paced to the VGA's refresh.
  void Pace() {
    if (options_.fps > 0) {
      next_deadline_ += std::chrono::duration_cast<Clock::duration>(
          std::chrono::duration<double>(1.0 / options_.fps));
      const Clock::time_point now = Clock::now();
      if (next_deadline_ < now) {
        next_deadline_ = now;  // behind: do not try to catch up with a burst
      } else {
        std::this_thread::sleep_until(next_deadline_);
      }
    }
    const Clock::time_point now = Clock::now();
    const double elapsed = std::chrono::duration<double>(now - last_wall_).count();
    last_wall_ = now;
    if (!audio_.Running()) AdvanceByWallSeconds(*machine_, elapsed);
  }

  void SaveFrame() {
    if (!write_error_.empty()) return;
    char name[32];
    std::snprintf(name, sizeof name, "%06d.png", frame_number_);
    frame_files_.Write(*options_.frames_dir / name, frame_);
    if (const std::string error = frame_files_.Error(); !error.empty()) Fail(error);
  }

  void SaveScreenshot() {
    const std::time_t t = std::time(nullptr);
    char name[64];
    std::strftime(name, sizeof name, "korvai-%Y%m%d-%H%M%S", std::localtime(&t));
    const std::string path = std::string(name) + "-" + std::to_string(frame_number_) + ".png";
    // As the window shows it: 4:3, every mode's pixels scaled up without smoothing.
    const std::string error = WritePng(path, ScaleNearest(frame_, 1280, 960));
    std::cerr << "korvai: " << (error.empty() ? "screenshot saved as " + path : error) << '\n';
  }

  // Headless, on a terminal: how far the show is by the song's position (or by the time
  // Escape is to be held from, when that is sooner), and how fast it renders.
  void ShowProgress() {
    if (options_.trace || !progress_.Enabled()) return;
    const double seconds = pc::TimeToSeconds(machine_->Now());
    double fraction = (player::CurrentOrder.load() * kRowsPerPattern + player::CurrentRow.load()) /
                      double{kShowEndOrder * kRowsPerPattern};
    if (options_.escape_at_seconds && *options_.escape_at_seconds > 0) {
      fraction = std::max(fraction, seconds / *options_.escape_at_seconds);
    }
    progress_.Update(std::min(fraction, 0.99), seconds);
  }

  // The end text stays in the window until a key or close; headless, it is the last frame.
  void ShowLastScreen() {
    machine_->vga.Render(frame_);
    if (options_.frame_tap) options_.frame_tap(frame_);
    if (options_.frames_dir) SaveFrame();
    if (recorder_.IsOpen()) recorder_.AddFrame(frame_, pc::TimeToSeconds(machine_->Now()));
    if (window_ == nullptr || closed_ || FinishRequested()) return;
    window_->Present(frame_);
    SDL_Event event;
    while (!FinishRequested() && Sdl().WaitEventTimeout(&event, 100) >= 0) {
      if (event.type == SDL_QUIT) break;
      if (event.type == SDL_KEYDOWN && !event.key.repeat) {
        // The host's own keys (full screen, a screenshot) do here what they do in the show.
        if (!HandleHostKey(event.key)) break;
        window_->Present(frame_);
      }
      if (event.type == SDL_WINDOWEVENT) window_->Present(frame_);
    }
  }

  const ShowOptions& options_;
  Window* window_ = nullptr;
  ShowSession session_;
  pc::Machine* machine_ = nullptr;
  pc::Frame frame_;
  int frame_number_ = 0;
  bool escape_held_ = false;
  bool closed_ = false;
  std::string write_error_;  // the first failed write; the run ends with exit code 1
  ProgressLine progress_{"korvai"};
  int traced_position_ = -1;
  AudioOutput audio_;
  WavWriter wav_;
  bool wav_failed_ = false;
  VideoRecorder recorder_;
  FrameFiles frame_files_;  // --frames
  Clock::time_point last_wall_{};
  Clock::time_point next_deadline_{};
};

}  // namespace

int RunShow(const ShowOptions& options) {
  if (const std::string error = CheckShowOutputs(options); !error.empty()) {
    std::cerr << "korvai: " << error << '\n';
    return 1;
  }
  // Ctrl-C holds Escape, so the show and what it writes still end as normal; a second says
  // so, a third ends at once. SIGTERM and SIGHUP end the run, keeping no unfinished output.
  InstallSignals("korvai", {.terminate_finishes = false, .restart_calls = true});
  // A pipe whose reader has gone (an encoder that failed) shows as a failed write.
  const PipeSignalBlock pipe_signals;
  if (options.headless) return ShowRunner(options, nullptr).Run();

  constexpr const char* kRenderHint =
      "render instead: korvai --headless --record show.mp4 (video with sound), or "
      "--headless --frames DIR (one PNG per frame)";
  // Asked without a display, SDL's drivers complain in their own words before failing.
  if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr &&
      std::getenv("SDL_VIDEODRIVER") == nullptr) {
    std::cerr << "korvai: no display to open a window on; " << kRenderHint << '\n';
    return 1;
  }
  Window window;
  if (const std::string error = window.Open(options.scale, options.fullscreen); !error.empty()) {
    std::cerr << "korvai: no display to open a window on (" << error << "); " << kRenderHint
              << '\n';
    return 1;
  }
  return ShowRunner(options, &window).Run();
}

}  // namespace korvai::host
