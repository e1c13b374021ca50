// korvai.s3m, the show's song: the same bytes on every build, the shape and commands the show
// needs, each section on the orders its scene expects, the sequencer's row timeline against
// libopenmpt's, and levels through our mixer.
#include <gtest/gtest.h>

#include <libopenmpt/libopenmpt.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "instruments.h"
#include "korvai_song.h"
#include "pc/machine.h"
#include "player/output/control.h"
#include "player/output/mixer.h"
#include "player/sequencer/tick.h"
#include "player/song/module.h"
#include "player/song/song.h"
#include "s3m_writer.h"
#include "score.h"
#include "support/machine_fixture.h"
#include "support/row_timeline.h"

namespace korvai::assets::music {
namespace {

bool HasNote(int order, int row, const std::string& channel) {
  const Cell& c = CellAt(order, row, ChannelNamed(channel));
  return c.note < kNoteOff;
}

TEST(KorvaiSong, IsTheSameOnEveryBuild) {
  std::string error;
  EXPECT_EQ(BuildSong(EmbeddedScore(), &error), KorvaiBytes()) << "a second build differs";
  std::ifstream in(KORVAI_SONG_FILE, std::ios::binary);
  ASSERT_TRUE(in) << "the build wrote no " << KORVAI_SONG_FILE;
  const std::vector<std::uint8_t> file{std::istreambuf_iterator<char>(in), {}};
  EXPECT_TRUE(file == KorvaiBytes()) << KORVAI_SONG_FILE << " is not this build's song";
}

// Whether a command letter and parameter are of the given kind.
bool IsKind(const Cell& c, const std::string& kind) {
  const char letter = static_cast<char>('A' - 1 + c.command);
  const int h = c.param >> 4, x = c.param & 15;
  if (kind.size() == 1) return c.command != 0 && letter == kind[0];
  if (kind[0] == 'S' && kind.size() == 2) {
    return letter == 'S' && h == (kind[1] >= 'A' ? kind[1] - 'A' + 10 : kind[1] - '0');
  }
  if (kind == "D-normal") return letter == 'D' && ((h == 0) != (x == 0)) && h != 15 && x != 15;
  if (kind == "D-fine") return letter == 'D' && ((h == 15 && x != 0) || (x == 15 && h != 0));
  // "E-normal", "F-fine", "E-extra-fine": each slide direction with each of its sizes.
  const std::size_t dash = kind.find('-');
  if (kind.size() > 2 && dash == 1 && (kind[0] == 'E' || kind[0] == 'F')) {
    if (letter != kind[0]) return false;
    const std::string size = kind.substr(2);
    if (size == "normal") return h < 14;
    if (size == "fine") return h == 15;
    if (size == "extra-fine") return h == 14;
  }
  return false;
}

TEST(KorvaiSong, HasTheShapeAndUsesEveryCommandThePlayerKnows) {
  const Score& s = KorvaiScore();
  EXPECT_GE(s.orders.size(), 23u);
  EXPECT_GE(s.channels.size(), 8u);
  EXPECT_LE(s.channels.size(), 16u);
  std::map<std::string, int> uses;
  const std::vector<std::string> kinds = {"A",
                                          "T",
                                          "D-normal",
                                          "D-fine",
                                          "E-normal",
                                          "E-fine",
                                          "E-extra-fine",
                                          "F-normal",
                                          "F-fine",
                                          "F-extra-fine",
                                          "G",
                                          "H",
                                          "J",
                                          "K",
                                          "L",
                                          "O",
                                          "Q",
                                          "X",
                                          "S8",
                                          "SC",
                                          "SD",
                                          "SE",
                                          "SB",
                                          "C",
                                          "B"};
  for (const Pattern& p : s.patterns) {
    for (const Cell& c : p.cells) {
      for (const std::string& k : kinds) uses[k] += IsKind(c, k) ? 1 : 0;
    }
  }
  for (const std::string& k : kinds) {
    if (k == "B") {
      EXPECT_EQ(uses[k], 0) << "a position jump would upset the scenes' order count";
    } else {
      EXPECT_GT(uses[k], 0) << k << " is never used";
    }
  }
}

TEST(KorvaiSong, SamplesFitThePlayerAndLoopWithoutAStep) {
  for (const InstrumentSetup& in : KorvaiScore().instruments) {
    SCOPED_TRACE(in.voice);
    const Sample s = *SynthesizeInstrument(in.voice);
    ASSERT_LE(s.data.size(), kMaxSampleBytes);
    const auto at = [&](std::size_t i) { return static_cast<int>(s.data[i]) - 128; };
    EXPECT_LE(std::abs(at(0)), 1) << "a note starts from silence";
    if (!s.looped) {
      EXPECT_LE(std::abs(at(s.data.size() - 1)), 1) << "a one-shot ends in silence";
      continue;
    }
    ASSERT_LT(s.loop_start, s.loop_end);
    ASSERT_EQ(s.loop_end, s.data.size());
    // The seam, from the loop's last byte back to its first, is a step like any other in it.
    int largest = 0;
    for (std::size_t i = s.loop_start + 1; i < s.loop_end; ++i) {
      largest = std::max(largest, std::abs(at(i) - at(i - 1)));
    }
    EXPECT_LE(std::abs(at(s.loop_start) - at(s.loop_end - 1)), largest);
    // The bytes before the loop lead into it as its end does: whole periods, no drift.
    EXPECT_LE(std::abs(at(s.loop_start - 1) - at(s.loop_end - 1)), 2);
  }
}

TEST(KorvaiSong, EachSectionBeginsWhereItsSceneChanges) {
  // Orders 0..2 are the intro without a beat; the kick comes in during order 3.
  for (int order = 0; order <= 2; ++order) {
    for (int row = 0; row < kRows; ++row) EXPECT_FALSE(HasNote(order, row, "kick")) << order;
  }
  struct Cue {
    int order, row;
    std::vector<std::string> channels;  // each has a note there
  };
  const std::vector<Cue> cues = {
      {0, 0, {"pad-1", "pad-2", "pad-3", "arp"}},
      {3, 32, {"kick"}},
      {4, 0, {"kick", "bass", "lead", "perc"}},  // the drop with "KORVAI."
      {5, 0, {"perc", "arp"}},
      {5, 16, {"perc", "arp"}},
      {5, 32, {"perc", "arp"}},
      {5, 48, {"perc", "arp"}},
      {6, 0, {"perc", "arp"}},
      {6, 16, {"perc", "arp"}},
      {6, 32, {"perc", "arp"}},
      {6, 48, {"perc", "arp"}},
      {7, 0, {"lead", "perc"}},
      {9, 0, {"lead"}},  // the A and B sections
      {11, 0, {"bell", "kick"}},
      {11, 33, {"bell"}},  // greetings at rows 0 and 33
      {12, 0, {"bell"}},
      {12, 33, {"bell"}},
      {13, 0, {"bell"}},
      {13, 33, {"bell"}},
      {14, 0, {"perc", "arp"}},
      {15, 0, {"lead"}},
      {16, 0, {"lead"}},
      {17, 0, {"pad-1", "lead"}},
      {18, 0, {"perc", "kick"}},
      {19, 0, {"perc", "echo"}},
      {21, 0, {"perc", "lead"}},
      {21, 56, {"bass", "lead", "pad-1", "pad-2", "pad-3"}},  // the closing chord
  };
  for (const Cue& cue : cues) {
    for (const std::string& ch : cue.channels) {
      EXPECT_TRUE(HasNote(cue.order, cue.row, ch))
          << "order " << cue.order << " row " << cue.row << ": nothing in " << ch;
    }
  }
  // The calm order has no beat, and its tempo is slower; the groove after it is back up.
  for (int row = 0; row < kRows; ++row) EXPECT_FALSE(HasNote(17, row, "kick"));
  // The song resolves inside order 21, where the show stops it: the closing chord is A minor
  // (the bass on A, the pads on A, C and E), and order 22 has nothing left to sound.
  EXPECT_EQ(CellAt(21, 56, ChannelNamed("bass")).note & 15, 9);
  std::vector<int> pads;
  for (const char* pad : {"pad-1", "pad-2", "pad-3"}) {
    pads.push_back(CellAt(21, 56, ChannelNamed(pad)).note & 15);
  }
  std::sort(pads.begin(), pads.end());
  EXPECT_EQ(pads, (std::vector<int>{0, 4, 9}));
  for (int row = 0; row < kRows; ++row) {
    for (std::size_t c = 0; c < KorvaiScore().channels.size(); ++c) {
      EXPECT_EQ(CellAt(22, row, static_cast<int>(c)).note, kNoNote) << "order 22 row " << row;
    }
  }
}

// The harmony moves: the bass's roots on the four bars of an order spell A minor, F, C, G in
// at most 8 of the orders, and the second climax lifts from the first on chords of its own.
TEST(KorvaiSong, HarmonyMovesBeyondOneProgression) {
  const int bass = ChannelNamed("bass");
  const auto roots = [&](int order) {
    std::vector<int> out;
    for (int row : {0, 16, 32, 48}) {
      const std::uint8_t note = CellAt(order, row, bass).note;
      out.push_back(note < kNoteOff ? note & 15 : -1);
    }
    return out;
  };
  int same = 0;
  for (int order = 0; order < static_cast<int>(KorvaiScore().orders.size()); ++order) {
    same += roots(order) == std::vector<int>{9, 5, 0, 7};
  }
  EXPECT_LE(same, 8);
  EXPECT_NE(roots(20)[0], roots(19)[0]);
  EXPECT_NE(roots(20)[1], roots(19)[1]);
}

// On a beat, a new note of the lead, the echo, the arp or the bell stands against the pads'
// chord: none starts a semitone (or a minor ninth) above a note a pad holds, the rub of the
// echo's F over the pad's E. Sevenths and ninths below or above the root are left to taste.
TEST(KorvaiSong, NoMelodyNoteRubsAgainstThePadsOnABeat) {
  const Score& s = KorvaiScore();
  const std::vector<int> pads = {ChannelNamed("pad-1"), ChannelNamed("pad-2"),
                                 ChannelNamed("pad-3")};
  const std::vector<int> voices = {ChannelNamed("lead"), ChannelNamed("echo"), ChannelNamed("arp"),
                                   ChannelNamed("bell")};
  const auto semitone = [](std::uint8_t note) { return (note >> 4) * 12 + (note & 15); };
  std::map<int, int> held;  // pad channel -> the note it holds
  int beats = 0;
  for (std::size_t order = 0; order < s.orders.size(); ++order) {
    for (int row = 0; row < kRows; ++row) {
      for (const int p : pads) {
        const Cell& c = CellAt(static_cast<int>(order), row, p);
        if (c.note == kNoteOff) held.erase(p);
        if (c.note < kNoteOff) held[p] = semitone(c.note);
      }
      if (row % 4 != 0) continue;
      for (const int v : voices) {
        const Cell& c = CellAt(static_cast<int>(order), row, v);
        if (c.note >= kNoteOff) continue;
        ++beats;
        for (const auto& [p, pad] : held) {
          EXPECT_NE(((semitone(c.note) - pad) % 12 + 12) % 12, 1)
              << "order " << order << " row " << row << ": "
              << s.channels[static_cast<std::size_t>(v)].name << " a semitone above "
              << s.channels[static_cast<std::size_t>(p)].name;
        }
      }
    }
  }
  EXPECT_GT(beats, 100);
}

using testing::AppendIfNew;
using testing::RowStart;

class KorvaiPlayback : public testing::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    player::ResetPlayerState();
  }
  void Load() {
    WriteFile("korvai.s3m", KorvaiBytes());
    player::LoadModule("korvai.s3m");
    ASSERT_EQ(player::PlayerError, 0);
  }
};

