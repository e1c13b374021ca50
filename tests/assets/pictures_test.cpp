#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "pictures.h"

namespace korvai::assets {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct Decoded {
  Bytes pixels;
  Bytes palette;
  std::size_t data_end = 0;  // offset just past the last run
};

// Decodes the way the show does (pixel data from offset 128, palette in the last 768 bytes),
// but strictly: a run crossing a row end or the end of the data is an error.
std::optional<Decoded> Decode(const Bytes& file) {
  if (file.size() < 128 + 769) return std::nullopt;
  Decoded out;
  std::size_t at = 128;
  for (int y = 0; y < kPictureHeight; ++y) {
    int x = 0;
    while (x < kPictureWidth) {
      if (at >= file.size()) return std::nullopt;
      int count = 1;
      std::uint8_t value = file[at++];
      if (value >= 0xC0) {
        count = value & 0x3F;
        if (count == 0 || at >= file.size()) return std::nullopt;
        value = file[at++];
      }
      if (x + count > kPictureWidth) return std::nullopt;
      out.pixels.insert(out.pixels.end(), static_cast<std::size_t>(count), value);
      x += count;
    }
  }
  out.data_end = at;
  out.palette.assign(file.end() - 768, file.end());
  return out;
}

Bytes GreyPalette() {
  Bytes palette(kPaletteBytes, 0);
  for (int i = 0; i < kPaletteBytes; ++i) palette[i] = static_cast<std::uint8_t>(i / 3);
  return palette;
}

// Rows chosen to hit the encoder's edges: long runs, bytes that need escaping, runs meeting
// at row ends, and noise.
Bytes TrickyPixels() {
  Bytes pixels(kPicturePixels, 0);
  std::uint32_t lcg = 12345u;
  for (int y = 0; y < kPictureHeight; ++y) {
    for (int x = 0; x < kPictureWidth; ++x) {
      std::uint8_t v = 0;
      switch (y % 6) {
        case 0:
          v = 0xFF;
          break;  // one value, whole row
        case 1:
          v = static_cast<std::uint8_t>(x % 2 ? 0xC0 : 0x3F);
          break;  // lone escapes
        case 2:
          v = static_cast<std::uint8_t>(x < 100 ? 7 : 0xC1);
          break;
        case 3:
          v = static_cast<std::uint8_t>(x);
          break;  // every value once
        case 4:
          v = static_cast<std::uint8_t>(x / 64 * 50);
          break;  // runs of exactly 64
        default:
          lcg = lcg * 1664525u + 1013904223u;
          v = static_cast<std::uint8_t>(lcg >> 24);
      }
      pixels[y * kPictureWidth + x] = v;
    }
  }
  return pixels;
}

TEST(EncodePcx, RoundTripsEveryKindOfRow) {
  const Bytes pixels = TrickyPixels();
  Bytes palette(kPaletteBytes, 0);
  for (int i = 0; i < kPaletteBytes; ++i) palette[i] = static_cast<std::uint8_t>(255 - i % 256);
  const Bytes file = EncodePcx(pixels, palette);
  const std::optional<Decoded> decoded = Decode(file);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->pixels, pixels);
  EXPECT_EQ(decoded->palette, palette);
  EXPECT_EQ(decoded->data_end, file.size() - 769);
  EXPECT_EQ(file[file.size() - 769], 0x0C);
}

TEST(EncodePcx, WritesMaximalRunsAndEscapesExactly) {
  struct Case {
    std::uint8_t first, rest;  // pixel 0 of every row, then the other 319
    Bytes row;                 // expected encoding of one row
  };
  const std::array<Case, 3> cases = {{
      // 320 = 5 x 63 + 5, and the lone 0x05 at the start is a literal.
      {5, 9, {5, 0xFF, 9, 0xFF, 9, 0xFF, 9, 0xFF, 9, 0xFF, 9, 0xC4, 9}},
      // A lone 0xC0 must be escaped as a run of one.
      {0xC0, 0, {0xC1, 0xC0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0xC4, 0}},
      // A run of 320 does not continue into the next row.
      {0xBF, 0xBF, {0xFF, 0xBF, 0xFF, 0xBF, 0xFF, 0xBF, 0xFF, 0xBF, 0xFF, 0xBF, 0xC5, 0xBF}},
  }};
  for (const Case& c : cases) {
    Bytes pixels(kPicturePixels, c.rest);
    for (int y = 0; y < kPictureHeight; ++y) pixels[y * kPictureWidth] = c.first;
    const Bytes file = EncodePcx(pixels, GreyPalette());
    Bytes expected;
    for (int y = 0; y < kPictureHeight; ++y)
      expected.insert(expected.end(), c.row.begin(), c.row.end());
    const Bytes data(file.begin() + 128, file.end() - 769);
    EXPECT_EQ(data, expected) << "first pixel " << int{c.first};
  }
}

