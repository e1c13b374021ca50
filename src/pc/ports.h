// I/O port space: each device claims a range of ports and answers reads and writes there.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace korvai::pc {

struct PortRange {
  std::uint16_t first = 0;
  std::uint16_t last = 0;
  std::function<std::uint8_t(std::uint16_t port)> in;
  std::function<void(std::uint16_t port, std::uint8_t value)> out;
};

class Ports {
 public:
  // A port already claimed stays with the range that claimed it first.
  void Map(PortRange range);

  // Unclaimed ports read as FFh (a floating bus) and ignore writes.
  std::uint8_t In8(std::uint16_t port) const {
    const PortRange* r = Find(port);
    return (r != nullptr && r->in) ? r->in(port) : 0xFF;
  }
  void Out8(std::uint16_t port, std::uint8_t value) const {
    const PortRange* r = Find(port);
    if (r != nullptr && r->out) r->out(port, value);
  }
  // A 16-bit access is the low byte at the port and the high byte at port + 1, as on an
  // 8-bit device behind the ISA bus.
  std::uint16_t In16(std::uint16_t port) const {
    const std::uint8_t lo = In8(port);
    const std::uint8_t hi = In8(static_cast<std::uint16_t>(port + 1));
    return static_cast<std::uint16_t>(hi << 8 | lo);
  }
  void Out16(std::uint16_t port, std::uint16_t value) const {
    Out8(port, static_cast<std::uint8_t>(value));
    Out8(static_cast<std::uint16_t>(port + 1), static_cast<std::uint8_t>(value >> 8));
  }

 private:
  const PortRange* Find(std::uint16_t port) const {
    const std::uint8_t i = owner_[port];
    return i == 0 ? nullptr : &ranges_[i - 1];
  }
  std::vector<PortRange> ranges_;
  std::array<std::uint8_t, 0x10000> owner_{};  // 1 + the index of the range claiming a port
};

}  // namespace korvai::pc