// The first pass as the sequencer plays it at the ideal tick rate, tick by tick, with the
// largest sum of what the voices could add to the mixer's accumulator on one tick: for each
// voice, its effective volume (volume / 2) times the peak of its sample.
TEST_F(KorvaiPlayback, KeepsTheShowsOrdersAndTheReferencePlayersTimeline) {
  player::ResetPlayerState();
  player::InstallPlayer();
  Load();
  std::map<int, int> peak;
  for (std::size_t i = 0; i < KorvaiScore().instruments.size(); ++i) {
    int p = 0;
    const Sample sample = *SynthesizeInstrument(KorvaiScore().instruments[i].voice);
    for (const std::uint8_t b : sample.data) {
      p = std::max(p, std::abs(static_cast<int>(b) - 128));
    }
    peak[static_cast<int>(i) + 1] = p;
  }
  player::StartMusic();
  std::vector<RowStart> ours;
  double seconds = 0.0;
  int worst_sum = 0;
  for (int tick = 0; tick < 100000; ++tick) {
    player::Tick();
    const RowStart r{seconds, player::CurrentOrder.load(), player::CurrentRow.load()};
    if (player::Playback.TickInRow == 1) {
      if (!ours.empty() && r.order < ours.back().order) break;  // the song starts over
      AppendIfNew(ours, r);
    }
    int sum = 0;
    for (int v = 0; v < player::Song.header.NumChannels; ++v) {
      const player::VoiceState& voice = player::Voices[static_cast<std::size_t>(v)];
      if (voice.InstrumentNo != 0) sum += voice.Volume / 2 * peak[voice.InstrumentNo];
    }
    worst_sum = std::max(worst_sum, sum);
    seconds += 2.5 / player::Playback.Tempo;
  }
  player::StopMusic();
  player::ShutdownPlayer();
  player::FreeModule();
  EXPECT_LT(worst_sum, 32768) << "the 16-bit accumulator could wrap";
  std::printf("largest possible accumulator swing: %d of 32767\n", worst_sum);

  // Every order once, in turn, from row 0; the show lasts until order 22 begins.
  ASSERT_FALSE(ours.empty());
  int expected_order = 0;
  double show_end = 0.0;
  for (std::size_t i = 0; i < ours.size(); ++i) {
    if (i == 0 || ours[i].order != ours[i - 1].order) {
      ASSERT_EQ(ours[i].order, expected_order) << "at " << ours[i].seconds << " s";
      EXPECT_EQ(ours[i].row, 0) << "order " << ours[i].order << " starts mid-pattern";
      if (expected_order == 22) show_end = ours[i].seconds;
      ++expected_order;
    }
  }
  EXPECT_EQ(expected_order, static_cast<int>(KorvaiScore().orders.size()));
  std::printf("the show's music: %.2f s to the end text, %.2f s in all\n", show_end,
              ours.back().seconds);
  EXPECT_GE(show_end, 150.0);
  EXPECT_LE(show_end, 210.0);
  // The rows the scenes wait for are played.
  const auto played = [&](int order, int row) {
    return std::any_of(ours.begin(), ours.end(),
                       [&](const RowStart& r) { return r.order == order && r.row == row; });
  };
  for (int order : {5, 6}) {
    for (int row : {0, 16, 32, 48}) EXPECT_TRUE(played(order, row)) << order << " " << row;
  }
  for (int order : {11, 12, 13}) EXPECT_TRUE(played(order, 33)) << order;
  // Rows the scenes must not see. The title's block follows the row: order 3 plays each row
  // once, so the block never jumps back. The bars are on screen only on rows 0..16 and 47..63
  // of a pattern: orders 14..16 stay on 0..16. The wobbling picture's last row sets the
  // plasma's colour 0, black for rows 0 and 32 only: order 20 ends on row 32 and a break row
  // after it, which shows the next position from its second tick on.
  std::map<std::pair<int, int>, int> plays;
  for (const RowStart& r : ours) ++plays[{r.order, r.row}];
  for (int row = 0; row < kRows; ++row) EXPECT_EQ((plays[{3, row}]), 1) << "order 3 row " << row;
  for (const RowStart& r : ours) {
    if (r.order >= 14 && r.order <= 16) {
      EXPECT_LE(r.row, 16) << "order " << r.order << ": the bars leave the screen";
    }
  }
  const auto first_of_21 =
      std::find_if(ours.begin(), ours.end(), [](const RowStart& r) { return r.order == 21; });
  ASSERT_GE(first_of_21 - ours.begin(), 2);
  EXPECT_EQ(first_of_21[-2].order, 20);
  EXPECT_EQ(first_of_21[-2].row, 32);
  EXPECT_EQ(first_of_21[-1].row, 33);
  EXPECT_TRUE(IsKind(CellAt(20, 33, ChannelNamed("bell")), "C"));

  // libopenmpt plays the same rows at the same times, within half a percent.
  openmpt::module mod(KorvaiBytes());
  const std::vector<RowStart> reference = testing::ReferenceRows(mod, 400.0);
  EXPECT_EQ(ours.size(), reference.size())
      << "last rows: ours order " << ours.back().order << " row " << ours.back().row
      << ", the reference's order " << reference.back().order << " row " << reference.back().row;
  for (std::size_t i = 0; i < std::min(ours.size(), reference.size()); ++i) {
    const RowStart& a = ours[i];
    const RowStart& b = reference[i];
    ASSERT_TRUE(a.order == b.order && a.row == b.row)
        << "row " << i << " of the pass: ours order " << a.order << " row " << a.row << " at "
        << a.seconds << " s, the reference's order " << b.order << " row " << b.row;
    ASSERT_NEAR(a.seconds, b.seconds,
                0.005 * b.seconds + 2.0 * testing::kReferenceBlockFrames / testing::kReferenceRate)
        << "order " << a.order << " row " << a.row;
  }
}

