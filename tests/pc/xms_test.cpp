// Extended memory: the driver model through interrupt 2Fh and its entry point, and the XMS
// pattern store built on it.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "pc/dos.h"
#include "pc/machine.h"
#include "player/storage/xms_store.h"
#include "support/machine_fixture.h"

namespace korvai::pc {
namespace {

// Both player store globals are cleared before each test, so a store left active by one test
// cannot carry into the next.
class XmsTest : public testing::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    player::XmsStore = {};
    player::XmsStoreOps = {};
  }

  // A size of 0 boots a machine with no driver at all: the xms pointer is null and the multiplex
  // check answers 00h.
  void BootWith(std::uint32_t xms_bytes) {
    MachineConfig config;
    config.current_directory = dir_;
    config.xms_bytes = xms_bytes;
    machine_ = &Boot(std::move(config));
  }

  // Function 4300h answers 80h in AL when a driver is present, and 4310h returns the driver's far
  // entry point in ES:BX.
  static Regs Multiplex(std::uint16_t ax) {
    Regs regs;
    regs.ax = ax;
    Int(0x2F, regs);
    return regs;
  }

  static FarPtr Entry() {
    const Regs r = Multiplex(0x4310);
    return MakeFarPtr(r.es, r.bx);
  }

  // A driver call with AH = function and DX as given.
  static Regs Driver(std::uint8_t function, std::uint16_t dx = 0) {
    // The entry point is looked up again on every call. Results come back as AX = 1 for success,
    // or AX = 0 with an error code in BL.
    Regs regs;
    regs.set_ah(function);
    regs.dx = dx;
    TheMachine().CallFar(Entry(), regs);
    return regs;
  }

  // Function 09h takes the size in KiB in DX and hands back the new handle in DX.
  static std::uint16_t Allocate(std::uint16_t kb) {
    const Regs r = Driver(0x09, kb);
    EXPECT_EQ(r.ax, 1) << "allocating " << kb << " KiB";
    return r.dx;
  }

  // Function 0Bh with a move record placed in conventional memory at 0800:0000.
  static Regs Move(std::uint32_t length, std::uint16_t source_handle, std::uint32_t source_offset,
                   std::uint16_t dest_handle, std::uint32_t dest_offset) {
    // The record is 16 bytes: a 32-bit length, then source handle and offset at 4 and 6, then
    // destination handle and offset at 10 and 12. Handle 0 means the offset is a real-mode
    // segment:offset pair.
    const FarPtr rec = MakeFarPtr(0x0800, 0);
    Mem().Write32(rec, length);
    Mem().Write16(MakeFarPtr(0x0800, 4), source_handle);
    Mem().Write32(MakeFarPtr(0x0800, 6), source_offset);
    Mem().Write16(MakeFarPtr(0x0800, 10), dest_handle);
    Mem().Write32(MakeFarPtr(0x0800, 12), dest_offset);
    Regs regs;
    regs.set_ah(0x0B);
    regs.ds = rec.segment;
    regs.si = rec.offset;
    TheMachine().CallFar(Entry(), regs);
    return regs;
  }

  // The segment goes in the high half and the offset in the low half, so 2000:0010 becomes
  // 0x20000010.
  static std::uint32_t RealMode(FarPtr p) { return std::uint32_t{p.segment} << 16 | p.offset; }
};

TEST_F(XmsTest, IsFoundThroughTheMultiplexInterruptWhenPresent) {
  EXPECT_EQ(Multiplex(0x4300).al(), 0x80);
  const Regs version = Driver(0x00);
  EXPECT_EQ(version.ax, 0x0300);
  // Other multiplex functions pass on unanswered.
  EXPECT_EQ(Multiplex(0x1600).al(), 0x00);
  EXPECT_EQ(Multiplex(0x4301).al(), 0x01);

  BootWith(0);
  EXPECT_EQ(machine().xms, nullptr);
  EXPECT_EQ(Multiplex(0x4300).al(), 0x00);
  EXPECT_EQ(player::XmsDetect(), 0);
}

