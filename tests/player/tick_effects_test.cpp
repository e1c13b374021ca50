// Per-tick effects, driven tick by tick from a channel set up as the row commands leave it.
#include "player/sequencer/tick_effects.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "player/output/control.h"
#include "player/sequencer/tick.h"
#include "player/song/song.h"
#include "support/song_fixture.h"

namespace korvai::player {
namespace {

// A snapshot of voice 0 after one tick. Defaulted equality lets a whole row of snapshots be
// compared in one EXPECT_EQ, and the printer below makes a failing comparison readable.
struct VoiceTick {
  std::uint32_t period = 0;
  std::uint16_t volume = 0;
  std::uint8_t flags = 0;
  bool operator==(const VoiceTick&) const = default;
};

// Flags print in hex so combined bits such as Trigger | VolumeChanged show as one mask. std::dec
// is restored so numbers streamed after a snapshot print in decimal again.
std::ostream& operator<<(std::ostream& out, const VoiceTick& v) {
  return out << "{period " << v.period << ", volume " << v.volume << ", flags 0x" << std::hex
             << int{v.flags} << std::dec << "}";
}

// One channel with a sampled instrument 1 at 8363 Hz.
class TickEffectsTest : public ::testing::Test {
 protected:
  // Each test starts from Reset, and table-driven tests call Reset again before every case so no
  // case inherits another's channel or instrument.
  void SetUp() override { Reset(); }

  // A fresh channel for the next case of a table.
  static void Reset() {
    // ResetPlayerState comes first so the settings below survive it. At global volume 64 the voice
    // volume equals the channel volume. The retrigger and slide tests lower it to see the scaling,
    // e.g. 43 at 16 gives 43 * 16 / 64 = 10.
    ResetPlayerState();
    Playback.Speed = 6;
    Playback.GlobalVolume = 64;
    Song.header.NumChannels = 1;
    // The instrument is cleared before it is set, so a case that changed it, such as the arpeggio
    // case with C2Spd 0, does not leak into the next. At 8363 Hz, C-4 (0x40) maps to period 1712.
    Song.Instruments[1] = {};
    Song.Instruments[1].Kind = 1;
    Song.Instruments[1].C2Spd = 8363;
    // Channel and voice both name instrument 1, so an effect that triggers the voice has an
    // instrument to play.
    ch().InstrumentNo = 1;
    voice().InstrumentNo = 1;
  }

  // Only channel 0 and voice 0 are used, since NumChannels is 1.
  static ChannelState& ch() { return Channels[0]; }
  static VoiceState& voice() { return Voices[0]; }

  // Sets the row's command as the row commands would.
  static void Command(std::uint8_t command, std::uint8_t param, std::uint8_t effect_delay = 0) {
    // By the cases below, an effect first acts on the tick numbered EffectDelay, and 0 acts from
    // tick 1: delay 2 leaves tick 1 unchanged, and note delay x is given x + 1.
    ch().Command = command;
    ch().Param = param;
    ch().EffectDelay = effect_delay;
  }

  // Runs the ticks of one row, numbering them as Tick does; the flags are cleared after
  // each tick as the sound output would.
  static std::vector<VoiceTick> RunRow(int ticks) {
    std::vector<VoiceTick> out;
    // Ticks are numbered 1 through ticks, and TickInRow is written before each call because the
    // delayed effects are timed against it.
    for (int t = 1; t <= ticks; ++t) {
      Playback.TickInRow = static_cast<std::uint8_t>(t);
      TickEffects();
      out.push_back({voice().Period, voice().Volume, voice().Flags});
      // Without this clearing, a Trigger set on one tick would show again in every later snapshot
      // of the row.
      voice().Flags = 0;
    }
    return out;
  }

