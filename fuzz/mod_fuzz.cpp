// Any file given to the MOD loader loads, is refused through PlayerError, or stops the
// program with a run-time error; it never reads or writes outside its buffers, and a load
// that returns gives back all the memory it took once the module is freed. The sample data
// goes to EMS for files of even size and to the UltraSound for odd ones, so that the
// mutations reach both transfer paths.
#include <cstdint>
#include <memory>
#include <vector>

#include "pc/dos.h"
#include "pc/machine.h"
#include "player/output/control.h"
#include "player/output/gus.h"
#include "player/song/mod_loader.h"
#include "player/song/module.h"
#include "player/song/song.h"
#include "player/storage/ems.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace pc = korvai::pc;
  namespace player = korvai::player;
  pc::MachineConfig config;
  // Served from memory, as the player opens it: nothing touches the disk.
  config.memory_files = {
      {"song.mod", std::make_shared<const std::vector<std::uint8_t>>(data, data + size)}};
  pc::Boot(std::move(config));

  player::ResetPlayerState();
  if (size % 2 == 0) {
    player::OutputMode = 11;
    player::SampleEmsHandle = player::EmsAllocate(1);
    player::EmsFrameSegment = player::EmsPageFrame();
  } else {
    player::OutputMode = 1;
    player::SoundPort = 0x240;
    player::GusFindPort();
  }
  try {
    const std::uint32_t heap_before = pc::dos::MemAvail();
    player::LoadMod("song.mod");
    player::FreeModule();
    if (pc::dos::MemAvail() != heap_before) __builtin_trap();  // a block was not given back
  } catch (const pc::ProgramEnd&) {
  }
  return 0;
}
