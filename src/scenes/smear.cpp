#include "scenes/smear.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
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
constexpr int kHeight = 200;
constexpr int kBarValue = 230;

// Rows 1..198 with any column shift of at most 32 stay inside the buffer.
constexpr int kSafeFirstRow = 1;
constexpr int kSafeLastRow = 198;

// Fills image row y from the 320-byte run at 16-bit offset `source`, left to right in place:
// a source byte before the cell has been displaced already in this pass, one after it not.
void DisplaceRow(std::uint8_t* image, int y, std::uint16_t source) {
  std::uint8_t* row = image + y * kWidth;
  if (source + kWidth > static_cast<int>(shell::kBufferBytes)) {
    // The run leaves the buffer or wraps past 65535: reads there give 0.
    Buffer buffer(shell::Shell.ScreenBuffer1);
    for (int x = 0; x < kWidth; ++x) row[x] = buffer.Get(Offset(source + x));
    return;
  }
  const std::uint8_t* from = image + source;
  const std::ptrdiff_t ahead = from - row;
  if (ahead >= 0 || ahead <= -kWidth) {
    // A later run is read before it is overwritten, an earlier one does not overlap the row:
    // both read exactly what the left-to-right pass reads.
    std::memmove(row, from, kWidth);
    return;
  }
  // The run starts just before the row: the pass copies its own fresh cells on, repeating.
  for (int x = 0; x < kWidth; ++x) row[x] = from[x];
}

// Phases 1 and 3: one vertical offset per row, and a sideways shift per frame or per row.
void DisplaceByRows(std::uint8_t* image, int s, bool shift_per_row) {
  const int frame_shift = SinTableA(s);
  for (int y = 0; y < kHeight; ++y) {
    const int shift = shift_per_row ? SinTableA(y) : frame_shift;
    // The row index leaves 0..199 and then reads the neighbouring tables, as meant.
    DisplaceRow(image, y, Offset(RowStart320(y + SinTableA((s + y) & 0xFF)) + shift));
  }
}

// Phase 2: the vertical offset follows the column, so every cell has its own source.
void DisplaceByColumns(std::uint8_t* image, int s) {
  const int shift = SinTableA(s);
  std::array<int, kWidth> wave{};
  std::array<int, kWidth> distance{};  // source minus cell, inside rows 1..198
  for (int x = 0; x < kWidth; ++x) {
    wave[x] = SinTableA((s + x) & 0xFF);
    distance[x] = kWidth * wave[x] + shift;
  }
  const int lowest = *std::min_element(wave.begin(), wave.end());
  const int highest = *std::max_element(wave.begin(), wave.end());
  Buffer buffer(shell::Shell.ScreenBuffer1);
  for (int y = 0; y < kHeight; ++y) {
    std::uint8_t* row = image + y * kWidth;
    if (y + lowest >= kSafeFirstRow && y + highest <= kSafeLastRow) {
      for (int x = 0; x < kWidth; ++x) row[x] = row[x + distance[x]];
    } else {
      for (int x = 0; x < kWidth; ++x) {
        row[x] = buffer.Get(Offset(RowStart320(y + wave[x]) + x + shift));
      }
    }
  }
}

}  // namespace

void SmearDisplace(int phase) {
  std::uint8_t* image = shell::RegionBytes(shell::Shell.ScreenBuffer1);
  const int s = SceneStep;
  if (phase == 2) {
    DisplaceByColumns(image, s);
  } else {
    DisplaceByRows(image, s, phase == 3);
  }
}

void SmearFrame() {
  const int s = SceneStep;
  const int n = SinTableA(s);
  const int c2 = 2 * CosTableA(s);
  Buffer image(shell::Shell.ScreenBuffer1);
  // The first bar's row may come from the table before RowStart320 and land outside the
  // buffer; such cells are dropped.
  for (int y = 1; y <= 15; ++y) {
    for (int x = 0; x <= 4; ++x) {
      image.Set(Offset(RowStart320(y + n + 18) + x + c2), kBarValue);
      image.Set(Offset(RowStart320(118 - y - n) + 79 - x - c2), kBarValue);
    }
  }

  // Four neighbours summed and divided by 8, so the screen shows at most half the image.
  const std::uint8_t* cells = image.Bytes();
  std::uint8_t* screen = Screen().Bytes();
  for (int y = 18; y <= 118; ++y) {
    const std::uint8_t* row = cells + y * kWidth;
    std::uint8_t* shown = screen + shell::RowStart80(3 * y);
    for (int x = 0; x < 80; ++x) {
      shown[x] = static_cast<std::uint8_t>(
          (row[x + 1] + row[x - kWidth] + row[x + kWidth] + row[x - 2]) >> 3);
    }
    std::memcpy(shown + 80, shown, 80);
    std::memcpy(shown + 160, shown, 80);
  }
}

void SmearPalette(int phase) {
  const int lift = SinTableA(SceneStep) >> 2;
  for (int i = 1; i <= 255; ++i) {
    const int g = i >> 2;
    const int tint = g + lift;
    switch (phase) {
      case 1:
        SetPalette(i, tint, g, g);
        break;
      case 2:
        SetPalette(i, g, tint, g);
        break;
      default:
        SetPalette(i, g, g, tint);
        break;
    }
  }
}

void SmearPhaseFrame(int phase) {
  SceneStep = static_cast<std::uint8_t>(4 * Row());
  SmearDisplace(phase);
  SmearFrame();
  SmearPalette(phase);
}

void SmearScene() {
  shell::ClearBuffer(shell::Shell.ScreenBuffer2);
  shell::ClearBuffer(shell::Shell.ScreenBuffer1);
  shell::SetPlanarMode();
  constexpr std::array<std::uint8_t, 3> kEndOrders = {15, 16, 17};
  for (int phase = 1; phase <= 3; ++phase) {
    if (phase > 1) {
      // Each phase starts from a blank screen and an empty image.
      shell::ClearBuffer(shell::VideoMemory);
      shell::ClearBuffer(shell::Shell.ScreenBuffer1);
    }
    RunPhase(5, phase, kEndOrders[phase - 1], [phase] { SmearPhaseFrame(phase); });
  }
  shell::ClearBuffer(shell::VideoMemory);
}

}  // namespace korvai::scenes
