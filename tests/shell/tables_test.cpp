// The precomputed tables: reference values, sums, ranges and the reads across table ends.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "shell/tables.h"

namespace korvai::shell {
namespace {

class TablesTest : public ::testing::Test {
 protected:
  // The tables are built once for the suite. Every16 samples entries 0, 16, ..., 240, and Sum adds
  // the first n entries.
  static void SetUpTestSuite() { BuildTables(); }

  template <typename F>
  static std::vector<int> Every16(F table) {
    std::vector<int> v;
    for (int i = 0; i < 256; i += 16) v.push_back(table(i));
    return v;
  }
  template <typename F>
  static long Sum(F table, int n) {
    long s = 0;
    for (int i = 0; i < n; ++i) s += table(i);
    return s;
  }
};

TEST_F(TablesTest, ReferenceValues) {
  EXPECT_EQ(Every16(SinTableA), (std::vector<int>{0, 12, 23, 30, 32, 29, 22, 12, 0, -13, -23, -30,
                                                  -32, -29, -22, -12}));
  EXPECT_EQ(Every16(CosTableA), (std::vector<int>{32, 30, 23, 12, 0, -12, -23, -30, -32, -29, -22,
                                                  -12, 1, 13, 23, 30}));
  EXPECT_EQ(Every16(SinTableB),
            (std::vector<int>{8, 11, 14, 15, 16, 15, 13, 11, 8, 5, 2, 0, 0, 1, 2, 5}));
  std::vector<int> sin_long;
  for (int i = 0; i < 16; ++i) sin_long.push_back(SinTableLong(i));
  EXPECT_EQ(sin_long, (std::vector<int>{0, 2, 4, 6, 7, 8, 7, 7, 5, 3, 1, -1, -3, -5, -7, -8}));
  EXPECT_EQ(SinTableLong(33), -3) << "the floor makes negatives one step larger";
  std::vector<int> cos_long;
  for (int i = 0; i < 17; ++i) cos_long.push_back(CosTableLong(i));
  EXPECT_EQ(cos_long, (std::vector<int>{24, 11, -14, -24, -7, 18, 22, 2, -20, -20, 2, 22, 18, -7,
                                        -24, -14, 11}));
  // The runs of equal values at the peaks come from the table values being rounded.
  for (int i = 57; i <= 70; ++i) EXPECT_EQ(SinTableA(i), 32) << i;
  for (int i = 185; i <= 198; ++i) EXPECT_EQ(SinTableA(i), -32) << i;
  for (int i = 121; i <= 134; ++i) EXPECT_EQ(CosTableA(i), -32) << i;
  EXPECT_EQ(CosTableA(63), 1);
  EXPECT_EQ(CosTableA(64), 0);
}

TEST_F(TablesTest, EndsAndSums) {
  EXPECT_EQ(SinTableA(255), 0);
  EXPECT_EQ(CosTableA(255), 32);
  EXPECT_EQ(SinTableLong(2048), 0);
  EXPECT_EQ(CosTableLong(2048), -20);
  EXPECT_EQ(Sum(SinTableA, 256), 0);
  EXPECT_EQ(Sum(CosTableA, 256), 40);
  EXPECT_EQ(Sum(SinTableB, 256), 2017);
  // The long tables are summed over 2049 entries, indices 0..2048.
  EXPECT_EQ(Sum(SinTableLong, 2049), -704);
  EXPECT_EQ(Sum(CosTableLong, 2049), 12);
}

TEST_F(TablesTest, SinTableBFollowsSinTableA) {
  for (int i = 0; i < 256; ++i) {
    // For example, i = 0 gives 33 / 4 = 8 and i = 64 gives 65 / 4 = 16, matching the reference
    // values.
    EXPECT_EQ(SinTableB(i), (SinTableA(i) + 33) / 4) << i;
    EXPECT_LE(SinTableB(i), 16);
  }
}

// The tables lie end to end in this order: SinTableA, CosTableA, SinTableB, SinTableLong (2049
// entries), CosTableLong, RowStart320, RowStart80. The casts show where a read lands in a table
// whose entries are stored differently.
TEST_F(TablesTest, ReadsCrossIntoTheNextTable) {
  for (int k = 0; k < 32; ++k) EXPECT_EQ(SinTableA(256 + k), CosTableA(k));
  EXPECT_EQ(SinTableA(300), CosTableA(44));
  EXPECT_EQ(SinTableB(-7), static_cast<std::uint16_t>(CosTableA(249)));
  EXPECT_EQ(SinTableB(300), static_cast<std::uint16_t>(SinTableLong(44)));
  EXPECT_EQ(SinTableLong(-3), static_cast<std::int16_t>(SinTableB(253)));
  EXPECT_EQ(CosTableLong(-5), SinTableLong(2044));
  EXPECT_EQ(CosTableLong(2049), 0) << "RowStart320[0]";
  EXPECT_EQ(RowStart320(-1), static_cast<std::uint16_t>(CosTableLong(2048)));
  EXPECT_EQ(RowStart320(200), 0);
  // RowStart320(250) is 50 entries past the end of its table, which lands on RowStart80(50), or
  // 4000.
  EXPECT_EQ(RowStart320(250), 4000);
  EXPECT_EQ(RowStart320(199), 63680);
  EXPECT_EQ(RowStart80(399), 31920);
}

}  // namespace
}  // namespace korvai::shell
