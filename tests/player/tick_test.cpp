// The tick and row engine: how the song position moves, what reading a row does to the
// channels and voices, note periods, and the calls into the pattern store.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "player/output/control.h"
#include "player/sequencer/tick.h"
#include "player/song/song.h"
#include "player/storage/pattern_store.h"
#include "support/song_fixture.h"

namespace korvai::player {
namespace {

using testing::ModBuilder;
using testing::S3mBuilder;
using testing::S3mEvent;
using testing::S3mPattern;
using testing::S3mSample;

// S3M effect letters as the builder numbers them.
constexpr int kB = 2, kC = 3, kG = 7, kO = 15, kS = 19, kT = 20;

// C-5 is one octave above C-4 and has half its period: 856 against 1712.
constexpr std::uint8_t kC4 = 0x40, kE4 = 0x44, kC5 = 0x50;

// Each sample holds bytes of one value; only its length and default volume matter to these tests.
S3mSample Sample(std::uint32_t bytes, std::uint8_t volume = 64) {
  S3mSample s;
  s.data.assign(bytes, 0x80);
  s.volume = volume;
  return s;
}

// Instrument 1 is 1000 bytes at volume 40, and instrument 2 is 2000 bytes at volume 50. Pattern i
// is built from the ith list of events, and the builder's patterns are cleared first so only these
// remain.
S3mBuilder Song3m(std::vector<std::vector<S3mEvent>> patterns, std::vector<std::uint8_t> orders,
                  std::uint8_t speed) {
  S3mBuilder b;
  b.orders = std::move(orders);
  b.speed = speed;
  b.patterns.clear();
  for (const auto& events : patterns) b.patterns.emplace_back(S3mPattern::FromEvents(events));
  b.instruments = {Sample(1000, 40), Sample(2000, 50)};
  return b;
}

using Position = std::pair<int, int>;  // order, row

class TickTest : public testing::SongTest {
 protected:
  // The position as Order and Row report it after the last Tick.
  Position Pos() const { return {Order(), Row()}; }

