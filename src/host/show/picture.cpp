#include "host/show/picture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "host/show/png.h"
#include "host/show/wide_clones.h"

namespace korvai::host {

namespace {

// The beam's brightness across one scanline, at f from 0 (its top) to 1 (its bottom):
// 1 - a(2f - 1)^2, bright at the middle and a (a half) dimmer at the edges.
constexpr double kBeamFalloff = 0.5;
constexpr int kScanlines = 400;
// The glow adds this share, in 256ths, of the blurred frame; the sharp frame keeps the rest,
// so that a flat area keeps its brightness: the mean scanline weight, 1 - a/3, times this
// plus the glow makes one.
constexpr int kGlowShare = 64;
constexpr int kSharpShare = 230;

// The integral of the beam's profile from 0 to u scanlines.
double BeamIntegral(double u) {
  const double whole = std::floor(u);
  const double f = u - whole;
  const double d = 2.0 * f - 1.0;
  return whole * (1.0 - kBeamFalloff / 3.0) + f - kBeamFalloff * (d * d * d + 1.0) / 6.0;
}

// A row's bytes blurred across by a triangle `rx` pixels wide either side: each byte's sum
// over the same byte of its neighbours (pixels of four bytes), weighted. In 16 bits where the
// weights allow (every display mode's glow), or in 32.
template <typename Sum>
[[gnu::always_inline]] inline void BlurAcrossIn(const std::uint8_t* __restrict padded, int rx,
                                                std::size_t bytes, Sum* __restrict out) {
  for (std::size_t i = 0; i < bytes; ++i) out[i] = padded[i];
  for (int d = -rx + 1; d <= rx; ++d) {
    const auto k = static_cast<Sum>(rx + 1 - std::abs(d));
    const std::uint8_t* __restrict from = padded + 4 * (rx + d);
    for (std::size_t i = 0; i < bytes; ++i) out[i] = static_cast<Sum>(out[i] + k * from[i]);
  }
}
KORVAI_WIDE_CLONES void BlurAcross(const std::uint8_t* padded, int rx, std::size_t bytes,
                                   std::uint16_t* out) {
  BlurAcrossIn(padded, rx, bytes, out);
}
KORVAI_WIDE_CLONES void BlurAcross(const std::uint8_t* padded, int rx, std::size_t bytes,
                                   std::uint32_t* out) {
  BlurAcrossIn(padded, rx, bytes, out);
}

// A row of sums added to others, weighted: the first sets them.
template <typename Sum>
[[gnu::always_inline]] inline void AddWeightedIn(const Sum* __restrict row, Sum k, bool first,
                                                 std::size_t count, Sum* __restrict sum) {
  if (first) {
    for (std::size_t i = 0; i < count; ++i) sum[i] = static_cast<Sum>(k * row[i]);
  } else {
    for (std::size_t i = 0; i < count; ++i) sum[i] = static_cast<Sum>(sum[i] + k * row[i]);
  }
}
KORVAI_WIDE_CLONES void AddWeighted(const std::uint16_t* row, std::uint16_t k, bool first,
                                    std::size_t count, std::uint16_t* sum) {
  AddWeightedIn(row, k, first, count, sum);
}
KORVAI_WIDE_CLONES void AddWeighted(const std::uint32_t* row, std::uint32_t k, bool first,
                                    std::size_t count, std::uint32_t* sum) {
  AddWeightedIn(row, k, first, count, sum);
}

// The sums divided by the weights' total as a multiplication by its reciprocal in 24
// fractional bits, rounded: a flat area keeps its value exactly. The reciprocal goes in two
// parts, so that every product fits 32 bits. (The templates here are inlined into each clone,
// so that they are compiled for its processor.)
template <typename Sum>
[[gnu::always_inline]] inline void DivideIn(const Sum* __restrict sum, std::uint32_t reciprocal,
                                            std::size_t count, std::uint8_t* __restrict out) {
  const std::uint32_t high = reciprocal >> 8, low = reciprocal & 0xFF;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t s = sum[i];
    out[i] = static_cast<std::uint8_t>((s * high + ((s * low + (1u << 23)) >> 8)) >> 16);
  }
}
KORVAI_WIDE_CLONES void Divide(const std::uint16_t* sum, std::uint32_t reciprocal,
                               std::size_t count, std::uint8_t* out) {
  DivideIn(sum, reciprocal, count, out);
}
KORVAI_WIDE_CLONES void Divide(const std::uint32_t* sum, std::uint32_t reciprocal,
                               std::size_t count, std::uint8_t* out) {
  DivideIn(sum, reciprocal, count, out);
}

// Blur in sums of this type. The sums' memory is kept for the next frame: fresh pages each
// time cost as much as the sums.
template <typename Sum>
void BlurWith(const pc::Frame& frame, int rx, int ry, std::uint32_t reciprocal,
              std::vector<std::uint32_t>& out) {
  const int w = frame.width, h = frame.height;
  const std::size_t row_bytes = static_cast<std::size_t>(w) * 4;
  thread_local std::vector<Sum> across, sum;
  thread_local std::vector<std::uint32_t> padded;
  // Across, each row's bytes into sums.
  across.resize(row_bytes * h);
  padded.resize(static_cast<std::size_t>(w + 2 * rx));
  for (int y = 0; y < h; ++y) {
    const std::uint32_t* src = frame.pixels.data() + static_cast<std::size_t>(y) * w;
    std::fill_n(padded.begin(), rx, src[0]);
    std::copy_n(src, w, padded.begin() + rx);
    std::fill_n(padded.begin() + rx + w, rx, src[w - 1]);
    BlurAcross(reinterpret_cast<const std::uint8_t*>(padded.data()), rx, row_bytes,
               across.data() + static_cast<std::size_t>(y) * row_bytes);
  }
  // Down, the rows it takes found once per row.
  out.resize(static_cast<std::size_t>(w) * h);
  sum.resize(row_bytes);
  for (int y = 0; y < h; ++y) {
    for (int d = -ry; d <= ry; ++d) {
      const Sum* row =
          across.data() + static_cast<std::size_t>(std::clamp(y + d, 0, h - 1)) * row_bytes;
      AddWeighted(row, static_cast<Sum>(ry + 1 - std::abs(d)), d == -ry, row_bytes, sum.data());
    }
    Divide(sum.data(), reciprocal, row_bytes,
           reinterpret_cast<std::uint8_t*>(out.data() + static_cast<std::size_t>(y) * w));
  }
}

// The frame blurred by a triangle `rx` pixels wide either side across and `ry` down, each
// byte in whole numbers (the pixels' top bytes too, which nothing reads); the edge pixels
// stand in for what lies beyond.
void Blur(const pc::Frame& frame, int rx, int ry, std::vector<std::uint32_t>& out) {
  const auto total = static_cast<std::uint32_t>((rx + 1) * (rx + 1) * (ry + 1) * (ry + 1));
  const auto reciprocal = static_cast<std::uint32_t>(((1u << 24) + total / 2) / total);
  if (total * 255 <= 0xFFFF) {
    BlurWith<std::uint16_t>(frame, rx, ry, reciprocal, out);
  } else {
    BlurWith<std::uint32_t>(frame, rx, ry, reciprocal, out);
  }
}

// A row lit: each byte of the sharp row at `sharp` (65536ths) with the glow's added, at most
// 255.
KORVAI_WIDE_CLONES void LightRow(const std::uint8_t* __restrict sharp_row,
                                 const std::uint8_t* __restrict glow_row, std::uint32_t sharp,
                                 std::size_t bytes, std::uint8_t* __restrict out) {
  for (std::size_t i = 0; i < bytes; ++i) {
    const std::uint32_t v =
        (sharp_row[i] * sharp + glow_row[i] * (kGlowShare << 8) + (1 << 15)) >> 16;
    out[i] = static_cast<std::uint8_t>(std::min<std::uint32_t>(v, 255));
  }
}

}  // namespace

