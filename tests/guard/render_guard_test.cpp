// The render guard: work on speed must not change a byte of what korvai renders. Every real
// module's WAV on each Sound Blaster kind and the UltraSound, and the show's frames and WAV
// (headless, on the default Sound Blaster 16), are hashed and compared with
// tests/guard/render_hashes.txt.
//
// A change that alters a render on purpose (a fault fixed, a new picture or song) rewrites
// that file with
//
//   tools/update-render-hashes.sh [BUILD_DIR]
//
// which runs this program as `render_guard_tests --write-hashes FILE`; the commit then says
// which renders changed and why.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "host/module/module_render.h"
#include "host/show/show.h"
#include "host/show/show_options.h"
#include "real/real_modules.h"

namespace korvai::guard {
namespace {

namespace fs = std::filesystem;

// A 64-bit hash that eats eight bytes at a step: fast enough for the show's six gigabytes of
// pixels, and no accidental change of a render slips through it.
class Hash {
 public:
  void Add(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, bytes + i, 8);
      Mix(word);
    }
    std::uint64_t tail = 0;
    std::memcpy(&tail, bytes + i, size - i);
    Mix(tail ^ (static_cast<std::uint64_t>(size - i) << 56));
  }
  std::string Hex() const {
    std::uint64_t h = state_ ^ (state_ >> 29);
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 32;
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
    return text;
  }

 private:
  void Mix(std::uint64_t word) {
    state_ ^= word * 0x9E3779B97F4A7C15ull;
    state_ = (state_ << 27 | state_ >> 37) * 0x94D049BB133111EBull;
  }
  std::uint64_t state_ = 0x6A09E667F3BCC908ull;
};

std::string HashFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
  Hash hash;
  hash.Add(bytes.data(), bytes.size());
  return hash.Hex();
}

fs::path TempPath(const std::string& name) {
  return fs::temp_directory_path() / ("korvai-guard-" + std::to_string(::getpid()) + "-" + name);
}

using Hashes = std::map<std::string, std::string>;  // "part what" -> hash

// korvai-play --sound CARD --wav of every cached module; "refused" for one it cannot play.
Hashes ModuleHashes(const std::string& card) {
  Hashes hashes;
  for (const fs::path& file : real::CachedModules()) {
    const fs::path wav = TempPath(card + ".wav");
    const int status = host::RenderWav(real::Request(file, card.c_str(), 3600.0), wav);
    hashes[card + " " + file.filename().string()] = status == 0 ? HashFile(wav) : "refused";
    fs::remove(wav);
  }
  return hashes;
}

// korvai --headless --wav: the frames as presented (size and pixels) and the WAV file.
Hashes ShowHashes() {
  host::ShowOptions options;
  options.data_dir = KORVAI_DATA_DIR;
  options.headless = true;
  options.sound = "sb16";
  options.wav = TempPath("show.wav");
  Hash frames;
  int frame_count = 0;
  options.frame_tap = [&](const pc::Frame& frame) {
    const int size[2] = {frame.width, frame.height};
    frames.Add(size, sizeof size);
    frames.Add(frame.pixels.data(), frame.pixels.size() * sizeof frame.pixels[0]);
    ++frame_count;
  };
  Hashes hashes;
  const int status = host::RunShow(options);
  hashes["show exit"] = std::to_string(status);
  hashes["show frames"] = std::to_string(frame_count) + "-" + frames.Hex();
  hashes["show wav"] = HashFile(*options.wav);
  fs::remove(*options.wav);
  return hashes;
}

const std::vector<std::string> kParts = {"sb16", "sbpro", "sb", "gus", "show"};

Hashes PartHashes(const std::string& part) {
  return part == "show" ? ShowHashes() : ModuleHashes(part);
}

Hashes ReadExpected(const std::string& part) {
  Hashes hashes;
  std::ifstream in(KORVAI_RENDER_HASHES);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string line_part, what, hash;
    if (fields >> line_part >> what >> hash && line_part == part) {
      hashes[line_part + " " + what] = hash;
    }
  }
  return hashes;
}

class RenderGuard : public ::testing::TestWithParam<std::string> {};

TEST_P(RenderGuard, RendersAreTheRecordedOnes) {
  const std::string& part = GetParam();
  if (part != "show") {
    real::FetchModules();
    if (real::CachedModules().empty()) {
      GTEST_SKIP() << "no real modules: " << real::FetchModules().message;
    }
  }
  const Hashes expected = ReadExpected(part);
  ASSERT_FALSE(expected.empty()) << "no hashes for " << part << " in " << KORVAI_RENDER_HASHES;
  const Hashes actual = PartHashes(part);
  for (const auto& [what, hash] : actual) {
    const auto it = expected.find(what);
    if (it == expected.end()) {
      ADD_FAILURE() << what << ": not recorded (now " << hash << ")";
    } else {
      EXPECT_EQ(it->second, hash) << what << " renders differently";
    }
  }
  for (const auto& [what, hash] : expected) {
    EXPECT_TRUE(actual.count(what)) << what << ": recorded but not rendered";
  }
  if (HasFailure()) {
    ADD_FAILURE() << "if the change is meant, run tools/update-render-hashes.sh and say why "
                     "in the commit";
  }
}

INSTANTIATE_TEST_SUITE_P(Parts, RenderGuard, ::testing::ValuesIn(kParts),
                         [](const ::testing::TestParamInfo<std::string>& param_info) {
                           return param_info.param;
                         });

// Writes every part's hashes, one "part what hash" line each.
int WriteHashes(const char* path) {
  real::FetchModules();
  if (real::CachedModules().empty()) {
    std::fprintf(stderr, "no real modules to hash: %s\n", real::FetchModules().message.c_str());
    return 1;
  }
  std::ostringstream text;
  for (const std::string& part : kParts) {
    for (const auto& [what, hash] : PartHashes(part)) text << what << ' ' << hash << '\n';
  }
  std::ofstream out(path);
  out << text.str();
  out.close();
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", path);
    return 1;
  }
  return 0;
}

}  // namespace
}  // namespace korvai::guard

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--write-hashes") == 0) {
    return korvai::guard::WriteHashes(argv[2]);
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
