// WAV files as players and editors expect them.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <fstream>
#include <iterator>
#include <vector>

#include "host/common/wav.h"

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

// A device that changes its rate mid-run: the part at the other rate is converted, keeping
// its length in time and its pitch, and joins the first part without a jump.
TEST(WavWriterTest, FramesAtAnotherRateAreConvertedToTheFilesRate) {
  const auto path = std::filesystem::temp_directory_path() /
                    ("korvai-wav-rate-" + std::to_string(::getpid()) + ".wav");
  constexpr double kPi = 3.14159265358979;
  // A 441 Hz sine, as one continuous tone: first a second at 44100 Hz, then a second at
  // 22050 Hz given in uneven pieces.
  const auto sine = [&](double t) {
    return static_cast<std::int16_t>(std::lround(10000 * std::sin(2 * kPi * 441 * t)));
  };
  WavWriter wav;
  ASSERT_EQ(wav.Open(path, 44100), "");
  std::vector<std::int16_t> first;
  for (int i = 0; i < 44100; ++i) first.insert(first.end(), 2, sine(i / 44100.0));
  wav.Write(first.data(), 44100, 44100.0);
  std::vector<std::int16_t> second;
  for (int i = 0; i < 22050; ++i) second.insert(second.end(), 2, sine(1.0 + i / 22050.0));
  for (std::size_t at = 0, piece = 1; at < 22050; at += piece, piece = piece * 3 % 1000 + 1) {
    const std::size_t n = std::min<std::size_t>(piece, 22050 - at);
    wav.Write(second.data() + 2 * at, n, 22050.0);
  }
  EXPECT_NEAR(static_cast<double>(wav.Frames()), 88200.0, 2.0);
  ASSERT_EQ(wav.Close(), "");

  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> b{std::istreambuf_iterator<char>(in), {}};
  std::filesystem::remove(path);
  // Every file frame is the tone at its time, to within the interpolation's error.
  for (std::size_t i = 44100; i + 2 < (b.size() - 44) / 4; ++i) {
    const auto left = static_cast<std::int16_t>(b[44 + 4 * i] | b[45 + 4 * i] << 8);
    ASSERT_NEAR(left, sine(static_cast<double>(i) / 44100.0), 60) << "frame " << i;
  }
}

// A file that is there already is replaced: nothing of a longer old file is left beyond the
// new one's end, and a short old file grows.
TEST(WavWriterTest, ExistingFileEndsWhereTheNewWavEnds) {
  const auto path = std::filesystem::temp_directory_path() /
                    ("korvai-wav-over-" + std::to_string(::getpid()) + ".wav");
  const std::vector<std::int16_t> frames(2 * 1000, 0x1111);
  for (const std::size_t old_bytes : {std::size_t{10}, std::size_t{100000}}) {
    std::ofstream(path, std::ios::binary) << std::string(old_bytes, 'x');
    WavWriter wav;
    ASSERT_EQ(wav.Open(path, 22222), "");
    wav.Write(frames.data(), 1000);
    ASSERT_EQ(wav.Close(), "");
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> b{std::istreambuf_iterator<char>(in), {}};
    ASSERT_EQ(b.size(), 44u + 4000) << old_bytes << " bytes before";
    EXPECT_EQ(Le32(b, 40), 4000u);
    EXPECT_TRUE(std::all_of(b.begin() + 44, b.end(), [](std::uint8_t c) { return c == 0x11; }));
  }
  std::filesystem::remove(path);
}

// A render that does not finish, because it ends on an error or because a write fails (here
// at the file-size limit), leaves the file that was there, byte for byte.
TEST(WavWriterTest, AnUnfinishedFileLeavesTheOldOne) {
  const auto path = std::filesystem::temp_directory_path() /
                    ("korvai-wav-keep-" + std::to_string(::getpid()) + ".wav");
  const std::string old_bytes = "an old file the user wants back";
  const std::vector<std::int16_t> frames(2 * 65536, 0x2222);
  const auto old_is_there = [&] {
    std::ifstream in(path, std::ios::binary);
    return std::string{std::istreambuf_iterator<char>(in), {}} == old_bytes;
  };
  std::ofstream(path, std::ios::binary) << old_bytes;
  {
    WavWriter wav;
    ASSERT_EQ(wav.Open(path, 44100), "");
    wav.Write(frames.data(), 65536);
  }
  EXPECT_TRUE(old_is_there()) << "dropped with the writer";
  {
    WavWriter wav;
    ASSERT_EQ(wav.Open(path, 44100), "");
    wav.Write(frames.data(), 65536);
    wav.Abandon();
  }
  EXPECT_TRUE(old_is_there()) << "abandoned";

  // The file-size limit, with its signal ignored as a shell's trap '' XFSZ does.
  struct rlimit before {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = before;
  small.rlim_cur = 1 << 20;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string error;
  {
    WavWriter wav;
    error = wav.Open(path, 44100);
    for (int i = 0; i < 8 && error.empty(); ++i) wav.Write(frames.data(), 65536);
    if (error.empty()) error = wav.Close();
  }
  ::setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, previous);
  EXPECT_EQ(error, path.string() + ": file too large");
  EXPECT_TRUE(old_is_there()) << "at the file-size limit";
  std::filesystem::remove(path);
}

// The RIFF sizes are 32-bit: a file stops at the most frames they can say, and says it is full.
TEST(WavWriterTest, AFileStopsAtTheFormatsLimit) {
  WavWriter wav;
  ASSERT_EQ(wav.Open("/dev/null", 44100), "");
  const std::vector<std::int16_t> frames(2 * (1 << 20), 0);
  constexpr std::uint64_t kMostFrames = (0xFFFFFFFFull - 44) / 4;
  while (wav.Frames() < kMostFrames) {
    ASSERT_FALSE(wav.Full());
    wav.Write(frames.data(), 1 << 20);
  }
  EXPECT_EQ(wav.Frames(), kMostFrames);
  EXPECT_TRUE(wav.Full());
  EXPECT_EQ(wav.Close(), "");
}

TEST(WavWriterTest, UnwritableFolderIsAnError) {
  WavWriter wav;
  EXPECT_NE(wav.Open("/nonexistent-folder/x.wav", 44100), "");
  EXPECT_FALSE(wav.IsOpen());
}

}  // namespace
}  // namespace korvai::host
