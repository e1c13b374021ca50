// Benchmarks of the plasma scene: one frame of its single phase (step, cells, show), over all
// 64 rows of a pattern in turn.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "scenes/conventions.h"
#include "scenes/plasma.h"
#include "shell/screen.h"
#include "support/scene_setup.h"

namespace korvai {
namespace {

void BM_PlasmaFrame(benchmark::State& state) {
  const auto dir = std::filesystem::temp_directory_path() /
                   ("korvai-bench-plasma-" + std::to_string(::getpid()));
  testing::PrepareScenes(dir);
  // The scene's entry, over the first picture in place of the fifth scene's image.
  shell::CopyBuffer(shell::Shell.ScreenBuffer3, shell::Shell.ScreenBuffer1);
  shell::SetLinearMode();
  scenes::PlasmaPalette();
  int row = 0;
  for (auto _ : state) {
    testing::SetPosition(21, static_cast<std::uint8_t>(row));
    row = (row + 1) % 64;
    scenes::PlasmaFrame();
    benchmark::ClobberMemory();
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_PlasmaFrame)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace korvai