TEST_F(XmsTest, FreedBlocksLeaveHolesThatLimitTheLargestBlock) {
  BootWith(1200 * 1024);
  // Function 08h reports the largest free block in AX and the total free in DX, both in KiB.
  Regs free = Driver(0x08);
  EXPECT_EQ(free.ax, 1200);
  EXPECT_EQ(free.dx, 1200);
  const std::uint16_t a = Allocate(400);
  const std::uint16_t b = Allocate(400);
  const std::uint16_t c = Allocate(400);
  free = Driver(0x08);
  EXPECT_EQ(free.dx, 0);
  // 0xA0 is what the driver reports when no free block is large enough.
  EXPECT_EQ(free.bl(), 0xA0);
  EXPECT_EQ(Driver(0x0A, a).ax, 1);
  EXPECT_EQ(Driver(0x0A, c).ax, 1);
  free = Driver(0x08);
  // Freeing a and c leaves two 400 KiB holes kept apart by b. The largest is therefore 400 and the
  // total 800, so asking for 401 fails.
  EXPECT_EQ(free.ax, 400) << "largest block";
  EXPECT_EQ(free.dx, 800) << "total";
  Regs too_big = Driver(0x09, 401);
  EXPECT_EQ(too_big.ax, 0);
  EXPECT_EQ(too_big.bl(), 0xA0);
  EXPECT_EQ(Driver(0x0A, b).ax, 1);
  EXPECT_EQ(Driver(0x08).ax, 1200) << "the holes join again";

  // A handle already freed, handle 0 and one never issued all give 0xA2.
  Regs again = Driver(0x0A, b);
  EXPECT_EQ(again.ax, 0);
  EXPECT_EQ(again.bl(), 0xA2);
  EXPECT_EQ(Driver(0x0A, 0).bl(), 0xA2);
  EXPECT_EQ(Driver(0x0A, 999).bl(), 0xA2);
  EXPECT_EQ(Driver(0x33).bl(), 0x80) << "functions the model lacks";
}

TEST_F(XmsTest, HandlesRunOut) {
  // kHandleCount allocations of 1 KiB use up every handle while memory remains, so the next
  // allocation fails with 0xA1 rather than 0xA0.
  for (int i = 0; i < Xms::kHandleCount; ++i) Allocate(1);
  const Regs r = Driver(0x09, 1);
  EXPECT_EQ(r.ax, 0);
  EXPECT_EQ(r.bl(), 0xA1);
}

TEST_F(XmsTest, MovesBetweenConventionalAndExtendedMemory) {
  const std::uint16_t h = Allocate(64);
  const FarPtr src = MakeFarPtr(0x2000, 0x0010);
  const FarPtr dst = MakeFarPtr(0x3000, 0x0000);
  for (std::uint32_t i = 0; i < 4096; ++i) Mem().At(src)[i] = static_cast<std::uint8_t>(i * 3 + 1);
  // The destination is filled with 0x55 two bytes past the copy length, so byte 4096 shows whether
  // the move overran.
  std::memset(Mem().At(dst), 0x55, 4098);

  EXPECT_EQ(Move(4096, 0, RealMode(src), h, 60000).ax, 1);
  EXPECT_EQ(Move(4096, h, 60000, 0, RealMode(dst)).ax, 1);
  EXPECT_EQ(std::memcmp(Mem().At(src), Mem().At(dst), 4096), 0);
  EXPECT_EQ(Mem().At(dst)[4096], 0x55) << "not one byte more";
  // Inside the block, overlapping.
  EXPECT_EQ(Move(4096, h, 60000, h, 60002).ax, 1);
  EXPECT_EQ(Move(8, h, 60002, 0, RealMode(dst)).ax, 1);
  EXPECT_EQ(std::memcmp(Mem().At(src), Mem().At(dst), 8), 0);
  EXPECT_EQ(Move(0, h, 0, 0, 0).ax, 1) << "nothing to move";

  struct Case {
    const char* what;
    std::uint32_t length;
    std::uint16_t source_handle;
    std::uint32_t source_offset;
    std::uint16_t dest_handle;
    std::uint32_t dest_offset;
    std::uint8_t error;
  };
  // Each case breaks one field. 64 KiB minus 14 plus 16 runs 2 bytes past the block. FFFF:FFF0 is
  // linear 10FFE0h, past 1 MiB. 0xFFFFFFF8 plus 16 wraps to 8 in 32 bits and must still be
  // refused.
  const std::uint32_t conventional = RealMode(dst);
  const Case cases[] = {
      {"odd length", 4095, 0, RealMode(src), h, 0, 0xA7},
      {"unknown source handle", 16, 7, 0, 0, conventional, 0xA3},
      {"source past the block", 16, h, 64 * 1024 - 14, 0, conventional, 0xA4},
      {"source past 1 MiB", 32, 0, RealMode(MakeFarPtr(0xFFFF, 0xFFF0)), h, 0, 0xA4},
      {"unknown destination handle", 16, 0, conventional, 7, 0, 0xA5},
      {"destination past the block", 16, 0, conventional, h, 64 * 1024 - 14, 0xA6},
      {"offset near 4 GiB", 16, 0, conventional, h, 0xFFFFFFF8, 0xA6},
  };
  for (const Case& c : cases) {
    const Regs r = Move(c.length, c.source_handle, c.source_offset, c.dest_handle, c.dest_offset);
    EXPECT_EQ(r.ax, 0) << c.what;
    EXPECT_EQ(r.bl(), c.error) << c.what;
  }
  // 14 bytes from 64 KiB minus 14 end exactly on the block's last byte.
  EXPECT_EQ(Move(14, h, 64 * 1024 - 14, 0, conventional).ax, 1) << "up to the last byte";
}

