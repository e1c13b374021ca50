// The MOD loader: format tags, the song header and order list, instrument headers, pattern
// conversion, and files that cannot be loaded.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pc/dos.h"
#include "player/output/control.h"
#include "player/output/gus.h"
#include "player/song/mod_loader.h"
#include "player/song/song.h"
#include "player/storage/ems.h"
#include "player/storage/pattern_store.h"
#include "support/machine_fixture.h"
#include "support/mod_builder.h"

namespace korvai::player {
namespace {

using testing::ModBuilder;

class ModLoaderTest : public testing::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    ResetPlayerState();  // no sound device: no sample data is transferred
  }

  // Writes the file and loads it; returns the exit code of a run-time stop, -1 without one.
  int Load(const ModBuilder& mod, const std::string& name = "song.mod") {
    WriteFile(name, mod.Bytes());
    return RunProgram([&] { LoadMod(name); });
  }

  static PatternCell CellAt(std::uint16_t pattern, int row, int channel) {
    const pc::FarPtr block = PatternStore.Address(pattern);
    EXPECT_FALSE(block.IsNull()) << "pattern " << pattern;
    PatternCell cell;
    const std::uint32_t n = row * Song.header.StoredChannels + channel;
    std::memcpy(&cell, pc::Mem().At(block) + n * sizeof(PatternCell), sizeof cell);
    return cell;
  }
};

void ExpectCell(const PatternCell& cell, std::uint8_t note, std::uint8_t instrument,
                std::uint8_t command, std::uint8_t param) {
  EXPECT_EQ(cell.note, note);
  EXPECT_EQ(cell.instrument, instrument);
  EXPECT_EQ(cell.volume, kNoVolume);
  EXPECT_EQ(cell.command, command);
  EXPECT_EQ(cell.param, param);
}

std::string Tag() {
  return {Song.header.ModTag.begin(), Song.header.ModTag.end()};
}

TEST_F(ModLoaderTest, TagDecidesTheChannelCount) {
  struct Case {
    const char* tag;
    int channels;  // as laid out in the file and expected in StoredChannels
  };
  const Case cases[] = {
      {"M.K.", 4},  {"M!K!", 4},  {"6CHN", 6},  {"1CHN", 1},
      {"16CH", 16}, {"32CH", 32}, {"XXCH", 32}, {"ZCHN", 32},  // letters: 32
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    SetUp();
    ModBuilder mod(c.tag, c.channels);
    // The last cell of the first pattern proves the row layout; the next pattern's first
    // cell proves the pattern size.
    mod.orders[0] = 1;
    mod.Cell(0, 63, c.channels - 1, 428, 7);
    mod.Cell(1, 0, 0, 214, 8);
    const std::uint32_t heap_before = pc::dos::MemAvail();
    ASSERT_EQ(Load(mod), -1) << console_;
    ASSERT_EQ(PlayerError, 0);
    EXPECT_EQ(ModuleLoaded, 1);
    EXPECT_EQ(Tag(), c.tag);
    EXPECT_EQ(Song.header.StoredChannels, c.channels);
    EXPECT_EQ(Song.header.NumChannels, c.channels);
    EXPECT_EQ(Song.header.InstrumentCount, 31);
    EXPECT_EQ(MemoryStore.PatternBlockSize, c.channels * 320);
    ExpectCell(CellAt(0, 63, c.channels - 1), 0x40, 7, NoCommand, 0);
    ExpectCell(CellAt(1, 0, 0), 0x50, 8, NoCommand, 0);
    // Only the two pattern blocks stay; the loader's buffers are given back.
    const std::uint32_t block_bytes = (c.channels * 320 + 15) / 16 * 16;
    EXPECT_EQ(pc::dos::MemAvail(), heap_before - 2 * block_bytes);
  }
}

TEST_F(ModLoaderTest, ChannelCountsOutside1To32FailWithError1) {
  for (const char* tag : {"33CH", "99CH", "0CHN", "00CH"}) {
    SCOPED_TRACE(tag);
    SetUp();
    const std::uint32_t heap_before = pc::dos::MemAvail();
    ASSERT_EQ(Load(ModBuilder(tag, 4)), -1) << console_;
    EXPECT_EQ(PlayerError, 1);
    EXPECT_EQ(ModuleLoaded, 0);
    EXPECT_EQ(pc::dos::MemAvail(), heap_before);
    EXPECT_TRUE(PatternStore.Address(0).IsNull());
  }
}

