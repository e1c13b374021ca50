// The player's control interface: what the shell calls to find a sound device, link the
// player into the machine, play and stop the song, and read the song position.
#pragma once

#include <atomic>
#include <cstdint>

#include "pc/far_ptr.h"
#include "pc/regs.h"

namespace korvai::player {

// The song position the scenes follow. Written by the tick inside an interrupt, read by the
// foreground without a lock.
extern std::atomic<std::uint8_t> CurrentOrder;
extern std::atomic<std::uint8_t> CurrentRow;

// Status of the last load, 0 on success.
extern std::uint16_t PlayerError;

// Device codes of SoundDevice, as DetectSoundDevice returns them. Code 4 is never produced;
// the calls that test for a Sound Blaster accept 2..5.
inline constexpr std::int16_t kDeviceNone = -1;
inline constexpr std::int16_t kDeviceGus = 1;
inline constexpr std::int16_t kDeviceSb = 2;           // 8-bit, normal speed
inline constexpr std::int16_t kDeviceSbHighSpeed = 3;  // 8-bit, high speed
inline constexpr std::int16_t kDeviceSb16 = 5;         // 16-bit
// Values of OutputMode.
inline constexpr std::int16_t kOutputNotSet = -1;
inline constexpr std::int16_t kOutputHardwareVoices = 1;   // the UltraSound's voices
inline constexpr std::int16_t kOutputSoftwareMixing = 11;  // the mixer, on a Sound Blaster

// Player-wide variables: the device found and how it is driven.
extern std::int16_t SoundDevice;  // -1 none, 1 UltraSound, 2/3/5 Sound Blaster kinds
extern std::int16_t OutputMode;   // 1 hardware voices, 11 software mixing, -1 not set
extern std::uint16_t SoundPort;
extern std::uint16_t SoundIrq;  // 0 = none
extern std::uint16_t SoundDma;

// 1 while the song plays: the timer interrupts call the tick only then. Written by the
// foreground, read by the interrupt handlers.
extern std::atomic<std::uint8_t> MusicPlaying;
// 1 while a module is in memory.
extern std::uint8_t ModuleLoaded;

// Mixing rate in Hz and the highest the Sound Blaster kind allows.
extern std::uint16_t MixRate;
extern std::uint16_t MaxMixRate;
// Tick timing: in 100-microsecond units for the timer-driven output, in output samples for
// the mixer. The tempo command recomputes them.
extern std::uint16_t TickLength;
extern std::uint16_t TickCountdown;
extern std::uint16_t SamplesPerTick;

// Output voices of song channel 0 and of the last channel in use (-1 after StopMusic).
extern std::int16_t FirstVoice;
extern std::int16_t LastVoice;

// The interrupt vector of SoundIrq, the handler found there by InstallPlayer, and the exit
// procedure that was in force then; ShutdownPlayer and PlayerExitHandler put both back.
extern std::uint8_t SoundVector;
extern pc::FarPtr SavedSoundVector;
extern pc::FarPtr SavedExitHandler;

// The PC-timer interrupt's share of the BIOS clock; StartMusic clears it.
extern std::uint16_t BiosTickAccumulator;

// Output samples of one tick at a tempo and MixRate: a tick lasts 2.5 / tempo seconds.
std::uint16_t SamplesPerTickAt(std::uint32_t tempo);
// The UltraSound's tick length at a tempo, in 100-microsecond units. The tempo command rounds
// 25000 / tempo to the nearest unit while StartMusic rounds it down, so a song's first tempo
// can tick one unit shorter than the same tempo set by a command: meant, as the player does.
std::uint16_t TempoCommandTickLength(std::uint8_t tempo);
std::uint16_t StartTickLength(std::uint16_t tempo);

// Sets a channel and the voice of the same number to their reset values.
void ResetChannel(int channel);

void InitPlayerUnit();
// Returns every variable of the player (control, drivers, song, channels, playback, loaders,
// storage) to its value in a freshly loaded program, then runs InitPlayerUnit as the program's
// start does. The machine is not touched: boot a fresh one beside it.
void ResetPlayerState();
std::int16_t DetectSoundDevice(std::int16_t request);
void InitSoundDevice(std::int16_t device);
void InstallPlayer();
void StartMusic();
void StopMusic();
void ShutdownPlayer();
// A listener's hands on a playing song. A seek moves to row 0 of an order-list entry as a
// position jump would, at the end of the current row; false for an entry past the song.
bool SeekOrder(std::uint8_t order);
// A muted channel's voice keeps playing unheard: the mixer skips it, the UltraSound ramps it
// down. Mutes last until StartMusic.
void SetChannelMuted(int channel, bool muted);
bool ChannelMuted(int channel);
// Linked into the exit chain by InstallPlayer: silences the card, restores the vector and
// beeps, for a program that ends before ShutdownPlayer.
void PlayerExitHandler(pc::Regs& regs);

}  // namespace korvai::player
