// The model of the extended memory driver: detection through interrupt 2Fh and its far-call
// entry point.
//
// Interrupt 2Fh answers AX=4300h with AL=80h and AX=4310h with the entry point in ES:BX; every
// other multiplex call goes on to the handler that was there before, which ignores it. The
// entry point takes the function in AH and answers AX=1 for success, or AX=0 with the error
// code in BL. Blocks are placed first-fit in a model of extended memory counted in KiB, so
// freeing leaves holes and the largest free block can be smaller than the free total; the
// bytes of each block are a zeroed run of their own.
//
// Without a driver (MachineConfig::xms_bytes 0) no model exists and interrupt 2Fh keeps the
// BIOS's routine, which leaves AL at 00h: not installed.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "pc/far_ptr.h"
#include "pc/memory.h"
#include "pc/regs.h"
#include "pc/zeroed_bytes.h"

namespace korvai::pc {

class Machine;

class Xms {
 public:
  static constexpr std::uint8_t kMultiplexVector = 0x2F;
  static constexpr std::uint16_t kHandleCount = 32;

  // Error codes returned in BL.
  static constexpr std::uint8_t kNotImplemented = 0x80;
  static constexpr std::uint8_t kAllMemoryAllocated = 0xA0;  // no free block large enough
  static constexpr std::uint8_t kAllHandlesInUse = 0xA1;
  static constexpr std::uint8_t kInvalidHandle = 0xA2;
  static constexpr std::uint8_t kInvalidSourceHandle = 0xA3;
  static constexpr std::uint8_t kInvalidSourceOffset = 0xA4;
  static constexpr std::uint8_t kInvalidDestHandle = 0xA5;
  static constexpr std::uint8_t kInvalidDestOffset = 0xA6;
  static constexpr std::uint8_t kInvalidLength = 0xA7;  // moves must be of an even length

  Xms(Memory& memory, std::uint32_t bytes);

  // One far call to the driver's entry point: function in AH.
  void Call(Regs& regs);

  FarPtr Entry() const { return entry_; }
  void SetEntry(FarPtr entry) { entry_ = entry; }

  std::uint16_t TotalKb() const { return total_kb_; }
  std::uint16_t FreeKb() const;
  std::uint16_t LargestFreeKb() const;

 private:
  struct Block {
    bool used = false;
    std::uint16_t start_kb = 0;  // place in the model's extended memory
    std::uint16_t size_kb = 0;
    ZeroedBytes bytes;
  };

  // First-fit: the start of the lowest gap of at least size_kb, or -1.
  std::int32_t FindGap(std::uint16_t size_kb) const;
  // The bytes of one side of a move, or null when handle or range is invalid.
  std::uint8_t* MoveSide(std::uint16_t handle, std::uint32_t offset, std::uint32_t length);

  void QueryFree(Regs& regs) const;
  void Allocate(Regs& regs);
  void Free(Regs& regs);
  void Move(Regs& regs);

  Memory& memory_;
  FarPtr entry_{};
  std::uint16_t total_kb_ = 0;
  std::array<Block, kHandleCount> blocks_{};  // handle h is blocks_[h - 1]
};

// Creates the device in the machine and claims interrupt 2Fh, when the configuration has XMS.
void InstallXms(Machine& machine);

}  // namespace korvai::pc
