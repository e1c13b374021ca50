// A look at the player for whoever shows the music: the position, the pattern's cells around
// the current row as the sequencer reads them, and for each channel its mute, its instrument
// and its own sound where the card mixes it (the software mixer's voice, or the GF1's voice,
// after volume and pan), so a scope shows what that card plays. Nothing here changes what is
// played; with the scopes off nothing is kept and nothing is spent.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "player/song/song.h"

namespace korvai::player {

// Frames each scope holds: 46 ms of the Sound Blaster's 22222 Hz, 23 ms at 44100 Hz.
inline constexpr std::size_t kScopeFrames = 1024;

struct ChannelView {
  bool muted = false;
  std::uint8_t instrument = 0;                     // the channel's instrument, 0 for none
  std::uint8_t note = kNoNote;                     // the note it plays
  std::array<char, 28> name{};                     // its name as stored: code page 437
  std::uint16_t peak = 0;                          // the scope's largest sample
  std::array<std::int16_t, kScopeFrames> scope{};  // the voice's last frames, oldest first,
                                                   // in 16-bit output units
};

struct PlayerView {
  bool playing = false;
  std::uint8_t order = 0;
  std::uint8_t row = 0;
  std::uint8_t tick = 0;     // ticks of the row played so far
  std::uint8_t pattern = 0;  // of the current order-list entry
  std::uint8_t speed = 0;
  std::uint8_t tempo = 0;
  int channels = 0;
  int first_row = 0;  // the pattern row of cells[0]
  int rows = 0;       // rows held in cells
  std::array<std::array<PatternCell, kMaxChannels>, kRowsPerPattern> cells{};
  std::array<ChannelView, kMaxChannels> channel{};
};

// Keeps each voice's own sound for the scopes from now on, or stops keeping it.
void SetScopesOn(bool on);
bool ScopesOn();

// Fills `view` with the player as it stands between ticks: the current row with up to
// rows_before rows before it and rows_after after it, within its pattern. Takes the
// machine's interrupt lock, so any thread may call it while the song plays.
void TakePlayerView(PlayerView& view, int rows_before, int rows_after);

// The mixer's side. A scope holds one block of the mixer: while a block is mixed, the mixing
// loop writes the sample bytes each voice reads beside the accumulator, at the frame's index
// in the block, and each span a voice is heard in is noted with its gains; the block mixed
// last is what the scopes show, each byte times its gain as the volume table has it, the two
// sides averaged in stereo. Frames no span noted are silent.
inline constexpr std::size_t kScopeStride = kScopeFrames + 2;  // bytes per voice, a spare pair
struct MixerScopeNote {
  std::uint8_t voice = 0;
  std::uint8_t left_gain = 0;
  std::uint8_t right_gain = 0;  // stereo only
  bool stereo = false;
  std::uint16_t start = 0;  // the span's first frame in the block
  std::uint16_t heard = 0;  // the frames from there the voice was mixed into
};
struct MixerScopeBlock {
  std::uint8_t* bytes = nullptr;  // kMaxChannels x kScopeStride
  MixerScopeNote* notes = nullptr;
  std::size_t count = 0;
  std::size_t capacity = 0;

  std::uint8_t* Bytes(int voice) { return bytes + std::size_t(voice) * kScopeStride; }
  void Note(const MixerScopeNote& note) {
    if (count < capacity) notes[count++] = note;
  }
};
// The block being mixed, or nullptr while the scopes are off.
MixerScopeBlock* MixerScopeWriting();
// The block is mixed: it becomes what the scopes show.
void FinishMixerScopes();

}  // namespace korvai::player
