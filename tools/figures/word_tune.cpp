// Tunes the full bytes of the first picture's words' band for the warp's motto words: the
// colour under a word pixel wraps to the ramp's dark end only from 206 on, and a few of those
// colours wrap onto bright entries instead; which colour a pair of columns lands on, frame by
// frame, depends on the exact sum of its picture terms (see word_bound.cpp). Lowering a band
// byte by a few levels moves those sums, and so the words' pixels on and off the colours that
// stand out. Coordinate ascent over the band's bytes that the words' columns read: each byte
// in turn takes the value, of a few below 255, that brings the most word pixels to 60 levels
// or more over scene 2's frames (word-figures' frames: eight a row, its shivers). It prints
// the band's bytes below 255 as a C++ table for the picture's generator, and the figures on
// these frames and on others (seven and nine frames a row, other shivers) it was not tuned on.
//   word-tune DATA_DIR SWEEPS > assets/pictures/band_tuning.h
// The bytes it may change: those of 240 or more in rows 21..72 (below the twist's letters), to
// values of 240 or more, which the twist shows wrapped dark as the band's full bytes (its
// palette entries 16..31; below 16 its red goes negative and wraps bright).
// It scores a change on a model of the frames pair by pair, checked against the frames.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string_view>
#include <vector>

#include "pc/dos.h"
#include "pc/machine.h"
#include "player/output/control.h"
#include "scene_machine.h"
#include "scenes/conventions.h"
#include "scenes/motto_warp.h"
#include "shell/lettering.h"
#include "shell/picture.h"
#include "shell/screen.h"
#include "shell/tables.h"