std::optional<PictureShape> ParseSize(const std::string& text, std::string& error) {
  int width = 0, height = 0;
  char end = 0;
  if (std::sscanf(text.c_str(), "%dx%d%c", &width, &height, &end) != 2) {
    error = "a size as WIDTHxHEIGHT, such as 1280x960";
    return std::nullopt;
  }
  if (width < 160 || height < 120 || width > 7680 || height > 5760) {
    error = "a size from 160x120 to 7680x5760";
    return std::nullopt;
  }
  if (width % 2 != 0 || height % 2 != 0) {
    error = "an even width and height (the video's colour comes in pairs of pixels)";
    return std::nullopt;
  }
  if (width * 3 != height * 4) {
    error = "a 4:3 size, so that the pixels are square: 1280x960, 1600x1200 or 2880x2160";
    return std::nullopt;
  }
  return PictureShape{width, height, false};
}

std::vector<std::uint16_t> ScanlineWeights(int height) {
  std::vector<std::uint16_t> weights(static_cast<std::size_t>(height));
  const double lines_per_row = static_cast<double>(kScanlines) / height;
  for (int y = 0; y < height; ++y) {
    const double top = y * lines_per_row, bottom = (y + 1) * lines_per_row;
    const double mean = (BeamIntegral(bottom) - BeamIntegral(top)) / lines_per_row;
    weights[static_cast<std::size_t>(y)] = static_cast<std::uint16_t>(std::lround(mean * 256.0));
  }
  return weights;
}