// The pattern store over the driver.
class XmsStoreTest : public XmsTest {
 protected:
  // Free extended memory by the driver's own count.
  static std::uint16_t FreeKb() { return Driver(0x08).dx; }

  // A work block filled with bytes that name the pattern.
  static FarPtr Work(std::uint16_t pattern, std::uint16_t size) {
    // The block is allocated at full window size but filled only for size bytes, with byte i =
    // pattern * 31 + i truncated to 8 bits. Pattern 2, byte 5 gives 67. Callers free it with the
    // same window size.
    const FarPtr work = dos::GetMem(player::kXmsWindowBytes);
    std::uint8_t* bytes = Mem().At(work);
    for (std::uint32_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(pattern * 31 + i);
    return work;
  }
  // Applies the same formula as Work to the store's window, so a match means the window holds
  // exactly that pattern's bytes.
  static bool WindowHolds(std::uint16_t pattern, std::uint16_t size) {
    const std::uint8_t* bytes = Mem().At(player::XmsStore.XmsWindow);
    for (std::uint32_t i = 0; i < size; ++i) {
      if (bytes[i] != static_cast<std::uint8_t>(pattern * 31 + i)) return false;
    }
    return true;
  }
};

TEST_F(XmsStoreTest, InitReportsWhyItCannotRunAndThenHoldsNothing) {
  struct Case {
    const char* what;
    std::uint32_t xms_bytes;
    std::int16_t result;
  };
  // The store needs 750 KiB of extended memory. Init returns 1 with no driver, 2 when there is too
  // little and 0 when it starts.
  const Case cases[] = {
      {"no driver", 0, 1},
      {"749 KiB", 749 * 1024, 2},
      {"750 KiB", 750 * 1024, 0},
  };
  for (const Case& c : cases) {
    BootWith(c.xms_bytes);
    // Cleared after the boot because the new machine leaves the store's globals as they were.
    player::XmsStore = {};
    const std::uint32_t heap = dos::MemAvail();
    EXPECT_EQ(player::XmsStoreInit(), c.result) << c.what;
    EXPECT_EQ(player::XmsStore.XmsStoreActive, c.result == 0 ? 1 : 0) << c.what;
    player::XmsStoreDone();
    // Whatever Init returned, Done must leave the DOS heap and the driver's free count as they
    // were before Init.
    EXPECT_EQ(dos::MemAvail(), heap) << c.what;
    EXPECT_EQ(player::XmsStore.XmsStoreActive, 0) << c.what;
    if (c.xms_bytes > 0) {
      EXPECT_EQ(FreeKb(), c.xms_bytes / 1024) << c.what;
    }
  }
}

TEST_F(XmsStoreTest, FragmentedMemoryFailsAtTheAllocation) {
  BootWith(1200 * 1024);
  const std::uint16_t a = Allocate(400);
  Allocate(400);
  const std::uint16_t c = Allocate(400);
  Driver(0x0A, a);
  Driver(0x0A, c);
  const std::uint32_t heap = dos::MemAvail();
  // 800 KiB is free but no single hole holds 750. Init returns 3 and keeps the driver's 0xA0 in
  // XmsErrorCode.
  EXPECT_EQ(player::XmsStoreInit(), 3);
  EXPECT_EQ(player::XmsStore.XmsErrorCode, 0xA0);
  EXPECT_EQ(dos::MemAvail(), heap) << "no window without the block";
  EXPECT_EQ(FreeKb(), 800);
  player::XmsStoreDone();
  EXPECT_EQ(FreeKb(), 800);
}

TEST_F(XmsStoreTest, StartAndShutdownGiveEverythingBack) {
  const std::uint32_t heap = dos::MemAvail();
  const std::uint16_t total = FreeKb();
  ASSERT_EQ(player::XmsStoreInit(), 0);
  EXPECT_EQ(FreeKb(), total - 750);
  // The window comes from the DOS heap, taking at least kXmsWindowBytes.
  EXPECT_LE(dos::MemAvail(), heap - player::kXmsWindowBytes);
  player::XmsStoreDone();
  EXPECT_EQ(FreeKb(), total);
  EXPECT_EQ(dos::MemAvail(), heap);
  // A second Done must find nothing left to free.
  player::XmsStoreDone();  // a second time: nothing
  EXPECT_EQ(dos::MemAvail(), heap);
  EXPECT_TRUE(player::XmsStore.XmsWindow.IsNull());
}

TEST_F(XmsStoreTest, PatternBlocksRoundTripThroughTheWindow) {
  ASSERT_EQ(player::XmsStoreInit(), 0);
  const player::PatternStoreOps& store = player::XmsStoreOps;
  for (const std::uint16_t size : {std::uint16_t{1280}, std::uint16_t{10240}}) {
    // The count is capped by 750 KiB = 768000 bytes and by 129 patterns. With 1280-byte patterns
    // 768000 / 1280 = 600, capped to 129, so last is 128. With 10240-byte patterns 768000 / 10240
    // = 75, so last is 74.
    const std::uint16_t last = static_cast<std::uint16_t>(std::min(768000 / size, 129) - 1);
    store.Init(static_cast<std::uint16_t>(last + 1), size);
    for (std::uint16_t p = 0; p <= last; ++p) {
      store.Allocate(p);
      const FarPtr work = Work(p, size);
      store.Store(p, work);
      ASSERT_EQ(player::XmsStore.XmsResult, 1) << size << "-byte pattern " << p;
      dos::FreeMem(work, player::kXmsWindowBytes);
    }
    // Acquiring out of order makes each pattern replace another in the single window.
    for (const std::uint16_t p : {std::uint16_t{0}, std::uint16_t{1}, last, std::uint16_t{2}}) {
      store.Acquire(p);
      EXPECT_EQ(store.Address(p), player::XmsStore.XmsWindow);
      EXPECT_TRUE(WindowHolds(p, size)) << size << "-byte pattern " << p;
      store.Release(p);
    }
  }
  // Placements go at pattern * size. 74 * 10240 = 757760 ends at 768000, the end of the block.
  EXPECT_EQ(player::XmsStore.XmsPatternOffset[74], 74 * 10240) << "the last that fits";
}

TEST_F(XmsStoreTest, TheWindowIsLoadedOnlyForANewPattern) {
  ASSERT_EQ(player::XmsStoreInit(), 0);
  const player::PatternStoreOps& store = player::XmsStoreOps;
  const std::uint16_t size = 1280;
  store.Init(8, size);
  for (std::uint16_t p = 0; p < 8; ++p) {
    store.Allocate(p);
    const FarPtr work = Work(p, size);
    store.Store(p, work);
    dos::FreeMem(work, player::kXmsWindowBytes);
  }
  const FarPtr window = store.Address(0);
  // Every pattern number, even 127 and 65535 which were never allocated, maps to the same window
  // address.
  for (const int p : {0, 5, 127, 65535}) {
    EXPECT_EQ(store.Address(static_cast<std::uint16_t>(p)), window);
  }

  store.Prefetch(5);
  EXPECT_TRUE(WindowHolds(5, size));
  // Flipping a byte marks the window. A move from extended memory would restore it.
  Mem().At(window)[0] ^= 0xFF;  // any move would undo this
  store.Prefetch(5);
  store.Acquire(5);
  EXPECT_FALSE(WindowHolds(5, size)) << "no move for the pattern already there";
  // Storing does not refresh the window either.
  const FarPtr work = Work(6, size);
  store.Store(5, work);
  store.Acquire(5);
  EXPECT_FALSE(WindowHolds(5, size));
  dos::FreeMem(work, player::kXmsWindowBytes);
  // Acquiring another pattern and then 5 again forces a fresh move, which now brings pattern 6's
  // bytes.
  store.Acquire(4);
  store.Acquire(5);
  EXPECT_TRUE(WindowHolds(6, size)) << "pattern 5 now holds the bytes stored last";

  // A new module starts with an empty window, even for the same pattern number.
  store.Init(8, size);
  EXPECT_EQ(player::XmsStore.XmsWindowPattern, -1);
}

TEST_F(XmsStoreTest, PatternsWithoutABlockLeaveTheWindowAlone) {
  ASSERT_EQ(player::XmsStoreInit(), 0);
  const player::PatternStoreOps& store = player::XmsStoreOps;
  const std::uint16_t size = 10240;
  store.Init(80, size);
  // Pattern 75 would need bytes 768000 to 778240, past the 750 KiB block. 128 is the table's last
  // entry and 300 lies beyond it.
  for (const int p : {74, 75, 128, 300}) store.Allocate(static_cast<std::uint16_t>(p));
  FarPtr work = Work(74, size);
  store.Store(74, work);
  dos::FreeMem(work, player::kXmsWindowBytes);
  store.Acquire(74);
  ASSERT_TRUE(WindowHolds(74, size));

  struct Case {
    const char* what;
    std::uint16_t pattern;
    std::uint8_t error;
  };
  const Case cases[] = {
      {"block past the end of the XMS block", 75, 0xA4},
      {"pattern past the table", 128 + 1, 0xA4},
      {"never allocated", 3, 0xA4},
  };
  for (const Case& c : cases) {
    store.Acquire(c.pattern);
    EXPECT_EQ(player::XmsStore.XmsResult, 0) << c.what;
    EXPECT_EQ(player::XmsStore.XmsErrorCode, c.error) << c.what;
    // A failed acquire still records the requested pattern as the window's owner, while the bytes
    // stay pattern 74's.
    EXPECT_EQ(player::XmsStore.XmsWindowPattern, c.pattern) << "claimed anyway: " << c.what;
    EXPECT_TRUE(WindowHolds(74, size)) << c.what;
  }
  work = Work(75, size);
  store.Store(75, work);
  // 0xA6 is the driver's destination-range error.
  EXPECT_EQ(player::XmsStore.XmsErrorCode, 0xA6) << "storing past the end is refused";
  dos::FreeMem(work, player::kXmsWindowBytes);

  store.FreeAll();
  store.Acquire(74);
  EXPECT_EQ(player::XmsStore.XmsResult, 0) << "FreeAll forgets every placement";
  // FreeAll drops every placement, so 74 can no longer be acquired, but the 750 KiB block stays
  // allocated.
  EXPECT_EQ(FreeKb(), TheMachine().xms->TotalKb() - 750) << "but keeps the XMS block";
}

TEST_F(XmsStoreTest, OperationsAfterShutdownTouchNothing) {
  ASSERT_EQ(player::XmsStoreInit(), 0);
  // The operations are copied by value and called after shutdown.
  const player::PatternStoreOps store = player::XmsStoreOps;
  store.Init(2, 1280);
  store.Allocate(1);
  player::XmsStoreDone();
  const std::uint32_t heap = dos::MaxAvail();
  // The largest free heap block covers where the window was. Bytes still 0x77 show that neither
  // Acquire nor Store wrote into it.
  const FarPtr block = dos::GetMem(heap);  // the whole heap, where the window was
  std::memset(Mem().At(block), 0x77, 20000);
  store.Acquire(1);
  store.Store(1, block);
  EXPECT_EQ(Mem().At(block)[0], 0x77);
  EXPECT_TRUE(store.Address(1).IsNull());
  dos::FreeMem(block, heap);
}

}  // namespace
}  // namespace korvai::pc
