#include "host/show/frame_files.h"

#include <algorithm>
#include <utility>

#include "host/common/output_file.h"
#include "host/show/png.h"

namespace korvai::host {

// More encoders than this would outrun the show that feeds them, and each holds frames.
constexpr unsigned kMostThreads = 16;

FrameFiles::FrameFiles(unsigned threads, PictureShape shape)
    : threads_(threads > 0 ? threads
                           : std::clamp(std::thread::hardware_concurrency(), 1u, kMostThreads)),
      shape_(shape) {}

FrameFiles::~FrameFiles() {
  Finish();
}

void FrameFiles::Write(std::filesystem::path path, const pc::Frame& frame) {
  Job job{0, std::move(path), frame};
  std::unique_lock lock(mutex_);
  if (!error_.empty() || closing_) return;
  if (workers_.empty()) {
    for (unsigned i = 0; i < threads_; ++i) workers_.emplace_back([this] { Work(); });
  }
  // Two frames waiting for each encoder keep them all busy without holding many frames.
  taken_.wait(lock, [&] { return queue_.size() < 2 * workers_.size(); });
  job.number = next_number_++;
  queue_.push_back(std::move(job));
  queued_.notify_one();
}

std::string FrameFiles::Error() const {
  std::lock_guard lock(mutex_);
  return error_;
}

std::string FrameFiles::Finish() {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  queued_.notify_all();
  for (std::thread& worker : workers_) worker.join();
  workers_.clear();
  return error_;
}

void FrameFiles::Work() {
  std::vector<std::uint8_t> bytes;
  pc::Frame shaped;
  const bool reshape = shape_.crt || shape_.width > 0;
  for (;;) {
    Job job;
    bool failed = false;
    {
      std::unique_lock lock(mutex_);
      queued_.wait(lock, [&] { return closing_ || !queue_.empty(); });
      if (queue_.empty()) return;
      job = std::move(queue_.front());
      queue_.pop_front();
      failed = !error_.empty();
    }
    taken_.notify_one();
    std::string error;
    if (!failed) {
      if (reshape) ShapePicture(job.frame, shape_, shaped);
      error = EncodePng(reshape ? shaped : job.frame, bytes);
      if (!error.empty()) error = job.path.string() + ": " + error;
    }
    // The file goes to disk in its turn; an encoder that finished early waits for it.
    std::unique_lock lock(mutex_);
    turn_.wait(lock, [&] { return next_to_write_ == job.number; });
    if (error.empty() && error_.empty()) {
      lock.unlock();
      error = WriteWholeFile(job.path, bytes);
      lock.lock();
    }
    if (!error.empty() && error_.empty()) error_ = error;
    ++next_to_write_;
    turn_.notify_all();
  }
}

}  // namespace korvai::host
