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
  std::uint8_t In8(std::uint16_t port) const;
  void Out8(std::uint16_t port, std::uint8_t value) const;
  // A 16-bit access is the low byte at the port and the high byte at port + 1, as on an
  // 8-bit device behind the ISA bus.
  std::uint16_t In16(std::uint16_t port) const;
  void Out16(std::uint16_t port, std::uint16_t value) const;

 private:
  const PortRange* Find(std::uint16_t port) const {
    const std::uint8_t i = owner_[port];
    return i == 0 ? nullptr : &ranges_[i - 1];
  }
  std::vector<PortRange> ranges_;
  std::array<std::uint8_t, 0x10000> owner_{};  // 1 + the index of the range claiming a port
};

}  // namespace korvai::pc
