// Any file given to the MOD loader loads, is refused through PlayerError, or stops the
// program with a run-time error; it never reads or writes outside its buffers, and a load
// that returns gives back all the memory it took once the module is freed. The sample data
// goes to EMS for files of even size and to the UltraSound for odd ones, so that the
// mutations reach both transfer paths.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>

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
  static const std::filesystem::path dir = [] {
    auto d =
        std::filesystem::temp_directory_path() / ("korvai-mod-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(d);
    return d;
  }();
  std::ofstream(dir / "song.mod", std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  pc::MachineConfig config;
  config.current_directory = dir;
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
