// The player's control interface: finding and preparing the sound device, linking the
// player into the machine, starting and stopping the song.
#include "player/output/control.h"

#include "pc/dos.h"
#include "pc/machine.h"
#include "player/output/blaster.h"
#include "player/output/gus.h"
#include "player/output/gus_timer.h"
#include "player/output/mixer.h"
#include "player/song/song.h"
#include "player/storage/pattern_store.h"

namespace korvai::player {

std::atomic<std::uint8_t> CurrentOrder{0};
std::atomic<std::uint8_t> CurrentRow{0};
std::uint16_t PlayerError = 0;
std::int16_t SoundDevice = -1;
std::int16_t OutputMode = -1;
std::uint16_t SoundPort = 0;
std::uint16_t SoundIrq = 0;
std::uint16_t SoundDma = 0;
std::atomic<std::uint8_t> MusicPlaying{0};
std::uint8_t ModuleLoaded = 0;
std::uint16_t MixRate = 22222;
std::uint16_t MaxMixRate = 22222;
std::uint16_t TickLength = 200;
std::uint16_t TickCountdown = 200;
std::uint16_t SamplesPerTick = 444;
std::int16_t FirstVoice = 0;
std::int16_t LastVoice = 0;
std::uint8_t SoundVector = 0;
pc::FarPtr SavedSoundVector{};
pc::FarPtr SavedExitHandler{};
std::uint16_t BiosTickAccumulator = 0;

namespace {

constexpr int kExitBeeps = 30;

bool IsBlaster(std::int16_t device) {
  return device >= 2 && device <= 5;
}

void SetSamplesPerTick(std::uint32_t tempo) {
  pc::InterruptsOff cli;
  SamplesPerTick = SamplesPerTickAt(tempo);
}

// The timer-driven tick length of the UltraSound path, in 100-microsecond units.
void SetTickLength(std::uint16_t length) {
  pc::InterruptsOff cli;
  TickLength = TickCountdown = length;
  if (SoundIrq != 0) {
    GusStopTimer();
    GusStartTimer(kGusTimerCount);
  }
}

// One GF1 voice per channel in use; the output rate, and with it the frequency of every
// period, follows the count.
void SetActiveVoices() {
  GusTimer.GusRateWord = GusRateTable[static_cast<std::size_t>(LastVoice + 1)];
  GusSetActiveVoices(LastVoice);
}

void StopDevice() {
  if (SoundDevice == kDeviceGus) {
    StopGusOutput();
  } else if (IsBlaster(SoundDevice)) {
    StopBlasterOutput();
  }
}

}  // namespace

void ResetChannel(int channel) {
  Channels[channel] = ChannelState{};
  Voices[channel] = VoiceState{};
}

void InitPlayerUnit() {
  PatternStore = MemoryStoreOps();
}

std::int16_t DetectSoundDevice(std::int16_t request) {
  SoundDevice = -1;
  if ((request == 0 || request == 1) && ParseUltrasnd() != 0) {
    SoundDevice = kDeviceGus;
    return kDeviceGus;
  }
  const auto low = static_cast<std::uint8_t>(request);
  if ((low == 0 || (low >= 2 && low <= 5)) && ParseBlaster() != -1) return SoundDevice;
  if (request == 1) {
    GusFindPort();
    if (SoundPort > 0x200 && SoundPort <= 0x260) {
      SoundDevice = kDeviceGus;
      return kDeviceGus;
    }
  }
  return -1;
}

void InitSoundDevice(std::int16_t device) {
  if (device == kDeviceGus) {
    OutputMode = kOutputHardwareVoices;
    GusFindPort();
    GusReset();
    GusReset();
    return;
  }
  const auto low = static_cast<std::uint8_t>(device);
  if (low < 2 || low > 5) return;
  OutputMode = kOutputSoftwareMixing;
  DmaBufferFactor = 2;
  // By the detected kind, not the argument.
  switch (SoundDevice) {
    case kDeviceSb:
      MaxMixRate = 22222;
      break;
    case kDeviceSbHighSpeed:
    case 4:
      MaxMixRate = 45454;
      break;
    case kDeviceSb16:
      MaxMixRate = 45454;
      DmaBufferFactor = 4;
      break;
    default:
      break;
  }
  DspReset();
  DspSpeakerOn();
  DspPause8();
}

void InstallPlayer() {
  Song.Orders.fill(0);
  for (int i = 0; i < kMaxChannels; ++i) ResetChannel(i);
  Song.Instruments.fill(Instrument{});
  Song.header = {};
  Song.header.StoredChannels = Song.header.NumChannels = 4;
  LastVoice = 0;
  CurrentOrder = 0;
  CurrentRow = 0;
  Playback = {};
  FirstVoice = 0;
  if (SoundDevice == kDeviceGus) {
    for (std::uint32_t a = 0; a < 32; ++a) GusPoke(a, 0);
  }
  MusicPlaying = 0;
  ModuleLoaded = 0;

  SavedExitHandler = pc::dos::GetExitProc();
  pc::dos::SetExitProc(pc::TheMachine().RegisterRoutine(PlayerExitHandler));

  // Done whatever the device: with none, IRQ 0 is unmasked, which it already is on a PC.
  {
    pc::InterruptsOff cli;
    if (SoundIrq > 7) {
      SoundVector = static_cast<std::uint8_t>(SoundIrq + 0x68);
      const auto bit = static_cast<std::uint8_t>(1u << ((SoundIrq - 8) & 7));
      pc::Out8(pc::Pic::kSlaveData, static_cast<std::uint8_t>(pc::In8(pc::Pic::kSlaveData) & ~bit));
      pc::Out8(pc::Pic::kMasterData,
               static_cast<std::uint8_t>(pc::In8(pc::Pic::kMasterData) & 0xFB));
    } else {
      SoundVector = static_cast<std::uint8_t>(SoundIrq + 8);
      const auto bit = static_cast<std::uint8_t>(1u << SoundIrq);
      pc::Out8(pc::Pic::kMasterData,
               static_cast<std::uint8_t>(pc::In8(pc::Pic::kMasterData) & ~bit));
    }
  }
  SavedSoundVector = pc::GetIntVec(SoundVector);

  if (SoundDevice == kDeviceGus) {
    StartGusOutput();
  } else if (IsBlaster(SoundDevice)) {
    StartBlasterOutput();
  }
}
std::uint16_t SamplesPerTickAt(std::uint32_t tempo) {
  return static_cast<std::uint16_t>(std::uint32_t{MixRate} * 10 / (tempo * 4));
}

std::uint16_t TempoCommandTickLength(std::uint8_t tempo) {
  return static_cast<std::uint16_t>((tempo / 2 + 25000) / tempo);
}

std::uint16_t StartTickLength(std::uint16_t tempo) {
  return static_cast<std::uint16_t>(25000 / static_cast<std::int16_t>(tempo));
}

void StartMusic() {
  if (ModuleLoaded != 1 || MusicPlaying != 0) return;
  // The output's interrupt keeps running while the song is stopped and reads the voices: on
  // the host it runs on another thread, so the voices change only with it held off.
  const pc::InterruptsOff interrupts_off;
  for (int i = 0; i < kMaxChannels; ++i) ResetChannel(i);
  const SongModel::Header& h = Song.header;
  Playback.Speed = h.InitialSpeed;
  Playback.Tempo = h.InitialTempo;
  for (int i = 0; i < h.NumChannels && FirstVoice + i < kMaxChannels; ++i) {
    VoiceState& v = Voices[FirstVoice + i];
    v.Volume = 0;
    v.GusVolume = v.GusTargetVolume = 20000;
    v.Period = 1712;
    v.Enabled = 1;
    v.StartOffset = 0;
    v.Pan = Channels[i].Pan = h.ChannelPan[i];
  }
  Playback.PatternDelay = Playback.LoopRow = Playback.LoopActive = Playback.LoopCount = 0;
  Playback.BreakPending = 0;
  Playback.GlobalVolume = 64;
  BiosTickAccumulator = 0;
  CurrentOrder = 0;
  CurrentRow = 0;
  Playback.NextOrder = Playback.NextRow = Playback.TickInRow = 0;
  PatternStore.Prefetch(Song.Orders[0]);
  PatternStore.Acquire(Song.Orders[0]);
  LastVoice = static_cast<std::int16_t>(FirstVoice + h.NumChannels - 1);
  if (SoundDevice == kDeviceGus) {
    if (SoundIrq != 0) GusStopTimer();
    SetActiveVoices();
    SetTickLength(StartTickLength(Playback.Tempo));
  }
  if (OutputMode == kOutputSoftwareMixing) SetSamplesPerTick(Playback.Tempo);
  // The song tables are complete before the first tick can see MusicPlaying.
  MusicPlaying.store(1, std::memory_order_release);
}

void StopMusic() {
  const pc::InterruptsOff interrupts_off;  // as in StartMusic
  MusicPlaying.store(0, std::memory_order_release);
  for (int i = 0; i < Song.header.NumChannels && FirstVoice + i < kMaxChannels; ++i) {
    VoiceState& v = Voices[FirstVoice + i];
    v.Volume = 0;
    v.Flags = VolumeChanged | StopVoice;
    v.InstrumentNo = 0;
  }
  LastVoice = static_cast<std::int16_t>(FirstVoice - 1);
  if (SoundDevice == kDeviceGus) {
    if (SoundIrq != 0) GusStopTimer();
    SetActiveVoices();  // with LastVoice -1: every voice stopped, 14 active
    SetTickLength(200);
  }
  // Tempo 125 keeps the mixer's interrupt calling the (idle) tick.
  if (OutputMode == kOutputSoftwareMixing) SetSamplesPerTick(125);
}

bool SeekOrder(std::uint8_t order) {
  const pc::InterruptsOff interrupts_off;
  if (MusicPlaying.load(std::memory_order_relaxed) == 0 || order >= Song.header.OrderCount) {
    return false;
  }
  Playback.NextOrder = order;
  Playback.NextRow = 0;
  Playback.BreakPending = 1;
  return true;
}

void SetChannelMuted(int channel, bool muted) {
  const int voice = FirstVoice + channel;
  if (channel < 0 || voice >= kMaxChannels) return;
  const pc::InterruptsOff interrupts_off;
  VoiceState& v = Voices[voice];
  if ((v.Enabled == 0) == muted) return;
  v.Enabled = muted ? 0 : 1;
  if (SoundDevice != kDeviceGus) return;  // the mixer reads Enabled as it mixes
  if (muted) {
    SilenceGusVoice(static_cast<std::uint8_t>(voice));
  } else {
    v.Flags |= VolumeChanged;  // the next update ramps back up to the voice's volume
  }
}

bool ChannelMuted(int channel) {
  const int voice = FirstVoice + channel;
  if (channel < 0 || voice >= kMaxChannels) return false;
  const pc::InterruptsOff interrupts_off;
  return Voices[voice].Enabled == 0;
}

// The IRQ mask bits InstallPlayer cleared stay cleared.
void ShutdownPlayer() {
  if (MusicPlaying == 1) StopMusic();
  pc::SetIntVec(SoundVector, SavedSoundVector);
  pc::dos::SetExitProc(SavedExitHandler);
  StopDevice();
}

void PlayerExitHandler(pc::Regs&) {
  // Hand the chain on first, so a stop inside what follows still reaches the rest.
  pc::dos::SetExitProc(SavedExitHandler);
  StopMusic();
  pc::SetIntVec(SoundVector, SavedSoundVector);
  StopDevice();
  // An abnormal end is heard.
  for (int i = 0; i < kExitBeeps; ++i) {
    pc::Regs r;
    r.ax = 0x0200;
    r.dx = 0x07;
    pc::Int(0x21, r);
  }
}

}  // namespace korvai::player
