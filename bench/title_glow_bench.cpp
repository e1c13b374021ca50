// Benchmarks of the title_glow scene: one frame of each phase.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include <unistd.h>

#include "scenes/conventions.h"
#include "scenes/title_glow.h"
#include "support/scene_setup.h"

namespace korvai::scenes {
namespace {

// Times one frame of each of the four title_glow phases, with the scene's palette set once
// beforehand.
void BM_TitleGlowFrame(benchmark::State& state) {
  const int phase = static_cast<int>(state.range(0));
  const auto dir = std::filesystem::temp_directory_path() /
                   ("korvai-title-glow-bench-" + std::to_string(::getpid()));
  testing::PrepareScenes(dir);
  TitleGlowPalette();
  // Phase n stands at order n - 1, row 24, set once, so every iteration times the same position.
  testing::SetPosition(static_cast<std::uint8_t>(phase - 1), 24);
  for (auto _ : state) {
    TitleGlowFrame(phase);
    benchmark::ClobberMemory();
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_TitleGlowFrame)->DenseRange(1, 4)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace korvai::scenes