bool IsSlide(const Cell& c) {
  return c.command == 'E' - 'A' + 1 || c.command == 'F' - 'A' + 1;
}

// A bend is heard against the harmony: when a channel's pitch slides stop (the next row has no
// E or F there), it rests on a note of the scale, whether it came back or moved on. Periods
// are the sequencer's own, tick by tick at the ideal rate.
TEST_F(KorvaiPlayback, EveryBendLandsOnANote) {
  player::InitPlayerUnit();
  player::InstallPlayer();
  Load();
  player::StartMusic();
  const int channels = static_cast<int>(KorvaiScore().channels.size());
  std::vector<bool> sliding(static_cast<std::size_t>(channels), false);
  std::vector<std::uint16_t> nominal(static_cast<std::size_t>(channels), 0);
  std::vector<int> instrument(static_cast<std::size_t>(channels), 0);
  std::vector<std::string> where(static_cast<std::size_t>(channels));
  int bends = 0, last_order = 0;
  for (int tick = 0; tick < 100000; ++tick) {
    std::vector<std::uint16_t> before(static_cast<std::size_t>(channels));
    for (int c = 0; c < channels; ++c) before[c] = player::Channels[c].Period;
    player::Tick();
    if (player::Playback.TickInRow != 1) continue;
    const int order = player::CurrentOrder.load(), row = player::CurrentRow.load();
    if (order < last_order) break;  // the song starts over
    last_order = order;
    for (int c = 0; c < channels; ++c) {
      const Cell& cell = CellAt(order, row, c);
      if (sliding[c] && !IsSlide(cell)) {
        ++bends;
        const double cents = 1200.0 * std::log2(static_cast<double>(nominal[c]) / before[c]);
        const double off = cents - 100.0 * std::round(cents / 100.0);
        EXPECT_LE(std::fabs(off), 5.0)
            << where[c] << ": the bend ends " << off << " cents off a note";
        sliding[c] = false;
      }
      if (cell.instrument != 0) instrument[c] = cell.instrument;
      if (cell.note < kNoteOff && instrument[c] != 0) {
        const std::uint32_t rate =
            player::Song.Instruments[static_cast<std::size_t>(instrument[c] - 1)].C2Spd;
        nominal[c] = player::PeriodForNote(cell.note, rate);
      }
      if (IsSlide(cell) && !sliding[c]) {
        sliding[c] = true;
        where[c] = "order " + std::to_string(order) + " row " + std::to_string(row) + " " +
                   KorvaiScore().channels[static_cast<std::size_t>(c)].name;
      }
    }
  }
  player::StopMusic();
  player::ShutdownPlayer();
  player::FreeModule();
  EXPECT_GT(bends, 5);
}

