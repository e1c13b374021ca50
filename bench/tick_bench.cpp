// The sequencer's tick on a busy song built in code: 32 channels, a note and an effect in
// every cell, speed 3, so a third of the ticks read a row and every tick runs effects.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pc/machine.h"
#include "player/output/control.h"
#include "player/sequencer/tick.h"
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

// S3M effects with a per-tick part, as letters numbered from A = 1, with parameters.
struct Effect {
  int command;
  int param;
};
constexpr Effect kEffects[] = {
    {8, 0x48},   // H vibrato
    {4, 0x04},   // D volume slide down
    {10, 0x37},  // J arpeggio
    {7, 0x20},   // G tone portamento
    {17, 0x32},  // Q retrigger
    {5, 0x08},   // E portamento down
    {6, 0x08},   // F portamento up
    {11, 0x40},  // K vibrato + volume slide
    {12, 0x02},  // L tone portamento + volume slide
};

std::vector<std::uint8_t> BusySong() {
  S3mBuilder song;
  song.speed = 3;
  for (int c = 0; c < 32; ++c) song.channel_settings[c] = static_cast<std::uint8_t>(c % 16);
  for (int i = 0; i < 2; ++i) {
    S3mSample s;
    s.data.assign(4000, 0x80);
    s.volume = static_cast<std::uint8_t>(48 + 8 * i);
    song.instruments.push_back(s);
  }
  song.patterns.clear();
  song.orders.clear();
  constexpr int kPatterns = 4;
  constexpr int kEffectCount = sizeof(kEffects) / sizeof(kEffects[0]);
  for (int p = 0; p < kPatterns; ++p) {
    std::vector<S3mEvent> events;
    for (int row = 0; row < 64; ++row) {
      for (int c = 0; c < 32; ++c) {
        const Effect& e = kEffects[(row + c + p) % kEffectCount];
        const int octave = 3 + (row + c) % 3;
        const int semitone = (row * 5 + c * 7) % 12;
        events.push_back(
            {row, c, octave << 4 | semitone, 1 + (row + c) % 2, -1, e.command, e.param});
      }
    }
    song.patterns.emplace_back(S3mPattern::FromEvents(events));
    song.orders.push_back(static_cast<std::uint8_t>(p));
  }
  return song.Bytes();
}

void BM_TickBusy32Channels(benchmark::State& state) {
  const fs::path dir = fs::temp_directory_path() / "korvai-tick-bench";
  fs::create_directories(dir);
  {
    const std::vector<std::uint8_t> bytes = BusySong();
    std::ofstream out(dir / "busy.s3m", std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
  pc::MachineConfig config;
  config.current_directory = dir;
  pc::Boot(std::move(config));
  player::OutputMode = -1;
  player::InitPlayerUnit();
  player::InstallPlayer();
  player::LoadModule("busy.s3m");
  if (player::PlayerError != 0 || player::Song.header.NumChannels != 32) {
    state.SkipWithError("the busy song did not load with 32 channels");
    return;
  }
  player::StartMusic();
  for (auto _ : state) {
    player::Tick();
    benchmark::DoNotOptimize(player::Voices[31].Period);
  }
  state.counters["ticks/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  player::StopMusic();
  player::FreeModule();
  fs::remove_all(dir);
}
BENCHMARK(BM_TickBusy32Channels);

}  // namespace
}  // namespace korvai
