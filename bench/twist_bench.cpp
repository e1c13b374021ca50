// Benchmarks of the twist scene: one whole frame of each phase (step, picture, palette),
// over all 64 rows of a pattern in turn.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "scenes/conventions.h"
#include "scenes/twist.h"
#include "shell/picture.h"
#include "shell/screen.h"
#include "support/scene_setup.h"

namespace korvai {
namespace {

void BM_TwistFrame(benchmark::State& state) {
  const int phase = static_cast<int>(state.range(0));
  const auto dir =
      std::filesystem::temp_directory_path() / ("korvai-bench-twist-" + std::to_string(::getpid()));
  testing::PrepareScenes(dir);
  // What the second scene leaves: the first picture in 1, the second in 2.
  shell::CopyBuffer(shell::Shell.ScreenBuffer3, shell::Shell.ScreenBuffer1);
  shell::LoadPicture("korvai.001", shell::Shell.ScreenBuffer2);
  scenes::TwistEntry();
  const auto order = static_cast<std::uint8_t>(6 + phase);  // before the phase's end order
  int row = 0;
  for (auto _ : state) {
    testing::SetPosition(order, static_cast<std::uint8_t>(row));
    row = (row + 1) % 64;
    scenes::TwistPhaseFrame(phase);
    benchmark::ClobberMemory();
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_TwistFrame)->DenseRange(1, 4)->ArgName("phase")->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace korvai
