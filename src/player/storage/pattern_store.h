// The pattern store: nine operations behind which unpacked patterns live, so that they can
// be kept in conventional memory or elsewhere. The memory store keeps them in the heap.
#pragma once

#include <array>
#include <cstdint>

#include "pc/far_ptr.h"

namespace korvai::player {

// The table of operations, in its fixed slot order.
struct PatternStoreOps {
  void (*Init)(std::uint16_t pattern_count, std::uint16_t block_size) = nullptr;
  void (*FreeAll)() = nullptr;
  void (*Allocate)(std::uint16_t index) = nullptr;
  void (*Store)(std::uint16_t index, pc::FarPtr source) = nullptr;
  void (*Free)(std::uint16_t index) = nullptr;
  pc::FarPtr (*Address)(std::uint16_t index) = nullptr;
  void (*Prefetch)(std::uint16_t pattern) = nullptr;
  void (*Acquire)(std::uint16_t pattern) = nullptr;
  void (*Release)(std::uint16_t pattern) = nullptr;
};

// The table the player calls through.
extern PatternStoreOps PatternStore;

// The conventional-memory store's state. Pattern numbers of 128 and above have no entry:
// operations on them do nothing and their address is null.
struct MemoryStoreState {
  std::array<pc::FarPtr, 128> PatternTable{};
  std::uint16_t PatternBlockSize = 0;
  std::uint16_t PatternCount = 0;
  std::uint16_t PrefetchedPattern = 0;
};
extern MemoryStoreState MemoryStore;

// The memory store's nine operations.
PatternStoreOps MemoryStoreOps();

}  // namespace korvai::player
