// korvai.000: terraced hills with the group's letters, "kVx", in them twice. The picture is
// never shown as it is: the warp and the twist read its bytes as intensities, the landscape
// scene as terrain heights and colours, so the picture is laid out for what each of them reads.
//  - The warp shows columns 0..79 of rows 0..100, the twist the same columns of rows 4..151
//    four pixels wide; that strip holds the letters small and narrow, dark on a bright ground,
//    low in it (rows 74..150), so they read once stretched.
//  - The warp's motto words add 50 to the screen byte under them. Its colours are one ramp, in
//    which 50 steps are only about 28 levels of luminance; a word stands out only where the byte
//    under it is 206 or more and the addition wraps it to the ramp's dark end (or its green
//    entries 2..4). The warp reaches 206 only from a picture of full bytes around the band's
//    row (term a, rows 23..69 for the words' bands 31..61) and where the feedback term leads
//    (term b: a byte p at row y sends it to row p + y, which for p = 255 is offset
//    80 (p + y - 200), picture rows 21..29). So rows 0..49 are full white, and so are the
//    columns of rows 50..72 that no landscape frame reads (at their left for the warp's term a,
//    at their right, where the warp's later phases take their feedback byte from): the words'
//    band. (No picture brings every word pixel to 60 levels: tools/figures/word_bound.cpp.)
//    Which colour a word pixel lands on, frame by frame, hangs on the exact sum of the warp's
//    picture terms, and some colours of 206 and more wrap onto bright entries instead: the
//    band's bytes that the words' columns read are tuned a few levels below 255 (down to 240,
//    which the twist still shows dark), from a table written by tools/figures/word_tune.cpp.
//  - The twist shows the band's bytes wrapped (255 + 32), as a dark band, and draws a third of
//    its lines from the strip as it is (rows moved by a wave): the letters stand in the band's
//    top, rows 1..20 of the strip, at 207, which the twist shows as its brightest unwrapped
//    pink (207 + 32 = 239). The words read none of those rows; a letter byte in rows 21..69
//    would cost them their wrap (the first two words, "beEr is" and "of", read rows 23..54).
//  - The landscape reads heights from rows 50..159 and colours from rows 50..126, columns
//    64..330. A height above the depth row's Y + 60 sends its streak to the top of the image,
//    a colour of 128 or more wraps its 8-bit sums to black; so those rows stay under a
//    ceiling, and the big letters stand in them as plateaus at the ceiling. The ceiling starts
//    at 80, the least Y + 60 that reads those rows, so no streak goes to the top.
//  - Above and below those rows the ceiling lifts, to give the warp and the twist their range.
// Flat plateaus with short, steep shoulders: the scenes' palettes change colour from one byte
// value to the next, so slopes read as noise and flats as shapes.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <vector>

#include "band_tuning.h"
#include "noise.h"
#include "pictures.h"

