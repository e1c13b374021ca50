// The whole UltraSound path, as korvai-play --wav runs it: the machine boots, the player
// uploads a busy song's samples into the GF1's DRAM, and timer interrupts (the GF1's own, or
// the PC timer's) run the voice updates and the ticks while the GF1 model synthesises every
// running voice, the sound going to a WAV file on /dev/null. The same songs as the Sound
// Blaster's render benchmarks; "x realtime" is song time rendered per second of work. Run
// beside them: korvai_bench --benchmark_filter='Render|MixBlock|Gus'.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "busy_song.h"
#include "host/play_session.h"

namespace korvai {
namespace {

namespace fs = std::filesystem;

// 32 orders of 64 rows at speed 3 and tempo 125.
constexpr int kOrders = 32;
constexpr double kSongSeconds = kOrders * 64 * 3 * 2.5 / 125;

fs::path BusySongFile(int channels) {
  const fs::path dir = fs::temp_directory_path() / "korvai-gus-bench";
  fs::create_directories(dir);
  const fs::path file = dir / ("busy" + std::to_string(channels) + ".s3m");
  if (!fs::exists(file)) bench::WriteBusySong(file, {.channels = channels, .orders = kOrders});
  return file;
}

void RenderOn(benchmark::State& state, const char* sound) {
  host::PlayRequest request;
  request.module = BusySongFile(static_cast<int>(state.range(0)));
  request.sound = sound;
  request.quiet = true;
  for (auto _ : state) {
    if (host::RenderWav(request, "/dev/null") != 0) {
      state.SkipWithError("the render failed");
      return;
    }
  }
  state.counters["x realtime"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kSongSeconds, benchmark::Counter::kIsRate);
}

void BM_RenderGusTimer(benchmark::State& state) {
  RenderOn(state, "gus");
}
void BM_RenderGusPcTimer(benchmark::State& state) {
  RenderOn(state, "gus-pit");
}
BENCHMARK(BM_RenderGusTimer)->Arg(8)->Arg(32)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RenderGusPcTimer)->Arg(8)->Arg(32)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace korvai
