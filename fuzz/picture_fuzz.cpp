// Any file given to the picture loader either loads or stops the program with a run-time
// error; it never reads or writes outside its buffers.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>

#include "pc/dos.h"
#include "pc/machine.h"
#include "shell/picture.h"
#include "shell/screen.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace pc = korvai::pc;
  static const std::filesystem::path dir = [] {
    auto d = std::filesystem::temp_directory_path() /
             ("korvai-picture-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(d);
    return d;
  }();
  std::ofstream(dir / "pic", std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  pc::MachineConfig config;
  config.current_directory = dir;
  pc::Boot(std::move(config));
  try {
    const pc::FarPtr target = pc::dos::GetMem(korvai::shell::kBufferBytes);
    korvai::shell::LoadPicture("pic", target);
  } catch (const pc::ProgramEnd&) {
  }
  return 0;
}
