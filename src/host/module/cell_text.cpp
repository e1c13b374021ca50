#include "host/module/cell_text.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "player/song/s3m_loader.h"

namespace korvai::host {

namespace {

constexpr std::array<std::string_view, 12> kSemitones{"C-", "C#", "D-", "D#", "E-", "F-",
                                                      "F#", "G-", "G#", "A-", "A#", "B-"};
constexpr char kHex[] = "0123456789ABCDEF";

// Each internal command number back to the S3M letter it came from.
constexpr std::array<char, 256> kS3mLetterOf = [] {
  std::array<char, 256> letters{};
  for (const player::S3mLetter& l : player::S3mLetters) {
    if (l.command != player::NoCommand && letters[l.command] == 0) letters[l.command] = l.letter;
  }
  // S's sub-commands all become these two; the marker of a done extra-fine slide is F's.
  letters[player::kExtended] = 'S';
  letters[player::kS3mSpecialIgnored] = 'S';
  letters[player::kExtraFinePortaUpDone] = 'F';
  return letters;
}();

// The S3M loader moves two S sub-commands into MOD's E numbering: S2x (finetune) to E5x and
// SBx (pattern loop) to E6x; the rest keep their parameter.
std::uint8_t S3mSpecialParam(std::uint8_t param) {
  switch (param >> 4) {
    case 0x5:
      return static_cast<std::uint8_t>(0x20 | (param & 15));
    case 0x6:
      return static_cast<std::uint8_t>(0xB0 | (param & 15));
    default:
      return param;
  }
}

}  // namespace

void AppendTwoDigits(std::string& out, unsigned value) {
  value = std::min(value, 99u);
  out += static_cast<char>('0' + value / 10);
  out += static_cast<char>('0' + value % 10);
}

std::string FormatNote(std::uint8_t note) {
  if (note == player::kNoNote) return "...";
  if (note == player::kNoteOff) return "^^^";
  const unsigned semitone = note & 15u;
  const unsigned octave = note >> 4;
  if (semitone >= kSemitones.size()) return "???";
  std::string out(kSemitones[semitone]);
  out += octave <= 9 ? static_cast<char>('0' + octave) : '?';
  return out;
}

std::string FormatCell(const player::PatternCell& cell, std::uint16_t source_format) {
  std::string out = FormatNote(cell.note);
  out += ' ';
  if (cell.instrument == 0) {
    out += "..";
  } else {
    AppendTwoDigits(out, cell.instrument);
  }
  out += ' ';
  if (cell.volume == player::kNoVolume) {
    out += "..";
  } else {
    AppendTwoDigits(out, cell.volume);
  }
  out += ' ';
  if (cell.command == player::NoCommand) {
    out += "...";
    return out;
  }
  char letter = '?';
  std::uint8_t param = cell.param;
  if (source_format == player::kFormatS3m) {
    if (kS3mLetterOf[cell.command] != 0) letter = kS3mLetterOf[cell.command];
    if (cell.command == player::kExtended) param = S3mSpecialParam(param);
  } else if (cell.command < 16) {
    letter = kHex[cell.command];
  }
  out += letter;
  out += kHex[param >> 4];
  out += kHex[param & 15];
  return out;
}

}  // namespace korvai::host
