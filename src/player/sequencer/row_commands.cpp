#include "player/sequencer/row_commands.h"

#include <algorithm>
#include <cstdint>

#include "pc/machine.h"
#include "player/output/control.h"
#include "player/sequencer/tick.h"
#include "player/song/song.h"
#include "player/storage/pattern_store.h"

namespace korvai::player {
namespace {

// An applied extra-fine slide down leaves this marker, the number of the S3M S commands
// that are not converted: nothing happens per tick.
constexpr Command kExtraFinePortaDownDone = static_cast<Command>(19);

constexpr std::uint8_t kFirstTempo = 32;  // speed-or-tempo parameters from here are tempos
constexpr std::uint8_t kPanFullRight = 128;
constexpr std::uint8_t kPanSurround = 164;  // no surround here: it plays in the middle
constexpr std::uint8_t kPanMiddle = 7;
constexpr std::uint8_t kPanRight = 15;

// The row's state of one channel while its command runs.
struct Row {
  ChannelState& ch;
  VoiceState& voice;
  std::uint8_t param;
  std::uint8_t Low() const { return param & 15; }
  std::uint8_t High() const { return param >> 4; }
};

// A zero parameter repeats the remembered one; any other is remembered.
std::uint8_t Recall(std::uint8_t& memory, std::uint8_t param) {
  if (param == 0) return memory;
  memory = param;
  return param;
}

std::uint16_t ClampPeriod(int period) {
  return static_cast<std::uint16_t>(std::clamp(period, int{kMinPeriod}, int{kMaxPeriod}));
}

void SetVolume(Row& r, int volume) {
  r.ch.Volume = static_cast<std::uint16_t>(std::clamp(volume, 0, int{kMaxVolume}));
  r.voice.Flags |= VolumeChanged;
  r.voice.Volume = VoiceVolume(r.ch.Volume);
}

void SetPeriod(Row& r, int period) {
  r.ch.Period = ClampPeriod(period);
  r.voice.Period = r.ch.Period;
}

void Arpeggio(Row& r) {
  if (r.param != 0) {
    r.ch.ArpX = r.High();
    r.ch.ArpY = r.Low();
  }
  r.ch.Param = static_cast<std::uint8_t>(r.ch.ArpX * 16 + r.ch.ArpY);
  r.ch.ArpStep = 0;
  // A note-off row makes this 254; the tick effects leave the period alone then.
  r.ch.BaseNote = r.ch.Note;
}

void PortaUp(Row& r) {
  r.ch.Param = Recall(r.ch.PortaUpMemory, r.param);
  r.ch.EffectDelay = 2;
}

void PortaDown(Row& r) {
  r.ch.Param = Recall(r.ch.PortaMemory, r.param);
  r.ch.EffectDelay = 2;
}

void TonePorta(Row& r) {
  if (r.param != 0) {
    r.ch.Param = r.param;
    r.ch.PortaSpeed = r.param;
  } else {
    r.ch.Param = static_cast<std::uint8_t>(r.ch.PortaSpeed);
  }
  if (r.ch.Period != r.ch.TargetPeriod) {
    r.ch.EffectDelay = 2;
  } else {
    r.ch.Command = NoCommand;  // nothing to slide
  }
}

void Vibrato(Row& r) {
  const std::uint8_t depth = r.Low() != 0 ? r.Low() : (r.ch.VibratoParam & 15);
  const std::uint8_t speed = r.High() != 0 ? r.High() : (r.ch.VibratoParam >> 4);
  r.ch.VibratoParam = r.ch.Param = static_cast<std::uint8_t>(speed * 16 + depth);
}

// The slide down by x wins when both nibbles are set.
std::uint8_t SlideParam(Row& r) {
  std::uint8_t p = Recall(r.ch.SlideMemory, r.param);
  if ((p & 15) != 0) {
    p &= 15;
    r.ch.SlideDelta = static_cast<std::int8_t>(-p);
  } else {
    r.ch.SlideDelta = static_cast<std::int8_t>(p >> 4);
  }
  r.ch.SlideMemory = r.ch.Param = p;
  return p;
}

void TonePortaVolSlide(Row& r) {
  SlideParam(r);
}

void VibratoVolSlide(Row& r) {
  SlideParam(r);
}

void VolumeSlide(Row& r) {
  SlideParam(r);
  r.ch.EffectDelay = 2;
}

// Recorded only: the tremolo has no audible effect.
void Tremolo(Row& r) {
  r.ch.Param = Recall(r.ch.TremoloMemory, r.param);
}

void SetPanning(Row& r) {
  std::uint8_t pan = 0;
  if (r.param < kPanFullRight) {
    pan = r.param / 8;
  } else if (r.param == kPanFullRight) {
    pan = kPanRight;
  } else if (r.param == kPanSurround) {
    pan = kPanMiddle;
  } else {
    return;  // no pan position of its own: the channel keeps the one it has
  }
  r.ch.Pan = pan;
  r.voice.Pan = pan;
  r.voice.Flags |= PanChanged;
}

void SampleOffset(Row& r) {
  r.voice.StartOffset = static_cast<std::uint16_t>(r.param * 256);
  r.voice.Flags |= Reposition;
}

void PositionJump(Row& r) {
  if (r.param >= Song.header.OrderCount) return;
  Playback.NextOrder = r.param;
  if (Playback.BreakPending == 0) Playback.NextRow = 0;
  Playback.BreakPending = 1;
}

void SetVolumeCommand(Row& r) {
  const std::uint8_t v = std::min(r.param, kMaxVolume);
  r.ch.Param = v;
  SetVolume(r, v);
}

void PatternBreak(Row& r) {
  // Order positions are bytes: past 255 is 0, meant.
  if (Playback.BreakPending == 0) Playback.NextOrder = static_cast<std::uint8_t>(CurrentOrder + 1);
  // Read as two decimal digits, unchecked: rows above 63 move on an order at the boundary.
  Playback.NextRow = static_cast<std::uint8_t>(r.High() * 10 + r.Low());
  Playback.BreakPending = 1;
}

void SetSpeed(std::uint8_t speed) {
  Playback.Speed = speed;
}

void SetTempo(std::uint8_t tempo) {
  Playback.Tempo = tempo;
  TickLength = TempoCommandTickLength(tempo);
  SamplesPerTick = SamplesPerTickAt(tempo);
}

void SpeedOrTempo(Row& r) {
  if (r.param < kFirstTempo) {
    SetSpeed(r.param);  // 0 halts the song
  } else {
    SetTempo(r.param);
  }
}

// S3M E and F: fine and extra-fine forms act now and leave a marker command that does
// nothing per tick; the plain form becomes the MOD slide.
void S3mPorta(Row& r, int direction) {
  std::uint8_t p = Recall(r.ch.PortaMemory, r.param);
  const std::uint8_t x = p & 15;
  if ((p >> 4) == 15) {
    r.ch.Command = kExtended;
    p = static_cast<std::uint8_t>((direction > 0 ? 0x20 : 0x10) + x);
    r.ch.Period = ClampPeriod(r.ch.Period + direction * 4 * x);
  } else if ((p >> 4) == 14) {
    r.ch.Command = direction > 0 ? kExtraFinePortaDownDone : kExtraFinePortaUpDone;
    p = x;
    r.ch.Period = ClampPeriod(r.ch.Period + direction * x);
  } else {
    r.ch.Command = direction > 0 ? kPortaDown : kPortaUp;
  }
  r.ch.Param = p;
  r.ch.EffectDelay = 2;
  r.voice.Period = r.ch.Period;
}

void S3mVolumeSlide(Row& r) {
  std::uint8_t p = Recall(r.ch.SlideMemory, r.param);
  const std::uint8_t h = p >> 4;
  const std::uint8_t x = p & 15;
  if (h == 15 && x != 0) {
    SetVolume(r, r.ch.Volume - x);  // fine down; DFF is one of these
  } else if (x == 15 && h != 0) {
    SetVolume(r, r.ch.Volume + h);  // fine up
  } else {
    if (x != 0) {
      p = x;
      r.ch.SlideDelta = static_cast<std::int8_t>(-x);
    } else {
      r.ch.SlideDelta = static_cast<std::int8_t>(h);
    }
    r.ch.Command = kVolumeSlide;
  }
  r.ch.Param = r.ch.SlideMemory = p;
  r.ch.EffectDelay = 2;
}

void SetGlobalVolume(Row& r) {
  if (r.param <= kMaxVolume) Playback.GlobalVolume = r.param;
}

// Extended command, by the high nibble.

void FinePortaUp(Row& r) {
  SetPeriod(r, r.ch.Period - 4 * r.Low());
}

void FinePortaDown(Row& r) {
  SetPeriod(r, r.ch.Period + 4 * r.Low());
}

// Waveform 3 (random elsewhere) and the bit that keeps the position are not kept here:
// two bits select the wave and 3 plays the sine.
void VibratoWaveform(Row& r) {
  const std::uint8_t wave = r.Low() & 3;
  r.ch.VibratoWave = wave == 3 ? 0 : wave;
}

void PatternLoop(Row& r) {
  if (r.Low() == 0) {
    Playback.LoopRow = CurrentRow;
    return;
  }
  if (Playback.LoopActive == 0) {
    Playback.LoopCount = r.Low();
    Playback.LoopActive = 1;
  }
  if (Playback.LoopCount == 0) {
    Playback.LoopActive = 0;
    Playback.LoopRow = 0;
    return;
  }
  --Playback.LoopCount;
  Playback.NextRow = static_cast<std::uint8_t>(Playback.LoopRow);
  Playback.BreakPending = 1;
}

void ExtendedPanning(Row& r) {
  r.ch.Pan = r.Low();
  r.voice.Pan = r.Low();
  r.voice.Flags |= PanChanged;
}

// E9x retriggers with the timing of the retrigger command; a high nibble of 0 there means
// no volume change. E90 stays as it is: a tick counter with nothing to hear.
void RetriggerNote(Row& r) {
  if (r.Low() == 0) return;
  r.ch.Command = kRetrigger;
  r.ch.Param = r.Low();
}

void FineVolumeUp(Row& r) {
  SetVolume(r, r.ch.Volume + r.Low());
}

void FineVolumeDown(Row& r) {
  SetVolume(r, r.ch.Volume - r.Low());
}

void NoteDelay(Row& r) {
  if (r.Low() > 0) {
    r.ch.EffectDelay = static_cast<std::uint8_t>(r.Low() + 1);
  } else {
    r.ch.Command = NoCommand;
  }
}

void PatternDelayCommand(Row& r) {
  Playback.PatternDelay = r.Low();
}

void Extended(Row& r) {
  switch (r.High()) {
    case 0x1:
      FinePortaUp(r);
      break;
    case 0x2:
      FinePortaDown(r);
      break;
    case 0x4:
      VibratoWaveform(r);
      break;
    case 0x6:
      PatternLoop(r);
      break;
    case 0x8:
      ExtendedPanning(r);
      break;
    case 0x9:
      RetriggerNote(r);
      break;
    case 0xA:
      FineVolumeUp(r);
      break;
    case 0xB:
      FineVolumeDown(r);
      break;
    case 0xD:
      NoteDelay(r);
      break;
    case 0xE:
      PatternDelayCommand(r);
      break;
    default:
      break;  // 0, 3, 7, 15; 5 and 12 acted at note time or act per tick
  }
}

void Execute(Row& r) {
  switch (r.ch.Command) {
    case kArpeggio:
      Arpeggio(r);
      break;
    case kPortaUp:
      PortaUp(r);
      break;
    case kPortaDown:
      PortaDown(r);
      break;
    case kTonePorta:
      TonePorta(r);
      break;
    case kVibrato:
      Vibrato(r);
      break;
    case kTonePortaVolSlide:
      TonePortaVolSlide(r);
      break;
    case kVibratoVolSlide:
      VibratoVolSlide(r);
      break;
    case kTremolo:
      Tremolo(r);
      break;
    case kSetPanning:
      SetPanning(r);
      break;
    case kSampleOffset:
      SampleOffset(r);
      break;
    case kVolumeSlide:
      VolumeSlide(r);
      break;
    case kPositionJump:
      PositionJump(r);
      break;
    case kSetVolume:
      SetVolumeCommand(r);
      break;
    case kPatternBreak:
      PatternBreak(r);
      break;
    case kExtended:
      Extended(r);
      break;
    case kSpeedOrTempo:
      SpeedOrTempo(r);
      break;
    case kSetSpeed:
      SetSpeed(r.param);
      break;
    case kS3mPortaDown:
      S3mPorta(r, +1);
      break;
    case kS3mPortaUp:
      S3mPorta(r, -1);
      break;
    case kS3mVolumeSlide:
      S3mVolumeSlide(r);
      break;
    case kRetrigger:
      break;  // acts from the first tick, per tick
    case kSetGlobalVolume:
      SetGlobalVolume(r);
      break;
    default:
      r.ch.Command = NoCommand;
      r.ch.Param = 0;
      break;
  }
}

}  // namespace

void RowCommands() {
  const std::uint8_t order = CurrentOrder;
  const std::uint8_t row = CurrentRow;
  Playback.NextOrder = order;
  Playback.NextRow = row;
  Playback.BreakPending = 0;
  Playback.PatternDelay = 0;

  const pc::FarPtr block = PatternStore.Address(Song.Orders[order]);
  const int channels = std::min<int>(Song.header.NumChannels, kMaxChannels);
  for (int c = 0; c < channels; ++c) {
    ChannelState& ch = Channels[c];
    VoiceState& voice = Voices[c];
    if (ch.Note == kNoteOff) voice.Flags |= StopVoice;
    if (ch.NoteTimeDone == 1) {
      ch.NoteTimeDone = 0;  // the command ran at note time
      continue;
    }
    const PatternCell cell = ReadPatternCell(block, row, c);
    if (ch.Command != kRetrigger) ch.RetrigCount = 0;
    ch.EffectDelay = 0;
    ch.Command = cell.command;
    ch.Param = cell.param;
    Row r{ch, voice, cell.param};
    if (cell.volume != kNoVolume && cell.command != kSetVolume) SetVolume(r, cell.volume);
    if (cell.command != NoCommand) Execute(r);
    if (ch.Command == kRetrigger) ch.RetrigCount = 0;
  }
}

}  // namespace korvai::player