TEST(EncodePcx, WritesTheHeader) {
  const Bytes file = EncodePcx(Bytes(kPicturePixels, 1), GreyPalette());
  ASSERT_GE(file.size(), 128u);
  auto le16 = [&](std::size_t at) { return file[at] | file[at + 1] << 8; };
  EXPECT_EQ(file[0], 0x0A);
  EXPECT_EQ(file[1], 5);
  EXPECT_EQ(file[2], 1);
  EXPECT_EQ(file[3], 8);
  EXPECT_EQ(le16(4), 0);
  EXPECT_EQ(le16(6), 0);
  EXPECT_EQ(le16(8), 319);
  EXPECT_EQ(le16(10), 199);
  EXPECT_EQ(le16(12), 300);
  EXPECT_EQ(le16(14), 300);
  EXPECT_EQ(file[65], 1);
  EXPECT_EQ(le16(66), 320);
  EXPECT_EQ(le16(68), 1);
}

TEST(EncodePcx, RejectsWrongSizes) {
  EXPECT_THROW(EncodePcx(Bytes(kPicturePixels - 1, 0), GreyPalette()), std::invalid_argument);
  EXPECT_THROW(EncodePcx(Bytes(kPicturePixels + 1, 0), GreyPalette()), std::invalid_argument);
  EXPECT_THROW(EncodePcx(Bytes(kPicturePixels, 0), Bytes(767, 0)), std::invalid_argument);
  EXPECT_THROW(EncodePcx(Bytes(kPicturePixels, 0), Bytes{}), std::invalid_argument);
}

struct Picture {
  const char* name;
  Bytes (*make)();
};

void PrintTo(const Picture& picture, std::ostream* os) {
  *os << picture.name;
}

class GeneratedPicture : public testing::TestWithParam<Picture> {};

TEST_P(GeneratedPicture, IsAWellFormedFileTheShowCanLoad) {
  const Bytes file = GetParam().make();
  EXPECT_LT(file.size(), 65536u);  // the show loads each file into one 64 KiB segment
  EXPECT_GE(file.size(), 897u);
  ASSERT_GE(file.size(), 769u);
  EXPECT_EQ(file[file.size() - 769], 0x0C);
  const std::optional<Decoded> decoded = Decode(file);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->pixels.size(), static_cast<std::size_t>(kPicturePixels));
  EXPECT_EQ(decoded->data_end, file.size() - 769);
  EXPECT_EQ(EncodePcx(decoded->pixels, decoded->palette), file);
}

TEST_P(GeneratedPicture, IsTheSameEveryTime) {
  EXPECT_EQ(GetParam().make(), GetParam().make());
}

