#include "pc/ports.h"

#include <stdexcept>

namespace korvai::pc {

void Ports::Map(PortRange range) {
  if (ranges_.size() >= 0xFF) throw std::length_error("too many port ranges");
  ranges_.push_back(std::move(range));
  const PortRange& r = ranges_.back();
  for (std::uint32_t port = r.first; port <= r.last; ++port) {
    if (owner_[port] == 0) owner_[port] = static_cast<std::uint8_t>(ranges_.size());
  }
}

std::uint8_t Ports::In8(std::uint16_t port) const {
  const PortRange* r = Find(port);
  return (r != nullptr && r->in) ? r->in(port) : 0xFF;
}

void Ports::Out8(std::uint16_t port, std::uint8_t value) const {
  const PortRange* r = Find(port);
  if (r != nullptr && r->out) r->out(port, value);
}

std::uint16_t Ports::In16(std::uint16_t port) const {
  const std::uint8_t lo = In8(port);
  const std::uint8_t hi = In8(static_cast<std::uint16_t>(port + 1));
  return static_cast<std::uint16_t>(hi << 8 | lo);
}

void Ports::Out16(std::uint16_t port, std::uint16_t value) const {
  Out8(port, static_cast<std::uint8_t>(value));
  Out8(static_cast<std::uint16_t>(port + 1), static_cast<std::uint8_t>(value >> 8));
}

}  // namespace korvai::pc
