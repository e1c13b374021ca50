// The listener's keys from a terminal's bytes: known sequences become keys, every other
// sequence goes whole, and an Escape alone is a key only once nothing follows it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/play/key_decoder.h"

namespace korvai::host {
namespace {

struct Case {
  const char* what;
  std::string bytes;
  std::vector<int> keys;  // after the bytes and a pause
};

TEST(KeyDecoderTest, BytesBecomeKeysAndUnknownSequencesGoWhole) {
  const std::vector<Case> cases{
      {"plain keys", "q 5+", {'q', ' ', '5', '+'}},
      {"arrows", "\x1b[C\x1b[D", {kKeyRight, kKeyLeft}},
      {"application-mode arrows", "\x1bOC\x1bOD", {kKeyRight, kKeyLeft}},
      {"F5 leaves no 5~", "\x1b[15~", {}},
      {"F5 between keys", "n\x1b[15~2", {'n', '2'}},
      {"F1 in application mode", "\x1bOP1", {'1'}},
      {"a shifted arrow", "\x1b[1;2C", {}},
      {"up and down are not ours", "\x1b[A\x1b[B", {}},
      {"Escape alone", "\x1b", {kKeyEscape}},
      {"Escape twice", "\x1b\x1b", {kKeyEscape, kKeyEscape}},
      {"Escape then an arrow", "\x1b\x1b[C", {kKeyEscape, kKeyRight}},
      {"Alt with a key", "\x1bq", {}},
      {"a sequence broken off by Escape", "\x1b[1\x1b[D", {kKeyLeft}},
      {"an unfinished sequence at the pause", "\x1b[1", {}},
      {"a mouse report", "\x1b[<0;10;5M", {}},
      {"noise longer than any key", "\x1b[" + std::string(100, '1') + "~h", {'h'}},
      {"UTF-8 typed", "\xc3\xa9q", {'q'}},
      {"fourteen quick Rights",
       [] {
         std::string s;
         for (int i = 0; i < 14; ++i) s += "\x1b[C";
         return s;
       }(),
       std::vector<int>(14, kKeyRight)},
  };
  for (const Case& c : cases) {
    KeyDecoder decoder;
    std::vector<int> keys = decoder.Feed(c.bytes);
    for (const int key : decoder.Flush()) keys.push_back(key);
    EXPECT_EQ(keys, c.keys) << c.what;
    EXPECT_FALSE(decoder.Pending()) << c.what;
  }
}

// A read can end anywhere inside a sequence; byte by byte gives the same keys.
TEST(KeyDecoderTest, SequencesSplitAcrossReadsAreHeld) {
  const std::string bytes = "1\x1b[15~\x1bOC\x1b[Dq";
  KeyDecoder decoder;
  std::vector<int> keys;
  for (const char c : bytes) {
    for (const int key : decoder.Feed(std::string(1, c))) keys.push_back(key);
  }
  EXPECT_EQ(keys, (std::vector<int>{'1', kKeyRight, kKeyLeft, 'q'}));

  // Escape is not a key while the rest of a sequence may still come.
  EXPECT_TRUE(decoder.Feed("\x1b").empty());
  EXPECT_TRUE(decoder.Pending());
  EXPECT_EQ(decoder.Feed("[C"), std::vector<int>{kKeyRight});
}

}  // namespace
}  // namespace korvai::host
