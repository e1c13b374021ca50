// RowCommands: positions set by jumps, breaks and loops, speed, tempo and global volume,
// volumes and panning, fine slides, and the parameter memories that prepare the tick effects.
#include <gtest/gtest.h>

#include <array>

#include <cstdint>
#include <ostream>
#include <vector>

#include "player/output/control.h"
#include "player/sequencer/row_commands.h"
#include "player/sequencer/tick.h"
#include "player/song/song.h"
#include "support/mod_builder.h"
#include "support/s3m_builder.h"
#include "support/song_fixture.h"

namespace korvai::player {
namespace {

using testing::ModBuilder;
using testing::S3mBuilder;
using testing::S3mEvent;
using testing::S3mPattern;
using testing::S3mSample;

// S3M command letters as the file numbers them.
constexpr int A = 1, B = 2, C = 3, D = 4, E = 5, F = 6, G = 7, H = 8, J = 10, K = 11, L = 12,
              O = 15, S = 19, T = 20, V = 22, X = 24;

// The marker an applied extra-fine slide down leaves.
constexpr int kExtraFinePortaDownDone = 19;

// One effect in a MOD cell without a note.
struct ModEffect {
  // Drives RowCommands directly, or whole Ticks, over small S3M and MOD songs built in memory. It
  // checks the playback state (next order and row, pending break, loop, speed, tempo, global
  // volume), each channel's command, parameter and memories, and the voice values and flags left
  // behind. RunRow sets the current order and row and clears every voice's flags first. Positions
  // follows the position tick by tick, and RowsPlayed follows rows through breaks and loops within
  // order 0. StartS3m loads through the fixture's Start and then forces four channels.
  int row = 0;
  int channel = 0;
  std::uint8_t effect = 0;
  std::uint8_t param = 0;
};

class RowCommandsTest : public testing::SongTest {
 protected:
  // Patterns 0.. in order, each played once; four channels.
  void StartS3m(const std::vector<std::vector<S3mEvent>>& patterns, std::uint8_t speed = 6) {
    S3mBuilder s3m;
    s3m.speed = speed;
    S3mSample sample;
    // Instrument 1 gets volume 48, which notes in these tests pick up;
    // PatternDelayDoesNotRepeatFineSlides starts channel 1 at 48 this way.
    sample.data.assign(100, 128);
    sample.volume = 48;
    s3m.instruments.push_back(sample);
    // The builder's default pattern and order are dropped so pattern p sits at order p, each
    // played once.
    s3m.patterns.clear();
    s3m.orders.clear();
    for (std::size_t p = 0; p < patterns.size(); ++p) {
      s3m.patterns.push_back(S3mPattern::FromEvents(patterns[p]));
      s3m.orders.push_back(static_cast<std::uint8_t>(p));
    }
    Start(s3m);
    // Set after Start so RowCommands covers channels 0..3, whatever count the load itself left.
    Song.header.NumChannels = 4;
  }

  void StartMod(const std::vector<ModEffect>& effects) {
    ModBuilder mod;
    mod.samples[0].length_words = 50;
    mod.samples[0].volume = 48;
    mod.Cell(0, 63, 0, 0, 0);  // makes pattern 0 exist even without effects
    for (const ModEffect& e : effects) mod.Cell(0, e.row, e.channel, 0, 0, e.effect, e.param);
    Start(mod.Bytes(), "song.mod");
  }

  // Runs the commands of one row as its first tick would, with the voices' flags cleared.
  void RunRow(std::uint8_t order, std::uint8_t row) {
    CurrentOrder = order;
    CurrentRow = row;
    // With the flags cleared, a flags check after RunRow sees what this one row set, not what
    // earlier rows set.
    for (VoiceState& v : Voices) v.Flags = 0;
    RowCommands();
  }

  struct Position {
    int order = 0;
    int row = 0;
    friend bool operator==(const Position&, const Position&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Position& p) {
      return out << "(" << p.order << "," << p.row << ")";
    }
  };
  // The position the scenes see after each of `count` whole ticks.
  std::vector<Position> Positions(int count) {
    std::vector<Position> seen;
    for (int k = 0; k < count; ++k) {
      // Reading after Tick records the position once that tick is done, so a jump shows in the
      // entry for the tick after the row that holds it.
      Tick();
      seen.push_back({CurrentOrder, CurrentRow});
    }
    return seen;
  }

