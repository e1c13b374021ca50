// The fast paths play exactly what their plain twins play, on every real module: the wide
// loops of the mixer and the GF1 against the portable ones, and the GF1's lazy catch-up
// against catching up at every port access. Each render is korvai-play --wav's, compared byte
// for byte (on a processor without AVX2 the wide loops are the portable ones and agree
// trivially). Keeping each voice's sound for the scopes changes no byte either.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pc/fast_paths.h"
#include "player/output/player_view.h"
#include "real_modules.h"

namespace korvai::real {
namespace {

namespace fs = std::filesystem;

// Long enough for every effect a song uses, short enough for four renders of each module.
constexpr double kSeconds = 60.0;

std::vector<char> RenderBytes(const fs::path& module, const char* sound, pc::FastPaths paths,
                              bool scopes = false) {
  const pc::FastPaths saved = pc::fast_paths;
  pc::fast_paths = paths;
  player::SetScopesOn(scopes);
  const fs::path wav = fs::temp_directory_path() /
                       ("korvai-fast-" + std::to_string(::getpid()) + "-" + sound + ".wav");
  const int code = host::RenderWav(Request(module, sound, kSeconds), wav);
  pc::fast_paths = saved;
  player::SetScopesOn(false);
  if (code != 0) return {};
  std::ifstream in(wav, std::ios::binary);
  std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
  fs::remove(wav);
  return bytes;
}

TEST(FastPaths, EveryRealModuleRendersTheSameBytesWithThePlainPaths) {
  const std::vector<fs::path> files = CachedModules();
  if (files.empty()) GTEST_SKIP() << "no real modules: " << FetchModules().message;
  const pc::FastPaths fast{true, true};
  const pc::FastPaths portable{false, true};
  const pc::FastPaths eager{true, false};
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    for (const char* sound : {"sb16", "sbpro", "gus"}) {
      SCOPED_TRACE(sound);
      const std::vector<char> reference = RenderBytes(file, sound, fast);
      if (reference.empty()) continue;  // a module the player refuses is no matter here
      EXPECT_TRUE(RenderBytes(file, sound, portable) == reference) << "the portable loops differ";
      EXPECT_TRUE(RenderBytes(file, sound, fast, /*scopes=*/true) == reference)
          << "keeping the scopes changes the sound";
      if (std::string(sound) == "gus") {
        EXPECT_TRUE(RenderBytes(file, sound, eager) == reference) << "catching up eagerly differs";
      }
    }
  }
}

}  // namespace
}  // namespace korvai::real
