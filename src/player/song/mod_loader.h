// The MOD loader: 31-instrument modules tagged M.K., M!K!, nCHN or nnCH, and the old
// 15-instrument, 4-channel format for every other tag.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "pc/dos.h"
#include "pc/far_ptr.h"

namespace korvai::player {

// Title, 31 instrument headers, song length, restart, order list and tag: the part of the
// file read before anything else. A shorter file cannot be loaded.
inline constexpr std::uint32_t kModHeaderBytes = 1084;
// Where the old format's patterns begin: after 15 instrument headers and the order list.
inline constexpr std::uint32_t kOldModPatternStart = 600;
// The tag that names the format and its channels, after the order list.
inline constexpr std::uint32_t kModTagAt = 1080;
// The song length byte and the 128-entry order list, in the tagged and the old format.
inline constexpr std::uint32_t kModSongLengthAt = 950;
inline constexpr std::uint32_t kModOrdersAt = 952;
inline constexpr std::uint32_t kOldModSongLengthAt = 470;
inline constexpr std::uint32_t kOldModOrdersAt = 472;
inline constexpr std::uint32_t kModOrderEntries = 128;
// One row of one channel in the file: four bytes.
inline constexpr std::uint32_t kModCellBytes = 4;

// Five octaves of periods, C-2 to B-6; index 12 x (octave - 2) + semitone.
// clang-format off
inline constexpr std::array<std::uint16_t, 60> PeriodTable = {
    1712, 1616, 1524, 1440, 1356, 1280, 1208, 1140, 1076, 1016, 960, 906,
    856,  808,  762,  720,  678,  640,  604,  570,  538,  508,  480, 453,
    428,  404,  381,  360,  339,  320,  302,  285,  269,  254,  240, 226,
    214,  202,  190,  180,  170,  160,  151,  143,  135,  127,  120, 113,
    107,  101,  95,   90,   85,   80,   75,   71,   67,   63,   60,  56};
// clang-format on

// The note byte of each PeriodTable entry: octave in the high nibble, semitone in the low.
inline constexpr std::array<std::uint8_t, 60> NoteTable = [] {
  std::array<std::uint8_t, 60> notes{};
  for (int k = 0; k < 60; ++k) notes[k] = static_cast<std::uint8_t>((2 + k / 12) << 4 | k % 12);
  return notes;
}();

// Pan positions of every MOD's channels: left, right, right, left, repeated.
inline constexpr std::array<std::uint8_t, 32> DefaultPanMod = [] {
  std::array<std::uint8_t, 32> pan{};
  for (int c = 0; c < 32; ++c) pan[c] = (c % 4 == 0 || c % 4 == 3) ? 3 : 12;
  return pan;
}();

// The loader's two buffers in the program's heap; they exist only while LoadMod runs.
struct ModLoaderState {
  pc::FarPtr ReadBuffer{};  // 8192 bytes: the header, one pattern as in the file
  pc::FarPtr WorkBlock{};   // 10240 bytes: one unpacked pattern
};
extern ModLoaderState ModLoader;

// The note byte nearest to a MOD period (ties go to the shorter period); periods beyond the
// table's ends give its first or last note. Not for period 0, which means no note.
std::uint8_t PeriodToNote(std::uint16_t period);

// Reads the next pattern of the file (StoredChannels x 256 bytes) into ReadBuffer and
// converts it into WorkBlock. A short read stops the program with its run-time error.
void UnpackModPattern(pc::FileHandle file);

// Loads a MOD file into the song tables; PlayerError tells the outcome: 1 a tag with a
// channel count outside 1..32, 2 a file shorter than its header or an order entry above 127.
void LoadMod(std::string_view file_name);

}  // namespace korvai::player
