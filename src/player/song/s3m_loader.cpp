#include "player/song/s3m_loader.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <span>

#include "pc/machine.h"
#include "player/output/control.h"
#include "player/song/recognise.h"
#include "player/song/sample_transfer.h"
#include "player/song/song.h"
#include "player/storage/pattern_store.h"

namespace korvai::player {

S3mLoaderState S3mLoader;

namespace {

namespace dos = pc::dos;

static_assert(std::endian::native == std::endian::little,
              "instrument headers are read straight into the records");

// Header fields.
constexpr std::uint32_t kOrdNumAt = 32;
constexpr std::uint32_t kInsNumAt = 34;
constexpr std::uint32_t kPatNumAt = 36;
constexpr std::uint32_t kSpeedAt = 49;
constexpr std::uint32_t kTempoAt = 50;
constexpr std::uint32_t kPanMarkerAt = 53;
constexpr std::uint32_t kChannelSettingsAt = 64;
constexpr std::uint32_t kOrdersAt = 96;

constexpr std::uint8_t kPanTablePresent = 252;
constexpr std::uint8_t kPanFromTable = 32;  // panning table entry: bit 5 = low nibble holds it
constexpr std::uint8_t kChannelRight = 8;   // channel setting: bit 3 = right side
constexpr std::uint8_t kFirstUnusedSetting = 16;  // settings from here on: no channel
constexpr std::uint8_t kPanLeft = 3;
constexpr std::uint8_t kPanRight = 12;
// A tempo of 0 would divide by zero when playback starts; the format's default stands in.
constexpr std::uint16_t kDefaultTempo = 125;

constexpr std::uint32_t kParagraph = 16;
constexpr std::uint8_t kLoopFlag = 1;

// Packed event: the channel and what follows.
constexpr std::uint8_t kEventChannel = 31;
constexpr std::uint8_t kEventNote = 32;
constexpr std::uint8_t kEventVolume = 64;
constexpr std::uint8_t kEventCommand = 128;

constexpr std::uint8_t kCommandS = 19;
constexpr std::uint8_t kFirstUnmappedCommand = 29;

std::uint16_t Le16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

// A table of the header area from its place in the file. The tables of most files lie in
// the first 500 bytes; those of files with long lists are read from beyond them too.
bool ReadHeaderTable(pc::FileHandle file, std::uint32_t position, std::span<std::uint8_t> dest) {
  if (dest.empty()) return true;
  std::uint32_t done = 0;
  return dos::Seek(file, position) == 0 && dos::BlockRead(file, dest, &done) == 0 &&
         done == dest.size();
}

bool ReadParapointers(pc::FileHandle file, std::uint32_t position, std::span<std::uint16_t> dest) {
  std::array<std::uint8_t, 2 * 128> bytes{};
  const std::span<std::uint8_t> raw(bytes.data(), 2 * dest.size());
  if (!ReadHeaderTable(file, position, raw)) return false;
  for (std::size_t k = 0; k < dest.size(); ++k) dest[k] = Le16(raw.data() + 2 * k);
  return true;
}

// Fills the song header, the order list and the parapointers. False for a file that cannot
// be played: its header area ends early, or its order list names no stored pattern or a
// pattern number the song model has no room for.
bool ReadHeader(pc::FileHandle file) {
  const std::uint8_t* h = pc::Mem().Span(S3mLoader.ReadBuffer, kS3mHeaderBytes).data();
  SongModel::Header& header = Song.header;
  S3mLoader.PatternUsed.fill(0);
  S3mLoader.InstrumentPara.fill(0);
  S3mLoader.PatternPara.fill(0);
  header = {};

  const std::uint16_t ord_num = Le16(h + kOrdNumAt);
  const std::uint16_t ins_num = Le16(h + kInsNumAt);
  const std::uint16_t pat_num = Le16(h + kPatNumAt);

  // Orders: a list longer than the table's 256 entries is played as far as the table goes;
  // the entries after the list are end markers, so a look past its end wraps to order 0.
  const std::uint16_t orders_taken = std::min(ord_num, kS3mMaxOrders);
  Song.Orders.fill(kOrderEnd);
  if (!ReadHeaderTable(file, kOrdersAt, std::span(Song.Orders.data(), orders_taken))) return false;
  header.OrderCount = 1;
  for (std::uint16_t i = 0; i < orders_taken; ++i) {
    if (Song.Orders[i] < kOrderSkip) header.OrderCount = static_cast<std::uint16_t>(i + 1);
  }
  Song.PatternCount = 1;
  for (std::uint16_t i = 0; i < header.OrderCount; ++i) {
    const std::uint8_t p = Song.Orders[i];
    if (p >= kMaxPatterns) continue;
    S3mLoader.PatternUsed[p] = 1;
    Song.PatternCount = std::max<std::uint16_t>(Song.PatternCount, p + 1);
  }
  // Patterns from PatNum up have no data in the file: their entries are skipped.
  for (std::uint16_t p = pat_num; p < kMaxPatterns; ++p) S3mLoader.PatternUsed[p] = 0;
  bool playable = false;
  for (std::uint16_t i = 0; i < header.OrderCount; ++i) {
    const std::uint8_t p = Song.Orders[i];
    if (p >= kOrderSkip) continue;
    if (p >= kMaxPatterns) return false;  // the song model has no room for such a pattern
    if (S3mLoader.PatternUsed[p] != 0) {
      playable = true;
    } else {
      Song.Orders[i] = kOrderSkip;
    }
  }
  if (!playable) return false;

  header.InitialSpeed = h[kSpeedAt];
  header.InitialTempo = h[kTempoAt] != 0 ? h[kTempoAt] : kDefaultTempo;
  // Instruments past the song model's 99 records are not loaded.
  header.InstrumentCount = std::min(ins_num, kS3mMaxInstruments);
  std::memcpy(header.ChannelSettings.data(), h + kChannelSettingsAt, header.ChannelSettings.size());

  const std::uint32_t instrument_para_at = kOrdersAt + ord_num;
  const std::uint32_t pattern_para_at = instrument_para_at + 2u * ins_num;
  const std::uint32_t pan_table_at = pattern_para_at + 2u * pat_num;
  if (!ReadParapointers(file, instrument_para_at,
                        std::span(S3mLoader.InstrumentPara.data(), header.InstrumentCount)) ||
      !ReadParapointers(file, pattern_para_at,
                        std::span(S3mLoader.PatternPara.data(),
                                  std::min<std::uint16_t>(Song.PatternCount, pat_num)))) {
    return false;
  }

  header.ChannelPan = DefaultPanS3m;
  if (h[kPanMarkerAt] == kPanTablePresent) {
    if (!ReadHeaderTable(file, pan_table_at, header.ChannelPan)) return false;
    for (std::size_t c = 0; c < header.ChannelPan.size(); ++c) {
      const std::uint8_t v = header.ChannelPan[c];
      if (v & kPanFromTable) {
        header.ChannelPan[c] = v & 15;
      } else {
        header.ChannelPan[c] = (header.ChannelSettings[c] & kChannelRight) ? kPanRight : kPanLeft;
      }
    }
  }

  header.StoredChannels = 1;
  for (std::uint16_t c = 0; c < header.ChannelSettings.size(); ++c) {
    if (header.ChannelSettings[c] < kFirstUnusedSetting) {
      header.StoredChannels = static_cast<std::uint16_t>(c + 1);
    }
  }
  header.NumChannels = 0;
  header.SourceFormat = kFormatS3m;
  return true;
}

void ReadInstruments(pc::FileHandle file) {
  Song.Instruments.fill(Instrument{});
  Song.SampleAddress.fill(0);
  for (std::uint16_t i = 1; i <= Song.header.InstrumentCount; ++i) {
    Instrument& ins = Song.Instruments[i];
    dos::IoCheck(dos::Seek(file, std::uint32_t{S3mLoader.InstrumentPara[i - 1]} * kParagraph));
    dos::IoCheck(
        dos::BlockRead(file, std::span(reinterpret_cast<std::uint8_t*>(&ins), sizeof(Instrument))));
    ins.DataPos = (std::uint32_t{ins.DataParaHigh} << 16 | ins.DataParaLow) * kParagraph;
    // From the loop bit alone: the header byte read into Looped is reserved and may hold
    // anything.
    ins.Looped = (ins.Flags & kLoopFlag) != 0 && ins.LoopStart != ins.LoopEnd ? 1 : 0;
    if (ins.Kind != kSampledInstrument) {
      ins.Length = 0;
      ins.LoopStart = 0;
      ins.LoopEnd = 0;
      ins.DataPos = 0;
    }
    KeepLoopInSample(ins);
  }
}

PatternCell& CellAt(std::uint8_t* block, std::uint32_t row, std::uint32_t channel) {
  return reinterpret_cast<PatternCell*>(block)[row * Song.header.StoredChannels + channel];
}

void ReleaseBuffers() {
  dos::FreeMem(S3mLoader.WorkBlock, kWorkBlockBytes);
  dos::FreeMem(S3mLoader.ReadBuffer, kReadBufferBytes);
  S3mLoader.WorkBlock = {};
  S3mLoader.ReadBuffer = {};
}

}  // namespace

S3mCommand ConvertS3mCommand(std::uint8_t command, std::uint8_t param) {
  const std::uint8_t high = param >> 4;
  const std::uint8_t low = param & 15;
  S3mCommand out{command, param};
  if (command == kCommandS) {
    switch (high) {
      case 0x0:
        out = {kExtended, param};
        break;
      case 0x2:
        out = {kExtended, static_cast<std::uint8_t>(0x50 + low)};
        break;  // finetune
      case 0xB:
        out = {kExtended, static_cast<std::uint8_t>(0x60 + low)};
        break;   // pattern loop
      case 0x8:  // panning
      case 0xC:  // note cut
      case 0xD:  // note delay
      case 0xE:  // pattern delay
        out = {kExtended, param};
        break;
      default:
        out = {kS3mSpecialIgnored, param};
        break;
    }
  } else if (command < kFirstUnmappedCommand) {
    out.command = S3mCommandMap[command];
  }
  // Unsupported: an extended command with sub-command 0, which does nothing.
  if (out.command == NoCommand) {
    out = {kExtended, static_cast<std::uint8_t>(command & 15)};
  }
  if (out.command == kSetSpeed && out.param == 0) out.command = NoCommand;
  return out;
}

void UnpackS3mPattern(pc::FileHandle file, std::uint16_t pattern) {
  std::uint8_t* block = pc::Mem().Span(S3mLoader.WorkBlock, kWorkBlockBytes).data();
  std::memset(block, 0xFF, kWorkBlockBytes);
  const std::uint32_t channels = Song.header.StoredChannels;
  for (std::uint32_t n = 0; n < kRowsPerPattern * channels; ++n) {
    reinterpret_cast<PatternCell*>(block)[n] = PatternCell{};
  }
  if (pattern >= kMaxPatterns || S3mLoader.PatternUsed[pattern] == 0 ||
      S3mLoader.PatternPara[pattern] == 0) {
    return;
  }

  dos::IoCheck(dos::Seek(file, std::uint32_t{S3mLoader.PatternPara[pattern]} * kParagraph));
  std::array<std::uint8_t, 2> length_bytes{};
  dos::IoCheck(dos::BlockRead(file, length_bytes));
  const std::uint32_t length = std::min<std::uint32_t>(Le16(length_bytes.data()), kReadBufferBytes);
  if (length == 0) return;
  const std::span<const std::uint8_t> packed = pc::Mem().Span(S3mLoader.ReadBuffer, length);
  dos::IoCheck(dos::BlockRead(file, pc::Mem().Span(S3mLoader.ReadBuffer, length)));

  std::uint32_t pos = 0;
  std::uint32_t row = 0;
  while (pos < length) {
    const std::uint8_t b = packed[pos++];
    if (b == 0) {
      if (++row == kRowsPerPattern) break;
      continue;
    }
    const std::uint32_t channel = b & kEventChannel;
    const std::uint32_t event_bytes = ((b & kEventNote) ? 2u : 0u) +
                                      ((b & kEventVolume) ? 1u : 0u) +
                                      ((b & kEventCommand) ? 2u : 0u);
    if (event_bytes > length - pos) break;  // an event cut off by the end of the data is dropped
    PatternCell* cell = channel < channels ? &CellAt(block, row, channel) : nullptr;
    if (b & kEventNote) {
      const std::uint8_t note = packed[pos];
      const std::uint8_t instrument = packed[pos + 1];
      pos += 2;
      if (cell != nullptr) {
        Song.header.NumChannels =
            std::max<std::uint16_t>(Song.header.NumChannels, static_cast<std::uint16_t>(channel));
        cell->note = note;
        // Numbers past the song model's records name no instrument.
        cell->instrument = instrument < kInstrumentRecords ? instrument : 0;
      }
    }
    if (b & kEventVolume) {
      if (cell != nullptr) cell->volume = packed[pos];
      pos += 1;
    }
    if (b & kEventCommand) {
      const S3mCommand converted = ConvertS3mCommand(packed[pos], packed[pos + 1]);
      pos += 2;
      if (cell != nullptr) {
        cell->command = converted.command;
        cell->param = converted.param;
      }
    }
  }
}

namespace {

// Everything after the open; stops at the first failure with PlayerError set.
void ReadS3mFile(pc::FileHandle file) {
  if (dos::BlockRead(file, pc::Mem().Span(S3mLoader.ReadBuffer, kS3mHeaderBytes)) != 0 ||
      !ReadHeader(file)) {
    PlayerError = kErrorUnreadable;
    return;
  }
  ReadInstruments(file);

  PatternStore.Init(Song.PatternCount,
                    static_cast<std::uint16_t>(Song.header.StoredChannels * kCellBytesPerChannel));
  for (std::uint16_t p = 0; p < Song.PatternCount; ++p) {
    if (S3mLoader.PatternUsed[p] == 0) continue;
    PatternStore.Allocate(p);
    if (PlayerError != kLoadOk) {
      PatternStore.FreeAll();
      return;
    }
    UnpackS3mPattern(file, p);
    PatternStore.Store(p, S3mLoader.WorkBlock);
  }

  SampleTransfer.ReadBuffer = S3mLoader.ReadBuffer;
  for (std::uint16_t i = 1; i <= Song.header.InstrumentCount; ++i) {
    Instrument& ins = Song.Instruments[i];
    if (ins.Kind != kSampledInstrument) continue;
    dos::IoCheck(dos::Seek(file, ins.DataPos));
    const auto number = static_cast<std::uint8_t>(i);
    if (OutputMode == kOutputHardwareVoices) {
      UploadSample(file, Playback.SampleMemTop, number, kS3mSignFlip);
    } else if (OutputMode == kOutputSoftwareMixing) {
      StoreSampleEms(file, Playback.SampleMemTop, number, kS3mSignFlip);
    } else {
      ins.DataPos = 0;  // no sound device: the data stays in the file
    }
  }
  SampleTransfer.ReadBuffer = {};
  Song.header.NumChannels = static_cast<std::uint16_t>(Song.header.NumChannels + 1);
}

}  // namespace

void LoadS3m(std::string_view file_name) {
  PlayerError = kLoadOk;
  S3mLoader.ReadBuffer = dos::GetMem(kReadBufferBytes);
  S3mLoader.WorkBlock = dos::GetMem(kWorkBlockBytes);
  pc::FileHandle file = 0;
  const bool opened = dos::Open(file_name, &file) == 0;
  if (!opened) {
    PlayerError = kErrorUnreadable;
  } else {
    ReadS3mFile(file);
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
