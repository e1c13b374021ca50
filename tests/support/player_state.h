// The player's variables as a fresh run of the program finds them: the tests boot a new
// machine for each case, but the player's globals live on in the test process.
#pragma once

#include "player/output/control.h"
#include "player/output/gus.h"
#include "player/output/gus_timer.h"
#include "player/output/mixer.h"
#include "player/song/song.h"

namespace korvai::testing {

// Resets what the sound set-up and a song leave behind, then runs InitPlayerUnit, as the
// program does at its start. The Sound Blaster's rate limits start at 22222 Hz.
inline void ResetPlayerState() {
  using namespace player;
  SoundDevice = -1;
  OutputMode = -1;
  SoundPort = SoundIrq = SoundDma = 0;
  MixRate = MaxMixRate = 22222;
  DmaBufferFactor = 0;
  Mixer = MixerState{};
  MusicPlaying = 0;
  ModuleLoaded = 0;
  PlayerError = 0;
  LastVoice = 0;
  GusPorts = {};
  GusTimer = {};
  Song = {};
  Playback = {};
  for (int i = 0; i < kMaxChannels; ++i) ResetChannel(i);
  InitPlayerUnit();
}

}  // namespace korvai::testing
