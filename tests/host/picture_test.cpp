// The capture's picture: sizes that keep the 4:3 picture in square pixels, every display mode
// filling it by nearest pixel, and the CRT look, the same at every size.
#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

#include "host/show/picture.h"
#include "host/show/png.h"

namespace korvai::host {
namespace {

TEST(ParseSizeTest, TakesEven43SizesOnly) {
  struct Case {
    const char* text;
    int width;  // 0: refused, with a message naming what it takes
    const char* says;
  };
  for (const Case& c :
       {Case{"1280x960", 1280, ""}, Case{"1600x1200", 1600, ""}, Case{"2880x2160", 2880, ""},
        Case{"160x120", 160, ""}, Case{"1920x1080", 0, "4:3"}, Case{"642x481", 0, "even"},
        Case{"100x75", 0, "from 160x120"}, Case{"8000x6000", 0, "to 7680x5760"},
        Case{"1280", 0, "WIDTHxHEIGHT"}, Case{"1280x960x", 0, "WIDTHxHEIGHT"},
        Case{"x960", 0, "WIDTHxHEIGHT"}}) {
    SCOPED_TRACE(c.text);
    std::string error;
    const std::optional<PictureShape> shape = ParseSize(c.text, error);
    if (c.width == 0) {
      EXPECT_FALSE(shape);
      EXPECT_NE(error.find(c.says), std::string::npos) << error;
    } else {
      ASSERT_TRUE(shape);
      EXPECT_EQ(shape->width, c.width);
      EXPECT_EQ(shape->height, c.width * 3 / 4);
    }
  }
}

// A frame whose every pixel has its own colour, so that where each lands can be read back.
pc::Frame Numbered(int width, int height) {
  pc::Frame frame{width, height, std::vector<std::uint32_t>(std::size_t(width) * height)};
  std::iota(frame.pixels.begin(), frame.pixels.end(), 0u);
  return frame;
}

// At 1600x1200 every mode's pixel is a whole block (5x6 in 320x200, 5x3 in 320x400); where a
// size allows no whole blocks, the blocks differ by one row or column at most, and every
// source pixel is shown.
TEST(ShapePictureTest, EveryModeFillsTheSizeInBlocks) {
  struct Case {
    int source_width, source_height, width, height;
  };
  for (const Case& c :
       {Case{320, 200, 1600, 1200}, Case{320, 400, 1600, 1200}, Case{640, 200, 1600, 1200},
        Case{320, 200, 1280, 960}, Case{320, 400, 2880, 2160}, Case{640, 200, 1280, 960}}) {
    SCOPED_TRACE(testing::Message() << c.source_width << "x" << c.source_height << " to " << c.width
                                    << "x" << c.height);
    pc::Frame out;
    ShapePicture(Numbered(c.source_width, c.source_height), {c.width, c.height, false}, out);
    ASSERT_EQ(out.width, c.width);
    ASSERT_EQ(out.height, c.height);
    std::vector<int> across(static_cast<std::size_t>(c.source_width));
    std::vector<int> down(static_cast<std::size_t>(c.source_height));
    for (int x = 0; x < c.width; ++x) ++across[out.pixels[x] % c.source_width];
    for (int y = 0; y < c.height; ++y) {
      ++down[out.pixels[static_cast<std::size_t>(y) * c.width] / c.source_width];
    }
    const auto [least_x, most_x] = std::minmax_element(across.begin(), across.end());
    const auto [least_y, most_y] = std::minmax_element(down.begin(), down.end());
    EXPECT_GE(*least_x, 1);
    EXPECT_LE(*most_x - *least_x, 1);
    EXPECT_GE(*least_y, 1);
    EXPECT_LE(*most_y - *least_y, 1);
    if (c.width % c.source_width == 0 && c.height % c.source_height == 0) {
      EXPECT_EQ(*least_x, *most_x);
      EXPECT_EQ(*least_y, *most_y);
    }
  }
}

double MeanLevel(const pc::Frame& frame) {
  double sum = 0;
  for (const std::uint32_t p : frame.pixels) sum += (p >> 16 & 0xFF) + (p >> 8 & 0xFF) + (p & 0xFF);
  return sum / (3.0 * static_cast<double>(frame.pixels.size()));
}

// The look keeps a flat area's brightness at every size; only sizes with several rows to a
// scanline show the lines, darker between them than across their middles.
TEST(CrtPictureTest, SameBrightnessAtEverySizeAndLinesWhereRowsAllow) {
  const pc::Frame grey{320, 400, std::vector<std::uint32_t>(320 * 400, 0x808080)};
  for (const auto& [width, height] :
       std::vector<std::pair<int, int>>{{640, 400}, {1280, 960}, {1600, 1200}, {2880, 2160}}) {
    SCOPED_TRACE(testing::Message() << width << "x" << height);
    pc::Frame out;
    CrtPicture(grey, width, height, out);
    EXPECT_NEAR(MeanLevel(out), 128.0, 1.5);
    const std::vector<std::uint16_t> weights = ScanlineWeights(height);
    const auto [least, most] = std::minmax_element(weights.begin(), weights.end());
    if (height >= 1200) {
      EXPECT_GT(*most - *least, 40) << "no scanlines";
    } else if (height == 400) {
      EXPECT_EQ(*most, *least) << "one row a scanline has no room for lines";
    }
  }
}

// The glow spreads a bright pixel to its neighbours; the frame and size decide every byte.
TEST(CrtPictureTest, GlowSpreadsAndIsDeterministic) {
  pc::Frame dot{320, 200, std::vector<std::uint32_t>(320 * 200, 0)};
  dot.pixels[100 * 320 + 160] = 0xFFFFFF;
  pc::Frame a, b;
  CrtPicture(dot, 1600, 1200, a);
  CrtPicture(dot, 1600, 1200, b);
  EXPECT_EQ(a.pixels, b.pixels);
  // Beside the dot's block, where the sharp picture is black.
  const std::uint32_t beside = a.pixels[static_cast<std::size_t>(603) * 1600 + 800 - 6];
  EXPECT_GT(beside & 0xFF, 0u);
  const std::uint32_t far = a.pixels[static_cast<std::size_t>(603) * 1600 + 800 - 30];
  EXPECT_EQ(far, 0u);
}

}  // namespace
}  // namespace korvai::host
