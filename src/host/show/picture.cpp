#include "host/show/picture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "host/show/png.h"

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

// The frame blurred by a triangle `rx` pixels wide either side across and `ry` down, each
// channel in whole numbers; the edge pixels stand in for what lies beyond.
void Blur(const pc::Frame& frame, int rx, int ry, std::vector<std::uint32_t>& out) {
  const int w = frame.width, h = frame.height;
  // Across, into three planes of sums.
  std::vector<std::uint32_t> across(static_cast<std::size_t>(w) * h * 3);
  std::vector<std::uint32_t> padded(static_cast<std::size_t>(w + 2 * rx));
  for (int y = 0; y < h; ++y) {
    const std::uint32_t* src = frame.pixels.data() + static_cast<std::size_t>(y) * w;
    for (int x = -rx; x < w + rx; ++x) padded[x + rx] = src[std::clamp(x, 0, w - 1)];
    std::uint32_t* r_out = across.data() + static_cast<std::size_t>(y) * w * 3;
    std::uint32_t* g_out = r_out + w;
    std::uint32_t* b_out = g_out + w;
    for (int x = 0; x < w; ++x) {
      std::uint32_t r = 0, g = 0, b = 0;
      for (int d = -rx; d <= rx; ++d) {
        const std::uint32_t p = padded[x + rx + d];
        const std::uint32_t k = static_cast<std::uint32_t>(rx + 1 - std::abs(d));
        r += k * (p >> 16 & 0xFF);
        g += k * (p >> 8 & 0xFF);
        b += k * (p & 0xFF);
      }
      r_out[x] = r;
      g_out[x] = g;
      b_out[x] = b;
    }
  }
  // Down, the rows it takes found once per row.
  out.resize(static_cast<std::size_t>(w) * h);
  const std::uint32_t total = static_cast<std::uint32_t>((rx + 1) * (rx + 1) * (ry + 1) * (ry + 1));
  const std::uint64_t reciprocal = ((std::uint64_t{1} << 24) + total / 2) / total;
  std::vector<std::uint32_t> sum(static_cast<std::size_t>(w) * 3);
  for (int y = 0; y < h; ++y) {
    std::fill(sum.begin(), sum.end(), 0u);
    for (int d = -ry; d <= ry; ++d) {
      const std::uint32_t* row =
          across.data() + static_cast<std::size_t>(std::clamp(y + d, 0, h - 1)) * w * 3;
      const std::uint32_t k = static_cast<std::uint32_t>(ry + 1 - std::abs(d));
      for (std::size_t i = 0; i < sum.size(); ++i) sum[i] += k * row[i];
    }
    // Divided by the weights' total as a multiplication by its reciprocal in 24 fractional
    // bits, rounded: a flat area keeps its value exactly.
    std::uint32_t* dst = out.data() + static_cast<std::size_t>(y) * w;
    const auto divide = [reciprocal](std::uint32_t v) {
      return static_cast<std::uint32_t>((v * reciprocal + (1u << 23)) >> 24);
    };
    for (int x = 0; x < w; ++x) {
      dst[x] = divide(sum[x]) << 16 | divide(sum[w + x]) << 8 | divide(sum[2 * w + x]);
    }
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

void CrtRows(const pc::Frame& frame, int height, pc::Frame& out) {
  out.width = frame.width;
  out.height = height;
  out.pixels.resize(static_cast<std::size_t>(frame.width) * height);
  if (frame.width <= 0 || frame.height <= 0) return;
  // The glow spreads over the same share of the picture in every mode: two pixels of a
  // 320-pixel row either side, one of a 200-row column.
  std::vector<std::uint32_t> glow;
  Blur(frame, std::max(1, frame.width / 160), std::max(1, frame.height / 200), glow);
  const std::vector<std::uint16_t> weights = ScanlineWeights(height);
  for (int y = 0; y < height; ++y) {
    const std::size_t source = static_cast<std::size_t>(y * frame.height / height) * frame.width;
    const std::uint32_t sharp = weights[static_cast<std::size_t>(y)] * kSharpShare;
    std::uint32_t* row = out.pixels.data() + static_cast<std::size_t>(y) * frame.width;
    // A row with the weight of the row above, from the same source row, is the same row.
    if (y > 0 && weights[static_cast<std::size_t>(y)] == weights[static_cast<std::size_t>(y - 1)] &&
        source == static_cast<std::size_t>((y - 1) * frame.height / height) * frame.width) {
      std::copy(row - frame.width, row, row);
      continue;
    }
    for (int x = 0; x < frame.width; ++x) {
      const std::uint32_t p = frame.pixels[source + x], g = glow[source + x];
      std::uint32_t rgb = 0;
      for (const int shift : {16, 8, 0}) {
        const std::uint32_t v =
            ((p >> shift & 0xFF) * sharp + (g >> shift & 0xFF) * (kGlowShare << 8) + (1 << 15)) >>
            16;
        rgb |= std::min<std::uint32_t>(v, 255) << shift;
      }
      row[x] = rgb;
    }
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
