#include "host/show/yuv_picture.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "host/show/wide_clones.h"

namespace korvai::host {

namespace {

// BT.601 at limited range, in 16 fractional bits: white is luma 235, greys chroma 128.
constexpr std::int32_t kYr = 16829, kYg = 33039, kYb = 6416;
constexpr std::int32_t kUr = -9714, kUg = -19070, kUb = 28784;
constexpr std::int32_t kVr = 28784, kVg = -24103, kVb = -4681;

// One source row's pixels in the video's terms: luma, and the chroma terms before the sum over
// the pixels that a chroma sample covers.
void ComputeRowTerms(const std::uint32_t* __restrict pixels, int from, int width,
                     std::uint8_t* __restrict y, std::int32_t* __restrict u,
                     std::int32_t* __restrict v) {
  for (int x = from; x < width; ++x) {
    const std::int32_t r = pixels[x] >> 16 & 0xFF, g = pixels[x] >> 8 & 0xFF, b = pixels[x] & 0xFF;
    y[x] = static_cast<std::uint8_t>((kYr * r + kYg * g + kYb * b + (16 << 16) + (1 << 15)) >> 16);
    u[x] = kUr * r + kUg * g + kUb * b;
    v[x] = kVr * r + kVg * g + kVb * b;
  }
}

#if defined(__x86_64__) || defined(__i386__)
// Two coefficients as the 16-bit pair that multiplies a pixel's blue (low) and red (high).
constexpr std::int32_t Pair(std::int32_t low, std::int32_t high) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(high) << 16 |
                                   (static_cast<std::uint32_t>(low) & 0xFFFF));
}

// The same, eight pixels at once: a pixel's red and blue as two 16-bit halves, and its green
// alone, each multiplied and summed by one instruction. Green's luma coefficient does not fit
// 16 bits: it goes in as itself less 65536, and green shifted up by 16 makes up the rest.
__attribute__((target("avx2"))) void ComputeRowTermsAvx2(const std::uint32_t* pixels, int width,
                                                         std::uint8_t* y, std::int32_t* u,
                                                         std::int32_t* v) {
  const __m256i red_blue_mask = _mm256_set1_epi32(0x00FF00FF), green_mask = _mm256_set1_epi32(0xFF);
  const __m256i y_rb = _mm256_set1_epi32(Pair(kYb, kYr)), y_g = _mm256_set1_epi32(kYg - 65536);
  const __m256i u_rb = _mm256_set1_epi32(Pair(kUb, kUr)), u_g = _mm256_set1_epi32(kUg & 0xFFFF);
  const __m256i v_rb = _mm256_set1_epi32(Pair(kVb, kVr)), v_g = _mm256_set1_epi32(kVg & 0xFFFF);
  const __m256i y_bias = _mm256_set1_epi32((16 << 16) + (1 << 15));
  const __m256i gather_bytes = _mm256_setr_epi32(0, 4, 0, 0, 0, 0, 0, 0);
  int x = 0;
  for (; x + 8 <= width; x += 8) {
    const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels + x));
    const __m256i rb = _mm256_and_si256(p, red_blue_mask);
    const __m256i g = _mm256_and_si256(_mm256_srli_epi32(p, 8), green_mask);
    __m256i luma = _mm256_add_epi32(_mm256_madd_epi16(rb, y_rb), _mm256_madd_epi16(g, y_g));
    luma = _mm256_add_epi32(luma, _mm256_add_epi32(_mm256_slli_epi32(g, 16), y_bias));
    luma = _mm256_srli_epi32(luma, 16);
    // To bytes: each 128-bit half packs its four into its low four bytes, brought together.
    luma = _mm256_packus_epi16(_mm256_packus_epi32(luma, luma), luma);
    luma = _mm256_permutevar8x32_epi32(luma, gather_bytes);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(y + x), _mm256_castsi256_si128(luma));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(u + x),
                        _mm256_add_epi32(_mm256_madd_epi16(rb, u_rb), _mm256_madd_epi16(g, u_g)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(v + x),
                        _mm256_add_epi32(_mm256_madd_epi16(rb, v_rb), _mm256_madd_epi16(g, v_g)));
  }
  ComputeRowTerms(pixels, x, width, y, u, v);
}

