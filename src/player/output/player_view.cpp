#include "player/output/player_view.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "pc/machine.h"
#include "player/output/control.h"
#include "player/sequencer/tick.h"
#include "player/storage/pattern_store.h"

namespace korvai::player {

namespace {

// Two blocks of sample bytes and notes: the block being mixed and the one shown, made when the
// scopes are first wanted. A voice heard in no span of the block shown shows silence, not
// what it played blocks before.
constexpr std::size_t kNotesPerBlock = kMaxChannels * 16;  // a block holds about six ticks
struct MixerScopeState {
  bool on = false;
  std::vector<std::uint8_t> bytes;    // 2 x kMaxChannels x kScopeStride
  std::vector<MixerScopeNote> notes;  // 2 x kNotesPerBlock
  std::array<MixerScopeBlock, 2> block{};
  int writing = 0;  // the block being mixed; the other is shown
};
MixerScopeState g_mixer_scopes;

std::uint16_t CopyMixerScope(int voice, std::array<std::int16_t, kScopeFrames>& out) {
  out.fill(0);
  if (g_mixer_scopes.bytes.empty() || voice < 0 || voice >= kMaxChannels) return 0;
  MixerScopeBlock& shown = g_mixer_scopes.block[1 - g_mixer_scopes.writing];
  const std::uint8_t* const bytes = shown.Bytes(voice);
  int peak = 0;
  for (std::size_t i = 0; i < shown.count; ++i) {
    const MixerScopeNote& note = shown.notes[i];
    if (note.voice != voice) continue;
    const std::size_t end =
        std::min<std::size_t>(std::size_t{note.start} + note.heard, kScopeFrames);
    for (std::size_t k = note.start; k < end; ++k) {
      const int s = static_cast<std::int8_t>(bytes[k]);
      const int value =
          note.stereo ? (note.left_gain * s + note.right_gain * s) >> 1 : note.left_gain * s;
      out[k] = static_cast<std::int16_t>(value);
      peak = std::max(peak, std::abs(value));
    }
  }
  return static_cast<std::uint16_t>(peak);
}

}  // namespace

void SetScopesOn(bool on) {
  // Without a machine there is nothing to lock and no card: the next machine takes the choice.
  pc::Machine* const machine = pc::detail::current_machine;
  std::optional<pc::InterruptsOff> interrupts_off;
  if (machine != nullptr) interrupts_off.emplace();
  if (on) {
    g_mixer_scopes.bytes.assign(2 * std::size_t{kMaxChannels} * kScopeStride, 0);
    g_mixer_scopes.notes.assign(2 * kNotesPerBlock, MixerScopeNote{});
    for (std::size_t b = 0; b < 2; ++b) {
      g_mixer_scopes.block[b] = {g_mixer_scopes.bytes.data() + b * kMaxChannels * kScopeStride,
                                 g_mixer_scopes.notes.data() + b * kNotesPerBlock, 0,
                                 kNotesPerBlock};
    }
  }
  g_mixer_scopes.on = on;
  if (machine != nullptr && machine->gf1) machine->gf1->SetScopes(on);
}

bool ScopesOn() {
  return g_mixer_scopes.on;
}

MixerScopeBlock* MixerScopeWriting() {
  return g_mixer_scopes.on ? &g_mixer_scopes.block[g_mixer_scopes.writing] : nullptr;
}

void FinishMixerScopes() {
  if (!g_mixer_scopes.on) return;
  g_mixer_scopes.writing = 1 - g_mixer_scopes.writing;
  g_mixer_scopes.block[g_mixer_scopes.writing].count = 0;
}

void TakePlayerView(PlayerView& view, int rows_before, int rows_after) {
  const pc::InterruptsOff interrupts_off;
  view.playing = MusicPlaying.load(std::memory_order_relaxed) != 0 && ModuleLoaded != 0;
  view.order = CurrentOrder.load(std::memory_order_relaxed);
  view.row = CurrentRow.load(std::memory_order_relaxed);
  view.tick = Playback.TickInRow;
  view.speed = static_cast<std::uint8_t>(Playback.Speed);
  view.tempo = static_cast<std::uint8_t>(Playback.Tempo);
  view.pattern = Song.Orders[view.order];
  view.channels = std::clamp<int>(Song.header.NumChannels, 0, kMaxChannels);
  view.first_row = std::max(0, int{view.row} - std::max(rows_before, 0));
  const int last_row = std::min(kRowsPerPattern - 1, int{view.row} + std::max(rows_after, 0));
  view.rows = view.playing && view.row < kRowsPerPattern ? last_row - view.first_row + 1 : 0;
  if (view.rows > 0 && view.pattern < kOrderSkip) {
    // As the tick reads a row: the store holds the pattern in place while it is acquired.
    PatternStore.Acquire(view.pattern);
    const pc::FarPtr block = PatternStore.Address(view.pattern);
    for (int r = 0; r < view.rows; ++r) {
      for (int c = 0; c < view.channels; ++c) {
        view.cells[r][c] = ReadPatternCell(block, static_cast<std::uint8_t>(view.first_row + r), c);
      }
    }
    PatternStore.Release(view.pattern);
  } else {
    view.rows = 0;
  }
  pc::Gf1* const gf1 = pc::TheMachine().gf1.get();
  const bool on_gf1 = SoundDevice == kDeviceGus && gf1 != nullptr;
  for (int c = 0; c < view.channels; ++c) {
    ChannelView& ch = view.channel[c];
    ch.muted = ChannelMuted(c);
    ch.instrument = Channels[c].InstrumentNo;
    ch.note = static_cast<std::uint8_t>(Channels[c].BaseNote);
    ch.name.fill(0);
    if (ch.instrument != 0 && ch.instrument < kInstrumentRecords) {
      const auto& name = Song.Instruments[ch.instrument].Name;
      std::copy_n(name.begin(), std::min(name.size(), ch.name.size()), ch.name.begin());
    }
    const int voice = FirstVoice + c;
    if (on_gf1) {
      ch.peak = gf1->CopyScope(voice, ch.scope);
    } else {
      ch.peak = CopyMixerScope(voice, ch.scope);
    }
  }
}

}  // namespace korvai::player
