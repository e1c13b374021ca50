// The machine's one lock: held by Advance, by the program with interrupts off and by device
// ports reached from the foreground. It is taken again and again by the thread that already
// holds it (every port access of an interrupt handler), so that case is a comparison and a
// count, without a call into the threads library.
#pragma once

#include <atomic>
#include <mutex>
#include <thread>

namespace korvai::pc {

class DeviceLock {
 public:
  void lock() {
    const std::thread::id me = std::this_thread::get_id();
    // Only this thread ever stores its own id, so a relaxed read of it is exact.
    if (owner_.load(std::memory_order_relaxed) == me) {
      ++depth_;
      return;
    }
    mutex_.lock();
    owner_.store(me, std::memory_order_relaxed);
    depth_ = 1;
  }
  void unlock() {
    if (--depth_ != 0) return;
    owner_.store(std::thread::id(), std::memory_order_relaxed);
    mutex_.unlock();
  }

 private:
  std::mutex mutex_;
  std::atomic<std::thread::id> owner_{};
  int depth_ = 0;  // only the owner touches it
};

}  // namespace korvai::pc
