// The player's variables as a freshly loaded program finds them. A host that plays one module
// after another in the same process, and every test, starts from here rather than from what
// the last song left behind.
#include "player/output/control.h"
#include "player/output/gus.h"
#include "player/output/gus_timer.h"
#include "player/output/mixer.h"
#include "player/output/player_view.h"
#include "player/sequencer/tick.h"
#include "player/song/mod_loader.h"
#include "player/song/s3m_loader.h"
#include "player/song/sample_transfer.h"
#include "player/song/song.h"
#include "player/storage/ems.h"
#include "player/storage/pattern_store.h"
#include "player/storage/xms_store.h"

namespace korvai::player {

void ResetPlayerState() {
  // Control interface.
  CurrentOrder = 0;
  CurrentRow = 0;
  PlayerError = 0;
  SoundDevice = -1;
  OutputMode = -1;
  SoundPort = SoundIrq = SoundDma = 0;
  MusicPlaying = 0;
  ModuleLoaded = 0;
  MixRate = MaxMixRate = 22222;
  TickLength = TickCountdown = 200;
  SamplesPerTick = 444;
  FirstVoice = 0;
  LastVoice = 0;
  SoundVector = 0;
  SavedSoundVector = {};
  SavedExitHandler = {};
  BiosTickAccumulator = 0;

  // Output drivers.
  DmaBufferFactor = 0;
  Mixer = MixerState{};
  GusPorts = GusPortState{};
  GusTimer = GusTimerState{};

  // Song, channels, voices and playback.
  Song = SongModel{};
  Channels = {};
  Voices = {};
  Playback = PlaybackState{};
  OnRowRead = nullptr;

  // Loaders.
  S3mLoader = S3mLoaderState{};
  ModLoader = ModLoaderState{};
  SampleTransfer = SampleTransferState{};

  // Storage.
  EmsStatus = 0;
  EmsFrameSegment = 0;
  SampleEmsHandle = 0;
  PatternStore = PatternStoreOps{};
  MemoryStore = MemoryStoreState{};
  XmsStore = XmsStoreState{};
  XmsStoreOps = PatternStoreOps{};

  // The scopes are the host's choice, not the program's: kept on or off, emptied, and
  // handed to this machine's card.
  SetScopesOn(ScopesOn());

  // What the program does first.
  InitPlayerUnit();
}

}  // namespace korvai::player
