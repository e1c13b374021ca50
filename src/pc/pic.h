// The two cascaded 8259 interrupt controllers of an AT: IRQs 0-7 on the first (ports 20h/21h),
// 8-15 on the second (A0h/A1h), the second cascaded into line 2 of the first.
#pragma once

#include <array>
#include <cstdint>

namespace korvai::pc {

class Pic {
 public:
  static constexpr std::uint16_t kMasterCommand = 0x20, kMasterData = 0x21;
  static constexpr std::uint16_t kSlaveCommand = 0xA0, kSlaveData = 0xA1;

  // The state the BIOS leaves: vectors 08h and 70h, IRQ 2 cascaded, every line masked but
  // the timer, keyboard and cascade (IRQ 0, 1, 2).
  void Reset() noexcept;

  // A device's line rises: the request stays pending until it is acknowledged.
  void Raise(int irq) noexcept;
  // The highest-priority request that is unmasked and not blocked by one in service, marked
  // in service, as its vector number; -1 when none.
  int Acknowledge() noexcept;
  bool HasDeliverable() const noexcept;
  // Whether any line is requesting at all: when none is, there is nothing to acknowledge.
  bool AnyRequest() const { return (chips_[0].irr | chips_[1].irr) != 0; }

  std::uint8_t In(std::uint16_t port) noexcept;
  void Out(std::uint16_t port, std::uint8_t value) noexcept;

  std::uint8_t Mask(int chip) const { return chips_[chip].imr; }
  std::uint8_t InService(int chip) const { return chips_[chip].isr; }
  std::uint8_t Requests(int chip) const { return chips_[chip].irr; }

 private:
  struct Chip {
    std::uint8_t irr = 0;          // request register: lines waiting for service
    std::uint8_t isr = 0;          // in-service register: acknowledged, not yet ended
    std::uint8_t imr = 0xFF;       // mask register: 1 = line disabled
    std::uint8_t vector_base = 0;  // from ICW2
    std::uint8_t init_step = 0;    // 0 = operating; 2..4 = expecting ICW2..ICW4
    bool icw4_needed = false;
    bool read_isr = false;  // OCW3: the command port reads ISR instead of IRR
  };
  // Highest-priority deliverable line of a chip, or -1; lower numbers win.
  static int Pending(const Chip& c) noexcept;
  void Command(Chip& c, std::uint8_t value) noexcept;
  void Data(Chip& c, std::uint8_t value) noexcept;

  std::array<Chip, 2> chips_{};
};

}  // namespace korvai::pc
