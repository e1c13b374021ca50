#include "player/song/mod_loader.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "pc/machine.h"
#include "player/output/control.h"
#include "player/song/recognise.h"
#include "player/song/sample_transfer.h"
#include "player/song/song.h"
#include "player/storage/pattern_store.h"

namespace korvai::player {

ModLoaderState ModLoader;

namespace {

namespace dos = pc::dos;

constexpr std::uint16_t kModInstruments = 31;
constexpr std::uint16_t kOldModInstruments = 15;
constexpr std::uint32_t kInstrumentHeadersAt = 20;
constexpr std::uint32_t kInstrumentHeaderBytes = 30;
constexpr std::uint32_t kInstrumentNameBytes = 22;
// A loop of fewer bytes than this is no loop (trackers write a length of one word for none).
constexpr std::uint32_t kMinLoopBytes = 3;
constexpr std::uint8_t kHighestPattern = kMaxPatterns - 1;

// Where the song length and the order list lie in each format.
struct ModLayout {
  std::uint16_t instruments = 0;
  std::uint32_t song_length_at = 0;
  std::uint32_t orders_at = 0;
};
constexpr ModLayout kLayout31{kModInstruments, kModSongLengthAt, kModOrdersAt};
constexpr ModLayout kLayout15{kOldModInstruments, kOldModSongLengthAt, kOldModOrdersAt};

std::uint8_t* ReadBufferBytes(std::uint32_t size) {
  return pc::Mem().Span(ModLoader.ReadBuffer, size).data();
}

std::uint32_t BigEndian16(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 8 | p[1];
}

// Fills the song header and the order list from the header in ReadBuffer. Leaves PlayerError
// nonzero for a file that cannot be played.
void ReadModHeader(pc::FileHandle file) {
  const std::uint8_t* bytes = ReadBufferBytes(kModHeaderBytes);
  Song.header = {};
  std::memcpy(Song.header.ModTag.data(), bytes + kModTagAt, Song.header.ModTag.size());
  const ModTagFormat format = DecideModTag(std::span<const std::uint8_t, 4>(bytes + kModTagAt, 4));
  const ModLayout& layout = format.old_format ? kLayout15 : kLayout31;
  Song.header.InstrumentCount = layout.instruments;
  // A count of 0 (0CHN, 00CH) cannot be played any more than one above 32.
  if (format.channels < 1 || format.channels > kMaxChannels) {
    PlayerError = kErrorChannelCount;
    return;
  }
  if (format.old_format) {
    dos::IoCheck(dos::Seek(file, kOldModPatternStart));
  }

  // The format has room for 128 entries; a longer song length is cut to them, and the rest
  // of the list is cleared so that nothing from an earlier song can be reached.
  Song.header.OrderCount = std::min<std::uint16_t>(bytes[layout.song_length_at], kModOrderEntries);
  Song.Orders.fill(0);
  std::memcpy(Song.Orders.data(), bytes + layout.orders_at, kModOrderEntries);
  Song.header.StoredChannels = static_cast<std::uint16_t>(format.channels);
  Song.header.NumChannels = Song.header.StoredChannels;

  // Every entry counts, also those past the song length: their patterns are in the file.
  const std::uint8_t highest =
      *std::max_element(Song.Orders.begin(), Song.Orders.begin() + kModOrderEntries);
  Song.PatternCount = static_cast<std::uint16_t>(highest + 1);
  if (highest > kHighestPattern) {
    PlayerError = kErrorUnreadable;
    return;
  }
  Song.header.ChannelPan = DefaultPanMod;
  Song.header.InitialSpeed = 6;
  Song.header.InitialTempo = 125;
  Song.header.SourceFormat = kFormatMod;
}

void ReadModInstruments() {
  Song.Instruments.fill(Instrument{});
  const std::uint8_t* bytes = ReadBufferBytes(kModHeaderBytes);
  for (std::uint16_t i = 1; i <= Song.header.InstrumentCount; ++i) {
    const std::uint8_t* h = bytes + kInstrumentHeadersAt + kInstrumentHeaderBytes * (i - 1);
    Instrument& ins = Song.Instruments[i];
    std::memcpy(ins.Name.data(), h, kInstrumentNameBytes);
    // In 32 bits: lengths of 32768 words and more stay what the file says. Kept apart from
    // the packed record, whose fields cannot be bound to references.
    const std::uint32_t length = BigEndian16(h + 22) * 2;
    ins.Length = length;
    ins.Finetune = h[24] & 15;  // the format has a nibble; the high one means nothing
    ins.C2Spd = FinetuneRates[ins.Finetune];
    ins.Volume = std::min(h[25], kMaxVolume);
    const std::uint32_t loop_start = BigEndian16(h + 26) * 2;
    const std::uint32_t loop_length = BigEndian16(h + 28) * 2;
    // A loop that starts at or past the sample's end has nothing to repeat; taking it would
    // put the loop start beyond the loop end.
    if (loop_length >= kMinLoopBytes && loop_start < length) {
      ins.Looped = 1;
      ins.LoopStart = loop_start;
      ins.LoopEnd = std::min(loop_start + loop_length, length);
    }
    ins.Kind = 1;  // also without data: a cell naming it still selects it
  }
}

// The sample data follows the patterns, instrument 1 first; MOD data is signed already.
void TransferModSamples(pc::FileHandle file) {
  if (OutputMode != kOutputHardwareVoices && OutputMode != kOutputSoftwareMixing) return;

  std::uint32_t data_at =
      (Song.header.InstrumentCount == kOldModInstruments ? kOldModPatternStart : kModHeaderBytes) +
      std::uint32_t{Song.PatternCount} * Song.header.StoredChannels * kRowsPerPattern *
          kModCellBytes;
  SampleTransfer.ReadBuffer = ModLoader.ReadBuffer;
  for (std::uint8_t i = 1; i <= kModInstruments; ++i) {
    const std::uint32_t length = Song.Instruments[i].Length;
    if (OutputMode == kOutputHardwareVoices) {
      UploadSample(file, Playback.SampleMemTop, i, kModSignFlip);
    } else {
      StoreSampleEms(file, Playback.SampleMemTop, i, kModSignFlip);
    }
    // The mixing path keeps only what its page frame shows of a long sample; the next
    // sample's data still begins where the file has it.
    data_at += length;
    if (Song.Instruments[i].Length < length) dos::IoCheck(dos::Seek(file, data_at));
  }
  SampleTransfer = {};
}

void ReleaseBuffers() {
  dos::FreeMem(ModLoader.WorkBlock, kWorkBlockBytes);
  dos::FreeMem(ModLoader.ReadBuffer, kReadBufferBytes);
  ModLoader = {};
}

// Everything after the open; stops at the first failure with PlayerError set.
void ReadModFile(pc::FileHandle file) {
  if (dos::BlockRead(file, pc::Mem().Span(ModLoader.ReadBuffer, kModHeaderBytes)) != 0) {
    PlayerError = kErrorUnreadable;
    return;
  }
  ReadModHeader(file);
  if (PlayerError != kLoadOk) return;
  ReadModInstruments();
  PatternStore.Init(Song.PatternCount,
                    static_cast<std::uint16_t>(Song.header.StoredChannels * kCellBytesPerChannel));
  for (std::uint16_t p = 0; p < Song.PatternCount; ++p) {
    PatternStore.Allocate(p);
    if (PlayerError != kLoadOk) {
      PatternStore.FreeAll();
      return;
    }
    UnpackModPattern(file);
    PatternStore.Store(p, ModLoader.WorkBlock);
  }
  TransferModSamples(file);
}

}  // namespace

std::uint8_t PeriodToNote(std::uint16_t period) {
  std::size_t index = 0;
  if (period >= PeriodTable.front()) {
    index = 0;
  } else if (period < 60) {
    index = PeriodTable.size() - 1;
  } else {
    // The table falls, so the first entry at or below the period and the one before it
    // bracket it.
    const auto it = std::find_if(PeriodTable.begin(), PeriodTable.end(),
                                 [&](std::uint16_t p) { return p <= period; });
    index = static_cast<std::size_t>(it - PeriodTable.begin());
    if (*it != period && PeriodTable[index - 1] - period < period - *it) --index;
  }
  return NoteTable[index];
}

void UnpackModPattern(pc::FileHandle file) {
  const std::uint32_t channels = std::min<std::uint32_t>(Song.header.StoredChannels, kMaxChannels);
  const std::uint32_t cells = channels * kRowsPerPattern;
  const std::span<std::uint8_t> source =
      pc::Mem().Span(ModLoader.ReadBuffer, cells * kModCellBytes);
  dos::IoCheck(dos::BlockRead(file, source));
  std::uint8_t* target = pc::Mem().Span(ModLoader.WorkBlock, cells * sizeof(PatternCell)).data();

  for (std::uint32_t n = 0; n < cells; ++n) {
    const std::uint8_t* b = source.data() + n * kModCellBytes;
    const std::uint16_t period = static_cast<std::uint16_t>((b[0] & 15) << 8 | b[1]);
    PatternCell cell;
    cell.note = period == 0 ? kNoNote : PeriodToNote(period);
    cell.instrument = static_cast<std::uint8_t>((b[0] & 0xF0) | b[2] >> 4);
    // Numbers past the instrument table name no instrument.
    if (cell.instrument >= kInstrumentRecords) cell.instrument = 0;
    cell.volume = kNoVolume;  // MOD has no volume column
    const std::uint8_t effect = b[2] & 15;
    if (effect != 0 || b[3] != 0) {  // 000 is no effect; 0xy with xy > 0 an arpeggio
      cell.command = effect;
      cell.param = b[3];
    }
    std::memcpy(target + n * sizeof(PatternCell), &cell, sizeof(PatternCell));
  }
}

void LoadMod(std::string_view file_name) {
  PlayerError = kLoadOk;
  ModLoader.ReadBuffer = dos::GetMem(kReadBufferBytes);
  ModLoader.WorkBlock = dos::GetMem(kWorkBlockBytes);
  pc::FileHandle file = 0;
  const bool opened = dos::Open(file_name, &file) == 0;
  if (!opened) {
    PlayerError = kErrorUnreadable;
  } else {
    ReadModFile(file);
  }
  // The one way out: the file closed, the buffers released, the song loaded only when all
  // of it was read.
  if (opened) {
    if (PlayerError == kLoadOk) {
      dos::IoCheck(dos::Close(file));
    } else {
      dos::Close(file);
    }
  }
  ReleaseBuffers();
  if (PlayerError == kLoadOk) ModuleLoaded = 1;
}

}  // namespace korvai::player
