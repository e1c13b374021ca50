// Small deterministic noise for the picture generators: integer hashing only, so the same
// bytes come out on every run and every build.
#pragma once

#include <cmath>
#include <cstdint>

namespace korvai::assets::noise {

// A well-mixed 32-bit integer hash (two multiply-xorshift rounds).
inline std::uint32_t Hash(std::uint32_t x) {
  x ^= x >> 16;
  x *= 0x7FEB352Du;
  x ^= x >> 15;
  x *= 0x846CA68Bu;
  x ^= x >> 16;
  return x;
}

inline std::uint32_t Hash(int ix, int iy, std::uint32_t seed) {
  return Hash(static_cast<std::uint32_t>(ix) ^ Hash(static_cast<std::uint32_t>(iy) ^ Hash(seed)));
}

// Maps the top 24 bits of a hash to [-1, 1].
inline float ToSigned(std::uint32_t h) {
  return static_cast<float>(h >> 8) * (2.0f / 16777215.0f) - 1.0f;
}

inline float ToUnit(std::uint32_t h) {
  return static_cast<float>(h >> 8) * (1.0f / 16777215.0f);
}

// Quintic fade: continuous second derivative, so shaded slopes show no lattice creases.
inline float Fade(float t) {
  return t * t * t * (t * (t * 6.0f - 15.0f) + 10.0f);
}

inline int Wrap(int i, int period) {
  if (period <= 0) return i;
  const int m = i % period;
  return m < 0 ? m + period : m;
}

// Gradient noise in about [-0.7, 0.7]. A positive period wraps the lattice on that axis, so a
// picture a whole number of cells across tiles without a seam.
inline float Gradient(float x, float y, int period_x, int period_y, std::uint32_t seed) {
  const float fx = std::floor(x), fy = std::floor(y);
  const int ix = static_cast<int>(fx), iy = static_cast<int>(fy);
  const float tx = x - fx, ty = y - fy;
  auto corner = [&](int dx, int dy) {
    const std::uint32_t h = Hash(Wrap(ix + dx, period_x), Wrap(iy + dy, period_y), seed);
    const float gx = ToSigned(h), gy = ToSigned(Hash(h));
    return gx * (tx - static_cast<float>(dx)) + gy * (ty - static_cast<float>(dy));
  };
  const float u = Fade(tx), v = Fade(ty);
  const float top = corner(0, 0) + (corner(1, 0) - corner(0, 0)) * u;
  const float bottom = corner(0, 1) + (corner(1, 1) - corner(0, 1)) * u;
  return top + (bottom - top) * v;
}

// Fractal sum of `octaves` layers, each at twice the frequency (and period) of the last.
inline float Fbm(float x, float y, int octaves, float gain, int period_x, int period_y,
                 std::uint32_t seed) {
  float sum = 0.0f, amplitude = 1.0f, frequency = 1.0f;
  for (int i = 0; i < octaves; ++i) {
    sum += amplitude * Gradient(x * frequency, y * frequency, period_x << i, period_y << i,
                                seed + static_cast<std::uint32_t>(i) * 101u);
    amplitude *= gain;
    frequency *= 2.0f;
  }
  return sum;
}

// One-dimensional value noise in [-1, 1], smooth in x.
inline float Value1(float x, std::uint32_t seed) {
  const float fx = std::floor(x);
  const int ix = static_cast<int>(fx);
  const float a = ToSigned(Hash(ix, 0, seed)), b = ToSigned(Hash(ix + 1, 0, seed));
  return a + (b - a) * Fade(x - fx);
}

}  // namespace korvai::assets::noise
