// The video's pictures: every display mode scaled to the video's size and turned into the
// encoder's YUV 4:2:0 with the colours that players show.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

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

}  // namespace
}  // namespace korvai::host