void CrtLitRows(const pc::Frame& frame, int height, pc::Frame& rows, std::vector<int>& row_of) {
  rows.width = frame.width;
  rows.height = 0;
  row_of.assign(static_cast<std::size_t>(height), 0);
  if (frame.width <= 0 || frame.height <= 0) {
    rows.pixels.clear();
    return;
  }
  // The glow spreads over the same share of the picture in every mode: two pixels of a
  // 320-pixel row either side, one of a 200-row column.
  thread_local std::vector<std::uint32_t> glow;
  Blur(frame, std::max(1, frame.width / 160), std::max(1, frame.height / 200), glow);
  thread_local std::vector<std::uint16_t> weights, made_weights;
  if (weights.size() != static_cast<std::size_t>(height)) weights = ScanlineWeights(height);
  const auto width = static_cast<std::size_t>(frame.width);
  rows.pixels.resize(width * height);
  made_weights.resize(static_cast<std::size_t>(height));
  // The rows showing one source row follow each other: each of its weights is made once.
  int first_of_source = 0, source = -1;
  for (int y = 0; y < height; ++y) {
    const std::uint16_t weight = weights[static_cast<std::size_t>(y)];
    if (const int from = y * frame.height / height; from != source) {
      source = from;
      first_of_source = rows.height;
    }
    int made = first_of_source;
    while (made < rows.height && made_weights[static_cast<std::size_t>(made)] != weight) ++made;
    row_of[static_cast<std::size_t>(y)] = made;
    if (made < rows.height) continue;
    const std::size_t at = static_cast<std::size_t>(source) * width;
    std::uint32_t* row = rows.pixels.data() + static_cast<std::size_t>(made) * width;
    LightRow(reinterpret_cast<const std::uint8_t*>(frame.pixels.data() + at),
             reinterpret_cast<const std::uint8_t*>(glow.data() + at), weight * kSharpShare,
             width * 4, reinterpret_cast<std::uint8_t*>(row));
    made_weights[static_cast<std::size_t>(made)] = weight;
    ++rows.height;
  }
  rows.pixels.resize(width * rows.height);
}

void CrtRows(const pc::Frame& frame, int height, pc::Frame& out) {
  thread_local pc::Frame rows;
  thread_local std::vector<int> row_of;
  CrtLitRows(frame, height, rows, row_of);
  out.width = frame.width;
  out.height = height;
  const auto width = static_cast<std::size_t>(std::max(0, frame.width));
  out.pixels.resize(width * height);
  for (int y = 0; y < height && width > 0; ++y) {
    const std::uint32_t* from = rows.pixels.data() + static_cast<std::size_t>(row_of[y]) * width;
    std::uint32_t* to = out.pixels.data() + static_cast<std::size_t>(y) * width;
    for (std::size_t x = 0; x < width; ++x) to[x] = from[x] & 0xFFFFFF;
  }
}

void CrtPicture(const pc::Frame& frame, int width, int height, pc::Frame& out) {
  pc::Frame rows;
  CrtRows(frame, height, rows);
  if (frame.width <= 0 || frame.height <= 0) {
    out = pc::Frame{width, height, std::vector<std::uint32_t>(std::size_t(width) * height)};
    return;
  }
  out = ScaleNearest(rows, width, height);
}

void ShapePicture(const pc::Frame& frame, const PictureShape& shape, pc::Frame& out) {
  const int width = shape.width > 0 ? shape.width : frame.width;
  const int height = shape.height > 0 ? shape.height : frame.height;
  if (shape.crt) {
    CrtPicture(frame, width, height, out);
  } else if (width == frame.width && height == frame.height) {
    out = frame;
  } else {
    out = ScaleNearest(frame, width, height);
  }
}

}  // namespace korvai::host
