// The player page (play.html): a module played live on a fresh machine, as korvai-play plays
// it, clocked by the page's sound output; its status, pause, seek by order and channel mutes;
// its description; and the WAV render, which the page runs in a worker. Messages go to
// standard error, which the page shows. The page hands over modules by their bare file name
// in the file system's current folder, so every message names the file as the user knows it.
#include <emscripten.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "host/module/cell_text.h"
#include "host/module/module_info.h"
#include "host/module/module_render.h"
#include "host/module/module_run.h"
#include "pc/machine.h"
#include "player/output/control.h"
#include "player/output/player_view.h"
#include "player/song/song.h"
#include "web/output_clock.h"

namespace korvai::web {

namespace {

namespace player = korvai::player;

struct PlayerPage {
  // Outlives its run, which holds it by reference.
  std::unique_ptr<host::PlayRequest> request;
  std::unique_ptr<host::ModuleRun> run;
  OutputClock clock;
  bool paused = false;
  std::string text;  // the last string handed to the page
  // What the page draws from, taken once a frame into the same place: the page reads it
  // through views of the WebAssembly memory that it makes once.
  std::unique_ptr<player::PlayerView> view = std::make_unique<player::PlayerView>();
};

PlayerPage g_player;

std::unique_ptr<host::PlayRequest> Request(const char* module, const char* card,
                                           std::uint32_t muted, bool stereo = false) {
  auto request = std::make_unique<host::PlayRequest>();
  request->module = host::ReadModuleFile(module);
  request->sound = std::string(card);
  request->muted = muted;
  request->stereo = stereo;
  request->program = "korvai-play";
  return request;
}

void StopModule() {
  if (g_player.run) {
    g_player.run->Shutdown();
    g_player.run.reset();
  }
  g_player.request.reset();
  g_player.paused = false;
  player::SetScopesOn(false);
}

}  // namespace

}  // namespace korvai::web

using korvai::web::g_player;
namespace player = korvai::player;

// Loads the module with the card named, as korvai-play would before playing it, and puts
// everything back: a module whose data ends early is refused here, not when played. Returns
// 0, or 1 after saying why on standard error.
extern "C" EMSCRIPTEN_KEEPALIVE int web_player_check(const char* path, const char* card) {
  korvai::web::StopModule();
  const auto request = korvai::web::Request(path, card, 0);
  korvai::host::ModuleRun run(*request);
  if (!run.Start(nullptr, nullptr)) return 1;
  run.Shutdown();
  return 0;
}

// Loads the module with the card named and the channels of `muted` (bit c: channel c + 1)
// silent, in stereo when asked (as --stereo), and starts it, to play `loops` passes (0: for
// ever; after the last it plays on, and web_player_finished says it is over). Returns 0, or 1
// after saying why on standard error.
extern "C" EMSCRIPTEN_KEEPALIVE int web_player_load(const char* path, const char* card,
                                                    std::uint32_t muted, int loops, int stereo) {
  korvai::web::StopModule();
  g_player.request = korvai::web::Request(path, card, muted, stereo != 0);
  g_player.request->loops = loops > 0 ? loops : 0;
  // The scopes are kept only while the page plays; they change no byte of the sound.
  player::SetScopesOn(true);
  g_player.run = std::make_unique<korvai::host::ModuleRun>(*g_player.request);
  if (!g_player.run->Start(nullptr, nullptr)) {
    g_player.run.reset();
    g_player.request.reset();
    player::SetScopesOn(false);
    return 1;
  }
  if (!g_player.run->HasCard()) {
    std::fprintf(stderr, "korvai-play: no sound card to play with (%s)\n",
                 g_player.run->NoCardReason().c_str());
    korvai::web::StopModule();
    return 1;
  }
  g_player.clock.Restart();
  return 0;
}

// How far ahead of what is heard the machine runs, as the show's lead.
extern "C" EMSCRIPTEN_KEEPALIVE double web_player_lead_seconds() {
  return g_player.clock.LeadSeconds();
}

// The output frame the machine's present is at, as the show's.
extern "C" EMSCRIPTEN_KEEPALIVE double web_player_sound_frames() {
  return g_player.clock.ProducedFrames();
}

// Whether the passes asked for are over (a playlist's cue for its next module).
extern "C" EMSCRIPTEN_KEEPALIVE int web_player_finished() {
  return g_player.run && g_player.run->Finished() ? 1 : 0;
}

