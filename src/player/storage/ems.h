// Thin wrappers around the EMS services of interrupt 67h. Each leaves AH in EmsStatus and
// checks nothing itself. Without an EMS driver the interrupt returns AH unchanged, so every
// wrapper leaves its own nonzero function number there.
#pragma once

#include <algorithm>
#include <cstdint>

namespace korvai::player {

extern std::uint8_t EmsStatus;         // AH of the last EMS call; 0 = success
extern std::uint16_t EmsFrameSegment;  // segment of the 64 KiB page frame
extern std::uint16_t SampleEmsHandle;  // the handle holding every sample of the module

inline constexpr std::uint32_t kEmsPageBytes = 16384;
inline constexpr std::uint32_t kEmsFramePages = 4;

// The 16 KiB pages a sample of this length takes in the handle: room for the sample and
// the tail after it, but never more than the page frame shows at once.
constexpr std::uint32_t SampleEmsPages(std::uint32_t length) {
  return std::min<std::uint32_t>((length + 256 + kEmsPageBytes - 1) / kEmsPageBytes,
                                 kEmsFramePages);
}

std::uint16_t EmsPageFrame();                    // 41h: frame segment
std::uint16_t EmsAllocate(std::uint16_t pages);  // 43h: new handle
void EmsMap(std::uint16_t handle, std::uint16_t logical_page, std::uint8_t physical_page);  // 44h
void EmsFree(std::uint16_t handle);                                                         // 45h
void EmsSaveMap(std::uint16_t handle);                                                      // 47h
void EmsRestoreMap(std::uint16_t handle);                                                   // 48h
std::uint16_t EmsReallocate(std::uint16_t handle, std::uint16_t pages);  // 51h: pages now held

}  // namespace korvai::player
