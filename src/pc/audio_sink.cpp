/*
 * Buffers stereo PCM between the machine's sound devices and a host reader. Push hands frames to
 * the tap, then appends them to a flat vector whose consumed prefix is marked by head_ and
 * compacted by Trim. Pull resamples from a fractional position past head_ and moves head_ past the
 * whole frames it has consumed. Push caps the backlog at kMaxSeconds by skipping the oldest
 * frames, and turning queueing off discards everything queued.
 */
#include "pc/audio_sink.h"

#include <algorithm>
#include <cmath>

namespace korvai::pc {

void AudioSink::SetTap(Tap tap) {
  std::lock_guard guard(mutex_);
  tap_ = std::move(tap);
}

void AudioSink::SetQueueing(bool on) {
  std::lock_guard guard(mutex_);
  queueing_ = on;
  if (!on) {
    samples_.clear();
    head_ = 0;
    position_ = 0.0;
  }
}

void AudioSink::Push(const std::int16_t* frames, std::size_t count, double rate_hz) noexcept {
  // Without queueing, frames go only to the tap and nothing is appended; the rate is still
  // recorded, so Rate keeps reporting the last push.
  if (!queueing_.load(std::memory_order_relaxed)) {
    if (tap_) tap_(frames, count, rate_hz);
    rate_hz_.store(rate_hz, std::memory_order_relaxed);
    return;
  }
  std::lock_guard guard(mutex_);
  if (tap_) tap_(frames, count, rate_hz);
  rate_hz_.store(rate_hz, std::memory_order_relaxed);
  samples_.insert(samples_.end(), frames, frames + 2 * count);
  // At 44100 Hz the cap is 4.0 * 44100 + 1 = 176401 frames. The excess is skipped by moving head_,
  // not erased here.
  const auto limit = static_cast<std::size_t>(kMaxSeconds * rate_hz) + 1;
  const std::size_t queued = samples_.size() / 2 - head_;
  if (queued > limit) {
    const std::size_t drop = queued - limit;
    dropped_ += drop;
    head_ += drop;
    // The reader's place is counted from head_, so it moves back by the same amount, clamped at
    // the new head.
    position_ = std::max(0.0, position_ - static_cast<double>(drop));
  }
  Trim();
}

void AudioSink::Trim() {
  // Compacts once the consumed part outweighs the rest, keeping pushes amortised O(1).
  if (head_ > 4096 && head_ * 2 > samples_.size() / 2) {
    samples_.erase(samples_.begin(), samples_.begin() + static_cast<std::ptrdiff_t>(2 * head_));
    head_ = 0;
  }
}

std::size_t AudioSink::Pull(std::int16_t* out, std::size_t frames, double host_rate_hz) {
  std::lock_guard guard(mutex_);
  const double rate_hz = rate_hz_.load(std::memory_order_relaxed);
  // Pushed frames per host frame: 22050 Hz pushed and 44100 Hz pulled give 0.5, so each pushed
  // frame spans two outputs. If either rate is unknown, frames are copied one for one.
  const double step = rate_hz > 0.0 && host_rate_hz > 0.0 ? rate_hz / host_rate_hz : 1.0;
  std::size_t produced = 0;
  for (; produced < frames; ++produced) {
    const std::size_t queued = samples_.size() / 2 - head_;
    const auto index = static_cast<std::size_t>(position_);
    // Interpolation needs the frame after this one.
    if (index + 1 >= queued) break;
    const double frac = position_ - static_cast<double>(index);
    const std::int16_t* a = samples_.data() + 2 * (head_ + index);
    for (int c = 0; c < 2; ++c) {
      // a[c + 2] is the same channel one frame later.
      const double v = a[c] + (a[c + 2] - a[c]) * frac;
      out[2 * produced + c] = static_cast<std::int16_t>(std::lround(v));
    }
    position_ += step;
  }
  std::fill(out + 2 * produced, out + 2 * frames, std::int16_t{0});
  // Whole frames the reader has moved past are released, and the fraction stays in position_. The
  // clamp keeps head_ within the queue when a large step overshoots it.
  const auto passed = std::min(static_cast<std::size_t>(position_), samples_.size() / 2 - head_);
  head_ += passed;
  position_ -= static_cast<double>(passed);
  Trim();
  return produced;
}

std::size_t AudioSink::Buffered() const {
  std::lock_guard guard(mutex_);
  return samples_.size() / 2 - head_;
}

std::uint64_t AudioSink::Dropped() const {
  std::lock_guard guard(mutex_);
  return dropped_;
}

double AudioSink::Rate() const {
  std::lock_guard guard(mutex_);
  return rate_hz_.load(std::memory_order_relaxed);
}

}  // namespace korvai::pc
