// Pieces of any size reach the file whole and in order across blocks, and a failed write is
// reported.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "host/common/block_writer.h"

namespace korvai::host {
namespace {

TEST(BlockWriterTest, PiecesOfAnySizeArriveInOrderAcrossBlocks) {
  const auto path = std::filesystem::temp_directory_path() /
                    ("korvai-blocks-" + std::to_string(::getpid()) + ".bin");
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  std::vector<std::uint8_t> expected;
  {
    BlockWriter writer(fd);
    // Pieces from one byte to more than a block, the total three and a half blocks.
    std::size_t piece = 1;
    while (expected.size() < 7 * BlockWriter::kBlockBytes / 2) {
      std::vector<std::uint8_t> bytes(piece);
      for (auto& b : bytes)
        b = static_cast<std::uint8_t>(expected.size() * 7 + (&b - bytes.data()));
      writer.Append(bytes.data(), bytes.size());
      expected.insert(expected.end(), bytes.begin(), bytes.end());
      piece = piece * 5 % (BlockWriter::kBlockBytes + 1000) + 1;
    }
    EXPECT_EQ(writer.Finish(), 0);
  }
  ::close(fd);
  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> got{std::istreambuf_iterator<char>(in), {}};
  std::filesystem::remove(path);
  EXPECT_TRUE(got == expected) << got.size() << " bytes written of " << expected.size();
}

TEST(BlockWriterTest, AFullDeviceIsReported) {
  const int fd = ::open("/dev/full", O_WRONLY);
  if (fd < 0) GTEST_SKIP() << "no /dev/full";
  BlockWriter writer(fd);
  const std::vector<std::uint8_t> bytes(3 * BlockWriter::kBlockBytes, 1);
  writer.Append(bytes.data(), bytes.size());
  EXPECT_EQ(writer.Finish(), ENOSPC);
  EXPECT_TRUE(writer.Failed());
  ::close(fd);
}

}  // namespace
}  // namespace korvai::host
