// Real modules on the UltraSound: each plays its first pass through the same rows as on the
// Sound Blaster, on the GF1's timer and on the PC timer, at times that differ only by how the
// two clocks divide a tick; and it renders whole, with sound, on both.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "host/play_session.h"

namespace korvai {
namespace {

namespace fs = std::filesystem;

constexpr double kMaxSeconds = 900.0;
// The Sound Blaster counts a tick in whole samples (444 for 19.98 ms at tempo 125), the
// UltraSound in 100-us units rounded by the tempo command and spent in 1.6-ms interrupts: a
// tick starts up to one interrupt apart, and the lengths differ by up to half a percent.
constexpr double kTimeTolerance = 0.004;
constexpr double kTimeDriftPerSecond = 0.005;

struct RowStart {
  double seconds = 0.0;
  int order = 0;
  int row = 0;
};

std::vector<RowStart> Trace(const fs::path& file, const char* sound, bool* ok) {
  std::vector<RowStart> rows;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::tmpfile(), std::fclose);
  host::PlayRequest request;
  request.module = file;
  request.max_seconds = kMaxSeconds;
  request.sound = sound;
  request.quiet = true;
  *ok = out != nullptr && host::TraceSong(request, out.get()) == 0;
  if (!*ok) return rows;
  std::rewind(out.get());
  RowStart r;
  while (std::fscanf(out.get(), "%lf %d %d", &r.seconds, &r.order, &r.row) == 3) {
    rows.push_back(r);
  }
  return rows;
}

// The frames and rate of a WAV file as the host writes them, and their loudness.
struct Rendered {
  double seconds = 0.0;
  double rms = 0.0;
};

Rendered Render(const fs::path& file, const char* sound, const fs::path& wav) {
  host::PlayRequest request;
  request.module = file;
  request.max_seconds = kMaxSeconds;
  request.sound = sound;
  request.quiet = true;
  Rendered result;
  if (host::RenderWav(request, wav) != 0) return result;
  std::ifstream in(wav, std::ios::binary);
  const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
  const auto at = std::search(bytes.begin(), bytes.end(), "data", "data" + 4);
  if (bytes.size() < 44 || at == bytes.end()) return result;
  std::uint32_t rate = 0;
  std::memcpy(&rate, bytes.data() + 24, 4);
  const std::size_t first = static_cast<std::size_t>(at - bytes.begin()) + 8;
  const std::size_t samples = (bytes.size() - first) / 2;
  double sum = 0.0;
  for (std::size_t i = 0; i < samples; ++i) {
    std::int16_t s = 0;
    std::memcpy(&s, bytes.data() + first + 2 * i, 2);
    sum += static_cast<double>(s) * s;
  }
  result.seconds = static_cast<double>(samples / 2) / rate;
  result.rms = samples > 0 ? std::sqrt(sum / static_cast<double>(samples)) : 0.0;
  fs::remove(wav);
  return result;
}

std::vector<fs::path> CachedModules() {
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(fs::path(KORVAI_MODULE_CACHE) / "modules", ec)) {
    std::string ext = entry.path().extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (ext == ".mod" || ext == ".s3m") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

void CompareModule(const fs::path& file, double* worst) {
  SCOPED_TRACE(file.filename().string());
  bool ok = false;
  const std::vector<RowStart> blaster = Trace(file, "sb16", &ok);
  if (!ok) return;  // a file the loader refuses is the loader tests' matter
  ASSERT_FALSE(blaster.empty());
  for (const char* sound : {"gus", "gus-pit"}) {
    SCOPED_TRACE(sound);
    const std::vector<RowStart> ours = Trace(file, sound, &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(ours.size(), blaster.size()) << "the same rows, as many";
    for (std::size_t i = 0; i < ours.size(); ++i) {
      const RowStart& a = ours[i];
      const RowStart& b = blaster[i];
      ASSERT_TRUE(a.order == b.order && a.row == b.row)
          << "row " << i << ": order " << a.order << " row " << a.row << " against order "
          << b.order << " row " << b.row;
      const double difference = std::fabs(a.seconds - b.seconds);
      *worst = std::max(*worst, difference / (kTimeTolerance + kTimeDriftPerSecond * b.seconds));
      ASSERT_LE(difference, kTimeTolerance + kTimeDriftPerSecond * b.seconds)
          << "order " << a.order << " row " << a.row << " at " << a.seconds << " s against "
          << b.seconds << " s";
    }
    const fs::path wav = fs::temp_directory_path() /
                         ("korvai-gus-real-" + std::to_string(::getpid()) + ".wav");
    const Rendered r = Render(file, sound, wav);
    EXPECT_GE(r.seconds, ours.back().seconds) << "rendered to the end of the pass";
    EXPECT_GT(r.rms, 100.0) << "and it sounds";
  }
}

TEST(GusReal, EveryCachedModulePlaysTheRowsOfTheSoundBlaster) {
  const std::string command =
      std::string("bash '") + KORVAI_FETCH_MODULES + "' '" + KORVAI_MODULE_CACHE + "' 2>&1";
  std::string message;
  if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
    char chunk[256];
    while (std::fgets(chunk, sizeof chunk, pipe) != nullptr) message += chunk;
    ::pclose(pipe);
  }
  const std::vector<fs::path> files = CachedModules();
  if (files.empty()) GTEST_SKIP() << "no real modules: " << message;
  double worst = 0.0;
  for (const fs::path& file : files) CompareModule(file, &worst);
  std::printf("largest time difference: %.0f%% of the tolerance\n", 100 * worst);
}

}  // namespace
}  // namespace korvai
