// Any file given to the picture loader either loads or stops the program with a run-time
// error; it never reads or writes outside its buffers.
#include <cstdint>
#include <memory>
#include <vector>

#include "pc/dos.h"
#include "pc/machine.h"
#include "shell/picture.h"
#include "shell/screen.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace pc = korvai::pc;
  pc::MachineConfig config;
  // Served from memory, as the player opens it: nothing touches the disk.
  config.memory_files = {
      {"pic", std::make_shared<const std::vector<std::uint8_t>>(data, data + size)}};
  pc::Boot(std::move(config));
  try {
    const pc::FarPtr target = pc::dos::GetMem(korvai::shell::kBufferBytes);
    korvai::shell::LoadPicture("pic", target);
  } catch (const pc::ProgramEnd&) {
  }
  return 0;
}
