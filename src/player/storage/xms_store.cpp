#include "player/storage/xms_store.h"

#include <algorithm>

#include "pc/dos.h"
#include "pc/machine.h"

namespace korvai::player {

XmsStoreState XmsStore;
PatternStoreOps XmsStoreOps;

namespace {

constexpr std::int32_t kNoBlock = -1;

// A driver call whose AX and BL are kept as the unit's result.
pc::Regs DriverCall(pc::Regs regs) {
  XmsStore.XmsResult = 1;
  XmsStore.XmsErrorCode = 0;
  pc::TheMachine().CallFar(XmsStore.XmsEntry, regs);
  XmsStore.XmsResult = regs.ax;
  XmsStore.XmsErrorCode = regs.bl();
  return regs;
}

// Pattern numbers past the table have no block; a move from or to one is refused by the
// driver, like one of a pattern never allocated.
std::int32_t OffsetOf(std::uint16_t pattern) {
  return pattern < XmsStore.XmsPatternOffset.size() ? XmsStore.XmsPatternOffset[pattern] : kNoBlock;
}

void MoveBlock(std::uint32_t length, std::uint16_t source_handle, std::uint32_t source_offset,
               std::uint16_t dest_handle, std::uint32_t dest_offset) {
  pc::Memory& mem = pc::Mem();
  const pc::FarPtr rec = XmsStore.XmsMoveRecord;
  const auto at = [&](std::uint16_t n) {
    return pc::MakeFarPtr(rec.segment, static_cast<std::uint16_t>(rec.offset + n));
  };
  mem.Write32(at(0), length);
  mem.Write16(at(4), source_handle);
  mem.Write32(at(6), source_offset);
  mem.Write16(at(10), dest_handle);
  mem.Write32(at(12), dest_offset);
  XmsMove();
}

std::uint32_t RealModeAddress(pc::FarPtr p) {
  return std::uint32_t{p.segment} << 16 | p.offset;
}

void Load(std::uint16_t pattern) {
  if (XmsStore.XmsStoreActive == 0) return;  // after XmsStoreDone the window is gone
  if (XmsStore.XmsWindowPattern == static_cast<std::int16_t>(pattern)) return;
  // Never more than the window holds, whatever block size Init was given.
  const std::uint16_t length = std::min(XmsStore.XmsBlockSize, XmsStore.XmsWindowSize);
  MoveBlock(length, XmsStore.XmsHandle, static_cast<std::uint32_t>(OffsetOf(pattern)), 0,
            RealModeAddress(XmsStore.XmsWindow));
  // A failed move still claims the window for the new pattern.
  XmsStore.XmsWindowPattern = static_cast<std::int16_t>(pattern);
}

void XmsInit(std::uint16_t, std::uint16_t block_size) {
  XmsStore.XmsPatternOffset.fill(kNoBlock);
  XmsStore.XmsBlockSize = block_size;
  XmsStore.XmsWindowPattern = -1;
}

void XmsFreeAll() {
  XmsStore.XmsPatternOffset.fill(kNoBlock);
}

void XmsAllocateBlock(std::uint16_t index) {
  if (index < XmsStore.XmsPatternOffset.size()) {
    XmsStore.XmsPatternOffset[index] = static_cast<std::int32_t>(index) * XmsStore.XmsBlockSize;
  }
}

void XmsStoreBlock(std::uint16_t index, pc::FarPtr source) {
  if (XmsStore.XmsStoreActive == 0) return;
  MoveBlock(XmsStore.XmsBlockSize, 0, RealModeAddress(source), XmsStore.XmsHandle,
            static_cast<std::uint32_t>(OffsetOf(index)));
}

void XmsFreeOne(std::uint16_t index) {
  if (index < XmsStore.XmsPatternOffset.size()) XmsStore.XmsPatternOffset[index] = kNoBlock;
}

pc::FarPtr XmsAddress(std::uint16_t) {
  return XmsStore.XmsWindow;
}
void XmsPrefetch(std::uint16_t pattern) {
  Load(pattern);
}
void XmsAcquire(std::uint16_t pattern) {
  Load(pattern);
}
void XmsRelease(std::uint16_t) {}

}  // namespace

std::uint16_t XmsDetect() {
  pc::Regs regs;
  regs.ax = 0x4300;
  pc::Int(0x2F, regs);
  if (regs.al() != 0x80) return 0;
  regs = {};
  regs.ax = 0x4310;
  pc::Int(0x2F, regs);
  XmsStore.XmsEntry = pc::MakeFarPtr(regs.es, regs.bx);
  return 1;
}

std::uint16_t XmsQueryFree() {
  pc::Regs regs;
  regs.set_ah(0x08);
  pc::TheMachine().CallFar(XmsStore.XmsEntry, regs);
  return regs.dx;
}

std::uint16_t XmsAllocate(std::uint16_t kb) {
  pc::Regs regs;
  regs.set_ah(0x09);
  regs.dx = kb;
  return DriverCall(regs).dx;
}

void XmsFreeBlock(std::uint16_t handle) {
  pc::Regs regs;
  regs.set_ah(0x0A);
  regs.dx = handle;
  DriverCall(regs);
}

void XmsMove() {
  pc::Regs regs;
  regs.set_ah(0x0B);
  regs.ds = XmsStore.XmsMoveRecord.segment;
  regs.si = XmsStore.XmsMoveRecord.offset;
  DriverCall(regs);
}

std::int16_t XmsStoreInit() {
  // Whatever an earlier run left (it may have ended early), nothing is held until the end.
  XmsStore.XmsStoreActive = 0;
  XmsStore.XmsWindow = {};
  XmsStore.XmsWindowSize = 0;
  XmsStore.XmsWindowPattern = 0;
  XmsStore.XmsHandle = 0;
  if (XmsDetect() == 0) return kXmsNoDriver;
  // The total, not the largest block: a fragmented memory fails at the allocation instead.
  if (XmsQueryFree() < kXmsStoreKb) return kXmsTooLittleMemory;
  XmsStore.XmsPatternOffset.fill(kNoBlock);
  XmsStore.XmsHandle = XmsAllocate(kXmsStoreKb);
  if (XmsStore.XmsResult != 1) return kXmsAllocationFailed;
  XmsStore.XmsWindowSize = kXmsWindowBytes;
  XmsStore.XmsWindow = pc::dos::GetMem(kXmsWindowBytes);
  XmsStore.XmsMoveRecord = pc::dos::GetMem(kXmsMoveRecordBytes);
  XmsStoreOps = {XmsInit,    XmsFreeAll,  XmsAllocateBlock, XmsStoreBlock, XmsFreeOne,
                 XmsAddress, XmsPrefetch, XmsAcquire,       XmsRelease};
  XmsStore.XmsStoreActive = 1;
  return kXmsStoreReady;
}

void XmsStoreDone() {
  if (XmsStore.XmsStoreActive != 1) return;
  pc::dos::FreeMem(XmsStore.XmsMoveRecord, kXmsMoveRecordBytes);
  pc::dos::FreeMem(XmsStore.XmsWindow, kXmsWindowBytes);
  XmsFreeBlock(XmsStore.XmsHandle);
  // Once only, and the operations left in the table no longer reach freed memory.
  XmsStore.XmsStoreActive = 0;
  XmsStore.XmsWindow = {};
  XmsStore.XmsMoveRecord = {};
  XmsStore.XmsWindowSize = 0;
}

}  // namespace korvai::player