TEST_F(ModLoaderTest, OtherTagsAreTheOld15InstrumentFormat) {
  // In the old format the bytes at 1080 are pattern data: pattern 0 starts at 600, so they
  // are row 30, channel 0. Written as a cell they also make up the tag.
  for (const char* tag : {"FLT4", "OCTA", "M&K!"}) {
    SCOPED_TRACE(tag);
    SetUp();
    ModBuilder mod = ModBuilder::OldFormat();
    mod.song_length = 3;
    mod.orders = {1, 0, 2};
    mod.RawCell(0, 30, 0,
                {static_cast<std::uint8_t>(tag[0]), static_cast<std::uint8_t>(tag[1]),
                 static_cast<std::uint8_t>(tag[2]), static_cast<std::uint8_t>(tag[3])});
    mod.Cell(2, 0, 3, 856, 15, 0xC, 0x20);
    mod.samples[14].length_words = 8;
    mod.samples[14].finetune = 1;
    mod.samples[14].volume = 33;
    ASSERT_EQ(Load(mod), -1) << console_;
    ASSERT_EQ(PlayerError, 0);
    EXPECT_EQ(Tag(), tag);
    EXPECT_EQ(Song.header.InstrumentCount, 15);
    EXPECT_EQ(Song.header.StoredChannels, 4);
    EXPECT_EQ(Song.header.OrderCount, 3);
    EXPECT_EQ(Song.PatternCount, 3);
    EXPECT_EQ(Song.Orders[0], 1);
    EXPECT_EQ(Song.Orders[2], 2);
    const PatternCell tag_cell = CellAt(0, 30, 0);
    EXPECT_EQ(tag_cell.instrument, (tag[0] & 0xF0) | (tag[2] >> 4));
    EXPECT_EQ(tag_cell.command, tag[2] & 15);
    EXPECT_EQ(tag_cell.param, static_cast<std::uint8_t>(tag[3]));
    ExpectCell(CellAt(2, 0, 3), 0x30, 15, kSetVolume, 0x20);
    EXPECT_EQ(std::uint32_t{Song.Instruments[15].Length}, 16u);
    EXPECT_EQ(Song.Instruments[15].Volume, 33);
    EXPECT_EQ(std::uint32_t{Song.Instruments[15].C2Spd}, 8413u);
    EXPECT_EQ(Song.Instruments[16].Kind, 0) << "the old format has no instrument 16";
  }
}

TEST_F(ModLoaderTest, SongHeaderOrderListAndPatternCount) {
  ModBuilder mod;
  mod.song_length = 3;
  mod.restart = 2;
  mod.orders = {0, 5, 3};
  mod.orders[100] = 6;  // past the song length: still names a pattern in the file
  for (int p = 0; p < 7; ++p) mod.Cell(p, 1, 2, 0, 0, 0xF, static_cast<std::uint8_t>(p + 1));
  Song.Orders.fill(200);  // left over from an earlier song
  ASSERT_EQ(Load(mod), -1) << console_;
  ASSERT_EQ(PlayerError, 0);
  EXPECT_EQ(Song.header.OrderCount, 3);
  EXPECT_EQ(Song.PatternCount, 7);
  EXPECT_EQ(Song.header.InitialSpeed, 6);
  EXPECT_EQ(Song.header.InitialTempo, 125);
  EXPECT_EQ(Song.header.SourceFormat, kFormatMod);
  EXPECT_EQ(Song.Orders[1], 5);
  EXPECT_EQ(Song.Orders[100], 6);
  EXPECT_EQ(Song.Orders[128], 0);
  EXPECT_EQ(Song.Orders[255], 0);
  for (int c = 0; c < 32; ++c) {
    EXPECT_EQ(Song.header.ChannelPan[c], (c % 4 == 1 || c % 4 == 2) ? 12 : 3) << c;
  }
  // Every pattern up to the highest, named or not, is loaded in file order.
  for (std::uint16_t p = 0; p < 7; ++p) {
    EXPECT_EQ(CellAt(p, 1, 2).param, p + 1) << "pattern " << p;
  }
  EXPECT_TRUE(PatternStore.Address(7).IsNull());
}

