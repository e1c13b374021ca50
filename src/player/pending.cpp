// The player as far as it exists yet: the interface the shell calls, with no sound device
// and no module loader behind it. A load therefore always fails, as with a missing file.
#include "player/output/control.h"
#include "player/song/module.h"
#include "player/storage/xms_store.h"

namespace korvai::player {

std::atomic<std::uint8_t> CurrentOrder{0};
std::atomic<std::uint8_t> CurrentRow{0};
std::uint16_t PlayerError = 0;

void InitPlayerUnit() {}
std::int16_t DetectSoundDevice(std::int16_t) { return -1; }
void InitSoundDevice(std::int16_t) {}
void InstallPlayer() {}
void StartMusic() {}
void StopMusic() {}
void ShutdownPlayer() {}

void LoadModule(std::string_view) { PlayerError = 1; }
void FreeModule() {}

std::int16_t XmsStoreInit() { return 1; }
void XmsStoreDone() {}

}  // namespace korvai::player
