// The S3M loader: the header, the instrument headers, the packed patterns and the sample
// data of an S3M module, converted into the song model. Effect letters become internal
// command numbers through S3mCommandMap.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "pc/dos.h"
#include "pc/far_ptr.h"
#include "player/song/song.h"

namespace korvai::player {

// The first bytes of the file, where the header, and in most files its tables, lie.
inline constexpr std::uint32_t kS3mHeaderBytes = 500;
// The song model has records 1..99.
inline constexpr std::uint16_t kS3mMaxInstruments = 99;
inline constexpr std::uint16_t kS3mMaxOrders = 256;

// What each S3M effect letter becomes; NoCommand for the letters the player does not play.
// S is converted by its sub-command (ConvertS3mCommand).
struct S3mLetter {
  char letter;
  std::uint8_t command;
};
inline constexpr std::array<S3mLetter, 26> S3mLetters = {{
    {'A', kSetSpeed},        {'B', kPositionJump},    {'C', kPatternBreak},
    {'D', kS3mVolumeSlide},  {'E', kS3mPortaDown},    {'F', kS3mPortaUp},
    {'G', kTonePorta},       {'H', kVibrato},         {'I', NoCommand},  // tremor
    {'J', kArpeggio},        {'K', kVibratoVolSlide}, {'L', kTonePortaVolSlide},
    {'M', NoCommand},        {'N', NoCommand},        {'O', kSampleOffset},
    {'P', NoCommand},        {'Q', kRetrigger},       {'R', NoCommand},  // tremolo
    {'S', NoCommand},                                                    // by sub-command
    {'T', kSpeedOrTempo},    {'U', NoCommand},                           // fine vibrato
    {'V', kSetGlobalVolume}, {'W', NoCommand},        {'X', kSetPanning},
    {'Y', NoCommand},        {'Z', NoCommand},
}};

// Command bytes 0..28 (1 = A) to internal command numbers: 0 and the two past Z are none.
inline constexpr std::array<std::uint8_t, 29> S3mCommandMap = [] {
  std::array<std::uint8_t, 29> map{};
  map.fill(NoCommand);
  for (const S3mLetter& l : S3mLetters) map[static_cast<std::size_t>(l.letter - '@')] = l.command;
  return map;
}();

// Pan positions of a file without a panning table: even channels left, odd ones right.
inline constexpr std::array<std::uint8_t, 32> DefaultPanS3m = [] {
  std::array<std::uint8_t, 32> pan{};
  for (std::size_t c = 0; c < pan.size(); ++c) pan[c] = c % 2 == 0 ? 3 : 12;
  return pan;
}();

// What the loader keeps while it runs.
struct S3mLoaderState {
  pc::FarPtr ReadBuffer{};  // 8192 bytes: the header, one packed pattern
  pc::FarPtr WorkBlock{};   // 10240 bytes: one unpacked pattern
  std::array<std::uint16_t, kS3mMaxInstruments> InstrumentPara{};  // of instruments 1..99
  std::array<std::uint16_t, 128> PatternPara{};
  std::array<std::uint8_t, 128> PatternUsed{};  // 1 = named by a played order entry
};
extern S3mLoaderState S3mLoader;

struct S3mCommand {
  std::uint8_t command = 255;
  std::uint8_t param = 0;
};
// An S3M command number (1 = A .. 26 = Z) and parameter as internal command and parameter.
S3mCommand ConvertS3mCommand(std::uint8_t command, std::uint8_t param);

// Unpacks the pattern into WorkBlock: an empty block when the pattern is not used or has no
// data. Raises NumChannels to the highest channel with a note or instrument.
void UnpackS3mPattern(pc::FileHandle file, std::uint16_t pattern);

// Loads an S3M file; PlayerError tells the outcome.
void LoadS3m(std::string_view file_name);

}  // namespace korvai::player
