/*
 * Gathers appended bytes in one heap block, writes the block through WriteAll each time it fills
 * and once more at Finish. The destructor calls Finish, so the last partial block is written even
 * without an explicit call.
 */
#include "host/common/block_writer.h"

#include <algorithm>
#include <cstring>

#include "host/common/output_file.h"

namespace korvai::host {

BlockWriter::BlockWriter(int fd) : fd_(fd), block_(new std::uint8_t[kBlockBytes]) {}

BlockWriter::~BlockWriter() {
  Finish();
}

void BlockWriter::Append(const void* data, std::size_t bytes) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  while (bytes > 0) {
    const std::size_t n = std::min(bytes, kBlockBytes - filled_);
    std::memcpy(block_.get() + filled_, p, n);
    filled_ += n;
    p += n;
    bytes -= n;
    if (filled_ == kBlockBytes) Flush();
  }
}

void BlockWriter::Flush() {
  // After the first failed write, blocks are dropped unwritten, but the buffer still empties so
  // Append keeps going.
  if (error_ == 0) error_ = WriteAll(fd_, block_.get(), filled_);
  filled_ = 0;
}

int BlockWriter::Finish() {
  if (filled_ > 0) Flush();
  return error_;
}

}  // namespace korvai::host
