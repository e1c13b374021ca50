// The 1 MiB real-mode address space as one byte array.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <stdexcept>

#include "pc/far_ptr.h"

namespace korvai::pc {

inline constexpr std::uint32_t kMemorySize = 0x100000;

// Fixed places in the address space.
inline constexpr std::uint16_t kBiosDataSegment = 0x0040;
inline constexpr std::uint16_t kHeapFirstSegment = 0x1000;  // the run-time library's heap
inline constexpr std::uint16_t kHeapEndSegment = 0xA000;    // first paragraph past it
inline constexpr std::uint16_t kVideoSegment = 0xA000;      // graphics modes, 64 KiB
inline constexpr std::uint16_t kTextSegment = 0xB800;       // 80x25 colour text
inline constexpr std::uint16_t kVideoRomSegment = 0xC000;   // the video BIOS, with its font
inline constexpr std::uint16_t kBiosRomSegment = 0xF000;    // entry points of native routines

// BIOS data area offsets used by the model.
inline constexpr std::uint16_t kBdaVideoMode = 0x49;    // byte
inline constexpr std::uint16_t kBdaCursorPos = 0x50;    // column byte, row byte (page 0)
inline constexpr std::uint16_t kBdaTickCount = 0x6C;    // dword, 18.2 Hz
inline constexpr std::uint16_t kBdaMidnightFlag = 0x70; // byte

struct Memory {
  std::array<std::uint8_t, kMemorySize> bytes{};

  std::uint8_t* At(FarPtr p) { return bytes.data() + p.Linear(); }
  std::uint8_t* At(std::uint32_t linear) { return bytes.data() + (linear & (kMemorySize - 1)); }

  // A run of bytes from p upward; it must end within the address space.
  std::span<std::uint8_t> Span(FarPtr p, std::uint32_t size) {
    const std::uint32_t start = p.Linear();
    if (size > kMemorySize - start) throw std::out_of_range("span past the end of memory");
    return {bytes.data() + start, size};
  }

  std::uint8_t Read8(FarPtr p) const { return bytes[p.Linear()]; }
  void Write8(FarPtr p, std::uint8_t v) { bytes[p.Linear()] = v; }
  // Word and dword accesses are little-endian and wrap within the segment like the CPU's.
  std::uint16_t Read16(FarPtr p) const {
    return static_cast<std::uint16_t>(Read8(p) | Read8(Next(p, 1)) << 8);
  }
  void Write16(FarPtr p, std::uint16_t v) {
    Write8(p, static_cast<std::uint8_t>(v));
    Write8(Next(p, 1), static_cast<std::uint8_t>(v >> 8));
  }
  std::uint32_t Read32(FarPtr p) const {
    return Read16(p) | std::uint32_t{Read16(Next(p, 2))} << 16;
  }
  void Write32(FarPtr p, std::uint32_t v) {
    Write16(p, static_cast<std::uint16_t>(v));
    Write16(Next(p, 2), static_cast<std::uint16_t>(v >> 16));
  }
  FarPtr ReadFarPtr(FarPtr p) const {
    return MakeFarPtr(Read16(Next(p, 2)), Read16(p));
  }
  void WriteFarPtr(FarPtr p, FarPtr v) {
    Write16(p, v.offset);
    Write16(Next(p, 2), v.segment);
  }

 private:
  static constexpr FarPtr Next(FarPtr p, std::uint16_t n) {
    return MakeFarPtr(p.segment, static_cast<std::uint16_t>(p.offset + n));
  }
};

}  // namespace korvai::pc
