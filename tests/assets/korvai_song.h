// The show's song as the tests see it: its bytes as the build makes them, its compiled score,
// and the cells of its patterns by order, row and channel name.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "s3m_writer.h"
#include "score.h"

namespace korvai::assets::music {

inline const std::vector<std::uint8_t>& KorvaiBytes() {
  static const std::vector<std::uint8_t> bytes = [] {
    std::string error;
    std::vector<std::uint8_t> b = BuildSong(EmbeddedScore(), &error);
    EXPECT_TRUE(error.empty()) << error;
    return b;
  }();
  return bytes;
}

inline const Score& KorvaiScore() {
  static const Score score = [] {
    Score s;
    ScoreError error;
    EXPECT_TRUE(CompileScore(EmbeddedScore(), &s, &error)) << error.ToString();
    return s;
  }();
  return score;
}

inline int ChannelNamed(const std::string& name) {
  const auto& ch = KorvaiScore().channels;
  for (std::size_t c = 0; c < ch.size(); ++c) {
    if (ch[c].name == name) return static_cast<int>(c);
  }
  ADD_FAILURE() << "no channel " << name;
  return 0;
}

inline const Cell& CellAt(int order, int row, int channel) {
  const Score& s = KorvaiScore();
  const Pattern& p =
      s.patterns[static_cast<std::size_t>(s.orders[static_cast<std::size_t>(order)])];
  return p
      .cells[static_cast<std::size_t>(row) * s.channels.size() + static_cast<std::size_t>(channel)];
}

}  // namespace korvai::assets::music
