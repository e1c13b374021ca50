// korvai-play's views: pattern cells written as trackers write them, in the song's own
// letters, and a screen that writes only what changed.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>

#include "host/play/views.h"
#include "player/song/s3m_loader.h"

namespace korvai::host {
namespace {

using player::PatternCell;

TEST(PlayViewsTest, CellsReadAsTrackersWriteThem) {
  struct Case {
    PatternCell cell;
    std::uint16_t format;
    const char* text;
  };
  const Case cases[] = {
      {{}, player::kFormatS3m, "... .. .. ..."},
      {{0x40, 1, 64, player::kSetSpeed, 6}, player::kFormatS3m, "C-4 01 64 A06"},
      {{0x9B, 99, 0, player::kSpeedOrTempo, 0x7D}, player::kFormatS3m, "B-9 99 00 T7D"},
      {{player::kNoteOff, 0, player::kNoVolume, player::NoCommand, 0},
       player::kFormatS3m,
       "^^^ .. .. ..."},
      {{0x0C, 0, player::kNoVolume, player::NoCommand, 0}, player::kFormatS3m, "??? .. .. ..."},
      {{0xA0, 0, 200, player::NoCommand, 0}, player::kFormatS3m, "C-? .. 99 ..."},
      // MOD: the effect's own hex digit; an arpeggio is 0xy, the volume column always empty.
      {{0x23, 31, player::kNoVolume, player::kSpeedOrTempo, 6},
       player::kFormatMod,
       "D#2 31 .. F06"},
      {{0x2B, 1, player::kNoVolume, player::kArpeggio, 0x37}, player::kFormatMod, "B-2 01 .. 037"},
      {{player::kNoNote, 0, player::kNoVolume, player::kExtended, 0x61},
       player::kFormatMod,
       "... .. .. E61"},
      {{player::kNoNote, 0, player::kNoVolume, player::kSetSpeed, 6},
       player::kFormatMod,
       "... .. .. ?06"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatCell(c.cell, c.format), c.text) << c.text;
}

// Every effect an S3M file can hold, as the loader converts it, reads back as the file wrote
// it; the letters the player does not play come back as the S0x it plays them as.
TEST(PlayViewsTest, S3mCommandsReadBackAsWritten) {
  for (std::uint8_t letter = 'A'; letter <= 'Z'; ++letter) {
    for (const int param : {0x00, 0x07, 0x20, 0x2F, 0x5A, 0x8C, 0xB3, 0xC1, 0xEF, 0xFF}) {
      const std::uint8_t byte = static_cast<std::uint8_t>(letter - '@');
      const player::S3mCommand converted =
          player::ConvertS3mCommand(byte, static_cast<std::uint8_t>(param));
      PatternCell cell;
      cell.command = converted.command;
      cell.param = converted.param;
      const std::string text = FormatCell(cell, player::kFormatS3m).substr(10);
      char expected[4];
      std::snprintf(expected, sizeof expected, "%c%02X", letter, param);
      const bool played = player::S3mCommandMap[byte] != player::NoCommand || letter == 'S';
      if (letter == 'A' && param == 0) {
        EXPECT_EQ(text, "...");  // a speed of 0 is dropped
      } else if (played) {
        EXPECT_EQ(text, expected);
      } else {
        char as_played[4];
        std::snprintf(as_played, sizeof as_played, "S%02X", byte & 15);
        EXPECT_EQ(text, as_played) << expected;
      }
    }
  }
}

player::PlayerView FourChannels() {
  player::PlayerView view;
  view.playing = true;
  view.channels = 4;
  view.row = 8;
  view.first_row = 0;
  view.rows = 20;
  for (int r = 0; r < view.rows; ++r) view.cells[r][0] = {0x40, 1, 64, player::kSetSpeed, 6};
  view.channel[1].muted = true;
  for (int r = 0; r < view.rows; ++r) view.cells[r][1] = {0x52, 2, 32, player::NoCommand, 0};
  return view;
}

// Every line is cut one short of the width, so nothing wraps; a second frame of the same view
// writes nothing; a row on writes less than the whole screen and no clear; a muted channel's
// cells are dim.
TEST(PlayViewsTest, TheScreenWritesOnlyWhatChanged) {
  ViewScreen screen({.colour = false});
  player::PlayerView view = FourChannels();
  const std::string first =
      screen.Frame(ViewKind::kPattern, view, player::kFormatS3m, "status", 24, 80, false);
  EXPECT_NE(first.find("\x1b[2J"), std::string::npos);
  EXPECT_NE(first.find("\x1b[0;2m"), std::string::npos) << "no dim cells";
  EXPECT_NE(first.find("\x1b[24;1Hstatus\x1b[K"), std::string::npos);
  EXPECT_NE(first.find("\x1b[0;1;2m2 muted"), std::string::npos);
  EXPECT_EQ(screen.Frame(ViewKind::kPattern, view, player::kFormatS3m, "status", 24, 80, false),
            "");
  view.row = 9;
  view.cells[9][2] = {0x40, 3, 10, player::kSetSpeed, 6};
  const std::string next =
      screen.Frame(ViewKind::kPattern, view, player::kFormatS3m, "status", 24, 80, false);
  EXPECT_FALSE(next.empty());
  EXPECT_EQ(next.find("\x1b[2J"), std::string::npos);
  EXPECT_LT(next.size(), first.size());
  // The current line is in reverse video without colour.
  EXPECT_NE(next.find(";7m"), std::string::npos);
  EXPECT_FALSE(std::regex_search(next, std::regex("\x1b\\[0(;[0-9]+)*;3[0-7]")))
      << "colour without a colour terminal";
  // A resize clears and draws again; nothing is written in the last column.
  const std::string wide =
      screen.Frame(ViewKind::kPattern, view, player::kFormatS3m, "status", 30, 120, false);
  EXPECT_NE(wide.find("\x1b[2J"), std::string::npos);
  EXPECT_EQ(wide.find(";120H"), std::string::npos);
}

}  // namespace
}  // namespace korvai::host
