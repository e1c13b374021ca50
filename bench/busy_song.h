// Busy songs built in code for the player's benchmarks: every channel sounding and a new note
// in every cell at speed 3, samples of several sizes, looped and not, so each span maps a
// different sample per voice; optionally an effect with a per-tick part in every cell.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

// GCC 12 sees a false array-bounds fault in the builder's vector growth when compiled here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#include "support/s3m_builder.h"

namespace korvai::bench {

struct BusySongShape {
  int channels = 32;
  int orders = 2;        // each plays its own pattern, so the first pass is orders x 3.84 s
  bool effects = false;  // an effect in every cell instead of a volume
};

// S3M effects with a per-tick part, as letters numbered from A = 1, with parameters.
struct BusyEffect {
  int command;
  int param;
};
inline constexpr BusyEffect kBusyEffects[] = {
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

inline std::vector<std::uint8_t> BusySong(const BusySongShape& shape) {
  constexpr int kInstruments = 8;
  constexpr int kEffectCount = sizeof(kBusyEffects) / sizeof(kBusyEffects[0]);
  testing::S3mBuilder song;
  song.speed = 3;
  for (int c = 0; c < 32; ++c) {
    song.channel_settings[c] = static_cast<std::uint8_t>(c < shape.channels ? c % 16 : 255);
  }
  for (int i = 0; i < kInstruments; ++i) {
    testing::S3mSample s;
    const std::size_t length = 3000 + 7000 * static_cast<std::size_t>(i);  // 1 to 4 EMS pages
    for (std::size_t k = 0; k < length; ++k) {
      s.data.push_back(static_cast<std::uint8_t>(128 + ((k * (i + 3)) & 0x3F) - 32));
    }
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
  for (int p = 0; p < shape.orders; ++p) {
    std::vector<testing::S3mEvent> events;
    for (int row = 0; row < 64; ++row) {
      for (int c = 0; c < shape.channels; ++c) {
        const int note = (3 + (row + c) % 3) << 4 | (row * 5 + c * 7) % 12;
        const int instrument = 1 + (row + c + p) % kInstruments;
        if (shape.effects) {
          const BusyEffect& e = kBusyEffects[(row + c + p) % kEffectCount];
          events.push_back({row, c, note, instrument, -1, e.command, e.param});
        } else {
          events.push_back({row, c, note, instrument, 32 + (row + c) % 33});
        }
      }
    }
    song.patterns.emplace_back(testing::S3mPattern::FromEvents(events));
    song.orders.push_back(static_cast<std::uint8_t>(p));
  }
  return song.Bytes();
}

inline void WriteBusySong(const std::filesystem::path& path, const BusySongShape& shape) {
  const std::vector<std::uint8_t> bytes = BusySong(shape);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

}  // namespace korvai::bench

#pragma GCC diagnostic pop