  // Plays rows of order 0 from row 0 the way the row boundary follows NextRow, and returns
  // the rows run.
  std::vector<int> RowsPlayed(int count) {
    std::vector<int> rows;
    std::uint8_t row = 0;
    for (int k = 0; k < count; ++k) {
      RunRow(0, row);
      rows.push_back(row);
      // Without a pending break the next row is row + 1. The order never changes here, so only
      // breaks and loops steer this helper.
      row = Playback.BreakPending != 0 ? Playback.NextRow : static_cast<std::uint8_t>(row + 1);
    }
    return rows;
  }
};

// One row of order 1 and the next position it should leave. S3M events list row, channel, note,
// instrument, volume, command and parameter, with -1 filling the note and volume places here.
struct PositionCase {
  const char* name;
  std::vector<S3mEvent> row0;
  int next_order;
  int next_row;
  int break_pending;
};

TEST_F(RowCommandsTest, JumpsAndBreaksSetTheNextPosition) {
  // Worked: B02 with C12 gives order 2 and row 12, because the break parameter is read as two
  // decimal digits (0x12 → 12, 0x99 → 99). With two breaks, channel 3's C10 (→ 10) wins over
  // channel 0's. A break alone moves to order 2, the one after order 1. Row 64 is kept as written.
  // B04, past the four orders, leaves the next position at the current (1, 0) with nothing
  // pending.
  const std::vector<PositionCase> cases = {
      {"jump then break", {{0, 0, -1, 0, -1, B, 2}, {0, 1, -1, 0, -1, C, 0x12}}, 2, 12, 1},
      {"break then jump", {{0, 0, -1, 0, -1, C, 0x12}, {0, 1, -1, 0, -1, B, 2}}, 2, 12, 1},
      {"jump alone", {{0, 2, -1, 0, -1, B, 3}}, 3, 0, 1},
      {"two breaks: last row wins",
       {{0, 0, -1, 0, -1, C, 0x05}, {0, 3, -1, 0, -1, C, 0x10}},
       2,
       10,
       1},
      {"break above 63", {{0, 0, -1, 0, -1, C, 0x64}}, 2, 64, 1},
      {"break as decimal digits", {{0, 0, -1, 0, -1, C, 0x99}}, 2, 99, 1},
      {"jump past the order list", {{0, 0, -1, 0, -1, B, 4}}, 1, 0, 0},
  };
  for (const PositionCase& k : cases) {
    SCOPED_TRACE(k.name);
    // Four patterns at orders 0..3 with the tested events in pattern 1, so RunRow(1, 0) reads them
    // with room to jump forward.
    StartS3m({{}, k.row0, {}, {}});
    RunRow(1, 0);
    EXPECT_EQ(Playback.NextOrder, k.next_order);
    EXPECT_EQ(Playback.NextRow, k.next_row);
    EXPECT_EQ(Playback.BreakPending, k.break_pending);
  }
}

TEST_F(RowCommandsTest, JumpTargetsAsTheTicksShowThem) {
  // Speed 2. The target shows one tick after the commanding row is read and is read at the
  // next boundary; a break row above 63 shows as it is, then moves on an order.
  StartS3m(
      {{{1, 0, -1, 0, -1, B, 2}, {1, 1, -1, 0, -1, C, 0x05}}, {}, {{6, 0, -1, 0, -1, C, 0x64}}, {}},
      2);
  // Trace at speed 2: ticks 1–2 play (0,0). Tick 3 reads row 1 (B02, C05), and tick 4 already
  // shows (2,5). Tick 7 reads row 6's C64 and tick 8 shows (3,64). At tick 9 there is no order
  // after 3, so play starts again at (0,0) and the cycle repeats.
  EXPECT_EQ(Positions(14), (std::vector<Position>{{0, 0},
                                                  {0, 0},
                                                  {0, 1},
                                                  {2, 5},
                                                  {2, 5},
                                                  {2, 5},
                                                  {2, 6},
                                                  {3, 64},
                                                  {0, 0},
                                                  {0, 0},
                                                  {0, 1},
                                                  {2, 5},
                                                  {2, 5},
                                                  {2, 5}}));
}

TEST_F(RowCommandsTest, SpeedZeroStopsTheSong) {
  // Row 1 sets speed 0; row 2 would set tempo 0x40.
  StartS3m({{{1, 0, -1, 0, -1, T, 0}, {2, 0, -1, 0, -1, T, 0x40}}}, 2);
  const std::vector<Position> seen = Positions(12);
  // From tick 3 the song stays on row 1 and never reads row 2, so the tempo keeps its starting
  // 125.
  EXPECT_EQ(seen.back(), (Position{0, 1}));
  EXPECT_EQ(seen[2], (Position{0, 1}));
  EXPECT_EQ(Playback.Tempo, 125);
}

TEST_F(RowCommandsTest, PatternDelayDoesNotRepeatFineSlides) {
  // Speed 2; row 1 holds fine slides of pitch and volume and a pattern delay of 2 rows.
  StartS3m({{{0, 0, 0x40, 1},
             {0, 1, 0x40, 1},
             {1, 0, -1, 0, -1, E, 0xF1},
             {1, 1, -1, 0, -1, D, 0xF2},
             {1, 2, -1, 0, -1, S, 0xE2},
             {3, 0, -1, 0, -1, E, 0xF1}}},
           2);
  struct Expected {
    int row;
    int period;
    int volume;
  };
  // Row 1 runs its 2 ticks plus 2 × 2 delay ticks, ticks 3–8. Its EF1 moves the period once, by 4
  // (1712 → 1716), and DF2 the volume once, by 2 (48 → 46), with the repeats adding nothing. Row
  // 3's EF1 then gives 1720 on tick 11.
  const std::vector<Expected> per_tick = {
      {0, 1712, 48}, {0, 1712, 48}, {1, 1716, 46}, {1, 1716, 46}, {1, 1716, 46}, {1, 1716, 46},
      {1, 1716, 46}, {1, 1716, 46}, {2, 1716, 46}, {2, 1716, 46}, {3, 1720, 46}};
  for (std::size_t t = 0; t < per_tick.size(); ++t) {
    SCOPED_TRACE(::testing::Message() << "tick " << t + 1);
    Tick();
    EXPECT_EQ(CurrentRow, per_tick[t].row);
    EXPECT_EQ(Channels[0].Period, per_tick[t].period);
    EXPECT_EQ(Voices[0].Period, static_cast<std::uint32_t>(per_tick[t].period));
    EXPECT_EQ(Channels[1].Volume, per_tick[t].volume);
  }
}

TEST_F(RowCommandsTest, EachRowStartsWithThePositionUnchanged) {
  StartS3m({{{0, 0, -1, 0, -1, C, 0x20}, {0, 1, -1, 0, -1, S, 0xE3}}});
  RunRow(0, 0);
  EXPECT_EQ(Playback.PatternDelay, 3);
  // Row 0 left a break to row 20 and a delay of 3. The empty row 1 sets the next position to
  // itself, (0, 1), and clears both.
  RunRow(0, 1);
  EXPECT_EQ(Playback.NextOrder, 0);
  EXPECT_EQ(Playback.NextRow, 1);
  EXPECT_EQ(Playback.BreakPending, 0);
  EXPECT_EQ(Playback.PatternDelay, 0);
}

TEST_F(RowCommandsTest, PatternLoopsPlayTheirRowsCountPlusOneTimes) {
  // SB0 on row 1, SB2 on row 3, then SB1 on row 5 with no new start: back to row 0. The
  // loop state is one for the whole song, so SB2 then finds SB1's spent loop still active
  // and ends it instead of looping again.
  StartS3m({{{1, 0, -1, 0, -1, S, 0xB0}, {3, 1, -1, 0, -1, S, 0xB2}, {5, 2, -1, 0, -1, S, 0xB1}}});
  // Worked: SB0 sets the start at row 1 and SB2 on row 3 sends play back twice, so rows 1–3 play 2
  // + 1 = 3 times before row 4.
  EXPECT_EQ(RowsPlayed(20),
            (std::vector<int>{0, 1, 2, 3, 1, 2, 3, 1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 5, 0, 1}));
}

TEST_F(RowCommandsTest, PatternLoopOnRowZeroRepeatsIt) {
  StartS3m({{{0, 0, -1, 0, -1, S, 0xB2}}});
  // SB2 on row 0 is both the start and the end of its loop: row 0 plays 2 + 1 times, and then no
  // loop is active.
  EXPECT_EQ(RowsPlayed(5), (std::vector<int>{0, 0, 0, 1, 2}));
  EXPECT_EQ(Playback.LoopActive, 0);
}

TEST_F(RowCommandsTest, SpeedTempoAndGlobalVolume) {
  struct Case {
    int command;
    int param;
    int speed;
    int tempo;
    int global_volume;
  };
  // Worked: T below 0x20 sets the speed (0x1F → 31) and from 0x20 up sets the tempo (0x20 → 32,
  // 0xFF → 255). A03 sets speed 3. V sets the global volume up to 0x40 = 64, while 0x41 and 0xFF
  // leave the 0x30 = 48 from row 0.
  const std::vector<Case> cases = {
      {T, 0x00, 0, 125, 48},  // speed 0 halts the song
      {T, 0x1F, 31, 125, 48}, {T, 0x20, 6, 32, 48},  {T, 0xFF, 6, 255, 48},
      {A, 0x03, 3, 125, 48},  {V, 0x40, 6, 125, 64}, {V, 0x41, 6, 125, 48},
      {V, 0xFF, 6, 125, 48},  {V, 0x00, 6, 125, 0},  {V, 0x20, 6, 125, 32},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::Message() << "command " << k.command << " param " << k.param);
    // Row 0 sets the global volume to 0x30 on channel 1, so a refused V value shows as 48
    // remaining. Row 1 carries the tested command on channel 2.
    StartS3m({{{0, 1, -1, 0, -1, V, 0x30}, {1, 2, -1, 0, -1, k.command, k.param}}});
    RunRow(0, 0);
    ASSERT_EQ(Playback.GlobalVolume, 0x30);
    RunRow(0, 1);
    EXPECT_EQ(Playback.Speed, k.speed);
    EXPECT_EQ(Playback.Tempo, k.tempo);
    EXPECT_EQ(Playback.GlobalVolume, k.global_volume);
  }
}

TEST_F(RowCommandsTest, TempoSetsTheOutputsTickTiming) {
  // Timer ticks in 100-microsecond units, rounded; mixer ticks in samples at 22222 Hz.
  const std::vector<std::array<int, 3>> cases = {{125, 200, 444}, {32, 781, 1736}, {255, 98, 217}};
  for (const auto& [tempo, tick_length, samples] : cases) {
    StartS3m({{{0, 0, -1, 0, -1, T, tempo}}});
    RunRow(0, 0);
    EXPECT_EQ(TickLength, tick_length) << tempo;
    EXPECT_EQ(SamplesPerTick, samples) << tempo;
  }
}

TEST_F(RowCommandsTest, VoiceVolumesFollowTheGlobalVolumeOfEarlierChannels) {
  // Channel 0 lowers the global volume before the volume columns of later channels.
  StartS3m({{{0, 2, -1, 0, 40}, {0, 0, -1, 0, -1, V, 32}, {0, 1, -1, 0, 40}, {0, 3, -1, 0, 99}}});
  // Voice volume is channel volume × global volume / 64: 40 × 32 / 64 = 20, and 64 × 32 / 64 = 32.
  RunRow(0, 0);
  EXPECT_EQ(Channels[1].Volume, 40);
  EXPECT_EQ(Voices[1].Volume, 20);
  EXPECT_EQ(Voices[1].Flags, VolumeChanged);
  EXPECT_EQ(Voices[2].Volume, 20);    // channels run in order 0..3, not in event order
  EXPECT_EQ(Channels[3].Volume, 64);  // a volume column above 64 is 64
  EXPECT_EQ(Voices[3].Volume, 32);
}

TEST_F(RowCommandsTest, S3mVolumeSlideFineAndNormalForms) {
  struct Case {
    int param;
    int command;  // after the row
    int stored_param;
    int delta;
    int volume;  // starting from 32
  };
  // Worked from volume 32: DFF and DF3 are fine slides down by 15 and 3, done on the row (17, 29),
  // and D3F is a fine slide up by 3 (35). D23 has both nibbles set and keeps only the down slide,
  // stored as 0x03.
  const std::vector<Case> cases = {
      {0x0F, kVolumeSlide, 0x0F, -15, 32},   // D0F slides down per tick
      {0xF0, kVolumeSlide, 0xF0, 15, 32},    // DF0 slides up per tick
      {0xFF, kS3mVolumeSlide, 0xFF, 0, 17},  // DFF: fine down by 15
      {0xF3, kS3mVolumeSlide, 0xF3, 0, 29},  // fine down
      {0x3F, kS3mVolumeSlide, 0x3F, 0, 35},  // fine up
      {0x23, kVolumeSlide, 0x03, -3, 32},    // both nibbles: down by x
      {0x40, kVolumeSlide, 0x40, 4, 32},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::Message() << "D" << std::hex << k.param);
    // Pattern 0 sets volume 32 on channel 0. In pattern 1, row 0 holds the tested D and row 1 a
    // D00.
    StartS3m({{{0, 0, -1, 0, 32}}, {{0, 0, -1, 0, -1, D, k.param}, {1, 0, -1, 0, -1, D, 0}}});
    RunRow(0, 0);
    RunRow(1, 0);
    EXPECT_EQ(Channels[0].Command, k.command);
    EXPECT_EQ(Channels[0].Param, k.stored_param);
    EXPECT_EQ(Channels[0].SlideMemory, k.stored_param);
    if (k.command == kVolumeSlide) {
      EXPECT_EQ(Channels[0].SlideDelta, k.delta);
    }
    EXPECT_EQ(Channels[0].EffectDelay, 2);
    EXPECT_EQ(Channels[0].Volume, k.volume);
    EXPECT_EQ(Voices[0].Volume, k.volume);
    // D00 repeats what the first row left in the memory.
    const int fine_again = k.command == kS3mVolumeSlide ? k.volume - 32 : 0;
    // A fine form moves again by the same amount (DFF: 17 → 2), while a per-tick form changes
    // nothing on the row.
    RunRow(1, 1);
    EXPECT_EQ(Channels[0].Command, k.command);
    EXPECT_EQ(Channels[0].Param, k.stored_param);
    EXPECT_EQ(Channels[0].Volume, k.volume + fine_again);
  }
}

