// LoadModule and the S3M loader: format recognition, the header and order list, instrument
// records, packed patterns, command conversion, FreeModule, and files that cannot be loaded.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "pc/dos.h"
#include "player/output/control.h"
#include "player/song/module.h"
#include "player/song/s3m_loader.h"
#include "player/song/sample_transfer.h"
#include "player/song/song.h"
#include "player/storage/ems.h"
#include "player/storage/pattern_store.h"
#include "support/machine_fixture.h"
#include "support/s3m_builder.h"

namespace korvai::player {
namespace {

// Instrument is a packed record: its wide fields are copied (std::uint32_t{...}) before the
// checks take them by reference.

using testing::S3mBuilder;
using testing::S3mEvent;
using testing::S3mFile;
using testing::S3mPattern;
using testing::S3mSample;
using Cell5 = std::array<std::uint8_t, 5>;

// Loads S3M files written by S3mBuilder through LoadModule inside RunProgram, then reads back the
// song header, order list, instrument records and the unpacked cells in the pattern store. Cases
// call SetUp again, so each load starts from a fresh machine, fresh player state and four stored
// channels. Load returns the run-time stop code, or -1. PlayerError, ModuleLoaded and DOS free
// memory show whether a load succeeded and whether it gave back its buffers. Cells are five bytes
// (note, instrument, volume, command, parameter), and kEmpty holds what a cell contains when the
// file put nothing there.
constexpr Cell5 kEmpty = {255, 0, 255, 255, 0};

class S3mLoaderTest : public testing::MachineTest {
 protected:
  // Called again at the start of each case, so every load begins from a fresh machine and player
  // state.
  void SetUp() override {
    MachineTest::SetUp();
    ResetPlayerState();  // no sound device unless a test sets one
    Song.header.StoredChannels = Song.header.NumChannels = 4;  // as InstallPlayer leaves it
  }

  // Writes the file and loads it; the exit code of a run-time stop, or -1 without one.
  int Load(const std::vector<std::uint8_t>& bytes) {
    WriteFile("song.s3m", bytes);
    // LoadModule returning normally gives -1, so failures that only set PlayerError also give -1.
    return RunProgram([] { LoadModule("song.s3m"); });
  }
  int Load(const S3mBuilder& s3m) { return Load(s3m.Bytes()); }

  static Cell5 CellAt(std::uint16_t pattern, int row, int channel) {
    const pc::FarPtr block = PatternStore.Address(pattern);
    EXPECT_FALSE(block.IsNull()) << "pattern " << pattern;
    Cell5 cell{};
    if (block.IsNull()) return cell;
    // Cells are laid out row by row, StoredChannels per row: row 63, channel 3 of a four-channel
    // song is cell 63 × 4 + 3 = 255. Only the first five bytes of each PatternCell are compared.
    const std::uint32_t n = row * Song.header.StoredChannels + channel;
    std::memcpy(cell.data(), pc::Mem().At(block) + n * sizeof(PatternCell), cell.size());
    return cell;
  }

  // A pattern counts as stored when the store has a non-null block for it.
  static bool Stored(std::uint16_t pattern) { return !PatternStore.Address(pattern).IsNull(); }
};

std::string Text(const char* begin, std::size_t n) {
  // Stops at the first NUL or after n bytes, so a full-width name with no terminator is still read
  // whole.
  return std::string(begin, strnlen(begin, n));
}

TEST_F(S3mLoaderTest, FilesThatCannotBeReadGiveError2) {
  std::vector<std::uint8_t> short_s3m = S3mBuilder{}.Bytes();
  short_s3m.resize(499);  // the S3M header is read as 500 bytes
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
  };
  const Case cases[] = {
      {"47 bytes: no room for the marker", std::vector<std::uint8_t>(47, 0)},
      {"S3M shorter than its header", short_s3m},
  };
  // Free memory is noted first, so each failed load can be checked to have handed back every
  // buffer it took.
  const std::uint32_t heap = pc::dos::MemAvail();
  // A missing file sets error 2 without a run-time stop.
  EXPECT_EQ(RunProgram([] { LoadModule("missing.s3m"); }), -1);
  EXPECT_EQ(PlayerError, 2) << "missing file";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlayerError = 0;
    EXPECT_EQ(Load(c.bytes), -1);
    EXPECT_EQ(PlayerError, 2);
    EXPECT_EQ(ModuleLoaded, 0);
    EXPECT_EQ(pc::dos::MemAvail(), heap) << "buffers released";
  }
}

