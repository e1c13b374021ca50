// The 8253/8254 programmable interval timer, counter 0, wired to IRQ 0. Counters 1 and 2
// (memory refresh and speaker) take their commands but drive nothing.
#pragma once

#include <cstdint>

#include "pc/clock.h"

namespace korvai::pc {

class Pit {
 public:
  static constexpr std::uint16_t kCounter0 = 0x40, kControl = 0x43;

  void Reset(MachineTime now) noexcept;  // divisor 0 (65536): 18.2 interrupts per second

  // When counter 0 next reaches its terminal count; the machine raises IRQ 0 then and calls
  // Fire, which starts the next period.
  MachineTime NextEvent() const { return running_ ? next_event_ : kNever; }
  void Fire() noexcept;

  std::uint8_t In(std::uint16_t port, MachineTime now) noexcept;
  void Out(std::uint16_t port, std::uint8_t value, MachineTime now) noexcept;

  // Counter 0's period in master-clock ticks.
  MachineTime Period() const noexcept;
  std::uint32_t Divisor() const { return reload_ == 0 ? 65536u : reload_; }

  static constexpr MachineTime kNever = INT64_MAX;

 private:
  std::uint16_t CountAt(MachineTime now) const noexcept;

  std::uint16_t reload_ = 0;      // the divisor last written; 0 means 65536
  std::uint8_t access_ = 3;       // 1 = low byte only, 2 = high byte only, 3 = low then high
  std::uint8_t mode_ = 3;         // counting mode, kept for reads of the status
  bool write_high_next_ = false;  // with access 3: the next data write is the high byte
  bool read_high_next_ = false;
  bool latched_ = false;
  std::uint16_t latch_ = 0;
  bool running_ = true;
  MachineTime period_start_ = 0;
  MachineTime next_event_ = 0;
};

}  // namespace korvai::pc
