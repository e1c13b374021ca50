// korvai.000: a greyscale relief lit from the upper left with "kVx" raised out of it. The
// scenes read each byte as brightness, and one of them as terrain height, so the picture is
// built as a height field first and its brightness leans on that height.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <vector>

#include "noise.h"
#include "pictures.h"

namespace korvai::assets {
namespace {

constexpr int kW = kPictureWidth, kH = kPictureHeight;
// Shaded at twice the resolution and averaged down, so steep bevels and crests don't alias
// into speckle.
constexpr int kSub = 2;
constexpr int kFineW = kW * kSub, kFineH = kH * kSub;
constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;

struct Stroke {
  float ax, ay, bx, by;
};

// The letters as pen strokes in pixels: k (with ascender), V (capital), x (x-height).
constexpr std::array<Stroke, 7> kStrokes = {{
    {72, 50, 72, 136},    // k stem
    {78, 113, 114, 84},   // k arm
    {90, 104, 116, 136},  // k leg
    {140, 54, 168, 136},  // V left
    {196, 54, 168, 136},  // V right
    {224, 84, 260, 136},  // x falling
    {260, 84, 224, 136},  // x rising
}};
constexpr float kStrokeRadiusPx = 7.5f;
constexpr float kBevelPx = 5.0f;
constexpr float kLetterRisePx = 18.0f;

float SegmentDistance(float px, float py, const Stroke& s) {
  const float dx = s.bx - s.ax, dy = s.by - s.ay;
  const float t =
      std::clamp(((px - s.ax) * dx + (py - s.ay) * dy) / (dx * dx + dy * dy), 0.0f, 1.0f);
  return std::hypot(px - (s.ax + t * dx), py - (s.ay + t * dy));
}

// Polynomial smooth minimum: joins strokes with a fillet instead of a crease.
float SmoothMin(float a, float b, float k) {
  const float h = std::clamp(0.5f + 0.5f * (b - a) / k, 0.0f, 1.0f);
  return b + (a - b) * h - k * h * (1.0f - h);
}

float SmoothStep(float e0, float e1, float x) {
  const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
  return t * t * (3.0f - 2.0f * t);
}

// Height of the lettering in [0, 1]: a soft bevel up to a flat top.
float LetterHeight(float x, float y) {
  float d = 1e9f;
  for (const Stroke& s : kStrokes) d = SmoothMin(d, SegmentDistance(x, y, s), 3.0f);
  const float inside_px = kStrokeRadiusPx - d;
  return SmoothStep(-1.0f, kBevelPx, inside_px);
}

// Signed distance in y to a curve, wrapped so the map tiles vertically.
float WrappedDy(float y, float curve_y) {
  float dy = y - curve_y;
  if (dy < -kH * 0.5f) dy += kH;
  if (dy > kH * 0.5f) dy -= kH;
  return dy;
}

// Ridged fractal noise: crests where each octave crosses zero, finer crests growing mainly on
// the big ones, as erosion leaves them. Softened at the crest so shading stays smooth.
float Ridged(float u, float v, int octaves, int period_x, int period_y, std::uint32_t seed) {
  float sum = 0.0f, amplitude = 1.0f, weight = 1.0f;
  for (int i = 0; i < octaves; ++i) {
    const float scale = static_cast<float>(1 << i);
    const float g = noise::Gradient(u * scale, v * scale, period_x << i, period_y << i,
                                    seed + static_cast<std::uint32_t>(i) * 7u) /
                    0.7f;
    const float crest = 1.0f - std::sqrt(g * g + 0.004f / scale);
    const float ridge = crest * crest * weight;
    sum += amplitude * ridge;
    weight = std::clamp(ridge * 1.5f, 0.0f, 1.0f);
    amplitude *= 0.5f;
  }
  return sum;
}

// A mountain range along the top, rolling hills across the middle carrying the lettering, and
// a valley near the bottom, all wrapping at the picture edges so the map tiles when flown over.
float TerrainHeight(float x, float y) {
  const float u = x / kW, v = y / kH;
  const float hills = noise::Fbm(u * 4.0f, v * 3.0f, 4, 0.4f, 4, 3, 11u);
  const float ridge_y =
      16.0f + 6.0f * std::sin(kTwoPi * u + 0.5f) + 4.0f * std::sin(kTwoPi * 3.0f * u);
  const float ridge_dy = WrappedDy(y, ridge_y);
  const float range = std::exp(-(ridge_dy * ridge_dy) / (30.0f * 30.0f));
  const float peaks = Ridged(u * 6.0f, v * 4.0f, 3, 6, 4, 23u);
  const float valley_y =
      172.0f + 7.0f * std::sin(kTwoPi * u + 2.0f) + 4.0f * std::sin(kTwoPi * 2.0f * u + 1.3f);
  const float valley_dy = WrappedDy(y, valley_y);
  const float valley = std::exp(-(valley_dy * valley_dy) / (20.0f * 20.0f));
  return 18.0f * hills + range * (10.0f + 22.0f * peaks) - 14.0f * valley;
}

// Fine-grid lookups wrap, like the terrain itself.
float At(const std::vector<float>& map, int x, int y) {
  return map[noise::Wrap(y, kFineH) * kFineW + noise::Wrap(x, kFineW)];
}

float Bilinear(const std::vector<float>& map, float x, float y) {
  const float fx = std::floor(x), fy = std::floor(y);
  const int ix = static_cast<int>(fx), iy = static_cast<int>(fy);
  const float tx = x - fx, ty = y - fy;
  const float top = At(map, ix, iy) + (At(map, ix + 1, iy) - At(map, ix, iy)) * tx;
  const float bottom = At(map, ix, iy + 1) + (At(map, ix + 1, iy + 1) - At(map, ix, iy + 1)) * tx;
  return top + (bottom - top) * ty;
}

// Heights in picture pixels, sampled on the fine grid.
std::vector<float> HeightMap() {
  std::vector<float> height(kFineW * kFineH, 0.0f);
  for (int y = 0; y < kFineH; ++y) {
    for (int x = 0; x < kFineW; ++x) {
      const float fx = (static_cast<float>(x) + 0.5f) / kSub - 0.5f;
      const float fy = (static_cast<float>(y) + 0.5f) / kSub - 0.5f;
      // The letters stand on their own level top rather than following the ground.
      const float letter = LetterHeight(fx, fy);
      height[y * kFineW + x] = TerrainHeight(fx, fy) * (1.0f - letter) + kLetterRisePx * letter;
    }
  }
  return height;
}

// Diffuse light with soft shadows, blended with elevation so high ground reads brighter; one
// value a picture pixel.
std::vector<float> Shade(const std::vector<float>& height) {
  const auto [low_it, high_it] = std::minmax_element(height.begin(), height.end());
  const float low = *low_it, span = std::max(*high_it - low, 1.0f);
  // Light from the upper left, 45 degrees above the horizon.
  const float lx = -0.5f, ly = -0.5f, lz = 0.71f;
  const float ground_len = std::hypot(lx, ly);
  const float step_x = lx / ground_len, step_y = ly / ground_len, rise_per_px = lz / ground_len;
  std::vector<float> brightness(kPicturePixels, 0.0f);
  for (int y = 0; y < kFineH; ++y) {
    for (int x = 0; x < kFineW; ++x) {
      const float fx = static_cast<float>(x), fy = static_cast<float>(y);
      const float h = At(height, x, y);
      const float hx = 0.5f * kSub * (At(height, x + 1, y) - At(height, x - 1, y));
      const float hy = 0.5f * kSub * (At(height, x, y + 1) - At(height, x, y - 1));
      const float diffuse =
          std::max(0.0f, (-hx * lx - hy * ly + lz) / std::sqrt(hx * hx + hy * hy + 1.0f));
      // Soft shadow: how far the terrain towards the light pokes above the light ray, marched
      // a picture pixel at a time.
      float blocked = 0.0f;
      for (int step = 1; step <= 40; ++step) {
        const float s = static_cast<float>(step);
        const float over = Bilinear(height, fx + step_x * s * kSub, fy + step_y * s * kSub) -
                           (h + s * rise_per_px);
        blocked = std::max(blocked, over / (1.0f + 0.35f * s));
      }
      const float lit = diffuse * (1.0f - 0.5f * SmoothStep(0.0f, 2.0f, blocked));
      const float elevation = (h - low) / span;
      brightness[(y / kSub) * kW + x / kSub] +=
          (0.75f * lit + 0.25f * elevation) / static_cast<float>(kSub * kSub);
    }
  }
  return brightness;
}

std::vector<std::uint8_t> ToLevels(const std::vector<float>& brightness) {
  // Stretch so the picture spans nearly the whole ramp, ignoring the extreme 0.3% either end.
  std::vector<float> sorted = brightness;
  std::sort(sorted.begin(), sorted.end());
  const float b_low = sorted[sorted.size() * 3 / 1000];
  const float b_high = sorted[sorted.size() - 1 - sorted.size() * 3 / 1000];
  // Only the brightest 2% go to 192 and up: a lone byte that high costs two bytes in PCX and
  // smooth slopes make few runs, so this keeps the file within 64 KiB. Two linear pieces
  // meeting there keep the mid-tones even.
  const float b_knee = sorted[sorted.size() * 98 / 100];
  constexpr float kKnee = 188.0f;
  std::vector<std::uint8_t> pixels(kPicturePixels, 0);
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    const float b = std::clamp(brightness[i], b_low, b_high);
    const float level = b < b_knee ? kKnee * (b - b_low) / (b_knee - b_low)
                                   : kKnee + (255.0f - kKnee) * (b - b_knee) / (b_high - b_knee);
    pixels[i] = static_cast<std::uint8_t>(std::lround(level));
  }
  return pixels;
}

}  // namespace

std::vector<std::uint8_t> MakeReliefPicture() {
  std::vector<std::uint8_t> palette(kPaletteBytes, 0);
  for (int i = 0; i < 256; ++i) {
    for (int c = 0; c < 3; ++c) palette[i * 3 + c] = static_cast<std::uint8_t>(i);
  }
  return EncodePcx(ToLevels(Shade(HeightMap())), palette);
}

}  // namespace korvai::assets