TEST_F(ModLoaderTest, SongLengthIsKeptUpToTheOrderListSize) {
  for (const int length : {0, 128, 129, 255}) {
    SetUp();
    ModBuilder mod;
    mod.song_length = static_cast<std::uint8_t>(length);
    ASSERT_EQ(Load(mod), -1) << console_;
    EXPECT_EQ(Song.header.OrderCount, std::min(length, 128)) << length;
  }
}

TEST_F(ModLoaderTest, OrderEntryAbove127FailsWithError2) {
  ModBuilder mod;
  mod.orders[127] = 128;  // past the song length, yet it counts
  mod.pattern_count = 1;
  const std::uint32_t heap_before = pc::dos::MemAvail();
  ASSERT_EQ(Load(mod), -1) << console_;
  EXPECT_EQ(PlayerError, 2);
  EXPECT_EQ(ModuleLoaded, 0);
  EXPECT_EQ(pc::dos::MemAvail(), heap_before);
  EXPECT_TRUE(PatternStore.Address(0).IsNull());
}

TEST(ModPeriodTest, PeriodsRoundToTheNearerTableEntry) {
  struct Case {
    std::uint16_t period;
    std::uint8_t note;
  };
  const Case cases[] = {
      {1712, 0x20}, {1713, 0x20}, {4095, 0x20},               // C-2 and everything longer
      {1711, 0x20}, {1665, 0x20}, {1664, 0x21},               // halfway to 1616 goes to 1616
      {428, 0x40},  {417, 0x40},  {416, 0x41},  {404, 0x41},  // C-4, nearer C-4, tie, C#4
      {113, 0x5B},  {111, 0x5B},  {110, 0x60},  {107, 0x60},  // a tie goes to the shorter
      {62, 0x69},   {61, 0x6A},   {60, 0x6A},                 // A-6 63, A#6 60
      {59, 0x6B},   {56, 0x6B},   {1, 0x6B},                  // below 60: B-6
  };
  for (const Case& c : cases) EXPECT_EQ(PeriodToNote(c.period), c.note) << c.period;
}

TEST_F(ModLoaderTest, ConvertsCells) {
  ModBuilder mod;
  mod.Cell(0, 0, 0, 428, 1);              // note and instrument, effect 000: no command
  mod.Cell(0, 0, 1, 0, 0, 0x0, 0x37);     // 037 is an arpeggio
  mod.Cell(0, 0, 2, 856, 31, 0xF, 0x7D);  // instrument 31 needs the high nibble of b0
  mod.Cell(0, 0, 3, 0, 99, 0xE, 0x61);
  mod.Cell(0, 5, 1, 0, 100);  // no record for 100 and above: no instrument
  mod.Cell(0, 5, 2, 0, 255, 0x8, 0x40);
  mod.Cell(0, 63, 3, 113, 16, 0xC, 0x40);
  mod.RawCell(0, 20, 0, {0x0F, 0xFF, 0x00, 0x00});  // period 4095
  ASSERT_EQ(Load(mod), -1) << console_;
  ASSERT_EQ(PlayerError, 0);
  ExpectCell(CellAt(0, 0, 0), 0x40, 1, NoCommand, 0);
  ExpectCell(CellAt(0, 0, 1), kNoNote, 0, kArpeggio, 0x37);
  ExpectCell(CellAt(0, 0, 2), 0x30, 31, kSpeedOrTempo, 0x7D);
  ExpectCell(CellAt(0, 0, 3), kNoNote, 99, kExtended, 0x61);
  ExpectCell(CellAt(0, 5, 1), kNoNote, 0, NoCommand, 0);
  ExpectCell(CellAt(0, 5, 2), kNoNote, 0, kSetPanning, 0x40);
  ExpectCell(CellAt(0, 63, 3), 0x5B, 16, kSetVolume, 0x40);
  ExpectCell(CellAt(0, 20, 0), 0x20, 0, NoCommand, 0);
  ExpectCell(CellAt(0, 1, 0), kNoNote, 0, NoCommand, 0);  // an empty cell
}