namespace korvai::assets {
namespace {

constexpr int kW = kPictureWidth, kH = kPictureHeight;

struct Stroke {
  float ax, ay, bx, by;
};

// The big letters, for the landscape: k (with ascender), V (capital), x (x-height).
constexpr std::array<Stroke, 7> kBigStrokes = {{
    {92, 40, 92, 150},     // k stem
    {100, 124, 140, 84},   // k arm
    {112, 112, 144, 150},  // k leg
    {160, 44, 192, 150},   // V left
    {224, 44, 192, 150},   // V right
    {242, 84, 290, 150},   // x falling
    {290, 84, 242, 150},   // x rising
}};
constexpr float kBigRadiusPx = 10.0f;

// The small letters in the strip the warp and the twist show, drawn narrow: those scenes
// stretch a picture column to four pixels and a row to about two screen lines.
constexpr std::array<Stroke, 7> kSmallStrokes = {{
    {10, 74, 10, 150},   // k stem
    {12, 133, 27, 109},  // k arm
    {16, 126, 28, 150},  // k leg
    {33, 77, 42, 150},   // V left
    {51, 77, 42, 150},   // V right
    {56, 108, 72, 150},  // x falling
    {72, 108, 56, 150},  // x rising
}};
constexpr float kSmallRadiusPx = 7.0f;
constexpr float kSmallSquash = 2.2f;  // a column counts this much more than a row

// The same letters again in the words' band, for the twist (see the top of the file): bright
// cut-outs of the band, in its rows 1..20 and columns 0..83, above the rows the words read.
constexpr std::array<Stroke, 7> kBandStrokes = {{
    {7.5f, 1.0f, 7.5f, 18.0f},     // k stem
    {9.5f, 13.2f, 24.5f, 6.5f},    // k arm
    {14.5f, 11.0f, 25.5f, 18.0f},  // k leg
    {31.65f, 1.7f, 41.1f, 18.0f},  // V left
    {50.55f, 1.7f, 41.1f, 18.0f},  // V right
    {56.5f, 6.5f, 72.0f, 18.0f},   // x falling
    {72.0f, 6.5f, 56.5f, 18.0f},   // x rising
}};
constexpr float kBandRadiusPx = 3.8f;
constexpr int kBandLettersRight = 84;   // the first column they leave alone
constexpr int kBandLettersBottom = 21;  // and the first row, which the words read
constexpr float kBandLetterByte = 207.0f;

float SmoothStep(float e0, float e1, float x) {
  const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
  return t * t * (3.0f - 2.0f * t);
}

float SegmentDistance(float px, float py, const Stroke& s, float squash) {
  const float ax = s.ax * squash, bx = s.bx * squash, x = px * squash;
  const float dx = bx - ax, dy = s.by - s.ay;
  const float t = std::clamp(((x - ax) * dx + (py - s.ay) * dy) / (dx * dx + dy * dy), 0.0f, 1.0f);
  return std::hypot(x - (ax + t * dx), py - (s.ay + t * dy));
}

// How much of a letter stands at a point, 0..1, with a shoulder `edge` pixels wide.
template <std::size_t N>
float Letters(float x, float y, const std::array<Stroke, N>& strokes, float radius, float squash,
              float edge) {
  float d = 1e9f;
  for (const Stroke& s : strokes) d = std::min(d, SegmentDistance(x, y, s, squash));
  return SmoothStep(-edge, edge, radius - d);
}

// The highest byte a row may hold (see the top of the file): open above and below the rows
// the landscape reads, under its ceiling inside them.
float Ceiling(float y) {
  constexpr float kOpen = 216.0f, kLow = 80.0f;
  const float ceiling = kLow + 0.55f * std::max(0.0f, y - 100.0f);
  const float above = SmoothStep(48.0f, 36.0f, y), below = SmoothStep(160.0f, 172.0f, y);
  return ceiling + (kOpen - ceiling) * std::max(above, below);
}

// Rolling hills, 0..1, cut into broad terraces with short risers: two octaves of noise that
// wrap at the picture's edges like the map the landscape flies over.
float Terraces(float x, float y) {
  constexpr float kSteps = 4.0f;
  const float hills = noise::Fbm(x / kW * 3.0f, y / kH * 2.0f, 2, 0.45f, 3, 2, 11u);
  const float h = std::clamp(0.5f + 0.9f * hills, 0.0f, 0.999f) * kSteps;
  const float step = std::floor(h);
  return (step + SmoothStep(0.8f, 1.0f, h - step)) / kSteps;
}

// The words' band (see the top of the file): whole rows 0..49, then on rows 50..72 the columns
// that no landscape frame reads, with a margin of four: those left of the first column it reads
// on the row (from the table) and those right of its last one (268 + the row's distance from
// row 50, a column further each row).
constexpr int kBandFirstRow = 0, kBandOpenRows = 50, kBandLastRow = 72;
constexpr std::array<int, kBandLastRow - kBandOpenRows + 1> kBandLeftColumns = {
    232, 108, 108, 86, 86, 72, 72, 68, 56, 56, 46, 46, 44, 32, 32, 28, 20, 20, 12, 8, 12, 0, 0};

bool InWordBand(int x, int y) {
  if (y < kBandFirstRow || y > kBandLastRow) return false;
  if (y < kBandOpenRows) return true;
  return x < kBandLeftColumns[static_cast<std::size_t>(y - kBandOpenRows)] ||
         x >= 272 + (y - kBandOpenRows);
}

}  // namespace

std::vector<std::uint8_t> MakeReliefPicture() {
  std::vector<std::uint8_t> pixels(kPicturePixels, 0);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      const float fx = static_cast<float>(x) + 0.5f, fy = static_cast<float>(y) + 0.5f;
      // Share of the row's ceiling: the hills between a third and four fifths of it, the big
      // letters at the ceiling itself.
      // Inside the landscape's rows the shoulders are wider: a fall of more than a streak's
      // height between neighbouring depth rows leaves a black gap behind the edge.
      const float soft = SmoothStep(40.0f, 60.0f, fy);
      float share = 0.32f + 0.46f * Terraces(fx, fy);
      share +=
          (1.0f - share) * Letters(fx, fy, kBigStrokes, kBigRadiusPx, 1.0f, 2.5f + 2.5f * soft);
      // The strip of small letters: a bright ground, the letters cut deep into it.
      const float strip = SmoothStep(86.0f, 80.0f, fx);
      const float small =
          Letters(fx, fy, kSmallStrokes, kSmallRadiusPx, kSmallSquash, 3.0f + 3.0f * soft);
      share += strip * ((0.95f - share) + (0.2f - 0.95f) * small);
      float value = Ceiling(fy) * share;
      if (InWordBand(x, y)) {
        const float letter = x < kBandLettersRight && y < kBandLettersBottom
                                 ? Letters(fx, fy, kBandStrokes, kBandRadiusPx, kSmallSquash, 2.0f)
                                 : 0.0f;
        value = 255.0f + (kBandLetterByte - 255.0f) * letter;
      }
      pixels[static_cast<std::size_t>(y * kW + x)] =
          static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0f, 255.0f)));
    }
  }
  // The band's bytes tuned for the words (see the top of the file), where the band is.
  for (const BandByte& b : kBandTuning) {
    std::uint8_t& byte = pixels[static_cast<std::size_t>(b.row * kW + b.column)];
    if (byte == 255) byte = b.value;
  }
  std::vector<std::uint8_t> palette(kPaletteBytes, 0);
  for (int i = 0; i < 256; ++i) {
    for (int c = 0; c < 3; ++c) palette[i * 3 + c] = static_cast<std::uint8_t>(i);
  }
  return EncodePcx(pixels, palette);
}

}  // namespace korvai::assets
