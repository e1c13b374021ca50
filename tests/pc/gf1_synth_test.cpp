// The GF1's inner loops give the same numbers whichever form the processor runs: the wide
// one where it applies, the portable one at the DRAM's end and where addresses wrap; a scope
// taken beside the mix gets what each frame added to it and changes nothing there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "pc/gf1_synth.h"

namespace korvai::pc::gf1 {
namespace {

// One call to check: where the voice starts in DRAM, how far it moves each frame, and for how many
// frames.
struct StretchCase {
  const char* what;
  std::uint32_t address;  // 20.9
  std::int32_t step;      // 20.9 per frame; negative moves down
  std::size_t count;
};

// Packs a byte address and a fraction into the fixed-point form; the fraction must fit in the low
// kFractionBits bits, or it would spill into the byte part.
constexpr std::uint32_t At(std::uint32_t byte, std::uint32_t fraction = 0) {
  return byte << kFractionBits | fraction;
}

TEST(Gf1SynthTest, EveryStretchAddsWhatThePortableLoopAdds) {
  std::mt19937 random(16);
  // Only the first kDramBytes get random bytes; the slack past them stays zero for reads that run
  // off the end.
  std::vector<std::uint8_t> dram(kDramBytes + kDramSlack);
  for (std::uint32_t i = 0; i < kDramBytes; ++i) dram[i] = static_cast<std::uint8_t>(random());
  dram[1000] = 0x80;  // the extremes side by side
  dram[1001] = 0x7F;

  // Steps sit on either side of thresholds such as 1024 and 1025 or 2389 and 2390. The last four
  // cases run past the DRAM's end, below address 0 and past 2^32.
  const StretchCase cases[] = {
      {"slow, up", At(5000, 123), 97, kStretchFrames},
      {"slow, down", At(90000, 511), -97, kStretchFrames},
      {"the extremes, slowly", At(999, 300), 5, 200},
      {"the last step read from 16 bytes", At(7000, 511), 1024, kStretchFrames},
      {"the first step gathered", At(7000, 511), 1025, kStretchFrames},
      {"the last step four frames read from 16 bytes", At(7000, 511), 2389, kStretchFrames},
      {"the first step read frame by frame", At(7000, 511), 2390, kStretchFrames},
      {"down, four frames from 16 bytes", At(90000, 511), -2389, kStretchFrames},
      {"fast, up", At(20000, 7), 32767, kStretchFrames},
      {"fast, down", At(900000, 77), -32767, kStretchFrames},
      {"a count not of eights", At(1234, 56), 333, 13},
      {"one frame", At(4321, 99), 400, 1},
      {"standing still", At(777, 256), 0, 40},
      {"up to the DRAM's last byte", At(kDramBytes - 2) - 255 * 64, 64, kStretchFrames},
      {"across the DRAM's end", At(kDramBytes - 20, 3), 300, 100},
      {"down across address 0", At(10, 5), -400, 50},
      {"up across 2^32", 0xFFFFFFFFu - At(30), 512, 64},
  };
  for (const StretchCase& c : cases) {
    // Each case runs with the left channel at full gain and the right silent, then with two uneven
    // gains.
    for (const auto& [left, right] : {std::pair{32767, 0}, std::pair{12345, 23170}}) {
      std::vector<std::int32_t> expected(2 * c.count);
      // Random starting values check that the loop adds to the mix rather than overwriting it.
      for (auto& v : expected) v = static_cast<std::int32_t>(random() % 100000) - 50000;
      const std::vector<std::int32_t> before = expected;
      std::vector<std::int32_t> got = expected;
      std::vector<std::int32_t> unscoped = expected;
      std::vector<std::int16_t> expected_scope(c.count);
      std::vector<std::int16_t> got_scope(c.count);
      // A negative step becomes its two's complement, so -97 adds 2^32 - 97 and the address moves
      // down modulo 2^32.
      const auto delta = static_cast<std::uint32_t>(c.step);
      AddStretchPortable(dram.data(), c.address, delta, c.count, left, right, expected.data(),
                         expected_scope.data());
      AddStretch(dram.data(), c.address, delta, c.count, left, right, got.data(), got_scope.data());
      // No scope buffer here: the mix must still match, so writing the scope may not change what
      // is added.
      AddStretch(dram.data(), c.address, delta, c.count, left, right, unscoped.data());
      EXPECT_EQ(got, expected) << c.what << ", gains " << left << "/" << right;
      EXPECT_EQ(unscoped, expected) << c.what << ": the scope changes the mix";
      EXPECT_EQ(got_scope, expected_scope) << c.what << ", gains " << left << "/" << right;
      // The scope is what the frame added to the mix, left and right together.
      for (std::size_t i = 0; i < c.count; ++i) {
        // For example, +300 on the left and -100 on the right give 200, which is then shifted
        // right by kScopeShift.
        const std::int32_t added =
            (expected[2 * i] - before[2 * i]) + (expected[2 * i + 1] - before[2 * i + 1]);
        ASSERT_EQ(expected_scope[i], added >> kScopeShift) << c.what << ", frame " << i;
      }
    }
  }
}

TEST(Gf1SynthTest, ClipShiftsAndSaturatesLikeTheScalarClip) {
  // The values around 131072 test the edges for shift 2: 131068 >> 2 = 32767 passes through,
  // 131076 >> 2 = 32769 becomes 32767, and -131080 >> 2 = -32770 becomes -32768.
  std::vector<std::int32_t> mix = {
      0,       1,       -1,      4,          -4,         131068,          131072, 131076, -131072,
      -131076, -131080, 1 << 30, -(1 << 30), 2147483647, -2147483647 - 1, 77777,  -77777, 3};
  for (std::int32_t i = -70000; i < 70000; i += 997) mix.push_back(i * 3);
  for (const int shift : {0, 2}) {
    std::vector<std::int16_t> got(mix.size());
    // With shift 0, any value outside the 16-bit range is simply saturated.
    ClipToPcm16(mix.data(), mix.size(), shift, got.data());
    for (std::size_t i = 0; i < mix.size(); ++i) {
      const auto expected =
          static_cast<std::int16_t>(std::clamp<std::int32_t>(mix[i] >> shift, -32768, 32767));
      ASSERT_EQ(got[i], expected) << mix[i] << " >> " << shift;
    }
  }
}

}  // namespace
}  // namespace korvai::pc::gf1