TEST_F(RowCommandsTest, S3mPortamentoFormsAndTheirSharedMemory) {
  struct Case {
    int command;
    int param;
    int new_command;
    int new_param;
    int period;  // from 1712
  };
  // Worked from 1712: EF2 and FF2 become extended fine slides of 2 × 4, to 1720 and 1704. EE3 and
  // FE3 are extra-fine slides of 3, to 1715 and 1709. E05 and F05 stay per-tick slides and leave
  // the period alone. PortaMemory keeps the raw parameter.
  const std::vector<Case> cases = {
      {E, 0x05, kPortaDown, 0x05, 1712},
      {F, 0x05, kPortaUp, 0x05, 1712},
      {E, 0xF2, kExtended, 0x22, 1720},
      {F, 0xF2, kExtended, 0x12, 1704},
      {E, 0xE3, kExtraFinePortaDownDone, 0x03, 1715},
      {F, 0xE3, kExtraFinePortaUpDone, 0x03, 1709},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::Message() << k.command << " " << std::hex << k.param);
    // The second row recalls the memory with the other letter.
    const int other = k.command == E ? F : E;
    StartS3m({{{0, 0, -1, 0, -1, k.command, k.param}, {1, 0, -1, 0, -1, other, 0}}});
    RunRow(0, 0);
    EXPECT_EQ(Channels[0].Command, k.new_command);
    EXPECT_EQ(Channels[0].Param, k.new_param);
    EXPECT_EQ(Channels[0].EffectDelay, 2);
    EXPECT_EQ(Channels[0].Period, k.period);
    EXPECT_EQ(Voices[0].Period, static_cast<std::uint32_t>(k.period));
    EXPECT_EQ(Channels[0].PortaMemory, k.param);
    RunRow(0, 1);
    EXPECT_EQ(Channels[0].Period, 1712) << "the recall moved the other way by the same step";
    EXPECT_EQ(Channels[0].PortaMemory, k.param);
  }
}

