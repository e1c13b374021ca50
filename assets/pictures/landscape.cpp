// korvai.001: a sunset over layered mountains and a still lake, framed by pines. Rendered in
// floating point, then reduced to its own 256-colour palette. The wobbling scene pans it: a
// sideways shift runs on into the next picture row and a tall one reads the top rows again,
// so the picture tiles, its right edge continuing into its left and its bottom into its top.
// The same scene fills flash frames with colour 16, which is kept for a flash alone.
#include <algorithm>
#include <array>
#include <cmath>

#include "noise.h"
#include "pictures.h"
#include "quantize.h"

namespace korvai::assets {
namespace {

constexpr int kW = kPictureWidth, kH = kPictureHeight;
constexpr float kHorizonY = 128.0f;
constexpr float kSunX = 204.0f, kSunY = 101.0f, kSunRadius = 11.0f;
// Ordered dither strength: enough to hide steps between palette colours, small enough that
// flat areas still form runs.
constexpr float kDither = 0.018f;
// Columns over which the right edge fades into what continues the left one, and rows over
// which the bottom fades into the top.
constexpr float kSeamColumns = 40.0f;
constexpr int kSeamRows = 14;
// The flash: the sun's own white, at an entry no pixel uses.
constexpr int kFlashEntry = 16;
constexpr std::array<std::uint8_t, 3> kFlashRgb = {255, 247, 219};

// x taken into 0..320.
float Around(float x) {
  return x - std::floor(x / static_cast<float>(kW)) * static_cast<float>(kW);
}

Rgb Mix(const Rgb& a, const Rgb& b, float t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}
Rgb Add(const Rgb& a, const Rgb& b, float k) {
  return {a.r + b.r * k, a.g + b.g * k, a.b + b.b * k};
}
Rgb Scale(const Rgb& a, const Rgb& k) {
  return {a.r * k.r, a.g * k.g, a.b * k.b};
}

float SmoothStep(float e0, float e1, float x) {
  const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
  return t * t * (3.0f - 2.0f * t);
}

Rgb SkyGradient(float y) {
  struct Stop {
    float at;
    Rgb colour;
  };
  static constexpr std::array<Stop, 5> kStops = {{
      {0.00f, {0.07f, 0.07f, 0.23f}},
      {0.35f, {0.25f, 0.16f, 0.40f}},
      {0.65f, {0.68f, 0.32f, 0.40f}},
      {0.86f, {0.97f, 0.55f, 0.32f}},
      {1.00f, {1.00f, 0.76f, 0.45f}},
  }};
  const float t = std::clamp(y / kHorizonY, 0.0f, 1.0f);
  std::size_t i = 1;
  while (i + 1 < kStops.size() && t > kStops[i].at) ++i;
  const Stop& a = kStops[i - 1];
  const Stop& b = kStops[i];
  return Mix(a.colour, b.colour, (t - a.at) / (b.at - a.at));
}

constexpr Rgb kGlow = {1.0f, 0.55f, 0.25f};

float SunDistance(float x, float y) {
  return std::hypot(x - kSunX, y - kSunY);
}

// Faint stars in the darkest sky, at most one in each 12-pixel cell.
float Starlight(float x, float y) {
  const float fade = SmoothStep(64.0f, 8.0f, y);
  if (fade <= 0.0f) return 0.0f;
  const int cx = static_cast<int>(std::floor(x / 12.0f)),
            cy = static_cast<int>(std::floor(y / 12.0f));
  const std::uint32_t h = noise::Hash(cx, cy, 55u);
  if ((h & 3u) != 0) return 0.0f;
  const std::uint32_t h2 = noise::Hash(h), h3 = noise::Hash(h2);
  const float sx = (static_cast<float>(cx) + 0.15f + 0.7f * noise::ToUnit(h2)) * 12.0f;
  const float sy = (static_cast<float>(cy) + 0.15f + 0.7f * noise::ToUnit(h3)) * 12.0f;
  const float d2 = (x - sx) * (x - sx) + (y - sy) * (y - sy);
  return fade * (0.25f + 0.75f * noise::ToUnit(noise::Hash(h3))) * std::exp(-d2 / 0.5f);
}

Rgb SkyColour(float x, float y) {
  Rgb sky = Add(SkyGradient(y), {0.85f, 0.85f, 1.0f}, Starlight(x, y));
  const float d = SunDistance(x, y);
  sky = Add(sky, kGlow, 0.5f * std::exp(-d / 26.0f) + 0.22f * std::exp(-d / 90.0f));
  sky = Mix(sky, {1.0f, 0.96f, 0.84f}, SmoothStep(kSunRadius + 0.8f, kSunRadius - 0.8f, d));

  // Long streaks of cloud, lit from below by the low sun and pinker away from it.
  const float band = SmoothStep(6.0f, 30.0f, y) * SmoothStep(112.0f, 86.0f, y);
  if (band <= 0.0f) return sky;
  const float n = noise::Fbm(x / 95.0f, y / 13.0f, 5, 0.5f, 0, 0, 7u);
  const float n_below = noise::Fbm(x / 95.0f, (y + 2.5f) / 13.0f, 5, 0.5f, 0, 0, 7u);
  const float cover = SmoothStep(0.02f, 0.42f, n) * band;
  if (cover <= 0.0f) return sky;
  const float underside = std::clamp((n - n_below) * 6.0f + 0.5f, 0.0f, 1.0f);
  const float near_sun = std::exp(-d / 120.0f);
  const Rgb shadowed = {0.28f, 0.16f, 0.32f};
  const Rgb lit = Mix({0.88f, 0.46f, 0.52f}, {1.0f, 0.70f, 0.45f}, near_sun);
  const Rgb cloud =
      Mix(shadowed, lit,
          std::clamp(0.25f + 0.75f * underside * (0.4f + 0.6f * near_sun) + 0.3f * y / kHorizonY,
                     0.0f, 1.0f));
  return Mix(sky, cloud, 0.92f * cover);
}

struct Range {
  float base_px, amplitude_px, scale_px;
  std::uint32_t seed;
  Rgb colour;
  float mist;
};

// Far to near. The far ranges sit in the haze of the sunset; the nearest is a forested ridge.
constexpr std::array<Range, 4> kRanges = {{
    {30.0f, 44.0f, 70.0f, 101u, {0.62f, 0.40f, 0.52f}, 0.55f},
    {20.0f, 34.0f, 55.0f, 202u, {0.40f, 0.24f, 0.40f}, 0.45f},
    {10.0f, 24.0f, 45.0f, 303u, {0.22f, 0.13f, 0.27f}, 0.35f},
    {3.0f, 9.0f, 60.0f, 404u, {0.10f, 0.07f, 0.15f}, 0.12f},
}};

// Peaky ridge profile in about [0, 1]: a broad swell plus creased fractal detail.
float Ridge(float x, std::uint32_t seed) {
  float detail = 0.0f, amplitude = 0.5f;
  for (int i = 0; i < 5; ++i) {
    const float scale = static_cast<float>(1 << i);
    const float crest =
        1.0f - std::abs(noise::Value1(x * scale, seed + static_cast<std::uint32_t>(i)));
    detail += amplitude * crest * crest;
    amplitude *= 0.5f;
  }
  return 0.5f * (0.5f + 0.5f * noise::Value1(x * 0.5f, seed + 17u)) + 0.55f * detail;
}

// Small conifers along the nearest ridge, one every few pixels.
float Treeline(float x) {
  float top = 0.0f;
  const int cell = static_cast<int>(std::floor(x / 4.0f));
  for (int c = cell - 1; c <= cell + 1; ++c) {
    const std::uint32_t h = noise::Hash(c, 5, 909u);
    const float centre = (static_cast<float>(c) + 0.3f + 0.4f * noise::ToUnit(h)) * 4.0f;
    const float height = 3.0f + 5.0f * noise::ToUnit(noise::Hash(h));
    top = std::max(top, height - std::abs(x - centre) * 2.4f);
  }
  return top;
}

float RangeHeightAt(std::size_t layer, float x) {
  const Range& r = kRanges[layer];
  // The ranges dip into a saddle where the sun sets.
  const float saddle = 1.0f - 0.55f * std::exp(-((x - kSunX) * (x - kSunX)) / (70.0f * 70.0f));
  float h = (r.base_px + r.amplitude_px * Ridge(x / r.scale_px, r.seed)) * saddle;
  if (layer + 1 == kRanges.size()) h += Treeline(x);
  return h;
}

// A profile made to repeat every picture width: near the left edge it turns into what follows
// the right edge.
template <typename Profile>
float Tiled(float x, Profile profile) {
  const float a = Around(x);
  const float t = SmoothStep(kSeamColumns, 0.0f, a);
  return profile(a) + (profile(a + static_cast<float>(kW)) - profile(a)) * t;
}

float RangeHeight(std::size_t layer, float x) {
  return Tiled(x, [layer](float at) { return RangeHeightAt(layer, at); });
}

// Everything above the water line: sky, then the ranges in front of it.
Rgb SceneAbove(float x, float y) {
  const Rgb haze =
      Add(SkyGradient(kHorizonY - 4.0f), kGlow, 0.3f * std::exp(-std::abs(x - kSunX) / 80.0f));
  for (std::size_t layer = kRanges.size(); layer-- > 0;) {
    const float top = kHorizonY - RangeHeight(layer, x);
    if (y < top) continue;
    const Range& r = kRanges[layer];
    const float above_water = kHorizonY - y;
    Rgb c = Mix(r.colour, haze, r.mist * std::exp(-above_water / 9.0f));
    // A warm rim along the crest, strongest near the sun.
    const float rim = SmoothStep(2.5f, 0.0f, y - top) * std::exp(-std::abs(x - kSunX) / 60.0f);
    return Add(c, kGlow, 0.45f * rim);
  }
  return SkyColour(x, y);
}

Rgb Water(float x, float y) {
  const float depth = y - kHorizonY;  // rows below the water line
  // Waves stretch wide and flatten towards the horizon, as seen in perspective.
  const float wave = noise::Fbm(x / (18.0f + depth * 1.6f), std::pow(depth + 2.0f, 1.35f) / 2.2f, 3,
                                0.5f, 0, 0, 31u);
  const float sway = 0.4f + depth * 0.05f;
  const Rgb reflected = SceneAbove(x + wave * sway * 6.0f, kHorizonY - depth + wave * sway * 2.0f);
  Rgb c = Scale(reflected, {0.78f, 0.80f, 0.92f});
  c = Mix(c, {0.06f, 0.05f, 0.14f}, 0.55f * depth / (kH - kHorizonY));
  // Glitter: the sun's path across the ripples.
  const float path = std::exp(-std::pow((x - kSunX) / (5.0f + depth * 0.5f), 2.0f));
  const float sparkle = SmoothStep(0.05f, 0.35f, wave);
  return Add(c, {1.0f, 0.78f, 0.5f}, path * sparkle * 0.75f);
}

struct Pine {
  float x, base_y, height, width;
  std::uint32_t seed;
};

constexpr std::array<Pine, 7> kPines = {{
    {16.0f, 196.0f, 150.0f, 50.0f, 1u},
    {44.0f, 194.0f, 112.0f, 40.0f, 2u},
    {68.0f, 197.0f, 76.0f, 29.0f, 3u},
    {88.0f, 199.0f, 46.0f, 19.0f, 4u},
    {304.0f, 197.0f, 106.0f, 38.0f, 5u},
    {280.0f, 199.0f, 66.0f, 25.0f, 6u},
    {263.0f, 201.0f, 36.0f, 15.0f, 7u},
}};

bool InPine(const Pine& p, float x, float y) {
  const float t = (p.base_y - y) / p.height;
  if (t < 0.0f || t > 1.0f) return false;
  const float dx = std::abs(x - p.x);
  if (t < 0.1f) return dx < p.width * 0.06f;  // trunk
  // Tiers of branches, each flaring out at its lower edge, ragged at the tips.
  const float tiers = 7.0f * t + 0.3f;
  const float flare = 0.55f + 0.45f * (1.0f - (tiers - std::floor(tiers)));
  const float ragged = 0.88f + 0.24f * noise::Value1(y * 0.9f, p.seed);
  return dx < 0.5f * p.width * (1.0f - t) * flare * ragged;
}

float BankHeight(float x) {
  return Tiled(x, [](float at) {
    const float left = 24.0f * SmoothStep(120.0f, 0.0f, at);
    const float right = 20.0f * SmoothStep(250.0f, 320.0f, at);
    return std::max(left, right) + 2.5f * noise::Value1(at / 9.0f, 77u) - 1.0f;
  });
}

Rgb Scene(float x, float y) {
  const Rgb dark = {0.025f, 0.02f, 0.05f};
  if (y > kH - BankHeight(x)) return dark;
  for (const Pine& p : kPines) {
    for (const float shift : {-static_cast<float>(kW), 0.0f, static_cast<float>(kW)}) {
      if (InPine(p, Around(x) + shift, y)) return dark;
    }
  }
  return y < kHorizonY ? SceneAbove(x, y) : Water(x, y);
}

Rgb Sample(float x, float y) {
  // Four samples a pixel on a rotated grid smooth the silhouettes.
  static constexpr std::array<std::array<float, 2>, 4> kSamples = {
      {{0.375f, 0.125f}, {0.875f, 0.375f}, {0.125f, 0.625f}, {0.625f, 0.875f}}};
  Rgb sum;
  for (const auto& s : kSamples) sum = Add(sum, Scene(x + s[0], y + s[1]), 0.25f);
  return sum;
}

// Takes the least used colour out (its pixels go to the nearest other colour) and puts the
// flash at its entry, moving the colours from there on one place up.
void KeepFlashEntry(IndexedImage& picture) {
  constexpr int kLast = 255;
  auto channel = [&](int entry, int c) { return int{picture.palette_rgb[entry * 3 + c]}; };
  int nearest = 0, best = 1 << 30;
  for (int i = 0; i < kLast; ++i) {
    int d = 0;
    for (int c = 0; c < 3; ++c)
      d += (channel(i, c) - channel(kLast, c)) * (channel(i, c) - channel(kLast, c));
    if (d < best) {
      best = d;
      nearest = i;
    }
  }
  for (std::uint8_t& p : picture.pixels) {
    if (p == kLast) p = static_cast<std::uint8_t>(nearest);
    if (p >= kFlashEntry) ++p;
  }
  for (int i = kLast; i > kFlashEntry; --i) {
    for (int c = 0; c < 3; ++c)
      picture.palette_rgb[i * 3 + c] = picture.palette_rgb[(i - 1) * 3 + c];
  }
  for (int c = 0; c < 3; ++c) picture.palette_rgb[kFlashEntry * 3 + c] = kFlashRgb[c];
}

}  // namespace

std::vector<std::uint8_t> MakeLandscapePicture() {
  std::vector<Rgb> image(kPicturePixels);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      const float fx = static_cast<float>(x), fy = static_cast<float>(y);
      Rgb c = Sample(fx, fy);
      // The left edge fades in from what would follow the right one.
      const float t = SmoothStep(kSeamColumns, 0.0f, fx);
      if (t > 0.0f) c = Mix(c, Sample(fx + static_cast<float>(kW), fy), t);
      image[y * kW + x] = c;
    }
  }
  // The bottom rows fade into the top row above them, so row 199 runs on into row 0.
  for (int y = kH - kSeamRows; y < kH; ++y) {
    const float t = SmoothStep(static_cast<float>(kH - kSeamRows), static_cast<float>(kH),
                               static_cast<float>(y) + 1.0f);
    for (int x = 0; x < kW; ++x) image[y * kW + x] = Mix(image[y * kW + x], image[x], t);
  }
  IndexedImage indexed = Quantize(image, kW, kDither);
  KeepFlashEntry(indexed);
  return EncodePcx(indexed.pixels, indexed.palette_rgb);
}

}  // namespace korvai::assets
