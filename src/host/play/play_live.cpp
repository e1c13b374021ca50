#include "host/play/play_live.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "host/common/machine_clock.h"
#include "host/common/sound_cards.h"
#include "host/module/module_info.h"
#include "host/module/module_render.h"
#include "host/module/module_run.h"
#include "host/native/audio.h"
#include "host/native/signals.h"
#include "host/native/usage.h"
#include "host/play/status_line.h"
#include "host/play/terminal.h"
#include "host/play/views.h"
#include "player/output/player_view.h"

namespace korvai::host {

namespace {

using Clock = std::chrono::steady_clock;

// What the host's audio still holds when the song ends, let out before stopping.
constexpr double kLiveTailSeconds = 0.3;
// The loop's wait for a key, and so how often the status line moves; the views move at up
// to 30 frames a second.
constexpr int kStepMs = 50;
constexpr int kViewStepMs = 33;
// The keys' help stands over the status line this long, or until the next key.
constexpr auto kHelpShown = std::chrono::seconds(5);
constexpr int kVolumeStep = 10;
constexpr int kMaxVolume = 200;

// The song's muted channels, as the listener numbers them: "2,5".
std::string MutedChannels() {
  std::string muted;
  for (int c = 0; c < player::Song.header.NumChannels; ++c) {
    if (!player::ChannelMuted(c)) continue;
    if (!muted.empty()) muted += ',';
    muted += std::to_string(c + 1);
  }
  return muted;
}

// Where the song goes at its next row end: a seek or break not yet carried out, else where
// it is. Presses quicker than rows so each count from the last.
std::uint8_t OrderDue() {
  const pc::InterruptsOff interrupts_off;
  return player::Playback.BreakPending != 0 ? player::Playback.NextOrder
                                            : player::CurrentOrder.load(std::memory_order_relaxed);
}

// The order-list entry the song plays next from `order` in `direction`, passing over the
// skip markers; none past either end of the song.
std::optional<std::uint8_t> PlayedEntry(int order, int direction) {
  for (int o = order + direction; o >= 0 && o < player::Song.header.OrderCount; o += direction) {
    const std::uint8_t entry = player::Song.Orders[o];
    if (entry == player::kOrderSkip || (entry == player::kOrderEnd && direction < 0)) continue;
    if (entry == player::kOrderEnd) return std::nullopt;
    return static_cast<std::uint8_t>(o);
  }
  return std::nullopt;
}

// The status line on standard error, drawn over itself when it changes.
class StatusPrinter {
 public:
  void Show(const std::string& text, int columns, bool afresh) {
    if (!afresh && drawn_ && text == text_ && columns == columns_) return;
    std::string out = "\r";
    if (drawn_ && columns != columns_) {
      // A terminal that wraps its lines anew on a resize has spread the old line over rows:
      // up to its first and clear them all, or wrapped copies stay behind.
      const int rows = (width_ + columns - 1) / columns;
      if (rows > 1) out += "\x1b[" + std::to_string(rows - 1) + "A";
      out += "\x1b[J";
    }
    out += text;
    out += "\x1b[K";
    std::fputs(out.c_str(), stderr);
    text_ = text;
    width_ = DisplayWidth(text);
    columns_ = columns;
    drawn_ = true;
  }
  // The line stays, with the cursor under it.
  void End() {
    if (drawn_) std::fputc('\n', stderr);
    drawn_ = false;
  }

 private:
  std::string text_;
  int width_ = 0;
  int columns_ = 0;
  bool drawn_ = false;
};

// Where a module stands in the list, and what the listener's keys ask for next.
struct ListPlace {
  std::size_t index = 1;  // from 1
  std::size_t count = 1;
  int* volume_percent = nullptr;  // the output's volume, kept from module to module
  ViewKind* view = nullptr;       // the view shown, kept from module to module
};
enum class LiveStep { kNext, kPrevious, kQuit };
struct LiveResult {
  int code = 0;
  LiveStep step = LiveStep::kNext;
};

// One module played live: a loop of keys, the clock without audio, the status line and the
// test for the end, every 50 ms.
class LivePlayer {
 public:
  LivePlayer(const PlayRequest& request, ListPlace place, KeyTerminal* keys)
      : request_(request),
        place_(place),
        keys_(keys != nullptr && keys->Active() ? keys : nullptr),
        pass_seconds_(FirstPassSeconds(request.module)),
        run_(request),
        view_kind_(place.view != nullptr && keys_ != nullptr && TerminalAddressable()
                       ? *place.view
                       : ViewKind::kStatus) {}