bool HasAvx2() {
  static const bool has = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
  return has;
}
#endif

void RowTerms(const std::uint32_t* pixels, int width, std::uint8_t* y, std::int32_t* u,
              std::int32_t* v) {
#if defined(__x86_64__) || defined(__i386__)
  if (HasAvx2()) return ComputeRowTermsAvx2(pixels, width, y, u, v);
#endif
  ComputeRowTerms(pixels, 0, width, y, u, v);
}

// Scales a source row's terms across to the video's width by nearest pixel: the pixel
// `column` names. The display modes are as wide as the video or half as wide; those two go
// straight through.
void ScaleAcross(const std::uint8_t* __restrict y_in, const std::int32_t* __restrict u_in,
                 const std::int32_t* __restrict v_in, std::size_t source_width,
                 const std::vector<int>& column, Yuv420Converter::ScaledRow& row) {
  const std::size_t width = column.size();
  std::uint8_t* __restrict y = row.y.data();
  std::int32_t* __restrict u = row.u.data();
  std::int32_t* __restrict v = row.v.data();
  if (width == 2 * source_width) {
    for (std::size_t x = 0; x < source_width; ++x) {
      y[2 * x] = y[2 * x + 1] = y_in[x];
      u[x] = 2 * u_in[x];
      v[x] = 2 * v_in[x];
    }
  } else if (width == source_width) {
    std::copy(y_in, y_in + width, y);
    for (std::size_t cx = 0; cx < width / 2; ++cx) {
      u[cx] = u_in[2 * cx] + u_in[2 * cx + 1];
      v[cx] = v_in[2 * cx] + v_in[2 * cx + 1];
    }
  } else {
    const int* __restrict at = column.data();
    for (std::size_t x = 0; x < width; ++x) y[x] = y_in[at[x]];
    for (std::size_t cx = 0; cx < width / 2; ++cx) {
      u[cx] = u_in[at[2 * cx]] + u_in[at[2 * cx + 1]];
      v[cx] = v_in[at[2 * cx]] + v_in[at[2 * cx + 1]];
    }
  }
}

#if defined(__x86_64__) || defined(__i386__)
// ScaleAcross for a video at least twice as wide as the frame, with the shuffles made for it:
// 16 luma bytes and 8 chroma sums at once.
__attribute__((target("avx2"))) void ScaleAcrossAvx2(const std::uint8_t* y_in,
                                                     const std::int32_t* u_in,
                                                     const std::int32_t* v_in,
                                                     const std::vector<int>& column,
                                                     const Yuv420Converter::Shuffles& shuffles,
                                                     Yuv420Converter::ScaledRow& row) {
  const std::size_t width = column.size();
  std::uint8_t* y = row.y.data();
  std::size_t x = 0;
  for (const int from : shuffles.luma_from) {
    const __m128i source = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y_in + from));
    const __m128i pick = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&shuffles.luma[x]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(y + x), _mm_shuffle_epi8(source, pick));
    x += 16;
  }
  for (; x < width; ++x) y[x] = y_in[column[x]];
  std::int32_t* u = row.u.data();
  std::int32_t* v = row.v.data();
  std::size_t cx = 0;
  for (const int from : shuffles.chroma_from) {
    const std::int32_t* pick = &shuffles.chroma[2 * cx];
    const __m256i left = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pick));
    const __m256i right = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pick + 8));
    const __m256i u8 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(u_in + from));
    const __m256i v8 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v_in + from));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(u + cx),
                        _mm256_add_epi32(_mm256_permutevar8x32_epi32(u8, left),
                                         _mm256_permutevar8x32_epi32(u8, right)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(v + cx),
                        _mm256_add_epi32(_mm256_permutevar8x32_epi32(v8, left),
                                         _mm256_permutevar8x32_epi32(v8, right)));
    cx += 8;
  }
  for (; cx < width / 2; ++cx) {
    u[cx] = u_in[column[2 * cx]] + u_in[column[2 * cx + 1]];
    v[cx] = v_in[column[2 * cx]] + v_in[column[2 * cx + 1]];
  }
}
#endif