TEST_F(RowCommandsTest, FinePortamentoStopsAtThePeriodLimits) {
  // EFF, FEF and FFF on channels 0–2: 31990 + 60 stops at 32000, and both 12 − 15 and 60 − 60 stop
  // at 5.
  StartS3m({{{0, 0, -1, 0, -1, E, 0xFF}, {0, 1, -1, 0, -1, F, 0xEF}, {0, 2, -1, 0, -1, F, 0xFF}}});
  Channels[0].Period = 31990;
  Channels[1].Period = 12;
  Channels[2].Period = 60;
  RunRow(0, 0);
  EXPECT_EQ(Channels[0].Period, 32000);
  EXPECT_EQ(Channels[1].Period, 5);
  EXPECT_EQ(Channels[2].Period, 5);
}

TEST_F(RowCommandsTest, TonePortamentoKeepsItsSpeedAndSkipsAReachedTarget) {
  StartS3m({{{0, 0, -1, 0, -1, G, 0x10}, {1, 0, -1, 0, -1, G, 0}, {2, 0, -1, 0, -1, L, 0x02}}});
  // The target is set by hand because row 0 holds no note.
  Channels[0].TargetPeriod = 1000;
  RunRow(0, 0);
  EXPECT_EQ(Channels[0].Command, kTonePorta);
  EXPECT_EQ(Channels[0].PortaSpeed, 0x10);
  EXPECT_EQ(Channels[0].EffectDelay, 2);
  Channels[0].Period = 1000;
  RunRow(0, 1);
  EXPECT_EQ(Channels[0].Command, NoCommand);  // already at the target
  EXPECT_EQ(Channels[0].Param, 0x10);
  // L02 joins the tone portamento to a volume slide of 0x02 and keeps the G speed 0x10. Its effect
  // delay is 0, unlike G's 2.
  RunRow(0, 2);
  EXPECT_EQ(Channels[0].Command, kTonePortaVolSlide);
  EXPECT_EQ(Channels[0].Param, 0x02);
  EXPECT_EQ(Channels[0].PortaSpeed, 0x10);
  EXPECT_EQ(Channels[0].EffectDelay, 0);
}