INSTANTIATE_TEST_SUITE_P(Pictures, GeneratedPicture,
                         testing::Values(Picture{"Relief", MakeReliefPicture},
                                         Picture{"Landscape", MakeLandscapePicture}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// The scenes read korvai.000 as intensities and heights: a grey height field with a real range
// of levels. Full bytes (224 and more, which the twist's byte + 32 wraps to a dark colour) lie
// only in the band the warp's words need, rows 0..72, which holds the twist's letters above the
// rows the words read. (How it suits the landscape's streaks is checked beside that scene, how it
// suits the warp's words beside that one.)
TEST(ReliefPicture, IsAGreyHeightFieldWithARangeOfLevels) {
  const std::optional<Decoded> decoded = Decode(MakeReliefPicture());
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->palette, GreyPalette());
  const Bytes& p = decoded->pixels;
  std::array<bool, 256> used = {};
  for (std::uint8_t v : p) used[v] = true;
  EXPECT_GE(std::count(used.begin(), used.end(), true), 128);
  for (int y = 73; y < kPictureHeight; ++y) {
    const auto row = p.begin() + y * kPictureWidth;
    EXPECT_LE(*std::max_element(row, row + kPictureWidth), 216) << "row " << y;
  }
  // The strip the warp and the twist show (columns 0..79) holds its letters dark on a bright
  // ground below the words' band: both tones are there in quantity.
  int dark = 0, bright = 0;
  for (int y = 72; y < 152; ++y) {
    for (int x = 0; x < 80; ++x) {
      const std::uint8_t v = p[y * kPictureWidth + x];
      dark += v < 40;
      bright += v > 75;
    }
  }
  EXPECT_GT(dark, 500);
  EXPECT_GT(bright, 2500);
  // The twist shows the strip's top rows as they are, with the band wrapped dark: the letters
  // stand in the band there in bytes it shows bright without wrapping (150..223), a fifth to a
  // half of the strip's rows 0..20; the rows the words read below them, 21..49, are full (tuned
  // down to 240 for the words, which the twist still shows dark).
  int letters = 0, band = 0;
  for (int y = 0; y <= 20; ++y) {
    for (int x = 0; x < 80; ++x) {
      const std::uint8_t v = p[y * kPictureWidth + x];
      letters += v >= 150 && v <= 223;
      band += v == 255;
    }
  }
  EXPECT_GE(letters, 21 * 80 / 5);
  EXPECT_LE(letters, 21 * 80 / 2);
  EXPECT_GE(band, 21 * 80 / 3);
  for (int y = 21; y <= 49; ++y) {
    const auto row = p.begin() + y * kPictureWidth;
    EXPECT_GE(*std::min_element(row, row + kPictureWidth), 240) << "row " << y;
  }
}

TEST(LandscapePicture, UsesAFullPaletteOnTheVgaGridCommonestColoursFirst) {
  const std::optional<Decoded> decoded = Decode(MakeLandscapePicture());
  ASSERT_TRUE(decoded.has_value());
  // Six-bit DAC levels scaled to bytes, so shifting right by two loses nothing.
  for (std::uint8_t b : decoded->palette) {
    EXPECT_EQ(b, ((b >> 2) * 255 + 31) / 63) << int{b};
  }
  std::array<int, 256> uses = {};
  for (std::uint8_t v : decoded->pixels) ++uses[v];
  EXPECT_GE(std::count_if(uses.begin(), uses.end(), [](int n) { return n > 0; }), 200);
  // Entry 16 is the wobbling scene's flash: bright, and no pixel of the picture uses it.
  EXPECT_EQ(uses[16], 0);
  const double flash =
      0.299 * decoded->palette[48] + 0.587 * decoded->palette[49] + 0.114 * decoded->palette[50];
  EXPECT_GE(flash, 200.0);
  uses[16] = uses[15];
  EXPECT_TRUE(std::is_sorted(uses.begin(), uses.end(), std::greater<>()));
}

// The wobbling scene pans the picture: a sideways shift runs on from a row's right end into the
// next row's left end, a tall one from the bottom row into the top. Those steps are no larger
// than the picture's own steps between neighbours.
TEST(LandscapePicture, TilesWithoutASeam) {
  const std::optional<Decoded> decoded = Decode(MakeLandscapePicture());
  ASSERT_TRUE(decoded.has_value());
  auto luminance = [&](int x, int y) {
    const std::uint8_t* rgb = &decoded->palette[decoded->pixels[y * kPictureWidth + x] * 3];
    return 0.299 * rgb[0] + 0.587 * rgb[1] + 0.114 * rgb[2];
  };
  double across = 0.0, seam_across = 0.0, down = 0.0, seam_down = 0.0;
  for (int y = 0; y < kPictureHeight; ++y) {
    for (int x = 0; x + 1 < kPictureWidth; ++x)
      across += std::abs(luminance(x + 1, y) - luminance(x, y));
    if (y + 1 < kPictureHeight) seam_across += std::abs(luminance(0, y + 1) - luminance(319, y));
  }
  for (int x = 0; x < kPictureWidth; ++x) {
    for (int y = 0; y + 1 < kPictureHeight; ++y)
      down += std::abs(luminance(x, y + 1) - luminance(x, y));
    seam_down += std::abs(luminance(x, 0) - luminance(x, kPictureHeight - 1));
  }
  across /= (kPictureWidth - 1) * kPictureHeight;
  down /= kPictureWidth * (kPictureHeight - 1);
  EXPECT_LE(seam_across / (kPictureHeight - 1), 1.5 * across);
  EXPECT_LE(seam_down / kPictureWidth, 1.5 * down);
}

}  // namespace
}  // namespace korvai::assets
