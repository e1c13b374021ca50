// Benchmarks of what the recorders do to every frame: the video's colour conversion at the
// default size and at the capture sizes, and the CRT look.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "host/show/picture.h"
#include "host/show/recorder.h"

namespace korvai::host {
namespace {

// A frame of the given mode's size with many colours, as a scene leaves it.
pc::Frame BusyFrame(int width, int height) {
  pc::Frame frame{width, height, std::vector<std::uint32_t>(std::size_t(width) * height)};
  std::uint32_t x = 12345;
  for (std::uint32_t& p : frame.pixels) {
    x = x * 1103515245 + 12345;
    p = (x >> 8) & 0xFCFCFC;
  }
  return frame;
}

void BM_Yuv420(benchmark::State& state) {
  const pc::Frame frame =
      BusyFrame(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  std::vector<std::uint8_t> out(
      Yuv420Converter::Size(VideoRecorder::kWidth, VideoRecorder::kHeight));
  Yuv420Converter converter;
  for (auto _ : state) {
    converter.Convert(frame, VideoRecorder::kWidth, VideoRecorder::kHeight, out.data());
    benchmark::DoNotOptimize(out.data());
  }
}
// The planar, linear and text modes.
BENCHMARK(BM_Yuv420)->Args({320, 400})->Args({320, 200})->Args({640, 200});

// The planar mode at the capture sizes.
void BM_Yuv420Sized(benchmark::State& state) {
  const pc::Frame frame = BusyFrame(320, 400);
  const int width = static_cast<int>(state.range(0));
  std::vector<std::uint8_t> out(Yuv420Converter::Size(width, width * 3 / 4));
  Yuv420Converter converter;
  for (auto _ : state) {
    converter.Convert(frame, width, width * 3 / 4, out.data());
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_Yuv420Sized)->Arg(1280)->Arg(1600)->Arg(2880);

void BM_CrtPicture(benchmark::State& state) {
  const pc::Frame frame = BusyFrame(320, 400);
  const int width = static_cast<int>(state.range(0));
  pc::Frame out;
  for (auto _ : state) {
    CrtPicture(frame, width, width * 3 / 4, out);
    benchmark::DoNotOptimize(out.pixels.data());
  }
}
BENCHMARK(BM_CrtPicture)->Arg(640)->Arg(1600)->Arg(2880);

// The CRT look as a recording makes it: its different rows at the frame's width, then the
// picture.
void BM_CrtRecorded(benchmark::State& state) {
  const pc::Frame frame = BusyFrame(320, static_cast<int>(state.range(1)));
  const int width = static_cast<int>(state.range(0)), height = width * 3 / 4;
  pc::Frame rows;
  std::vector<int> row_of;
  std::vector<std::uint8_t> out(Yuv420Converter::Size(width, height));
  Yuv420Converter converter;
  for (auto _ : state) {
    CrtLitRows(frame, height, rows, row_of);
    converter.Convert(rows, row_of, width, out.data());
    benchmark::DoNotOptimize(out.data());
  }
}
// The planar mode and the 200-row modes.
BENCHMARK(BM_CrtRecorded)
    ->Args({640, 400})
    ->Args({1600, 400})
    ->Args({1600, 200})
    ->Args({2880, 400});

}  // namespace
}  // namespace korvai::host