// Under the sanitizer presets this also keeps the fuzzer's first find fixed: a looped sample
// made the loader bind a field of the packed Instrument record to a reference.
TEST_F(ModLoaderTest, InstrumentLengthsAndLoops) {
  struct Case {
    std::uint16_t length, loop_start, loop_length;  // in words, as in the file
    std::uint32_t Length, LoopStart, LoopEnd;       // in bytes, as loaded
    std::uint8_t Looped;
  };
  const Case cases[] = {
      {100, 10, 1, 200, 0, 0, 0},  // one word: no loop
      {100, 10, 0, 200, 0, 0, 0},
      {100, 10, 2, 200, 20, 24, 1},     // two words: a loop
      {100, 90, 20, 200, 180, 200, 1},  // loop end cut back to the sample end
      {100, 100, 10, 200, 0, 0, 0},     // loop starting at the end: nothing to repeat
      {0, 0, 10, 0, 0, 0, 0},
      {0xFFFF, 0x8000, 0x7FFF, 131070, 65536, 131070, 1},  // 32-bit byte values
  };
  ModBuilder mod;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    testing::ModSample& s = mod.samples[i];
    s.name = "sample " + std::to_string(i);
    s.length_words = cases[i].length;
    s.loop_start_words = cases[i].loop_start;
    s.loop_length_words = cases[i].loop_length;
    s.data = {1};  // no data needed without a sound device
  }
  ASSERT_EQ(Load(mod), -1) << console_;
  ASSERT_EQ(PlayerError, 0);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    const Instrument& ins = Song.Instruments[i + 1];
    EXPECT_EQ(ins.Kind, 1);
    EXPECT_EQ(std::uint32_t{ins.Length}, cases[i].Length);
    EXPECT_EQ(std::uint32_t{ins.LoopStart}, cases[i].LoopStart);
    EXPECT_EQ(std::uint32_t{ins.LoopEnd}, cases[i].LoopEnd);
    EXPECT_EQ(ins.Looped, cases[i].Looped);
    EXPECT_EQ(std::string(ins.Name.data()), "sample " + std::to_string(i));
  }
  EXPECT_EQ(Song.Instruments[31].Kind, 1) << "all 31 exist, also without data";
  EXPECT_EQ(Song.Instruments[0].Kind, 0);
  EXPECT_EQ(Song.Instruments[32].Kind, 0);
  EXPECT_EQ(std::uint32_t{Song.Instruments[99].C2Spd}, 8363u);
}

TEST_F(ModLoaderTest, FinetuneAndVolume) {
  struct Case {
    std::uint8_t finetune, volume;
    std::uint8_t Finetune, Volume;
    std::uint32_t C2Spd;
  };
  const Case cases[] = {
      {0, 64, 0, 64, 8363},    {1, 0, 1, 0, 8413},      {7, 10, 7, 10, 8757},
      {8, 65, 8, 64, 7895},    {15, 255, 15, 64, 8280}, {0x1F, 1, 15, 1, 8280},
      {0xF8, 63, 8, 63, 7895},
  };
  ModBuilder mod;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    mod.samples[i].finetune = cases[i].finetune;
    mod.samples[i].volume = cases[i].volume;
  }
  ASSERT_EQ(Load(mod), -1) << console_;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    const Instrument& ins = Song.Instruments[i + 1];
    EXPECT_EQ(ins.Finetune, cases[i].Finetune);
    EXPECT_EQ(ins.Volume, cases[i].Volume);
    EXPECT_EQ(std::uint32_t{ins.C2Spd}, cases[i].C2Spd);
  }
}

TEST_F(ModLoaderTest, FilesTooShortForTheHeaderFailWithError2) {
  ModBuilder mod;
  std::vector<std::uint8_t> bytes = mod.Bytes();
  bytes.resize(1083);
  WriteFile("short.mod", bytes);
  WriteFile("empty.mod", {});
  for (const char* name : {"short.mod", "empty.mod", "missing.mod"}) {
    SCOPED_TRACE(name);
    const std::uint32_t heap_before = pc::dos::MemAvail();
    ASSERT_EQ(RunProgram([&] { LoadMod(name); }), -1) << console_;
    EXPECT_EQ(PlayerError, 2);
    EXPECT_EQ(ModuleLoaded, 0);
    EXPECT_EQ(pc::dos::MemAvail(), heap_before);
  }
}

