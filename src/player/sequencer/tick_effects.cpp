#include "player/sequencer/tick_effects.h"

#include <algorithm>

#include "player/sequencer/tick.h"
#include "player/song/song.h"

namespace korvai::player {
namespace {

constexpr std::array<std::int8_t, 32> kSineHalf = {0,  6,  12, 19, 24, 30, 36, 41, 45, 49, 53,
                                                   56, 59, 61, 63, 64, 64, 64, 63, 61, 59, 56,
                                                   53, 49, 45, 41, 36, 30, 24, 19, 12, 6};

constexpr std::array<std::array<std::int8_t, 64>, 3> MakeVibratoWaves() {
  std::array<std::array<std::int8_t, 64>, 3> waves{};
  for (int pos = 0; pos < 64; ++pos) {
    const int sine = pos < 32 ? kSineHalf[pos] : -kSineHalf[pos - 32];
    waves[0][pos] = static_cast<std::int8_t>(sine);
    waves[1][pos] = static_cast<std::int8_t>(-63 + 2 * pos);
    waves[2][pos] = static_cast<std::int8_t>(pos < 32 ? -64 : 64);
  }
  return waves;
}

// Retrigger volume change by the parameter's high nibble; 7 and 15 halve and double
// instead (see Retrigger).
constexpr std::array<std::int8_t, 16> kRetrigVolumeStep = {0, -1, -2, -4, -8, -16, 0, 0,
                                                           0, 1,  2,  4,  8,  16,  0, 0};

std::uint16_t ClampPeriod(int period) {
  return static_cast<std::uint16_t>(std::clamp(period, int{kMinPeriod}, int{kMaxPeriod}));
}

std::uint16_t ClampVolume(int volume) {
  return static_cast<std::uint16_t>(std::clamp(volume, 0, int{kMaxVolume}));
}

void SetVoiceVolume(ChannelState& ch, VoiceState& voice, std::uint16_t volume) {
  ch.Volume = volume;
  voice.Flags |= VolumeChanged;
  voice.Volume = VoiceVolume(volume);
}

void SetPeriod(ChannelState& ch, VoiceState& voice, std::uint16_t period) {
  ch.Period = period;
  voice.Period = period;
}

void Arpeggio(ChannelState& ch, VoiceState& voice) {
  const std::array<std::uint8_t, 3> offsets = {0, ch.ArpX, ch.ArpY};
  const std::uint8_t offset = offsets[ch.ArpStep % 3];
  ++ch.ArpStep;  // meant: 8-bit, so a row over 255 ticks slips the pattern by one step
  int semitone = (ch.BaseNote & 15) + offset;
  int octave = ch.BaseNote >> 4;
  while (semitone > 11) {
    semitone -= 12;
    ++octave;
  }
  const std::uint32_t rate = ch.InstrumentNo < kInstrumentRecords
                                 ? std::uint32_t{Song.Instruments[ch.InstrumentNo].C2Spd}
                                 : 0;
  // A note-off base note shifts the period to 0 and a zero C2SPD cannot divide: both leave
  // the voice where it was.
  const std::uint32_t base =
      octave < 32 ? (std::uint32_t{SemitonePeriods[semitone]} * 16) >> octave : 0;
  if (rate == 0 || base == 0) return;
  const std::uint32_t period = base * 8363 / rate;
  if (period == 0) return;
  // Not clamped: an arpeggio may sound above or below the periods the slides keep to.
  voice.Period = period;
}

void PortaUp(ChannelState& ch, VoiceState& voice) {
  SetPeriod(ch, voice, ClampPeriod(ch.Period - 4 * ch.Param));
}

void PortaDown(ChannelState& ch, VoiceState& voice) {
  SetPeriod(ch, voice, ClampPeriod(ch.Period + 4 * ch.Param));
}

void TonePorta(ChannelState& ch, VoiceState& voice) {
  const int step = 4 * ch.PortaSpeed;
  const int period = ch.Period;
  const int target = ch.TargetPeriod;
  const int next =
      period < target ? std::min(period + step, target) : std::max(period - step, target);
  SetPeriod(ch, voice, ClampPeriod(next));
}

void Vibrato(ChannelState& ch, VoiceState& voice) {
  const int depth = ch.VibratoParam & 15;
  const int speed = ch.VibratoParam >> 4;
  // Waveforms 3..15 (from E43..E4F) play as the sine, the 4 of a two-bit field.
  const int wave = (ch.VibratoWave & 3) == 3 ? 0 : ch.VibratoWave & 3;
  const int offset = depth * VibratoWaves[wave][ch.VibratoPos & 63] / 16;
  // A dip below 0 is the highest pitch allowed, not a wrap round to the lowest.
  voice.Period = ClampPeriod(ch.Period + offset);
  int pos = ch.VibratoPos + speed;
  if (pos > 63) pos -= 64;
  ch.VibratoPos = static_cast<std::uint8_t>(pos);
}

void SlideVolumeByDelta(ChannelState& ch, VoiceState& voice) {
  SetVoiceVolume(ch, voice, ClampVolume(ch.Volume + ch.SlideDelta));
}

void TonePortaVolSlide(ChannelState& ch, VoiceState& voice) {
  const int x = ch.Param & 15;
  const int h = ch.Param >> 4;
  SetVoiceVolume(ch, voice, ClampVolume(x > 0 ? ch.Volume - x : ch.Volume + h));
  TonePorta(ch, voice);
}

void VibratoVolSlide(ChannelState& ch, VoiceState& voice) {
  Vibrato(ch, voice);
  SlideVolumeByDelta(ch, voice);
}

void Retrigger(ChannelState& ch, VoiceState& voice) {
  ++ch.RetrigCount;
  if (ch.RetrigCount <= (ch.Param & 15)) return;
  const int h = ch.Param >> 4;
  int volume = ch.Volume;
  if (h == 7) {
    volume /= 2;
  } else if (h == 15) {
    volume *= 2;
  } else {
    volume += kRetrigVolumeStep[h];
  }
  voice.Flags |= Trigger;
  voice.StartOffset = 0;
  SetVoiceVolume(ch, voice, ClampVolume(volume));
  ch.RetrigCount = 1;
}

// E9x only counts: the count restarts with each row, so it retriggers only after 256 ticks
// of one row, as the original did.
void ExtendedRetrigger(ChannelState& ch, VoiceState& voice) {
  ++ch.RetrigCount;  // meant: 8-bit wrap
  if (ch.RetrigCount != 0) return;
  voice.Flags |= Trigger;
  voice.StartOffset = 0;
  ch.RetrigCount = 1;
}

// The parameter's low nibble counts the ticks down to the cut.
void NoteCut(ChannelState& ch, VoiceState& voice) {
  const int x = ch.Param & 15;
  if (x == 0) {
    voice.Flags |= StopVoice;
    ch.Command = NoCommand;
    return;
  }
  ch.Param = static_cast<std::uint8_t>((ch.Param & 0xF0) | (x - 1));
}

// Reached once, on the tick where the row commands' delay has run out.
void NoteDelay(ChannelState& ch, VoiceState& voice) {
  ch.EffectDelay = 255;  // holds off the rest of the row
  voice.InstrumentNo = ch.InstrumentNo;
  voice.Period = ch.Period;
  voice.StartOffset = 0;
  voice.Volume = VoiceVolume(ch.Volume);
  voice.Flags |= Trigger;
}

void Extended(ChannelState& ch, VoiceState& voice) {
  switch (ch.Param >> 4) {
    case 9:
      ExtendedRetrigger(ch, voice);
      break;
    case 12:
      NoteCut(ch, voice);
      break;
    case 13:
      NoteDelay(ch, voice);
      break;
    default:
      break;
  }
}

}  // namespace

const std::array<std::array<std::int8_t, 64>, 3> VibratoWaves = MakeVibratoWaves();

void TickEffects() {
  const int channels = std::min<int>(Song.header.NumChannels, kMaxChannels);
  for (int c = 0; c < channels; ++c) {
    ChannelState& ch = Channels[c];
    VoiceState& voice = Voices[c];
    if (ch.Command == NoCommand) continue;
    if (ch.EffectDelay > 0) {
      --ch.EffectDelay;
      if (ch.EffectDelay > 0) continue;
    }
    switch (ch.Command) {
      case kArpeggio:
        Arpeggio(ch, voice);
        break;
      case kPortaUp:
        PortaUp(ch, voice);
        break;
      case kPortaDown:
        PortaDown(ch, voice);
        break;
      case kTonePorta:
        TonePorta(ch, voice);
        break;
      case kVibrato:
        Vibrato(ch, voice);
        break;
      case kTonePortaVolSlide:
        TonePortaVolSlide(ch, voice);
        break;
      case kVibratoVolSlide:
        VibratoVolSlide(ch, voice);
        break;
      case kVolumeSlide:
        SlideVolumeByDelta(ch, voice);
        break;
      case kExtended:
        Extended(ch, voice);
        break;
      case kRetrigger:
        Retrigger(ch, voice);
        break;
      default:
        break;  // the rest act only on the row's first tick, or not at all
    }
  }
}

}  // namespace korvai::player
