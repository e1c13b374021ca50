// The player's control interface: what the shell calls to find a sound device, link the
// player into the machine, play and stop the song, and read the song position.
#pragma once

#include <atomic>
#include <cstdint>

namespace korvai::player {

// The song position the scenes follow. Written by the tick inside an interrupt, read by the
// foreground without a lock.
extern std::atomic<std::uint8_t> CurrentOrder;
extern std::atomic<std::uint8_t> CurrentRow;

// Status of the last load, 0 on success.
extern std::uint16_t PlayerError;

void InitPlayerUnit();
std::int16_t DetectSoundDevice(std::int16_t request);
void InitSoundDevice(std::int16_t device);
void InstallPlayer();
void StartMusic();
void StopMusic();
void ShutdownPlayer();

}  // namespace korvai::player
