#include "scenes/greetings.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "scenes/conventions.h"
#include "scenes/scenes.h"
#include "shell/lettering.h"
#include "shell/screen.h"
#include "shell/tables.h"

namespace korvai::scenes {

GreetingsState Greetings;

namespace {

using shell::RowStart320;
using shell::SinTableB;

constexpr int kFirstDepth = 20, kLastDepth = 79;
constexpr int kColumns = 80;
constexpr int kRowBytes = 80;
constexpr int kStreakSteps = 30;
constexpr std::size_t kShownBytes = 32000;  // the 400 visible planar rows
constexpr int kPairBytes = 2 * kRowBytes;

// The image with each pair of rows (an even row and the odd one below) interleaved byte by
// byte: a streak step writes one value to two rows, in most streaks to such a pair, and here
// that is a single 16-bit store instead of two stores a row apart.
std::array<std::uint8_t, shell::kBufferBytes> Paired;

void PairRows(const std::uint8_t* image, std::uint8_t* paired) {
  for (std::size_t pair = 0; pair < shell::kBufferBytes / kPairBytes; ++pair) {
    const std::uint8_t* even = image + pair * kPairBytes;
    const std::uint8_t* odd = even + kRowBytes;
    std::uint8_t* out = paired + pair * kPairBytes;
    for (int x = 0; x < kRowBytes; ++x) {
      out[2 * x] = even[x];
      out[2 * x + 1] = odd[x];
    }
  }
}

void UnpairRows(const std::uint8_t* paired, std::uint8_t* image) {
  for (std::size_t pair = 0; pair < shell::kBufferBytes / kPairBytes; ++pair) {
    const std::uint8_t* in = paired + pair * kPairBytes;
    std::uint8_t* even = image + pair * kPairBytes;
    std::uint8_t* odd = even + kRowBytes;
    for (int x = 0; x < kRowBytes; ++x) {
      even[x] = in[2 * x];
      odd[x] = in[2 * x + 1];
    }
  }
}

// A byte halved, twice over in a 16-bit word: a step's value for both rows of a pair.
constexpr std::array<std::uint16_t, 256> kHalvedTwice = [] {
  std::array<std::uint16_t, 256> table{};
  for (int v = 0; v < 256; ++v) table[v] = static_cast<std::uint16_t>((v >> 1) * 0x0101);
  return table;
}();

// Where the image's byte at `offset` lies in the paired copy.
std::size_t PairedAt(unsigned offset) {
  const unsigned row = offset / kRowBytes, column = offset % kRowBytes;
  return (row / 2) * kPairBytes + 2 * column + (row & 1);
}

// SinTableB read past 255 reaches SinTableLong, whose words are signed.
int SignedSinTableB(int i) {
  return static_cast<std::int16_t>(SinTableB(i));
}

struct Greeting {
  std::string_view line_one;
  std::string_view line_two;
};

// Orders 11..13, each with its first half (rows below 32) and second half (above 32).
constexpr std::array<std::array<Greeting, 2>, 3> kGreetings = {{
    {{{" we do", "l0ve.."}, {" jx oqo", "vantrel"}}},
    {{{"pilsto", " duna!"}, {"tirva 77", " merdo"}}},
    {{{"zel ruk", "kastelumo"}, {"vorniska", "felbro"}}},
}};
constexpr int kFirstGreetingOrder = 11;

}  // namespace

void GreetingsEntry() {
  shell::SetPlanarMode();
  shell::CopyBuffer(shell::Shell.ScreenBuffer2, shell::Shell.ScreenBuffer3);
  shell::ClearBuffer(shell::Shell.ScreenBuffer2);
  Greetings = {};
}

void ChooseGreetingLines() {
  const int order = Order();
  const int row = Row();
  const int pattern = order - kFirstGreetingOrder;
  if (pattern < 0 || pattern >= static_cast<int>(kGreetings.size()) || row == 32) return;
  const Greeting& g = kGreetings[static_cast<std::size_t>(pattern)][row > 32 ? 1 : 0];
  Greetings.LineOne = g.line_one;
  Greetings.LineTwo = g.line_two;
}

void LandscapeFrame() {
  const int s = SceneStep;
  const std::uint8_t* pic = shell::RegionBytes(shell::Shell.ScreenBuffer1);
  std::uint8_t* image = shell::RegionBytes(shell::Shell.ScreenBuffer2);
  // RowStart320 as raw words: a row index of -175 .. 139 stays inside the block, reading
  // CosTableLong below 0 (a small offset that puts the streak at the top), as meant.
  const std::uint16_t* row320 = shell::TableBlock.data() + shell::kRowStart320;
  const int lift = RowStart320(2 * static_cast<int>(SinTableB(s)));

  std::uint8_t* paired = Paired.data();
  PairRows(image, paired);
  for (int Y = kFirstDepth; Y <= kLastDepth; ++Y) {
    // s + Y is not reduced here: past 255 it reads SinTableLong, as meant.
    const int P = RowStart320(Y + SignedSinTableB(s + Y) + 30) + Y;
    const int t = SinTableB((s + Y) & 0xFF);
    // Row index 42 .. 124 keeps both picture reads below 51000.
    const std::uint8_t c = pic[s + P - t + 60];
    const std::uint8_t* heights = pic + lift + P + 2 * s + 60 - 2 * t;
    // Where the depth row's streaks start, found first: the streaks themselves then need not
    // wait for the reads of heights and tables.
    std::array<std::uint32_t, kColumns> starts;
    for (int X = 0; X < kColumns; ++X) {
      const std::uint16_t D = Offset(row320[Y + 60 - heights[X]] + X);
      // The first step's offset, wrapped once; the whole streak then ends by 49439. Step k
      // writes rows 2k and 2k + 1 below its row, in its column.
      starts[X] = static_cast<std::uint32_t>(PairedAt(Offset(D + 2 * kRowBytes)));
    }
    for (int X = 0; X < kColumns; ++X) {
      std::uint8_t* w = paired + starts[X];
      // An 8-bit sum, wrapping before the halving.
      const auto step = [c](std::uint8_t above) {
        return static_cast<std::uint8_t>(static_cast<std::uint8_t>(above + c) >> 1);
      };
      if ((starts[X] & 1) == 0) {
        // An even row: both rows of a step are one pair.
#pragma GCC unroll 10
        for (int k = 0; k < kStreakSteps; ++k) {
          std::uint8_t* pair = w + k * kPairBytes;
          const std::uint16_t both = kHalvedTwice[static_cast<std::uint8_t>(pair[0] + c)];
          std::memcpy(pair, &both, sizeof both);
        }
      } else {
        // An odd row (a streak at the very top): a pair's second row and the next one's first.
        for (int k = 0; k < kStreakSteps; ++k, w += kPairBytes) {
          const std::uint8_t v = step(w[0]);
          w[0] = v;
          w[kPairBytes - 1] = v;
        }
      }
    }
  }
  UnpairRows(paired, image);

  const auto x_one = static_cast<std::int16_t>(RandomBelow(3));
  shell::BlendTextIntoBuffer(x_one, static_cast<std::int16_t>(SinTableB(s) + 90),
                             Greetings.LineOne);
  const auto x_two = static_cast<std::int16_t>(RandomBelow(3));
  shell::BlendTextIntoBuffer(x_two, static_cast<std::int16_t>(SinTableB(s) + 104),
                             Greetings.LineTwo);

  std::memcpy(Screen().Bytes(), image, kShownBytes);
  std::memset(image, 0, kShownBytes);
}

void SetGreetingsStep() {
  switch (Order()) {
    case 11:
      SceneStep = Row();
      break;
    case 12:
      SceneStep = static_cast<std::uint8_t>(Row() + 63);
      break;
    case 13:
      SceneStep = static_cast<std::uint8_t>(Row() + 127);
      break;
    default:
      break;  // any other position keeps the step
  }
}

void GreetingsPalette() {
  const int s = SceneStep;
  const int h = SignedSinTableB(s + 128);
  const int blue = SinTableB(s) >> 2;
  for (int i = 1; i <= 255; ++i) {
    // i + h runs -7 .. 263, reading CosTableA below 0 and SinTableLong past 255, as meant.
    SetPalette(i, (i >> 2) + (h >> 1), (i + SignedSinTableB(i + h)) >> 2, (i >> 2) + blue);
  }
}

void GreetingsFrame() {
  ChooseGreetingLines();
  LandscapeFrame();
  SetGreetingsStep();
  GreetingsPalette();
}

void GreetingsScene() {
  GreetingsEntry();
  RunPhase(4, 1, 14, GreetingsFrame);
}

}  // namespace korvai::scenes
