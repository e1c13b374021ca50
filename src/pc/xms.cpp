/*
 * Serves XMS far calls: Call dispatches on AH to version, query, allocate, free and move, each
 * answering in the caller's registers with Fail as the shared error path. Blocks live in a fixed
 * table of 32 slots whose index plus one is the handle; FindGap and LargestFreeKb rebuild the free
 * space from the used slots at each call, so no free list has to be kept in step. InstallXms
 * creates the model, registers the entry routine, then hooks interrupt 2Fh so programs can find
 * it.
 */
#include "pc/xms.h"

#include <algorithm>
#include <cstring>

#include "pc/machine.h"

namespace korvai::pc {

namespace {

// AX=0 signals failure; BL gets the code and BH is kept.
void Fail(Regs& regs, std::uint8_t error) {
  regs.ax = 0;
  regs.bx = static_cast<std::uint16_t>((regs.bx & 0xFF00) | error);
}

}  // namespace

Xms::Xms(Memory& memory, std::uint32_t bytes)
    : memory_(memory),
      total_kb_(static_cast<std::uint16_t>(std::min<std::uint32_t>(bytes / 1024, 0xFFFF))) {}

std::uint16_t Xms::FreeKb() const {
  std::uint32_t used = 0;
  for (const Block& b : blocks_) {
    if (b.used) used += b.size_kb;
  }
  return static_cast<std::uint16_t>(total_kb_ - used);
}

std::uint16_t Xms::LargestFreeKb() const {
  // Gaps lie between the used blocks taken in address order.
  std::vector<const Block*> used;
  for (const Block& b : blocks_) {
    if (b.used && b.size_kb > 0) used.push_back(&b);
  }
  std::sort(used.begin(), used.end(),
            [](const Block* a, const Block* b) { return a->start_kb < b->start_kb; });
  // With 1024 KiB and used blocks at 0..100 and 300..400 the gaps are 0, 200 and a tail of 624, so
  // 624 is returned though 824 KiB are free.
  std::uint32_t largest = 0;
  std::uint32_t at = 0;
  for (const Block* b : used) {
    largest = std::max<std::uint32_t>(largest, b->start_kb - at);
    at = std::uint32_t{b->start_kb} + b->size_kb;
  }
  largest = std::max<std::uint32_t>(largest, total_kb_ - at);
  return static_cast<std::uint16_t>(largest);
}

std::int32_t Xms::FindGap(std::uint16_t size_kb) const {
  // Candidate starts are 0 and the end of every used block; the lowest that fits wins.
  std::int32_t best = -1;
  auto fits = [&](std::uint32_t start) {
    // Rejects a start that runs past the end, then any overlap with a used, non-empty block
    // (ranges half-open).
    if (start + size_kb > total_kb_) return false;
    for (const Block& b : blocks_) {
      if (b.used && b.size_kb > 0 && start < std::uint32_t{b.start_kb} + b.size_kb &&
          b.start_kb < start + size_kb) {
        return false;
      }
    }
    return true;
  };
  auto consider = [&](std::uint32_t start) {
    if (fits(start) && (best < 0 || start < static_cast<std::uint32_t>(best))) {
      best = static_cast<std::int32_t>(start);
    }
  };
  // Any fitting start can slide down to 0 or to a used block's end and still fit, so these
  // candidates find the lowest. Example: used 0..100 and 300..400, size 150: 0 overlaps, 100 fits,
  // so 100 is returned.
  consider(0);
  for (const Block& b : blocks_) {
    if (b.used) consider(std::uint32_t{b.start_kb} + b.size_kb);
  }
  return best;
}

void Xms::Call(Regs& regs) {
  switch (regs.ah()) {
    case 0x00:  // version 3.00, no high memory area
      regs.ax = 0x0300;
      regs.bx = 0x0001;
      regs.dx = 0;
      return;
    case 0x08:
      QueryFree(regs);
      return;
    case 0x09:
      Allocate(regs);
      return;
    case 0x0A:
      Free(regs);
      return;
    case 0x0B:
      Move(regs);
      return;
    default:
      // Every other AH fails with 80h.
      Fail(regs, kNotImplemented);
      return;
  }
}

void Xms::QueryFree(Regs& regs) const {
  // AX is the largest free block and DX the free total, not a success flag; BL is A0h only when
  // nothing is free.
  regs.ax = LargestFreeKb();
  regs.dx = FreeKb();
  regs.bx =
      static_cast<std::uint16_t>((regs.bx & 0xFF00) | (regs.dx == 0 ? kAllMemoryAllocated : 0));
}

void Xms::Allocate(Regs& regs) {
  const std::uint16_t size_kb = regs.dx;
  // The lowest free slot is taken before space is sought, so with all 32 handles in use the call
  // fails with A1h even if memory would fit; a size of 0 still takes a handle.
  auto slot = std::find_if(blocks_.begin(), blocks_.end(), [](const Block& b) { return !b.used; });
  if (slot == blocks_.end()) return Fail(regs, kAllHandlesInUse);
  const std::int32_t start = FindGap(size_kb);
  if (start < 0) return Fail(regs, kAllMemoryAllocated);
  slot->used = true;
  slot->start_kb = static_cast<std::uint16_t>(start);
  slot->size_kb = size_kb;
  slot->bytes = ZeroedBytes(std::size_t{size_kb} * 1024);
  regs.ax = 1;
  // Handle is slot index + 1, so 0 never names a block.
  regs.dx = static_cast<std::uint16_t>(slot - blocks_.begin() + 1);
}

void Xms::Free(Regs& regs) {
  const std::uint16_t handle = regs.dx;
  if (handle == 0 || handle > kHandleCount || !blocks_[handle - 1].used) {
    return Fail(regs, kInvalidHandle);
  }
  // Resetting the slot frees its bytes and makes it available both as a handle and to FindGap.
  blocks_[handle - 1] = {};
  regs.ax = 1;
}

std::uint8_t* Xms::MoveSide(std::uint16_t handle, std::uint32_t offset, std::uint32_t length) {
  if (handle == 0) {
    // Conventional memory: offset in the low word, segment in the high word. The linear
    // address may run past 1 MiB, where the model has no memory.
    const std::uint64_t linear = (std::uint64_t{offset >> 16} << 4) + (offset & 0xFFFF);
    if (linear + length > kMemorySize) return nullptr;
    return memory_.bytes.data() + linear;
  }
  // Move has already checked the handle is 1..32 and in use; the 64-bit sum keeps offset + length
  // from wrapping.
  Block& b = blocks_[handle - 1];
  if (std::uint64_t{offset} + length > b.bytes.size()) return nullptr;
  return b.bytes.data() + offset;
}

void Xms::Move(Regs& regs) {
  // The move record at DS:SI.
  const auto field = [&](std::uint16_t at) {
    return MakeFarPtr(regs.ds, static_cast<std::uint16_t>(regs.si + at));
  };
  // Record: length dword at 0, source handle at 4, source offset at 6, destination handle at 10,
  // destination offset at 12.
  const std::uint32_t length = memory_.Read32(field(0));
  const std::uint16_t source_handle = memory_.Read16(field(4));
  const std::uint32_t source_offset = memory_.Read32(field(6));
  const std::uint16_t dest_handle = memory_.Read16(field(10));
  const std::uint32_t dest_offset = memory_.Read32(field(12));
  const auto known = [&](std::uint16_t h) {
    return h == 0 || (h <= kHandleCount && blocks_[h - 1].used);
  };

  // Checks run in this order, so the first bad field decides the code; a zero length passes and
  // copies nothing.
  if (length % 2 != 0) return Fail(regs, kInvalidLength);
  if (!known(source_handle)) return Fail(regs, kInvalidSourceHandle);
  const std::uint8_t* source = MoveSide(source_handle, source_offset, length);
  if (source == nullptr) return Fail(regs, kInvalidSourceOffset);
  if (!known(dest_handle)) return Fail(regs, kInvalidDestHandle);
  std::uint8_t* dest = MoveSide(dest_handle, dest_offset, length);
  if (dest == nullptr) return Fail(regs, kInvalidDestOffset);
  // memmove because both sides may be one block or overlapping conventional memory.
  std::memmove(dest, source, length);
  regs.ax = 1;
}

void InstallXms(Machine& machine) {
  const std::uint32_t bytes = machine.Config().xms_bytes;
  if (bytes == 0) return;
  machine.xms = std::make_unique<Xms>(machine.memory, bytes);
  Xms& xms = *machine.xms;
  // Calls from the foreground and from interrupt handlers on another host thread meet here.
  xms.SetEntry(machine.RegisterRoutine([&machine, &xms](Regs& regs) {
    machine.DisableInterrupts();
    xms.Call(regs);
    machine.EnableInterrupts();
  }));
  // Read before replacing so unanswered calls chain to the earlier handler instead of back into
  // this routine.
  const FarPtr previous = machine.GetVector(Xms::kMultiplexVector);
  machine.SetVector(Xms::kMultiplexVector,
                    machine.RegisterRoutine([&machine, &xms, previous](Regs& regs) {
                      if (regs.ax == 0x4300) {
                        regs.set_al(0x80);
                      } else if (regs.ax == 0x4310) {
                        regs.es = xms.Entry().segment;
                        regs.bx = xms.Entry().offset;
                      } else {
                        machine.CallFar(previous, regs);
                      }
                    }));
}

}  // namespace korvai::pc
