// Frames as PNG files that any reader takes: the pixels come back exactly, indexed when the
// frame allows it, and a pool of encoders writes a whole sequence in order.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/show/frame_files.h"
#include "host/show/png.h"

namespace korvai::host {
namespace {

// The pixels of a PNG as 0x00RRGGBB, through libpng's own reader; empty if it cannot read them.
pc::Frame Decode(const std::vector<std::uint8_t>& bytes) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return {};
  image.format = PNG_FORMAT_BGRA;
  pc::Frame frame{static_cast<int>(image.width), static_cast<int>(image.height),
                  std::vector<std::uint32_t>(std::size_t{image.width} * image.height)};
  if (!png_image_finish_read(&image, nullptr, frame.pixels.data(), 0, nullptr)) return {};
  for (std::uint32_t& p : frame.pixels) p &= 0xFFFFFF;  // BGRA in memory: alpha on top
  return frame;
}

std::vector<std::uint8_t> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A frame of `colours` distinct colours spread over its pixels, different for each `seed`.
pc::Frame Colourful(int width, int height, int colours, std::uint32_t seed = 0) {
  pc::Frame frame{width, height, std::vector<std::uint32_t>(std::size_t(width) * height)};
  for (std::size_t i = 0; i < frame.pixels.size(); ++i) {
    const auto c = static_cast<std::uint32_t>((i * 7 + seed) % colours);
    frame.pixels[i] = (c * 0x9E3779B1u + seed * 0x10101u) & 0xFCFCFC;
  }
  return frame;
}

TEST(PngTest, PixelsComeBackExactlyIndexedUpTo256Colours) {
  struct Case {
    int width, height, colours;
    int colour_type;  // the header's: 3 indexed, 2 RGB
  };
  for (const Case& c : {Case{320, 400, 200, 3}, Case{640, 200, 256, 3}, Case{1, 1, 1, 3},
                        Case{320, 200, 257, 2}, Case{320, 200, 5000, 2}}) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << ", " << c.colours);
    const pc::Frame frame = Colourful(c.width, c.height, c.colours);
    std::vector<std::uint8_t> bytes;
    ASSERT_EQ(EncodePng(frame, bytes), "");
    ASSERT_GT(bytes.size(), 26u);
    EXPECT_EQ(bytes[25], c.colour_type);
    const pc::Frame back = Decode(bytes);
    EXPECT_EQ(back.width, frame.width);
    EXPECT_EQ(back.height, frame.height);
    EXPECT_TRUE(back.pixels == frame.pixels);
  }
}

class FrameFilesTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("korvai-frame-files-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

TEST_F(FrameFilesTest, EveryFrameReachesItsFile) {
  constexpr int kFrames = 40;
  {
    FrameFiles files(3);
    pc::Frame frame = Colourful(64, 48, 100);
    for (int i = 0; i < kFrames; ++i) {
      // The frame is copied: the caller's next frame may overwrite it at once.
      frame = Colourful(64, 48, 100, static_cast<std::uint32_t>(i));
      files.Write(dir_ / (std::to_string(i) + ".png"), frame);
    }
    EXPECT_EQ(files.Finish(), "");
  }
  for (int i = 0; i < kFrames; ++i) {
    const pc::Frame back = Decode(ReadFile(dir_ / (std::to_string(i) + ".png")));
    EXPECT_TRUE(back.pixels == Colourful(64, 48, 100, static_cast<std::uint32_t>(i)).pixels)
        << "frame " << i;
  }
}

TEST_F(FrameFilesTest, AFailedWriteIsReportedAndStopsTheSequence) {
  FrameFiles files(2);
  const pc::Frame frame = Colourful(16, 16, 4);
  files.Write(dir_ / "0.png", frame);
  files.Write(dir_ / "missing" / "1.png", frame);
  for (int i = 2; i < 10; ++i) files.Write(dir_ / (std::to_string(i) + ".png"), frame);
  const std::string error = files.Finish();
  EXPECT_NE(error.find((dir_ / "missing" / "1.png").string()), std::string::npos) << error;
  EXPECT_EQ(files.Error(), error);
  EXPECT_TRUE(std::filesystem::exists(dir_ / "0.png"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "9.png"));
}

}  // namespace
}  // namespace korvai::host
