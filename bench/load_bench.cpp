// Loading real modules: each file that tests/real/fetch_modules.sh put into the build's
// module cache, through LoadModule with FreeModule between loads, once without a sound
// device (header and patterns only) and once with each kind of sample memory.
//
// The cache is BUILD/module-cache (where real_module_tests fetch it), or the folder named by
// KORVAI_MODULE_CACHE.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "pc/machine.h"
#include "player/output/control.h"
#include "player/output/gus.h"
#include "player/song/module.h"
#include "player/storage/ems.h"

namespace korvai {
namespace {

namespace fs = std::filesystem;

// The environment variable wins; otherwise the cache is taken as a sibling of the binary's folder,
// so /b/bench/korvai_bench gives /b/module-cache, and a failed symlink read leaves an empty path,
// giving a relative "module-cache".
fs::path CacheDir() {
  if (const char* dir = std::getenv("KORVAI_MODULE_CACHE")) return dir;
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return self.parent_path().parent_path() / "module-cache";
}

// Extensions are compared lower-cased, so SONG.MOD counts too; the error code keeps a folder that
// cannot be opened from throwing, leaving the list empty; sorting fixes the registration order,
// which directory iteration does not.
std::vector<fs::path> CachedModules(const fs::path& dir) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    std::string ext = entry.path().extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (ext == ".mod" || ext == ".s3m") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

enum class SampleMemory { kNone, kEms, kUltraSound };

// Each benchmark boots a fresh machine whose current directory is the module's folder, so
// LoadModule can open it by bare file name; the EMS branch takes one EMS handle and the page
// frame, and the UltraSound branch sets port 0x240 and IRQ 0 before probing for the card.
void BootFor(const fs::path& folder, SampleMemory memory) {
  pc::MachineConfig config;
  config.current_directory = folder;
  pc::Boot(std::move(config));
  player::ResetPlayerState();
  if (memory == SampleMemory::kEms) {
    player::OutputMode = 11;
    player::SampleEmsHandle = player::EmsAllocate(1);
    player::EmsFrameSegment = player::EmsPageFrame();
  } else if (memory == SampleMemory::kUltraSound) {
    player::OutputMode = 1;
    player::SoundIrq = 0;
    player::SoundPort = 0x240;
    player::GusFindPort();
  }
}

// Booting happens once, before the timed loop; each iteration frees what it loaded, so every load
// starts from the same empty state, and after an exception or a nonzero PlayerError the loop stops
// without freeing.
void BM_LoadModule(benchmark::State& state, const fs::path& file, SampleMemory memory) {
  BootFor(file.parent_path(), memory);
  const std::string name = file.filename().string();
  for (auto _ : state) {
    try {
      player::LoadModule(name);
    } catch (const pc::ProgramEnd& end) {
      state.SkipWithError(("stopped with run-time error " + std::to_string(end.exit_code)).c_str());
      break;
    }
    if (player::PlayerError != 0) {
      state.SkipWithError(("PlayerError " + std::to_string(player::PlayerError)).c_str());
      break;
    }
    player::FreeModule();
  }
}

// The empty loop lets the framework finish its iterations before the reason is reported as the
// benchmark's error.
void BM_NoModules(benchmark::State& state, const std::string& why) {
  for (auto _ : state) {
  }
  state.SkipWithError(why.c_str());
}

// Runs during static initialisation, before the benchmark main parses flags, registering one
// benchmark per memory kind and file, named like BM_LoadModule/ems/song.s3m, or a single
// placeholder when the cache holds no modules.
const bool registered = [] {
  const fs::path dir = CacheDir() / "modules";
  const std::vector<fs::path> files = CachedModules(dir);
  if (files.empty()) {
    benchmark::RegisterBenchmark("BM_LoadModule/none", BM_NoModules,
                                 "no real modules in " + dir.string() +
                                     ": run tests/real/fetch_modules.sh " + CacheDir().string() +
                                     " (or real_module_tests) first");
    return true;
  }
  const std::pair<SampleMemory, const char*> memories[] = {
      {SampleMemory::kNone, "no_device"},
      {SampleMemory::kEms, "ems"},
      {SampleMemory::kUltraSound, "ultrasound"}};
  for (const auto& [memory, label] : memories) {
    for (const fs::path& file : files) {
      benchmark::RegisterBenchmark(
          ("BM_LoadModule/" + std::string(label) + "/" + file.filename().string()).c_str(),
          BM_LoadModule, file, memory)
          ->Unit(benchmark::kMillisecond);
    }
  }
  return true;
}();

}  // namespace
}  // namespace korvai