// A chroma row from the terms of its two video rows: the sum of four pixels, two bits further
// down than one pixel's.
KORVAI_WIDE_CLONES void ChromaRow(const std::int32_t* __restrict top,
                                  const std::int32_t* __restrict bottom, int count,
                                  std::uint8_t* __restrict out) {
  for (int cx = 0; cx < count; ++cx) {
    out[cx] = static_cast<std::uint8_t>((top[cx] + bottom[cx] + (128 << 18) + (1 << 17)) >> 18);
  }
}

}  // namespace

void Yuv420Converter::Prepare(const pc::Frame& frame, int width) {
  for (ScaledRow& row : rows_) row.source = row.same = -1;
  if (frame.width == frame_width_ && width == width_) return;
  frame_width_ = frame.width;
  width_ = width;
  column_.resize(static_cast<std::size_t>(width));
  for (int x = 0; x < width; ++x) column_[x] = x * frame.width / width;
  const auto source_width = static_cast<std::size_t>(frame.width);
  // Room for the shuffles' whole loads past the row's end.
  y_terms_.resize(source_width + 16);
  u_terms_.resize(source_width + 8);
  v_terms_.resize(source_width + 8);
  PrepareShuffles();
  for (ScaledRow& row : rows_) {
    row.y.resize(static_cast<std::size_t>(width));
    row.u.resize(static_cast<std::size_t>(width / 2));
    row.v.resize(static_cast<std::size_t>(width / 2));
  }
}

void Yuv420Converter::PrepareShuffles() {
  shuffles_ = {};
#if defined(__x86_64__) || defined(__i386__)
  // Twice as wide exactly goes its own way; then 16 video pixels span at most 8 source
  // pixels, and 8 chroma samples at most 8.
  if (!HasAvx2() || width_ <= 2 * frame_width_) return;
  for (int x = 0; x + 16 <= width_; x += 16) {
    shuffles_.luma_from.push_back(column_[x]);
    for (int i = 0; i < 16; ++i) {
      shuffles_.luma.push_back(static_cast<std::uint8_t>(column_[x + i] - column_[x]));
    }
  }
  for (int cx = 0; cx + 8 <= width_ / 2; cx += 8) {
    shuffles_.chroma_from.push_back(column_[2 * cx]);
    for (const int side : {0, 1}) {
      for (int i = 0; i < 8; ++i) {
        shuffles_.chroma.push_back(column_[2 * (cx + i) + side] - column_[2 * cx]);
      }
    }
  }
#endif
}

const Yuv420Converter::ScaledRow& Yuv420Converter::Row(const pc::Frame& frame, int source,
                                                       int keep) {
  for (const ScaledRow& row : rows_) {
    if (row.source == source || row.same == source) return row;
  }
  const auto pixels = [&](int row) {
    return frame.pixels.data() + static_cast<std::size_t>(row) * frame.width;
  };
  // Many a row is drawn the same as one above it: the scaled row made for that one serves.
  for (ScaledRow& row : rows_) {
    if (row.source >= 0 && std::memcmp(pixels(source), pixels(row.source),
                                       static_cast<std::size_t>(frame.width) * 4) == 0) {
      row.same = source;
      return row;
    }
  }
  ScaledRow& row = rows_[rows_[0].source == keep || rows_[0].same == keep ? 1 : 0];
  row.source = source;
  row.same = -1;
  RowTerms(pixels(source), frame.width, y_terms_.data(), u_terms_.data(), v_terms_.data());
#if defined(__x86_64__) || defined(__i386__)
  if (!shuffles_.luma_from.empty()) {
    ScaleAcrossAvx2(y_terms_.data(), u_terms_.data(), v_terms_.data(), column_, shuffles_, row);
    return row;
  }
#endif
  ScaleAcross(y_terms_.data(), u_terms_.data(), v_terms_.data(),
              static_cast<std::size_t>(frame.width), column_, row);
  return row;
}

