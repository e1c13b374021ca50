/*
 * Keeps each unpacked pattern in its own DOS memory block of the size Init sets, one table entry
 * per pattern number 0..127, and Store copies a whole block into it. Address hands out that block
 * itself, so Prefetch only notes the pattern, and Acquire and Release do nothing.
 */
#include "player/storage/pattern_store.h"

#include <cstring>

#include "pc/dos.h"
#include "pc/machine.h"

namespace korvai::player {

PatternStoreOps PatternStore;
MemoryStoreState MemoryStore;

namespace {

// Returns null for a number past the 128-entry table, which every operation here treats as nothing
// to do.
pc::FarPtr* Entry(std::uint16_t index) {
  return index < MemoryStore.PatternTable.size() ? &MemoryStore.PatternTable[index] : nullptr;
}

void MemInit(std::uint16_t pattern_count, std::uint16_t block_size) {
  MemoryStore.PatternTable.fill({});  // FreeAll is expected to have run before
  MemoryStore.PatternBlockSize = block_size;
  MemoryStore.PatternCount = pattern_count;
}

void MemFree(std::uint16_t index) {
  pc::FarPtr* entry = Entry(index);
  if (entry == nullptr || entry->IsNull()) return;
  // The size is read at free time, so PatternBlockSize must stay as it was when the block was
  // allocated.
  pc::dos::FreeMem(*entry, MemoryStore.PatternBlockSize);
  *entry = {};
}

void MemFreeAll() {
  for (std::uint16_t i = 0; i < MemoryStore.PatternTable.size(); ++i) MemFree(i);
}

void MemAllocate(std::uint16_t index) {
  if (pc::FarPtr* entry = Entry(index)) *entry = pc::dos::GetMem(MemoryStore.PatternBlockSize);
}

void MemStore(std::uint16_t index, pc::FarPtr source) {
  const pc::FarPtr* entry = Entry(index);
  if (entry == nullptr || entry->IsNull()) return;
  pc::Memory& mem = pc::Mem();
  // Copies exactly PatternBlockSize bytes; a pattern never allocated is skipped.
  std::memcpy(mem.Span(*entry, MemoryStore.PatternBlockSize).data(),
              mem.Span(source, MemoryStore.PatternBlockSize).data(), MemoryStore.PatternBlockSize);
}

pc::FarPtr MemAddress(std::uint16_t index) {
  const pc::FarPtr* entry = Entry(index);
  return entry != nullptr ? *entry : pc::FarPtr{};
}

void MemPrefetch(std::uint16_t pattern) {
  MemoryStore.PrefetchedPattern = pattern;
}
void MemAcquire(std::uint16_t) {}
void MemRelease(std::uint16_t) {}

}  // namespace

PatternStoreOps MemoryStoreOps() {
  return {MemInit,    MemFreeAll,  MemAllocate, MemStore,  MemFree,
          MemAddress, MemPrefetch, MemAcquire,  MemRelease};
}

}  // namespace korvai::player