TEST_F(RowCommandsTest, S3mMemoriesRecallTheirLastParameter) {
  // Each command once with a parameter, then with 0 (vibrato keeps each nibble apart).
  struct Case {
    int command;
    int first;
    int second;
    int expected_param;
  };
  // Worked: H03 after H48 keeps speed nibble 4 and takes depth 3 (0x43), and H50 takes speed 5 and
  // keeps depth 8 (0x58). K34 keeps only its down nibble, 0x04, which K00 then recalls.
  const std::vector<Case> cases = {
      {J, 0x47, 0x00, 0x47}, {H, 0x48, 0x00, 0x48}, {H, 0x48, 0x03, 0x43}, {H, 0x48, 0x50, 0x58},
      {K, 0x30, 0x00, 0x30}, {K, 0x34, 0x00, 0x04}, {L, 0x05, 0x00, 0x05}, {D, 0x40, 0x00, 0x40},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::Message()
                 << k.command << " " << std::hex << k.first << " " << k.second);
    StartS3m({{{0, 0, -1, 0, -1, k.command, k.first}, {1, 0, -1, 0, -1, k.command, k.second}}});
    RunRow(0, 0);
    RunRow(0, 1);
    EXPECT_EQ(Channels[0].Param, k.expected_param);
  }
}

