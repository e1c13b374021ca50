// The whole path of each card, as korvai-play --wav runs it: the machine boots, the player
// loads a busy song and the card's interrupts drive the song's first pass, the sound going
// to a WAV file on /dev/null. On the Sound Blaster 16 that is the mixer with the DSP and DMA
// models; on the UltraSound the voice updates through the GF1's ports and its synthesis, on
// the GF1's timer or the PC timer. Beside them Debian's openmpt123 renders the same file at
// its fastest settings (no interpolation, 16-bit, mono, no dither, 22222 Hz), timed as a
// whole process. "x realtime" is song time rendered per second of work. Compare in one run:
// korvai_bench --benchmark_filter='Render|MixBlock'.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "busy_song.h"
#include "host/module/module_render.h"
#include "player/output/player_view.h"

extern char** environ;

namespace korvai {
namespace {

namespace fs = std::filesystem;

// 32 orders of 64 rows at speed 3 and tempo 125.
constexpr int kOrders = 32;
constexpr double kSongSeconds = kOrders * 64 * 3 * 2.5 / 125;

fs::path BusySongFile(int channels) {
  const fs::path dir = fs::temp_directory_path() / "korvai-render-bench";
  fs::create_directories(dir);
  const fs::path file = dir / ("busy" + std::to_string(channels) + ".s3m");
  if (!fs::exists(file)) bench::WriteBusySong(file, {.channels = channels, .orders = kOrders});
  return file;
}

void RenderOn(benchmark::State& state, const char* sound, bool scopes = false) {
  player::SetScopesOn(scopes);
  host::PlayRequest request;
  request.module = host::ReadModuleFile(BusySongFile(static_cast<int>(state.range(0))));
  request.sound = sound;
  request.quiet = true;
  for (auto _ : state) {
    if (host::RenderWav(request, "/dev/null") != 0) {
      state.SkipWithError("the render failed");
      return;
    }
  }
  player::SetScopesOn(false);
  state.counters["x realtime"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kSongSeconds, benchmark::Counter::kIsRate);
}

void BM_RenderSoundBlaster16(benchmark::State& state) {
  RenderOn(state, "sb16");
}
void BM_RenderGusTimer(benchmark::State& state) {
  RenderOn(state, "gus");
}
void BM_RenderGusPcTimer(benchmark::State& state) {
  RenderOn(state, "gus-pit");
}
// The same with each voice's sound kept for the player's scopes: the cost of the view.
void BM_RenderSoundBlaster16Scopes(benchmark::State& state) {
  RenderOn(state, "sb16", /*scopes=*/true);
}
void BM_RenderGusTimerScopes(benchmark::State& state) {
  RenderOn(state, "gus", /*scopes=*/true);
}
BENCHMARK(BM_RenderSoundBlaster16)->Arg(8)->Arg(32)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RenderSoundBlaster16Scopes)
    ->Arg(8)
    ->Arg(32)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_RenderGusTimerScopes)->Arg(8)->Arg(32)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RenderGusTimer)->Arg(8)->Arg(32)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RenderGusPcTimer)->Arg(8)->Arg(32)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RenderOpenmpt123(benchmark::State& state) {
  const std::string file = BusySongFile(static_cast<int>(state.range(0))).string();
  std::vector<std::string> args = {
      "openmpt123", "--quiet",    "--batch", "--stdout",   "--samplerate",
      "22222",      "--channels", "1",       "--no-float", "--filter",
      "1",          "--dither",   "0",       "--",         file};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  for (auto _ : state) {
    pid_t pid = -1;
    if (posix_spawnp(&pid, "openmpt123", &actions, nullptr, argv.data(), environ) != 0) {
      state.SkipWithError("openmpt123 is not installed");
      break;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("openmpt123 failed");
      break;
    }
  }
  posix_spawn_file_actions_destroy(&actions);
  state.counters["x realtime"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kSongSeconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RenderOpenmpt123)->Arg(8)->Arg(32)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace korvai
