// Bytes to a file in blocks: pieces of any size are gathered in one buffer, reused from block
// to block, and each full block goes to the file in one write. The block is small enough to
// stay in the processor's cache while the kernel copies it, large enough that a write is
// rarely more than a thousandth of the work. Everything happens on the caller's thread:
// a second thread would overlap the kernel's copy with the caller's work, but handing blocks
// over costs more processor time than it saves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace korvai::host {

class BlockWriter {
 public:
  static constexpr std::size_t kBlockBytes = 1 << 16;

  // Writes to `fd`, which stays the caller's to close.
  explicit BlockWriter(int fd);
  BlockWriter(const BlockWriter&) = delete;
  BlockWriter& operator=(const BlockWriter&) = delete;
  ~BlockWriter();

  void Append(const void* data, std::size_t bytes);
  // Writes what is left. Returns 0, or the errno of the first write that failed; after a
  // failure nothing more is written.
  int Finish();
  bool Failed() const { return error_ != 0; }

 private:
  void Flush();  // writes the bytes gathered so far

  int fd_;
  std::unique_ptr<std::uint8_t[]> block_;
  std::size_t filled_ = 0;
  int error_ = 0;
};

}  // namespace korvai::host
