// Machine time: ticks of the PC's 14.31818 MHz master oscillator, from which the 8253 timer
// (divided by 12) and the VGA clocks are derived.
#pragma once

#include <cstdint>

namespace korvai::pc {

using MachineTime = std::int64_t;

inline constexpr std::int64_t kMasterClockHz = 14318180;
inline constexpr std::int64_t kPitClockDivider = 12;  // 1193181.67 Hz at the timer's input

constexpr MachineTime SecondsToTime(double seconds) {
  return static_cast<MachineTime>(seconds * static_cast<double>(kMasterClockHz) + 0.5);
}
constexpr double TimeToSeconds(MachineTime t) {
  return static_cast<double>(t) / static_cast<double>(kMasterClockHz);
}

}  // namespace korvai::pc
