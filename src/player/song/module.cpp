#include "player/song/module.h"

#include <array>

#include "pc/dos.h"
#include "player/output/control.h"
#include "player/song/mod_loader.h"
#include "player/song/s3m_loader.h"
#include "player/song/sample_transfer.h"
#include "player/song/song.h"
#include "player/storage/ems.h"
#include "player/storage/pattern_store.h"

namespace korvai::player {

namespace {

namespace dos = pc::dos;

constexpr std::uint32_t kFormatMarkerAt = 44;
constexpr std::array<std::uint8_t, 4> kS3mMarker = {'S', 'C', 'R', 'M'};
// The first bytes of sample memory are never given to a sample.
constexpr std::uint32_t kSampleMemReserved = 16;
constexpr std::int16_t kSoftwareMixing = 11;

}  // namespace

void LoadModule(std::string_view file_name) {
  // The loaders do not release what is there; without this a second load would lose the
  // first song's pattern blocks.
  if (ModuleLoaded != 0) FreeModule();

  pc::FileHandle file = 0;
  if (dos::Open(file_name, &file) != 0) {
    PlayerError = 2;
    return;
  }
  std::array<std::uint8_t, 4> marker{};
  const bool read = dos::Seek(file, kFormatMarkerAt) == 0 && dos::BlockRead(file, marker) == 0;
  dos::Close(file);
  if (!read) {
    PlayerError = 2;
    return;
  }
  if (marker == kS3mMarker) {
    LoadS3m(file_name);
  } else {
    LoadMod(file_name);
  }
}

void FreeModule() {
  if (MusicPlaying != 0) StopMusic();
  if (ModuleLoaded == 0) return;
  ModuleLoaded = 0;
  PatternStore.FreeAll();
  Playback.SampleMemTop = Playback.SampleMemBase + kSampleMemReserved;
  if (OutputMode == kSoftwareMixing) {
    EmsReallocate(SampleEmsHandle,
                  static_cast<std::uint16_t>(Playback.SampleMemTop / kEmsPageBytes + 1));
  }
  Song.Instruments.fill(Instrument{});
}

}  // namespace korvai::player
