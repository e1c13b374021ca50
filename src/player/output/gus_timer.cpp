#include "player/output/gus_timer.h"

#include <algorithm>

#include "pc/machine.h"
#include "player/output/control.h"
#include "player/output/gus.h"
#include "player/sequencer/tick.h"
#include "player/song/song.h"

namespace korvai::player {

GusTimerState GusTimer;

namespace {

constexpr std::uint16_t kIrqStatus = 0x06;  // from SoundPort
constexpr std::uint8_t kTimer1Irq = 0x04;
constexpr std::uint8_t kEndOfInterrupt = 0x20;
constexpr std::uint8_t kPitCounter0Mode3 = 0x36;  // counter 0, low then high byte, square wave
constexpr std::uint8_t kStop = 2;
constexpr std::uint8_t kRampRunOut = 0x01;  // stopped by itself, not by a stop command

// Volume of a new note before its ramp, and the ramp rate of every change.
constexpr std::uint16_t kNoteStartVolume = 0x4E00;
constexpr std::uint8_t kRampRate = 0x1F;
// The target below which a volume never falls, and that of a disabled voice.
constexpr std::uint32_t kVolumeFloor = 20000;
constexpr std::uint16_t kDisabledVolume = 0x2000;
// Frequency control = sample rate x 1024 / output rate, the output rate being GusRateWord x
// 6.25: about the period clock x 1024 / 6.25 / 4 over (GusRateWord / 4) x period.
constexpr std::int64_t kFrequencyNumerator = 586580935;

// Every interrupt is 1.6 ms of tick time; when a tick is due the voices get the changes of
// the last one, then the song moves on.
void CountTickTime() {
  TickCountdown = static_cast<std::uint16_t>(TickCountdown - kTickUnitsPerInterrupt);
  if (TickCountdown < kTickUnitsPerInterrupt) {
    UpdateGusVoices();
    if (MusicPlaying.load(std::memory_order_acquire) == 1) Tick();
    TickCountdown = static_cast<std::uint16_t>(TickCountdown + TickLength);
  }
}

std::uint16_t TargetVolume(const VoiceState& v) {
  if (v.Enabled == 0) return kDisabledVolume;
  const std::uint32_t level =
      std::min<std::uint32_t>(std::uint32_t{MasterVolume} * v.Volume >> 6, 64);
  return static_cast<std::uint16_t>(std::uint32_t{GusVolumeTable[level]} * GusVolumeScale +
                                    kVolumeFloor);
}

void UpdateVoice(int index) {
  VoiceState& v = Voices[index];
  const auto voice = static_cast<std::uint8_t>(index);
  const std::uint16_t frequency = PeriodToGusFrequency(v.Period);
  GusSetFrequency(voice, frequency);
  if (MasterVolume != GusTimer.LastMasterVolume) {
    v.Flags |= VolumeChanged;
    GusTimer.LastMasterVolume = MasterVolume;
  }
  const std::uint16_t target = TargetVolume(v);
  v.GusTargetVolume = target;
  // The sequencer only names instruments 0..99; any other reads as the empty record 0.
  const int instrument = v.InstrumentNo < kInstrumentRecords ? v.InstrumentNo : 0;
  const std::uint32_t sample = Song.SampleAddress[instrument];

  if ((v.Flags & Trigger) != 0) {
    const Instrument& ins = Song.Instruments[instrument];
    const std::uint32_t start = sample + v.StartOffset;
    if (ins.Looped != 0) {
      GusStartVoice(voice, kGusModeLooped, start, sample + ins.LoopStart, sample + ins.LoopEnd,
                    frequency, kNoteStartVolume);
    } else {
      GusStartVoice(voice, kGusModeOneShot, start, start, sample + ins.Length + 1, frequency,
                    kNoteStartVolume);
    }
    GusRampVolume(voice, kNoteStartVolume >> 8, static_cast<std::int16_t>(target >> 8), kRampRate);
    GusSetPan(voice, v.Pan);
    v.GusVolume = target;
  } else {
    if ((v.Flags & VolumeChanged) != 0) {
      if (v.Enabled != 0 && target != v.GusVolume) {
        GusRampVolume(voice, static_cast<std::int16_t>(v.GusVolume >> 8),
                      static_cast<std::int16_t>(target >> 8), kRampRate);
      }
      v.GusVolume = target;
    }
    if ((v.Flags & PanChanged) != 0) GusSetPan(voice, v.Pan);
    if ((v.Flags & Reposition) != 0) GusSetPosition(voice, sample + v.StartOffset);
    if ((v.Flags & StopVoice) != 0) {
      v.GusVolume = target;
      GusStopVoice(voice);
      v.Volume = 0;
      v.GusTargetVolume = 0;
    }
  }
  v.Flags = 0;
}

}  // namespace

void SilenceGusVoice(std::uint8_t voice) {
  VoiceState& v = Voices[voice];
  if (v.GusVolume != kDisabledVolume) {
    GusRampVolume(voice, static_cast<std::int16_t>(v.GusVolume >> 8),
                  static_cast<std::int16_t>(kDisabledVolume >> 8), kRampRate);
  }
  // The target too, or the end of the ramp would put the old volume back.
  v.GusVolume = v.GusTargetVolume = kDisabledVolume;
}

std::uint16_t PeriodToGusFrequency(std::uint32_t period) {
  const std::int64_t divisor = std::int64_t{GusTimer.GusRateWord >> 2} * period;
  if (divisor == 0) return 0;  // a period of 0 has no pitch
  return static_cast<std::uint16_t>(kFrequencyNumerator / divisor);
}

void SetPitDivisor(std::uint16_t divisor) {
  pc::InterruptsOff cli;
  pc::Out8(pc::Pit::kControl, kPitCounter0Mode3);
  pc::Out8(pc::Pit::kCounter0, static_cast<std::uint8_t>(divisor));
  pc::Out8(pc::Pit::kCounter0, static_cast<std::uint8_t>(divisor >> 8));
}

void FinishVolumeRamps() {
  pc::Out8(GusPorts.GusRegisterPort, kGusReadRampControl);
  for (int v = 0; v <= LastVoice; ++v) {
    pc::Out8(GusPorts.GusVoicePort, static_cast<std::uint8_t>(v));
    const std::uint8_t control = pc::In8(GusPorts.GusDataHighPort);
    if ((control & 3) != kRampRunOut) continue;
    // The ramp moves in whole levels; the exact target goes in at its end.
    pc::Out8(GusPorts.GusRegisterPort, kGusRampControl);
    pc::Out8(GusPorts.GusDataHighPort, kStop);
    pc::Out8(GusPorts.GusRegisterPort, kGusVolume);
    pc::Out16(GusPorts.GusDataLowPort, Voices[v].GusTargetVolume);
    pc::Out8(GusPorts.GusRegisterPort, kGusReadRampControl);
  }
}

void UpdateGusVoices() {
  for (int v = 0; v <= LastVoice && v < kMaxChannels; ++v) UpdateVoice(v);
}

void PitTimerInterrupt(pc::Regs&) {
  // Runs with interrupts off throughout.
  FinishVolumeRamps();
  CountTickTime();
  // The BIOS clock gets its interrupt whenever the divisors add up to 65536.
  const std::uint16_t before = BiosTickAccumulator;
  BiosTickAccumulator = static_cast<std::uint16_t>(BiosTickAccumulator + GusTimer.TimerDivisor);
  if (BiosTickAccumulator < before) {
    pc::Regs regs;
    pc::TheMachine().CallFar(SavedSoundVector, regs);  // it ends the interrupt itself
  } else {
    pc::Out8(pc::Pic::kMasterCommand, kEndOfInterrupt);
  }
}

void GusTimerInterrupt(pc::Regs&) {
  // The PC timer and the keyboard are served meanwhile; our own IRQ stays blocked at the
  // controller until the end of interrupt.
  pc::TheMachine().EnableInterruptsInHandler();
  const std::uint8_t status = pc::In8(static_cast<std::uint16_t>(SoundPort + kIrqStatus));
  if ((status & kTimer1Irq) != 0) {
    pc::Out8(GusPorts.GusRegisterPort, kGusTimerControl);
    pc::Out8(GusPorts.GusDataHighPort, 0);  // acknowledge
    pc::Out8(GusPorts.GusDataHighPort, kTimer1Irq);
    FinishVolumeRamps();
    CountTickTime();
  }
  if (SoundIrq > 7) pc::Out8(pc::Pic::kSlaveCommand, kEndOfInterrupt);
  pc::Out8(pc::Pic::kMasterCommand, kEndOfInterrupt);
}

}  // namespace korvai::player
