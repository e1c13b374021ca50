// Benchmarks of the smear scene: one whole frame of each phase (step, displacement, bars,
// softened copy, palette), over all 64 rows of a pattern in turn.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "scenes/conventions.h"
#include "scenes/smear.h"
#include "shell/screen.h"
#include "support/scene_setup.h"

namespace korvai {
namespace {

void BM_SmearFrame(benchmark::State& state) {
  const int phase = static_cast<int>(state.range(0));
  const auto dir =
      std::filesystem::temp_directory_path() / ("korvai-bench-smear-" + std::to_string(::getpid()));
  testing::PrepareScenes(dir);
  // The scene's entry.
  shell::ClearBuffer(shell::Shell.ScreenBuffer2);
  shell::ClearBuffer(shell::Shell.ScreenBuffer1);
  shell::SetPlanarMode();
  const auto order = static_cast<std::uint8_t>(13 + phase);  // before the phase's end order
  int row = 0;
  for (auto _ : state) {
    testing::SetPosition(order, static_cast<std::uint8_t>(row));
    row = (row + 1) % 64;
    scenes::SmearPhaseFrame(phase);
    benchmark::ClobberMemory();
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_SmearFrame)->DenseRange(1, 3)->ArgName("phase")->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace korvai