TEST_F(S3mLoaderTest, LoadsAMinimalSong) {
  S3mBuilder s3m;
  s3m.speed = 5;
  s3m.tempo = 150;
  const std::uint32_t heap = pc::dos::MemAvail();
  // As the checks below show, the builder's defaults give one order, one empty pattern, four
  // channels in use and no instruments.
  ASSERT_EQ(Load(s3m), -1);
  EXPECT_EQ(PlayerError, 0);
  EXPECT_EQ(ModuleLoaded, 1);
  EXPECT_EQ(Song.header.SourceFormat, kFormatS3m);
  EXPECT_EQ(Song.header.OrderCount, 1);
  EXPECT_EQ(Song.PatternCount, 1);
  EXPECT_EQ(Song.header.StoredChannels, 4);
  EXPECT_EQ(Song.header.NumChannels, 1) << "no notes: one channel";
  EXPECT_EQ(Song.header.InitialSpeed, 5);
  EXPECT_EQ(Song.header.InitialTempo, 150);
  EXPECT_EQ(Song.header.InstrumentCount, 0);
  // A block holds 64 rows × 4 channels × 5 bytes = 1280 = 4 × 320.
  EXPECT_EQ(MemoryStore.PatternBlockSize, 4 * 320);
  EXPECT_EQ(CellAt(0, 0, 0), kEmpty);
  EXPECT_EQ(CellAt(0, 63, 3), kEmpty);
  EXPECT_EQ(pc::dos::MemAvail(), heap - 4 * 320) << "only the pattern block stays allocated";
}

TEST_F(S3mLoaderTest, OrderListRules) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> orders;
    int patterns;  // in the file
    std::uint16_t order_count;
    std::vector<std::uint8_t> expected_orders;
    std::uint16_t pattern_count;
    std::vector<std::uint16_t> stored;
  };
  // Worked: in {0, 2, 1} with two patterns, the 2 becomes 254 and the count stays 3. {2, 0} stores
  // patterns 0 and 2 but not 1. Trailing 254s, and everything from the last pattern entry on, are
  // left out of OrderCount but stay in Song.Orders.
  const Case cases[] = {
      {"an end marker ends nothing: the last pattern entry does",
       {0, 1, 255, 255},
       2,
       2,
       {0, 1, 255, 255},
       2,
       {0, 1}},
      {"skip markers stay; trailing ones are not played",
       {254, 0, 254, 1, 254},
       2,
       4,
       {254, 0, 254, 1, 254},
       2,
       {0, 1}},
      {"a pattern at or above PatNum becomes a skip", {0, 2, 1}, 2, 3, {0, 254, 1}, 3, {0, 1}},
      {"a pattern no entry names is not stored", {2, 0}, 3, 2, {2, 0}, 3, {0, 2}},
      {"an entry after the played list marks nothing", {1, 255, 254}, 2, 1, {1, 255, 254}, 2, {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    S3mBuilder s3m;
    s3m.orders = c.orders;
    s3m.patterns.assign(c.patterns, S3mPattern::FromEvents({}));
    ASSERT_EQ(Load(s3m), -1);
    ASSERT_EQ(PlayerError, 0);
    EXPECT_EQ(Song.header.OrderCount, c.order_count);
    EXPECT_EQ(std::vector<std::uint8_t>(Song.Orders.begin(), Song.Orders.begin() + c.orders.size()),
              c.expected_orders);
    // The slot right after the copied entries reads kOrderEnd.
    EXPECT_EQ(Song.Orders[c.orders.size()], kOrderEnd) << "past the list";
    EXPECT_EQ(Song.PatternCount, c.pattern_count);
    // All 128 slots are checked, so a pattern stored without being named also fails the test.
    for (std::uint16_t p = 0; p < 128; ++p) {
      const bool expected = std::find(c.stored.begin(), c.stored.end(), p) != c.stored.end();
      EXPECT_EQ(Stored(p), expected) << "pattern " << p;
    }
  }
}

TEST_F(S3mLoaderTest, OrderListsWithNothingToPlayAreRejected) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> orders;
  };
  // An entry of 128 or more refuses the file even beside a playable 0. OrderListRules shows that a
  // number below 128 but at or above the pattern count becomes a skip instead.
  const Case cases[] = {
      {"no orders", {}},
      {"only markers", {254, 255, 255}},
      {"only patterns the file does not have", {3, 2}},
      {"a pattern number the song model has no room for", {0, 200}},
      {"128", {128}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    S3mBuilder s3m;
    s3m.orders = c.orders;
    s3m.patterns.assign(2, S3mPattern::FromEvents({}));
    const std::uint32_t heap = pc::dos::MemAvail();
    ASSERT_EQ(Load(s3m), -1);
    EXPECT_EQ(PlayerError, 2);
    EXPECT_EQ(ModuleLoaded, 0);
    // The refused load hands back all the memory it took.
    EXPECT_EQ(pc::dos::MemAvail(), heap);
  }
}

