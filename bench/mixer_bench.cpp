// The software mixer alone on busy songs built in code. "x realtime" is output time rendered
// per second of work at 22222 Hz.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "pc/machine.h"
#include "player/output/control.h"
#include "player/output/mixer.h"
#include "player/output/player_view.h"
#include "player/song/module.h"
#include "player/song/song.h"

#include "busy_song.h"

namespace korvai {
namespace {

namespace fs = std::filesystem;

// With `scopes` each voice's sound is kept for the player's view; with `stereo` the voices
// are mixed to two sides by their pans.
void MixBusySong(benchmark::State& state, int channels, int device, bool scopes = false,
                 bool stereo = false) {
  const fs::path dir =
      fs::temp_directory_path() / ("korvai-mixer-bench-" + std::to_string(channels));
  fs::create_directories(dir);
  bench::WriteBusySong(dir / "busy.s3m", {.channels = channels});
  pc::MachineConfig config;
  config.current_directory = dir;
  pc::Boot(std::move(config));
  player::ResetPlayerState();
  player::OutputMode = 11;
  player::DmaBufferFactor = device == 5 ? 4 : 2;
  player::Mixer.Stereo = stereo;
  player::AllocateMixer();
  player::InstallPlayer();
  player::LoadModule("busy.s3m");
  if (player::PlayerError != 0 || player::Song.header.NumChannels != channels) {
    state.SkipWithError("the busy song did not load with every channel");
    return;
  }
  player::SoundDevice = static_cast<std::int16_t>(device);
  player::StartMusic();
  player::SetScopesOn(scopes);
  for (auto _ : state) {
    player::Mixer.DmaHalfOffset ^= player::Mixer.MixBlockLength;
    player::MixBlock();
    benchmark::ClobberMemory();
  }
  const double block_seconds = double{player::kMixBlockLength} / player::MixRate;
  state.counters["x realtime"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * block_seconds, benchmark::Counter::kIsRate);
  player::SetScopesOn(false);
  player::StopMusic();
  player::FreeModule();
  player::FreeMixer();
  fs::remove_all(dir);
}

void BM_MixBlock8Channels(benchmark::State& state) {
  MixBusySong(state, 8, 2);
}
void BM_MixBlock32Channels(benchmark::State& state) {
  MixBusySong(state, 32, 2);
}
void BM_MixBlock32Channels16Bit(benchmark::State& state) {
  MixBusySong(state, 32, 5);
}
// The cost of the scopes, and of stereo, against BM_MixBlock32Channels16Bit.
void BM_MixBlock32Channels16BitScopes(benchmark::State& state) {
  MixBusySong(state, 32, 5, /*scopes=*/true);
}
void BM_MixBlock32Channels16BitStereo(benchmark::State& state) {
  MixBusySong(state, 32, 5, /*scopes=*/false, /*stereo=*/true);
}
BENCHMARK(BM_MixBlock8Channels);
BENCHMARK(BM_MixBlock32Channels);
BENCHMARK(BM_MixBlock32Channels16Bit);
BENCHMARK(BM_MixBlock32Channels16BitScopes);
BENCHMARK(BM_MixBlock32Channels16BitStereo);

}  // namespace
}  // namespace korvai