  LiveResult Run() {
    if (!Start()) return {1, LiveStep::kNext};
    while (!FinishRequested() && !stop_) {
      TakeKeys();
      if (stop_) break;
      AdvanceOnWallClock();
      ShowStatus();
      if (PlayedOut()) break;
    }
    if (FullView()) {
      // The last status line stays on the screen the listener comes back to.
      keys_->SetFullScreen(false);
      if (terminal_ && KeyTerminal::InForeground()) {
        const int columns = KeyTerminal::Width();
        status_.Show(LayoutStatus(Fields(), columns), columns, true);
      }
    }
    player::SetScopesOn(false);
    status_.End();
    audio_.Stop();
    run_.Shutdown();
    // Ctrl-C ends the whole list, as q does.
    if (FinishRequested()) step_ = LiveStep::kQuit;
    return {0, step_};
  }

 private:
  // Loads the module and starts the card and the host's audio; false with a message.
  bool Start() {
    const char* program = request_.program.c_str();
    if (!run_.Start(nullptr, nullptr)) return false;
    if (!run_.HasCard()) {
      std::fprintf(stderr, "%s: no sound card to play with (%s)\n", program,
                   run_.NoCardReason().c_str());
      run_.Shutdown();
      return false;
    }
    if (const std::string error = audio_.Start(run_.machine()); !error.empty()) {
      std::fprintf(stderr, "%s: no audio device (%s); playing silent on the wall clock\n", program,
                   error.c_str());
    }
    audio_.SetVolumePercent(place_.volume_percent != nullptr ? *place_.volume_percent : 100);
    ShowView(view_kind_);
    if (!terminal_) {
      std::fprintf(stderr, "%s: playing %zu/%zu %s \"%s\", %s, on the %s\n", program, place_.index,
                   place_.count, request_.module->Name().c_str(), request_.module->Title().c_str(),
                   TotalText().c_str(), FoundCardLabel().c_str());
    }
    last_wall_ = Clock::now();
    return true;
  }

  // Every key that came, each in turn; waits for one when none has.
  void TakeKeys() {
    if (keys_ == nullptr) {
      std::this_thread::sleep_for(std::chrono::milliseconds(kStepMs));
      return;
    }
    for (int key = keys_->ReadKey(FullView() ? kViewStepMs : kStepMs); key != kKeyNone && !stop_;
         key = keys_->ReadKey(0)) {
      OnKey(key);
    }
  }

  void OnKey(int key) {
    if (key != 'h') help_until_.reset();
    switch (key) {
      case ' ':
        paused_ = !paused_;
        audio_.SetPaused(paused_);
        break;
      case kKeyLeft:
      case kKeyRight:
        MoveOrder(key == kKeyRight ? 1 : -1);
        break;
      case 'n':
        End(LiveStep::kNext);
        break;
      case 'p':
        End(LiveStep::kPrevious);
        break;
      case '+':
      case '-':
        ChangeVolume(key == '+' ? kVolumeStep : -kVolumeStep);
        break;
      case 'v':
        if (TerminalAddressable()) {
          ShowView(NextView(view_kind_));
          if (place_.view != nullptr) *place_.view = view_kind_;
        }
        break;
      case 'h':
        help_until_ = help_until_ ? std::nullopt : std::optional(Clock::now() + kHelpShown);
        break;
      case 'q':
      case kKeyEscape:
        End(LiveStep::kQuit);
        break;
      default:
        if (key >= '0' && key <= '9') {
          const int channel = key == '0' ? 9 : key - '1';
          player::SetChannelMuted(channel, !player::ChannelMuted(channel));
        }
        break;
    }
  }

