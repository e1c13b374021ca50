// Frames written as numbered PNG files by a small pool of threads: each frame is copied and
// encoded on whichever core is free, and the files reach the disk whole and in the frames'
// order, each taking its name only when complete, so an interrupted run leaves a complete
// prefix of the sequence and no half file.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/show/picture.h"
#include "pc/vga.h"

namespace korvai::host {

class FrameFiles {
 public:
  // `threads` encoders; 0 for one a core (up to 16). Each frame is written as `shape` shows
  // it (by default, as it is).
  explicit FrameFiles(unsigned threads = 0, PictureShape shape = {});
  FrameFiles(const FrameFiles&) = delete;
  FrameFiles& operator=(const FrameFiles&) = delete;
  ~FrameFiles();  // finishes the files in hand

  // Queues the frame for `path`; waits while the encoders are a few frames behind. After a
  // failure the frames are dropped.
  void Write(std::filesystem::path path, const pc::Frame& frame);
  // The first failure so far (a message naming the path and the cause), empty while none.
  std::string Error() const;
  // Waits until every queued frame is on disk; returns the first failure, empty if none.
  std::string Finish();

 private:
  struct Job {
    std::uint64_t number = 0;
    std::filesystem::path path;
    pc::Frame frame;
  };

  void Work();

  unsigned threads_;
  PictureShape shape_;
  std::vector<std::thread> workers_;  // started by the first frame
  mutable std::mutex mutex_;
  std::condition_variable queued_;  // a job came, or the end
  std::condition_variable taken_;   // a job left the queue
  std::condition_variable turn_;    // the next file in order may be written
  std::deque<Job> queue_;
  std::uint64_t next_number_ = 0;    // of the next frame queued
  std::uint64_t next_to_write_ = 0;  // the frame whose file goes to disk next
  bool closing_ = false;
  std::string error_;
};

}  // namespace korvai::host
