#include "pc/pic.h"

namespace korvai::pc {

void Pic::Reset() noexcept {
  chips_ = {};
  chips_[0].vector_base = 0x08;
  chips_[0].imr = 0xF8;
  chips_[1].vector_base = 0x70;
  chips_[1].imr = 0xFF;
}

void Pic::Raise(int irq) noexcept {
  if (irq < 0 || irq > 15) return;
  if (irq < 8) {
    chips_[0].irr |= static_cast<std::uint8_t>(1u << irq);
  } else {
    chips_[1].irr |= static_cast<std::uint8_t>(1u << (irq - 8));
  }
}

int Pic::Pending(const Chip& c) noexcept {
  for (int line = 0; line < 8; ++line) {
    const std::uint8_t bit = static_cast<std::uint8_t>(1u << line);
    if (c.isr & bit) return -1;  // a line in service blocks itself and everything below it
    if ((c.irr & bit) && !(c.imr & bit)) return line;
  }
  return -1;
}

bool Pic::HasDeliverable() const noexcept {
  // The second chip's output reaches the CPU only through line 2 of the first.
  Chip master = chips_[0];
  if (Pending(chips_[1]) >= 0) master.irr |= 0x04;
  return Pending(master) >= 0;
}

int Pic::Acknowledge() noexcept {
  Chip& m = chips_[0];
  Chip& s = chips_[1];
  const int slave_line = Pending(s);
  if (slave_line >= 0) m.irr |= 0x04;
  const int line = Pending(m);
  if (line < 0) return -1;
  m.irr &= static_cast<std::uint8_t>(~(1u << line));
  m.isr |= static_cast<std::uint8_t>(1u << line);
  if (line == 2 && slave_line >= 0) {
    s.irr &= static_cast<std::uint8_t>(~(1u << slave_line));
    s.isr |= static_cast<std::uint8_t>(1u << slave_line);
    return s.vector_base + slave_line;
  }
  return m.vector_base + line;
}

std::uint8_t Pic::In(std::uint16_t port) noexcept {
  Chip& c = chips_[(port & 0x80) ? 1 : 0];
  if (port & 1) return c.imr;
  return c.read_isr ? c.isr : c.irr;
}

void Pic::Out(std::uint16_t port, std::uint8_t value) noexcept {
  Chip& c = chips_[(port & 0x80) ? 1 : 0];
  if (port & 1) {
    Data(c, value);
  } else {
    Command(c, value);
  }
}

void Pic::Command(Chip& c, std::uint8_t value) noexcept {
  if (value & 0x10) {  // ICW1: start of initialisation
    c.init_step = 2;
    c.icw4_needed = (value & 0x01) != 0;
    c.imr = 0;
    c.isr = 0;
    c.irr = 0;
    c.read_isr = false;
    return;
  }
  if ((value & 0x18) == 0x08) {  // OCW3: choose which register the command port reads
    if (value & 0x02) c.read_isr = (value & 0x01) != 0;
    return;
  }
  // OCW2: end of interrupt, non-specific (20h) or specific (60h + line).
  const std::uint8_t kind = value & 0xE0;
  if (kind == 0x20) {
    for (int line = 0; line < 8; ++line) {
      const std::uint8_t bit = static_cast<std::uint8_t>(1u << line);
      if (c.isr & bit) {
        c.isr &= static_cast<std::uint8_t>(~bit);
        break;
      }
    }
  } else if (kind == 0x60) {
    c.isr &= static_cast<std::uint8_t>(~(1u << (value & 7)));
  }
}

void Pic::Data(Chip& c, std::uint8_t value) noexcept {
  switch (c.init_step) {
    case 2:
      c.vector_base = value & 0xF8;
      c.init_step = 3;
      return;
    case 3:  // ICW3: cascade wiring, fixed on an AT
      c.init_step = c.icw4_needed ? 4 : 0;
      return;
    case 4:  // ICW4: 8086 mode; auto-EOI is not modelled
      c.init_step = 0;
      return;
    default:
      c.imr = value;  // OCW1
  }
}

}  // namespace korvai::pc
