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

// The mixer's rings, one per voice, made when the scopes are first wanted.
struct MixerScopeState {
  bool on = false;
  std::vector<std::int16_t> rings;  // kMaxChannels rings of kScopeFrames
  std::array<std::size_t, kMaxChannels> at{};
};
MixerScopeState g_mixer_scopes;

std::uint16_t CopyMixerScope(int voice, std::array<std::int16_t, kScopeFrames>& out) {
  if (g_mixer_scopes.rings.empty() || voice < 0 || voice >= kMaxChannels) {
    out.fill(0);
    return 0;
  }
  const std::int16_t* ring = g_mixer_scopes.rings.data() + std::size_t(voice) * kScopeFrames;
  const std::size_t at = g_mixer_scopes.at[voice];
  std::copy(ring + at, ring + kScopeFrames, out.begin());
  std::copy(ring, ring + at, out.begin() + static_cast<std::ptrdiff_t>(kScopeFrames - at));
  int peak = 0;
  for (const std::int16_t s : out) peak = std::max(peak, std::abs(int{s}));
  return static_cast<std::uint16_t>(peak);
}

}  // namespace

void SetScopesOn(bool on) {
  // Without a machine there is nothing to lock and no card: the next machine takes the choice.
  pc::Machine* const machine = pc::detail::current_machine;
  std::optional<pc::InterruptsOff> interrupts_off;
  if (machine != nullptr) interrupts_off.emplace();
  if (on) {
    g_mixer_scopes.rings.assign(std::size_t{kMaxChannels} * kScopeFrames, 0);
    g_mixer_scopes.at.fill(0);
  }
  g_mixer_scopes.on = on;
  if (machine != nullptr && machine->gf1) machine->gf1->SetScopes(on);
}

bool ScopesOn() {
  return g_mixer_scopes.on;
}

void AppendMixerScope(int voice, const std::uint16_t* words, std::size_t count) {
  if (!g_mixer_scopes.on || voice < 0 || voice >= kMaxChannels) return;
  std::int16_t* ring = g_mixer_scopes.rings.data() + std::size_t(voice) * kScopeFrames;
  std::size_t& at = g_mixer_scopes.at[voice];
  if (count > kScopeFrames) {
    if (words != nullptr) words += count - kScopeFrames;
    count = kScopeFrames;
  }
  // Up to the ring's end, then from its start: two copies, the words read as signed.
  while (count > 0) {
    const std::size_t n = std::min(count, kScopeFrames - at);
    if (words != nullptr) {
      std::memcpy(ring + at, words, 2 * n);
      words += n;
    } else {
      std::memset(ring + at, 0, 2 * n);
    }
    at = (at + n) % kScopeFrames;
    count -= n;
  }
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
