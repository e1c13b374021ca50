// The software mixer on busy songs built in code: every channel sounding, a new note in every
// cell, samples of several sizes, looped and not, so each span maps a different sample per
// voice. "x realtime" is output time rendered per second of work at 22222 Hz.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pc/machine.h"
#include "player/output/control.h"
#include "player/output/mixer.h"
#include "player/song/module.h"
#include "player/song/song.h"
// GCC 12 sees a false array-bounds fault in the builder's vector growth when compiled here.
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#include "support/s3m_builder.h"

namespace korvai {
namespace {

namespace fs = std::filesystem;
using testing::S3mBuilder;
using testing::S3mEvent;
using testing::S3mPattern;
using testing::S3mSample;

constexpr int kInstruments = 8;

std::vector<std::uint8_t> BusySong(int channels) {
  S3mBuilder song;
  song.speed = 3;
  for (int c = 0; c < 32; ++c)
    song.channel_settings[c] = static_cast<std::uint8_t>(c < channels ? c % 16 : 255);
  for (int i = 0; i < kInstruments; ++i) {
    S3mSample s;
    const std::size_t length = 3000 + 7000 * static_cast<std::size_t>(i);  // 1 to 4 EMS pages
    for (std::size_t k = 0; k < length; ++k)
      s.data.push_back(static_cast<std::uint8_t>(128 + ((k * (i + 3)) & 0x3F) - 32));
    if (i % 2 == 0) {
      s.loop_start = static_cast<std::uint32_t>(length / 2);
      s.loop_end = static_cast<std::uint32_t>(length);
      s.flags = 1;
    }
    s.volume = 64;
    song.instruments.push_back(s);
  }
  song.patterns.clear();
  song.orders.clear();
  for (int p = 0; p < 2; ++p) {
    std::vector<S3mEvent> events;
    for (int row = 0; row < 64; ++row) {
      for (int c = 0; c < channels; ++c) {
        const int octave = 3 + (row + c) % 3;
        const int semitone = (row * 5 + c * 7) % 12;
        events.push_back({row, c, octave << 4 | semitone, 1 + (row + c + p) % kInstruments,
                          32 + (row + c) % 33});
      }
    }
    song.patterns.emplace_back(S3mPattern::FromEvents(events));
    song.orders.push_back(static_cast<std::uint8_t>(p));
  }
  return song.Bytes();
}

void MixBusySong(benchmark::State& state, int channels, int device) {
  const fs::path dir =
      fs::temp_directory_path() / ("korvai-mixer-bench-" + std::to_string(channels));
  fs::create_directories(dir);
  {
    const std::vector<std::uint8_t> bytes = BusySong(channels);
    std::ofstream out(dir / "busy.s3m", std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
  pc::MachineConfig config;
  config.current_directory = dir;
  pc::Boot(std::move(config));
  player::Mixer = {};
  player::OutputMode = 11;
  player::SoundDevice = -1;
  player::MixRate = 22222;
  player::DmaBufferFactor = device == 5 ? 4 : 2;
  player::InitPlayerUnit();
  player::AllocateMixer();
  player::InstallPlayer();
  player::LoadModule("busy.s3m");
  if (player::PlayerError != 0 || player::Song.header.NumChannels != channels) {
    state.SkipWithError("the busy song did not load with every channel");
    return;
  }
  player::SoundDevice = static_cast<std::int16_t>(device);
  player::StartMusic();
  for (auto _ : state) {
    player::Mixer.DmaHalfOffset ^= player::Mixer.MixBlockLength;
    player::MixBlock();
    benchmark::ClobberMemory();
  }
  const double block_seconds = double{player::kMixBlockLength} / player::MixRate;
  state.counters["x realtime"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * block_seconds, benchmark::Counter::kIsRate);
  player::StopMusic();
  player::FreeModule();
  player::FreeMixer();
  fs::remove_all(dir);
}

void BM_MixBlock8Channels(benchmark::State& state) {
  MixBusySong(state, 8, 2);
}
void BM_MixBlock32Channels(benchmark::State& state) {
  MixBusySong(state, 32, 2);
}
void BM_MixBlock32Channels16Bit(benchmark::State& state) {
  MixBusySong(state, 32, 5);
}
BENCHMARK(BM_MixBlock8Channels);
BENCHMARK(BM_MixBlock32Channels);
BENCHMARK(BM_MixBlock32Channels16Bit);

}  // namespace
}  // namespace korvai
