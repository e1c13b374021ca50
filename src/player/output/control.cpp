// The player's control interface: finding and preparing the sound device, linking the
// player into the machine, starting and stopping the song.
#include "player/output/control.h"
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

void ResetChannel(int channel) {
  Channels[channel] = ChannelState{};
  Voices[channel] = VoiceState{};
}

void InitPlayerUnit() { PatternStore = MemoryStoreOps(); }
std::int16_t DetectSoundDevice(std::int16_t) { return -1; }
void InitSoundDevice(std::int16_t) {}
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
  MusicPlaying = 0;
  ModuleLoaded = 0;
}
void StartMusic() {
  if (ModuleLoaded != 1 || MusicPlaying != 0) return;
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
  CurrentOrder = 0;
  CurrentRow = 0;
  Playback.NextOrder = Playback.NextRow = Playback.TickInRow = 0;
  PatternStore.Prefetch(Song.Orders[0]);
  PatternStore.Acquire(Song.Orders[0]);
  LastVoice = static_cast<std::int16_t>(FirstVoice + h.NumChannels - 1);
  // The song tables are complete before the first tick can see MusicPlaying.
  MusicPlaying.store(1, std::memory_order_release);
}

void StopMusic() {
  MusicPlaying.store(0, std::memory_order_release);
  for (int i = 0; i < Song.header.NumChannels && FirstVoice + i < kMaxChannels; ++i) {
    VoiceState& v = Voices[FirstVoice + i];
    v.Volume = 0;
    v.Flags = VolumeChanged | StopVoice;
    v.InstrumentNo = 0;
  }
  LastVoice = static_cast<std::int16_t>(FirstVoice - 1);
}
void ShutdownPlayer() {}

}  // namespace korvai::player
