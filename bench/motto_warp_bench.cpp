// Benchmarks of the motto_warp scene: one frame of each phase, palette included.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include <unistd.h>

#include "scenes/conventions.h"
#include "scenes/motto_warp.h"
#include "support/scene_setup.h"

namespace korvai::scenes {
namespace {

// The argument is the phase, 1 to 3, and the song position is set once to order phase + 3, row 40,
// so every iteration draws the same frame; the scenes are prepared in a folder named by process id
// and removed afterwards.
void BM_MottoWarpFrame(benchmark::State& state) {
  const int phase = static_cast<int>(state.range(0));
  const auto dir = std::filesystem::temp_directory_path() /
                   ("korvai-motto-warp-bench-" + std::to_string(::getpid()));
  testing::PrepareScenes(dir);
  MottoWarpEntry();
  testing::SetPosition(static_cast<std::uint8_t>(phase + 3), 40);
  for (auto _ : state) {
    MottoFrame(phase);
    benchmark::ClobberMemory();
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_MottoWarpFrame)->DenseRange(1, 3)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace korvai::scenes
