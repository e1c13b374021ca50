// korvai.000: soft hills with "kVx" standing large out of them. The picture is never shown as
// it is: the warp and the twist read its bytes as intensities and the landscape scene as
// terrain heights and colours, so it is a smooth height field and nothing else: large shapes,
// a range of heights the landscape can show, and no fine texture, which those scenes would
// turn into noise.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <vector>

#include "noise.h"
#include "pictures.h"

namespace korvai::assets {
namespace {

constexpr int kW = kPictureWidth, kH = kPictureHeight;

struct Stroke {
  float ax, ay, bx, by;
};

// The group's letters as pen strokes in pixels: k (with ascender), V (capital), x (x-height),
// across most of the picture so the scenes that bend it still show them whole.
constexpr std::array<Stroke, 7> kStrokes = {{
    {92, 34, 92, 156},     // k stem
    {100, 124, 140, 84},   // k arm
    {112, 112, 144, 156},  // k leg
    {160, 38, 192, 156},   // V left
    {224, 38, 192, 156},   // V right
    {242, 84, 290, 156},   // x falling
    {290, 84, 242, 156},   // x rising
}};
constexpr float kStrokeRadiusPx = 11.0f;
// The letters' shoulders fall over this many pixels either side of the stroke's edge.
constexpr float kShoulderPx = 9.0f;
constexpr float kTerraces = 3.0f;
// Byte levels: the hills spread about the ground level, the letters' tops above them. The
// landscape scene adds colours in 8-bit sums, which wrap above 255, and puts heights above
// about 140 off the top of its image; the twist shows bytes from 224 up as dark. The warp
// and the twist change colour from one byte value to the next, so the range is kept to what
// shows the shapes and no more.
constexpr float kGround = 90.0f, kHillRange = 30.0f, kTopLevel = 130.0f;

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

// How much of a letter stands at a point, 0..1: a rounded ridge along each stroke.
float LetterHeight(float x, float y) {
  float d = 1e9f;
  for (const Stroke& s : kStrokes) d = SmoothMin(d, SegmentDistance(x, y, s), 6.0f);
  return SmoothStep(-kShoulderPx, kShoulderPx, kStrokeRadiusPx - d);
}

// Rolling hills, 0..1: two octaves of noise a few cells across, wrapping at the picture's
// edges like the map the landscape scene flies over, raised from the top and bottom edges to
// the middle, and cut into broad terraces. The scenes' palettes change colour from one byte
// value to the next, so wide flat steps with soft risers read calmer than an even slope.
float HillHeight(float x, float y) {
  const float u = x / kW, v = y / kH;
  const float hills = noise::Fbm(u * 3.0f, v * 2.0f, 2, 0.45f, 3, 2, 11u);
  const float swell = std::sin(3.14159265f * v);
  const float h = std::clamp(0.1f + 0.4f * swell + 0.6f * hills, 0.0f, 1.0f) * kTerraces;
  const float step = std::floor(h);
  return (step + SmoothStep(0.7f, 1.0f, h - step)) / kTerraces;
}

// A separable box blur run three times, close to a Gaussian: rounds off what the letters'
// fillets and the noise's lattice leave behind.
std::vector<float> Soften(std::vector<float> map, int radius) {
  std::vector<float> next(map.size(), 0.0f);
  for (int pass = 0; pass < 3; ++pass) {
    for (int horizontal = 0; horizontal < 2; ++horizontal) {
      for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
          float sum = 0.0f;
          for (int k = -radius; k <= radius; ++k) {
            const int sx = horizontal ? std::clamp(x + k, 0, kW - 1) : x;
            const int sy = horizontal ? y : std::clamp(y + k, 0, kH - 1);
            sum += map[static_cast<std::size_t>(sy * kW + sx)];
          }
          next[static_cast<std::size_t>(y * kW + x)] = sum / static_cast<float>(2 * radius + 1);
        }
      }
      map.swap(next);
    }
  }
  return map;
}

}  // namespace

std::vector<std::uint8_t> MakeReliefPicture() {
  std::vector<float> height(kPicturePixels, 0.0f);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      const float fx = static_cast<float>(x), fy = static_cast<float>(y);
      const float letter = LetterHeight(fx, fy);
      // The letters rise to the top of the range, above any hill.
      const float ground = kGround + kHillRange * (HillHeight(fx, fy) - 0.5f);
      height[static_cast<std::size_t>(y * kW + x)] = ground + (kTopLevel - ground) * letter;
    }
  }
  height = Soften(std::move(height), 2);
  std::vector<std::uint8_t> pixels(kPicturePixels, 0);
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    pixels[i] = static_cast<std::uint8_t>(std::lround(std::clamp(height[i], 0.0f, 255.0f)));
  }
  std::vector<std::uint8_t> palette(kPaletteBytes, 0);
  for (int i = 0; i < 256; ++i) {
    for (int c = 0; c < 3; ++c) palette[i * 3 + c] = static_cast<std::uint8_t>(i);
  }
  return EncodePcx(pixels, palette);
}

}  // namespace korvai::assets
