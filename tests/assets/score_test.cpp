// The score compiler and the S3M writer: faults in the text are reported by file and line, a
// small score packs to the expected bytes, and the written module reads back the same through
// our loader and through libopenmpt.
#include <gtest/gtest.h>

#include <libopenmpt/libopenmpt.hpp>

#include <cstring>
#include <string>
#include <vector>

#include "instruments.h"
#include "pc/machine.h"
#include "player/output/control.h"
#include "player/song/module.h"
#include "player/song/song.h"
#include "player/storage/pattern_store.h"
#include "s3m_writer.h"
#include "score.h"
#include "support/machine_fixture.h"

namespace korvai::assets::music {
namespace {

const std::string kSong =
    "# two channels, two instruments\n"
    "title  tiny\n"
    "speed  4\n"
    "tempo  140\n"
    "instrument 01 kick 64\n"
    "instrument 02 lead 40\n"
    "channel 00 drums 3\n"
    "channel 01 tune 12\n"
    "order a b a\n";

// Row 01 gives only channel 0, so channel 1 is empty there, and rows 02..62 are left out. Row 63
// ends with a C00 on channel 0 and a note off (^^^) on channel 1.
const std::string kPatternA =
    "# rows left out are empty, and so are cells left out at the end of a row\n"
    "00 | C-4 01 .. ... | A#3 02 32 H46\n"
    "01 | ... .. 48 ... \n"
    "63 | ... .. .. C00 | ^^^ .. .. ...\n";

// Pattern b's file is empty, so that pattern is 64 empty rows and packs to 64 zero bytes.
std::vector<ScoreFile> Files(const std::string& pattern_a) {
  return {{"song/song.txt", kSong}, {"song/a.txt", pattern_a}, {"song/b.txt", ""}};
}

// Each case replaces one file's text, leaves the other files as given, and checks only the start
// of the message.
TEST(Score, FaultsNameTheFileAndTheLine) {
  struct Case {
    std::string file;  // the file given the faulty text
    std::string text;
    std::string expected;  // the start of the message
  };
  const std::vector<Case> cases = {
      {"song/a.txt", "\n\n00 | H-4 01 .. ...", "song/a.txt:3: channel 0: bad note 'H-4'"},
      {"song/a.txt", "00 | C-8 01 .. ...", "song/a.txt:1: channel 0: bad note 'C-8'"},
      {"song/a.txt", "00 | C-4 03 .. ...", "song/a.txt:1: channel 0: instrument 03 is not in"},
      {"song/a.txt", "00 | ... .. .. ... | C-4 01 65 ...",
       "song/a.txt:1: channel 1: volume must be a number 0..64, not '65'"},
      {"song/a.txt", "00 | ... .. .. A1G", "song/a.txt:1: channel 0: bad command 'A1G'"},
      {"song/a.txt", "00 | ... .. .. a06", "song/a.txt:1: channel 0: bad command 'a06'"},
      {"song/a.txt", "# fine\n00 | ... .. .. B02", "song/a.txt:2: channel 0: no position jumps"},
      {"song/a.txt", "00 | C-4 01 ..", "song/a.txt:1: channel 0: a cell is note, instrument"},
      {"song/a.txt", "00 | ... | ... | ...", "song/a.txt:1: more cells than the song's 2"},
      {"song/a.txt", "05 | ... .. .. ...\n04 | ... .. .. ...",
       "song/a.txt:2: row 04 is out of order"},
      {"song/a.txt", "64 | ... .. .. ...", "song/a.txt:1: the row must be a number 0..63"},
      {"song/a.txt", "C-4 01 .. ...", "song/a.txt:1: a row is 'RR | cell | cell ...'"},
      {"song/song.txt", kSong + "instrument 03 tuba 64\n", "song/song.txt:10: no voice 'tuba'"},
      {"song/song.txt", kSong + "speed 0\n", "song/song.txt:10: the speed must be a number"},
      {"song/song.txt", kSong + "loudness 3\n", "song/song.txt:10: unknown statement"},
      {"song/song.txt", kSong + "order c\n", "song/c.txt: missing: the order list names 'c'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<ScoreFile> files = Files(kPatternA);
    for (ScoreFile& f : files) {
      if (f.name == c.file) f.text = c.text;
    }
    Score score;
    ScoreError error;
    ASSERT_FALSE(CompileScore(files, &score, &error));
    // Only the prefix is compared, so the text after the expected start may change freely.
    EXPECT_EQ(error.ToString().substr(0, c.expected.size()), c.expected) << error.ToString();
  }
}

TEST(Score, PatternsPackAsS3mStoresThem) {
  Score score;
  ScoreError error;
  ASSERT_TRUE(CompileScore(Files(kPatternA), &score, &error)) << error.ToString();
  EXPECT_EQ(score.title, "tiny");
  EXPECT_EQ(score.speed, 4);
  EXPECT_EQ(score.tempo, 140);
  // Order names map to pattern indexes by the patterns list: a is 0 and b is 1.
  EXPECT_EQ(score.orders, (std::vector<int>{0, 1, 0}));
  ASSERT_EQ(score.patterns.size(), 2u);

  // Each cell opens with a flag byte: the low bits give the channel, 0x20 means note and
  // instrument follow, 0x40 a volume, 0x80 a command and parameter. For example 0xE1 is
  // 0x20|0x40|0x80|1. The note byte holds the octave in its high nibble, so A#3 is 0x3A, and
  // command H is 8.
  std::vector<std::uint8_t> expected = {
      0x20, 0x40, 0x01,               // channel 0: C-4, instrument 1
      0xE1, 0x3A, 0x02, 32, 8, 0x46,  // channel 1: A#3, 2, volume 32, H46
      0x00,                           // end of row 0
      0x40, 48,   0x00,               // row 1: channel 0, volume 48
  };
  // Empty rows 2..62 are one end-of-row byte each, 61 bytes.
  for (int row = 2; row < 63; ++row) expected.push_back(0);
  // 0x80 is channel 0 with command 3 (C) and parameter 0. 0x21 is channel 1 with note 254, the
  // note off, and instrument 0.
  const std::vector<std::uint8_t> row63 = {0x80, 3, 0x00, 0x21, 254, 0, 0x00};  // C00, note off
  expected.insert(expected.end(), row63.begin(), row63.end());
  // The second argument is the song's channel count.
  EXPECT_EQ(PackPattern(score.patterns[0], 2), expected);
  EXPECT_EQ(PackPattern(score.patterns[1], 2), std::vector<std::uint8_t>(64, 0));
}

// Compiles kPatternA and synthesizes one sample per instrument in score order, so samples_[i - 1]
// is instrument i in the written module.
class WrittenModule : public testing::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    Score score;
    ScoreError error;
    ASSERT_TRUE(CompileScore(Files(kPatternA), &score, &error)) << error.ToString();
    for (const InstrumentSetup& in : score.instruments) {
      samples_.push_back(*SynthesizeInstrument(in.voice));
    }
    bytes_ = WriteS3m(score, samples_);
  }
  std::vector<Sample> samples_;
  std::vector<std::uint8_t> bytes_;
};

TEST_F(WrittenModule, LoadsThroughOurLoader) {
  WriteFile("tiny.s3m", bytes_);
  // Clears the player's state before a load, so nothing from an earlier test carries into Song.
  player::ResetPlayerState();
  player::LoadModule("tiny.s3m");
  ASSERT_EQ(player::PlayerError, 0);
  const auto& h = player::Song.header;
  EXPECT_EQ(h.OrderCount, 3);
  EXPECT_EQ(player::Song.Orders[0], 0);
  EXPECT_EQ(player::Song.Orders[1], 1);
  EXPECT_EQ(player::Song.Orders[2], 0);
  EXPECT_EQ(h.InitialSpeed, 4);
  EXPECT_EQ(h.InitialTempo, 140);
  EXPECT_EQ(h.InstrumentCount, 2);
  EXPECT_EQ(h.StoredChannels, 2);
  EXPECT_EQ(h.NumChannels, 2);
  EXPECT_EQ(h.ChannelPan[0], 3);
  EXPECT_EQ(h.ChannelPan[1], 12);
  // The player numbers instruments from 1, while samples_ counts from 0.
  for (int i = 1; i <= 2; ++i) {
    SCOPED_TRACE(i);
    const player::Instrument& in = player::Song.Instruments[static_cast<std::size_t>(i)];
    const Sample& s = samples_[static_cast<std::size_t>(i - 1)];
    EXPECT_EQ(in.Kind, 1);
    EXPECT_EQ(std::uint32_t{in.Length}, s.data.size());
    EXPECT_EQ(in.Looped, s.looped ? 1 : 0);
    // When a sample does not loop, the loader is expected to hold zero loop points.
    EXPECT_EQ(std::uint32_t{in.LoopStart}, s.looped ? s.loop_start : 0);
    EXPECT_EQ(std::uint32_t{in.LoopEnd}, s.looped ? s.loop_end : 0);
    EXPECT_EQ(std::uint32_t{in.C2Spd}, s.c2spd);
  }
  // These volumes are the numbers after the voices in kSong's instrument statements.
  EXPECT_EQ(player::Song.Instruments[1].Volume, 64);
  EXPECT_EQ(player::Song.Instruments[2].Volume, 40);
  // Row 0 of pattern 0: the lead's cell with its vibrato.
  const pc::FarPtr block = player::PatternStore.Address(0);
  ASSERT_FALSE(block.IsNull());
  player::PatternCell cells[2];
  std::memcpy(cells, pc::Mem().At(block), sizeof cells);
  EXPECT_EQ(cells[1].note, 0x3A);
  EXPECT_EQ(cells[1].instrument, 2);
  EXPECT_EQ(cells[1].volume, 32);
  EXPECT_EQ(cells[1].command, player::kVibrato);
  EXPECT_EQ(cells[1].param, 0x46);
  // Releases the module so the next test loads into an empty player.
  player::FreeModule();
}

TEST_F(WrittenModule, LoadsThroughLibopenmpt) {
  // libopenmpt reads the same bytes as a second, independent check of the writer.
  openmpt::module mod(bytes_);
  EXPECT_EQ(mod.get_metadata("type"), "s3m");
  EXPECT_EQ(mod.get_metadata("title"), "tiny");
  EXPECT_EQ(mod.get_num_orders(), 3);
  EXPECT_EQ(mod.get_num_patterns(), 2);
  EXPECT_EQ(mod.get_num_channels(), 2);
  EXPECT_EQ(mod.get_num_samples(), 2);
  EXPECT_EQ(mod.get_sample_names()[1], "lead");
  // The score's rows 00..63 give 64 rows even though pattern a names only up to row 63.
  EXPECT_EQ(mod.get_pattern_num_rows(0), 64);
  using C = openmpt::module;
  // libopenmpt counts notes from 1 and puts middle C (S3M's C-4) at 61: A#3 is 59.
  EXPECT_EQ(mod.get_pattern_row_channel_command(0, 0, 1, C::command_note), 59);
  EXPECT_EQ(mod.get_pattern_row_channel_command(0, 0, 1, C::command_instrument), 2);
  EXPECT_EQ(mod.get_pattern_row_channel_command(0, 0, 1, C::command_volume), 32);
  EXPECT_EQ(mod.get_pattern_row_channel_command(0, 0, 1, C::command_parameter), 0x46);
  // Row 1's lone volume on channel 0, written without a note.
  EXPECT_EQ(mod.get_pattern_row_channel_command(0, 1, 0, C::command_volume), 48);
  // Speed 4 at tempo 140: 64 rows of 4 ticks of 2.5 / 140 s, three times.
  EXPECT_NEAR(mod.get_duration_seconds(), 3 * 64 * 4 * 2.5 / 140, 0.05);
}

}  // namespace
}  // namespace korvai::assets::music