TEST_F(RowCommandsTest, ArpeggioAndVibratoVolumeSlidePrepareTheirTicks) {
  StartS3m({{{0, 0, -1, 0, -1, J, 0x37}, {0, 1, -1, 0, -1, K, 0x20}, {0, 2, -1, 0, -1, K, 0x02}}});
  // Note 0x52 and step 2 are set by hand so the row shows the note copied to BaseNote and the step
  // reset.
  Channels[0].Note = 0x52;
  Channels[0].ArpStep = 2;
  RunRow(0, 0);
  EXPECT_EQ(Channels[0].ArpX, 3);
  EXPECT_EQ(Channels[0].ArpY, 7);
  EXPECT_EQ(Channels[0].ArpStep, 0);
  EXPECT_EQ(Channels[0].BaseNote, 0x52);
  // K20 and K02 give +2 and −2 per tick, with the up nibble positive.
  EXPECT_EQ(Channels[1].SlideDelta, 2);
  EXPECT_EQ(Channels[2].SlideDelta, -2);
  EXPECT_EQ(Channels[1].EffectDelay, 0);
}

TEST_F(RowCommandsTest, Panning) {
  struct Case {
    int command;
    int param;
    int pan;  // from the channel's 3
    bool changed;
  };
  // Worked from pan 3: X00, X40 and X7F give 0, 8 and 15, and X80 also gives 15. X81 and XFF leave
  // the pan and raise no PanChanged. S8C sets 12 from its low nibble.
  const std::vector<Case> cases = {
      {X, 0x00, 0, true}, {X, 0x40, 8, true},  {X, 0x7F, 15, true}, {X, 0x80, 15, true},
      {X, 0xA4, 7, true}, {X, 0x81, 3, false}, {X, 0xFF, 3, false}, {S, 0x8C, 12, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::Message() << k.command << " " << std::hex << k.param);
    StartS3m({{{0, 0, -1, 0, -1, k.command, k.param}}});
    ASSERT_EQ(Channels[0].Pan, 3);
    RunRow(0, 0);
    EXPECT_EQ(Channels[0].Pan, k.pan);
    EXPECT_EQ(Voices[0].Pan, k.pan);
    EXPECT_EQ((Voices[0].Flags & PanChanged) != 0, k.changed);
  }
}

TEST_F(RowCommandsTest, NoteOffSilencesAndNoteTimeCommandsAreNotRunTwice) {
  // Channel 0 has a note-off and O10. Channel 1 has volume 20 in its column with O20 and is marked
  // done at note time. Channel 2 has only O30.
  StartS3m({{{0, 0, -1, 0, -1, O, 0x10}, {0, 1, -1, 0, 20, O, 0x20}, {0, 2, -1, 0, -1, O, 0x30}}});
  Channels[0].Note = kNoteOff;
  Channels[1].NoteTimeDone = 1;
  Channels[1].Command = kSampleOffset;
  Channels[1].Volume = 50;
  RunRow(0, 0);
  EXPECT_EQ(Voices[0].Flags, StopVoice | Reposition);
  // The start offset is the parameter × 256: 0x10 → 0x1000 and 0x30 → 0x3000.
  EXPECT_EQ(Voices[0].StartOffset, 0x1000);
  // Done at note time: skipped, volume column included, and ready for the next row.
  EXPECT_EQ(Voices[1].Flags, 0);
  EXPECT_EQ(Channels[1].Volume, 50);
  EXPECT_EQ(Channels[1].NoteTimeDone, 0);
  EXPECT_EQ(Voices[2].Flags, Reposition);
  EXPECT_EQ(Voices[2].StartOffset, 0x3000);
}

