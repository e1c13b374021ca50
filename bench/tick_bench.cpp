// The sequencer's tick on a busy song built in code: 32 channels, a note and an effect in
// every cell, speed 3, so a third of the ticks read a row and every tick runs effects.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "pc/machine.h"
#include "player/output/control.h"
#include "player/sequencer/tick.h"
#include "player/song/module.h"
#include "player/song/song.h"

#include "busy_song.h"

namespace korvai {
namespace {

namespace fs = std::filesystem;

void BM_TickBusy32Channels(benchmark::State& state) {
  const fs::path dir = fs::temp_directory_path() / "korvai-tick-bench";
  fs::create_directories(dir);
  bench::WriteBusySong(dir / "busy.s3m", {.channels = 32, .orders = 4, .effects = true});
  pc::MachineConfig config;
  config.current_directory = dir;
  pc::Boot(std::move(config));
  player::ResetPlayerState();
  player::InstallPlayer();
  player::LoadModule("busy.s3m");
  if (player::PlayerError != 0 || player::Song.header.NumChannels != 32) {
    state.SkipWithError("the busy song did not load with 32 channels");
    return;
  }
  player::StartMusic();
  for (auto _ : state) {
    player::Tick();
    benchmark::DoNotOptimize(player::Voices[31].Period);
  }
  state.counters["ticks/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  player::StopMusic();
  player::FreeModule();
  fs::remove_all(dir);
}
BENCHMARK(BM_TickBusy32Channels);

}  // namespace
}  // namespace korvai
