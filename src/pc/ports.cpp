/*
 * Adds a range and stores its 1-based index per port, kept under 255 so it fits a byte with 0
 * meaning unclaimed.
 */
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

}  // namespace korvai::pc
