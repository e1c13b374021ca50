// The S3M loader: the header, the instrument headers, the packed patterns and the sample
// data of an S3M module, converted into the song model. Effect letters become internal
// command numbers through S3mCommandMap.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "pc/dos.h"
#include "pc/far_ptr.h"

namespace korvai::player {

// The first bytes of the file, where the header, and in most files its tables, lie.
inline constexpr std::uint32_t kS3mHeaderBytes = 500;
// The song model has records 1..99.
inline constexpr std::uint16_t kS3mMaxInstruments = 99;
inline constexpr std::uint16_t kS3mMaxOrders = 256;

// Internal command of each S3M command number 0..28; 255 = unsupported. S is converted
// before the table is consulted.
inline constexpr std::array<std::uint8_t, 29> S3mCommandMap = {
    255, 16,  11, 13,  21,  17, 18,  3,  4,   255, 0,   6,   5,   255, 255,
    9,   255, 22, 255, 255, 15, 255, 23, 255, 8,   255, 255, 255, 255};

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
