// What every scene relies on: the random sequence, the phase loop, the Escape test, and
// safe 16-bit access to buffers.
#include <gtest/gtest.h>

#include "pc/dos.h"
#include "scenes/conventions.h"
#include "support/machine_fixture.h"
#include "support/scene_setup.h"

namespace korvai::scenes {
namespace {

using ConventionsTest = testing::MachineTest;

TEST_F(ConventionsTest, RandomSequenceIsFixed) {
  RandomSeed = 0;
  EXPECT_EQ(RandomFraction(), 1.0 / 4294967296.0);
  EXPECT_EQ(RandomFraction(), 134775814.0 / 4294967296.0);
  RandomSeed = 0;
  // The third seed is 134775814 * 134775813 + 1 mod 2^32; the draw scales it by n.
  RandomFraction();
  RandomFraction();
  const std::uint32_t third = 134775814u * 134775813u + 1u;
  EXPECT_EQ(RandomBelow(12), static_cast<std::uint16_t>((std::uint64_t{third} * 12) >> 32));
  for (int i = 0; i < 1000; ++i) ASSERT_LT(RandomBelow(3), 3);
}

TEST_F(ConventionsTest, EscapeHoldsUntilTheNextKeyEvent) {
  EXPECT_FALSE(EscapeDown());
  machine().KeyEvent(0x01);
  EXPECT_TRUE(EscapeDown());
  machine().KeyEvent(0x1E);
  EXPECT_FALSE(EscapeDown()) << "another key replaced the code in port 60h";
}

TEST_F(ConventionsTest, PhaseDrawsAtLeastOneFrameAndEndsOnEquality) {
  int frames = 0;
  int hooks = 0;
  testing::SetPosition(5, 0);
  machine().SetFrameHook([&] { ++hooks; });
  RunPhase(1, 1, 5, [&] { ++frames; });
  EXPECT_EQ(frames, 1) << "already at its end value: one frame";
  frames = hooks = 0;
  testing::SetPosition(0, 0);
  // Passing over the end value does not end the phase; only meeting it does.
  const std::vector<std::uint8_t> orders = {6, 8, 9, 7, 7};
  machine().SetFrameHook([&] { testing::SetPosition(orders[hooks++], 0); });
  RunPhase(1, 2, 7, [&] { ++frames; });
  EXPECT_EQ(frames, 4);
}

TEST_F(ConventionsTest, BuffersDropWritesAndReadZeroPastTheirEnd) {
  const pc::FarPtr region = pc::dos::GetMem(shell::kBufferBytes);
  const pc::FarPtr after = pc::dos::GetMem(16);
  Buffer b(region);
  b.Set(Offset(-3), 77);  // 65533: outside
  b.Set(Offset(64000), 77);
  b.Set(Offset(63999), 300);
  EXPECT_EQ(b.Get(Offset(-3)), 0);
  EXPECT_EQ(b.Get(63999), 44) << "pixels keep their low 8 bits";
  EXPECT_EQ(pc::Mem().Read8(after), 0);
  Screen screen;
  screen.Set(65535, 5);
  EXPECT_EQ(screen.Get(65535), 5) << "all 64 KiB of display memory exist";
}

TEST_F(ConventionsTest, PaletteComponentsWrapModulo64) {
  SetPalette(256 + 3, -1, 70, 64);
  EXPECT_EQ(machine().vga.Dac(3), (pc::Vga::Rgb6{63, 6, 0}));
  EXPECT_EQ(-9 >> 3, -2) << "right shifts floor";
}

}  // namespace
}  // namespace korvai::scenes
