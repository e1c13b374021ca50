/*
 * Models counter 0 against machine time. Out takes control words and divisor bytes and restarts
 * the period once a count is complete, and In reads the live or latched count a byte at a time.
 * The machine waits for NextEvent and calls Fire at each terminal count.
 */
#include "pc/pit.h"

namespace korvai::pc {

void Pit::Reset(MachineTime now) noexcept {
  *this = Pit{};
  period_start_ = now;
  next_event_ = now + Period();
}

MachineTime Pit::Period() const noexcept {
  return static_cast<MachineTime>(Divisor()) * kPitClockDivider;
}

void Pit::Fire() noexcept {
  // The new period starts at the scheduled event rather than when Fire is called, so late calls do
  // not make the interrupt rate drift.
  period_start_ = next_event_;
  next_event_ += Period();
}

std::uint16_t Pit::CountAt(MachineTime now) const noexcept {
  if (!running_) return reload_;
  const MachineTime elapsed = (now - period_start_) / kPitClockDivider;
  // The count runs from Divisor down to 1. With reload 0, elapsed 1 gives 65535, and elapsed 0
  // gives 65536, which truncates to 0.
  return static_cast<std::uint16_t>(Divisor() - static_cast<std::uint32_t>(elapsed % Divisor()));
}

std::uint8_t Pit::In(std::uint16_t port, MachineTime now) noexcept {
  if (port != kCounter0) return 0;
  const std::uint16_t count = latched_ ? latch_ : CountAt(now);
  std::uint8_t byte = 0;
  // With access 3, reads alternate low then high. A latch is released after the high byte, or
  // after the low byte with access 1.
  if (access_ == 2 || (access_ == 3 && read_high_next_)) {
    byte = static_cast<std::uint8_t>(count >> 8);
    latched_ = false;
  } else {
    byte = static_cast<std::uint8_t>(count);
    if (access_ == 1) latched_ = false;
  }
  if (access_ == 3) read_high_next_ = !read_high_next_;
  return byte;
}

void Pit::Out(std::uint16_t port, std::uint8_t value, MachineTime now) noexcept {
  if (port == kControl) {
    if ((value >> 6) != 0) return;  // counters 1 and 2 drive nothing here
    const std::uint8_t access = (value >> 4) & 3;
    if (access == 0) {  // counter latch command
      latch_ = CountAt(now);
      latched_ = true;
      read_high_next_ = false;
      return;
    }
    access_ = access;
    mode_ = (value >> 1) & 7;
    write_high_next_ = false;
    read_high_next_ = false;
    running_ = false;  // a control word stops the counter until its count is written
    return;
  }
  if (port != kCounter0) return;
  bool complete = true;
  switch (access_) {
    case 1:
      reload_ = value;
      break;
    case 2:
      reload_ = static_cast<std::uint16_t>(value << 8);
      break;
    default:
      // The low byte keeps the old high byte until the high byte arrives, and the period restarts
      // only then.
      if (!write_high_next_) {
        reload_ = static_cast<std::uint16_t>((reload_ & 0xFF00) | value);
        write_high_next_ = true;
        complete = false;
      } else {
        reload_ = static_cast<std::uint16_t>((reload_ & 0x00FF) | value << 8);
        write_high_next_ = false;
      }
  }
  if (complete) {
    running_ = true;
    period_start_ = now;
    next_event_ = now + Period();
  }
}

}  // namespace korvai::pc
