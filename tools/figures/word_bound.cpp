// The most any first picture can do for the warp's motto words: an upper bound on the figures
// word-figures measures for scene 2 (the share of the words' pixels 60 or more from the picture
// drawn under them, and their mean distance), over the same frames: every row of orders 4..6,
// eight frames a row, the same shivers and palettes.
//
// Why it is a bound. A word pixel at planar byte c of band y (rows 4y and 4y + 2, the only rows
// the words touch) lies over the colour the warp computed for column 79 - c of that band. The
// colours of columns x < 40 and 79 - x depend on each other and on nothing else of the screen:
//   colour(x)      = 15 + (A(x) + P) div 4        P = the byte at row 4y, column x, last frame
//   colour(79 - x) = 15 + (A(79 - x) + colour(x)) div 4
// where A = a + b is the sum of the two picture terms, a picture byte and a picture byte plus y,
// so y <= A <= 510 + y whatever the picture; P is last frame's colour(79 - x) plus 50 if that
// frame's word covered row 4y at column x (modulo 256). Each such pair of columns is thus a
// small machine whose state is P; letting A take any value of its range on every frame, freely
// (a picture can only choose among fewer), a dynamic programme over the frames finds the most
// word pixels any sequence of A can bring to the distance wanted. Its sum over the pairs bounds
// what any picture reaches. Each figure is the programme over its own frames (a phase, or a
// quarter of one for a single word) from the best state at their start.
//   word-bound DATA_DIR        (the data's second picture is loaded as the scene does; the
//                               first is not read)
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "pc/dos.h"
#include "pc/machine.h"
#include "player/output/control.h"
#include "scene_machine.h"
#include "scenes/conventions.h"
#include "scenes/motto_warp.h"
#include "shell/lettering.h"
#include "shell/screen.h"
#include "shell/tables.h"