extern "C" EMSCRIPTEN_KEEPALIVE void web_player_stop() {
  korvai::web::StopModule();
}

// Paused, the machine stands still whatever the clocks do; on resuming it goes on from
// where it stood, without making up the time it was paused.
extern "C" EMSCRIPTEN_KEEPALIVE void web_player_pause(int paused) {
  if (!g_player.run) return;
  g_player.paused = paused != 0;
  if (!g_player.paused) g_player.clock.Resume();
}

// Runs the machine for what the sound output played.
extern "C" EMSCRIPTEN_KEEPALIVE void web_player_pump() {
  if (g_player.run && !g_player.paused) g_player.clock.Pump(g_player.run->machine());
}

// The status line as JSON: order, orders, row, pattern, seconds, channels, paused.
extern "C" EMSCRIPTEN_KEEPALIVE const char* web_player_status() {
  if (!g_player.run) return "null";
  const unsigned order = player::CurrentOrder.load(std::memory_order_relaxed);
  char text[192];
  std::snprintf(text, sizeof text,
                "{\"order\":%u,\"orders\":%u,\"row\":%u,\"pattern\":%u,\"seconds\":%.3f,"
                "\"channels\":%d,\"paused\":%s}",
                order, unsigned{player::Song.header.OrderCount},
                unsigned{player::CurrentRow.load(std::memory_order_relaxed)},
                unsigned{player::Song.Orders[order]}, g_player.run->MachineSecondsPlayed(),
                player::LastVoice - player::FirstVoice + 1, g_player.paused ? "true" : "false");
  g_player.text = text;
  return g_player.text.c_str();
}

extern "C" EMSCRIPTEN_KEEPALIVE int web_player_orders() {
  return player::Song.header.OrderCount;
}

// Seconds of the song played, as the status says.
extern "C" EMSCRIPTEN_KEEPALIVE double web_player_seconds() {
  return g_player.run ? g_player.run->MachineSecondsPlayed() : 0.0;
}

// Moves to an order-list entry; the pass is counted afresh from there, so a playlist's module
// is not taken as over when the listener goes back to an order heard before.
extern "C" EMSCRIPTEN_KEEPALIVE int web_player_seek(int order) {
  if (!g_player.run || order < 0 || order >= player::Song.header.OrderCount ||
      player::MusicPlaying.load(std::memory_order_relaxed) == 0) {
    return 0;
  }
  g_player.run->Seek(static_cast<std::uint8_t>(order));
  return 1;
}

// Moves the song just loaded to row `row` of order-list entry `order`, as a link to a moment
// asks: from the entry's start the machine runs, unheard, until that row is read (or the
// song leaves the entry first, on a jump). Returns 1 there, 0 for an entry the song lacks.
extern "C" EMSCRIPTEN_KEEPALIVE int web_player_start_at(int order, int row) {
  if (!g_player.run || order < 0 || order >= player::Song.header.OrderCount) return 0;
  korvai::host::ModuleRun& run = *g_player.run;
  korvai::pc::Machine& machine = run.machine();
  if (player::MusicPlaying.load(std::memory_order_relaxed) == 0) return 0;
  run.Seek(static_cast<std::uint8_t>(order));
  constexpr double kStepSeconds = 0.001;
  constexpr double kMostSeconds = 600.0;  // a row that never comes (a halted song)
  machine.audio.SetQueueing(false);
  bool reached = false;
  for (double seconds = 0.0; seconds < kMostSeconds; seconds += kStepSeconds) {
    const int at = player::CurrentOrder.load(std::memory_order_relaxed);
    if (at == order) reached = true;
    if (reached && (at != order || player::CurrentRow.load(std::memory_order_relaxed) >= row)) {
      break;
    }
    machine.Advance(korvai::pc::SecondsToTime(kStepSeconds));
  }
  machine.audio.SetQueueing(true);
  return 1;
}

extern "C" EMSCRIPTEN_KEEPALIVE void web_player_mute(int channel, int muted) {
  if (g_player.run) player::SetChannelMuted(channel, muted != 0);
}

// What korvai-play --info prints; empty, with the reason on standard error, when the file
// cannot be loaded.
extern "C" EMSCRIPTEN_KEEPALIVE const char* web_player_info(const char* path) {
  korvai::web::StopModule();
  std::ostringstream out;
  std::ostringstream err;
  const int code = korvai::host::ShowModuleInfo(*korvai::host::ReadModuleFile(path), out, err);
  g_player.text = code == 0 ? out.str() : std::string();
  if (!err.str().empty()) std::fputs(err.str().c_str(), stderr);
  return g_player.text.c_str();
}