TEST_F(RowCommandsTest, CommandsWithoutRowWorkAreCleared) {
  // S1x is not converted; a second row without a command leaves no command behind.
  StartS3m({{{0, 0, -1, 0, -1, S, 0x13}, {0, 1, -1, 0, -1, H, 0x44}}});
  // A stale delay of 7 shows that the H row clears it.
  Channels[1].EffectDelay = 7;
  RunRow(0, 0);
  EXPECT_EQ(Channels[0].Command, NoCommand);
  EXPECT_EQ(Channels[0].Param, 0);
  EXPECT_EQ(Channels[1].EffectDelay, 0);
  RunRow(0, 1);
  EXPECT_EQ(Channels[1].Command, NoCommand);
  EXPECT_EQ(Channels[1].VibratoParam, 0x44);  // memories outlive the row
}

TEST_F(RowCommandsTest, ModPortamentoMemoriesAreSeparate) {
  // Channels 0 and 1 set MOD effects 1 and 2 on row 0 and repeat them with 00 on row 1. Channel 2
  // has effect 7 with 0x24 on row 1 and with 00 on row 3.
  StartMod({{0, 0, 1, 0x03},
            {0, 1, 2, 0x05},
            {1, 0, 1, 0},
            {1, 1, 2, 0},
            {1, 2, 7, 0x24},
            {3, 2, 7, 0}});
  RunRow(0, 0);
  RunRow(0, 1);
  EXPECT_EQ(Channels[0].Param, 3);
  EXPECT_EQ(Channels[1].Param, 5);
  EXPECT_EQ(Channels[0].EffectDelay, 2);
  // Each MOD slide recalls from its own memory. Channel 1 used only effect 2, so its up memory is
  // still 0, and the shared memory used by S3M E and F stays 0 on channel 0.
  EXPECT_EQ(Channels[1].PortaUpMemory, 0);
  EXPECT_EQ(Channels[0].PortaMemory, 0);
  RunRow(0, 3);
  EXPECT_EQ(Channels[2].Command, kTremolo);
  EXPECT_EQ(Channels[2].Param, 0x24);  // recorded and recalled, never heard
}

TEST_F(RowCommandsTest, ModVolumeCommands) {
  struct Case {
    std::uint8_t effect;
    std::uint8_t param;
    int volume;  // from 40
    int command;
    int delta;
  };
  // Worked from 40: effect 12 with 0x50 gives 64 and with 0x10 gives 16. Effect 14 with 0xA5, 0xAF
  // and 0xB5 moves by +5, +15 and −5 on the row. Effect 10 with 0x23 slides down 3 per tick, and
  // with 0x20 slides up 2.
  const std::vector<Case> cases = {
      {12, 0x50, 64, kSetVolume, 0},   {12, 0x10, 16, kSetVolume, 0},
      {14, 0xA5, 45, kExtended, 0},    {14, 0xAF, 55, kExtended, 0},
      {14, 0xB5, 35, kExtended, 0},    {10, 0x23, 40, kVolumeSlide, -3},
      {10, 0x20, 40, kVolumeSlide, 2},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::Message() << int{k.effect} << " " << std::hex << int{k.param});
    // All on row 0: channel 1 fine-slides up 15 from 60, channel 2 fine-slides down 15 from 3, and
    // channel 3 has effect 12 with 0x32, whose parameter is stored as read.
    StartMod({{0, 0, k.effect, k.param}, {0, 1, 14, 0xAF}, {0, 2, 14, 0xBF}, {0, 3, 12, 0x32}});
    for (ChannelState& ch : Channels) ch.Volume = 60;
    Channels[0].Volume = 40;
    Channels[2].Volume = 3;
    RunRow(0, 0);
    EXPECT_EQ(Channels[0].Volume, k.volume);
    EXPECT_EQ(Channels[0].Command, k.command);
    if (k.command == kVolumeSlide) {
      EXPECT_EQ(Channels[0].SlideDelta, k.delta);
      EXPECT_EQ(Channels[0].EffectDelay, 2);
    } else {
      EXPECT_EQ(Voices[0].Volume, k.volume);
      EXPECT_EQ(Voices[0].Flags, VolumeChanged);
    }
    EXPECT_EQ(Channels[1].Volume, 64);  // fine slides stop at the limits
    EXPECT_EQ(Channels[2].Volume, 0);
    EXPECT_EQ(Channels[3].Param, 0x32);
  }
}

