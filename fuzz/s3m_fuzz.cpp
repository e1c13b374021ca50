// Any file given to LoadModule as an S3M either loads, is refused with PlayerError, or stops
// the program with a run-time error; it never reads or writes outside its buffers. Each
// input is loaded three times: without a sound device, onto the UltraSound, and into EMS.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pc/dos.h"
#include "pc/machine.h"
#include "player/output/control.h"
#include "player/output/gus.h"
#include "player/song/module.h"
#include "player/song/s3m_loader.h"
#include "player/song/sample_transfer.h"
#include "player/song/song.h"
#include "player/storage/ems.h"
#include "player/storage/pattern_store.h"

namespace {

namespace pc = korvai::pc;
namespace player = korvai::player;

// The state InitPlayerUnit, InitSoundDevice and InstallPlayer leave for the given output.
void PreparePlayer(std::int16_t output_mode) {
  player::ResetPlayerState();
  player::Song.header.StoredChannels = player::Song.header.NumChannels = 4;
  player::OutputMode = output_mode;
  if (output_mode == 1) {
    player::SoundPort = pc::TheMachine().Config().gus_port;
    player::GusFindPort();
  } else if (output_mode == 11) {
    player::EmsFrameSegment = player::EmsPageFrame();
    player::SampleEmsHandle = player::EmsAllocate(1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The marker makes every input long enough an S3M; MOD files have a fuzzer of their own.
  std::vector<std::uint8_t> file(data, data + size);
  if (file.size() >= 48) {
    file[44] = 'S';
    file[45] = 'C';
    file[46] = 'R';
    file[47] = 'M';
  }
  // Served from memory, as the player opens it: nothing touches the disk.
  const auto bytes = std::make_shared<const std::vector<std::uint8_t>>(std::move(file));
  for (const std::int16_t output_mode : {std::int16_t{-1}, std::int16_t{1}, std::int16_t{11}}) {
    pc::MachineConfig config;
    config.memory_files = {{"song.s3m", bytes}};
    pc::Boot(std::move(config));
    try {
      PreparePlayer(output_mode);
      player::LoadModule("song.s3m");
      if (player::ModuleLoaded != 0) player::FreeModule();
    } catch (const pc::ProgramEnd&) {
    }
  }
  return 0;
}
