// WAV files as players and editors expect them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "host/wav.h"

namespace korvai::host {
namespace {

std::uint32_t Le32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t{b[at + 3]} << 24;
}

TEST(WavWriterTest, HeaderCarriesRateAndLengthAfterClose) {
  const auto path = std::filesystem::temp_directory_path() /
                    ("korvai-wav-test-" + std::to_string(::getpid()) + ".wav");
  WavWriter wav;
  ASSERT_EQ(wav.Open(path, 22222), "");
  const std::vector<std::int16_t> frames = {1, -1, 32767, -32768, 256, 0};
  wav.Write(frames.data(), 3);
  wav.Write(frames.data(), 1);
  ASSERT_EQ(wav.Close(), "");
  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> b{std::istreambuf_iterator<char>(in), {}};
  std::filesystem::remove(path);
  ASSERT_EQ(b.size(), 44u + 4 * 4);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
  EXPECT_EQ(Le32(b, 4), 36u + 16);
  EXPECT_EQ(Le32(b, 24), 22222u);
  EXPECT_EQ(Le32(b, 28), 22222u * 4);
  EXPECT_EQ(Le32(b, 40), 16u);
  // Samples little-endian: -32768 is 00 80.
  EXPECT_EQ(b[44 + 6], 0x00);
  EXPECT_EQ(b[44 + 7], 0x80);
}

TEST(WavWriterTest, UnwritableFolderIsAnError) {
  WavWriter wav;
  EXPECT_NE(wav.Open("/nonexistent-folder/x.wav", 44100), "");
  EXPECT_FALSE(wav.IsOpen());
}

}  // namespace
}  // namespace korvai::host
