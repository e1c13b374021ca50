// The machine's one lock: held by Advance, by the program with interrupts off and by device
// ports reached from the foreground. It is taken again and again by the thread that already
// holds it (every port access of an interrupt handler), so that case is a comparison and a
// count, without a call into the threads library. A WebAssembly build without threads has
// no one to wait for: there the count is all of it. Taking and releasing throw nothing (a
// failing mutex ends the program).
#pragma once

#include <atomic>
#include <mutex>

namespace korvai::pc {

class DeviceLock {
 public:
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
  void lock() noexcept {
    ++depth_;
  }
  void unlock() noexcept {
    --depth_;
  }

 private:
  int depth_ = 0;
#else
  void lock() noexcept {
    const void* const me = &this_thread_;
    // Only this thread ever stores its own token, so a relaxed read of it is exact.
    if (owner_.load(std::memory_order_relaxed) == me) {
      ++depth_;
      return;
    }
    mutex_.lock();
    owner_.store(me, std::memory_order_relaxed);
    depth_ = 1;
  }
  void unlock() noexcept {
    if (--depth_ != 0) return;
    owner_.store(nullptr, std::memory_order_relaxed);
    mutex_.unlock();
  }

 private:
  // Each thread's own copy: its address tells the threads apart.
  static thread_local char this_thread_;
  std::mutex mutex_;
  std::atomic<const void*> owner_{nullptr};
  int depth_ = 0;  // only the owner touches it
#endif
};

#if !defined(__EMSCRIPTEN__) || defined(__EMSCRIPTEN_PTHREADS__)
inline thread_local char DeviceLock::this_thread_ = 0;
#endif

}  // namespace korvai::pc