// A swell belongs to its section: when the next order begins, no pad is louder than its last
// note or volume set it, or the pads stay swollen to the end of the song. (Dips and fades may
// carry on: the breakdown's pads and the lead's fade-outs are meant to.)
TEST_F(KorvaiPlayback, NoPadSwellOutlastsItsSection) {
  player::InitPlayerUnit();
  player::InstallPlayer();
  Load();
  player::StartMusic();
  const std::vector<int> pads = {ChannelNamed("pad-1"), ChannelNamed("pad-2"),
                                 ChannelNamed("pad-3")};
  std::map<int, int> level;
  int last_order = 0, checks = 0;
  for (int tick = 0; tick < 100000; ++tick) {
    player::Tick();
    if (player::Playback.TickInRow != 1) continue;
    const int order = player::CurrentOrder.load(), row = player::CurrentRow.load();
    if (order < last_order) break;  // the song starts over
    for (const int c : pads) {
      const Cell& cell = CellAt(order, row, c);
      const bool sets = cell.volume != kNoVolume || cell.instrument != 0;
      if (order != last_order && !sets && level.count(c) != 0) {
        ++checks;
        EXPECT_LE(player::Channels[c].Volume, level[c])
            << KorvaiScore().channels[static_cast<std::size_t>(c)].name << " enters order " << order
            << " at volume " << player::Channels[c].Volume << ", swollen from the " << level[c]
            << " it was set to";
      }
      if (sets) level[c] = player::Channels[c].Volume;
    }
    last_order = order;
  }
  player::StopMusic();
  player::ShutdownPlayer();
  player::FreeModule();
  EXPECT_GT(checks, 20);
}

}  // namespace
}  // namespace korvai::assets::music
