// Benchmarks of the wobble scene: phase 1 has no frames, so its figure is the entry that
// puts the still picture up; phases 2 and 3 time one frame, over all 64 rows in turn (phase
// 3 mixes picture and flash frames as its random draws fall).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "scenes/conventions.h"
#include "scenes/picture_wobble.h"
#include "shell/picture.h"
#include "shell/screen.h"
#include "support/scene_setup.h"

namespace korvai {
namespace {

void BM_WobbleFrame(benchmark::State& state) {
  const int phase = static_cast<int>(state.range(0));
  const auto dir = std::filesystem::temp_directory_path() /
                   ("korvai-bench-wobble-" + std::to_string(::getpid()));
  testing::PrepareScenes(dir);
  // What the earlier scenes leave: the second picture in 3 with its palette, 2 cleared.
  shell::LoadPicture("korvai.001", shell::Shell.ScreenBuffer2);
  shell::CopyBuffer(shell::Shell.ScreenBuffer2, shell::Shell.ScreenBuffer3);
  shell::ClearBuffer(shell::Shell.ScreenBuffer2);
  scenes::WobbleEntry();
  const auto order = static_cast<std::uint8_t>(16 + phase);  // before the phase's end order
  int row = 0;
  for (auto _ : state) {
    testing::SetPosition(order, static_cast<std::uint8_t>(row));
    row = (row + 1) % 64;
    switch (phase) {
      case 1:
        scenes::WobbleEntry();
        break;
      case 2:
        scenes::WobbleFrame();
        break;
      default:
        scenes::FlashFrame();
        break;
    }
    benchmark::ClobberMemory();
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_WobbleFrame)->DenseRange(1, 3)->ArgName("phase")->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace korvai
