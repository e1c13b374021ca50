// The extended-memory pattern store: the nine pattern-store operations over one 750 KiB XMS
// block, read through a single conventional window that holds one pattern at a time. It is
// reserved at start-up and released at shutdown; the player keeps its memory store installed.
#pragma once

#include <array>
#include <cstdint>

#include "pc/far_ptr.h"
#include "player/storage/pattern_store.h"

namespace korvai::player {

inline constexpr std::uint16_t kXmsStoreKb = 750;
inline constexpr std::uint32_t kXmsStoreBytes = kXmsStoreKb * 1024u;  // 768000
inline constexpr std::uint16_t kXmsWindowBytes = 10240;
inline constexpr std::uint16_t kXmsMoveRecordBytes = 16;

// Results of XmsStoreInit.
inline constexpr std::int16_t kXmsStoreReady = 0;
inline constexpr std::int16_t kXmsNoDriver = 1;
inline constexpr std::int16_t kXmsTooLittleMemory = 2;
inline constexpr std::int16_t kXmsAllocationFailed = 3;

struct XmsStoreState {
  std::uint8_t XmsStoreActive = 0;  // 1 between a successful XmsStoreInit and XmsStoreDone
  pc::FarPtr XmsEntry{};            // the driver's entry point
  std::uint16_t XmsResult = 1;      // AX after the last allocate, free or move: 1 success
  std::uint8_t XmsErrorCode = 0;    // BL after the same call
  std::uint16_t XmsHandle = 0;
  pc::FarPtr XmsWindow{};  // conventional memory holding one pattern block
  std::uint16_t XmsWindowSize = 0;
  std::int16_t XmsWindowPattern = 0;                 // pattern in the window, -1 none
  std::array<std::int32_t, 129> XmsPatternOffset{};  // per pattern: offset in the block, -1 none
  std::uint16_t XmsBlockSize = 0;
  // The driver reads the move record from conventional memory, so it lives in a paragraph of
  // the heap taken beside the window.
  pc::FarPtr XmsMoveRecord{};
};
extern XmsStoreState XmsStore;

// The nine operations, filled by a successful XmsStoreInit.
extern PatternStoreOps XmsStoreOps;

// 0 when the store is ready; otherwise kXmsNoDriver, kXmsTooLittleMemory or
// kXmsAllocationFailed, with nothing held.
std::int16_t XmsStoreInit();
void XmsStoreDone();

// The driver calls. XmsDetect fills XmsStore.XmsEntry and answers 1 when a driver is there.
std::uint16_t XmsDetect();
std::uint16_t XmsQueryFree();                 // total free KiB
std::uint16_t XmsAllocate(std::uint16_t kb);  // the new handle
void XmsFreeBlock(std::uint16_t handle);
void XmsMove();  // with the record at XmsStore.XmsMoveRecord

}  // namespace korvai::player
