// The model of expanded memory (LIM 4.0) behind interrupt 67h, with its page frame at E000h.
//
// The page frame is the 64 KiB at E000:0000 of the address space, four 16 KiB windows that
// are physical pages 0..3. As on the board, mapping a logical page points its window at the
// page's bytes (Memory::page_frame): nothing is copied, the program reads and writes the
// page itself, and logical pages mapped to physical pages 0, 1, 2, 3 in order are one
// contiguous array. A logical page mapped at two physical pages shows the same bytes in
// both. The logical pages live apart, one byte vector per handle.
//
// Without a driver (MachineConfig::ems_bytes 0) no model exists and interrupt 67h keeps the
// BIOS's routine that ignores every call: AH comes back as the function number, which no
// caller can take for success.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "pc/memory.h"
#include "pc/regs.h"

namespace korvai::pc {

class Machine;

class Ems {
 public:
  static constexpr std::uint8_t kVector = 0x67;
  static constexpr std::uint16_t kFrameSegment = 0xE000;
  static constexpr std::uint32_t kPageBytes = 16384;
  static constexpr int kPhysicalPages = 4;
  static constexpr std::uint16_t kHandleCount = 255;   // handle 0 belongs to the system
  static constexpr std::uint16_t kUnmapPage = 0xFFFF;  // logical page of 44h that unmaps

  // Status codes returned in AH.
  static constexpr std::uint8_t kOk = 0x00;
  static constexpr std::uint8_t kInvalidHandle = 0x83;
  static constexpr std::uint8_t kUndefinedFunction = 0x84;
  static constexpr std::uint8_t kNoMoreHandles = 0x85;
  static constexpr std::uint8_t kMapContextError = 0x86;  // freeing a handle with a saved map
  static constexpr std::uint8_t kMoreThanTotal = 0x87;    // more pages than the board has
  static constexpr std::uint8_t kMoreThanFree = 0x88;     // more pages than are unallocated
  static constexpr std::uint8_t kZeroPages = 0x89;        // 43h asked for no pages
  static constexpr std::uint8_t kLogicalPageRange = 0x8A;
  static constexpr std::uint8_t kPhysicalPageRange = 0x8B;
  static constexpr std::uint8_t kSaveAreaInUse = 0x8D;
  static constexpr std::uint8_t kNoSavedMap = 0x8E;

  Ems(Memory& memory, std::uint32_t bytes);
  ~Ems() { memory_.page_frame = {}; }
  Ems(const Ems&) = delete;
  Ems& operator=(const Ems&) = delete;

  // One call of interrupt 67h: function in AH, status back in AH.
  void Call(Regs& regs);

  std::uint16_t TotalPages() const { return total_pages_; }
  std::uint16_t FreePages() const { return static_cast<std::uint16_t>(total_pages_ - used_pages_); }

 private:
  // What a physical page shows: a logical page of a handle, or nothing (handle 0).
  struct Mapping {
    std::uint16_t handle = 0;
    std::uint16_t page = 0;
    friend bool operator==(const Mapping&, const Mapping&) = default;
  };
  using PageMap = std::array<Mapping, kPhysicalPages>;

  struct Handle {
    bool open = false;
    std::vector<std::uint8_t> bytes;  // its logical pages back to back
    bool map_saved = false;           // 47h has filled the save area, 48h not yet emptied it
    PageMap saved{};
  };

  std::uint16_t PageCount(std::uint16_t handle) const;
  bool Valid(std::uint16_t handle) const;
  void Place(int physical, Mapping next);
  void PointWindows();
  void DropPagesFrom(std::uint16_t handle, std::uint16_t first_gone);

  void Allocate(Regs& regs);
  void Map(Regs& regs);
  void Free(Regs& regs);
  void SaveMap(Regs& regs);
  void RestoreMap(Regs& regs);
  void Reallocate(Regs& regs);

  Memory& memory_;
  std::uint16_t total_pages_ = 0;
  std::uint32_t used_pages_ = 0;
  std::array<Handle, kHandleCount> handles_{};
  PageMap frame_{};  // what each physical page shows now
};

// Creates the device in the machine and claims interrupt 67h, when the configuration has EMS.
void InstallEms(Machine& machine);

}  // namespace korvai::pc
