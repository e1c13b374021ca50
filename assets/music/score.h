// The song as tracker text: a song file (title, speed, tempo, instruments, channels, order
// list) and one file per pattern whose lines are rows of cells, each cell a note, an
// instrument, a volume and a command in S3M letters. This reads the text into patterns and
// packs them the way an S3M file stores them.
//
// Song file "song/song.txt", one statement a line; lines starting with "#" are comments:
//   title TEXT                      up to 27 characters
//   speed N / tempo N               initial ticks per row (1..31) and tempo (32..255)
//   global-volume N                 0..64
//   master-volume N                 16..127
//   instrument NN VOICE VOLUME      instrument number 01..99, a synthesised voice, 0..64
//   channel NN NAME PAN             channel 00..31 in order, pan 0 (left) .. 15 (right)
//   order NAME ...                  patterns in play order; several lines add up
//
// Pattern file "song/NAME.txt": lines "RR | cell | cell ..." with RR the row 00..63 in
// increasing order (rows left out are empty), one cell per channel (cells left out at the end
// are empty). A cell is four fields:
//   note        C-4, C#4 ... B-7; "..." none; "^^^" note off
//   instrument  01..99; ".." none
//   volume      00..64; ".." none
//   command     letter A..Z and two hex digits, as A06, SD2, D0F; "..." none
// For example "16 | C-2 06 48 ... | ... .. .. ... | A-4 08 .. H46".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace korvai::assets::music {

struct ScoreFile {
  std::string name;  // as shown in messages, e.g. "song/drop.txt"
  std::string text;
};

struct ScoreError {
  std::string file;
  int line = 0;  // 0 when the message is about the file as a whole
  std::string message;
  std::string ToString() const;  // "file:line: message"
};

inline constexpr int kRows = 64;
inline constexpr std::uint8_t kNoNote = 255;
inline constexpr std::uint8_t kNoteOff = 254;
inline constexpr std::uint8_t kNoVolume = 255;

struct Cell {
  std::uint8_t note = kNoNote;  // octave in the high nibble, semitone in the low one
  std::uint8_t instrument = 0;
  std::uint8_t volume = kNoVolume;
  std::uint8_t command = 0;  // 1 = A .. 26 = Z, 0 none
  std::uint8_t param = 0;
  bool Empty() const {
    return note == kNoNote && instrument == 0 && volume == kNoVolume && command == 0;
  }
};

struct Pattern {
  std::string name;
  std::vector<Cell> cells;  // kRows rows of the song's channel count, row-major
};

struct InstrumentSetup {
  int number = 0;
  std::string voice;
  int volume = 64;
};

struct ChannelSetup {
  std::string name;
  int pan = 7;
};

struct Score {
  std::string title;
  int speed = 6;
  int tempo = 125;
  int global_volume = 64;
  int master_volume = 48;
  std::vector<InstrumentSetup> instruments;  // numbers 1..n in order
  std::vector<ChannelSetup> channels;
  std::vector<int> orders;        // pattern numbers
  std::vector<Pattern> patterns;  // numbered by first appearance in the order list
};

// Reads "song/song.txt" and every pattern its order list names from the given files. Returns
// false with the first error found.
bool CompileScore(const std::vector<ScoreFile>& files, Score* score, ScoreError* error);

// One pattern in the packed S3M form, without its length word: per row, for each channel with
// something in it, a byte of channel and field flags (32 note and instrument, 64 volume,
// 128 command) and the fields; a 0 ends the row.
std::vector<std::uint8_t> PackPattern(const Pattern& pattern, int channels);

}  // namespace korvai::assets::music
