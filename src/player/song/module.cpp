#include "player/song/module.h"

#include <array>

#include "pc/dos.h"
#include "player/output/control.h"
#include "player/song/mod_loader.h"
#include "player/song/recognise.h"
#include "player/song/s3m_loader.h"
#include "player/song/sample_transfer.h"
#include "player/song/song.h"
#include "player/storage/ems.h"
#include "player/storage/pattern_store.h"

namespace korvai::player {

namespace {

namespace dos = pc::dos;

// The first bytes of sample memory are never given to a sample.
constexpr std::uint32_t kSampleMemReserved = 16;

}  // namespace

void LoadModule(std::string_view file_name) {
  // The loaders do not release what is there; without this a second load would lose the
  // first song's pattern blocks.
  if (ModuleLoaded != 0) FreeModule();

  pc::FileHandle file = 0;
  if (dos::Open(file_name, &file) != 0) {
    PlayerError = kErrorUnreadable;
    return;
  }
  std::array<std::uint8_t, kRecogniseBytes> head{};
  std::uint32_t done = 0;
  const int status = dos::BlockRead(file, head, &done);
  dos::Close(file);
  // A short file reads short; a failing read recognises nothing.
  const ModuleKind kind =
      RecogniseModule(std::span<const std::uint8_t>(head.data(), status == 0 ? done : 0));
  if (kind.format == ModuleFormat::kRefused) {
    PlayerError = kind.error;
    return;
  }
  if (kind.format == ModuleFormat::kS3m) {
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
  if (OutputMode == kOutputSoftwareMixing) {
    EmsReallocate(SampleEmsHandle,
                  static_cast<std::uint16_t>(Playback.SampleMemTop / kEmsPageBytes + 1));
  }
  Song.Instruments.fill(Instrument{});
}

}  // namespace korvai::player
