// The song's instruments, synthesised by code: drums from noise and swept sines, the pitched
// voices from sums of whole-period sines, so every loop joins without a step.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvai::assets::music {

// One sample as an S3M instrument carries it: 8-bit unsigned data (128 is silence).
struct Sample {
  std::string name;
  std::vector<std::uint8_t> data;
  bool looped = false;
  std::uint32_t loop_start = 0;  // in bytes
  std::uint32_t loop_end = 0;    // the first byte after the loop
  std::uint32_t c2spd = 8363;    // the rate, in Hz, at which note C-4 plays the data
};

// The longest sample the mixer can hold: four 16 KB pages less the 256-byte margin.
inline constexpr std::size_t kMaxSampleBytes = 65280;

// The voices the score may name, in a fixed order.
std::vector<std::string_view> InstrumentNames();

// The sample of a named voice; nothing for a name that no voice has.
std::optional<Sample> SynthesizeInstrument(std::string_view name);

}  // namespace korvai::assets::music