namespace {

using namespace korvai;
using figures::kPlanarBytes;
using figures::Luminance;
using figures::Video;

constexpr int kLeast = 240;  // the least band byte the twist shows dark without red

std::uint8_t* Picture() {
  return shell::RegionBytes(shell::Shell.ScreenBuffer1);
}

// One run of scene 2's three phases: per frame, the word's bytes and the palette's luminance.
struct Frame {
  int phase, row;
  std::vector<int> bytes;
};
struct Run {
  std::uint32_t seed;
  std::vector<Frame> frames;
};

Run MakeRun(std::uint32_t seed, int frames_per_row) {
  Run run{seed, {}};
  scenes::RandomSeed = seed;
  for (int phase = 1; phase <= 3; ++phase) {
    for (int row = 0; row < 64; ++row) {
      for (int k = 0; k < frames_per_row; ++k) {
        Frame f{phase, row, {}};
        const int shiver = scenes::RandomBelow(3);
        const scenes::MottoWord w = scenes::MottoWordAt(phase, (4 * row) & 0xFF);
        std::fill(Video(), Video() + kPlanarBytes, std::uint8_t{0});
        shell::AddTextToScreen(static_cast<std::int16_t>(w.column + shiver),
                               static_cast<std::int16_t>(w.row), w.text);
        for (int o = 0; o < kPlanarBytes; ++o) {
          if (Video()[o] != 0) f.bytes.push_back(o);
        }
        run.frames.push_back(std::move(f));
      }
    }
  }
  return run;
}

// The luminance tables by phase and step, as each frame leaves the palette.
std::array<std::array<std::array<int, 256>, 256>, 4> gLum;

struct Score {
  std::array<long, 4> pixels{}, far{}, distance{};
  long Far() const { return far[1] + far[2] + far[3]; }
};

Score Evaluate(const Run& run) {
  Score score;
  std::fill(Video(), Video() + 65536, std::uint8_t{0});
  scenes::RandomSeed = run.seed;
  for (const Frame& f : run.frames) {
    player::CurrentOrder = static_cast<std::uint8_t>(3 + f.phase);
    player::CurrentRow = static_cast<std::uint8_t>(f.row);
    scenes::SceneStep = static_cast<std::uint8_t>(4 * f.row);
    switch (f.phase) {
      case 1:
        scenes::MottoFrameTitle();
        break;
      case 2:
        scenes::MottoFrameLine1();
        break;
      default:
        scenes::MottoFrameLine2();
        break;
    }
    const std::array<int, 256>& lum = gLum[f.phase][(4 * f.row) & 0xFF];
    for (int o : f.bytes) {
      const std::uint8_t after = Video()[o];
      const int d = std::abs(lum[after] - lum[static_cast<std::uint8_t>(after - 50)]);
      ++score.pixels[f.phase];
      score.far[f.phase] += d >= 60;
      score.distance[f.phase] += d;
    }
  }
  return score;
}

void Print(const char* what, const Score& s) {
  std::fprintf(stderr, "%s:", what);
  for (int p = 1; p <= 3; ++p) {
    const double n = static_cast<double>(std::max(1L, s.pixels[p]));
    std::fprintf(stderr, "  phase %d %.1f, 60+ %.1f%%", p, static_cast<double>(s.distance[p]) / n,
                 100.0 * static_cast<double>(s.far[p]) / n);
  }
  std::fprintf(stderr, "\n");
}

// The same frames pair by pair (see word_bound.cpp): the colours of columns x and 79 - x of a
// band depend only on each other, on their picture terms and on the byte the last frame left at
// row 4y, column x. A byte's change is scored by running again only the pairs that read it.
class PairModel {
 public:
  explicit PairModel(const Run& run) : run_(run) {
    for (std::size_t t = 0; t < run.frames.size(); ++t) {
      for (int o : run.frames[t].bytes) {
        const int y = o / 320, c = o % 80;
        const int x = std::min(c, 79 - c);
        pairs_.insert({y, x});
      }
    }
    index_.resize(64000);
    for (const auto& [y, x] : pairs_) {
      Pair pair{y, x, {}, {}, {}, 0};
      const int frames = static_cast<int>(run.frames.size());
      pair.a.resize(static_cast<std::size_t>(frames));
      pair.m.resize(static_cast<std::size_t>(frames));
      pair.cover.resize(static_cast<std::size_t>(frames));
      for (int t = 0; t < frames; ++t) {
        const Frame& f = run.frames[static_cast<std::size_t>(t)];
        const auto has = [&f](int o) {
          return std::binary_search(f.bytes.begin(), f.bytes.end(), o);
        };
        const int row0 = 320 * y, row2 = 320 * y + 160;
        const int over_m = has(row0 + 79 - x) + has(row2 + 79 - x);
        const int over_x = has(row0 + x) + has(row2 + x);
        pair.cover[static_cast<std::size_t>(t)] = {over_m, over_x, has(row0 + x) ? 50 : 0};
      }
      pairs.push_back(std::move(pair));
    }
    for (std::size_t i = 0; i < pairs.size(); ++i) {
      for (int t = 0; t < static_cast<int>(run.frames.size()); ++t) Terms(i, t);
      pairs[i].score = Simulate(pairs[i]);
    }
  }
  long Total() const {
    long n = 0;
    for (const Pair& p : pairs) n += p.score;
    return n;
  }
  // The change in the total if picture byte o took value v (the picture is left as it was).
  long Try(int o, std::uint8_t v) {
    std::uint8_t& byte = Picture()[o];
    const std::uint8_t kept = byte;
    byte = v;
    long delta = 0;
    std::vector<std::pair<std::size_t, int>> touched(index_[static_cast<std::size_t>(o)].begin(),
                                                     index_[static_cast<std::size_t>(o)].end());
    std::set<std::size_t> changed;
    for (const auto& [i, t] : touched) changed.insert(i);
    for (std::size_t i : changed) {
      Pair copy = pairs[i];
      for (const auto& [j, t] : touched) {
        if (j == i) TermsInto(copy, t);
      }
      delta += Simulate(copy) - pairs[i].score;
    }
    byte = kept;
    return delta;
  }
  void Set(int o, std::uint8_t v) {
    Picture()[o] = v;
    std::vector<std::pair<std::size_t, int>> touched(index_[static_cast<std::size_t>(o)].begin(),
                                                     index_[static_cast<std::size_t>(o)].end());
    std::set<std::size_t> changed;
    for (const auto& [i, t] : touched) {
      Terms(i, t);
      changed.insert(i);
    }
    for (std::size_t i : changed) pairs[i].score = Simulate(pairs[i]);
  }
  std::vector<int> Candidates() const {
    std::vector<int> out;
    for (int o = 21 * 320; o < 73 * 320; ++o) {
      if (!index_[static_cast<std::size_t>(o)].empty() && Picture()[o] >= kLeast) out.push_back(o);
    }
    return out;
  }