TEST_F(S3mLoaderTest, LongListsAreTakenFromBeyondTheFirst500Bytes) {
  // 300 orders and 120 instruments push the parapointers past byte 500; the song model keeps
  // 256 orders and 99 instruments.
  S3mBuilder s3m;
  // The cell, instrument and pan checks below show that the parapointers and pan table are still
  // read after they move past byte 500.
  s3m.orders.assign(300, 0);
  for (int i = 1; i <= 120; ++i) {
    S3mSample sample;
    sample.name = "instrument " + std::to_string(i);
    sample.volume = static_cast<std::uint8_t>(i % 64);
    s3m.instruments.push_back(sample);
  }
  // The event on row 1, channel 2 names instrument 99, the last one kept.
  s3m.patterns[0] =
      S3mPattern::FromEvents({{.row = 1, .channel = 2, .note = 0x41, .instrument = 99}});
  s3m.pan_table = true;
  // Bit 5 (0x20) marks a pan entry as given, and its low nibble 9 becomes the channel pan.
  s3m.pan.fill(0x20 | 9);
  ASSERT_EQ(Load(s3m), -1);
  ASSERT_EQ(PlayerError, 0);
  EXPECT_EQ(Song.header.OrderCount, 256);
  EXPECT_EQ(Song.header.InstrumentCount, 99);
  EXPECT_EQ(Text(Song.Instruments[99].Name.data(), 28), "instrument 99");
  EXPECT_EQ(Song.Instruments[99].Volume, 99 % 64);
  EXPECT_EQ(CellAt(0, 1, 2), (Cell5{0x41, 99, 255, 255, 0}));
  EXPECT_EQ(Song.header.ChannelPan[31], 9);
}

