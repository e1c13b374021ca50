// The UltraSound driver: where the card's ports are, byte access to its DRAM, and timer 1.
#pragma once

#include <cstdint>

namespace korvai::player {

// GF1 registers used here.
inline constexpr std::uint8_t kGusDramAddressLow = 0x43;   // DRAM I/O address bits 0..15
inline constexpr std::uint8_t kGusDramAddressHigh = 0x44;  // DRAM I/O address bits 16..23
inline constexpr std::uint8_t kGusTimerControl = 0x45;     // bit 2: timer 1 IRQ enable
inline constexpr std::uint8_t kGusTimer1Count = 0x46;      // 256 - ticks of 80 us
inline constexpr std::uint8_t kGusReset = 0x4C;            // 0 reset, 1 run

// The timer count the player always uses: 20 x 80 us = 1.6 ms.
inline constexpr std::uint8_t kGusTimerCount = 20;

// The ports the voice primitives and the timer use. They hold the offsets alone until
// GusFindPort adds SoundPort.
struct GusPortState {
  std::uint16_t GusVoicePort = 0x102;
  std::uint16_t GusRegisterPort = 0x103;
  std::uint16_t GusDataLowPort = 0x104;
  std::uint16_t GusDataHighPort = 0x105;
  std::uint16_t GusDramPort = 0x107;
};
extern GusPortState GusPorts;

// Seven reads of base + 100h, the time the chip needs between some register writes.
void GusDelay();
// True when a card at the port keeps a byte in its DRAM. SoundPort is restored afterwards.
bool GusProbePort(std::uint16_t port);
// Probes 210h..270h when SoundPort is not yet known, then derives GusPorts from it.
void GusFindPort();

// One DRAM byte. These compute their ports from SoundPort each time, so they work before
// GusFindPort.
std::uint8_t GusPeek(std::uint32_t address);
void GusPoke(std::uint32_t address, std::uint8_t value);

// Timer 1 interrupts every count x 80 us once started.
void GusStartTimer(std::uint8_t count);
void GusStopTimer();

}  // namespace korvai::player