 private:
  struct Cover {
    int over_m, over_x, fed;
  };
  struct Pair {
    int y, x;
    std::vector<int> a, m;  // picture terms a + b of column x and of column 79 - x, by frame
    std::vector<Cover> cover;
    long score;
  };

  static int Word(int table, int index) {
    return static_cast<std::int16_t>(shell::TableBlock[static_cast<std::size_t>(table + index)]);
  }
  // Terms a + b of column x of band y in frame t, and the picture offsets they read.
  int TermSum(int phase, int s, int y, int x, std::array<int, 3>& reads) const {
    const std::uint8_t* pic = Picture();
    const int row_shift = shell::SinTableLong(phase == 3 ? s + x : x);
    const int column_index = s + shell::CosTableLong(phase == 1 ? x : s - x);
    const auto a_off = static_cast<std::uint16_t>(Word(shell::kRowStart320, y - row_shift) + x -
                                                  Word(shell::kSinTableLong, y + column_index));
    const auto p_off = static_cast<std::uint16_t>(shell::RowStart320(y) + x + (phase == 1 ? 0 : s));
    const int p = p_off < 64000 ? pic[p_off] : 0;
    const int b_shift = shell::SinTableLong(phase == 1 ? y : s);
    const auto b_off = static_cast<std::uint16_t>(Word(shell::kRowStart320, p + y) + x + b_shift);
    reads = {a_off, p_off, b_off};
    const int a = a_off < 64000 ? pic[a_off] : 0;
    const int b = (b_off < 64000 ? pic[b_off] : 0) + y;
    return a + b;
  }
  void TermsInto(Pair& pair, int t) {
    const Frame& f = run_.frames[static_cast<std::size_t>(t)];
    const int s = (4 * f.row) & 0xFF;
    std::array<int, 3> reads{};
    pair.a[static_cast<std::size_t>(t)] = TermSum(f.phase, s, pair.y, pair.x, reads);
    pair.m[static_cast<std::size_t>(t)] = TermSum(f.phase, s, pair.y, 79 - pair.x, reads);
  }
  void Terms(std::size_t i, int t) {
    Pair& pair = pairs[i];
    const Frame& f = run_.frames[static_cast<std::size_t>(t)];
    const int s = (4 * f.row) & 0xFF;
    for (int column : {pair.x, 79 - pair.x}) {
      std::array<int, 3> reads{};
      const int sum = TermSum(f.phase, s, pair.y, column, reads);
      (column == pair.x ? pair.a : pair.m)[static_cast<std::size_t>(t)] = sum;
      for (int o : reads) {
        if (o < 64000) index_[static_cast<std::size_t>(o)].insert({i, t});
      }
    }
  }
  long Simulate(const Pair& pair) const {
    long score = 0;
    int state = 0;
    for (std::size_t t = 0; t < pair.a.size(); ++t) {
      const Frame& f = run_.frames[t];
      const std::array<int, 256>& lum = gLum[f.phase][(4 * f.row) & 0xFF];
      const int cx = 15 + ((pair.a[t] + state) >> 2);
      const int cm = 15 + ((pair.m[t] + cx) >> 2);
      const Cover& c = pair.cover[t];
      if (c.over_m) score += c.over_m * (std::abs(lum[(cx + 50) & 0xFF] - lum[cx]) >= 60);
      if (c.over_x) score += c.over_x * (std::abs(lum[(cm + 50) & 0xFF] - lum[cm]) >= 60);
      state = (cm + c.fed) & 0xFF;
    }
    return score;
  }