namespace {

using namespace korvai;
using figures::kPlanarBytes;
using figures::Luminance;
using figures::Video;

constexpr int kFramesPerRow = 8;
constexpr int kFirstBand = 9, kLastBand = 89;
constexpr int kTop = 255;  // every state and colour lies in 0..255

// One frame as the bound sees it: the bytes its word covers and what each colour scores.
struct Frame {
  std::vector<int> bytes;             // planar offsets the word touches
  std::array<int, 256> hit{}, far{};  // per colour under a word pixel: distance, and 1 if >= 60
};

std::vector<Frame> Frames(int phase) {
  std::vector<Frame> frames;
  for (int row = 0; row < 64; ++row) {
    player::CurrentOrder = static_cast<std::uint8_t>(3 + phase);
    player::CurrentRow = static_cast<std::uint8_t>(row);
    for (int k = 0; k < kFramesPerRow; ++k) {
      Frame f;
      scenes::SceneStep = static_cast<std::uint8_t>(4 * row);
      scenes::MottoPalette(phase);
      const std::array<int, 256> lum = Luminance();
      for (int u = 0; u < 256; ++u) {
        f.hit[u] = std::abs(lum[(u + 50) & 0xFF] - lum[u]);
        f.far[u] = f.hit[u] >= 60;
      }
      const int shiver = scenes::RandomBelow(3);
      const scenes::MottoWord w = scenes::MottoWordAt(phase, scenes::SceneStep);
      std::fill(Video(), Video() + kPlanarBytes, std::uint8_t{0});
      shell::AddTextToScreen(static_cast<std::int16_t>(w.column + shiver),
                             static_cast<std::int16_t>(w.row), w.text);
      for (int o = 0; o < kPlanarBytes; ++o) {
        if (Video()[o] != 0) f.bytes.push_back(o);
      }
      frames.push_back(std::move(f));
    }
  }
  return frames;
}

// The largest g over [Low(v), High(v)] for every v, both ends non-decreasing in v.
template <typename Low, typename High>
std::array<long, 256> WindowMax(const std::array<long, 256>& g, Low low, High high) {
  std::array<long, 256> out{};
  std::deque<int> best;
  int next = 0;
  for (int v = 0; v <= kTop; ++v) {
    const int lo = std::max(0, low(v)), hi = std::min(kTop, high(v));
    for (; next <= hi; ++next) {
      while (!best.empty() && g[best.back()] <= g[next]) best.pop_back();
      best.push_back(next);
    }
    while (!best.empty() && best.front() < lo) best.pop_front();
    out[v] = best.empty() ? -1000000000L : g[best.front()];
  }
  return out;
}

// The bound over frames [first, last) for one pair of columns (x, 79 - x) of band y: the most
// of `score` its word pixels can gather, from the best state at the start.
template <typename Score>
long PairBound(const std::vector<Frame>& frames, int first, int last, int y, int x, Score score) {
  const int mirror = 79 - x;
  const int row0 = 80 * 4 * y, row2 = 80 * (4 * y + 2);
  std::array<long, 256> value{};  // by the state P at a frame's start
  const auto low = [y](int v) { return 15 + (y + v) / 4; };
  const auto high = [y](int v) { return 15 + (510 + y + v) / 4; };
  for (int t = last - 1; t >= first; --t) {
    const Frame& f = frames[static_cast<std::size_t>(t)];
    const auto covered = [&f](int o) {
      return std::binary_search(f.bytes.begin(), f.bytes.end(), o);
    };
    const int over_mirror = covered(row0 + mirror) + covered(row2 + mirror);  // under: colour(x)
    const int over_x = covered(row0 + x) + covered(row2 + x);  // under: colour(79 - x)
    const int fed = covered(row0 + x) ? 50 : 0;
    std::array<long, 256> g{};
    for (int v = 0; v <= kTop; ++v) g[v] = over_x * score(f, v) + value[(v + fed) & 0xFF];
    std::array<long, 256> h = WindowMax(g, low, high);  // by colour(x)
    for (int v = 0; v <= kTop; ++v) h[v] += over_mirror * score(f, v);
    value = WindowMax(h, low, high);  // by P
  }
  return *std::max_element(value.begin(), value.end());
}

struct Bound {
  long pixels = 0, far = 0, distance = 0;
};

Bound SpanBound(const std::vector<Frame>& frames, int first, int last) {
  Bound b;
  std::vector<bool> band(kLastBand + 1, false);
  for (int t = first; t < last; ++t) {
    for (int o : frames[static_cast<std::size_t>(t)].bytes) {
      ++b.pixels;
      band[static_cast<std::size_t>(o / 320)] = true;
    }
  }
  const auto far = [](const Frame& f, int v) { return static_cast<long>(f.far[v]); };
  const auto dist = [](const Frame& f, int v) { return static_cast<long>(f.hit[v]); };
  for (int y = kFirstBand; y <= kLastBand; ++y) {
    if (!band[static_cast<std::size_t>(y)]) continue;
    for (int x = 0; x < 40; ++x) {
      b.far += PairBound(frames, first, last, y, x, far);
      b.distance += PairBound(frames, first, last, y, x, dist);
    }
  }
  return b;
}

void Print(const char* what, const Bound& b) {
  const double n = static_cast<double>(std::max(1L, b.pixels));
  std::printf("%s: words at most %.1f, 60+ at most %.0f%%\n", what,
              static_cast<double>(b.distance) / n, 100.0 * static_cast<double>(b.far) / n);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: word-bound DATA_DIR\n");
    return 2;
  }
  figures::BootSceneMachine(argv[1]);
  shell::SetPlanarMode();
  for (int phase = 1; phase <= 3; ++phase) {
    const std::vector<Frame> frames = Frames(phase);
    const int n = static_cast<int>(frames.size());
    Print(("scene 2 phase " + std::to_string(phase)).c_str(), SpanBound(frames, 0, n));
    if (phase == 1) continue;
    for (int q = 0; q < 4; ++q) {
      const scenes::MottoWord w = scenes::MottoWordAt(phase, 64 * q);
      Print(("  \"" + std::string(w.text) + "\"").c_str(),
            SpanBound(frames, q * n / 4, (q + 1) * n / 4));
    }
  }
  return 0;
}