  void End(LiveStep step) {
    step_ = step;
    stop_ = true;
  }

  // One order on or back, from wherever the presses before have sent the song; on past the
  // last order is the next file.
  void MoveOrder(int direction) {
    if (const std::optional<std::uint8_t> order = PlayedEntry(OrderDue(), direction)) {
      run_.Seek(*order);
    } else if (direction > 0) {
      End(LiveStep::kNext);
    }
  }

  void ChangeVolume(int step) {
    audio_.SetVolumePercent(std::clamp(audio_.VolumePercent() + step, 0, kMaxVolume));
    if (place_.volume_percent != nullptr) *place_.volume_percent = audio_.VolumePercent();
  }

  // Without an audio device the wall clock runs the machine, a step at most at a time.
  void AdvanceOnWallClock() {
    const Clock::time_point now = Clock::now();
    if (!audio_.Running() && !paused_) {
      const double elapsed = std::chrono::duration<double>(now - last_wall_).count();
      AdvanceByWallSeconds(run_.machine(), elapsed);
    }
    last_wall_ = now;
  }

  // The length the status line gives: the first pass (times the loops), or the cut-off.
  std::optional<double> TotalSeconds() const {
    if (!pass_seconds_ || request_.loops == 0) return std::nullopt;
    return std::min(*pass_seconds_ * request_.loops, request_.max_seconds);
  }
  std::string TotalText() const {
    if (request_.loops == 0) return "for ever";
    const std::optional<double> total = TotalSeconds();
    return total ? MinutesSeconds(*total) : "?";
  }

  StatusFields Fields() const {
    StatusFields f;
    f.index = place_.index;
    f.count = place_.count;
    f.name = request_.module->Title();
    if (f.name.empty()) f.name = request_.module->path.filename().string();
    const std::uint8_t order = player::CurrentOrder.load(std::memory_order_relaxed);
    f.order = order;
    f.orders = player::Song.header.OrderCount;
    f.row = player::CurrentRow.load(std::memory_order_relaxed);
    f.pattern = player::Song.Orders[order];
    // The total is the song's length on the ideal clock; the card's clock and the notes let
    // out at the end run a little past it, which the listener is not shown.
    const double played = run_.MachineSecondsPlayed();
    const std::optional<double> total = TotalSeconds();
    f.time = MinutesSeconds(total ? std::min(played, *total) : played) + "/" + TotalText();
    f.card = FoundCardLabel();
    f.muted = MutedChannels();
    f.volume_percent = audio_.VolumePercent();
    f.paused = paused_;
    f.keys_hint = keys_ != nullptr;
    return f;
  }

  bool FullView() const { return view_kind_ != ViewKind::kStatus; }

  // The meters and the pattern take the alternate screen; the status line alone stays on
  // the listener's own. Only the meters need each voice's sound.
  void ShowView(ViewKind kind) {
    view_kind_ = kind;
    player::SetScopesOn(kind == ViewKind::kMeters);
    if (keys_ == nullptr) return;
    keys_->SetFullScreen(FullView());
    screen_.Forget();
    if (!FullView()) status_redraw_ = true;
  }

  // Drawn only while the program has the terminal's foreground: a player sent to the
  // background plays on without writing over the shell.
  void ShowStatus() {
    bool afresh = TakeRedrawRequest();
    if (!terminal_ || !KeyTerminal::InForeground()) return;
    if (help_until_ && Clock::now() >= *help_until_) help_until_.reset();
    const int columns = KeyTerminal::Width();
    const std::string status =
        help_until_ ? LayoutKeysHelp(columns) : LayoutStatus(Fields(), columns);
    if (FullView()) {
      DrawView(status, columns, afresh);
      return;
    }
    afresh = afresh || status_redraw_;
    status_redraw_ = false;
    status_.Show(status, columns, afresh);
  }

