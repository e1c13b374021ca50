// Expanded memory: the model through interrupt 67h and its page frame, and the player's
// wrappers over it.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "pc/machine.h"
#include "player/storage/ems.h"
#include "support/machine_fixture.h"

namespace korvai::pc {
namespace {

constexpr std::uint32_t kPage = Ems::kPageBytes;

class EmsTest : public testing::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    player::EmsStatus = 0xFF;
  }

  void BootWith(std::uint32_t ems_bytes) {
    MachineConfig config;
    config.current_directory = dir_;
    config.ems_bytes = ems_bytes;
    machine_ = &Boot(std::move(config));
  }

  // Interrupt 67h with AH = function and the registers given; returns the registers.
  static Regs Call(std::uint8_t function, std::uint16_t bx = 0, std::uint16_t dx = 0,
                   std::uint8_t al = 0) {
    Regs regs;
    regs.ax = Regs::Pair(function, al);
    regs.bx = bx;
    regs.dx = dx;
    Int(0x67, regs);
    return regs;
  }

  static std::uint16_t Allocate(std::uint16_t pages) {
    const Regs r = Call(0x43, pages);
    EXPECT_EQ(r.ah(), 0);
    return r.dx;
  }
  static std::uint8_t Map(std::uint16_t handle, std::uint16_t page, std::uint8_t physical) {
    return Call(0x44, page, handle, physical).ah();
  }

  static std::uint8_t* Frame(std::uint32_t offset = 0) {
    return Mem().At(MakeFarPtr(0xE000, static_cast<std::uint16_t>(offset)));
  }
  // Marks a whole physical page with bytes derived from a tag.
  static void Fill(int physical, std::uint8_t tag) {
    for (std::uint32_t i = 0; i < kPage; ++i) {
      Frame(physical * kPage)[i] = static_cast<std::uint8_t>(tag + i * 7);
    }
  }
  static bool Holds(int physical, std::uint8_t tag) {
    for (std::uint32_t i = 0; i < kPage; ++i) {
      if (Frame(physical * kPage)[i] != static_cast<std::uint8_t>(tag + i * 7)) return false;
    }
    return true;
  }
};

TEST_F(EmsTest, ReportsStatusFrameAndPageCounts) {
  EXPECT_EQ(Call(0x40).ah(), 0);
  const Regs frame = Call(0x41);
  EXPECT_EQ(frame.ah(), 0);
  EXPECT_EQ(frame.bx, 0xE000);
  EXPECT_EQ(Call(0x46).al(), 0x40) << "LIM 4.0";

  const std::uint16_t total = (8u << 20) / kPage;
  Regs counts = Call(0x42);
  EXPECT_EQ(counts.bx, total);
  EXPECT_EQ(counts.dx, total);
  const std::uint16_t a = Allocate(3);
  const std::uint16_t b = Allocate(2);
  EXPECT_NE(a, 0);
  EXPECT_NE(a, b);
  counts = Call(0x42);
  EXPECT_EQ(counts.bx, total - 5);
  EXPECT_EQ(counts.dx, total);
  EXPECT_EQ(Call(0x45, 0, a).ah(), 0);
  EXPECT_EQ(Call(0x42).bx, total - 2);
  EXPECT_EQ(Call(0x45, 0, a).ah(), 0x83) << "a freed handle is no longer valid";
}

TEST_F(EmsTest, ErrorsComeBackInAhAndChangeNothing) {
  BootWith(6 * kPage);
  const std::uint16_t h = Allocate(2);
  Allocate(2);
  struct Case {
    const char* what;
    std::uint8_t function;
    std::uint16_t bx, dx;
    std::uint8_t al;
    std::uint8_t status;
  };
  const Case cases[] = {
      {"allocate no pages", 0x43, 0, 0, 0, 0x89},
      {"allocate more than the board has", 0x43, 7, 0, 0, 0x87},
      {"allocate more than is free", 0x43, 3, 0, 0, 0x88},
      {"map with handle 0", 0x44, 0, 0, 0, 0x83},
      {"map with an unknown handle", 0x44, 0, 0x77, 0, 0x83},
      {"map a logical page past the handle", 0x44, 2, h, 0, 0x8A},
      {"map to physical page 4", 0x44, 0, h, 4, 0x8B},
      {"free an unknown handle", 0x45, 0, 0x77, 0, 0x83},
      {"restore without a save", 0x48, 0, h, 0, 0x8E},
      {"grow past the board", 0x51, 7, h, 0, 0x87},
      {"grow past what is free", 0x51, 5, h, 0, 0x88},
      {"reallocate an unknown handle", 0x51, 1, 0x77, 0, 0x83},
      {"undefined function", 0x5F, 0, h, 0, 0x84},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Call(c.function, c.bx, c.dx, c.al).ah(), c.status) << c.what;
  }
  EXPECT_EQ(Call(0x42).bx, 2) << "no failed call took pages";
  EXPECT_EQ(Call(0x51, 5, h).bx, 2) << "a failed reallocation reports the pages kept";
  EXPECT_EQ(Map(h, 1, 3), 0) << "the handle still has its two pages";

  EXPECT_EQ(Call(0x47, 0, h).ah(), 0);
  EXPECT_EQ(Call(0x47, 0, h).ah(), 0x8D) << "the save area is in use";
  EXPECT_EQ(Call(0x45, 0, h).ah(), 0x86) << "a handle with a saved map cannot go";
  EXPECT_EQ(Call(0x48, 0, h).ah(), 0);
  EXPECT_EQ(Call(0x47, 0, h).ah(), 0) << "restoring empties the save area";
  EXPECT_EQ(Call(0x48, 0, h).ah(), 0);
  EXPECT_EQ(Call(0x45, 0, h).ah(), 0);
}