  // The position after each of n ticks.
  std::vector<Position> Trace(int n) {
    std::vector<Position> out;
    for (int i = 0; i < n; ++i) {
      Tick();
      out.push_back(Pos());
    }
    return out;
  }
  void Ticks(int n) {
    for (int i = 0; i < n; ++i) Tick();
  }
  // Clearing every voice's flags lets a later check see only what the following ticks set.
  static void ClearFlags() {
    for (VoiceState& v : Voices) v.Flags = 0;
  }
};

// --- Position -------------------------------------------------------------------------

TEST_F(TickTest, RowsAdvanceEverySpeedTicksAndOrdersAfterRow63) {
  // At speed 2, row r is read on tick 2r + 1, so row 2 shows on tick 5 and row 63 on ticks 127 and
  // 128. Tick 129 moves on to order 1.
  Start(Song3m({{}, {}}, {0, 1, 255}, 2));
  EXPECT_EQ(Trace(5), (std::vector<Position>{{0, 0}, {0, 0}, {0, 1}, {0, 1}, {0, 2}}));
  // 5 + 122 = 127 ticks land on the first tick of row 63.
  Ticks(2 * 61);
  EXPECT_EQ(Pos(), Position(0, 63));
  EXPECT_EQ(Trace(2), (std::vector<Position>{{0, 63}, {1, 0}}));
  Ticks(2 * 63);
  EXPECT_EQ(Pos(), Position(1, 63));
  EXPECT_EQ(Trace(2), (std::vector<Position>{{1, 63}, {0, 0}}))
      << "the end marker wraps to order 0";
}

TEST_F(TickTest, NothingMovesWhileTheMusicIsStopped) {
  // At speed 1 three ticks read rows 0 to 2. After StopMusic, five more ticks leave the position
  // and TickInRow where they were.
  Start(Song3m({{}}, {0}, 1));
  Ticks(3);
  StopMusic();
  ClearFlags();
  Ticks(5);
  EXPECT_EQ(Pos(), Position(0, 2));
  EXPECT_EQ(Playback.TickInRow, 1);
}

// A jump and a break on one row move play to the jump's order at the break's row; the scenes
// see the target one tick after the command's row was read.
TEST_F(TickTest, JumpAndBreakInOneRowInEitherChannelOrder) {
  for (const bool jump_first : {true, false}) {
    SCOPED_TRACE(jump_first ? "jump first" : "break first");
    const int jump_channel = jump_first ? 0 : 1;
    const int break_channel = jump_first ? 1 : 0;
    // Both commands sit on row 2 of order 0: B02 jumps to order 2 and C05 breaks to row 5. At
    // speed 2 row 2 is read on tick 5, and the target shows from tick 6 through tick 8, before row
    // 6 on tick 9.
    Start(Song3m({{{2, jump_channel, -1, 0, -1, kB, 2}, {2, break_channel, -1, 0, -1, kC, 0x05}},
                  {},
                  {{5, 2, kE4, 1}}},
                 {0, 1, 2}, 2));
    EXPECT_EQ(Trace(9),
              (std::vector<Position>{
                  {0, 0}, {0, 0}, {0, 1}, {0, 1}, {0, 2}, {2, 5}, {2, 5}, {2, 5}, {2, 6}}));
    EXPECT_EQ(Channels[2].BaseNote, kE4) << "row 5 of order 2 was read";
    // Reboot runs before the next iteration's Start.
    Reboot();
  }
}

TEST_F(TickTest, BreakTargets) {
  struct Case {
    std::string name;
    std::vector<S3mEvent> events;
    std::vector<Position> after_row_two;  // at speed 1 a target shows on the tick reading it
  };
  // The second break has a note: the song plays only channels up to the last with notes.
  const std::vector<Case> cases = {
      {"two breaks: the order advances once, the last row wins",
       {{2, 0, -1, 0, -1, kC, 0x10}, {2, 1, kC4, 1, -1, kC, 0x20}},
       {{1, 20}, {1, 21}}},
      {"a row above 63 goes on to row 0 of the order after the target",
       {{2, 0, -1, 0, -1, kC, 0x70}},
       {{2, 0}, {2, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // At speed 1 each tick reads one row, so three ticks end on row 2, and its breaks take effect
    // on the next tick. Break parameters read as decimal digits: 0x10 is row 10, 0x20 row 20 and
    // 0x70 row 70.
    Start(Song3m({c.events, {}, {}}, {0, 1, 2}, 1));
    Ticks(3);
    EXPECT_EQ(Pos(), Position(0, 2));
    EXPECT_EQ(Trace(2), c.after_row_two);
    Reboot();
  }
}

TEST_F(TickTest, JumpToAnEndMarkerContinuesAtOrderZero) {
  // B01 on row 1 jumps to order 1, the end marker, so play goes on at order 0 and rows 0 and 1
  // repeat.
  Start(Song3m({{{1, 0, -1, 0, -1, kB, 1}}, {}}, {0, 255, 1}, 1));
  EXPECT_EQ(Trace(4), (std::vector<Position>{{0, 0}, {0, 1}, {0, 0}, {0, 1}}));
}

TEST_F(TickTest, SkipMarkersArePassedOver) {
  // Order 0 and 2 are skip markers, passed over at the start, on the way and after the wrap.
  Start(Song3m({{}, {}}, {254, 0, 254, 1}, 1));
  // The first tick already passes order 0's marker and reads order 1.
  EXPECT_EQ(Trace(1), (std::vector<Position>{{1, 0}}));
  Ticks(63);
  EXPECT_EQ(Pos(), Position(1, 63));
  // After order 1's last row, order 2's marker is passed and order 3 begins.
  EXPECT_EQ(Trace(1), (std::vector<Position>{{3, 0}}));
  Ticks(63);
  // With no end marker, the last order wraps to order 0, itself a skip marker, so play lands on
  // order 1.
  EXPECT_EQ(Trace(3), (std::vector<Position>{{1, 0}, {1, 1}, {1, 2}}));
}

// The rows read, in order, for enough ticks to play a song's first pass and its second; the
// position the scenes see never leaves the song.
std::vector<Position> RowsRead(int ticks) {
  // OnRowRead is given a lambda without captures, so the lambda reaches the local vector through
  // this static pointer. Both are reset before returning, so no later row read writes into a
  // vector that no longer exists.
  static std::vector<Position>* rows = nullptr;
  std::vector<Position> out;
  rows = &out;
  OnRowRead = [](std::uint8_t order, std::uint8_t row) { rows->emplace_back(order, row); };
  for (int i = 0; i < ticks; ++i) {
    Tick();
    // The bound is at least 1, so an empty order list still allows order 0.
    EXPECT_LT(CurrentOrder, std::max<std::uint16_t>(Song.header.OrderCount, 1))
        << "after tick " << i;
  }
  OnRowRead = nullptr;
  rows = nullptr;
  return out;
}

// Rows first..last of an order, appended to a sequence.
void Append(std::vector<Position>& to, int order, int first, int last) {
  for (int r = first; r <= last; ++r) to.emplace_back(order, r);
}

TEST_F(TickTest, OrderListCasesOverTwoPasses) {
  struct Case {
    std::string name;
    std::vector<std::uint8_t> bytes;
    std::string file;
    int speed;
    std::vector<Position> rows;  // two passes
  };
  std::vector<Case> cases;
  {
    Case c{
        "[254, 0, 1, 255]: the skip marker is passed over after the wrap too", {}, "a.s3m", 1, {}};
    // Both passes play orders 1 and 2, and the wrap passes order 0's marker again.
    c.bytes = Song3m({{}, {}}, {254, 0, 1, 255}, 1).Bytes();
    for (int pass = 0; pass < 2; ++pass) {
      Append(c.rows, 1, 0, 63);
      Append(c.rows, 2, 0, 63);
    }
    cases.push_back(c);
  }
  for (const int speed : {1, 2}) {
    // Song length 1; F0s and D05 on row 10 of the last (only) order.
    ModBuilder mod;
    mod.samples[0].length_words = 50;
    // Cell takes pattern, row and channel, then period, sample, effect and parameter. F sets the
    // speed on row 0, and D05 on row 10 breaks to row 5 of order 0 again, the only order, so rows
    // 5 to 10 repeat.
    mod.Cell(0, 0, 0, 0, 0, 0xF, static_cast<std::uint8_t>(speed));
    mod.Cell(0, 10, 1, 0, 0, 0xD, 0x05);
    Case c{"a MOD of length 1 breaking on its last order at speed " + std::to_string(speed),
           mod.Bytes(),
           "b.mod",
           speed,
           {}};
    Append(c.rows, 0, 0, 10);
    Append(c.rows, 0, 5, 10);
    Append(c.rows, 0, 5, 10);
    cases.push_back(c);
  }
  {
    Case c{"a jump to a skip marker goes on past it", {}, "c.s3m", 1, {}};
    // B01 on row 3 jumps to order 1, a skip marker, so order 2 follows. Order 3 ends the pass, and
    // the second pass starts at order 0.
    c.bytes = Song3m({{{3, 0, -1, 0, -1, kB, 1}}, {}}, {0, 254, 1, 255}, 1).Bytes();
    for (int pass = 0; pass < 2; ++pass) {
      Append(c.rows, 0, 0, 3);
      Append(c.rows, 2, 0, 63);
    }
    cases.push_back(c);
  }
  for (const int speed : {1, 2}) {
    // The break's target is the end marker, that is order 0; row 70 is past its end, so play
    // goes on at row 0 of the order after it, at any speed.
    Case c{"a break to row 70 just before an end marker at speed " + std::to_string(speed),
           {},
           "d.s3m",
           speed,
           {}};
    // Order 1 plays pattern 1, with C70 on row 5. The target wraps to order 0, and row 70 beyond
    // 63 carries on to row 0 of order 1, so rows 0 to 5 of order 1 repeat.
    c.bytes =
        Song3m({{}, {{5, 0, -1, 0, -1, kC, 0x70}}}, {0, 1, 255}, static_cast<std::uint8_t>(speed))
            .Bytes();
    Append(c.rows, 0, 0, 63);
    Append(c.rows, 1, 0, 5);
    Append(c.rows, 1, 0, 5);
    Append(c.rows, 1, 0, 5);
    cases.push_back(c);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start(c.bytes, c.file);
    // Each row lasts speed ticks, so rows times speed ticks read exactly the expected rows.
    const std::vector<Position> rows = RowsRead(static_cast<int>(c.rows.size()) * c.speed);
    EXPECT_EQ(rows, c.rows);
    Reboot();
    ResetPlayerState();
  }
}

TEST_F(TickTest, SpeedZeroHaltsEverything) {
  // T00 is on row 1, and a note for channel 1 is on row 2. At speed 2, row 1 is read on tick 3.
  Start(Song3m({{{1, 0, -1, 0, -1, kT, 0}, {2, 1, kC4, 1}}}, {0}, 2));
  Ticks(3);
  ASSERT_EQ(Playback.Speed, 0) << "T00 sets speed 0";
  ClearFlags();
  const std::uint8_t tick_in_row = Playback.TickInRow;
  // With speed 0 no tick advances the position or TickInRow, so channel 1's note on row 2 is never
  // read.
  EXPECT_EQ(Trace(20), std::vector<Position>(20, Position(0, 1)));
  EXPECT_EQ(Playback.TickInRow, tick_in_row);
  EXPECT_EQ(Voices[1].Flags, 0) << "no row read, no effect run";
}

// --- Pattern store calls ---------------------------------------------------------------

struct StoreCalls {
  std::vector<int> prefetched;  // per call; -1 separates ticks
  std::vector<int> acquired;
  std::vector<int> released;
};
// The recorders are plain functions stored in PatternStore, so the calls they record and the ops
// they forward to live at namespace scope.
StoreCalls calls;
PatternStoreOps real_store;

void RecordPrefetch(std::uint16_t p) {
  calls.prefetched.push_back(p);
  // Forwarding keeps the store doing its work while the calls are recorded.
  real_store.Prefetch(p);
}
void RecordAcquire(std::uint16_t p) {
  calls.acquired.push_back(p);
  real_store.Acquire(p);
}
void RecordRelease(std::uint16_t p) {
  calls.released.push_back(p);
  real_store.Release(p);
}

class StoreCallTest : public TickTest {
 protected:
  void RecordStore() {
    // The ops in place when RecordStore runs are saved before being replaced, and the recorders
    // forward to them.
    calls = {};
    real_store = PatternStore;
    PatternStore.Prefetch = RecordPrefetch;
    PatternStore.Acquire = RecordAcquire;
    PatternStore.Release = RecordRelease;
  }
  // The prefetches of each of n ticks.
  std::vector<std::vector<int>> PrefetchesPerTick(int n) {
    std::vector<std::vector<int>> out;
    for (int i = 0; i < n; ++i) {
      // Cleared before each tick so each entry lists only that tick's prefetches.
      calls.prefetched.clear();
      Tick();
      out.push_back(calls.prefetched);
    }
    return out;
  }
};

TEST_F(StoreCallTest, PrefetchNamesThePatternOfTheNextRow) {
  // Order 0 plays pattern 1 and order 1 pattern 0, so the two cannot be confused.
  Start(Song3m({{}, {}}, {1, 0, 255}, 1));
  RecordStore();
  using Calls = std::vector<std::vector<int>>;
  // At speed 1 every tick reads a row and prefetches the pattern of the row after it, which for
  // order 0's rows is pattern 1.
  EXPECT_EQ(PrefetchesPerTick(2), (Calls{{1}, {1}}));
  // 2 + 61 ticks reach row 62.
  Ticks(61);
  ASSERT_EQ(Pos(), Position(0, 62));
  EXPECT_EQ(PrefetchesPerTick(2), (Calls{{0}, {0}})) << "row 63, then row 0 of order 1";
  Ticks(62);
  ASSERT_EQ(Pos(), Position(1, 62));
  EXPECT_EQ(PrefetchesPerTick(2), (Calls{{1}, {1}})) << "the end marker wraps to order 0";
}

TEST_F(StoreCallTest, PrefetchAfterABreakNamesTheTargetTwice) {
  // Order 0 plays pattern 1, whose row 3 holds C00, a break to row 0 of order 1, which plays
  // pattern 0.
  Start(Song3m({{}, {{3, 0, -1, 0, -1, kC, 0x00}}}, {1, 0, 255}, 3));
  RecordStore();
  using Calls = std::vector<std::vector<int>>;
  Ticks(9);
  ASSERT_EQ(Pos(), Position(0, 2));
  // At speed 3, each of row 3's three ticks prefetches pattern 0 twice, and the first tick of the
  // target row prefetches it once.
  EXPECT_EQ(PrefetchesPerTick(4), (Calls{{0, 0}, {0, 0}, {0, 0}, {0}}));
}

TEST_F(StoreCallTest, EachReadRowIsAcquiredAndReleased) {
  // Order 0 plays pattern 1, whose row 1 holds SE2, a pattern delay.
  Start(Song3m({{}, {{1, 0, -1, 0, -1, kS, 0xE2}}}, {1, 0, 255}, 2));
  RecordStore();
  Ticks(2 * 3);
  // Six ticks at speed 2 read row 0 and row 1 once each, and the delayed repeats of row 1 acquire
  // nothing more.
  EXPECT_EQ(calls.acquired, (std::vector<int>{1, 1}));
  EXPECT_EQ(calls.released, calls.acquired);
}

// --- Reading rows ----------------------------------------------------------------------

TEST_F(TickTest, PatternDelayRepeatsARowWithoutRereadingIt) {
  // SE2 on row 1 holds that row for two more rows' worth of ticks: at speed 2, six ticks after row
  // 0's two.
  Start(Song3m({{{1, 0, kC4, 1, -1, kS, 0xE2}}}, {0}, 2));
  Ticks(2);
  int triggers = 0;
  std::vector<Position> positions;
  for (int i = 0; i < 3 * 2; ++i) {
    ClearFlags();
    Tick();
    if (Voices[0].Flags & Trigger) ++triggers;
    positions.push_back(Pos());
  }
  // The note on row 1 triggers only on its first reading.
  EXPECT_EQ(triggers, 1);
  EXPECT_EQ(positions, std::vector<Position>(6, Position(0, 1)));
  // The next tick reads row 2.
  EXPECT_EQ(Trace(1), (std::vector<Position>{{0, 2}}));
}

TEST_F(TickTest, NoteTriggersWithTheInstrumentsVolumeAndPeriod) {
  // Instrument 1 plays at its default 40, and E-4 at 8363 Hz is 1356. Channel 1's C-5 with
  // instrument 2 gets 856, and the volume column's 30 instead of 50.
  Start(Song3m({{{0, 0, kE4, 1}, {0, 1, kC5, 2, 30}}}, {0}, 6));
  Tick();
  const VoiceState& v0 = Voices[0];
  EXPECT_EQ(v0.Flags, Trigger);
  EXPECT_EQ(v0.InstrumentNo, 1);
  EXPECT_EQ(v0.Period, 1356u);
  EXPECT_EQ(v0.Volume, 40);
  EXPECT_EQ(v0.StartOffset, 0);
  EXPECT_EQ(Channels[0].Period, 1356);
  // A plain note also sets the tone portamento target to its own period.
  EXPECT_EQ(Channels[0].TargetPeriod, 1356);
  EXPECT_EQ(Channels[0].BaseNote, kE4);
  EXPECT_EQ(Voices[1].Period, 856u);
  EXPECT_EQ(Voices[1].Volume, 30) << "the volume column";
  EXPECT_EQ(Channels[1].Volume, 30);
}

// Row 0 sets the channel up with instrument 1 at volume 20; row 1 holds the case's cell.
TEST_F(TickTest, InstrumentResolution) {
  struct Case {
    std::string name;
    S3mEvent cell;
    std::uint8_t flags;
    std::uint8_t instrument;
    std::uint32_t period;
    std::uint16_t volume;
  };
  // Note 255 in a cell is no note, and 40 and 50 are the default volumes of instruments 1 and 2.
  // Instrument 120 names nothing, so the channel keeps row 0's 20.
  const std::vector<Case> cases = {
      {"same instrument alone: volume reset, no trigger",
       {1, 0, 255, 1},
       VolumeChanged,
       1,
       1712,
       40},
      {"other instrument alone: triggered at the channel's period",
       {1, 0, 255, 2},
       Trigger,
       2,
       1712,
       50},
      {"instrument without a sample and a note: the old one plays",
       {1, 0, kE4, 3},
       Trigger,
       1,
       1356,
       40},
      {"instrument without a sample alone: the old one's volume",
       {1, 0, 255, 3},
       Trigger,
       1,
       1712,
       40},
      {"instrument above 99: names none", {1, 0, 255, 120}, 0, 1, 1712, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Row 0 gives channel 0 a C-4 with instrument 1 and volume column 20. At speed 1 the case's
    // row 1 is read on the second tick.
    S3mBuilder song = Song3m({{{0, 0, kC4, 1, 20}, c.cell}}, {0}, 1);
    S3mSample empty;
    empty.type = 0;
    // The appended sample becomes instrument 3, the one without a sample that the cases name.
    song.instruments.push_back(empty);
    Start(song);
    Tick();
    ASSERT_EQ(Channels[0].Volume, 20);
    ClearFlags();
    Tick();
    EXPECT_EQ(Voices[0].Flags, c.flags);
    EXPECT_EQ(Voices[0].InstrumentNo, c.instrument);
    EXPECT_EQ(Channels[0].InstrumentNo, c.instrument);
    EXPECT_EQ(Voices[0].Period, c.period);
    EXPECT_EQ(Channels[0].Volume, c.volume);
    EXPECT_EQ(Voices[0].Volume, c.volume);
    Reboot();
  }
}

TEST_F(TickTest, NoteOffHoldsForItsRowThenTheNoteReturns) {
  // Note 254 on row 1 is the note off, and at speed 1 each Tick reads one row.
  Start(Song3m({{{0, 0, kE4, 1}, {1, 0, 254, 0}}}, {0}, 1));
  Tick();
  ClearFlags();
  Tick();
  // The off shows in Note for its own row while BaseNote keeps E-4. The next, empty row restores
  // it to Note without a trigger.
  EXPECT_EQ(Channels[0].Note, kNoteOff);
  EXPECT_EQ(Channels[0].BaseNote, kE4);
  EXPECT_TRUE(Voices[0].Flags & StopVoice);
  EXPECT_FALSE(Voices[0].Flags & Trigger);
  ClearFlags();
  Tick();
  EXPECT_EQ(Channels[0].Note, kE4);
  EXPECT_EQ(Voices[0].Flags, 0);
}

TEST_F(TickTest, TonePortamentoWithANoteOnlySetsTheTarget) {
  // With G10, row 1's C-5 only becomes the target, 856, while the period stays C-4's on the row's
  // first tick.
  Start(Song3m({{{0, 0, kC4, 1}, {1, 0, kC5, 1, -1, kG, 0x10}}}, {0}, 6));
  Ticks(6);
  ClearFlags();
  Tick();
  EXPECT_FALSE(Voices[0].Flags & Trigger);
  EXPECT_EQ(Channels[0].TargetPeriod, 856);
  EXPECT_EQ(Channels[0].Period, 1712);
  EXPECT_EQ(Voices[0].Period, 1712u);
  EXPECT_EQ(Channels[0].Note, kC5);
}

TEST_F(TickTest, StartOffsets) {
  struct Case {
    std::string name;
    int param;
    std::uint16_t offset;
  };
  // O's parameter counts 256-byte steps: 0x02 is 512, and 0x10 is 4096, held to the sample's 1000
  // bytes.
  const std::vector<Case> cases = {{"within the sample", 0x02, 512},
                                   {"beyond the sample: its length", 0x10, 1000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start(Song3m({{{0, 0, kC4, 1, -1, kO, c.param}}}, {0}, 6));
    Tick();
    EXPECT_TRUE(Voices[0].Flags & Trigger);
    EXPECT_EQ(Voices[0].StartOffset, c.offset);
    // The command stays in the channel after its row is read.
    EXPECT_EQ(Channels[0].Command, kSampleOffset);
    Reboot();
  }
}

TEST_F(TickTest, ModSamplesStartAtByteTwoWhenLongerThanTwo) {
  ModBuilder mod;
  // length_words counts 2-byte words, so 100 words is 200 bytes and starts at byte 2, while 1 word
  // is 2 bytes and starts at 0.
  mod.samples[0].length_words = 100;
  mod.samples[1].length_words = 1;
  // Both cells sit on pattern 0, row 0, in channels 0 and 1, at period 428 with samples 1 and 2.
  mod.Cell(0, 0, 0, 428, 1).Cell(0, 0, 1, 428, 2);
  Start(mod.Bytes(), "song.mod");
  Tick();
  EXPECT_EQ(Voices[0].Flags & Trigger, Trigger);
  EXPECT_EQ(Voices[0].StartOffset, 2);
  EXPECT_EQ(Voices[1].Flags & Trigger, Trigger);
  EXPECT_EQ(Voices[1].InstrumentNo, 2);
  EXPECT_EQ(Voices[1].StartOffset, 0);
}

TEST_F(TickTest, NoteDelayTakesThePitchAtOnceButDoesNotTrigger) {
  // Row 1 holds E-4 with instrument 2 and SD2.
  Start(Song3m({{{0, 0, kC4, 1}, {1, 0, kE4, 2, -1, kS, 0xD2}}}, {0}, 6));
  Ticks(6);
  ClearFlags();
  Tick();
  // The pitch 1356, instrument 2 and its volume 50 are taken on the row's first tick, while the
  // trigger waits for tick 3.
  EXPECT_FALSE(Voices[0].Flags & Trigger);
  EXPECT_TRUE(Voices[0].Flags & VolumeChanged);
  EXPECT_EQ(Voices[0].Period, 1356u);
  EXPECT_EQ(Voices[0].InstrumentNo, 2);
  EXPECT_EQ(Voices[0].Volume, 50);
}

TEST_F(TickTest, NoteCutAtOnceStopsInsteadOfTriggering) {
  // SC0 cuts on the note's own first tick, so the voice gets StopVoice in place of the trigger.
  Start(Song3m({{{0, 0, kC4, 1, -1, kS, 0xC0}}}, {0}, 6));
  Tick();
  EXPECT_TRUE(Voices[0].Flags & StopVoice);
  EXPECT_FALSE(Voices[0].Flags & Trigger);
}

TEST_F(TickTest, FinetuneCommandChangesTheRateForItsRowOnly) {
  // S3M S27 becomes finetune 7 (8757 Hz).
  Start(Song3m({{{0, 0, kC4, 1, -1, kS, 0x27}, {1, 0, kC4, 1}}}, {0}, 1));
  Tick();
  // 1712 * 8363 / 8757 truncates to 1634. Row 1 has no S command, so its C-4 returns to 1712.
  EXPECT_EQ(Voices[0].Period, 1634u);
  Tick();
  EXPECT_EQ(Voices[0].Period, 1712u);
}

// --- Periods ---------------------------------------------------------------------------

TEST(PeriodForNote, Values) {
  struct Case {
    std::uint8_t note;
    std::uint32_t rate;
    std::uint16_t period;
  };
  // C-4, A-4, C-5, C-4 at finetune 7; semitone nibbles 12..15 read as C; no rate or a tiny
  // one gives the longest period, high octaves the shortest; wide rates divide at full width.
  const Case cases[] = {
      {0x40, 8363, 1712}, {0x49, 8363, 1016},  {0x50, 8363, 856}, {0x40, 8757, 1634},
      {0x4C, 8363, 1712}, {0x4F, 8363, 1712},  {0x5D, 8757, 817}, {0x00, 8363, 27392},
      {0x40, 0, 32000},   {0x40, 1, 32000},    {0x90, 8363, 53},  {0xF0, 8363, 5},
      {0x40, 16726, 856}, {0x40, 100000, 143},
  };
  // C-4 at 8363 Hz is 1712, shifted by octave and scaled by 8363 over the rate. So 0x00 is 1712 *
  // 16 = 27392 and 0x90 is 27392 >> 9 = 53, while 16726 halves C-4 to 856 and 100000 gives 143.
  // Results are held within 5 to 32000, so rates 0 and 1 and octave 15 hit the limits.
  for (const Case& c : cases) {
    EXPECT_EQ(PeriodForNote(c.note, c.rate), c.period)
        << "note " << std::hex << int{c.note} << std::dec << " rate " << c.rate;
  }
}

}  // namespace
}  // namespace korvai::player
