#include "scenes/plasma.h"

#include <array>
#include <cstring>

#include "scenes/conventions.h"
#include "scenes/scenes.h"
#include "shell/screen.h"
#include "shell/tables.h"

namespace korvai::scenes {

using shell::CosTableA;
using shell::RowStart320;
using shell::SinTableA;

namespace {

constexpr int kWidth = 320;
constexpr int kCellRows = 100;
constexpr int kCellColumns = 80;
constexpr int kFirstShownRow = 18;
constexpr int kLastShownRow = 179;

// Each component of a ramp entry k = 1..32 is top - fall * k.
struct Ramp {
  int base = 0;
  int red_top = 0, red_fall = 0;
  int green_top = 0, green_fall = 0;
  int blue_top = 0, blue_fall = 0;
};
// The last ramp starts at 223, so its first entry overwrites the seventh ramp's last.
constexpr std::array<Ramp, 8> kRamps = {{
    {0, 63, 1, 63, 0, 31, 1},
    {32, 31, 1, 63, 1, 63, 0},
    {64, 63, 0, 31, 1, 63, 1},
    {96, 63, 1, 63, 0, 31, 1},
    {128, 31, 1, 63, 1, 63, 0},
    {160, 63, 0, 31, 1, 63, 1},
    {192, 63, 1, 63, 0, 31, 1},
    {223, 31, 1, 63, 0, 63, 1},
}};

}  // namespace

void PlasmaPalette() {
  const int n = SinTableA(SceneStep);
  for (const Ramp& ramp : kRamps) {
    for (int k = 1; k <= 32; ++k) {
      SetPalette(n + ramp.base + k, ramp.red_top - ramp.red_fall * k,
                 ramp.green_top - ramp.green_fall * k, ramp.blue_top - ramp.blue_fall * k);
    }
  }
}

void PlasmaCells() {
  const int s = SceneStep;
  const int c = CosTableA(s);
  std::array<int, 256> sine{};
  for (int i = 0; i < 256; ++i) sine[i] = SinTableA(i);
  std::array<int, kCellColumns> across{};
  for (int x = 0; x < kCellColumns; ++x) across[x] = sine[(2 * x + c) & 0xFF] + c;

  // Offsets reach at most 640 * 99 + 4 * 79 + 322 = 63998: all inside the buffer.
  std::uint8_t* cell = shell::RegionBytes(shell::Shell.ScreenBuffer1);
  for (int y = 0; y < kCellRows; ++y) {
    const int down = sine[(s + y) & 0xFF];
    for (int x = 0; x < kCellColumns; ++x, cell += 4) {
      const std::uint8_t p = static_cast<std::uint8_t>(across[x] + sine[(x + y) & 0xFF] + down);
      cell[0] = p;
      cell[1] = p;
      cell[2] = p;
      // The odd row's two pixels repeat the cell's value: a free choice (the byte the cells
      // address lies outside the program), and the one that draws no stripes.
      cell[kWidth + 2] = p;
      cell[kWidth] = p;
    }
    cell += kWidth;  // past the odd row
  }
}

void PlasmaShow() {
  const int n = SinTableA(SceneStep);
  const std::uint8_t* image = shell::RegionBytes(shell::Shell.ScreenBuffer1);
  std::uint8_t* screen = Screen().Bytes();
  for (int y = kFirstShownRow; y <= kLastShownRow; ++y) {
    // The row index leaves 0..199 and then reads the neighbouring tables, as meant.
    const std::uint16_t source = RowStart320(y + n);
    std::uint8_t* to = screen + RowStart320(y);
    if (source + kWidth <= static_cast<int>(shell::kBufferBytes)) {
      std::memcpy(to, image + source, kWidth);
      continue;
    }
    for (int x = 0; x < kWidth; ++x) {
      const std::uint16_t offset = Offset(source + x);
      to[x] = offset < shell::kBufferBytes ? image[offset] : 0;  // outside the buffer: 0
    }
  }
}

void PlasmaFrame() {
  SceneStep = static_cast<std::uint8_t>(4 * Row());
  PlasmaCells();
  PlasmaShow();
}

void PlasmaScene() {
  shell::SetLinearMode();
  PlasmaPalette();
  RunPhase(7, 1, 22, PlasmaFrame);
}

}  // namespace korvai::scenes