TEST_F(EmsTest, WritesThroughTheFrameLandInTheMappedPage) {
  const std::uint16_t h = Allocate(6);
  for (std::uint16_t page = 0; page < 6; ++page) {
    ASSERT_EQ(Map(h, page, 0), 0);
    Fill(0, static_cast<std::uint8_t>(page * 40));
  }
  // Every page comes back with its own bytes, in any slot.
  for (std::uint16_t page = 0; page < 6; ++page) {
    const std::uint8_t slot = static_cast<std::uint8_t>((page + 1) % 4);
    ASSERT_EQ(Map(h, page, slot), 0);
    EXPECT_TRUE(Holds(slot, static_cast<std::uint8_t>(page * 40))) << "page " << page;
  }
  // Mapping the page a slot already shows keeps what was written there since.
  ASSERT_EQ(Map(h, 5, 2), 0);
  Frame(2 * kPage)[100] = 0xEE;
  ASSERT_EQ(Map(h, 5, 2), 0);
  EXPECT_EQ(Frame(2 * kPage)[100], 0xEE);
  // Unmapping writes the slot back too.
  ASSERT_EQ(Map(h, Ems::kUnmapPage, 2), 0);
  ASSERT_EQ(Map(h, 5, 0), 0);
  EXPECT_EQ(Frame()[100], 0xEE);
}

TEST_F(EmsTest, SaveAndRestoreKeepTheInterruptedMapping) {
  const std::uint16_t h = Allocate(8);
  // The foreground has a sample's pages mapped and is writing into them.
  ASSERT_EQ(Map(h, 2, 0), 0);
  ASSERT_EQ(Map(h, 3, 1), 0);
  Fill(0, 1);
  Fill(1, 2);
  // An interrupt saves the map, maps other pages and writes through one of them.
  ASSERT_EQ(Call(0x47, 0, h).ah(), 0);
  ASSERT_EQ(Map(h, 6, 0), 0);
  ASSERT_EQ(Map(h, 7, 1), 0);
  ASSERT_EQ(Map(h, 4, 2), 0);
  Fill(2, 3);
  ASSERT_EQ(Call(0x48, 0, h).ah(), 0);
  // The foreground goes on where it was.
  EXPECT_TRUE(Holds(0, 1));
  EXPECT_TRUE(Holds(1, 2));
  Fill(0, 4);
  // Nothing was lost on either side.
  ASSERT_EQ(Map(h, 4, 3), 0);
  EXPECT_TRUE(Holds(3, 3));
  ASSERT_EQ(Map(h, 2, 3), 0);
  EXPECT_TRUE(Holds(3, 4));
}

TEST_F(EmsTest, RestoringDropsPagesThatNoLongerExist) {
  const std::uint16_t h = Allocate(4);
  ASSERT_EQ(Map(h, 3, 0), 0);
  ASSERT_EQ(Call(0x47, 0, h).ah(), 0);
  ASSERT_EQ(Call(0x51, 1, h).ah(), 0);
  ASSERT_EQ(Call(0x48, 0, h).ah(), 0);
  ASSERT_EQ(Call(0x51, 4, h).ah(), 0);
  // The slot showed nothing after the restore, so nothing was written into the new page 3.
  Fill(0, 9);
  ASSERT_EQ(Map(h, 3, 1), 0);
  EXPECT_FALSE(Holds(1, 9));
}

TEST_F(EmsTest, WithoutADriverInterrupt67hAnswersNothing) {
  BootWith(0);
  EXPECT_EQ(machine().ems, nullptr);
  for (const int function : {0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x47, 0x48, 0x51}) {
    EXPECT_EQ(Call(static_cast<std::uint8_t>(function), 1, 1).ah(), function);
  }
}

// The wrappers, as the mixer and the sample store use them.
class EmsWrapperTest : public EmsTest {};

TEST_F(EmsWrapperTest, PagesPerSampleLeaveRoomForTheTailUpToTheFrame) {
  struct Case {
    std::uint32_t length;
    std::uint32_t pages;
  };
  const Case cases[] = {
      {16000, 1}, {16128, 1}, {16129, 2}, {16200, 2}, {32512, 2},
      {32513, 3}, {65000, 4}, {65280, 4}, {65281, 4}, {200000, 4},
  };
  for (const Case& c : cases) EXPECT_EQ(player::SampleEmsPages(c.length), c.pages) << c.length;
}

