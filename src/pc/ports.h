// I/O port space: each device claims a range of ports and answers reads and writes there.
#pragma once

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
  void Map(PortRange range) { ranges_.push_back(std::move(range)); }

  // Unclaimed ports read as FFh (a floating bus) and ignore writes.
  std::uint8_t In8(std::uint16_t port) const;
  void Out8(std::uint16_t port, std::uint8_t value) const;
  // A 16-bit access is the low byte at the port and the high byte at port + 1, as on an
  // 8-bit device behind the ISA bus.
  std::uint16_t In16(std::uint16_t port) const;
  void Out16(std::uint16_t port, std::uint16_t value) const;

 private:
  const PortRange* Find(std::uint16_t port) const;
  std::vector<PortRange> ranges_;
};

}  // namespace korvai::pc
