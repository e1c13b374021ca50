// The video's pictures: every display mode scaled to the video's size and turned into the
// encoder's YUV 4:2:0 with the colours that players show.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "host/show/picture.h"
#include "host/show/recorder.h"

namespace korvai::host {
namespace {

constexpr int kWidth = VideoRecorder::kWidth, kHeight = VideoRecorder::kHeight;
constexpr std::uint32_t kRed = 0xFF0000, kWhite = 0xFFFFFF, kBlack = 0;

struct Yuv {
  int y, u, v;
};

// Luma of video pixel (x, y), chroma of the sample covering it.
Yuv At(const std::vector<std::uint8_t>& picture, int x, int y) {
  const std::size_t luma = std::size_t{kWidth} * kHeight;
  const std::size_t chroma = static_cast<std::size_t>(y / 2) * (kWidth / 2) + x / 2;
  return {picture[static_cast<std::size_t>(y) * kWidth + x], picture[luma + chroma],
          picture[luma + luma / 4 + chroma]};
}

void ExpectYuv(const std::vector<std::uint8_t>& picture, int x, int y, Yuv want) {
  const Yuv got = At(picture, x, y);
  EXPECT_EQ(got.y, want.y) << "luma at " << x << "," << y;
  EXPECT_EQ(got.u, want.u) << "Cb at " << x << "," << y;
  EXPECT_EQ(got.v, want.v) << "Cr at " << x << "," << y;
}

TEST(FrameToYuv420Test, ColoursAreBt601AtLimitedRange) {
  struct Case {
    std::uint32_t rgb;
    Yuv want;
  };
  for (const Case& c :
       {Case{kBlack, {16, 128, 128}}, Case{kWhite, {235, 128, 128}}, Case{kRed, {81, 90, 240}},
        Case{0x00FF00, {145, 54, 34}}, Case{0x0000FF, {41, 240, 110}}}) {
    const pc::Frame frame{320, 200, std::vector<std::uint32_t>(320 * 200, c.rgb)};
    std::vector<std::uint8_t> picture;
    FrameToYuv420(frame, kWidth, kHeight, picture);
    ASSERT_EQ(picture.size(), std::size_t{kWidth} * kHeight * 3 / 2);
    SCOPED_TRACE(c.rgb);
    ExpectYuv(picture, 0, 0, c.want);
    ExpectYuv(picture, kWidth - 1, kHeight - 1, c.want);
  }
}

// One red pixel at the top left of each mode's frame, the rest black: where it lands in the
// video, and the chroma sample that shares it with black pixels takes its share of the red.
// (A frame of any other size goes through the general nearest-pixel path.)
TEST(FrameToYuv420Test, EveryModeFillsTheVideoByNearestPixel) {
  struct Case {
    int width, height;
    int red_columns, red_rows;  // the video pixels one frame pixel covers
    int shared_u, shared_v;     // the chroma sample over the red pixel
  };
  for (const Case& c : {Case{320, 400, 2, 1, 109, 184},  // planar: half the sample red
                        Case{320, 200, 2, 2, 90, 240},   // linear: all of it
                        Case{640, 200, 1, 2, 109, 184},  // text: half of it
                        Case{160, 100, 4, 4, 90, 240}}) {
    pc::Frame frame{c.width, c.height,
                    std::vector<std::uint32_t>(std::size_t(c.width) * c.height, kBlack)};
    frame.pixels[0] = kRed;
    std::vector<std::uint8_t> picture;
    FrameToYuv420(frame, kWidth, kHeight, picture);
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    for (int y = 0; y < 6; ++y) {
      for (int x = 0; x < 6; ++x) {
        const bool red = x < c.red_columns && y < c.red_rows;
        EXPECT_EQ(At(picture, x, y).y, red ? 81 : 16) << x << "," << y;
      }
    }
    EXPECT_EQ(At(picture, 0, 0).u, c.shared_u);
    EXPECT_EQ(At(picture, 0, 0).v, c.shared_v);
    ExpectYuv(picture, 4, 4, {16, 128, 128});
  }
}

// Each video pixel straight from its definition: the nearest frame pixel's luma, and each chroma
// sample the rounded mean of the four pixels it covers.
std::vector<std::uint8_t> ReferenceYuv(const pc::Frame& frame, int width, int height) {
  const auto terms = [&](int x, int y) {
    const std::uint32_t p =
        frame.pixels[static_cast<std::size_t>(y * frame.height / height) * frame.width +
                     x * frame.width / width];
    const int r = p >> 16 & 0xFF, g = p >> 8 & 0xFF, b = p & 0xFF;
    return std::array<int, 3>{16829 * r + 33039 * g + 6416 * b, -9714 * r - 19070 * g + 28784 * b,
                              28784 * r - 24103 * g - 4681 * b};
  };
  std::vector<std::uint8_t> out;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x)
      out.push_back(static_cast<std::uint8_t>((terms(x, y)[0] + (16 << 16) + (1 << 15)) >> 16));
  }
  for (const int plane : {1, 2}) {
    for (int y = 0; y < height; y += 2) {
      for (int x = 0; x < width; x += 2) {
        const int sum = terms(x, y)[plane] + terms(x + 1, y)[plane] + terms(x, y + 1)[plane] +
                        terms(x + 1, y + 1)[plane];
        out.push_back(static_cast<std::uint8_t>((sum + (128 << 18) + (1 << 17)) >> 18));
      }
    }
  }
  return out;
}