TEST_F(S3mLoaderTest, HeaderAreasEndingEarlyGiveError2) {
  struct Case {
    const char* name;
    void (*spoil)(S3mFile&);
  };
  // Offsets 32, 34 and 36 hold the header's order, instrument and pattern counts, and 53 the
  // default-pan marker. Each spoil pushes a table that follows the header past the end of the
  // file.
  const Case cases[] = {
      {"a long order list pushes the tables past the end", [](S3mFile& f) { f.Put16(32, 2000); }},
      {"instrument parapointers past the end",
       [](S3mFile& f) {
         f.Put16(32, 1000);
         f.Put16(34, 1);
       }},
      {"pattern parapointers past the end", [](S3mFile& f) { f.Put16(34, 60000); }},
      {"panning table past the end",
       [](S3mFile& f) {
         f.Put8(53, 252);
         f.Put16(36, 60000);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    S3mFile file = S3mBuilder{}.Build();
    c.spoil(file);
    ASSERT_EQ(Load(file.bytes), -1);
    EXPECT_EQ(PlayerError, 2);
    EXPECT_EQ(ModuleLoaded, 0);
  }
}

TEST_F(S3mLoaderTest, StoredChannelsFollowTheChannelSettings) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, std::uint8_t>> settings;  // over all 255
    std::uint16_t stored;
  };
  // Worked: a setting below 16 marks a channel in use, and the stored count is the highest such
  // channel + 1, at least 1. Channels 0 and 9 give 10. 16 and 0x81 count as unused, so the 8 on
  // channel 0 gives 1.
  const Case cases[] = {
      {"no channel in use", {}, 1},
      {"the highest in use counts, gaps included", {{0, 0}, {9, 15}}, 10},
      {"16 and above are not in use", {{0, 8}, {5, 16}, {7, 0x81}}, 1},
      {"all 32", {{31, 3}}, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    S3mBuilder s3m;
    s3m.channel_settings.fill(255);
    for (const auto& [channel, value] : c.settings) s3m.channel_settings[channel] = value;
    ASSERT_EQ(Load(s3m), -1);
    EXPECT_EQ(Song.header.StoredChannels, c.stored);
    // Blocks grow by 320 bytes for each stored channel.
    EXPECT_EQ(MemoryStore.PatternBlockSize, c.stored * 320);
    EXPECT_EQ(Song.header.ChannelSettings[31], s3m.channel_settings[31]);
  }
}

TEST_F(S3mLoaderTest, NumChannelsCountsNotesAndInstrumentsOfPlayedPatternsOnly) {
  S3mBuilder s3m;
  s3m.channel_settings.fill(255);
  for (int c = 0; c < 8; ++c) s3m.channel_settings[c] = static_cast<std::uint8_t>(c);
  s3m.orders = {0, 1};
  // Pattern 0 has a note on channel 0, only a volume on 5, only a command on 6, and a note on 20,
  // past the stored channels. Pattern 1 has note 255 with instrument 4 on channel 2. Pattern 2 is
  // not in the order list.
  s3m.patterns = {
      S3mPattern::FromEvents({{.row = 0, .channel = 0, .note = 0x40, .instrument = 1},
                              {.row = 3, .channel = 5, .volume = 20},
                              {.row = 4, .channel = 6, .command = 1, .param = 3},
                              {.row = 5, .channel = 20, .note = 0x40, .instrument = 1}}),
      S3mPattern::FromEvents({{.row = 9, .channel = 2, .note = 255, .instrument = 4}}),
      S3mPattern::FromEvents({{.row = 0, .channel = 7, .note = 0x40, .instrument = 1}}),
  };
  ASSERT_EQ(Load(s3m), -1);
  EXPECT_EQ(Song.header.StoredChannels, 8);
  // NumChannels is the highest counting channel + 1, so channel 2 gives 3.
  EXPECT_EQ(Song.header.NumChannels, 3)
      << "channel 2 names an instrument; 5, 6 and 20 do not count";
  EXPECT_EQ(CellAt(0, 3, 5), (Cell5{255, 0, 20, 255, 0}));
  // Command 1 with 3 is stored as internal 16 with 3, the conversion ConvertsCommands lists for A.
  EXPECT_EQ(CellAt(0, 4, 6), (Cell5{255, 0, 255, 16, 3}));
  EXPECT_FALSE(Stored(2));
}

TEST_F(S3mLoaderTest, UnpacksCellsAsRead) {
  S3mBuilder s3m;
  // A volume of 70 is kept as read, and a volume of 255 is the same as no volume.
  s3m.patterns[0] = S3mPattern::FromEvents({
      {.row = 0,
       .channel = 0,
       .note = 0x40,
       .instrument = 1,
       .volume = 32,
       .command = 1,
       .param = 6},
      {.row = 5, .channel = 2, .volume = 70},
      {.row = 63, .channel = 3, .note = 254, .instrument = 0},
      {.row = 10, .channel = 1, .note = 0x9B, .instrument = 150},  // no record 150: none
      {.row = 11, .channel = 1, .volume = 255},
  });
  ASSERT_EQ(Load(s3m), -1);
  EXPECT_EQ(CellAt(0, 0, 0), (Cell5{0x40, 1, 32, 16, 6}));
  EXPECT_EQ(CellAt(0, 5, 2), (Cell5{255, 0, 70, 255, 0}));
  EXPECT_EQ(CellAt(0, 63, 3), (Cell5{254, 0, 255, 255, 0}));
  // Instrument 150 is stored as 0, while its note 0x9B is kept.
  EXPECT_EQ(CellAt(0, 10, 1), (Cell5{0x9B, 0, 255, 255, 0}));
  EXPECT_EQ(CellAt(0, 11, 1), kEmpty);
  EXPECT_EQ(CellAt(0, 0, 1), kEmpty);
  EXPECT_EQ(CellAt(0, 62, 3), kEmpty);
}

TEST_F(S3mLoaderTest, PackedPatternEdgeCases) {
  const std::vector<std::uint8_t> note_row0 = {0x20, 0x40, 1};  // channel 0, C-4, instrument 1
  auto with = [](std::vector<std::uint8_t> bytes, int stated = -1) {
    S3mPattern p;
    p.packed = std::move(bytes);
    p.stated_length = stated;
    return p;
  };
  auto cat = [](std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // The packed form of an empty pattern, used to close all 64 rows.
  const std::vector<std::uint8_t> all_rows = S3mPattern::FromEvents({}).packed;
  struct Case {
    const char* name;
    std::optional<S3mPattern> pattern;
    Cell5 row0, row2, row63;
  };
  const Cell5 note = {0x40, 1, 255, 255, 0};
  // A 0 byte ends a row. An event byte's low five bits give the channel, and 0x20 adds note and
  // instrument, 0x40 a volume, 0x80 command and parameter. With a stated length of 9, the data
  // ends at 0xE0, 0x41, 2, 30, two bytes short of that event's command and parameter, so the whole
  // event is dropped.
  const Case cases[] = {
      {"rows running out leave the rest empty",
       with(cat(note_row0, {0, 0, 0x20, 0x41, 2})),
       note,
       {0x41, 2, 255, 255, 0},
       kEmpty},
      {"data after the 64th row end is ignored", with(cat(cat(note_row0, all_rows), note_row0)),
       note, kEmpty, kEmpty},
      {"the stated length ends the data", with(cat(note_row0, {0, 0, 0x20, 0x41, 2}), 3), note,
       kEmpty, kEmpty},
      {"an event cut off by the end of the data is dropped",
       with(cat(note_row0, {0, 0, 0xE0, 0x41, 2, 30, 1}), 9), note, kEmpty, kEmpty},
      {"a stated length of 0 is an empty pattern", with(note_row0, 0), kEmpty, kEmpty, kEmpty},
      {"a parapointer of 0 is an empty pattern", std::nullopt, kEmpty, kEmpty, kEmpty},
      {"an event at the last row",
       with(cat(std::vector<std::uint8_t>(63, 0), {0x43, 7, 0})),
       kEmpty,
       kEmpty,
       {255, 0, 7, 255, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    S3mBuilder s3m;
    s3m.patterns[0] = c.pattern;
    ASSERT_EQ(Load(s3m), -1);
    ASSERT_EQ(PlayerError, 0);
    ASSERT_TRUE(Stored(0));
    EXPECT_EQ(CellAt(0, 0, 0), c.row0);
    EXPECT_EQ(CellAt(0, 2, 0), c.row2);
    EXPECT_EQ(CellAt(0, 63, 3), c.row63);
    // Row 1 stays empty in every case.
    EXPECT_EQ(CellAt(0, 1, 0), kEmpty);
  }
}

TEST_F(S3mLoaderTest, ChannelsAboveTheStoredOnesAreReadAndDropped) {
  for (const bool all_32 : {false, true}) {
    SCOPED_TRACE(all_32 ? "32 channels stored" : "4 channels stored");
    SetUp();
    S3mBuilder s3m;
    // A setting of 0 on every channel puts all 32 in use, because any setting below 16 counts.
    if (all_32) s3m.channel_settings.fill(0);
    s3m.patterns[0] = S3mPattern::FromEvents({
        {.row = 0,
         .channel = 31,
         .note = 0x50,
         .instrument = 3,
         .volume = 9,
         .command = 20,
         .param = 0x80},
        {.row = 0, .channel = 1, .note = 0x40, .instrument = 1},
    });
    ASSERT_EQ(Load(s3m), -1);
    EXPECT_EQ(CellAt(0, 0, 1), (Cell5{0x40, 1, 255, 255, 0})) << "the event after it is read";
    if (all_32) {
      // Command 20 with 0x80 is stored as 15 with 0x80, as the conversion table gives for 20.
      EXPECT_EQ(CellAt(0, 0, 31), (Cell5{0x50, 3, 9, 15, 0x80}));
      EXPECT_EQ(Song.header.NumChannels, 32);
    } else {
      // Channel 1's note gives 2; channel 31 was read past and does not count.
      EXPECT_EQ(Song.header.NumChannels, 2);
    }
  }
}

TEST_F(S3mLoaderTest, PackedLengthsAboveTheBufferAreCut) {
  // A stated length of 9000 reads 8192 bytes, which the file has.
  S3mBuilder s3m;
  S3mPattern pattern =
      S3mPattern::FromEvents({{.row = 0, .channel = 0, .note = 0x40, .instrument = 1}});
  // The padding follows the pattern's own row ends, so it is never unpacked into cells.
  pattern.packed.resize(9000, 0x20);
  pattern.stated_length = 9000;
  s3m.patterns[0] = pattern;
  ASSERT_EQ(Load(s3m), -1);
  EXPECT_EQ(PlayerError, 0);
  EXPECT_EQ(CellAt(0, 0, 0), (Cell5{0x40, 1, 255, 255, 0}));

  // A length past the end of the file is a failed read: the program stops.
  SetUp();
  S3mFile file = S3mBuilder{}.Build();
  // Sets pattern 0's stated length to 8000, more than the file holds after it.
  file.Put16(file.pattern_at[0], 8000);
  // This read stops the program with error 100 instead of setting PlayerError.
  EXPECT_EQ(Load(file.bytes), 100);
  EXPECT_NE(console_.find("Runtime error 100"), std::string::npos);
}

TEST_F(S3mLoaderTest, ConvertsCommands) {
  struct Case {
    int command, param;
    int internal, internal_param;
  };
  // In this table, A00 becomes 255, no command. I, M, N, P, R, U, W, Y, Z, 27, 28, 0 and 255
  // become 14 with the low four bits of their number as parameter (R = 18 → 0x02, 255 → 0x0F). S
  // splits by its high nibble: 0x, 8x, Cx, Dx and Ex become 14 unchanged, 2x becomes 14 with high
  // nibble 5 (0x27 → 0x57), Bx becomes 14 with high nibble 6 (0xB2 → 0x62), and the rest stay 19.
  const Case cases[] = {
      {1, 0x00, 255, 0x00},  // A00: no command
      {1, 0x06, 16, 0x06},
      {2, 0x03, 11, 0x03},
      {3, 0x12, 13, 0x12},
      {4, 0x0F, 21, 0x0F},
      {5, 0xF2, 17, 0xF2},
      {6, 0xE1, 18, 0xE1},
      {7, 0x20, 3, 0x20},
      {8, 0x44, 4, 0x44},
      {9, 0x31, 14, 0x09},
      {10, 0x37, 0, 0x37},
      {11, 0x02, 6, 0x02},
      {12, 0x20, 5, 0x20},
      {13, 0x40, 14, 0x0D},
      {14, 0x01, 14, 0x0E},
      {15, 0x10, 9, 0x10},
      {16, 0x01, 14, 0x00},
      {17, 0x43, 22, 0x43},
      {18, 0x11, 14, 0x02},
      {20, 0x1F, 15, 0x1F},
      {20, 0x7D, 15, 0x7D},
      {21, 0x11, 14, 0x05},
      {22, 0x30, 23, 0x30},
      {23, 0x10, 14, 0x07},
      {24, 0x80, 8, 0x80},
      {25, 0x11, 14, 0x09},
      {26, 0x00, 14, 0x0A},
      {0, 0x55, 14, 0x00},
      {27, 0x00, 14, 0x0B},
      {28, 0x00, 14, 0x0C},
      {29, 0x12, 29, 0x12},
      {255, 0x00, 14, 0x0F},  // passes the table as 255, so it becomes an empty extended
      // S by its high nibble
      {19, 0x05, 14, 0x05},
      {19, 0x13, 19, 0x13},
      {19, 0x27, 14, 0x57},
      {19, 0x31, 19, 0x31},
      {19, 0x42, 19, 0x42},
      {19, 0x50, 19, 0x50},
      {19, 0x60, 19, 0x60},
      {19, 0x71, 19, 0x71},
      {19, 0x8C, 14, 0x8C},
      {19, 0x91, 19, 0x91},
      {19, 0xA3, 19, 0xA3},
      {19, 0xB2, 14, 0x62},
      {19, 0xC3, 14, 0xC3},
      {19, 0xD1, 14, 0xD1},
      {19, 0xE4, 14, 0xE4},
      {19, 0xF0, 19, 0xF0},
  };
  for (const Case& c : cases) {
    const S3mCommand out =
        ConvertS3mCommand(static_cast<std::uint8_t>(c.command), static_cast<std::uint8_t>(c.param));
    EXPECT_EQ(out.command, c.internal) << "command " << c.command << " param " << c.param;
    EXPECT_EQ(out.param, c.internal_param) << "command " << c.command << " param " << c.param;
  }

  // The unpacker stores what the conversion gives.
  S3mBuilder s3m;
  s3m.patterns[0] =
      S3mPattern::FromEvents({{.row = 0, .channel = 0, .command = 19, .param = 0xB3},
                              {.row = 1, .channel = 0, .command = 1, .param = 0},
                              {.row = 2, .channel = 0, .command = 18, .param = 0x44}});
  ASSERT_EQ(Load(s3m), -1);
  // SB3 is stored as 14 with 0x63 and R44 as 14 with 0x02, while A00 leaves an empty cell.
  EXPECT_EQ(CellAt(0, 0, 0), (Cell5{255, 0, 255, 14, 0x63}));
  EXPECT_EQ(CellAt(0, 1, 0), kEmpty);
  EXPECT_EQ(CellAt(0, 2, 0), (Cell5{255, 0, 255, 14, 0x02}));
}

TEST_F(S3mLoaderTest, ChannelPanFromTheTableOrTheDefaults) {
  struct Case {
    const char* name;
    bool table;
    std::uint8_t marker;
    std::array<std::uint8_t, 4> entries;
    std::array<std::uint8_t, 4> settings;
    std::array<std::uint8_t, 4> pan;
  };
  // Without a table, even channels get 3 and odd channels 12. With the 252 marker, an entry with
  // bit 5 gives its low nibble (0x3A → 10). An entry without bit 5 takes 3 for a setting below 8
  // and 12 otherwise (8 → 12, 1 → 3).
  const Case cases[] = {
      {"no table: even channels left, odd right", false, 0, {}, {0, 8, 9, 1}, {3, 12, 3, 12}},
      {"a table whose entries have bit 5",
       true,
       252,
       {0x25, 0x2F, 0x20, 0x3A},
       {0, 8, 9, 1},
       {5, 15, 0, 10}},
      {"bit 5 clear: the channel's side, not the default",
       true,
       252,
       {0x05, 0x00, 0x0F, 0x10},
       {8, 0, 1, 9},
       {12, 3, 3, 12}},
      {"bytes there but no marker",
       false,
       0,
       {0x25, 0x2F, 0x20, 0x3A},
       {0, 8, 9, 1},
       {3, 12, 3, 12}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    S3mBuilder s3m;
    // The table bytes are written whenever an entry is set, so the last case has them without the
    // marker.
    s3m.pan_table = c.table || c.entries[0] != 0;
    std::copy(c.entries.begin(), c.entries.end(), s3m.pan.begin());
    std::copy(c.settings.begin(), c.settings.end(), s3m.channel_settings.begin());
    S3mFile file = s3m.Build();
    // Byte 53 carries the marker, and 252 makes the loader read the table.
    file.Put8(53, c.marker);
    ASSERT_EQ(Load(file.bytes), -1);
    EXPECT_EQ((std::array<std::uint8_t, 4>{Song.header.ChannelPan[0], Song.header.ChannelPan[1],
                                           Song.header.ChannelPan[2], Song.header.ChannelPan[3]}),
              c.pan);
  }
}

TEST_F(S3mLoaderTest, InstrumentRecordsAndLoopRules) {
  struct Case {
    const char* name;
    std::uint8_t flags;
    std::uint32_t loop_start, loop_end;
    std::uint8_t reserved36;
    std::uint8_t looped;
    std::uint32_t loop_end_after;
  };
  // Worked with a 200-byte sample: a loop needs the flag and a start below the end. An end of 500
  // is cut to 200. A start of 300 cancels the loop, and the end still becomes 200. The reserved
  // byte changes nothing.
  const Case cases[] = {
      {"loop flag", 1, 10, 100, 0, 1, 100},
      {"loop flag, empty loop", 1, 50, 50, 0, 0, 50},
      {"no flag", 0, 10, 100, 0, 0, 100},
      {"no flag: the reserved byte does not loop it", 0, 10, 100, 7, 0, 100},
      {"loop flag and the reserved byte", 1, 10, 100, 7, 1, 100},
      {"no flag, empty loop", 0, 30, 30, 7, 0, 30},
      {"loop end past the sample ends with it", 1, 10, 500, 0, 1, 200},
      {"loop start past the sample: no loop", 1, 300, 400, 0, 0, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    S3mBuilder s3m;
    S3mSample sample;
    sample.data.assign(200, 0x80);
    sample.flags = c.flags;
    sample.loop_start = c.loop_start;
    sample.loop_end = c.loop_end;
    sample.reserved36 = c.reserved36;
    s3m.instruments = {sample};
    ASSERT_EQ(Load(s3m), -1);
    const Instrument& ins = Song.Instruments[1];
    EXPECT_EQ(ins.Looped, c.looped);
    EXPECT_EQ(std::uint32_t{ins.LoopStart}, c.loop_start);
    EXPECT_EQ(std::uint32_t{ins.LoopEnd}, c.loop_end_after);
  }

  SetUp();
  S3mBuilder s3m;
  S3mSample sampled;
  sampled.data.assign(40, 0x80);
  sampled.volume = 48;
  sampled.c2spd = 22050;
  sampled.name = "the first";
  S3mSample adlib;
  // Type 2 keeps its volume of 12 but loses its length, loop and data position.
  adlib.type = 2;
  adlib.length = 1000;
  adlib.loop_start = 4;
  adlib.loop_end = 8;
  adlib.volume = 12;
  s3m.instruments = {sampled, adlib};
  ASSERT_EQ(Load(s3m), -1);
  EXPECT_EQ(Song.header.InstrumentCount, 2);
  const Instrument& first = Song.Instruments[1];
  EXPECT_EQ(first.Kind, 1);
  EXPECT_EQ(std::uint32_t{first.Length}, 40u);
  EXPECT_EQ(first.Volume, 48);
  EXPECT_EQ(std::uint32_t{first.C2Spd}, 22050u);
  EXPECT_EQ(Text(first.Name.data(), 28), "the first");
  EXPECT_EQ(Text(first.FileName.data(), 12), "");
  const Instrument& second = Song.Instruments[2];
  EXPECT_EQ(second.Kind, 2);
  EXPECT_EQ(second.Volume, 12);
  EXPECT_EQ(std::uint32_t{second.Length}, 0u) << "no sample: no length, loop or data";
  EXPECT_EQ(std::uint32_t{second.LoopStart}, 0u);
  EXPECT_EQ(std::uint32_t{second.LoopEnd}, 0u);
  EXPECT_EQ(std::uint32_t{second.DataPos}, 0u);
  EXPECT_EQ(std::uint32_t{Song.Instruments[3].C2Spd}, 8363u) << "records past InsNum are cleared";
  EXPECT_EQ(Song.Instruments[3].Kind, 0);
  // Index 0 is an empty record too, since instruments here start at 1.
  EXPECT_EQ(Song.Instruments[0].Kind, 0);
}

TEST_F(S3mLoaderTest, TempoZeroStartsAtTheDefaultTempo) {
  S3mBuilder s3m;
  s3m.tempo = 0;
  s3m.speed = 0;
  ASSERT_EQ(Load(s3m), -1);
  EXPECT_EQ(Song.header.InitialTempo, 125);
  EXPECT_EQ(Song.header.InitialSpeed, 0) << "speed 0 is a halted song, not a fault";
}

TEST_F(S3mLoaderTest, FailedFileAccessAfterTheHeaderStopsTheProgram) {
  struct Case {
    const char* name;
    std::int16_t output_mode;
    void (*spoil)(S3mFile&);
  };
  // Offsets 14 and 16 into an instrument record hold the sample's data parapointer and its length.
  // The last two cases set output mode 1 with a port so that sample data is read at all.
  const Case cases[] = {
      {"instrument parapointer past the end", -1,
       [](S3mFile& f) { f.Put16(f.instrument_para_at, 0xFFF0); }},
      {"pattern parapointer past the end", -1,
       [](S3mFile& f) { f.Put16(f.pattern_para_at, 0xFFF0); }},
      {"sample data past the end", 1, [](S3mFile& f) { f.Put16(f.instrument_at[0] + 14, 0xFFF0); }},
      {"sample longer than the file", 1,
       [](S3mFile& f) { f.Put32(f.instrument_at[0] + 16, 1u << 30); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    OutputMode = c.output_mode;
    SoundPort = 0x240;
    S3mBuilder s3m;
    S3mSample sample;
    sample.data.assign(64, 0x80);
    s3m.instruments = {sample};
    S3mFile file = s3m.Build();
    c.spoil(file);
    // Each read past the end stops with run-time error 100 and leaves no song loaded.
    EXPECT_EQ(Load(file.bytes), 100);
    EXPECT_EQ(ModuleLoaded, 0);
    EXPECT_NE(console_.find("Runtime error 100"), std::string::npos);
  }
}

TEST_F(S3mLoaderTest, PatternsBeyondTheHeapStopTheProgram) {
  // 128 patterns of 32 channels need 1.3 MB of blocks.
  S3mBuilder s3m;
  s3m.channel_settings.fill(0);
  s3m.orders.clear();
  for (int p = 0; p < 128; ++p) s3m.orders.push_back(static_cast<std::uint8_t>(p));
  s3m.patterns.assign(128, std::nullopt);
  // 32 channels × 320 = 10240 bytes per block, and 128 blocks make 1,310,720 bytes. The heap runs
  // out and the program stops with 203.
  EXPECT_EQ(Load(s3m), 203);
  EXPECT_EQ(ModuleLoaded, 0);
}

TEST_F(S3mLoaderTest, WithoutASoundDeviceNoSampleDataIsRead) {
  S3mBuilder s3m;
  S3mSample sample;
  sample.data.assign(64, 0x80);
  sample.length = 1u << 30;  // far more than the file holds
  s3m.instruments = {sample};
  ASSERT_EQ(Load(s3m), -1);
  EXPECT_EQ(PlayerError, 0);
  // No sample memory is used: the top stays at 16 and the data position at 0, while the 2^30
  // length stays in the record.
  EXPECT_EQ(Playback.SampleMemTop, 16u);
  EXPECT_EQ(std::uint32_t{Song.Instruments[1].Length}, 1u << 30);
  EXPECT_EQ(std::uint32_t{Song.Instruments[1].DataPos}, 0u);
}

// A store that cannot allocate the second block.
void FailingAllocate(std::uint16_t index) {
  // Index 1 fails with error 8 and allocates nothing; every other index goes to the plain memory
  // store.
  if (index == 1) {
    PlayerError = 8;
    return;
  }
  MemoryStoreOps().Allocate(index);
}

TEST_F(S3mLoaderTest, AStoreThatCannotAllocateEndsTheLoad) {
  // Replacing the store's Allocate makes the second of the three patterns fail, so the load has
  // already stored one block when it stops.
  PatternStore.Allocate = FailingAllocate;
  S3mBuilder s3m;
  s3m.orders = {0, 1, 2};
  s3m.patterns.assign(3, S3mPattern::FromEvents({}));
  const std::uint32_t heap = pc::dos::MemAvail();
  ASSERT_EQ(Load(s3m), -1);
  EXPECT_EQ(PlayerError, 8);
  EXPECT_EQ(ModuleLoaded, 0);
  EXPECT_FALSE(Stored(0)) << "the store was emptied";
  EXPECT_EQ(pc::dos::MemAvail(), heap) << "blocks and buffers released";
}

TEST_F(S3mLoaderTest, FreeModuleReleasesTheSong) {
  S3mBuilder s3m;
  s3m.orders = {0, 1};
  s3m.patterns.assign(2, S3mPattern::FromEvents({}));
  S3mSample sample;
  sample.data.assign(10, 0x80);
  s3m.instruments = {sample};
  const std::uint32_t heap = pc::dos::MemAvail();

  // Nothing loaded: nothing happens.
  Playback.SampleMemTop = 500;
  FreeModule();
  // With nothing loaded, FreeModule leaves the sample memory top as it was set.
  EXPECT_EQ(Playback.SampleMemTop, 500u);
  Playback.SampleMemTop = 16;

  ASSERT_EQ(Load(s3m), -1);
  ASSERT_EQ(ModuleLoaded, 1);
  Playback.SampleMemTop = 1234;  // as a transfer leaves it
  FreeModule();
  EXPECT_EQ(ModuleLoaded, 0);
  EXPECT_EQ(pc::dos::MemAvail(), heap);
  for (std::uint16_t p = 0; p < 128; ++p) EXPECT_FALSE(Stored(p));
  // FreeModule puts the top back to 16 and resets every instrument to Kind 0 and C2Spd 8363, as
  // records past InsNum are after a load.
  EXPECT_EQ(Playback.SampleMemTop, 16u);
  for (const Instrument& ins : Song.Instruments) {
    EXPECT_EQ(ins.Kind, 0);
    EXPECT_EQ(std::uint32_t{ins.C2Spd}, 8363u);
  }
  EXPECT_EQ(Song.header.OrderCount, 2) << "the song header stays until the next load";
  EXPECT_EQ(Song.Orders[1], 1);

  // Another load after it, and a load over a loaded song, leave one song's blocks.
  ASSERT_EQ(Load(s3m), -1);
  const std::uint32_t loaded = pc::dos::MemAvail();
  ASSERT_EQ(Load(s3m), -1);
  EXPECT_EQ(PlayerError, 0);
  // Loading over a loaded song ends with the free memory of a single load, so the old song's
  // blocks were given back.
  EXPECT_EQ(pc::dos::MemAvail(), loaded);
}

}  // namespace
}  // namespace korvai::player