void Yuv420Converter::Convert(const pc::Frame& frame, int width, int height, std::uint8_t* out) {
  if (nearest_rows_.size() != static_cast<std::size_t>(height) ||
      nearest_frame_height_ != frame.height) {
    nearest_frame_height_ = frame.height;
    nearest_rows_.resize(static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) nearest_rows_[y] = y * frame.height / height;
  }
  Convert(frame, nearest_rows_, width, out);
}

void Yuv420Converter::Convert(const pc::Frame& frame, const std::vector<int>& rows, int width,
                              std::uint8_t* out) {
  Prepare(frame, width);
  const int height = static_cast<int>(rows.size());
  const auto row_bytes = static_cast<std::size_t>(width);
  const std::size_t chroma_bytes = row_bytes / 2;
  std::uint8_t* y_plane = out;
  std::uint8_t* u_plane = y_plane + row_bytes * height;
  std::uint8_t* v_plane = u_plane + chroma_bytes * (height / 2);
  // Video rows in pairs, one chroma row to each. A video row showing the same source row as
  // the one above is a copy of it, and a chroma row of the same two source rows as one of the
  // two above is a copy of that one.
  for (int cy = 0; cy < height / 2; ++cy) {
    const int top = rows[2 * cy], bottom = rows[2 * cy + 1];
    std::uint8_t* y_out = y_plane + 2 * static_cast<std::size_t>(cy) * row_bytes;
    std::uint8_t* u_out = u_plane + static_cast<std::size_t>(cy) * chroma_bytes;
    std::uint8_t* v_out = v_plane + static_cast<std::size_t>(cy) * chroma_bytes;
    const bool top_repeats = cy > 0 && top == rows[2 * cy - 1];
    int shared = 0;  // chroma rows back to the one with these source rows; 0: none
    for (int back = 1; back <= std::min(cy, 2) && shared == 0; ++back) {
      const int other_top = rows[2 * (cy - back)], other_bottom = rows[2 * (cy - back) + 1];
      if ((other_top == top && other_bottom == bottom) ||
          (other_top == bottom && other_bottom == top)) {
        shared = back;
      }
    }
    const ScaledRow* upper = nullptr;
    const ScaledRow* lower = nullptr;
    if (!top_repeats || bottom != top || shared == 0) {
      upper = &Row(frame, top, bottom);
      lower = &Row(frame, bottom, top);
    }
    std::memcpy(y_out, top_repeats ? y_out - row_bytes : upper->y.data(), row_bytes);
    std::memcpy(y_out + row_bytes, bottom == top ? y_out : lower->y.data(), row_bytes);
    if (shared != 0) {
      std::memcpy(u_out, u_out - shared * chroma_bytes, chroma_bytes);
      std::memcpy(v_out, v_out - shared * chroma_bytes, chroma_bytes);
    } else {
      ChromaRow(upper->u.data(), lower->u.data(), width / 2, u_out);
      ChromaRow(upper->v.data(), lower->v.data(), width / 2, v_out);
    }
  }
}

void FrameToYuv420(const pc::Frame& frame, int width, int height, std::vector<std::uint8_t>& out) {
  out.resize(Yuv420Converter::Size(width, height));
  Yuv420Converter().Convert(frame, width, height, out.data());
}

}  // namespace korvai::host