// Runs of one colour, as a scene draws them, with every channel's extremes among them, and
// rows drawn again, as the doubled modes and flat backgrounds draw them: the same as the row
// above, or as the one above that.
pc::Frame RandomRunsFrame(int width, int height, std::uint32_t& seed) {
  pc::Frame frame{width, height, std::vector<std::uint32_t>(std::size_t(width) * height)};
  std::uint32_t colour = 0;
  for (std::size_t i = 0; i < frame.pixels.size(); ++i) {
    seed = seed * 1103515245 + 12345;
    if (seed >> 28 == 0) colour = ((seed >> 4) & 0xFFFFFF) | ((seed & 1) ? 0xFF00FF : 0);
    frame.pixels[i] = colour;
  }
  for (int y = 2; y < height; ++y) {
    seed = seed * 1103515245 + 12345;
    const int back = seed >> 30;
    if (back == 0 || back == 3) continue;
    std::copy_n(frame.pixels.begin() + (y - back) * width, width, frame.pixels.begin() + y * width);
  }
  return frame;
}

// Every way a frame meets a video: the modes at the default and capture sizes, shrunk, and at
// sizes where rows and columns repeat unevenly; one converter serves them all in turn, as it
// keeps its tables from frame to frame.
TEST(FrameToYuv420Test, MatchesTheDefinitionAtEverySize) {
  struct Case {
    int frame_width, frame_height, width, height;
  };
  Yuv420Converter converter;
  std::uint32_t seed = 7;
  for (const Case& c :
       {Case{320, 400, 640, 400}, Case{320, 200, 640, 400}, Case{640, 200, 640, 400},
        Case{320, 400, 1600, 1200}, Case{640, 200, 1600, 1200}, Case{320, 200, 2880, 2160},
        Case{640, 400, 160, 120}, Case{37, 23, 200, 150}, Case{320, 200, 640, 400}}) {
    const pc::Frame frame = RandomRunsFrame(c.frame_width, c.frame_height, seed);
    SCOPED_TRACE(testing::Message()
                 << c.frame_width << "x" << c.frame_height << " to " << c.width << "x" << c.height);
    std::vector<std::uint8_t> picture(Yuv420Converter::Size(c.width, c.height));
    converter.Convert(frame, c.width, c.height, picture.data());
    EXPECT_TRUE(picture == ReferenceYuv(frame, c.width, c.height));
  }
}

// The CRT look's different rows, each converted once for every row that shows it, make the
// picture of the look's whole rows, at sizes with rows to spare for the scanlines and without.
TEST(FrameToYuv420Test, TheCrtLooksSharedRowsMakeItsWholePicture) {
  Yuv420Converter converter;
  std::uint32_t seed = 11;
  for (const auto [frame_width, frame_height, width, height] :
       {std::array{320, 200, 1600, 1200}, std::array{320, 400, 1280, 960},
        std::array{640, 480, 640, 480}, std::array{720, 400, 2880, 2160},
        std::array{320, 200, 160, 120}}) {
    const pc::Frame frame = RandomRunsFrame(frame_width, frame_height, seed);
    pc::Frame rows, whole;
    std::vector<int> row_of;
    CrtLitRows(frame, height, rows, row_of);
    CrtRows(frame, height, whole);
    SCOPED_TRACE(testing::Message()
                 << frame_width << "x" << frame_height << " to " << width << "x" << height);
    // Three rows to a scanline, two scanlines to a source row: the edges' weight and the
    // middle's, two rows made for six.
    if (height == 6 * frame_height) {
      EXPECT_EQ(rows.height, 2 * frame_height);
    }
    std::vector<std::uint8_t> picture(Yuv420Converter::Size(width, height));
    converter.Convert(rows, row_of, width, picture.data());
    EXPECT_TRUE(picture == ReferenceYuv(whole, width, height));
  }
}

}  // namespace
}  // namespace korvai::host
