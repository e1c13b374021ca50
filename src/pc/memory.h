// The 1 MiB real-mode address space as one byte array.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <stdexcept>
#include <vector>

#include "pc/far_ptr.h"
#include "pc/zeroed_bytes.h"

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
inline constexpr std::uint16_t kBdaVideoMode = 0x49;     // byte
inline constexpr std::uint16_t kBdaCursorPos = 0x50;     // column byte, row byte (page 0)
inline constexpr std::uint16_t kBdaTickCount = 0x6C;     // dword, 18.2 Hz
inline constexpr std::uint16_t kBdaMidnightFlag = 0x70;  // byte

// The expanded memory page frame at E000:0000: four 16 KiB windows.
inline constexpr std::uint32_t kPageFrameLinear = 0xE0000;
inline constexpr std::uint32_t kPageFrameWindowBytes = 0x4000;
inline constexpr int kPageFrameWindows = 4;

struct Memory {
  ZeroedBytes bytes{kMemorySize};
  // What each window of the page frame shows: bytes of the expanded memory board, as its
  // mapping registers select them, or (null) the array's own bytes. A run read or written
  // through one pointer goes on into the next window only where that window shows the next
  // 16 KiB of the board, as it does for consecutive pages of one handle. A pointer into a
  // window shows the page that was mapped when the pointer was taken.
  std::array<std::uint8_t*, kPageFrameWindows> page_frame{};

  std::uint8_t* At(FarPtr p) { return At(p.Linear()); }
  std::uint8_t* At(std::uint32_t linear) {
    linear &= kMemorySize - 1;
    if ((linear ^ kPageFrameLinear) < kPageFrameWindows * kPageFrameWindowBytes) {
      if (std::uint8_t* window = page_frame[(linear >> 14) & 3]) {
        return window + (linear & (kPageFrameWindowBytes - 1));
      }
    }
    return bytes.data() + linear;
  }
  const std::uint8_t* At(std::uint32_t linear) const {
    return const_cast<Memory*>(this)->At(linear);
  }

  // A run of bytes from p upward; it must end within the address space.
  std::span<std::uint8_t> Span(FarPtr p, std::uint32_t size) {
    const std::uint32_t start = p.Linear();
    if (size > kMemorySize - start) ThrowPastTheEnd();
    return {At(start), size};
  }

  // `size` bytes from p upward to read, as the CPU would see them: in place where they run on
  // across the page frame's windows, else gathered window by window into `scratch`.
  const std::uint8_t* ReadRun(FarPtr p, std::uint32_t size, std::vector<std::uint8_t>& scratch) {
    const std::uint32_t start = p.Linear();
    const std::uint8_t* const first = At(start);
    const std::uint32_t end = start + size;
    bool in_place = true;
    for (std::uint32_t w = (start | (kPageFrameWindowBytes - 1)) + 1; w < end && in_place;
         w += kPageFrameWindowBytes) {
      in_place = At(w) == first + (w - start);
    }
    if (in_place) return first;
    scratch.resize(size);
    for (std::uint32_t at = start; at < end;) {
      const std::uint32_t run = std::min((at | (kPageFrameWindowBytes - 1)) + 1, end) - at;
      std::memcpy(scratch.data() + (at - start), At(at), run);
      at += run;
    }
    return scratch.data();
  }

  std::uint8_t Read8(FarPtr p) const { return *At(p.Linear()); }
  void Write8(FarPtr p, std::uint8_t v) { *At(p.Linear()) = v; }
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
  FarPtr ReadFarPtr(FarPtr p) const { return MakeFarPtr(Read16(Next(p, 2)), Read16(p)); }
  void WriteFarPtr(FarPtr p, FarPtr v) {
    Write16(p, v.offset);
    Write16(Next(p, 2), v.segment);
  }

 private:
  // Out of line, so that Span itself has nothing to clean up when it throws: a WebAssembly
  // build would otherwise pass every call of it through JavaScript.
  [[noreturn, gnu::noinline, gnu::cold]] static void ThrowPastTheEnd() {
    throw std::out_of_range("span past the end of memory");
  }
  static constexpr FarPtr Next(FarPtr p, std::uint16_t n) {
    return MakeFarPtr(p.segment, static_cast<std::uint16_t>(p.offset + n));
  }
};

}  // namespace korvai::pc
