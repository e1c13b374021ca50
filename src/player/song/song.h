// The song model: the one in-memory form of a module, which both loaders fill and the
// sequencer plays, and the per-channel and per-voice records through which the sequencer
// and the sound output meet.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace korvai::player {

// Note bytes: octave in the high nibble, semitone 0..11 in the low nibble.
inline constexpr std::uint8_t kNoNote = 255;
inline constexpr std::uint8_t kNoteOff = 254;
inline constexpr std::uint8_t kNoVolume = 255;

// A period p sounds at kPeriodClock / p samples per second (8363 Hz x 1712).
inline constexpr std::uint32_t kPeriodClock = 14317456;

// Internal command numbers: 0..15 are the MOD effects, the rest come from S3M.
enum Command : std::uint8_t {
  kArpeggio = 0,
  kPortaUp = 1,
  kPortaDown = 2,
  kTonePorta = 3,
  kVibrato = 4,
  kTonePortaVolSlide = 5,
  kVibratoVolSlide = 6,
  kTremolo = 7,
  kSetPanning = 8,
  kSampleOffset = 9,
  kVolumeSlide = 10,
  kPositionJump = 11,
  kSetVolume = 12,
  kPatternBreak = 13,
  kExtended = 14,
  kSpeedOrTempo = 15,
  kSetSpeed = 16,
  kS3mPortaDown = 17,
  kS3mPortaUp = 18,
  kS3mSpecialIgnored = 19,  // also marks an applied extra-fine portamento down
  kExtraFinePortaUpDone = 20,
  kS3mVolumeSlide = 21,
  kRetrigger = 22,
  kSetGlobalVolume = 23,
  NoCommand = 255,
};

struct PatternCell {
  std::uint8_t note = kNoNote;
  std::uint8_t instrument = 0;
  std::uint8_t volume = kNoVolume;
  std::uint8_t command = NoCommand;
  std::uint8_t param = 0;
};
static_assert(sizeof(PatternCell) == 5, "pattern blocks are copied as 5-byte cells");

inline constexpr int kMaxChannels = 32;
inline constexpr int kRowsPerPattern = 64;
inline constexpr int kMaxPatterns = 128;
inline constexpr int kInstrumentRecords = 100;  // record 0 stays empty
inline constexpr std::uint32_t kCellBytesPerChannel = kRowsPerPattern * sizeof(PatternCell);  // 320
inline constexpr std::uint32_t kWorkBlockBytes = kMaxChannels * kCellBytesPerChannel;  // 10240
// The loaders' ReadBuffer: the header area, one packed pattern (a longer stated length is cut
// to it) or one chunk of sample data at a time.
inline constexpr std::uint32_t kReadBufferBytes = 8192;

// The periods the sequencer keeps to, and the channel volume's range.
inline constexpr std::uint16_t kMinPeriod = 5;
inline constexpr std::uint16_t kMaxPeriod = 32000;
inline constexpr std::uint8_t kMaxVolume = 64;

// An instrument record that holds a sample (Instrument.Kind).
inline constexpr std::uint8_t kSampledInstrument = 1;

inline constexpr std::uint8_t kOrderSkip = 254;
inline constexpr std::uint8_t kOrderEnd = 255;

// The first 48 bytes have the order and widths of an S3M instrument header, which the S3M
// loader reads straight into the record.
#pragma pack(push, 1)
struct Instrument {
  std::uint8_t Kind = 0;  // 1 = sampled
  std::array<char, 12> FileName{};
  std::uint8_t DataParaHigh = 0;
  std::uint16_t DataParaLow = 0;
  std::uint32_t Length = 0;
  std::uint32_t LoopStart = 0;
  std::uint32_t LoopEnd = 0;  // first byte after the loop
  std::uint8_t Volume = 0;
  std::uint8_t Finetune = 0;
  std::uint8_t Pack = 0;
  std::uint8_t Flags = 0;  // bit 0: loop
  std::uint32_t C2Spd = 8363;
  std::uint8_t Looped = 0;
  std::array<std::uint8_t, 3> Unused{};
  std::uint32_t EmsPages = 0;
  std::uint32_t DataPos = 0;
  std::array<char, 28> Name{};
  std::array<char, 4> Signature{};
};
#pragma pack(pop)
static_assert(sizeof(Instrument) == 80, "an instrument record is an S3M instrument header");