// The length of the module's first pass on the ideal clock in seconds, as --info gives it;
// -1 when it has none.
extern "C" EMSCRIPTEN_KEEPALIVE double web_player_length(const char* path) {
  korvai::web::StopModule();
  const std::optional<double> seconds =
      korvai::host::FirstPassSeconds(korvai::host::ReadModuleFile(path));
  return seconds ? *seconds : -1.0;
}

// The channels of the song last described or loaded.
extern "C" EMSCRIPTEN_KEEPALIVE int web_player_channels() {
  return player::Song.header.NumChannels;
}

// korvai-play --wav OUT MODULE --sound CARD with the channels of `muted` (bit c: channel
// c + 1) silent, as --mute gives them, and --stereo when `stereo`. Returns its exit code.
extern "C" EMSCRIPTEN_KEEPALIVE int web_render_wav(const char* module, const char* card,
                                                   std::uint32_t muted, int stereo,
                                                   const char* wav) {
  korvai::web::StopModule();
  const auto request = korvai::web::Request(module, card, muted, stereo != 0);
  request->quiet = true;
  return korvai::host::RenderWav(*request, wav);
}

// The player's view, taken into the one view the page reads: the current row with up to
// rows_around rows either side. Returns its address, or 0 when nothing plays.
extern "C" EMSCRIPTEN_KEEPALIVE const player::PlayerView* web_player_view(int rows_around) {
  if (!g_player.run) return nullptr;
  player::TakePlayerView(*g_player.view, rows_around, rows_around);
  return g_player.view.get();
}

// A pattern cell as trackers write it, as korvai-play's pattern view writes it.
extern "C" EMSCRIPTEN_KEEPALIVE const char* web_cell_text(int note, int instrument, int volume,
                                                          int command, int param, int format) {
  player::PatternCell cell;
  cell.note = static_cast<std::uint8_t>(note);
  cell.instrument = static_cast<std::uint8_t>(instrument);
  cell.volume = static_cast<std::uint8_t>(volume);
  cell.command = static_cast<std::uint8_t>(command);
  cell.param = static_cast<std::uint8_t>(param);
  static std::string text;
  text = korvai::host::FormatCell(cell, static_cast<std::uint16_t>(format));
  return text.c_str();
}

// Where the page finds the view's fields: byte offsets and sizes, in the order play.js
// names them.
extern "C" EMSCRIPTEN_KEEPALIVE const std::int32_t* web_player_view_layout() {
  using player::ChannelView;
  using player::PlayerView;
  static const std::int32_t layout[] = {
      offsetof(PlayerView, playing),
      offsetof(PlayerView, order),
      offsetof(PlayerView, row),
      offsetof(PlayerView, tick),
      offsetof(PlayerView, pattern),
      offsetof(PlayerView, speed),
      offsetof(PlayerView, tempo),
      offsetof(PlayerView, channels),
      offsetof(PlayerView, first_row),
      offsetof(PlayerView, rows),
      offsetof(PlayerView, cells),
      sizeof(player::PatternCell),
      player::kMaxChannels,
      offsetof(PlayerView, channel),
      sizeof(ChannelView),
      offsetof(ChannelView, muted),
      offsetof(ChannelView, instrument),
      offsetof(ChannelView, name),
      sizeof(ChannelView::name),
      offsetof(ChannelView, peak),
      offsetof(ChannelView, scope),
      player::kScopeFrames,
      sizeof(PlayerView),
  };
  return layout;
}

// The module's source format, which says how its commands are written: 1 MOD, 2 S3M.
extern "C" EMSCRIPTEN_KEEPALIVE int web_player_format() {
  return player::Song.header.SourceFormat;
}

// korvai-play --stems FOLDER MODULE --sound CARD, and --stereo when `stereo`. Returns its exit
// code.
extern "C" EMSCRIPTEN_KEEPALIVE int web_render_stems(const char* module, const char* card,
                                                     int stereo, const char* folder) {
  korvai::web::StopModule();
  const auto request = korvai::web::Request(module, card, 0, stereo != 0);
  request->quiet = true;
  return korvai::host::RenderStems(*request, folder);
}
