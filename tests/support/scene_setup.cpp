/*
 * Writes the show's two pictures into `dir`, boots a machine there and runs the start-up steps the
 * scenes depend on. Order matters: the pictures must exist before the boot so LoadPicture can read
 * them, and the three buffers must be allocated before anything draws into them. The song
 * position, scene step, seed and shell state are reset on every call because they are globals that
 * outlive the machine.
 */
#include "support/scene_setup.h"

#include <fstream>

#include "pc/dos.h"
#include "pc/machine.h"
#include "pictures.h"
#include "player/output/control.h"
#include "scenes/conventions.h"
#include "shell/demo.h"
#include "shell/lettering.h"
#include "shell/picture.h"
#include "shell/screen.h"
#include "shell/tables.h"

namespace korvai::testing {

namespace {

// The pictures take a moment to generate; every test of a run shares one copy.
const std::vector<std::uint8_t>& Relief() {
  static const std::vector<std::uint8_t> bytes = assets::MakeReliefPicture();
  return bytes;
}
const std::vector<std::uint8_t>& Landscape() {
  static const std::vector<std::uint8_t> bytes = assets::MakeLandscapePicture();
  return bytes;
}

void WritePicture(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  // An existing file is kept as it is, so a folder reused by many tests gets each picture written
  // only once.
  if (std::filesystem::exists(path)) return;
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

void SetPosition(std::uint8_t order, std::uint8_t row) {
  player::CurrentOrder = order;
  player::CurrentRow = row;
}

void PrepareScenes(const std::filesystem::path& dir, std::function<void()> frame_hook) {
  std::filesystem::create_directories(dir);
  WritePicture(dir / "korvai.000", Relief());
  WritePicture(dir / "korvai.001", Landscape());
  pc::MachineConfig config;
  config.current_directory = dir;
  pc::Machine& machine = pc::Boot(std::move(config));
  machine.SetFrameHook(std::move(frame_hook));
  SetPosition(0, 0);
  scenes::SceneStep = 0;
  scenes::RandomSeed = 0;
  // Shell is emptied before the buffers below are stored in it, so nothing from an earlier boot
  // stays.
  shell::Shell = {};

  shell::BuildTables();
  for (pc::FarPtr* buffer :
       {&shell::Shell.ScreenBuffer1, &shell::Shell.ScreenBuffer2, &shell::Shell.ScreenBuffer3}) {
    *buffer = pc::dos::GetMem(shell::kBufferBytes);
    shell::ClearBuffer(*buffer);
  }
  shell::FetchRomFont();
  shell::DrawTitleBox();
  // The picture goes into the third buffer, read from the current directory set in the config
  // above.
  shell::LoadPicture("korvai.000", shell::Shell.ScreenBuffer3);
  shell::SetPlanarMode();
}

}  // namespace korvai::testing
