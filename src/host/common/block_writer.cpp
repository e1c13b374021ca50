#include "host/common/block_writer.h"

#include "host/common/output_file.h"

namespace korvai::host {

BlockWriter::BlockWriter(int fd) : fd_(fd) {
  filling_.reserve(kBlockBytes);
}

BlockWriter::~BlockWriter() {
  Finish();
}

void BlockWriter::Append(const void* data, std::size_t bytes) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  while (bytes > 0) {
    const std::size_t n = std::min(bytes, kBlockBytes - filling_.size());
    filling_.insert(filling_.end(), p, p + n);
    p += n;
    bytes -= n;
    if (filling_.size() == kBlockBytes) Hand();
  }
}

void BlockWriter::Hand() {
#ifdef __EMSCRIPTEN__
  // The browser build has no threads: the block is written here and now.
  WriteAll(filling_);
  filling_.clear();
  return;
#endif
  if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return !handed_; });
  std::swap(filling_, writing_);
  handed_ = true;
  changed_.notify_all();
  lock.unlock();
  filling_.clear();
  filling_.reserve(kBlockBytes);
}

void BlockWriter::WriteAll(const std::vector<std::uint8_t>& block) {
  if (Failed()) return;
  if (const int error = host::WriteAll(fd_, block.data(), block.size()); error != 0) {
    error_.store(error, std::memory_order_relaxed);
  }
}

void BlockWriter::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return handed_ || finish_; });
    if (!handed_) return;
    lock.unlock();
    WriteAll(writing_);
    lock.lock();
    handed_ = false;
    changed_.notify_all();
  }
}

int BlockWriter::Finish() {
  if (thread_.joinable()) {
    if (!filling_.empty()) Hand();
    {
      std::lock_guard lock(mutex_);
      finish_ = true;
      changed_.notify_all();
    }
    thread_.join();
    finish_ = false;
  } else {
    WriteAll(filling_);  // a file shorter than a block needs no thread
  }
  filling_.clear();
  return error_.load(std::memory_order_relaxed);
}

}  // namespace korvai::host