TEST_F(EmsWrapperTest, ASampleOfFourPagesIsOneArrayInTheFrame) {
  using namespace player;
  EmsFrameSegment = EmsPageFrame();
  EXPECT_EQ(EmsStatus, 0);
  EXPECT_EQ(EmsFrameSegment, 0xE000);
  SampleEmsHandle = EmsAllocate(1);
  EXPECT_EQ(EmsStatus, 0);

  // Two samples with their tails as the sample store lays them out: 65000 bytes in pages
  // 1..4, 16200 bytes (whose tail crosses the first page's end) in pages 5..6.
  const std::uint32_t pages_a = SampleEmsPages(65000);
  const std::uint32_t pages_b = SampleEmsPages(16200);
  EXPECT_EQ(EmsReallocate(SampleEmsHandle, static_cast<std::uint16_t>(1 + pages_a + pages_b)), 7);
  EXPECT_EQ(EmsStatus, 0);
  // A pointer into the frame shows the pages mapped when it was taken.
  const auto frame = [] { return Mem().At(MakeFarPtr(EmsFrameSegment, 0)); };
  std::vector<std::uint8_t> a(65000 + 128), b(16200 + 128);
  for (std::size_t i = 0; i < a.size(); ++i) a[i] = static_cast<std::uint8_t>(i * 13 + i / 251);
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i * 5 + 1);
  for (std::uint8_t p = 0; p < pages_a; ++p)
    EmsMap(SampleEmsHandle, static_cast<std::uint16_t>(1 + p), p);
  std::memcpy(frame(), a.data(), a.size());
  for (std::uint8_t p = 0; p < pages_b; ++p)
    EmsMap(SampleEmsHandle, static_cast<std::uint16_t>(5 + p), p);
  std::memcpy(frame(), b.data(), b.size());

  // Mixing: each voice's pages mapped in order, the sample read from offset 0.
  EmsSaveMap(SampleEmsHandle);
  EXPECT_EQ(EmsStatus, 0);
  for (std::uint8_t p = 0; p < pages_a; ++p)
    EmsMap(SampleEmsHandle, static_cast<std::uint16_t>(1 + p), p);
  EXPECT_EQ(EmsStatus, 0);
  EXPECT_EQ(std::memcmp(frame(), a.data(), a.size()), 0);
  EmsRestoreMap(SampleEmsHandle);
  EXPECT_EQ(EmsStatus, 0);
  EXPECT_EQ(std::memcmp(frame(), b.data(), b.size()), 0) << "the loader's mapping is back";

  // Unloading shrinks the handle to one page; the samples' pages are gone.
  EXPECT_EQ(EmsReallocate(SampleEmsHandle, 1), 1);
  EmsMap(SampleEmsHandle, 1, 0);
  EXPECT_EQ(EmsStatus, 0x8A);
  EmsMap(SampleEmsHandle, 0, 0);
  EXPECT_EQ(EmsStatus, 0) << "a success clears the status again";
  EmsFree(SampleEmsHandle);
  EXPECT_EQ(EmsStatus, 0);
  EmsFree(SampleEmsHandle);
  EXPECT_EQ(EmsStatus, 0x83);
}

TEST_F(EmsWrapperTest, ReallocatingKeepsTheContentsOfPagesThatStay) {
  using namespace player;
  const std::uint16_t h = EmsAllocate(1);
  EmsMap(h, 0, 0);
  Fill(0, 10);
  EXPECT_EQ(EmsReallocate(h, 3), 3);
  EmsMap(h, 2, 1);
  Fill(1, 20);
  EmsMap(h, 1, 2);
  Fill(2, 30);
  EXPECT_EQ(EmsReallocate(h, 2), 2) << "page 2 goes while still mapped";
  EmsMap(h, 1, 3);
  EXPECT_TRUE(Holds(3, 30));
  EmsMap(h, 0, 3);
  EXPECT_TRUE(Holds(3, 10));
  EmsMap(h, 2, 3);
  EXPECT_EQ(EmsStatus, 0x8A);
  EXPECT_EQ(EmsReallocate(h, 0), 0) << "a handle may hold no pages";
  EXPECT_EQ(EmsStatus, 0);
  EmsMap(h, 0, 0);
  EXPECT_EQ(EmsStatus, 0x8A);
}

TEST_F(EmsWrapperTest, EveryWrapperFailsWithoutADriver) {
  using namespace player;
  BootWith(0);
  EmsFrameSegment = EmsPageFrame();
  EXPECT_NE(EmsStatus, 0);
  SampleEmsHandle = EmsAllocate(1);
  EXPECT_NE(EmsStatus, 0);
  const auto fails = [](auto call) {
    EmsStatus = 0;
    call();
    return EmsStatus != 0;
  };
  EXPECT_TRUE(fails([] { EmsMap(1, 0, 0); }));
  EXPECT_TRUE(fails([] { EmsFree(1); }));
  EXPECT_TRUE(fails([] { EmsSaveMap(1); }));
  EXPECT_TRUE(fails([] { EmsRestoreMap(1); }));
  EXPECT_TRUE(fails([] { EmsReallocate(1, 2); }));
}

}  // namespace
}  // namespace korvai::pc
