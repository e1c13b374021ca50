#include "score.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <sstream>

#include "instruments.h"

namespace korvai::assets::music {

// A line of 0 is left out, giving for example "song/song.txt: no channels".
std::string ScoreError::ToString() const {
  std::ostringstream s;
  s << file;
  if (line > 0) s << ':' << line;
  s << ": " << message;
  return s.str();
}

namespace {

// Thrown inside this file only, to leave a parse at the first error; CompileScore turns it
// into its result.
struct Failure {
  // 1-based within the file; 0 for a fault about the whole file.
  int line;
  std::string message;
};

// Splits on whitespace; blank or empty text gives no words.
std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  std::string w;
  while (in >> w) words.push_back(w);
  return words;
}

// A line whose first character other than a blank is '#' is a comment ('#' inside a line is
// the sharp of a note).
std::string StripComment(const std::string& line) {
  // A blank line comes back unchanged; callers skip it because Words finds nothing in it.
  const std::size_t first = line.find_first_not_of(" \t");
  return first != std::string::npos && line[first] == '#' ? std::string() : line;
}

// A trailing '\r' is dropped so files with CRLF endings parse the same, and a last line without a
// newline still counts.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

std::optional<int> Decimal(const std::string& s) {
  // Four digits at most keeps v at or below 9999, so it cannot overflow; signs and spaces are
  // rejected, and "007" reads as 7.
  if (s.empty() || s.size() > 4) return std::nullopt;
  int v = 0;
  for (const char c : s) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return v;
}

int Number(const std::string& s, int lo, int hi, int line, const std::string& what) {
  const std::optional<int> v = Decimal(s);
  // On failure the message reads, for example, "the speed must be a number 1..31, not '40'".
  if (!v || *v < lo || *v > hi) {
    throw Failure{line, what + " must be a number " + std::to_string(lo) + ".." +
                            std::to_string(hi) + ", not '" + s + "'"};
  }
  return *v;
}

// Uppercase only, so a command such as "A0f" is rejected.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::uint8_t ParseNote(const std::string& s, int line, const std::string& where) {
  if (s == "..." || s == "---") return kNoNote;
  if (s == "^^^") return kNoteOff;
  static const std::map<std::string, int> kSemitones = {
      {"C-", 0}, {"C#", 1}, {"D-", 2}, {"D#", 3}, {"E-", 4},  {"F-", 5},
      {"F#", 6}, {"G-", 7}, {"G#", 8}, {"A-", 9}, {"A#", 10}, {"B-", 11}};
  if (s.size() == 3) {
    const auto it = kSemitones.find(s.substr(0, 2));
    if (it != kSemitones.end() && s[2] >= '0' && s[2] <= '7') {
      // The octave goes in the high nibble and the semitone in the low one: "C#4" becomes 4 << 4 |
      // 1 = 0x41.
      return static_cast<std::uint8_t>((s[2] - '0') << 4 | it->second);
    }
  }
  throw Failure{line, where + ": bad note '" + s + "' (C-4, C#4 .. B-7, '...' or '^^^')"};
}

Cell ParseCell(const std::string& text, int line, int channel, const std::vector<bool>& defined) {
  const std::string where = "channel " + std::to_string(channel);
  // A cell is exactly four words, for example "C-4 01 40 A06".
  const std::vector<std::string> f = Words(text);
  if (f.size() != 4) {
    throw Failure{line,
                  where + ": a cell is note, instrument, volume and command, not '" + text + "'"};
  }
  Cell c;
  c.note = ParseNote(f[0], line, where);
  // ".." means no instrument; otherwise exactly two digits 01..99, which must be defined in
  // song.txt.
  if (f[1] != "..") {
    if (f[1].size() != 2) throw Failure{line, where + ": bad instrument '" + f[1] + "'"};
    c.instrument = static_cast<std::uint8_t>(Number(f[1], 1, 99, line, where + ": instrument"));
    // defined is indexed by instrument number, so index 0 is never set.
    if (c.instrument >= defined.size() || !defined[c.instrument]) {
      throw Failure{line, where + ": instrument " + f[1] + " is not in song.txt"};
    }
  }
  if (f[2] != "..") {
    if (f[2].size() != 2) throw Failure{line, where + ": bad volume '" + f[2] + "'"};
    c.volume = static_cast<std::uint8_t>(Number(f[2], 0, 64, line, where + ": volume"));
  }
  if (f[3] != "...") {
    const std::string& e = f[3];
    // One letter A..Z and two uppercase hex digits.
    const bool letter = e.size() == 3 && e[0] >= 'A' && e[0] <= 'Z';
    if (!letter || HexDigit(e[1]) < 0 || HexDigit(e[2]) < 0) {
      throw Failure{line, where + ": bad command '" + e + "' (a letter and two hex digits)"};
    }
    if (e[0] == 'B') {
      throw Failure{line, where + ": no position jumps (B): the show counts orders"};
    }
    // The letter becomes its 1-based position with the two digits as one byte: "A06" gives command
    // 1, param 0x06.
    c.command = static_cast<std::uint8_t>(e[0] - 'A' + 1);
    c.param = static_cast<std::uint8_t>(HexDigit(e[1]) << 4 | HexDigit(e[2]));
  }
  return c;
}

