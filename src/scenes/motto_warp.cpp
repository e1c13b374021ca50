#include "scenes/motto_warp.h"

#include <array>
#include <cstdint>
#include <string_view>

#include "scenes/conventions.h"
#include "scenes/scenes.h"
#include "shell/lettering.h"
#include "shell/picture.h"
#include "shell/screen.h"
#include "shell/tables.h"

namespace korvai::scenes {

namespace {

using shell::CosTableLong;
using shell::SinTableLong;

enum class Warp { kTitle, kLine1, kLine2 };

// Bands y = 9..89 of four screen rows each: screen rows 36..359.
constexpr int kFirstBand = 9, kLastBand = 89, kColumns = 80;
constexpr int kLowestColour = 15;

constexpr MottoWord kTitleWord = {10, 100, "KORVAI."};
// One word per quarter of the pattern, each lower on the screen than the one before.
constexpr std::array<MottoWord, 4> kLineOne = {
    {{10, 70, "beEr is"}, {4, 80, "a supe-"}, {10, 90, "riour"}, {5, 100, "ch0ice"}}};
constexpr std::array<MottoWord, 4> kLineTwo = {
    {{20, 70, "of"}, {4, 80, "under-"}, {-4, 90, "ground"}, {15, 100, "i's"}}};

// A TableBlock word as signed, for indices the warp's ranges keep inside the block (checked
// in the comments at each use); cross-table reads are meant.
inline int Word(const std::uint16_t* block, int table, int index) {
  return static_cast<std::int16_t>(block[table + index]);
}

template <Warp kind>
void WarpFrame() {
  const int s = SceneStep;
  const std::uint16_t* block = shell::TableBlock.data();
  const std::uint8_t* picture = shell::RegionBytes(shell::Shell.ScreenBuffer1);
  std::uint8_t* screen = Screen().Bytes();

  // The parts of term a that depend on x only: its row displacement and the step-plus-cosine
  // part of the index of its column displacement.
  std::array<int, kColumns> row_shift{};
  std::array<int, kColumns> column_index{};
  for (int x = 0; x < kColumns; ++x) {
    row_shift[x] = SinTableLong(kind == Warp::kLine2 ? s + x : x);
    // s - x runs -79..252: below 0 it reads the end of SinTableLong, as meant.
    column_index[x] = s + CosTableLong(kind == Warp::kTitle ? x : s - x);
  }

  for (int y = kFirstBand; y <= kLastBand; ++y) {
    const int b_shift = SinTableLong(kind == Warp::kTitle ? y : s);
    const std::uint8_t* feed = picture + shell::RowStart320(y) + (kind == Warp::kTitle ? 0 : s);
    // Term c reads the screen with a 320-byte row: that is screen row 4y, which this band
    // also writes (mirrored), so from x = 40 on it sees this frame's values.
    const std::uint8_t* echo = screen + shell::RowStart320(y);
    std::uint8_t* row0 = screen + shell::RowStart80(4 * y);
    std::uint8_t* row1 = screen + shell::RowStart80(4 * y + 1);
    std::uint8_t* row2 = screen + shell::RowStart80(4 * y + 2);
    std::uint8_t* row3 = screen + shell::RowStart80(4 * y + 3);
    for (int x = 0; x < kColumns; ++x) {
      // Row y - row_shift is 1..97 and the column shift -8..16 (a negative index reads
      // SinTableB), so this offset is always inside the picture.
      const int a = picture[Word(block, shell::kRowStart320, y - row_shift[x]) + x -
                            Word(block, shell::kSinTableLong, y + column_index[x])];
      // p + y runs 9..344: from 200 on it reads RowStart80, as meant. Row 200 starts at
      // offset 0, where a negative column wraps past the buffer and reads 0.
      const int p = feed[x];
      const std::uint16_t feed_offset =
          Offset(Word(block, shell::kRowStart320, p + y) + x + b_shift);
      const int b = (feed_offset < shell::kBufferBytes ? picture[feed_offset] : 0) + y;
      const int c = echo[x];
      // (255 + 344 + 255) / 4 = 213, so the colour's "mod 215" never wraps: 15..228.
      const auto colour = static_cast<std::uint8_t>(kLowestColour + ((a + b + c) >> 2));
      row0[kColumns - 1 - x] = colour;
      row1[x] = colour;
      row2[kColumns - 1 - x] = colour;
      row3[x] = colour;
    }
  }
}

void DrawWord(int phase) {
  const int shiver = RandomBelow(3);
  const MottoWord word = MottoWordAt(phase, SceneStep);
  shell::AddTextToScreen(static_cast<std::int16_t>(word.column + shiver),
                         static_cast<std::int16_t>(word.row), word.text);
}

}  // namespace

void MottoWarpEntry() {
  shell::LoadPicture("korvai.001", shell::Shell.ScreenBuffer2);
  shell::SetPlanarMode();
  shell::CopyBuffer(shell::Shell.ScreenBuffer3, shell::Shell.ScreenBuffer1);
  for (int i = 1; i < 256; ++i) {
    SetPalette(i, (i >> 3) + (CosTableLong(i) >> 3), i >> 2, (i >> 2) + (SinTableLong(i) >> 2));
  }
}

void MottoFrameTitle() {
  WarpFrame<Warp::kTitle>();
  DrawWord(1);
}

void MottoFrameLine1() {
  WarpFrame<Warp::kLine1>();
  DrawWord(2);
}

void MottoFrameLine2() {
  WarpFrame<Warp::kLine2>();
  DrawWord(3);
}

MottoWord MottoWordAt(int phase, int step) {
  // One word of a line per quarter of the pattern: rows 0..15, 16..31, 32..47, 48..63.
  MottoWord word = phase == 1 ? kTitleWord : (phase == 2 ? kLineOne : kLineTwo)[step / 64];
  word.row += SinTableLong(step);
  return word;
}

void MottoPalette(int phase) {
  const int s = SceneStep;
  const int red_shift = SinTableLong(s) >> 3;
  const int blue_shift = (phase == 1 ? SinTableLong(s) : CosTableLong(s)) >> 2;
  // Entry 0 stays as the mode set left it. Negative shifts wrap the darkest entries to the top.
  for (int i = 1; i < 256; ++i) {
    SetPalette(i, (i >> 3) + red_shift, (i + CosTableLong(i)) >> 3, (i >> 2) + blue_shift);
  }
}

void MottoFrame(int phase) {
  SceneStep = static_cast<std::uint8_t>(4 * Row());
  switch (phase) {
    case 1:
      MottoFrameTitle();
      break;
    case 2:
      MottoFrameLine1();
      break;
    default:
      MottoFrameLine2();
      break;
  }
  MottoPalette(phase);
}

void MottoWarpScene() {
  MottoWarpEntry();
  constexpr std::array<std::uint8_t, 4> kEndOrder = {0, 5, 6, 7};
  for (int phase = 1; phase <= 3; ++phase) {
    RunPhase(2, phase, kEndOrder[phase], [phase] { MottoFrame(phase); });
  }
}

}  // namespace korvai::scenes
