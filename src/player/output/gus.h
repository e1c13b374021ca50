// The UltraSound driver: the card's configuration from ULTRASND, where its ports are, the
// reset and voice-count sequences, byte access to its DRAM, the voice register primitives,
// timer 1, and the set-up and shut-down of the output. Every register sequence runs with
// interrupts off, because the timer interrupt selects voices and registers too.
#pragma once

#include <cstdint>

namespace korvai::player {

// GF1 registers used here. Voice registers belong to the voice selected at GusVoicePort.
inline constexpr std::uint8_t kGusVoiceControl = 0x00;   // bit 0 stopped, 1 stop, 3 loop, 5 IRQ
inline constexpr std::uint8_t kGusFrequency = 0x01;      // 16-bit frequency control
inline constexpr std::uint8_t kGusLoopStartHigh = 0x02;  // 16-bit address halves
inline constexpr std::uint8_t kGusLoopStartLow = 0x03;
inline constexpr std::uint8_t kGusLoopEndHigh = 0x04;
inline constexpr std::uint8_t kGusLoopEndLow = 0x05;
inline constexpr std::uint8_t kGusRampRate = 0x06;
inline constexpr std::uint8_t kGusRampStart = 0x07;    // the lower level
inline constexpr std::uint8_t kGusRampEnd = 0x08;      // the upper level
inline constexpr std::uint8_t kGusVolume = 0x09;       // 16-bit current volume
inline constexpr std::uint8_t kGusAddressHigh = 0x0A;  // 16-bit current address halves
inline constexpr std::uint8_t kGusAddressLow = 0x0B;
inline constexpr std::uint8_t kGusPan = 0x0C;           // 0..15
inline constexpr std::uint8_t kGusRampControl = 0x0D;   // bit 0 stopped, 1 stop, 6 decreasing
inline constexpr std::uint8_t kGusActiveVoices = 0x0E;  // active voices - 1, or 0xC0
inline constexpr std::uint8_t kGusDramDmaControl = 0x41;
inline constexpr std::uint8_t kGusDramAddressLow = 0x43;   // DRAM I/O address bits 0..15
inline constexpr std::uint8_t kGusDramAddressHigh = 0x44;  // DRAM I/O address bits 16..23
inline constexpr std::uint8_t kGusTimerControl = 0x45;     // bit 2: timer 1 IRQ enable
inline constexpr std::uint8_t kGusTimer1Count = 0x46;      // 256 - ticks of 80 us
inline constexpr std::uint8_t kGusSamplingControl = 0x49;
inline constexpr std::uint8_t kGusReset = 0x4C;  // 0 reset, 1 run, 7 run + DAC + IRQ
inline constexpr std::uint8_t kGusReadVoiceControl = 0x80;
inline constexpr std::uint8_t kGusReadRampControl = 0x8D;

// Voice modes of GusPlayVoice and GusStartVoice: 8-bit samples, forward.
inline constexpr std::uint8_t kGusModeOneShot = 0x00;
inline constexpr std::uint8_t kGusModeLooped = 0x08;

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

// The card's port from ULTRASND (0 when the variable is missing or names no port of the
// card), and its GF1 IRQ into SoundIrq when none is known yet. Sets SoundPort.
std::uint16_t ParseUltrasnd();
// The latch code that routes the GF1's interrupt to an IRQ line.
std::uint8_t GusIrqLatchCode(std::uint16_t irq);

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

// How a DRAM byte address is written to a voice's address register pair.
constexpr std::uint16_t GusAddressHigh(std::uint32_t address) {
  return static_cast<std::uint16_t>((address >> 7) & 0x1FFF);
}
constexpr std::uint16_t GusAddressLow(std::uint32_t address) {
  return static_cast<std::uint16_t>((address & 0x7F) << 9);
}

// Voice primitives, through GusPorts.
void GusSetFrequency(std::uint8_t voice, std::uint16_t frequency_control);
void GusSetPan(std::uint8_t voice, std::uint8_t pan);
// Stops the voice's ramp and sets its volume.
void GusSetVolume(std::uint8_t voice, std::uint16_t volume);
// Silences and stops the voice, its interrupt off.
void GusStopVoice(std::uint8_t voice);
// Points the stopped voice at a sample and runs it.
void GusPlayVoice(std::uint8_t voice, std::uint8_t mode, std::uint32_t start,
                  std::uint32_t loop_start, std::uint32_t end);
// The same with frequency and volume, for a note.
void GusStartVoice(std::uint8_t voice, std::uint8_t mode, std::uint32_t start,
                   std::uint32_t loop_start, std::uint32_t end, std::uint16_t frequency_control,
                   std::uint16_t volume);
// Ramps between two levels (the upper 8 bits of a volume) at the rate.
void GusRampVolume(std::uint8_t voice, std::int16_t from_level, std::int16_t to_level,
                   std::uint8_t rate);
void GusSetPosition(std::uint8_t voice, std::uint32_t address);

// Stops every voice and makes n + 1 of them active, at least 14. Disables the timer
// interrupt, which the callers start again. Computes its ports from SoundPort.
void GusSetActiveVoices(std::int16_t n);
// Resets the chip and leaves it running with 14 voices, the DAC and interrupts on, line out
// on and line in off.
void GusReset();
void GusResetAndEnable();

// Timer 1 interrupts every count x 80 us once started.
void GusStartTimer(std::uint8_t count);
void GusStopTimer();

// From InstallPlayer: installs the timer interrupt (the GF1's, or the PC timer's when
// SoundIrq is 0) and starts it at 1.6 ms.
void StartGusOutput();
// From ShutdownPlayer and PlayerExitHandler: stops the timer, parks the voices, resets.
void StopGusOutput();

}  // namespace korvai::player
