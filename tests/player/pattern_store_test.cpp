// The memory store behind the nine pattern-store operations.
#include <gtest/gtest.h>

#include <cstring>

#include "pc/dos.h"
#include "player/song/song.h"
#include "player/storage/pattern_store.h"
#include "support/machine_fixture.h"

namespace korvai::player {
namespace {

class PatternStoreTest : public testing::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    // Clears whatever an earlier test left in the memory store before binding PatternStore to its
    // operations, so each test starts with an empty block table and no remembered prefetch.
    MemoryStore = {};
    PatternStore = MemoryStoreOps();
  }
};

TEST_F(PatternStoreTest, StoresAndReturnsWholeBlocks) {
  for (const int channels : {4, 32}) {
    const std::uint16_t block = static_cast<std::uint16_t>(channels * kCellBytesPerChannel);
    PatternStore.Init(3, block);
    for (std::uint16_t i = 0; i < 128; ++i) ASSERT_TRUE(PatternStore.Address(i).IsNull());
    // The work buffer is bigger than any block and filled with 0xAB, so only the copy length
    // decides how many 0xAB bytes reach the pattern block.
    const pc::FarPtr work = pc::dos::GetMem(kWorkBlockBytes + 16);
    std::uint8_t* src = pc::Mem().Span(work, kWorkBlockBytes + 16).data();
    std::memset(src, 0xAB, kWorkBlockBytes + 16);
    PatternStore.Allocate(2);
    const pc::FarPtr at = PatternStore.Address(2);
    ASSERT_FALSE(at.IsNull());
    // Zeroing the block and noting the byte just past it lets the checks below tell a short copy
    // from an overrun.
    std::memset(pc::Mem().Span(at, block).data(), 0, block);
    std::uint8_t* after = pc::Mem().At(at) + block;
    const std::uint8_t sentinel = *after;
    PatternStore.Store(2, work);
    const std::uint8_t* stored = pc::Mem().At(at);
    EXPECT_EQ(stored[0], 0xAB);
    EXPECT_EQ(stored[block - 1], 0xAB) << channels << " channels: " << block << " bytes copied";
    EXPECT_EQ(*after, sentinel) << "not one byte more";
    // Both blocks are given back so the second pass, with its larger block size, starts from the
    // same heap.
    PatternStore.FreeAll();
    pc::dos::FreeMem(work, kWorkBlockBytes + 16);
  }
}

TEST_F(PatternStoreTest, FreeingGivesTheMemoryBack) {
  const std::uint32_t before = pc::dos::MemAvail();
  PatternStore.FreeAll();  // on an empty table: nothing
  PatternStore.Free(5);    // an index without a block: nothing
  EXPECT_EQ(pc::dos::MemAvail(), before);
  PatternStore.Init(128, 1280);
  // Only even numbers get a block, so FreeAll must pass over the empty odd entries without
  // touching the heap.
  for (std::uint16_t i = 0; i < 128; i += 2) PatternStore.Allocate(i);
  PatternStore.Free(4);
  EXPECT_TRUE(PatternStore.Address(4).IsNull());
  PatternStore.FreeAll();
  for (std::uint16_t i = 0; i < 128; ++i) EXPECT_TRUE(PatternStore.Address(i).IsNull());
  EXPECT_EQ(pc::dos::MemAvail(), before);
}

TEST_F(PatternStoreTest, PatternNumbersPastTheTableHaveNoBlock) {
  const std::uint32_t before = pc::dos::MemAvail();
  PatternStore.Init(1, 1280);
  // Numbers from 128 up lie past the table: Allocate, Store and Free do nothing with them, so the
  // heap stays unchanged.
  PatternStore.Allocate(128);
  PatternStore.Store(200, pc::MakeFarPtr(0x1000, 0));
  PatternStore.Free(65535);
  EXPECT_TRUE(PatternStore.Address(128).IsNull());
  EXPECT_EQ(pc::dos::MemAvail(), before);
}

TEST_F(PatternStoreTest, TickOperationsOnlyRememberThePrefetch) {
  PatternStore.Init(2, 1280);
  PatternStore.Allocate(1);
  const pc::FarPtr at = PatternStore.Address(1);
  // None of these three calls moves or reloads the block; the memory store only keeps the number
  // of the last prefetched pattern.
  PatternStore.Prefetch(1);
  PatternStore.Acquire(1);
  EXPECT_EQ(PatternStore.Address(1), at);
  PatternStore.Release(1);
  EXPECT_EQ(MemoryStore.PrefetchedPattern, 1);
}

TEST_F(PatternStoreTest, ExhaustedMemoryEndsTheProgramWith203) {
  PatternStore.Init(128, 10240);
  // Allocation failure is not returned to the caller; the program stops and RunProgram reports its
  // exit code.
  const int code = RunProgram([] {
    for (std::uint16_t i = 0; i < 128; ++i) PatternStore.Allocate(i);
  });
  EXPECT_EQ(code, 203) << "57 blocks of 10240 bytes fit in the heap, 128 do not";
}

TEST(SongModelTest, RecordsKeepTheirResetValues) {
  // Default construction must already hold the reset values that the loaders and the player rely
  // on.
  const Instrument cleared;
  EXPECT_EQ(std::uint32_t{cleared.C2Spd}, 8363u);
  EXPECT_EQ(offsetof(Instrument, C2Spd), 32u) << "where an S3M header keeps it";
  EXPECT_EQ(offsetof(Instrument, Name), 48u);
  const ChannelState c;
  EXPECT_EQ(c.Period, 1712);
  EXPECT_EQ(c.Note, 0x40);
  EXPECT_EQ(c.Command, NoCommand);
  const VoiceState v;
  EXPECT_EQ(v.GusVolume, 20000);
  EXPECT_EQ(v.Enabled, 1);
  const PatternCell empty;
  EXPECT_EQ(std::memcmp(&empty, "\xFF\x00\xFF\xFF\x00", 5), 0);
}

}  // namespace
}  // namespace korvai::player
