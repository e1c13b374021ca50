// Where the machine's sound devices leave their PCM: interleaved int16 stereo frames, pushed
// at each device's own rate from inside Machine::Advance, pulled by the host at its rate
// with linear interpolation. One per machine. A mutex covers both sides, so the device
// thread and a reader on another thread may meet here.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace korvai::pc {

class AudioSink {
 public:
  // What is kept unread, in seconds at the pushing rate; older frames are dropped so that a
  // missing reader cannot grow memory.
  static constexpr double kMaxSeconds = 4.0;

  using Tap = std::function<void(const std::int16_t* frames, std::size_t count, double rate_hz)>;

  // Appends frames (left, right, left, right, ...) produced at rate_hz.
  void Push(const std::int16_t* frames, std::size_t count, double rate_hz) noexcept;
  // Fills `frames` stereo frames at host_rate_hz; returns how many came from pushed sound,
  // the rest being silence.
  std::size_t Pull(std::int16_t* out, std::size_t frames, double host_rate_hz);

  // Sees every push before it is queued, on the pushing thread (for writing a WAV file).
  void SetTap(Tap tap);
  // Whether pushed frames are kept for Pull (the default); a render that nobody listens to
  // only taps them. Without queueing nobody pulls, so a push takes no lock: the sink then
  // belongs to the thread that advances the machine.
  void SetQueueing(bool on);

  std::size_t Buffered() const;   // frames pushed and not yet passed by Pull
  std::uint64_t Dropped() const;  // frames discarded by the bound
  double Rate() const;            // rate of the last push, 0 before any

 private:
  void Trim();

  mutable std::mutex mutex_;
  std::vector<std::int16_t> samples_;  // queued frames, interleaved, from head_ on
  std::size_t head_ = 0;               // first queued frame still needed
  double position_ = 0.0;              // the reader's place, in frames past head_
  std::atomic<double> rate_hz_{0.0};
  std::uint64_t dropped_ = 0;
  Tap tap_;
  std::atomic<bool> queueing_{true};
};

}  // namespace korvai::pc
