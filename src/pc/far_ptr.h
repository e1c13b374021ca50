// Real-mode addresses: segment:offset pairs and the linear addresses they name.
#pragma once

#include <cstdint>

namespace korvai::pc {

struct FarPtr {
  std::uint16_t offset = 0;
  std::uint16_t segment = 0;

  // The 20-bit address the pair names; the wrap at 1 MiB is that of an 8086 (A20 off).
  constexpr std::uint32_t Linear() const {
    return ((std::uint32_t{segment} << 4) + offset) & 0xFFFFFu;
  }
  constexpr bool IsNull() const { return segment == 0 && offset == 0; }
  friend constexpr bool operator==(FarPtr, FarPtr) = default;
};

constexpr FarPtr MakeFarPtr(std::uint16_t segment, std::uint16_t offset) {
  return FarPtr{offset, segment};
}

}  // namespace korvai::pc
