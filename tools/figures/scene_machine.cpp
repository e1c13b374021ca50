/*
 * Boots the machine the figure tools run scenes on, and reads its screen and palette.
 */
#include "scene_machine.h"

#include <utility>

#include "pc/dos.h"
#include "pc/machine.h"
#include "shell/lettering.h"
#include "shell/screen.h"
#include "shell/tables.h"

namespace korvai::figures {

void BootSceneMachine(const std::filesystem::path& data_dir) {
  pc::MachineConfig config;
  config.current_directory = std::filesystem::absolute(data_dir);
  pc::Boot(std::move(config));
  shell::BuildTables();
  for (pc::FarPtr* buffer :
       {&shell::Shell.ScreenBuffer1, &shell::Shell.ScreenBuffer2, &shell::Shell.ScreenBuffer3}) {
    *buffer = pc::dos::GetMem(shell::kBufferBytes);
    shell::ClearBuffer(*buffer);
  }
  shell::FetchRomFont();
}

std::uint8_t* Video() {
  return shell::RegionBytes(shell::VideoMemory);
}

std::array<int, 256> Luminance() {
  std::array<int, 256> out{};
  for (int i = 0; i < 256; ++i) {
    const auto& c = pc::TheMachine().vga.Dac(i);
    // The DAC holds 6-bit components; shifting left by two and copying the top two bits into the
    // low ones maps 0..63 onto 0..255, e.g. 63 -> 252 | 3 = 255.
    const auto eight = [](std::uint8_t v) { return static_cast<unsigned>((v << 2) | (v >> 4)); };
    // The weights are 0.299, 0.587 and 0.114 times 65536 and sum to 65536, so white stays 255;
    // adding 0x8000 before the shift rounds to the nearest level, as frame-figures does.
    out[i] = static_cast<int>(
        (eight(c[0]) * 19595u + eight(c[1]) * 38470u + eight(c[2]) * 7471u + 0x8000u) >> 16);
  }
  return out;
}

}  // namespace korvai::figures
