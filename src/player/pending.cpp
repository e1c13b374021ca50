// The player's control interface as far as it exists yet: no sound device is found, and
// the pattern store is the memory store.
#include "player/output/control.h"
#include "player/storage/pattern_store.h"

namespace korvai::player {

std::atomic<std::uint8_t> CurrentOrder{0};
std::atomic<std::uint8_t> CurrentRow{0};
std::uint16_t PlayerError = 0;
std::int16_t SoundDevice = -1;
std::int16_t OutputMode = -1;
std::uint16_t SoundPort = 0;
std::uint16_t SoundIrq = 0;
std::uint16_t SoundDma = 0;
std::atomic<std::uint8_t> MusicPlaying{0};
std::uint8_t ModuleLoaded = 0;

void InitPlayerUnit() { PatternStore = MemoryStoreOps(); }
std::int16_t DetectSoundDevice(std::int16_t) { return -1; }
void InitSoundDevice(std::int16_t) {}
void InstallPlayer() {}
void StartMusic() {}
void StopMusic() {}
void ShutdownPlayer() {}

}  // namespace korvai::player