TEST_F(RowCommandsTest, ModExtendedCommands) {
  StartMod({{0, 0, 14, 0x13},
            {0, 1, 14, 0x24},
            {0, 2, 14, 0x47},
            {0, 3, 14, 0x46},
            {1, 0, 14, 0x93},
            {1, 1, 14, 0x90},
            {1, 2, 14, 0xD3},
            {1, 3, 14, 0xD0},
            {2, 0, 14, 0x45},
            {2, 1, 14, 0x8A},
            {2, 2, 14, 0xC2}});
  // Worked from 1712: 14/0x13 lowers the period by 3 × 4 to 1700 and 14/0x24 raises it by 4 × 4 to
  // 1728. 14/0x46 selects wave 2.
  RunRow(0, 0);
  EXPECT_EQ(Channels[0].Period, 1700);
  EXPECT_EQ(Voices[0].Period, 1700u);
  EXPECT_EQ(Channels[1].Period, 1728);
  EXPECT_EQ(Channels[2].VibratoWave, 0);  // wave 3 plays the sine
  EXPECT_EQ(Channels[3].VibratoWave, 2);

  Channels[0].RetrigCount = 5;
  // 0x93 becomes a retrigger every 3 ticks, with its count reset from 5. 0x90 stays extended, 0xD3
  // sets an effect delay of 4, and 0xD0 leaves no command.
  RunRow(0, 1);
  EXPECT_EQ(Channels[0].Command, kRetrigger);  // E9x retriggers like Q without volume change
  EXPECT_EQ(Channels[0].Param, 3);
  EXPECT_EQ(Channels[0].RetrigCount, 0);
  EXPECT_EQ(Channels[1].Command, kExtended);
  EXPECT_EQ(Channels[1].Param, 0x90);
  EXPECT_EQ(Channels[2].EffectDelay, 4);
  EXPECT_EQ(Channels[3].Command, NoCommand);

  // 0x45 selects wave 1, 0x8A sets pan 10 raising only PanChanged, and 0xC2 stays extended.
  RunRow(0, 2);
  EXPECT_EQ(Channels[0].VibratoWave, 1);
  EXPECT_EQ(Channels[1].Pan, 10);
  EXPECT_EQ(Voices[1].Flags, PanChanged);
  EXPECT_EQ(Channels[2].Command, kExtended);
  EXPECT_EQ(Channels[2].Param, 0xC2);
}

TEST_F(RowCommandsTest, ModE9xRetriggersEveryXTicksAtTheSameVolume) {
  ModBuilder mod;
  mod.samples[0].length_words = 50;
  mod.samples[0].volume = 40;
  // Both channels trigger period 428 with instrument 1 on row 0; channel 0 adds 14/0x93 and
  // channel 1 adds 14/0x90.
  mod.Cell(0, 0, 0, 428, 1, 14, 0x93);
  mod.Cell(0, 0, 1, 428, 1, 14, 0x90);
  Start(mod.Bytes(), "song.mod");
  std::vector<int> triggered;
  for (int tick = 1; tick <= 6; ++tick) {
    for (VoiceState& v : Voices) v.Flags = 0;
    Tick();
    if (Voices[0].Flags & Trigger) triggered.push_back(tick);
    EXPECT_EQ(Voices[0].Volume, 40);
    EXPECT_EQ(Voices[1].Flags & Trigger, tick == 1 ? Trigger : 0) << "E90 never retriggers";
  }
  // The note triggers on tick 1 and the retrigger 3 ticks later on tick 4; a third trigger would
  // need tick 7.
  EXPECT_EQ(triggered, (std::vector<int>{1, 4}));
}

TEST_F(RowCommandsTest, RetriggerCountRestartsOnlyWhereTheRhythmDoes) {
  // Command 17 is the letter Q. Rows 0 and 1 retrigger, and row 2 has a vibrato.
  StartS3m(
      {{{0, 0, -1, 0, -1, 17, 0x02}, {1, 0, -1, 0, -1, 17, 0x02}, {2, 0, -1, 0, -1, H, 0x11}}});
  Channels[0].RetrigCount = 9;
  RunRow(0, 0);
  EXPECT_EQ(Channels[0].Command, kRetrigger);
  EXPECT_EQ(Channels[0].RetrigCount, 0);
  Channels[0].RetrigCount = 9;
  // Row 2's H11 run straight after a retrigger row keeps the count of 9. Run again, now after an H
  // row, it clears the count.
  RunRow(0, 2);
  EXPECT_EQ(Channels[0].RetrigCount, 9) << "the count of a retrigger row is kept one row more";
  RunRow(0, 2);
  EXPECT_EQ(Channels[0].RetrigCount, 0);
}

}  // namespace
}  // namespace korvai::player