  // These projections let a case state one field per tick, e.g. only the periods of a slide.
  static std::vector<std::uint32_t> Periods(const std::vector<VoiceTick>& ticks) {
    std::vector<std::uint32_t> out;
    for (const VoiceTick& t : ticks) out.push_back(t.period);
    return out;
  }
  static std::vector<std::uint16_t> Volumes(const std::vector<VoiceTick>& ticks) {
    std::vector<std::uint16_t> out;
    for (const VoiceTick& t : ticks) out.push_back(t.volume);
    return out;
  }
  static std::vector<std::uint8_t> Flags(const std::vector<VoiceTick>& ticks) {
    std::vector<std::uint8_t> out;
    for (const VoiceTick& t : ticks) out.push_back(t.flags);
    return out;
  }
};

using P = std::vector<std::uint32_t>;
using V = std::vector<std::uint16_t>;
using F = std::vector<std::uint8_t>;

TEST_F(TickEffectsTest, TonePortamentoStopsAtTheTargetAndStaysThere) {
  struct Case {
    std::uint16_t from, target, speed;
    P periods;
  };
  // The step is four times PortaSpeed, so speed 8 moves 32 a tick: 1712 goes to 1680, 1648 and
  // 1616, then stops on 1600 instead of 1584. Tick 1 keeps the start because EffectDelay is 2.
  const std::vector<Case> cases = {
      {1712, 1600, 8, {1712, 1680, 1648, 1616, 1600, 1600}},    // downwards, last step short
      {1600, 1712, 8, {1600, 1632, 1664, 1696, 1712, 1712}},    // upwards
      {1712, 1600, 255, {1712, 1600, 1600, 1600, 1600, 1600}},  // one step overshoots
      {1712, 1700, 1, {1712, 1708, 1704, 1700, 1700, 1700}},    // exact landing
  };
  for (const Case& c : cases) {
    Reset();
    // The channel and the voice start at the same period because tick 1 reports the voice period
    // before any step.
    ch().Period = c.from;
    voice().Period = c.from;
    ch().TargetPeriod = c.target;
    ch().PortaSpeed = c.speed;
    Command(kTonePorta, 0, 2);
    const auto ticks = RunRow(6);
    EXPECT_EQ(Periods(ticks), c.periods) << c.from << " -> " << c.target << " by " << c.speed;
    // The slide writes the channel period too, so the channel ends exactly on the target and not
    // one step past it.
    EXPECT_EQ(ch().Period, c.target);
    EXPECT_EQ(Flags(ticks), F(6, 0)) << "a period change needs no flag";
  }
}

TEST_F(TickEffectsTest, TonePortamentoWithVolumeSlideActsFromTheFirstTick) {
  // With EffectDelay 0 both halves act on tick 1. PortaSpeed 16 steps 64, so 1712 goes to 1648 and
  // then 1600 instead of 1584. The parameter's low nibble slides down 4, so 10 goes to 6, then 2,
  // then 0 instead of -2.
  ch().Period = 1712;
  voice().Period = 1712;
  ch().TargetPeriod = 1600;
  ch().PortaSpeed = 16;
  ch().Volume = 10;
  Command(kTonePortaVolSlide, 0x04);  // down by 4
  auto ticks = RunRow(4);
  EXPECT_EQ(Periods(ticks), (P{1648, 1600, 1600, 1600}));
  EXPECT_EQ(Volumes(ticks), (V{6, 2, 0, 0}));
  // Every tick flags VolumeChanged, even once the volume is held at 0.
  EXPECT_EQ(Flags(ticks), F(4, VolumeChanged));

  // The period already sits on its target, so only the volume moves: the high nibble slides up 8,
  // and 66 is held to 64.
  ch().Volume = 50;
  Command(kTonePortaVolSlide, 0x80);  // up by 8
  EXPECT_EQ(Volumes(RunRow(3)), (V{58, 64, 64}));
}

TEST_F(TickEffectsTest, VibratoPeakLeavesTheChannelPeriodAlone) {
  ch().Period = 1712;
  ch().VibratoParam = 0x4F;  // speed 4, depth 15
  ch().VibratoPos = 16;      // the sine's peak
  Command(kVibrato, 0x4F);
  // The offset is sine times depth over 16, truncated: 64 * 15 / 16 = 60, 59 gives 55, and 45
  // gives 42.
  const auto ticks = RunRow(3);
  // Positions 16, 20, 24: sine 64, 59, 45.
  EXPECT_EQ(Periods(ticks), (P{1712 + 60, 1712 + 55, 1712 + 42}));
  // The offset goes to the voice only, so the channel keeps its period and the next row can drop
  // the vibrato.
  EXPECT_EQ(ch().Period, 1712);
  // Each tick uses the position and then advances it by the speed 4, so 16, 20 and 24 are used and
  // 28 is left.
  EXPECT_EQ(ch().VibratoPos, 28);
  EXPECT_EQ(Flags(ticks), F(3, 0));
}

TEST_F(TickEffectsTest, VibratoWaveforms) {
  struct Case {
    std::uint8_t wave, pos;
    std::uint32_t period;
  };
  // With VibratoParam 0x0F the speed is 0 and the depth 15, so each case reads one fixed position.
  // The sine is 0 at 0 and -64 at 48. The ramp values -63 at 0 and 63 at 63 give offsets -59 and
  // 59. The square is -64 for positions 0 to 31 and 64 from 32 on. Waves 5 and 6 keep the low bits
  // 1 and 2 and so play the ramp and the square.
  const std::vector<Case> cases = {
      // Sine; -6 * 15 / 16 truncates to -5.
      {0, 0, 1712},
      {0, 48, 1712 - 60},
      {0, 33, 1712 - 5},
      // Ramp; 1 * 15 / 16 is 0.
      {1, 0, 1712 - 59},
      {1, 63, 1712 + 59},
      {1, 32, 1712 + 0},
      // Square.
      {2, 0, 1712 - 60},
      {2, 31, 1712 - 60},
      {2, 32, 1712 + 60},
      // Beyond 2 two bits count, and 3 plays the sine.
      {3, 16, 1712 + 60},
      {7, 16, 1712 + 60},
      {5, 63, 1712 + 59},
      {6, 32, 1712 + 60},
  };
  for (const Case& c : cases) {
    Reset();
    ch().Period = 1712;
    ch().VibratoParam = 0x0F;
    ch().VibratoWave = c.wave;
    ch().VibratoPos = c.pos;
    Command(kVibrato, 0x0F);
    EXPECT_EQ(Periods(RunRow(1)), P{c.period}) << "wave " << int{c.wave} << " pos " << int{c.pos};
    EXPECT_EQ(ch().VibratoPos, c.pos) << "speed 0 stays put";
  }
}

TEST_F(TickEffectsTest, VibratoPositionWrapsAndPeriodClamps) {
  ch().VibratoParam = 0xF0;  // speed 15, depth 0
  ch().VibratoPos = 60;
  Command(kVibrato, 0xF0);
  // With depth 0 the period is untouched, so only the position matters: 60 + 15 = 75 wraps modulo
  // 64 to 11, then reaches 26.
  RunRow(2);
  EXPECT_EQ(ch().VibratoPos, (60 + 15 - 64 + 15));

  struct Case {
    std::uint16_t period;
    std::uint8_t pos;
    std::uint32_t expected;
  };
  // The sine at 16 adds 60 and at 48 subtracts 60, and the result is held within 5 to 32000. So
  // 31990 + 60 becomes 32000, while 66 - 60 = 6 stays just inside.
  const std::vector<Case> cases = {
      {31990, 16, 32000},  // above the top
      {62, 48, 5},         // 62 - 60 = 2, below the bottom
      {40, 48, 5},         // below 0: the highest pitch allowed, not a wrap to the lowest
      {60, 48, 5},         // exactly 0
      {66, 48, 6},         // just above the bottom
  };
  for (const Case& c : cases) {
    Reset();
    ch().Period = c.period;
    ch().VibratoParam = 0x0F;
    ch().VibratoPos = c.pos;
    Command(kVibrato, 0x0F);
    EXPECT_EQ(Periods(RunRow(1)), P{c.expected}) << c.period;
  }
}

TEST_F(TickEffectsTest, VibratoWithVolumeSlide) {
  ch().Period = 1712;
  ch().VibratoParam = 0x0F;
  // The square wave at position 0 with speed 0 gives -60 on every tick.
  ch().VibratoWave = 2;
  // The slide acts from tick 1, 2 a tick: 5, then 3, then 1, then held at 0.
  ch().Volume = 5;
  ch().SlideDelta = -2;
  Command(kVibratoVolSlide, 0x02);
  const auto ticks = RunRow(4);
  EXPECT_EQ(Periods(ticks), P(4, 1712 - 60));
  EXPECT_EQ(Volumes(ticks), (V{3, 1, 0, 0}));
  EXPECT_EQ(Flags(ticks), F(4, VolumeChanged));
}

TEST_F(TickEffectsTest, Arpeggio47OnC4) {
  ch().BaseNote = 0x40;
  ch().ArpX = 4;
  ch().ArpY = 7;
  ch().Period = 1712;
  Command(kArpeggio, 0x47);
  // ArpStep cycles base, base + 4 and base + 7: C-4 1712, E-4 1356 and G-4 1140, and tick 4
  // returns to C-4.
  const auto ticks = RunRow(7);
  EXPECT_EQ(Periods(ticks), (P{1712, 1356, 1140, 1712, 1356, 1140, 1712}));
  // Like the vibrato, the arpeggio writes only the voice period, and the channel keeps the base
  // note's period.
  EXPECT_EQ(ch().Period, 1712);
  EXPECT_EQ(Flags(ticks), F(7, 0));
}

TEST_F(TickEffectsTest, ArpeggioCrossesOctavesAndUsesTheInstrumentRate) {
  // Worked values, by the table of semitone periods (x 16 >> octave) x 8363 / rate:
  struct Row {
    std::uint16_t base_note;
    std::uint8_t x, y;
    std::uint32_t rate;
    P periods;
  };
  // 0x4B plus 1 is semitone 12, carried into octave 5 as C-5 (856), and plus 13 it reaches C-6
  // (428). At 8757 Hz, C-4 becomes 1712 * 8363 / 8757, truncated to 1634.
  const std::vector<Row> rows = {
      {0x4B, 1, 13, 8363, {907, 856, 428}},     // B-4, then C-5 and C-6
      {0x40, 4, 7, 8757, {1634, 1294, 1088}},   // finetune 7's rate
      {0x30, 0, 15, 8363, {3424, 3424, 1440}},  // C-3, C-3, D#-4
      {0x4C, 1, 2, 8363, {856, 808, 762}},      // nibble 12 counts as C of the next octave
  };
  for (const Row& r : rows) {
    Reset();
    Song.Instruments[1].C2Spd = r.rate;
    ch().BaseNote = r.base_note;
    ch().ArpX = r.x;
    ch().ArpY = r.y;
    // Param mirrors ArpX in the high nibble and ArpY in the low one.
    Command(kArpeggio, static_cast<std::uint8_t>(r.x << 4 | r.y));
    EXPECT_EQ(Periods(RunRow(3)), r.periods) << std::hex << r.base_note;
  }
}

TEST_F(TickEffectsTest, ArpeggioWithoutAUsablePeriodLeavesTheVoiceAlone) {
  for (const bool note_off : {true, false}) {
    Reset();
    ch().BaseNote = note_off ? kNoteOff : 0x40;
    // With C2Spd 0, PeriodForNote alone would give 32000, yet here the arpeggio leaves the voice
    // at 1234.
    if (!note_off) Song.Instruments[1].C2Spd = 0;
    ch().ArpX = 4;
    ch().ArpY = 7;
    // 1234 is set on the voice only, so an unchanged 1234 shows the arpeggio wrote no period.
    voice().Period = 1234;
    Command(kArpeggio, 0x47);
    EXPECT_EQ(Periods(RunRow(3)), P(3, 1234)) << (note_off ? "note off" : "C2SPD 0");
    EXPECT_EQ(ch().ArpStep, 3) << "the steps still count";
  }
}

TEST_F(TickEffectsTest, RetriggerVolumeTable) {
  struct Case {
    std::uint8_t h;
    std::uint16_t from, to;
  };
  // h is the parameter's high nibble. Values 1 to 5 subtract 1, 2, 4, 8 and 16, and 9 to 13 add
  // them. 7 halves and 15 doubles, while 0, 6, 8 and 14 leave 40 unchanged. Results are held
  // within 0 to 64, so 10 - 16 gives 0 and 60 + 16 gives 64.
  const std::vector<Case> cases = {
      {0, 40, 40},  {1, 40, 39},  {2, 40, 38},  {3, 40, 36},  {4, 40, 32},  {5, 40, 24},
      {6, 40, 40},  {7, 33, 16},  {8, 40, 40},  {9, 40, 41},  {10, 40, 42}, {11, 40, 44},
      {12, 40, 48}, {13, 40, 56}, {14, 40, 40}, {15, 40, 64},  // doubling stops at 64
      {5, 10, 0},   {13, 60, 64}, {15, 20, 40}, {7, 1, 0},
  };
  for (const Case& c : cases) {
    Reset();
    ch().Volume = c.from;
    // StartOffset is non-zero so that the retrigger's reset to 0 can be seen. Global volume 32
    // halves the voice volume, hence c.to / 2.
    voice().StartOffset = 512;
    Playback.GlobalVolume = 32;
    Command(kRetrigger, static_cast<std::uint8_t>(c.h << 4));
    const auto ticks = RunRow(1);
    EXPECT_EQ(ch().Volume, c.to) << "h " << int{c.h} << " on " << c.from;
    EXPECT_EQ(ticks[0].volume, c.to / 2);
    EXPECT_EQ(ticks[0].flags, Trigger | VolumeChanged);
    EXPECT_EQ(voice().StartOffset, 0);
  }
}

TEST_F(TickEffectsTest, RetriggerEveryXTicks) {
  ch().Volume = 40;
  Command(kRetrigger, 0x22);  // every 2 ticks, 2 quieter each time
  const auto ticks = RunRow(6);
  // With x 2 the triggers fall on ticks 3 and 5, each taking 2 off: 40 to 38, then 36. Before the
  // first trigger the voice volume reads 0, as Reset leaves it.
  EXPECT_EQ(Flags(ticks), (F{0, 0, Trigger | VolumeChanged, 0, Trigger | VolumeChanged, 0}));
  EXPECT_EQ(Volumes(ticks), (V{0, 0, 38, 38, 36, 36}));
  // The count runs on into the next row of the same command.
  EXPECT_EQ(Flags(RunRow(1)), F{Trigger | VolumeChanged});

  // SetUp runs Reset again, so this check starts from ResetPlayerState and not from the count left
  // by the rows above.
  SetUp();
  ch().Volume = 40;
  Command(kRetrigger, 0x00);
  EXPECT_EQ(Flags(RunRow(3)), F(3, Trigger | VolumeChanged)) << "x = 0 retriggers every tick";
}

TEST_F(TickEffectsTest, ExtendedRetriggerOnlyCounts) {
  ch().RetrigCount = 0;
  // 0x93 is the extended retrigger with x 3. Here it only counts, one per tick, so six ticks take
  // RetrigCount from 0 to 6 without a trigger.
  Command(kExtended, 0x93);
  EXPECT_EQ(Flags(RunRow(6)), F(6, 0));
  EXPECT_EQ(ch().RetrigCount, 6);
  ch().RetrigCount = 255;  // only the 8-bit wrap triggers
  EXPECT_EQ(Flags(RunRow(2)), (F{Trigger, 0}));
  EXPECT_EQ(ch().RetrigCount, 2);
}

TEST_F(TickEffectsTest, NoteCutOnTickXPlusOne) {
  struct Case {
    std::uint8_t x;
    int cut_tick;  // 0: no cut in the row of 6 ticks
  };
  // The cut tick is x + 1, so x of 6 or more falls past the row's six ticks and never cuts.
  const std::vector<Case> cases = {{0, 1}, {1, 2}, {5, 6}, {6, 0}, {15, 0}};
  for (const Case& c : cases) {
    Reset();
    ch().Volume = 30;
    Command(kExtended, static_cast<std::uint8_t>(0xC0 | c.x));
    F expected(6, 0);
    if (c.cut_tick > 0) expected[c.cut_tick - 1] = StopVoice;
    EXPECT_EQ(Flags(RunRow(6)), expected) << "EC" << int{c.x};
    EXPECT_EQ(ch().Command, c.cut_tick > 0 ? NoCommand : kExtended);
    EXPECT_EQ(ch().Volume, 30) << "a cut silences the voice, not the channel";
  }
}

TEST_F(TickEffectsTest, NoteDelayTriggersOnceOnTickXPlusOne) {
  struct Case {
    std::uint8_t x;
    int trigger_tick;  // 0: never within the row of 6 ticks
  };
  const std::vector<Case> cases = {{1, 2}, {3, 4}, {5, 6}, {6, 0}, {9, 0}};
  for (const Case& c : cases) {
    Reset();
    // Global volume 48 scales the channel's 40 to 40 * 48 / 64 = 30 on the triggering tick. The
    // period 856 and instrument 3 come from the channel and the voice as set here.
    Playback.GlobalVolume = 48;
    ch().Volume = 40;
    ch().Period = 856;
    ch().InstrumentNo = 3;
    voice().InstrumentNo = 3;
    voice().StartOffset = 100;
    // EffectDelay x + 1 places the trigger on tick x + 1, and 7 or 10 lies beyond the six ticks
    // run.
    Command(kExtended, static_cast<std::uint8_t>(0xD0 | c.x), static_cast<std::uint8_t>(c.x + 1));
    const auto ticks = RunRow(6);
    F expected(6, 0);
    if (c.trigger_tick > 0) expected[c.trigger_tick - 1] = Trigger;
    EXPECT_EQ(Flags(ticks), expected) << "ED" << int{c.x};
    if (c.trigger_tick > 0) {
      // The trigger sets no VolumeChanged flag, yet the snapshot already carries the scaled volume
      // 30.
      EXPECT_EQ(ticks[c.trigger_tick - 1], (VoiceTick{856, 30, Trigger}));
      EXPECT_EQ(voice().StartOffset, 0);
      EXPECT_EQ(voice().InstrumentNo, 3);
    }
  }
}

TEST_F(TickEffectsTest, VolumeSlideStopsAtTheLimits) {
  struct Case {
    std::int8_t delta;
    std::uint16_t from;
    V volumes;
  };
  // From tick 2 each tick adds SlideDelta. 10 goes to 6, 2, then 0. 30 goes to 45, 60, then 64. 64
  // goes down through 49, 34, 19 and 4 to 0.
  const std::vector<Case> cases = {
      {-4, 10, {10, 6, 2, 0, 0, 0}},
      {15, 30, {30, 45, 60, 64, 64, 64}},
      {-15, 64, {64, 49, 34, 19, 4, 0}},
  };
  for (const Case& c : cases) {
    Reset();
    ch().Volume = c.from;
    // The voice volume is set too, because tick 1 comes before the delay ends and reports it
    // unchanged.
    voice().Volume = c.from;
    ch().SlideDelta = c.delta;
    Command(kVolumeSlide, 0, 2);
    const auto ticks = RunRow(6);
    EXPECT_EQ(Volumes(ticks), c.volumes) << int{c.delta} << " from " << c.from;
    EXPECT_EQ(Flags(ticks),
              (F{0, VolumeChanged, VolumeChanged, VolumeChanged, VolumeChanged, VolumeChanged}))
        << "every acting tick tells the voice, even at a limit";
  }
}

TEST_F(TickEffectsTest, VolumeSlideScalesByGlobalVolume) {
  Playback.GlobalVolume = 16;
  ch().Volume = 40;
  ch().SlideDelta = 3;
  // The channel keeps the unscaled 40 + 3. Only the voice gets 43 * 16 / 64, which truncates to
  // 10.
  Command(kVolumeSlide, 0x30);
  RunRow(1);
  EXPECT_EQ(ch().Volume, 43);
  EXPECT_EQ(voice().Volume, 43 * 16 / 64);
}

TEST_F(TickEffectsTest, PortamentoSlidesFromTheSecondTickAndClamps) {
  struct Case {
    std::uint8_t command, param;
    std::uint16_t from;
    P periods;
  };
  // From tick 2 the step is four times the parameter, so parameter 2 moves 8 a tick, down in
  // period for up and up for down. 0xFF steps 1020, so 1000 is held to 5 and 31000 to 32000, the
  // same limits as the vibrato. 13 with step 4 gives 9, then 5.
  const std::vector<Case> cases = {
      {kPortaUp, 2, 1712, {1712, 1704, 1696, 1688}},
      {kPortaDown, 2, 1712, {1712, 1720, 1728, 1736}},
      {kPortaUp, 0xFF, 1000, {1000, 5, 5, 5}},
      {kPortaUp, 1, 13, {13, 9, 5, 5}},
      {kPortaDown, 0xFF, 31000, {31000, 32000, 32000, 32000}},
  };
  for (const Case& c : cases) {
    Reset();
    ch().Period = c.from;
    voice().Period = c.from;
    Command(c.command, c.param, 2);
    EXPECT_EQ(Periods(RunRow(4)), c.periods) << int{c.command} << " " << int{c.param};
    EXPECT_EQ(ch().Period, c.periods.back());
  }
}

TEST_F(TickEffectsTest, EveryChannelRunsItsOwnEffect) {
  // Channel 1's portamento down of 1 moves its voice from 1000 to 1004. Channel 2 has no command,
  // and channel 3 stays at 700 though its command is set.
  Song.header.NumChannels = 3;
  Channels[0].Volume = 20;
  Channels[0].SlideDelta = 1;
  Channels[0].Command = kVolumeSlide;
  Channels[1].Period = 1000;
  Channels[1].Command = kPortaDown;
  Channels[1].Param = 1;
  Channels[2].Period = 500;
  Channels[2].Command = NoCommand;
  Channels[3].Command = kPortaUp;  // beyond NumChannels
  Channels[3].Param = 1;
  Channels[3].Period = 700;
  TickEffects();
  EXPECT_EQ(Channels[0].Volume, 21);
  EXPECT_EQ(Voices[1].Period, 1004u);
  EXPECT_EQ(Channels[2].Period, 500);
  EXPECT_EQ(Channels[3].Period, 700);
}

TEST_F(TickEffectsTest, CommandsWithoutTickWorkChangeNothing) {
  // None of these commands changes anything per tick here. SlideDelta 5 is set so that any of them
  // sliding the volume would show, and the voice is copied first so its period can be compared
  // after.
  for (const std::uint8_t command : {kTremolo, kSetPanning, kSampleOffset, kSetVolume, kSetSpeed,
                                     kS3mVolumeSlide, kSetGlobalVolume}) {
    Reset();
    ch().Volume = 30;
    ch().SlideDelta = 5;
    ch().Period = 900;
    Command(command, 0x35);
    const VoiceState before = voice();
    const auto ticks = RunRow(3);
    EXPECT_EQ(Flags(ticks), F(3, 0)) << int{command};
    EXPECT_EQ(voice().Period, before.Period);
    EXPECT_EQ(ch().Volume, 30);
    EXPECT_EQ(ch().Period, 900);
  }
}

// Whole songs: the row commands prepare each effect and Tick runs it on every tick.

using testing::S3mBuilder;
using testing::S3mEvent;
using testing::S3mPattern;
using testing::S3mSample;

// S3M effect letters as the builder numbers them.
constexpr int kD = 4, kG = 7, kH = 8, kJ = 10, kQ = 17, kS = 19;
// Note bytes hold the octave in the high nibble and the semitone in the low one, so 0x42 is D-4.
constexpr int kC4 = 0x40, kD4 = 0x42;

// Each test builds one pattern, starts it through Start and reads voice 0 after every Tick, which
// reads rows as well as running effects.
class TickEffectsSongTest : public testing::SongTest {
 protected:
  // One pattern on channel 0 with instrument 1 (default volume 40), at the given speed.
  void StartSong(const std::vector<S3mEvent>& events, std::uint8_t speed = 6) {
    S3mBuilder b;
    b.speed = speed;
    b.patterns = {S3mPattern::FromEvents(events)};
    S3mSample sample;
    // A note without a volume column plays at the sample's 40, as the retrigger case below starts
    // from.
    sample.data.assign(1000, 0x80);
    sample.volume = 40;
    b.instruments = {sample};
    Start(b);
  }

