// korvai-play's status line fits any width, keeps what matters most, and cuts a title by
// its characters, never inside one.
#include <gtest/gtest.h>

#include <string>

#include "host/play/status_line.h"

namespace korvai::host {
namespace {

StatusFields Playing() {
  StatusFields f;
  f.index = 2;
  f.count = 12;
  // A title of code page 437 glyphs, each three bytes of UTF-8.
  f.name = "\u2552\u2550\u2550 Crystal Dragon \u2550\u2550\u2555";
  f.order = 12;
  f.orders = 30;
  f.row = 34;
  f.pattern = 17;
  f.time = "1:05/3:41";
  f.card = "Sound Blaster 16";
  f.muted = "2,4";
  f.volume_percent = 110;
  f.keys_hint = true;
  return f;
}

bool Has(const std::string& line, const std::string& part) {
  return line.find(part) != std::string::npos;
}

TEST(StatusLineTest, EachWidthKeepsTheMostImportantParts) {
  const StatusFields f = Playing();
  struct Width {
    int columns;
    bool mutes_and_volume, card, name;
  };
  for (const Width w : {Width{40, false, false, false}, Width{60, true, false, false},
                        Width{80, true, true, false}, Width{160, true, true, true}}) {
    const std::string line = LayoutStatus(f, w.columns);
    EXPECT_LE(DisplayWidth(line), w.columns - 1) << line;
    EXPECT_TRUE(Has(line, "order 12/30 row 34")) << line;
    EXPECT_TRUE(Has(line, "1:05/3:41")) << line;
    EXPECT_EQ(Has(line, "muted 2,4") && Has(line, "vol 110%"), w.mutes_and_volume) << line;
    EXPECT_EQ(Has(line, "Sound Blaster 16"), w.card) << line;
    EXPECT_EQ(Has(line, "2/12 \u2552"), w.name) << line;
  }
  const std::string wide = LayoutStatus(f, 160);
  EXPECT_EQ(wide,
            "2/12 \u2552\u2550\u2550 Crystal Dragon \u2550\u2550\u2555 | order 12/30 row 34 "
            "pattern 17 | 1:05/3:41 | muted 2,4 | vol 110% | Sound Blaster 16 | h keys");
}

TEST(StatusLineTest, PausedStaysAndATitleIsCutByCharacters) {
  StatusFields f = Playing();
  f.paused = true;
  EXPECT_TRUE(Has(LayoutStatus(f, 40), "| paused")) << LayoutStatus(f, 40);

  // Room for part of the title: cut between glyphs, with an ellipsis, to the last column.
  f.paused = false;
  f.name = std::string(40, 'x') + "\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550";
  for (int columns = 90; columns <= 140; ++columns) {
    const std::string line = LayoutStatus(f, columns);
    EXPECT_LE(DisplayWidth(line), columns - 1) << line;
    EXPECT_TRUE(Has(line, "Sound Blaster 16")) << line;
    if (Has(line, "\u2026")) {
      EXPECT_EQ(DisplayWidth(line), columns - 1) << line;
    }
  }
}

TEST(StatusLineTest, TheKeysHelpFitsWithEachKeyWhole) {
  EXPECT_EQ(LayoutKeysHelp(80),
            "keys:  Space pause  Left/Right order  n/p file  1-9,0 mute  +/- volume  q quit");
  EXPECT_EQ(LayoutKeysHelp(40), "keys:  Space pause  Left/Right order");
  EXPECT_EQ(LayoutKeysHelp(50), "keys:  Space pause  Left/Right order  n/p file");
  EXPECT_EQ(LayoutKeysHelp(100),
            "keys:  Space pause  Left/Right order  n/p file  1-9,0 mute  "
            "+/- volume  q quit  v view");
}

TEST(StatusLineTest, WidthCountsCharactersNotBytes) {
  EXPECT_EQ(DisplayWidth("abc"), 3);
  EXPECT_EQ(DisplayWidth("\u2550\u00e9"), 2);  // glyphs of code page 437
  EXPECT_EQ(DisplayWidth("\u97f3\u697d"), 4);  // wide characters
  EXPECT_EQ(DisplayWidth("e\u0301"), 1);       // a combining accent
  EXPECT_EQ(DisplayWidth("\xff\x80"), 2);      // broken bytes, one column each
  EXPECT_EQ(CutToWidth("\u2550\u2550\u2550", 2), "\u2550\u2550");
  EXPECT_EQ(CutToWidth("a\u97f3b", 2), "a");  // a wide character does not fit in one
  EXPECT_EQ(CutToWidth("abc", 0), "");
  // A line narrower than the position alone is still cut to fit.
  EXPECT_LE(DisplayWidth(LayoutStatus(Playing(), 12)), 11);
}

}  // namespace
}  // namespace korvai::host
