/*
 * Replays a module's song on a freshly booted machine without a sound device, ticking the
 * sequencer directly and logging each row as it is read. The module's directory becomes the
 * machine's current directory, and the module is loaded by its bare file name. Flags for visited
 * orders and rows show where the song would repeat, so the trace ends after one pass.
 */
#include "host/song_trace.h"

#include <array>
#include <memory>
#include <string>
#include <utility>

#include "pc/machine.h"
#include "player/output/control.h"
#include "player/sequencer/tick.h"
#include "player/song/module.h"
#include "player/song/song.h"

namespace korvai::host {

namespace player = korvai::player;

namespace {

// A tick lasts 2.5 / tempo seconds.
constexpr double kTickSecondsTimesTempo = 2.5;

// One flag per order position (an order index is a byte, hence 256) and one per row of each.
struct Visited {
  std::array<bool, 256> order{};
  std::array<std::array<bool, player::kRowsPerPattern>, 256> row{};
};

}  // namespace

int TraceSong(const std::filesystem::path& module, double max_seconds, std::FILE* out) {
  pc::MachineConfig config;
  config.current_directory = module.has_parent_path() ? module.parent_path() : ".";
  pc::Boot(std::move(config));
  player::Song = {};
  player::PlayerError = 0;
  player::ModuleLoaded = 0;
  player::MusicPlaying = 0;
  player::OutputMode = -1;  // no sound device: the song is only sequenced
  const std::string name = module.filename().string();
  try {
    player::InitPlayerUnit();
    player::InstallPlayer();
    player::LoadModule(name);
  } catch (const pc::ProgramEnd& end) {
    std::fprintf(stderr, "cannot load %s: run-time error %d\n", module.string().c_str(),
                 end.exit_code);
    return 1;
  }
  if (player::PlayerError != 0 || player::ModuleLoaded != 1) {
    std::fprintf(stderr, "cannot load %s: error %u\n", module.string().c_str(),
                 unsigned{player::PlayerError});
    return 1;
  }
  player::StartMusic();

  auto visited = std::make_unique<Visited>();
  const player::PlaybackState& play = player::Playback;
  double seconds = 0.0;
  int last_order = -1;
  while (seconds < max_seconds && play.Speed > 0 && play.Tempo > 0) {
    // A row is read on a tick that brings TickInRow to 1 with no pattern delay pending.
    const bool may_read = play.Speed > 0 && play.PatternDelay == 0;
    // Sampled before the tick, like may_read, so it describes the state in which the row is read.
    const bool in_loop = play.LoopActive != 0;
    player::Tick();
    if (may_read && play.TickInRow == 1) {
      const std::uint8_t order = player::CurrentOrder.load(std::memory_order_relaxed);
      const std::uint8_t row = player::CurrentRow.load(std::memory_order_relaxed);
      // Inside a pattern loop rows are replayed, so a repeated row ends the trace only outside
      // one. Rows at or past kRowsPerPattern are neither checked nor recorded.
      const bool row_again = row < player::kRowsPerPattern && visited->row[order][row] && !in_loop;
      // Reading more rows of the current order is not a repeat. Only a move to a different order
      // position that was already played ends the trace.
      const bool order_again = order != last_order && visited->order[order];
      if (row_again || order_again) break;
      visited->order[order] = true;
      if (row < player::kRowsPerPattern) visited->row[order][row] = true;
      last_order = order;
      std::fprintf(out, "%.4f %u %u\n", seconds, unsigned{order}, unsigned{row});
    }
    // Time advances after the row is printed, so each line carries the start of its tick. At tempo
    // 125, a tick adds 2.5 / 125 = 0.02 s.
    seconds += kTickSecondsTimesTempo / play.Tempo;
  }
  player::StopMusic();
  player::FreeModule();
  return 0;
}

}  // namespace korvai::host
