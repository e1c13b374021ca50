// The interrupt system through its ports: PIC masks, priorities, end of interrupt on both
// controllers, the timer's IRQ 0 and the BIOS clock it drives.
#include <gtest/gtest.h>

#include <vector>

#include "pc/machine.h"
#include "support/machine_fixture.h"

namespace korvai::pc {
namespace {

class InterruptsTest : public testing::MachineTest {
 protected:
  // Installs a handler on the vector that records its calls and, if asked, ends the
  // interrupt on the controllers that the line belongs to.
  void Hook(std::uint8_t vector, bool send_eoi) {
    SetIntVec(vector, machine().RegisterRoutine([this, vector, send_eoi](Regs&) {
      calls_.push_back(vector);
      if (!send_eoi) return;
      if (vector >= 0x70) Out8(0xA0, 0x20);
      Out8(0x20, 0x20);
    }));
  }
  std::vector<int> calls_;
};

TEST_F(InterruptsTest, DeliversByPriorityAndWaitsForEndOfInterrupt) {
  Hook(0x0D, false);  // IRQ 5, never acknowledged
  Hook(0x0B, true);   // IRQ 3
  Out8(0x21, 0x00);
  {
    InterruptsOff off;
    machine().pic.Raise(5);
    machine().pic.Raise(3);
    EXPECT_TRUE(calls_.empty()) << "nothing runs while interrupts are off";
  }
  EXPECT_EQ(calls_, (std::vector<int>{0x0B, 0x0D}));
  // IRQ 5 is still in service: a new IRQ 5 waits, a higher-priority IRQ 3 still comes.
  machine().pic.Raise(5);
  machine().Advance(0);
  EXPECT_EQ(calls_.size(), 2u);
  machine().pic.Raise(3);
  machine().Advance(0);
  EXPECT_EQ(calls_.size(), 3u);
  Out8(0x20, 0x65);  // specific end of interrupt for line 5
  machine().Advance(0);
  EXPECT_EQ(calls_.back(), 0x0D);
}

TEST_F(InterruptsTest, MaskedLinesWaitUntilUnmasked) {
  Hook(0x0F, true);  // IRQ 7
  EXPECT_EQ(In8(0x21) & 0x80, 0x80) << "the BIOS leaves IRQ 7 masked";
  machine().pic.Raise(7);
  machine().Advance(0);
  EXPECT_TRUE(calls_.empty());
  Out8(0x21, In8(0x21) & 0x7F);
  machine().Advance(0);
  EXPECT_EQ(calls_, (std::vector<int>{0x0F}));
}

TEST_F(InterruptsTest, SecondControllerCascadesThroughLineTwo) {
  Hook(0x72, true);  // IRQ 10
  machine().pic.Raise(10);
  machine().Advance(0);
  EXPECT_TRUE(calls_.empty()) << "IRQ 10 masked on the second controller";
  Out8(0xA1, 0xFB);
  machine().Advance(0);
  ASSERT_EQ(calls_, (std::vector<int>{0x72}));
  EXPECT_EQ(machine().pic.InService(0), 0);
  EXPECT_EQ(machine().pic.InService(1), 0);
}

TEST_F(InterruptsTest, BiosClockCountsEighteenPointTwoTicksPerSecond) {
  machine().Advance(SecondsToTime(10.0));
  EXPECT_EQ(Mem().Read32(MakeFarPtr(0x40, 0x6C)), 182u);
}

TEST_F(InterruptsTest, ReprogrammedTimerRaisesIrqZeroAtItsRate) {
  Hook(0x08, true);
  Out8(0x43, 0x36);
  Out8(0x40, 0x75);  // 1909 = 0x0775: 625 interrupts per second
  Out8(0x40, 0x07);
  machine().Advance(SecondsToTime(1.0));
  EXPECT_EQ(calls_.size(), 625u);
  EXPECT_EQ(machine().pit.Divisor(), 1909u);
}

TEST_F(InterruptsTest, TimerLatchReadsTheCountDown) {
  Out8(0x43, 0x34);
  Out8(0x40, 0x00);
  Out8(0x40, 0x10);  // divisor 4096
  machine().Advance(100 * kPitClockDivider);
  Out8(0x43, 0x00);  // latch counter 0
  const int lo = In8(0x40);
  const int hi = In8(0x40);
  EXPECT_EQ(hi << 8 | lo, 4096 - 100);
}

TEST_F(InterruptsTest, KeyboardPortKeepsTheLastScanCode) {
  EXPECT_NE(In8(0x60), kScanEscape);
  machine().KeyEvent(kScanEscape);
  EXPECT_EQ(In8(0x60), 0x01);
  EXPECT_EQ(In8(0x60), 0x01) << "reading does not consume it";
  machine().KeyEvent(0x81);
  EXPECT_EQ(In8(0x60), 0x81);
  machine().KeyEvent(kScanEscape);
  machine().KeyEvent(0x1E);  // another key while Escape is still down
  EXPECT_EQ(In8(0x60), 0x1E);
  EXPECT_EQ(machine().pic.InService(0), 0) << "the BIOS handler ends each key interrupt";
}

}  // namespace
}  // namespace korvai::pc
