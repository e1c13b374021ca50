// What the real-module tests share: the modules themselves, fetched from Debian's game data
// into the build's cache (KORVAI_FETCH_MODULES and KORVAI_MODULE_CACHE name the script and
// the cache), and korvai-play's trace and render of them.
#pragma once

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/module/module_render.h"
#include "support/row_timeline.h"

namespace korvai::real {

struct FetchOutcome {
  bool ok = false;
  std::string message;  // what the script printed
};

// Runs the fetch script once per process; the cache makes later runs cheap.
inline const FetchOutcome& FetchModules() {
  static const FetchOutcome outcome = [] {
    FetchOutcome result;
    const std::string command =
        std::string("bash '") + KORVAI_FETCH_MODULES + "' '" + KORVAI_MODULE_CACHE + "' 2>&1";
    if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
      char chunk[256];
      while (std::fgets(chunk, sizeof chunk, pipe) != nullptr) result.message += chunk;
      result.ok = ::pclose(pipe) == 0;
    }
    return result;
  }();
  return outcome;
}

inline std::filesystem::path ModulesDir() {
  return std::filesystem::path(KORVAI_MODULE_CACHE) / "modules";
}

// The .mod and .s3m files in the cache, sorted; none when nothing was fetched.
inline std::vector<std::filesystem::path> CachedModules() {
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(ModulesDir(), ec)) {
    std::string ext = entry.path().extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (ext == ".mod" || ext == ".s3m") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

using testing::RowStart;

inline host::PlayRequest Request(const std::filesystem::path& file, const char* sound,
                                 double max_seconds) {
  host::PlayRequest request;
  request.module = host::ReadModuleFile(file);
  request.sound = sound;
  request.max_seconds = max_seconds;
  request.quiet = true;
  return request;
}

// korvai-play --trace on a card ("none": the ideal clock); nothing when the player refuses
// the file.
inline std::optional<std::vector<RowStart>> TraceRows(const std::filesystem::path& file,
                                                      const char* sound, double max_seconds) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::tmpfile(), std::fclose);
  if (!out || host::TraceSong(Request(file, sound, max_seconds), out.get()) != 0) {
    return std::nullopt;
  }
  std::rewind(out.get());
  std::vector<RowStart> rows;
  RowStart r;
  while (std::fscanf(out.get(), "%lf %d %d", &r.seconds, &r.order, &r.row) == 3) {
    rows.push_back(r);
  }
  return rows;
}

// korvai-play --wav of the first pass: its length and loudness.
struct Rendered {
  double seconds = 0.0;
  double rms = 0.0;
};

inline std::optional<Rendered> RenderFirstPass(const std::filesystem::path& file, const char* sound,
                                               double max_seconds) {
  const std::filesystem::path wav =
      std::filesystem::temp_directory_path() /
      ("korvai-real-" + std::to_string(::getpid()) + "-" + file.filename().string() + ".wav");
  if (host::RenderWav(Request(file, sound, max_seconds), wav) != 0) return std::nullopt;
  std::ifstream in(wav, std::ios::binary);
  const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
  std::filesystem::remove(wav);
  if (bytes.size() < 44) return std::nullopt;
  std::uint32_t rate = 0;
  std::memcpy(&rate, bytes.data() + 24, 4);
  const std::size_t samples = (bytes.size() - 44) / 2;
  double sum = 0.0;
  for (std::size_t i = 0; i < samples; ++i) {
    std::int16_t s = 0;
    std::memcpy(&s, bytes.data() + 44 + 2 * i, 2);
    sum += static_cast<double>(s) * s;
  }
  Rendered result;
  result.seconds = rate == 0 ? 0.0 : static_cast<double>(samples / 2) / rate;
  result.rms = samples > 0 ? std::sqrt(sum / static_cast<double>(samples)) : 0.0;
  return result;
}

}  // namespace korvai::real