TEST_F(ModLoaderTest, PatternDataCutShortStopsWithRuntimeError100) {
  ModBuilder mod;
  mod.orders[0] = 1;
  std::vector<std::uint8_t> bytes = mod.Bytes();
  bytes.resize(1084 + 1024 + 1000);  // the second pattern is cut
  WriteFile("cut.mod", bytes);
  EXPECT_EQ(RunProgram([&] { LoadMod("cut.mod"); }), 100);
  EXPECT_EQ(console_, "Runtime error 100.\n");
  EXPECT_EQ(ModuleLoaded, 0);
}

TEST_F(ModLoaderTest, WithoutASoundDeviceNoSampleDataIsRead) {
  // The patterns are there; the samples the headers announce are not.
  ModBuilder mod;
  mod.samples[0].length_words = 30000;
  mod.samples[0].data = {1, 2, 3};
  ASSERT_EQ(Load(mod), -1) << console_;
  EXPECT_EQ(PlayerError, 0);
  EXPECT_EQ(ModuleLoaded, 1);
  EXPECT_EQ(Playback.SampleMemTop, 16u);
}

// The sample bytes of an instrument where the sound output keeps them.
std::vector<std::uint8_t> StoredSample(int instrument, std::size_t count) {
  std::vector<std::uint8_t> bytes(count);
  if (OutputMode == 1) {
    for (std::size_t k = 0; k < count; ++k) {
      bytes[k] = GusPeek(Song.SampleAddress[instrument] + static_cast<std::uint32_t>(k));
    }
  } else {
    const Instrument& ins = Song.Instruments[instrument];
    for (std::uint32_t page = 0; page < ins.EmsPages; ++page) {
      EmsMap(SampleEmsHandle, static_cast<std::uint16_t>(ins.DataPos + page),
             static_cast<std::uint8_t>(page));
    }
    std::memcpy(bytes.data(), pc::Mem().At(pc::MakeFarPtr(EmsFrameSegment, 0)), count);
  }
  return bytes;
}

TEST_F(ModLoaderTest, SampleDataFollowsThePatternsInInstrumentOrder) {
  const std::vector<std::uint8_t> third = {1, 2, 3, 0x80, 0xFF, 6, 7, 8};
  const std::vector<std::uint8_t> last = {9, 10, 11, 12};
  for (const std::int16_t output : {std::int16_t{1}, std::int16_t{11}}) {
    SCOPED_TRACE(output == 1 ? "UltraSound" : "EMS");
    for (const bool old_format : {false, true}) {
      SCOPED_TRACE(old_format ? "old format" : "31 instruments");
      SetUp();
      OutputMode = output;
      SoundPort = 0x240;
      GusFindPort();
      SampleEmsHandle = EmsAllocate(1);
      EmsFrameSegment = EmsPageFrame();

      ModBuilder mod = old_format ? ModBuilder::OldFormat() : ModBuilder();
      mod.orders[0] = 1;  // two patterns before the data
      // More than the mixer's page frame shows: the rest is passed over, not read as the
      // next sample.
      mod.samples[0].length_words = 40000;
      mod.samples[0].data.assign(80000, 0x11);
      mod.samples[2].length_words = 4;
      mod.samples[2].data = third;
      const int last_instrument = old_format ? 15 : 31;
      mod.samples[last_instrument - 1].length_words = 2;
      mod.samples[last_instrument - 1].data = last;
      ASSERT_EQ(Load(mod), -1) << console_;  // nothing is read past the last sample
      ASSERT_EQ(PlayerError, 0);
      EXPECT_EQ(StoredSample(1, 4), std::vector<std::uint8_t>(4, 0x11));
      EXPECT_EQ(StoredSample(3, third.size()), third) << "MOD data arrives unchanged";
      EXPECT_EQ(StoredSample(last_instrument, last.size()), last);
    }
  }
}

}  // namespace
}  // namespace korvai::player
