// Runs a fuzz target over files once, without the fuzzing engine, so the ordinary test run
// replays every input that ever found something new.
//
//   NAME_replay DIR_OR_FILE...              every file given, and every file in each folder
//   NAME_replay --crashers TARGET DIR       the inputs that once crashed TARGET, as
//                                           fuzz/crashers.h names them under DIR/TARGET
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "crashers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

bool Replay(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    return false;
  }
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
  return true;
}

// Each named crasher of the target replays, and no file lies in its folder unnamed.
int ReplayCrashers(const std::string& target, const fs::path& root) {
  const fs::path dir = root / target;
  std::set<std::string> named;
  bool ok = true;
  for (const auto& crasher : korvai::fuzz::kCrashers) {
    if (target != crasher.target) continue;
    named.insert(crasher.file);
    std::printf("%s/%s: once %s\n", crasher.target, crasher.file, crasher.caused);
    std::fflush(stdout);
    ok = Replay(dir / crasher.file) && ok;
  }
  if (fs::is_directory(dir)) {
    for (const auto& entry : fs::directory_iterator(dir)) {
      if (named.count(entry.path().filename().string()) == 0) {
        std::fprintf(stderr, "%s is not named in fuzz/crashers.h: say there what it caused\n",
                     entry.path().c_str());
        ok = false;
      }
    }
  }
  std::printf("replayed %zu crashers of %s\n", named.size(), target.c_str());
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--crashers") == 0) return ReplayCrashers(argv[2], argv[3]);
  int inputs = 0;
  for (int i = 1; i < argc; ++i) {
    std::vector<fs::path> files;
    if (fs::is_directory(argv[i])) {
      for (const auto& entry : fs::directory_iterator(argv[i])) {
        if (entry.is_regular_file()) files.push_back(entry.path());
      }
    } else {
      files.emplace_back(argv[i]);
    }
    for (const auto& path : files) {
      if (!Replay(path)) return 1;
      ++inputs;
    }
  }
  std::printf("replayed %d inputs\n", inputs);
  return inputs > 0 ? 0 : 1;
}
