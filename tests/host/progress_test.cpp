// The progress line's figures: the share done, the speed against real time, the time left.
#include <gtest/gtest.h>

#include <cstdio>

#include "host/common/progress.h"

namespace korvai::host {
namespace {

TEST(ProgressTextTest, PercentSpeedAndTimeLeft) {
  struct Case {
    double fraction, content, wall;
    const char* text;
  };
  for (const Case& c : {
           Case{0.5, 60.0, 20.0, "50%, 3.0x real time, 0:20 left"},
           Case{0.25, 12.0, 40.0, "25%, 0.3x real time, 2:00 left"},
           Case{0.9, 900.0, 30.0, "90%, 30x real time, 0:04 left"},  // 3.33 s rounds up
           Case{0.0, 0.0, 0.0, "0%, --x real time, --:-- left"},
           Case{0.3, 5.0, 0.2, "30%, --x real time, --:-- left"},  // too soon to say
           Case{1.7, 5.0, 2.0, "100%, 2.5x real time, 0:00 left"},
       }) {
    EXPECT_EQ(ProgressText(c.fraction, c.content, c.wall), c.text);
  }
}

// Written to anything but a terminal, the line draws nothing.
TEST(ProgressLineTest, NothingWhenNotATerminal) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  {
    ProgressLine line("korvai", file);
    EXPECT_FALSE(line.Enabled());
    line.Update(0.5, 10.0);
    line.End();
  }
  EXPECT_EQ(std::ftell(file), 0L);
  std::fclose(file);
}

}  // namespace
}  // namespace korvai::host
