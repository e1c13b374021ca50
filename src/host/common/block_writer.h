// Bytes to a file in blocks, written by a thread of their own: the render goes on while the
// kernel takes the last block. Blocks reach the file in order. (The browser build, which has
// no threads, writes each block as it fills.)
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace korvai::host {

class BlockWriter {
 public:
  // Large enough that waking the thread is rare (each wake costs microseconds).
  static constexpr std::size_t kBlockBytes = 1 << 20;

  // Writes to `fd`, which stays the caller's to close.
  explicit BlockWriter(int fd);
  BlockWriter(const BlockWriter&) = delete;
  BlockWriter& operator=(const BlockWriter&) = delete;
  ~BlockWriter();

  void Append(const void* data, std::size_t bytes);
  // Writes what is left and waits until all is written. Returns 0, or the errno of the first
  // write that failed; after a failure nothing more is written.
  int Finish();
  bool Failed() const { return error_.load(std::memory_order_relaxed) != 0; }

 private:
  void Hand();  // gives the filled block to the thread, once it has written the one before
  void Run();
  void WriteAll(const std::vector<std::uint8_t>& block);

  int fd_;
  std::vector<std::uint8_t> filling_;
  std::vector<std::uint8_t> writing_;
  bool handed_ = false;  // writing_ holds a block the thread has not written yet
  bool finish_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::thread thread_;  // started with the first full block
  std::atomic<int> error_{0};
};

}  // namespace korvai::host
