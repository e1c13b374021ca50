#include "quantize.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <numeric>

namespace korvai::assets {
namespace {

constexpr int kColours = 256;
constexpr int kRefineRounds = 4;

float Channel(const Rgb& c, int axis) {
  return axis == 0 ? c.r : (axis == 1 ? c.g : c.b);
}

float DistanceSquared(const Rgb& a, const Rgb& b) {
  const float dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
  return dr * dr + dg * dg + db * db;
}

// Lexicographic from `axis` on: equal keys are equal colours, so the split does not depend on
// how the sort happens to order ties.
bool Less(const Rgb& a, const Rgb& b, int axis) {
  for (int k = 0; k < 3; ++k) {
    const int c = (axis + k) % 3;
    const float x = Channel(a, c), y = Channel(b, c);
    if (x != y) return x < y;
  }
  return false;
}

struct Box {
  std::size_t begin = 0, end = 0;
  double error = 0.0;  // summed squared distance from the mean
  int axis = 0;        // the channel with the widest spread
  Rgb mean;
};

Box Measure(std::span<const Rgb> colours, std::size_t begin, std::size_t end) {
  Box box;
  box.begin = begin;
  box.end = end;
  std::array<double, 3> sum = {}, sum_sq = {};
  for (std::size_t i = begin; i < end; ++i) {
    for (int c = 0; c < 3; ++c) {
      const double v = Channel(colours[i], c);
      sum[c] += v;
      sum_sq[c] += v * v;
    }
  }
  const double n = static_cast<double>(end - begin);
  double widest = -1.0;
  for (int c = 0; c < 3; ++c) {
    const double spread = sum_sq[c] - sum[c] * sum[c] / n;
    box.error += spread;
    if (spread > widest) {
      widest = spread;
      box.axis = c;
    }
  }
  box.mean = {static_cast<float>(sum[0] / n), static_cast<float>(sum[1] / n),
              static_cast<float>(sum[2] / n)};
  return box;
}

// Splits the box with the most error at its median until there are enough boxes.
std::vector<Rgb> MedianCut(std::vector<Rgb> colours) {
  std::vector<Box> boxes = {Measure(colours, 0, colours.size())};
  while (boxes.size() < kColours) {
    std::size_t worst = 0;
    for (std::size_t i = 1; i < boxes.size(); ++i) {
      if (boxes[i].error > boxes[worst].error) worst = i;
    }
    const Box box = boxes[worst];
    if (box.error <= 0.0) break;  // every box already holds a single colour
    const auto first = colours.begin() + static_cast<std::ptrdiff_t>(box.begin);
    const auto last = colours.begin() + static_cast<std::ptrdiff_t>(box.end);
    std::sort(first, last, [&](const Rgb& a, const Rgb& b) { return Less(a, b, box.axis); });
    const std::size_t middle = box.begin + (box.end - box.begin) / 2;
    boxes[worst] = Measure(colours, box.begin, middle);
    boxes.push_back(Measure(colours, middle, box.end));
  }
  std::vector<Rgb> palette;
  for (const Box& box : boxes) palette.push_back(box.mean);
  palette.resize(kColours);
  return palette;
}

int Nearest(const std::vector<Rgb>& palette, const Rgb& colour) {
  int best = 0;
  float best_distance = DistanceSquared(palette[0], colour);
  for (int i = 1; i < kColours; ++i) {
    const float d = DistanceSquared(palette[i], colour);
    if (d < best_distance) {
      best_distance = d;
      best = i;
    }
  }
  return best;
}

void Refine(std::span<const Rgb> image, std::vector<Rgb>& palette) {
  for (int round = 0; round < kRefineRounds; ++round) {
    std::vector<std::array<double, 4>> sums(kColours, {0.0, 0.0, 0.0, 0.0});
    for (const Rgb& colour : image) {
      auto& s = sums[Nearest(palette, colour)];
      s[0] += colour.r;
      s[1] += colour.g;
      s[2] += colour.b;
      s[3] += 1.0;
    }
    for (int i = 0; i < kColours; ++i) {
      if (sums[i][3] == 0.0) continue;
      palette[i] = {static_cast<float>(sums[i][0] / sums[i][3]),
                    static_cast<float>(sums[i][1] / sums[i][3]),
                    static_cast<float>(sums[i][2] / sums[i][3])};
    }
  }
}

// The VGA DAC keeps six bits a channel. Snapping to those levels (stored scaled back to 8 bits)
// makes the picture look the same whether a reader uses the bytes as they are or shifts them.
std::uint8_t ToDacByte(float value) {
  const long level = std::lround(std::clamp(value, 0.0f, 1.0f) * 63.0f);
  return static_cast<std::uint8_t>((level * 255 + 31) / 63);
}

constexpr std::array<std::array<int, 8>, 8> kBayer = {{
    {0, 32, 8, 40, 2, 34, 10, 42},
    {48, 16, 56, 24, 50, 18, 58, 26},
    {12, 44, 4, 36, 14, 46, 6, 38},
    {60, 28, 52, 20, 62, 30, 54, 22},
    {3, 35, 11, 43, 1, 33, 9, 41},
    {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37},
    {63, 31, 55, 23, 61, 29, 53, 21},
}};

}  // namespace

IndexedImage Quantize(std::span<const Rgb> image, int width, float dither) {
  std::vector<Rgb> palette = MedianCut(std::vector<Rgb>(image.begin(), image.end()));
  Refine(image, palette);
  std::vector<std::uint8_t> dac_bytes(kColours * 3, 0);
  for (int i = 0; i < kColours; ++i) {
    for (int c = 0; c < 3; ++c) dac_bytes[i * 3 + c] = ToDacByte(Channel(palette[i], c));
    palette[i] = {dac_bytes[i * 3] / 255.0f, dac_bytes[i * 3 + 1] / 255.0f,
                  dac_bytes[i * 3 + 2] / 255.0f};
  }

  std::vector<int> chosen(image.size(), 0);
  std::vector<int> uses(kColours, 0);
  for (std::size_t i = 0; i < image.size(); ++i) {
    const int x = static_cast<int>(i % width), y = static_cast<int>(i / width);
    const float offset = (static_cast<float>(kBayer[y & 7][x & 7]) + 0.5f) / 32.0f - 1.0f;
    const Rgb& c = image[i];
    chosen[i] =
        Nearest(palette, {c.r + offset * dither, c.g + offset * dither, c.b + offset * dither});
    ++uses[chosen[i]];
  }

  // Most used colours get the low numbers: in PCX a lone pixel of index 0xC0 or above costs
  // two bytes, so this keeps the file small.
  std::vector<int> order(kColours, 0);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return uses[a] > uses[b]; });
  std::vector<std::uint8_t> renumber(kColours, 0);
  IndexedImage out;
  out.palette_rgb.assign(kColours * 3, 0);
  for (int rank = 0; rank < kColours; ++rank) {
    renumber[order[rank]] = static_cast<std::uint8_t>(rank);
    for (int c = 0; c < 3; ++c) out.palette_rgb[rank * 3 + c] = dac_bytes[order[rank] * 3 + c];
  }
  out.pixels.resize(image.size());
  for (std::size_t i = 0; i < image.size(); ++i) out.pixels[i] = renumber[chosen[i]];
  return out;
}

}  // namespace korvai::assets
