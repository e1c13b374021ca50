// The DMA controllers through their ports, read from the device side: address and count
// programming with the flip-flop, the page rule, masks and terminal count, on an 8-bit and
// a 16-bit channel.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "pc/machine.h"

namespace korvai::pc {
namespace {

class DmaTest : public ::testing::Test {
 protected:
  void SetUp() override { machine_ = &Boot(MachineConfig{}); }

  // The driver's sequence on the first controller: mask, clear flip-flop, single transfer
  // read from memory, address, page, count, unmask.
  void Program8(int ch, std::uint8_t page, std::uint16_t address, std::uint16_t count,
                std::uint8_t mode = 0x48) {
    static constexpr std::uint16_t kPage[4] = {0x87, 0x83, 0x81, 0x82};
    Out8(0x0A, static_cast<std::uint8_t>(ch | 4));
    Out8(0x0C, 0);
    Out8(0x0B, static_cast<std::uint8_t>(mode + ch));
    Out8(static_cast<std::uint16_t>(2 * ch), static_cast<std::uint8_t>(address));
    Out8(static_cast<std::uint16_t>(2 * ch), static_cast<std::uint8_t>(address >> 8));
    Out8(kPage[ch], page);
    Out8(static_cast<std::uint16_t>(2 * ch + 1), static_cast<std::uint8_t>(count));
    Out8(static_cast<std::uint16_t>(2 * ch + 1), static_cast<std::uint8_t>(count >> 8));
    Out8(0x0A, static_cast<std::uint8_t>(ch));
  }
  // The same on the second controller; address and count in words.
  void Program16(int ch, std::uint8_t page, std::uint16_t address, std::uint16_t count) {
    static constexpr std::uint16_t kPage[4] = {0x8F, 0x8B, 0x89, 0x8A};
    const int n = ch & 3;
    Out8(0xD4, static_cast<std::uint8_t>(n | 4));
    Out8(0xD8, 0);
    Out8(0xD6, static_cast<std::uint8_t>(0x48 + n));
    const auto addr_port = static_cast<std::uint16_t>(0xC0 + 4 * n);
    Out8(addr_port, static_cast<std::uint8_t>(address));
    Out8(addr_port, static_cast<std::uint8_t>(address >> 8));
    Out8(kPage[n], page);
    Out8(static_cast<std::uint16_t>(addr_port + 2), static_cast<std::uint8_t>(count));
    Out8(static_cast<std::uint16_t>(addr_port + 2), static_cast<std::uint8_t>(count >> 8));
    Out8(0xD4, static_cast<std::uint8_t>(n));
  }
  void Fill(std::uint32_t linear, std::uint32_t n) {
    for (std::uint32_t i = 0; i < n; ++i) {
      *Mem().At(linear + i) = static_cast<std::uint8_t>(i * 7 + 1);
    }
  }
  std::vector<std::uint8_t> Read(int ch, std::size_t n) {
    std::vector<std::uint8_t> out(n, 0);
    out.resize(machine_->dma.Read(ch, out.data(), n));
    return out;
  }
  Machine* machine_ = nullptr;
};

TEST_F(DmaTest, EightBitChannelsTransferFromPageAndAddressUntilTerminalCount) {
  // Each channel has its own scattered page register; count n moves n + 1 bytes.
  for (int ch = 0; ch < 4; ++ch) {
    SCOPED_TRACE(ch);
    const std::uint32_t linear = 0x30000u + 0x1000u * ch;
    Fill(linear, 8);
    Program8(ch, 0x03, static_cast<std::uint16_t>(0x1000 * ch), 4);
    EXPECT_FALSE(machine_->dma.Masked(ch));
    const std::vector<std::uint8_t> got = Read(ch, 100);
    ASSERT_EQ(got.size(), 5u);
    for (std::uint32_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], *Mem().At(linear + i));
    EXPECT_TRUE(machine_->dma.TerminalCount(ch));
    EXPECT_TRUE(machine_->dma.Masked(ch)) << "no auto-init: the channel masks itself";
    EXPECT_TRUE(Read(ch, 1).empty());
    // The status register shows the terminal count once.
    EXPECT_EQ(In8(0x08) & 0x0F, 1 << ch);
    EXPECT_EQ(In8(0x08) & 0x0F, 0);
  }
}

TEST_F(DmaTest, AddressWrapsWithinItsPage) {
  *Mem().At(0x2FFFEu) = 0x11;
  *Mem().At(0x2FFFFu) = 0x22;
  *Mem().At(0x20000u) = 0x33;
  *Mem().At(0x30000u) = 0x44;
  Program8(1, 0x02, 0xFFFE, 9);
  EXPECT_EQ(Read(1, 3), (std::vector<std::uint8_t>{0x11, 0x22, 0x33}));
  // The current address and count read back through the same ports.
  Out8(0x0C, 0);
  EXPECT_EQ(In8(0x02) | In8(0x02) << 8, 0x0001);
  EXPECT_EQ(In8(0x03) | In8(0x03) << 8, 9 - 3);
}

TEST_F(DmaTest, SixteenBitChannelsCountWordsAndWrapIn128KiB) {
  // Page bit 0 is unused: page 3 is the 128 KiB from 20000h; word address FFFFh is 3FFFEh.
  *Mem().At(0x3FFFEu) = 0x01;
  *Mem().At(0x3FFFFu) = 0x02;
  *Mem().At(0x20000u) = 0x03;
  *Mem().At(0x20001u) = 0x04;
  Program16(5, 0x03, 0xFFFF, 2047);
  EXPECT_EQ(machine_->dma.LinearAddress(5), 0x3FFFEu);
  EXPECT_EQ(Read(5, 4), (std::vector<std::uint8_t>{0x01, 0x02, 0x03, 0x04}));
  // Whole words only; the driver's count of 2047 words outlasts a 1024-sample block.
  EXPECT_EQ(Read(5, 3).size(), 2u);
  EXPECT_EQ(Read(5, 2048).size(), 2048u);
  EXPECT_FALSE(machine_->dma.TerminalCount(5));
  EXPECT_EQ(machine_->dma.CurrentCount(5), 2047 - 2 - 1 - 1024);
  // The rest of the count, then terminal count.
  EXPECT_EQ(Read(5, 10000).size(), 2u * (2047 - 2 - 1 - 1024 + 1));
  EXPECT_TRUE(machine_->dma.TerminalCount(5));
  EXPECT_EQ(In8(0xD0) & 0x0F, 0x02);
}

TEST_F(DmaTest, FlipFlopPairsBytesUntilCleared) {
  Program8(1, 0, 0x1234, 0);
  Out8(0x02, 0x78);  // a stray byte leaves the flip-flop on the high byte
  Out8(0x02, 0x56);
  Out8(0x02, 0x34);
  EXPECT_EQ(machine_->dma.LinearAddress(1), 0x5634u) << "the pair landed swapped";
  Out8(0x02, 0xAA);
  Out8(0x0C, 0);
  Out8(0x02, 0xCD);
  Out8(0x02, 0xAB);
  EXPECT_EQ(machine_->dma.LinearAddress(1), 0xABCDu);
  // The controllers' flip-flops are apart.
  Out8(0xC4, 0x10);
  Out8(0x02, 0xEF);
  EXPECT_EQ(machine_->dma.LinearAddress(1), 0xABEFu);
}

TEST_F(DmaTest, MasksHoldTransfers) {
  Fill(0x10000, 16);
  Program8(3, 0x01, 0x0000, 15);
  Out8(0x0A, 3 | 4);
  EXPECT_TRUE(Read(3, 4).empty());
  Out8(0x0A, 3);
  EXPECT_EQ(Read(3, 4).size(), 4u);
  Out8(0x0F, 0x0F);  // all masked at once
  EXPECT_TRUE(Read(3, 4).empty());
  Out8(0x0E, 0);  // all cleared
  EXPECT_EQ(Read(3, 4).size(), 4u);
  Out8(0xD4, 1 | 4);  // the second controller's mask is its own
  EXPECT_TRUE(machine_->dma.Masked(5));
  EXPECT_FALSE(machine_->dma.Masked(1));
}

TEST_F(DmaTest, AutoInitReloadsAtTerminalCount) {
  Fill(0x50000, 4);
  Program8(1, 0x05, 0x0000, 3, 0x58);
  const std::vector<std::uint8_t> got = Read(1, 10);
  ASSERT_EQ(got.size(), 10u);
  for (std::uint32_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], *Mem().At(0x50000u + i % 4));
  EXPECT_FALSE(machine_->dma.Masked(1));
}

}  // namespace
}  // namespace korvai::pc
