// Benchmarks of the greetings scene: one whole frame of its single phase (lines,
// landscape, text, copy and clear, step, palette), over its three patterns in turn.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "scenes/conventions.h"
#include "scenes/greetings.h"
#include "shell/picture.h"
#include "shell/screen.h"
#include "support/scene_setup.h"

namespace korvai {
namespace {

void BM_GreetingsFrame(benchmark::State& state) {
  const auto dir = std::filesystem::temp_directory_path() /
                   ("korvai-bench-greetings-" + std::to_string(::getpid()));
  testing::PrepareScenes(dir);
  // What the second scene leaves: the first picture in 1, the second in 2.
  shell::CopyBuffer(shell::Shell.ScreenBuffer3, shell::Shell.ScreenBuffer1);
  shell::LoadPicture("korvai.001", shell::Shell.ScreenBuffer2);
  scenes::GreetingsEntry();
  int position = 0;
  for (auto _ : state) {
    testing::SetPosition(static_cast<std::uint8_t>(11 + position / 64),
                         static_cast<std::uint8_t>(position % 64));
    position = (position + 1) % (3 * 64);
    scenes::GreetingsFrame();
    benchmark::ClobberMemory();
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_GreetingsFrame)->ArgName("phase")->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace korvai
