// The shell's whole-buffer work: building the tables, clearing and copying buffers, and
// decoding the show's pictures.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

#include "pc/dos.h"
#include "pc/machine.h"
#include "pictures.h"
#include "shell/picture.h"
#include "shell/screen.h"
#include "shell/tables.h"

namespace korvai {
namespace {

// Times the shell's whole-buffer work one piece at a time. Each benchmark that needs the machine's
// heap or files calls this first: it boots with the temporary directory as the current directory,
// so GetMem can hand out a buffer and LoadPicture finds the file written there. The table build
// runs without a machine, the decode works on a plain vector, and the load goes through the
// machine end to end.
void BootQuietMachine() {
  pc::MachineConfig config;
  config.current_directory = std::filesystem::temp_directory_path();
  pc::Boot(std::move(config));
}

void BM_BuildTables(benchmark::State& state) {
  for (auto _ : state) {
    shell::BuildTables();
    benchmark::DoNotOptimize(shell::TableBlock.data());
  }
}
BENCHMARK(BM_BuildTables);

void BM_ClearBuffer(benchmark::State& state) {
  BootQuietMachine();
  const pc::FarPtr buffer = pc::dos::GetMem(shell::kBufferBytes);
  for (auto _ : state) {
    shell::ClearBuffer(buffer);
    benchmark::ClobberMemory();
  }
  // Counts one whole buffer per iteration, so the result reads as a throughput.
  state.SetBytesProcessed(state.iterations() * shell::kBufferBytes);
}
BENCHMARK(BM_ClearBuffer);

void BM_CopyBuffer(benchmark::State& state) {
  BootQuietMachine();
  const pc::FarPtr a = pc::dos::GetMem(shell::kBufferBytes);
  for (auto _ : state) {
    shell::CopyBuffer(a, shell::VideoMemory);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * shell::kBufferBytes);
}
BENCHMARK(BM_CopyBuffer);

// Make returns a whole picture file; each instantiation is registered under the name of the file
// it builds.
template <std::vector<std::uint8_t> (*Make)()>
void BM_DecodePicture(benchmark::State& state) {
  const std::vector<std::uint8_t> file = Make();
  // Only the pixel data goes to the decoder: the header is skipped and the size drops by the whole
  // overhead, so the bytes processed count the encoded data alone.
  const std::span<const std::uint8_t> data(file.data() + shell::kPictureHeaderBytes,
                                           file.size() - shell::kPictureOverheadBytes);
  std::vector<std::uint8_t> target(shell::kBufferBytes);
  for (auto _ : state) {
    benchmark::DoNotOptimize(shell::DecodePicturePixels(data, target.data()));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(data.size()));
}
BENCHMARK(BM_DecodePicture<assets::MakeReliefPicture>)->Name("BM_DecodePicture/korvai.000");
BENCHMARK(BM_DecodePicture<assets::MakeLandscapePicture>)->Name("BM_DecodePicture/korvai.001");

// The whole load through the machine's files, heap and DAC.
void BM_LoadPicture(benchmark::State& state) {
  const auto path = std::filesystem::temp_directory_path() / "korvai-bench.001";
  const std::vector<std::uint8_t> file = assets::MakeLandscapePicture();
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  BootQuietMachine();
  const pc::FarPtr target = pc::dos::GetMem(shell::kBufferBytes);
  // Only the file name is passed; it is found because the boot made the temporary directory
  // current.
  for (auto _ : state) shell::LoadPicture(path.filename().string(), target);
  std::filesystem::remove(path);
}
BENCHMARK(BM_LoadPicture);

}  // namespace
}  // namespace korvai
