#include "scenes/title_glow.h"

#include <array>
#include <cstring>

#include "scenes/conventions.h"
#include "scenes/scenes.h"
#include "shell/tables.h"

namespace korvai::scenes {

namespace {

using shell::CosTableA;
using shell::RowStart320;
using shell::RowStart80;
using shell::SinTableA;

constexpr int kPhases = 4;
constexpr std::array<int, kPhases + 1> kBlurDistance = {0, 3, 2, 1, 1};
constexpr std::array<std::uint8_t, kPhases + 1> kEndOrder = {0, 1, 2, 3, 4};

constexpr std::uint8_t kBoxCell = 255;
// Field rows 8..172 go to screen rows 36..365.
constexpr int kFirstShownRow = 18, kLastShownRow = 182, kShowLag = 10;

// The scene's random source inlined: the same generator as RandomFraction and RandomBelow,
// so that a frame's 16000 draws need no calls and can run side by side.
constexpr std::uint32_t kMultiplier = 134775813u;
inline std::uint32_t NextSeed(std::uint32_t seed) {
  return seed * kMultiplier + 1u;
}
// A fraction below 0.5 is a seed below 2^31.
constexpr std::uint32_t kHalf = 0x80000000u;

// k draws in one step: seed * multiplier[k] + increment[k].
struct Jump {
  std::array<std::uint32_t, kGlowColumns + 1> multiplier{};
  std::array<std::uint32_t, kGlowColumns + 1> increment{};
};
constexpr Jump MakeJump() {
  Jump jump;
  jump.multiplier[0] = 1;
  for (int k = 1; k <= kGlowColumns; ++k) {
    jump.multiplier[k] = jump.multiplier[k - 1] * kMultiplier;
    jump.increment[k] = jump.increment[k - 1] * kMultiplier + 1u;
  }
  return jump;
}
constexpr Jump kJump = MakeJump();

// One row of the blur whose neighbours all lie inside the buffer. In place: up and left
// already hold this pass's values, down and right do not. The left neighbour is always one
// of the last kD results, so those stay in registers. (No row above or below is this row.)
template <int kD>
void BlurRow(std::uint8_t* cell, const std::uint8_t* up, const std::uint8_t* down) {
  // What does not change while the row is worked (the rows above and below, and the right
  // neighbour, which the pass has not reached) summed first, side by side; only the left
  // neighbour then chains one result to the next.
  std::array<int, kGlowColumns> others;
  for (int x = 0; x < kGlowColumns; ++x) others[x] = down[x] + up[x] + cell[x + kD];
  std::array<int, kD> left{};
  for (int i = 0; i < kD; ++i) left[i] = cell[i - kD];
  for (int x = 0; x < kGlowColumns; ++x) {
    const int value = (others[x] + left[0]) >> 2;
    cell[x] = static_cast<std::uint8_t>(value);
    for (int i = 0; i + 1 < kD; ++i) left[i] = left[i + 1];
    left[kD - 1] = value;
  }
}

// The same through 16-bit offsets, for rows whose neighbours wrap past the buffer (read 0).
void BlurRowAtOffsets(Buffer& field, int here, int up, int down, int d) {
  for (int x = 0; x < kGlowColumns; ++x) {
    const int sum = field.Get(Offset(down + x)) + field.Get(Offset(up + x)) +
                    field.Get(Offset(here + x - d)) + field.Get(Offset(here + x + d));
    field.Set(Offset(here + x), sum >> 2);
  }
}

}  // namespace

void TitleGlowPalette() {
  for (int i = 0; i < 256; ++i) {
    // i + CosTableA[i] reaches 287: past 255 it reads CosTableA itself, as meant.
    SetPalette(i, i >> 4, (i + SinTableA(i + CosTableA(i))) >> 3, i >> 2);
  }
}

void TitleGlowSeed(int phase) {
  const int s = SceneStep;
  const std::uint8_t* mask = shell::RegionBytes(shell::Shell.ScreenBuffer1);
  std::uint8_t* field = shell::RegionBytes(shell::Shell.ScreenBuffer2);

  // The background seed of each cell of the current row.
  std::array<std::uint8_t, kGlowColumns> background{};
  std::array<int, kGlowColumns> wave{};  // phase 4: the part that depends on x
  if (phase == 4) {
    for (int x = 0; x < kGlowColumns; ++x) wave[x] = SinTableA(s) + SinTableA(s + x);
  } else {
    background.fill(static_cast<std::uint8_t>(255 - s));
  }

  std::uint32_t seed = RandomSeed;
  for (int y = 0; y < kGlowRows; ++y) {
    if (phase == 4) {
      const int row_wave = SinTableA(s + y + CosTableA(s));
      for (int x = 0; x < kGlowColumns; ++x) {
        background[x] = static_cast<std::uint8_t>(wave[x] + row_wave);
      }
    }
    const std::uint8_t* mask_row = mask + RowStart320(y);
    std::uint8_t* row = field + RowStart320(y);
    int x = 0;
    while (x < kGlowColumns) {
      // Between box cells every cell draws exactly once, so the seeds of such a run follow
      // from the first by jumps and need not wait for one another.
      const void* box = std::memchr(mask_row + x, kBoxCell, kGlowColumns - x);
      const int end = box != nullptr
                          ? static_cast<int>(static_cast<const std::uint8_t*>(box) - mask_row)
                          : kGlowColumns;
      const int run = end - x;
      for (int k = 0; k < run; ++k) {
        const std::uint32_t draw = kJump.multiplier[k + 1] * seed + kJump.increment[k + 1];
        // Branch-free: which half a draw falls in is a coin toss.
        const auto keep = static_cast<std::uint8_t>(0u - (draw >> 31));
        row[x + k] = static_cast<std::uint8_t>((row[x + k] & keep) | (background[x + k] & ~keep));
      }
      seed = kJump.multiplier[run] * seed + kJump.increment[run];
      x = end;
      if (x == kGlowColumns) break;
      // A box cell: a reseed draws once more for its brightness.
      seed = NextSeed(seed);
      if (seed < kHalf) {
        seed = NextSeed(seed);
        row[x] = static_cast<std::uint8_t>(255 - ((std::uint64_t{seed} * 12) >> 32));
      }
      ++x;
    }
  }
  RandomSeed = seed;
}

void TitleGlowBlur(int d) {
  Buffer field(shell::Shell.ScreenBuffer2);
  std::uint8_t* bytes = field.Bytes();
  constexpr int kLast = kGlowColumns - 1;
  constexpr int kEnd = static_cast<int>(shell::kBufferBytes);
  for (int y = 0; y < kGlowRows; ++y) {
    // Rows past either end of RowStart320 read the neighbouring tables, as meant.
    const int here = RowStart320(y);
    const int up = RowStart320(y - d);
    const int down = RowStart320(y + d);
    const bool inside =
        here >= d && here + kLast + d < kEnd && up + kLast < kEnd && down + kLast < kEnd;
    if (inside && d == 1) {
      BlurRow<1>(bytes + here, bytes + up, bytes + down);
    } else if (inside && d == 2) {
      BlurRow<2>(bytes + here, bytes + up, bytes + down);
    } else if (inside && d == 3) {
      BlurRow<3>(bytes + here, bytes + up, bytes + down);
    } else {
      BlurRowAtOffsets(field, here, up, down, d);
    }
  }
}

void TitleGlowShow() {
  const std::uint8_t* field = shell::RegionBytes(shell::Shell.ScreenBuffer2);
  std::uint8_t* screen = Screen().Bytes();
  for (int y = kFirstShownRow; y <= kLastShownRow; ++y) {
    const std::uint8_t* row = field + RowStart320(y - kShowLag);
    std::memcpy(screen + RowStart80(2 * y), row, kGlowColumns);
    std::memcpy(screen + RowStart80(2 * y + 1), row, kGlowColumns);
  }
}

void TitleGlowFrame(int phase) {
  const int row = Row();
  // The second phase runs the step backwards, so its background brightens over the pattern.
  SceneStep = static_cast<std::uint8_t>(phase == 2 ? 255 - 4 * row : 4 * row);
  TitleGlowSeed(phase);
  TitleGlowBlur(kBlurDistance[phase]);
  TitleGlowShow();
}

void TitleGlowScene() {
  TitleGlowPalette();
  for (int phase = 1; phase <= kPhases; ++phase) {
    RunPhase(1, phase, kEndOrder[phase], [phase] { TitleGlowFrame(phase); });
  }
}

}  // namespace korvai::scenes