  // Voice 0 after each of n ticks; the flags are cleared after each as the output would.
  static std::vector<VoiceTick> Run(int n) {
    std::vector<VoiceTick> out;
    for (int i = 0; i < n; ++i) {
      Tick();
      // Flags are cleared after each snapshot, as in RunRow, so each entry holds only that tick's
      // flags.
      out.push_back({Voices[0].Period, Voices[0].Volume, Voices[0].Flags});
      Voices[0].Flags = 0;
    }
    return out;
  }
  static P Periods(const std::vector<VoiceTick>& ticks) {
    P out;
    for (const VoiceTick& t : ticks) out.push_back(t.period);
    return out;
  }
  static V Volumes(const std::vector<VoiceTick>& ticks) {
    V out;
    for (const VoiceTick& t : ticks) out.push_back(t.volume);
    return out;
  }
  static F Flags(const std::vector<VoiceTick>& ticks) {
    F out;
    for (const VoiceTick& t : ticks) out.push_back(t.flags);
    return out;
  }
};

TEST_F(TickEffectsSongTest, ArpeggioRepeatsWithZeroParameterAndRestartsEachRow) {
  // Events are row, channel, note, instrument, volume, effect and parameter, and -1 leaves a field
  // empty. At speed 4, row 0 plays C-4, E-4, G-4 and back to C-4. Row 1's J00 repeats 0x47 and
  // restarts the cycle at C-4, and row 2 has no effect, so the period rests at 1712.
  StartSong({{0, 0, kC4, 1, -1, kJ, 0x47}, {1, 0, -1, 0, -1, kJ, 0x00}, {2, 0, -1, 0, -1, -1, 0}},
            4);
  EXPECT_EQ(Periods(Run(12)),
            (P{1712, 1356, 1140, 1712, 1712, 1356, 1140, 1712, 1712, 1712, 1712, 1712}));
}

TEST_F(TickEffectsSongTest, TonePortamentoReachesTheNoteWithoutTriggering) {
  // G10 steps 64 a tick from the second tick of row 1: 1712, 1648, 1584, then D-4's 1524 instead
  // of 1520.
  StartSong({{0, 0, kC4, 1}, {1, 0, kD4, 1, -1, kG, 0x10}});
  // The first six ticks play row 0's C-4.
  Run(6);
  const auto row = Run(6);
  EXPECT_EQ(Periods(row), (P{1712, 1648, 1584, 1524, 1524, 1524}));
  for (const VoiceTick& t : row) EXPECT_EQ(t.flags & Trigger, 0);
  EXPECT_EQ(Channels[0].Period, 1524);
}

TEST_F(TickEffectsSongTest, VibratoPeriodIsDroppedOnTheNextRow) {
  // At speed 3 row 0 has three ticks, and 24 * 15 / 16 truncates to 22 and 45 * 15 / 16 to 42. The
  // position advances by 4 a tick and ends at 12. Row 1 has no effect and plays the channel's 1712
  // again.
  StartSong({{0, 0, kC4, 1, -1, kH, 0x4F}, {1, 0, -1, 0, -1, -1, 0}}, 3);
  // Sine positions 0, 4, 8: 0, 24, 45 at depth 15.
  EXPECT_EQ(Periods(Run(4)), (P{1712, 1712 + 22, 1712 + 42, 1712}));
  EXPECT_EQ(Channels[0].VibratoPos, 12);
}

TEST_F(TickEffectsSongTest, VolumeSlideFromTheSecondTickToZero) {
  // The volume column sets 20, and D06 slides down 6 from the second tick: 14, 8, 2, then 0.
  StartSong({{0, 0, kC4, 1, 20, kD, 0x06}});
  const auto row = Run(6);
  EXPECT_EQ(Volumes(row), (V{20, 14, 8, 2, 0, 0}));
  // The first tick's VolumeChanged is the volume column's.
  EXPECT_EQ(Flags(row), (F{Trigger | VolumeChanged, VolumeChanged, VolumeChanged, VolumeChanged,
                           VolumeChanged, VolumeChanged}));
}

TEST_F(TickEffectsSongTest, NoteCutAndNoteDelayByTick) {
  struct Case {
    int param;
    F flags;  // the row's six ticks, then the next row's first
  };
  // S Cx cuts and S Dx triggers on tick x + 1, and at speed 6 an x of 6 or more is overtaken by
  // the next row. A delayed note takes its instrument on tick 1, hence VolumeChanged without
  // Trigger.
  const std::vector<Case> cases = {
      {0xC2, {Trigger, 0, StopVoice, 0, 0, 0, 0}},
      {0xC6, {Trigger, 0, 0, 0, 0, 0, 0}},  // at Speed: the next row comes first
      {0xD3, {VolumeChanged, 0, 0, Trigger, 0, 0, 0}},
      {0xD6, {VolumeChanged, 0, 0, 0, 0, 0, 0}},  // never sounds
      {0xD9, {VolumeChanged, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    StartSong({{0, 0, kC4, 1, -1, kS, c.param}});
    EXPECT_EQ(Flags(Run(7)), c.flags) << "S" << std::hex << c.param;
  }
}

TEST_F(TickEffectsSongTest, RetriggerHalvesTheVolume) {
  // Q72 halves the volume every 2 ticks. The note starts at the sample's 40, tick 3 gives 20 and
  // tick 5 gives 10, and tick 1 carries only the note's Trigger.
  StartSong({{0, 0, kC4, 1, -1, kQ, 0x72}});
  const auto row = Run(6);
  EXPECT_EQ(Flags(row), (F{Trigger, 0, Trigger | VolumeChanged, 0, Trigger | VolumeChanged, 0}));
  EXPECT_EQ(Volumes(row), (V{40, 40, 20, 20, 10, 10}));
}

}  // namespace
}  // namespace korvai::player
