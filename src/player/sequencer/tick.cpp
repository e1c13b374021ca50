#include "player/sequencer/tick.h"

#include <atomic>

#include "pc/machine.h"
#include "player/output/control.h"
#include "player/sequencer/row_commands.h"
#include "player/sequencer/tick_effects.h"
#include "player/song/song.h"
#include "player/storage/pattern_store.h"

namespace korvai::player {

namespace {

// What the sound output does with a voice after the row is read.
enum TriggerDecision : std::uint8_t {
  kTriggerSample = 0,
  kKeepPlaying = 1,
  kNoteDelayed = 2,
};

constexpr std::uint32_t kStandardRate = 8363;
constexpr std::uint8_t kLastRow = kRowsPerPattern - 1;
constexpr std::uint16_t kModStartOffset = 2;  // MOD samples begin with two bytes of loop info

// Extended sub-commands that act at note time.
constexpr std::uint8_t kExtFinetune = 0x5;
constexpr std::uint8_t kExtNoteCut = 0xC;
constexpr std::uint8_t kExtNoteDelay = 0xD;

// Bounded, so that an order list of nothing but skip markers cannot hang the interrupt.
std::uint8_t SkipMarkers(std::uint8_t order) {
  for (int n = 0; n < 256 && Song.Orders[order] == kOrderSkip; ++n) ++order;  // byte wrap meant
  return order;
}

// Where the song starts over, by an end marker or past the song's length: entry 0, or the
// first entry after it that is not a skip marker.
std::uint8_t Restart() {
  return SkipMarkers(0);
}

// The values of one channel while its cell is read; not kept between rows.
struct NoteRead {
  std::uint8_t instrument = 0;
  std::uint16_t note = 0;
  std::uint16_t period = 0;
  std::uint16_t volume = 0;
  std::uint16_t start_offset = 0;
  std::uint8_t trigger = kTriggerSample;
};

void NoteTimeCommands(const PatternCell& cell, ChannelState& ch, VoiceState& voice,
                      NoteRead& read) {
  if (cell.volume <= kMaxVolume) read.volume = cell.volume;
  const std::uint8_t high = cell.param >> 4;
  const std::uint8_t low = cell.param & 15;
  switch (cell.command) {
    case kSampleOffset:
      read.start_offset = static_cast<std::uint16_t>(cell.param * 256);
      ch.Command = kSampleOffset;
      ch.Param = cell.param;
      ch.NoteTimeDone = 1;
      voice.StartOffset = read.start_offset;
      voice.Flags |= Reposition;
      break;
    case kSetVolume: {
      const std::uint8_t v = cell.param > kMaxVolume ? kMaxVolume : cell.param;
      read.volume = v;
      ch.Command = kSetVolume;
      ch.Param = v;
      ch.NoteTimeDone = 1;
      break;
    }
    case kExtended:
      if (high == kExtNoteCut && low == 0) {
        read.trigger = kKeepPlaying;
        voice.Flags |= StopVoice;
      } else if (high == kExtNoteDelay) {
        // A delay of 0 triggers even a note that would only have changed the volume.
        read.trigger = low > 0 ? kNoteDelayed : kTriggerSample;
      }
      break;
    default:
      break;
  }
}

void ReadChannel(const PatternCell& cell_in, ChannelState& ch, VoiceState& voice) {
  PatternCell cell = cell_in;
  if (cell.instrument >= kInstrumentRecords) cell.instrument = 0;  // no record: names none

  voice.Period = ch.Period;  // drops the previous row's vibrato or arpeggio offset
  if (cell.note == kNoteOff) {
    ch.Note = kNoteOff;
  } else if (ch.Note == kNoteOff) {
    ch.Note = ch.BaseNote;
  }
  if (cell.note >= kNoteOff && cell.instrument == 0) return;

  NoteRead read;
  read.volume = ch.Volume;
  read.period = ch.Period;
  read.note = ch.Note;

  if (Song.Instruments[cell.instrument].Kind == kSampledInstrument) {
    read.instrument = cell.instrument;
    if (read.instrument == ch.InstrumentNo) read.trigger = kKeepPlaying;
  } else {
    read.instrument = ch.InstrumentNo;
  }
  const Instrument& ins = Song.Instruments[read.instrument];

  std::uint32_t rate = ins.C2Spd;
  if (cell.command == kExtended && cell.param >> 4 == kExtFinetune) {
    rate = FinetuneRates[cell.param & 15];
  }

  if (cell.command == kTonePorta || cell.command == kTonePortaVolSlide) {
    read.trigger = kKeepPlaying;
    if (cell.note < kNoteOff) {
      read.note = cell.note;
      ch.TargetPeriod = PeriodForNote(cell.note, rate);
    }
  } else if (cell.note < kNoteOff) {
    read.note = cell.note;
    read.period = PeriodForNote(cell.note, rate);
    ch.TargetPeriod = ch.Period = read.period;
    read.trigger = kTriggerSample;
  }

  if (cell.instrument != 0) {
    const std::uint8_t default_volume = ins.Volume;
    read.volume = default_volume > kMaxVolume ? kMaxVolume : default_volume;
    if (cell.instrument != ch.InstrumentNo) read.trigger = kTriggerSample;
  }

  const std::uint32_t length = ins.Length;
  if (Song.header.SourceFormat == kFormatMod && length > kModStartOffset) {
    read.start_offset = kModStartOffset;
  }

  ch.NoteTimeDone = 0;
  NoteTimeCommands(cell, ch, voice, read);

  ch.Volume = read.volume;
  ch.Note = read.note;
  ch.BaseNote = read.note;
  ch.InstrumentNo = read.instrument;
  if (length < read.start_offset) read.start_offset = static_cast<std::uint16_t>(length);

  voice.InstrumentNo = read.instrument;
  voice.Period = read.period;
  if (read.trigger == kTriggerSample) {
    voice.Flags |= Trigger;
    voice.StartOffset = read.start_offset;
  } else {
    voice.Flags |= VolumeChanged;
  }
  voice.Volume = VoiceVolume(read.volume);
}

void ReadRow(std::uint8_t pattern, std::uint8_t row) {
  const pc::FarPtr block = PatternStore.Address(pattern);
  const int channels =
      Song.header.NumChannels < kMaxChannels ? Song.header.NumChannels : kMaxChannels;
  for (int c = 0; c < channels; ++c)
    ReadChannel(ReadPatternCell(block, row, c), Channels[c], Voices[c]);
}

// Tells the store which pattern the next row comes from, so it can fetch it in good time.
void PrefetchHint(std::uint8_t order, std::uint8_t row) {
  Playback.NextOrder = SkipMarkers(Playback.NextOrder);
  if (Song.Orders[Playback.NextOrder] == kOrderEnd) Playback.NextOrder = Restart();
  if (Playback.NextOrder != order) {
    PatternStore.Prefetch(Song.Orders[Playback.NextOrder]);
  } else if (row == kLastRow) {
    std::uint8_t next = SkipMarkers(static_cast<std::uint8_t>(order + 1));  // byte wrap meant
    if (Song.Orders[next] == kOrderEnd) next = Restart();
    PatternStore.Prefetch(Song.Orders[next]);
  } else {
    PatternStore.Prefetch(Song.Orders[Playback.NextOrder]);
  }
  if (Playback.BreakPending == 1) PatternStore.Prefetch(Song.Orders[Playback.NextOrder]);
}

}  // namespace

RowListener OnRowRead = nullptr;

PatternCell ReadPatternCell(pc::FarPtr block, std::uint8_t row, int channel) {
  PatternCell cell;
  if (block.IsNull() || row > kLastRow || channel >= Song.header.StoredChannels) return cell;
  const std::uint32_t at =
      block.Linear() + (std::uint32_t{row} * Song.header.StoredChannels + channel) * 5u;
  pc::Memory& mem = pc::Mem();
  cell.note = *mem.At(at);
  cell.instrument = *mem.At(at + 1);
  cell.volume = *mem.At(at + 2);
  cell.command = *mem.At(at + 3);
  cell.param = *mem.At(at + 4);
  return cell;
}

void Tick() {
  if (MusicPlaying.load(std::memory_order_acquire) == 0) return;
  PlaybackState& play = Playback;
  const std::uint16_t order_count = Song.header.OrderCount;

  // The position is worked out in locals and published once, so the scenes only ever see
  // it as it stands between ticks.
  // A break on the last entry names the entry after the song: that is the start again, also
  // when a row at speed 1 is read on this very tick. At speed 2 and above the mend shows in
  // the published position too: on the ticks between the break and the next row read,
  // CurrentOrder reads 0 where it would have read the entry after the song, so a scene
  // waiting for that entry never sees it and one waiting for 0 sees it a few ticks early.
  const std::uint8_t current = CurrentOrder.load(std::memory_order_relaxed);
  if (current >= order_count || play.NextOrder >= order_count) play.NextOrder = 0;
  play.NextOrder = SkipMarkers(play.NextOrder);
  std::uint8_t order = play.NextOrder;
  std::uint8_t row = play.NextRow;

  if (play.TickInRow >= play.Speed && play.Speed > 0) {
    play.TickInRow = 0;
    if (play.PatternDelay == 0) {
      if (play.BreakPending == 0) ++row;
      if (row > kLastRow) {
        order = SkipMarkers(static_cast<std::uint8_t>(order + 1));  // byte wrap meant
        if (Song.Orders[order] == kOrderEnd || int{order} > int{order_count} - 1) {
          order = Restart();
        }
        row = 0;
      }
    }
  }

  if (Song.Orders[order] == kOrderEnd) order = Restart();
  const std::uint8_t pattern = Song.Orders[order];
  play.NextOrder = order;
  play.NextRow = row;
  CurrentOrder.store(order, std::memory_order_relaxed);
  CurrentRow.store(row, std::memory_order_relaxed);

  if (play.Speed > 0) {
    ++play.TickInRow;
    if (play.TickInRow == 1) {
      if (play.PatternDelay == 0) {
        PatternStore.Acquire(pattern);
        ReadRow(pattern, row);
        if (OnRowRead != nullptr) OnRowRead(order, row);
        RowCommands();
        PatternStore.Release(pattern);
      } else {
        --play.PatternDelay;
      }
    }
    TickEffects();
  }

  PrefetchHint(order, row);
}

std::uint16_t PeriodForNote(std::uint8_t note, std::uint32_t rate) {
  const unsigned octave = note >> 4;
  const std::uint32_t base = std::uint32_t{SemitonePeriods[note & 15]} * 16;
  std::uint32_t period = 0;
  if (rate == kStandardRate) {
    period = base >> octave;
  } else if (rate == 0) {
    period = kMaxPeriod;  // no rate: the lowest pitch there is
  } else {
    period = ((kStandardRate * base) >> octave) / rate;
  }
  if (period > kMaxPeriod) period = kMaxPeriod;
  if (period < kMinPeriod) period = kMinPeriod;
  return static_cast<std::uint16_t>(period);
}

}  // namespace korvai::player