Pattern ParsePattern(const std::string& name, const std::string& text, int channels,
                     const std::vector<bool>& defined) {
  Pattern p;
  p.name = name;
  // Rows and channels left out of the text stay as default Cells, stored row-major: cell (row,
  // channel) is row * channels + channel.
  p.cells.assign(static_cast<std::size_t>(kRows * channels), Cell{});
  int last_row = -1;
  const std::vector<std::string> lines = Lines(text);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const int line = static_cast<int>(i) + 1;
    const std::string body = StripComment(lines[i]);
    if (Words(body).empty()) continue;
    std::vector<std::string> parts;
    std::size_t start = 0;
    // Splitting "03 | C-4 01 .. ... | ... .. .. ..." on '|' gives the row "03 " and cells for
    // channels 0 and 1.
    for (std::size_t bar = body.find('|'); bar != std::string::npos; bar = body.find('|', start)) {
      parts.push_back(body.substr(start, bar - start));
      start = bar + 1;
    }
    parts.push_back(body.substr(start));
    const std::vector<std::string> row_words = Words(parts[0]);
    // The first part must be a single row number and at least one cell must follow it.
    if (row_words.size() != 1 || parts.size() < 2) {
      throw Failure{line, "a row is 'RR | cell | cell ...'"};
    }
    const int row = Number(row_words[0], 0, kRows - 1, line, "the row");
    // Rows must rise strictly, so a row given twice is rejected too.
    if (row <= last_row) throw Failure{line, "row " + row_words[0] + " is out of order"};
    last_row = row;
    // A row may give fewer cells than there are channels, filling channels from 0 up, but never
    // more.
    if (static_cast<int>(parts.size()) - 1 > channels) {
      throw Failure{line, "more cells than the song's " + std::to_string(channels) + " channels"};
    }
    for (std::size_t c = 1; c < parts.size(); ++c) {
      const int channel = static_cast<int>(c) - 1;
      p.cells[static_cast<std::size_t>(row * channels + channel)] =
          ParseCell(parts[c], line, channel, defined);
    }
  }
  return p;
}

// Each statement is keyed by its first word; several order lines append to one list.
void ParseSong(const std::string& text, Score* score, std::vector<std::string>* order_names) {
  const std::vector<std::string> lines = Lines(text);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const int line = static_cast<int>(i) + 1;
    const std::string body = StripComment(lines[i]);
    const std::vector<std::string> w = Words(body);
    if (w.empty()) continue;
    const std::string& key = w[0];
    // want(n) requires exactly n values after the keyword.
    const auto want = [&](std::size_t n) {
      if (w.size() != n + 1) {
        throw Failure{line, "'" + key + "' takes " + std::to_string(n) + " value(s)"};
      }
    };
    if (key == "title") {
      // The title is cut from the raw line, not from the words, so inner spacing survives; 27
      // characters leave room for the terminating zero in the 28-byte header field.
      std::string title = body.substr(body.find("title") + 5);
      title.erase(0, title.find_first_not_of(" \t"));
      title.erase(title.find_last_not_of(" \t") + 1);
      if (title.size() > 27) throw Failure{line, "the title has more than 27 characters"};
      score->title = title;
    } else if (key == "speed") {
      want(1);
      score->speed = Number(w[1], 1, 31, line, "the speed");
    } else if (key == "tempo") {
      want(1);
      score->tempo = Number(w[1], 32, 255, line, "the tempo");
    } else if (key == "global-volume") {
      want(1);
      score->global_volume = Number(w[1], 0, 64, line, "the global volume");
    } else if (key == "master-volume") {
      want(1);
      score->master_volume = Number(w[1], 16, 127, line, "the master volume");
    } else if (key == "instrument") {
      want(3);
      InstrumentSetup in;
      in.number = Number(w[1], 1, 99, line, "the instrument number");
      // Instruments must be numbered 1, 2, 3, ... so instruments[k] always has number k + 1.
      if (in.number != static_cast<int>(score->instruments.size()) + 1) {
        throw Failure{line, "instruments are numbered 01, 02, ... in order"};
      }
      const std::vector<std::string_view> voices = InstrumentNames();
      // An unknown voice is reported together with the list of every voice name.
      if (std::find(voices.begin(), voices.end(), w[2]) == voices.end()) {
        std::string known;
        for (const std::string_view v : voices) {
          known += ' ';
          known += v;
        }
        throw Failure{line, "no voice '" + w[2] + "'; the voices are" + known};
      }
      in.voice = w[2];
      in.volume = Number(w[3], 0, 64, line, "the instrument's volume");
      score->instruments.push_back(in);
    } else if (key == "channel") {
      want(3);
      const int number = Number(w[1], 0, 31, line, "the channel number");
      // Channels are numbered from 0 in order; the range 0..31 caps them at 32.
      if (number != static_cast<int>(score->channels.size())) {
        throw Failure{line, "channels are numbered 00, 01, ... in order"};
      }
      // A pan of 8..15 puts the channel on the right side in WriteS3m, 0..7 on the left.
      score->channels.push_back({w[2], Number(w[3], 0, 15, line, "the pan")});
    } else if (key == "order") {
      if (w.size() < 2) throw Failure{line, "'order' names at least one pattern"};
      order_names->insert(order_names->end(), w.begin() + 1, w.end());
    } else {
      throw Failure{line, "unknown statement '" + key + "'"};
    }
  }
  if (score->channels.empty()) throw Failure{0, "no channels"};
  if (order_names->empty()) throw Failure{0, "no order list"};
  // Order numbers are written as bytes, followed by a 255 end marker.
  if (order_names->size() > 254) throw Failure{0, "more than 254 orders"};
}

}  // namespace

