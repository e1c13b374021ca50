// The UltraSound's clock: the timer interrupts that count tick time, finish volume ramps and,
// every tick, turn the voices' pending changes into GF1 register writes before running the
// sequencer's tick.
#pragma once

#include <array>
#include <cstdint>

#include "pc/regs.h"

namespace korvai::player {

// The volume every voice is scaled by; constant.
inline constexpr std::uint16_t MasterVolume = 64;
// GF1 volume steps per step of GusVolumeTable.
inline constexpr std::uint16_t GusVolumeScale = 15;
// Every interrupt stands for 16 units of 100 us (1.6 ms).
inline constexpr std::uint16_t kTickUnitsPerInterrupt = 16;
// The PC timer's divisor for about 625 interrupts a second, and the one it is left with.
inline constexpr std::uint16_t kGusPitDivisor = 1909;
inline constexpr std::uint16_t kPitDivisorIdle = 0xFFFF;

// GusRateWord for each count of active voices 0..32: the GF1's output rate / 6.25. It plays
// n voices at 617400 / n Hz, never fewer than 14 (44100 Hz, 7056).
inline constexpr std::array<std::uint16_t, 33> GusRateTable = [] {
  std::array<std::uint16_t, 33> t{};
  for (std::uint32_t n = 0; n <= 32; ++n) {
    t[n] = static_cast<std::uint16_t>(n <= 14 ? 7056 : 617400 / n / 100 * 16);
  }
  return t;
}();

// GF1 volume step per linear volume 0..64: each doubling adds 256.
inline constexpr std::array<std::uint16_t, 65> GusVolumeTable = {
    0,    1246, 1502, 1646, 1758, 1846, 1902, 1958, 2014, 2070, 2102, 2130, 2158,
    2186, 2214, 2242, 2270, 2298, 2326, 2344, 2358, 2372, 2386, 2400, 2414, 2428,
    2442, 2456, 2470, 2484, 2498, 2512, 2526, 2540, 2554, 2568, 2582, 2593, 2600,
    2607, 2614, 2621, 2628, 2635, 2642, 2649, 2656, 2663, 2670, 2677, 2684, 2691,
    2698, 2705, 2712, 2719, 2726, 2733, 2740, 2747, 2754, 2761, 2768, 2775, 2782};

// The unit's state.
struct GusTimerState {
  // 1909 while the PC timer drives playback, 0xFFFF after StopGusOutput.
  std::uint16_t TimerDivisor = 0;
  // MasterVolume as last seen: 0 at first, so the first update sets voice 0's volume.
  std::uint16_t LastMasterVolume = 0;
  // The output rate of the active voice count, for PeriodToGusFrequency.
  std::uint16_t GusRateWord = 7056;
};
extern GusTimerState GusTimer;

// At vector 8 when SoundIrq is 0: counts tick time and keeps the BIOS clock at its rate.
void PitTimerInterrupt(pc::Regs& regs);
// At SoundVector otherwise: GF1 timer 1, every 1.6 ms.
void GusTimerInterrupt(pc::Regs& regs);
// Counter 0 of the PC timer, square wave, at 1193182 / divisor Hz.
void SetPitDivisor(std::uint16_t divisor);

// Puts the exact target volume in place on every voice whose ramp has run to its end.
void FinishVolumeRamps();
// Applies every voice's pending VoiceState changes to its GF1 voice.
void UpdateGusVoices();
// Ramps a voice down to the level of a disabled voice, where the voice update leaves it
// until the voice is enabled again and its volume changes.
void SilenceGusVoice(std::uint8_t voice);
// The GF1 frequency control that plays a period at GusRateWord.
std::uint16_t PeriodToGusFrequency(std::uint32_t period);

}  // namespace korvai::player
