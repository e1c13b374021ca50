// The sequencer's tick on a busy song built in code: 32 channels, a note and an effect in
// every cell, speed 3, so a third of the ticks read a row and every tick runs effects. Beside
// it the UltraSound driver's port traffic on the same song: the poll of every voice's ramp
// that each timer interrupt makes, and the voice update of a tick, in port accesses a second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "pc/machine.h"
#include "player/output/control.h"
#include "player/output/gus_timer.h"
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

// A machine with the UltraSound on its timer IRQ, playing the busy song; the clock stands, so
// only the ports are served.
template <typename Body>
void OnGus(benchmark::State& state, const char* counter, double per_iteration, Body body) {
  const fs::path dir = fs::temp_directory_path() / "korvai-gus-port-bench";
  fs::create_directories(dir);
  bench::WriteBusySong(dir / "busy.s3m", {.channels = 32, .orders = 4, .effects = true});
  pc::MachineConfig config;
  config.current_directory = dir;
  config.environment = {{"ULTRASND", "240,3,3,5,5"}};
  pc::Boot(std::move(config));
  player::ResetPlayerState();
  player::InitSoundDevice(player::DetectSoundDevice(0));
  player::InstallPlayer();
  player::LoadModule("busy.s3m");
  player::StartMusic();
  if (player::PlayerError != 0 || player::SoundDevice != 1 || player::LastVoice != 31) {
    state.SkipWithError("the busy song did not start on the UltraSound with 32 voices");
    return;
  }
  for (auto _ : state) {
    pc::InterruptsOff cli;
    body();
  }
  state.counters[counter] = benchmark::Counter(
      static_cast<double>(state.iterations()) * per_iteration, benchmark::Counter::kIsRate);
  player::StopMusic();
  player::FreeModule();
  player::ShutdownPlayer();
  fs::remove_all(dir);
}

// One register select, then a voice select and a read for each of the 32 voices.
void BM_GusRampPoll32Voices(benchmark::State& state) {
  OnGus(state, "port accesses/s", 1 + 2 * 32, [] { player::FinishVolumeRamps(); });
}
BENCHMARK(BM_GusRampPoll32Voices);

// A tick of the song, then every voice's frequency (voice select, register select, a 16-bit
// write) and whatever the tick changed besides: new notes, ramps, pan.
void BM_GusTickAndVoiceUpdate32Voices(benchmark::State& state) {
  OnGus(state, "voice updates/s", 32, [] {
    player::Tick();
    player::UpdateGusVoices();
  });
}
BENCHMARK(BM_GusTickAndVoiceUpdate32Voices);

}  // namespace
}  // namespace korvai