bool CompileScore(const std::vector<ScoreFile>& files, Score* score, ScoreError* error) {
  const auto find = [&](const std::string& name) -> const ScoreFile* {
    for (const ScoreFile& f : files) {
      if (f.name == name) return &f;
    }
    return nullptr;
  };
  *score = Score{};
  // current names the file that faults are reported against: the pattern file while it is parsed,
  // song.txt otherwise.
  std::string current = "song/song.txt";
  try {
    const ScoreFile* song = find(current);
    if (song == nullptr) throw Failure{0, "missing"};
    std::vector<std::string> names;
    ParseSong(song->text, score, &names);
    std::vector<bool> defined(100, false);
    for (const InstrumentSetup& in : score->instruments) {
      defined[static_cast<std::size_t>(in.number)] = true;
    }
    const int channels = static_cast<int>(score->channels.size());
    std::map<std::string, int> numbers;
    // Patterns are numbered by first appearance: the orders "intro verse intro" give patterns
    // intro and verse and orders 0, 1, 0.
    for (const std::string& name : names) {
      auto it = numbers.find(name);
      if (it == numbers.end()) {
        if (numbers.size() == 100) throw Failure{0, "more than 100 patterns"};
        current = "song/" + name + ".txt";
        const ScoreFile* file = find(current);
        if (file == nullptr) throw Failure{0, "missing: the order list names '" + name + "'"};
        score->patterns.push_back(ParsePattern(name, file->text, channels, defined));
        it = numbers.emplace(name, static_cast<int>(numbers.size())).first;
        current = "song/song.txt";
      }
      score->orders.push_back(it->second);
    }
  } catch (const Failure& f) {
    *error = ScoreError{current, f.line, f.message};
    return false;
  }
  return true;
}

// For each cell that is not empty, a byte holds the channel plus 32 when note and instrument
// follow, 64 for a volume and 128 for command and parameter, followed by those bytes; each row
// ends with a 0, so an empty row is one zero byte.
std::vector<std::uint8_t> PackPattern(const Pattern& pattern, int channels) {
  std::vector<std::uint8_t> out;
  for (int row = 0; row < kRows; ++row) {
    for (int c = 0; c < channels; ++c) {
      const Cell& cell = pattern.cells[static_cast<std::size_t>(row * channels + c)];
      if (cell.Empty()) continue;
      // Note and instrument are written as a pair, so either one being set sends both.
      const bool note = cell.note != kNoNote || cell.instrument != 0;
      const bool volume = cell.volume != kNoVolume;
      const bool command = cell.command != 0;
      out.push_back(
          static_cast<std::uint8_t>(c | (note ? 32 : 0) | (volume ? 64 : 0) | (command ? 128 : 0)));
      if (note) {
        out.push_back(cell.note);
        out.push_back(cell.instrument);
      }
      if (volume) out.push_back(cell.volume);
      if (command) {
        out.push_back(cell.command);
        out.push_back(cell.param);
      }
    }
    out.push_back(0);
  }
  return out;
}

}  // namespace korvai::assets::music