  // The view above the status line: the player as it stands, and what changed drawn.
  void DrawView(const std::string& status, int columns, bool afresh) {
    const int rows = KeyTerminal::Height();
    if (const int entries = KeyTerminal::FullScreenEntries(); entries != full_entries_) {
      full_entries_ = entries;
      afresh = true;
    }
    player::TakePlayerView(*view_, ViewScreen::RowsBefore(rows), ViewScreen::RowsAfter(rows));
    const std::string out = screen_.Frame(view_kind_, *view_, player::Song.header.SourceFormat,
                                          status, rows, columns, afresh);
    if (!out.empty()) std::fwrite(out.data(), 1, out.size(), stderr);
  }

  // The song has ended (its passes, a halt or the cut-off) and its last notes are let out.
  bool PlayedOut() {
    const double played = run_.MachineSecondsPlayed();
    if (!ending_at_ && (run_.Finished() || run_.Halted())) ending_at_ = played;
    if (!ending_at_ && played >= request_.max_seconds) ending_at_ = played;  // looping too
    return ending_at_ && played >= *ending_at_ + kLiveTailSeconds;
  }

  const PlayRequest& request_;
  ListPlace place_;
  KeyTerminal* keys_;
  std::optional<double> pass_seconds_;  // found before the run, which takes the player over
  ModuleRun run_;
  AudioOutput audio_;
  const bool terminal_ = isatty(STDERR_FILENO) != 0;
  StatusPrinter status_;
  ViewKind view_kind_;
  ViewScreen screen_{LookFromEnvironment()};
  std::unique_ptr<player::PlayerView> view_ = std::make_unique<player::PlayerView>();
  int full_entries_ = -1;
  bool status_redraw_ = false;  // back from a view: the status line drawn anew
  Clock::time_point last_wall_{};
  std::optional<Clock::time_point> help_until_;
  std::optional<double> ending_at_;  // machine seconds played when the song ended
  LiveStep step_ = LiveStep::kNext;
  bool paused_ = false;
  bool stop_ = false;  // n, p, q, Escape, or Right past the last order
};

}  // namespace

int PlayLive(const PlayRequest& request) {
  InstallSignals(request.program.c_str());
  return LivePlayer(request, {}, nullptr).Run().code;
}

int PlayLiveList(const std::vector<std::filesystem::path>& files, const PlayRequest& request,
                 ViewKind first_view) {
  InstallSignals(request.program.c_str());
  KeyTerminal keys;
  keys.Enter();
  int volume = 100;
  ViewKind view = first_view;
  bool failed = false;
  int direction = 1;
  std::size_t failures_in_a_row = 0;
  bool usage_error = false;  // --start past a song's end
  for (std::size_t i = 0; i < files.size() && !FinishRequested();) {
    PlayRequest one = request;
    one.module = ReadModuleFile(files[i]);
    if (FinishRequested()) break;  // Ctrl-C while it loaded
    // A --start past this song's end is passed over as a file that cannot be played is.
    const bool fits = FitRequestToSong(one) == 0;
    usage_error = usage_error || !fits;
    const LiveResult result =
        fits ? LivePlayer(one, {i + 1, files.size(), &volume, &view}, &keys).Run()
             : LiveResult{kUsageExitCode, LiveStep::kNext};
    if (result.code != 0) {
      failed = true;
      // A file that cannot be played is passed over the way the listener was going; before
      // the first, on from the start.
      if (++failures_in_a_row >= files.size()) break;
      if (direction < 0 && i == 0) direction = 1;
      i = direction < 0 ? i - 1 : i + 1;
      continue;
    }
    failures_in_a_row = 0;
    if (result.step == LiveStep::kQuit) break;
    direction = result.step == LiveStep::kPrevious ? -1 : 1;
    // p on the first file plays it again from its start.
    if (direction > 0) {
      ++i;
    } else if (i > 0) {
      --i;
    }
  }
  if (usage_error) return kUsageExitCode;
  return failed ? 1 : 0;
}

}  // namespace korvai::host