  const Run& run_;
  std::set<std::pair<int, int>> pairs_;
  std::vector<std::set<std::pair<std::size_t, int>>> index_;

 public:
  std::vector<Pair> pairs;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: word-tune DATA_DIR SWEEPS\n");
    return 2;
  }
  figures::BootSceneMachine(argv[1]);
  shell::LoadPicture("korvai.000", shell::Shell.ScreenBuffer1);
  shell::SetPlanarMode();
  for (int phase = 1; phase <= 3; ++phase) {
    for (int s = 0; s < 256; ++s) {
      scenes::SceneStep = static_cast<std::uint8_t>(s);
      scenes::MottoPalette(phase);
      gLum[static_cast<std::size_t>(phase)][static_cast<std::size_t>(s)] = Luminance();
    }
  }
  const Run tune = MakeRun(0, 8);
  const std::array<Run, 3> checks = {MakeRun(12345, 8), MakeRun(777, 7), MakeRun(4242, 9)};
  Print("tuned on, before", Evaluate(tune));
  for (const Run& r : checks) Print("check, before", Evaluate(r));

  PairModel model(tune);
  std::fprintf(stderr, "pair model: %ld pixels 60+ (the frames: %ld)\n", model.Total(),
               Evaluate(tune).Far());
  const std::vector<int> candidates = model.Candidates();
  std::fprintf(stderr, "%zu candidate bytes\n", candidates.size());
  constexpr std::array<int, 12> kValues = {255, 254, 253, 252, 251, 250,
                                           249, 248, 246, 244, 242, 240};
  for (int sweep = 0; sweep < std::atoi(argv[2]); ++sweep) {
    int changed = 0;
    for (int o : candidates) {
      long best = 0;
      int chosen = -1;
      for (int v : kValues) {
        if (v == Picture()[o]) continue;
        const long delta = model.Try(o, static_cast<std::uint8_t>(v));
        if (delta > best) {
          best = delta;
          chosen = v;
        }
      }
      if (chosen >= 0) {
        model.Set(o, static_cast<std::uint8_t>(chosen));
        ++changed;
      }
    }
    std::fprintf(stderr, "sweep %d: %d bytes changed, pair model %ld, frames %ld\n", sweep + 1,
                 changed, model.Total(), Evaluate(tune).Far());
    Print("tuned on", Evaluate(tune));
    for (const Run& r : checks) Print("check", Evaluate(r));
  }
  std::vector<int> tuned;
  for (int o = 21 * 320; o < 73 * 320; ++o) {
    if (Picture()[o] >= kLeast && Picture()[o] < 255) tuned.push_back(o);
  }
  std::printf(
      "// The first picture's words' band, tuned for the warp's motto words: the bytes below 255,\n"
      "// as row, column, byte. Written by build/tools/word-tune (tools/figures/word_tune.cpp);\n"
      "// run it again on the build's data after any change to the picture.\n"
      "#pragma once\n\n#include <array>\n#include <cstdint>\n\n"
      "namespace korvai::assets {\n\n"
      "struct BandByte {\n  std::uint8_t row;\n  std::uint16_t column;\n  std::uint8_t "
      "value;\n};\n\n"
      "inline constexpr std::array<BandByte, %zu> kBandTuning = {{\n",
      tuned.size());
  for (int o : tuned) std::printf("    {%d, %d, %d},\n", o / 320, o % 320, Picture()[o]);
  std::printf("}};\n\n}  // namespace korvai::assets\n");
  return 0;
}
