#include "scenes/twist.h"

#include <array>
#include <cstdint>

#include "scenes/conventions.h"
#include "scenes/scenes.h"
#include "shell/screen.h"
#include "shell/tables.h"

namespace korvai::scenes {

namespace {

using shell::CosTableA;
using shell::RowStart320;
using shell::RowStart80;
using shell::SinTableA;

constexpr int kFirstBand = 18, kLastBand = 119;
constexpr int kColumns = 80;
constexpr int kRowBytes = 80;

// Every picture byte is shown 32 colours up, wrapping past 255.
std::uint8_t Shown(std::uint8_t picture) {
  return static_cast<std::uint8_t>(picture + 32);
}

// RowStart320 as a raw word pointer: the indices used here (-14 .. 255) stay inside the
// block, reading CosTableLong below 0 and RowStart80 from 200 on, as meant.
const std::uint16_t* RowTable() {
  return shell::TableBlock.data() + shell::kRowStart320;
}

// Low 8 bits of a rotation sum.
std::uint8_t Turn(int sum) {
  return static_cast<std::uint8_t>(sum);
}

// Where band y's three rows start on the planar screen.
std::uint8_t* BandRow(std::uint8_t* screen, int y) {
  return screen + RowStart80(3 * y);
}

}  // namespace

void TwistEntry() {
  shell::SetPlanarMode();
  for (int i = 1; i <= 255; ++i) {
    SetPalette(i, (i >> 3) + (CosTableA(i) >> 3), i >> 2, (i >> 2) + (SinTableA(i) >> 2));
  }
}

void TwistFrameA() {
  const int s = SceneStep;
  const int c = CosTableA(s), n = SinTableA(s);
  Buffer picture(shell::Shell.ScreenBuffer1);
  const std::uint8_t* pic = picture.Bytes();
  std::uint8_t* screen = Screen().Bytes();
  const std::uint16_t* row320 = RowTable();
  std::array<int, kColumns> sideways{};  // x + SinTableA[s + x], reading CosTableA past 255
  for (int x = 0; x < kColumns; ++x) sideways[x] = x + SinTableA(s + x);

  for (int y = kFirstBand; y <= kLastBand; ++y) {
    std::uint8_t* out = BandRow(screen, y);
    const std::uint8_t* row = pic + RowStart320(y);
    // A negative row index lands near offset 0 and may leave the buffer for small x.
    const int waved = row320[y + SinTableA(s + y)];
    int turn = y * c;
    for (int x = 0; x < kColumns; ++x, turn += n) {
      const std::uint8_t b = Turn(turn);
      out[x] = Shown(row[b]);
      out[kRowBytes + x] = Shown(picture.Get(Offset(waved + x)));
      out[2 * kRowBytes + x] = Shown(picture.Get(Offset(row320[b] + sideways[x])));
    }
  }
}

void TwistFrameB() {
  const int s = SceneStep;
  const int c = CosTableA(s), n = SinTableA(s);
  Buffer picture(shell::Shell.ScreenBuffer1);
  const std::uint8_t* pic = picture.Bytes();
  std::uint8_t* screen = Screen().Bytes();
  const std::uint16_t* row320 = RowTable();
  std::array<int, kColumns> wave{};  // SinTableA[s + x], reading CosTableA past 255
  for (int x = 0; x < kColumns; ++x) wave[x] = SinTableA(s + x);

  for (int y = kFirstBand; y <= kLastBand; ++y) {
    std::uint8_t* out = BandRow(screen, y);
    const std::uint8_t* row = pic + RowStart320(y);
    const int sideways = SinTableA(s + y);
    const int yc = 2 * y * c;
    for (int x = 0; x < kColumns; ++x) {
      const int xn = x * n;
      const std::uint8_t a = Turn(yc - xn), b = Turn(yc + xn);
      out[x] = Shown(row[a]);
      out[kRowBytes + x] = Shown(picture.Get(Offset(row320[y + wave[x]] + x)));
      out[2 * kRowBytes + x] = Shown(picture.Get(Offset(row320[b] + x + sideways)));
    }
  }
}

void TwistFrameC() {
  const int s = SceneStep;
  const int c = CosTableA(s), n = SinTableA(s);
  // RowStart320[b] + a is at most 63680 + 255, always inside the picture.
  const std::uint8_t* pic = shell::RegionBytes(shell::Shell.ScreenBuffer1);
  std::uint8_t* screen = Screen().Bytes();
  const std::uint16_t* row320 = RowTable();

  for (int y = kFirstBand; y <= kLastBand; ++y) {
    std::uint8_t* out = BandRow(screen, y);
    const int yc = 3 * y * c;
    for (int x = 0; x < kColumns; ++x) {
      const int xn = x * n;
      const std::uint8_t a = Turn(yc - xn), b = Turn(yc + xn);
      const std::uint8_t* row = pic + row320[b];
      out[x] = Shown(row[a]);
      out[kRowBytes + x] = out[2 * kRowBytes + x] = Shown(row[x]);
    }
  }
}

namespace {

struct TwistPhase {
  void (*frame)();
  bool red_from_cosine;  // only the first phase moves red with the cosine
  std::uint8_t end_order;
};

constexpr std::array<TwistPhase, 4> kPhases = {{
    {TwistFrameA, true, 8},
    {TwistFrameB, false, 9},
    {TwistFrameC, false, 10},
    {TwistFrameA, false, 11},
}};

void TwistPalette(bool red_from_cosine) {
  const int s = SceneStep;
  const int red = (red_from_cosine ? CosTableA(s) : SinTableA(s)) >> 3;
  const int blue = SinTableA(s) >> 3;
  for (int i = 1; i <= 255; ++i) {
    SetPalette(i, (i >> 2) - red, (i + SinTableA(i)) >> 3, (i >> 3) + blue);
  }
}

}  // namespace

void TwistPhaseFrame(int phase) {
  const TwistPhase& p = kPhases[static_cast<std::size_t>(phase - 1)];
  SceneStep = static_cast<std::uint8_t>(4 * Row());
  p.frame();
  TwistPalette(p.red_from_cosine);
}

void TwistScene() {
  TwistEntry();
  for (int phase = 1; phase <= static_cast<int>(kPhases.size()); ++phase) {
    RunPhase(3, phase, kPhases[static_cast<std::size_t>(phase - 1)].end_order,
             [phase] { TwistPhaseFrame(phase); });
  }
}

}  // namespace korvai::scenes
