/*
 * Issues each EMS function through interrupt 67h by putting its number in AH and the handle, page
 * or count in DX, BX and AL, then records AH in EmsStatus after every call. Results come back in
 * BX or DX and are returned without looking at the status, so callers read EmsStatus to tell
 * whether a call succeeded.
 */
#include "player/storage/ems.h"

#include "pc/machine.h"

namespace korvai::player {

std::uint8_t EmsStatus = 0;
std::uint16_t EmsFrameSegment = 0;
std::uint16_t SampleEmsHandle = 0;

namespace {

constexpr std::uint8_t kEmsVector = 0x67;

// Issues the call and keeps its status; the registers come back for the results.
pc::Regs EmsCall(pc::Regs regs) {
  pc::Int(kEmsVector, regs);
  EmsStatus = regs.ah();
  return regs;
}

pc::Regs Function(std::uint8_t ah) {
  pc::Regs regs;
  regs.set_ah(ah);
  return regs;
}

}  // namespace

std::uint16_t EmsPageFrame() {
  return EmsCall(Function(0x41)).bx;
}

std::uint16_t EmsAllocate(std::uint16_t pages) {
  pc::Regs regs = Function(0x43);
  regs.bx = pages;
  return EmsCall(regs).dx;
}

void EmsMap(std::uint16_t handle, std::uint16_t logical_page, std::uint8_t physical_page) {
  pc::Regs regs = Function(0x44);
  // AL picks the slot of the page frame and BX the handle's logical page; StoreSampleEms maps a
  // sample's pages into slots 0 upward.
  regs.set_al(physical_page);
  regs.bx = logical_page;
  regs.dx = handle;
  EmsCall(regs);
}

void EmsFree(std::uint16_t handle) {
  pc::Regs regs = Function(0x45);
  regs.dx = handle;
  EmsCall(regs);
}

void EmsSaveMap(std::uint16_t handle) {
  pc::Regs regs = Function(0x47);
  regs.dx = handle;
  EmsCall(regs);
}

void EmsRestoreMap(std::uint16_t handle) {
  pc::Regs regs = Function(0x48);
  regs.dx = handle;
  EmsCall(regs);
}

std::uint16_t EmsReallocate(std::uint16_t handle, std::uint16_t pages) {
  pc::Regs regs = Function(0x51);
  regs.bx = pages;
  regs.dx = handle;
  return EmsCall(regs).bx;
}

}  // namespace korvai::player