// The C2SPD of each MOD finetune value; 8..15 are the finetunes -8..-1.
inline constexpr std::array<std::uint16_t, 16> FinetuneRates = {
    8363, 8413, 8463, 8529, 8581, 8651, 8723, 8757, 7895, 7941, 7985, 8046, 8107, 8169, 8232, 8280};

// Format codes of SourceFormat.
inline constexpr std::uint16_t kFormatMod = 1;
inline constexpr std::uint16_t kFormatS3m = 2;

// The song tables. One song is in memory at a time.
struct SongModel {
  std::array<std::uint8_t, 256> Orders{};
  std::uint16_t PatternCount = 0;
  std::array<Instrument, kInstrumentRecords> Instruments{};
  std::array<std::uint32_t, kInstrumentRecords> SampleAddress{};

  // The song header, cleared as one by the loaders.
  struct Header {
    std::uint16_t OrderCount = 0;
    std::array<char, 4> ModTag{};
    std::uint16_t StoredChannels = 0;
    std::uint16_t InstrumentCount = 0;
    std::array<std::uint8_t, 32> ChannelSettings{};
    std::array<std::uint8_t, 32> ChannelPan{};
    std::uint16_t InitialSpeed = 0;
    std::uint16_t InitialTempo = 0;
    std::uint16_t SourceFormat = 0;
    std::uint16_t NumChannels = 0;
  } header;
};
extern SongModel Song;

// Change bits of VoiceState.Flags.
inline constexpr std::uint8_t VolumeChanged = 0x01;
inline constexpr std::uint8_t PanChanged = 0x02;
inline constexpr std::uint8_t Reposition = 0x04;
inline constexpr std::uint8_t Trigger = 0x10;
inline constexpr std::uint8_t StopVoice = 0x20;

// The sequencer's memory of one channel.
struct ChannelState {
  std::uint16_t Volume = 0;
  std::uint16_t Note = 0x40;
  std::uint16_t BaseNote = 0x40;
  std::uint16_t Period = 1712;
  std::uint16_t TargetPeriod = 1712;
  std::uint8_t InstrumentNo = 0;
  std::uint8_t Pan = 7;
  std::uint8_t Command = NoCommand;
  std::uint8_t Param = 0;
  std::uint16_t PortaSpeed = 0;
  std::uint8_t VibratoParam = 0;
  std::uint8_t PortaMemory = 0;
  std::uint8_t PortaUpMemory = 0;
  std::int8_t SlideDelta = 0;
  std::uint8_t SlideMemory = 0;
  std::uint8_t TremoloMemory = 0;
  std::uint8_t VibratoWave = 0;
  std::uint8_t VibratoPos = 0;
  std::uint8_t RetrigCount = 0;
  std::uint8_t ArpX = 0;
  std::uint8_t ArpY = 0;
  std::uint8_t ArpStep = 0;
  std::uint8_t EffectDelay = 0;
  std::uint8_t NoteTimeDone = 0;
};

// What the sound output must do with one voice; voice n serves channel n.
struct VoiceState {
  std::uint32_t Period = 1712;
  std::uint16_t StartOffset = 0;
  std::uint8_t Flags = 0;
  std::uint8_t InstrumentNo = 0;
  std::uint16_t Volume = 0;
  std::uint16_t GusVolume = 20000;
  std::uint16_t GusTargetVolume = 20000;
  std::uint8_t Pan = 7;
  std::uint8_t Enabled = 1;
};

extern std::array<ChannelState, kMaxChannels> Channels;
extern std::array<VoiceState, kMaxChannels> Voices;

// The playback state shared by the sequencer and the control interface. CurrentOrder and
// CurrentRow, which the scenes read, are with the control interface.
struct PlaybackState {
  std::uint8_t NextOrder = 0;
  std::uint8_t NextRow = 0;
  std::uint8_t TickInRow = 0;
  std::uint8_t BreakPending = 0;
  std::uint16_t Speed = 0;
  std::uint16_t Tempo = 0;
  std::uint8_t GlobalVolume = 64;
  std::uint16_t PatternDelay = 0;
  std::uint16_t LoopRow = 0;
  std::uint16_t LoopActive = 0;
  std::uint16_t LoopCount = 0;
  std::uint32_t SampleMemBase = 0;
  std::uint32_t SampleMemTop = 16;
};
extern PlaybackState Playback;

// A channel volume 0..64 as the voice hears it: scaled by GlobalVolume, rounded down.
inline std::uint16_t VoiceVolume(std::uint16_t volume) {
  return static_cast<std::uint16_t>(Playback.GlobalVolume * volume / 64);
}

}  // namespace korvai::player
