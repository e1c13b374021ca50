/*
 * Draws the player's views as a grid of cells, each holding one UTF-8 character and a style byte.
 * Each frame, Frame blanks the wanted grid (want_), lets LayOutMeters or LayOutPattern fill it
 * through Put and Fill, then compares it with the grid last sent (shown_) and writes escape
 * sequences only for cells that differ. The cursor is moved only when the next changed cell is not
 * right after the last one written, and the style only when it changes. The grid's last row is
 * left to the status line and its last column is never drawn.
 */
#include "host/play/views.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "pc/cp437.h"

namespace korvai::host {

namespace {

// The bytes of the UTF-8 character starting with `lead`.
std::size_t CharBytes(unsigned char lead) {
  // Continuation bytes (0x80 to 0xbf) count as one byte, so malformed text is stepped through byte
  // by byte instead of stalling.
  if (lead >= 0xf0) return 4;
  if (lead >= 0xe0) return 3;
  if (lead >= 0xc0) return 2;
  return 1;
}

// The first `count` characters of a UTF-8 text of width-1 characters.
std::string CutChars(std::string_view utf8, int count) {
  std::size_t at = 0;
  for (int n = 0; n < count && at < utf8.size(); ++n) {
    at += CharBytes(static_cast<unsigned char>(utf8[at]));
  }
  // A last character whose bytes are cut short can carry `at` past the end, hence the min.
  return std::string(utf8.substr(0, std::min(at, utf8.size())));
}

// The channel's name bytes up to the first NUL, each turned into its code page 437 glyph as UTF-8.
std::string NameOf(const player::ChannelView& channel) {
  std::string name;
  for (const char c : channel.name) {
    if (c == 0) break;
    name += pc::Cp437Glyph(static_cast<std::uint8_t>(c));
  }
  // Trailing spaces say nothing.
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name;
}

// Eighths of a cell, for a bar's last part.
constexpr std::array<std::string_view, 9> kEighths{" ",      "\u258f", "\u258e", "\u258d", "\u258c",
                                                   "\u258b", "\u258a", "\u2589", "\u2588"};
// A meter reads the peak in decibels over this range, from full scale down.
constexpr float kMeterRangeDb = 48.0f;
// How far a meter falls in a frame once its channel goes quiet.
constexpr float kMeterFall = 0.05f;

}  // namespace

std::optional<ViewKind> ViewFromName(std::string_view name) {
  if (name == "status") return ViewKind::kStatus;
  if (name == "meters") return ViewKind::kMeters;
  if (name == "pattern") return ViewKind::kPattern;
  return std::nullopt;
}

// Cycles status, meters, pattern and back to status; the return after the switch covers kPattern.
ViewKind NextView(ViewKind view) {
  switch (view) {
    case ViewKind::kStatus:
      return ViewKind::kMeters;
    case ViewKind::kMeters:
      return ViewKind::kPattern;
    case ViewKind::kPattern:
      break;
  }
  return ViewKind::kStatus;
}

TerminalLook LookFromEnvironment() {
  TerminalLook look;
  const char* no_colour = std::getenv("NO_COLOR");
  // An empty NO_COLOR is ignored; any other value turns colour off whatever TERM says.
  if (no_colour != nullptr && no_colour[0] != '\0') return look;
  const char* term_env = std::getenv("TERM");
  const std::string_view term = term_env != nullptr ? term_env : "";
  // The families that have colour; a plain vt100 or vt220 has not.
  for (const std::string_view family :
       {"color", "xterm", "screen", "tmux", "rxvt", "linux", "konsole", "kitty", "alacritty",
        "foot", "wezterm", "putty", "st-", "vte", "gnome"}) {
    // A substring match: "xterm-256color" matches both "color" and "xterm".
    if (term.find(family) != std::string_view::npos) look.colour = true;
  }
  // Plain "st" has to be matched exactly, since "st-" only catches names such as "st-256color".
  if (term == "st") look.colour = true;
  return look;
}

bool TerminalAddressable() {
  const char* term = std::getenv("TERM");
  return term != nullptr && term[0] != '\0' && std::strcmp(term, "dumb") != 0;
}

// The status line takes the last row; the pattern's header the first; the rest are rows.
int ViewScreen::RowsBefore(int rows) {
  // Rows less the status line, the header and the current row, split in half with the odd row
  // going after: 24 rows give 10 before and 11 after.
  return std::max(rows - 2 - 1, 0) / 2;
}
int ViewScreen::RowsAfter(int rows) {
  return std::max(rows - 2 - 1 - RowsBefore(rows), 0);
}

// An empty want_ makes the next Frame call Resize, which clears the terminal and draws every cell.
void ViewScreen::Forget() {
  want_.clear();
}

void ViewScreen::Resize(int rows, int columns) {
  // Kept at least 1 x 1. With shown_ marked invalid and the status forgotten, the next frame
  // writes every non-blank cell and the status line again.
  rows_ = std::max(rows, 1);
  columns_ = std::max(columns, 1);
  want_.assign(std::size_t(rows_) * std::size_t(columns_), Cell{});
  shown_.assign(want_.size(), Cell{});
  shown_valid_ = false;
  status_shown_.clear();
}

void ViewScreen::Clear() {
  std::fill(want_.begin(), want_.end(), Cell{});
}

// One column per character. The last column is never written, so a row never wraps, but characters
// off the grid still advance the returned column so later fields keep their places.
int ViewScreen::Put(int row, int column, std::string_view utf8, std::uint8_t style) {
  if (row < 0 || row >= rows_) return column;
  for (std::size_t at = 0; at < utf8.size();) {
    const std::size_t bytes =
        std::min(CharBytes(static_cast<unsigned char>(utf8[at])), utf8.size() - at);
    if (column >= 0 && column < columns_ - 1) {
      Cell& cell = want_[std::size_t(row) * std::size_t(columns_) + std::size_t(column)];
      cell.glyph = {};
      std::memcpy(cell.glyph.data(), utf8.data() + at, bytes);
      cell.bytes = static_cast<std::uint8_t>(bytes);
      cell.style = style;
    }
    ++column;
    at += bytes;
  }
  return column;
}

// Only the style changes; glyphs already put stay.
void ViewScreen::Fill(int row, int column, int count, std::uint8_t style) {
  for (int c = column; c < column + count && c < columns_ - 1; ++c) {
    if (row >= 0 && row < rows_ && c >= 0) {
      want_[std::size_t(row) * std::size_t(columns_) + std::size_t(c)].style = style;
    }
  }
}

void ViewScreen::LayOutMeters(const player::PlayerView& view) {
  constexpr int kNameWidth = 22;
  // One line per channel, leaving the last row to the status line.
  const int lines = std::min(view.channels, rows_ - 1);
  for (int c = 0; c < lines; ++c) {
    const player::ChannelView& ch = view.channel[c];
    const std::uint8_t base = ch.muted ? kDim : kDefault;
    std::string head(c + 1 < 10 ? " " : "");
    head += std::to_string(c + 1);
    int x = Put(c, 0, head, base | kBold);
    std::string instrument = " ";
    if (ch.instrument == 0) {
      instrument += "..";
    } else {
      AppendTwoDigits(instrument, ch.instrument);
    }
    x = Put(c, x, instrument, base | kCyan);
    x = Put(c, x + 1, CutChars(NameOf(ch), kNameWidth), base);
    // The note goes at a fixed column (2 for the number, 3 for the instrument, 1 space, 22 for the
    // name, 1 space) so notes line up whatever the name's length.
    x = 3 + 3 + kNameWidth + 1;
    const bool sounding = ch.peak != 0;
    x = Put(c, x, sounding ? FormatNote(view.channel[c].note) : "...", base);
    x += 1;
    // The bar: the peak in decibels, falling back slowly once the sound stops.
    const float db = ch.peak > 0 ? 20.0f * std::log10(float(ch.peak) / 32768.0f) : -1000.0f;
    const float level = std::clamp((db + kMeterRangeDb) / kMeterRangeDb, 0.0f, 1.0f);
    level_[c] = std::max(level, level_[c] - kMeterFall);
    const int width = columns_ - 1 - x;
    if (width <= 0) continue;
    // In eighths of a cell: width 40 at level 0.5 gives 160 eighths, so cells 0 to 19 are full and
    // the rest blank. The first 60% of the width is green, up to 85% yellow, and the rest red.
    const int eighths = static_cast<int>(std::lround(level_[c] * float(width) * 8.0f));
    for (int i = 0; i < width; ++i) {
      const int part = std::clamp(eighths - 8 * i, 0, 8);
      const float at = float(i) / float(width);
      const std::uint8_t colour = at < 0.6f ? kGreen : at < 0.85f ? kYellow : kRed;
      Put(c, x + i, kEighths[std::size_t(part)], base | colour);
    }
  }
}

void ViewScreen::LayOutPattern(const player::PlayerView& view, std::uint16_t source_format) {
  constexpr int kCellWidth = 13;  // "C-4 01 40 A06"
  constexpr int kRowNumberWidth = 2;
  // Each channel takes a 13-column cell and its separator: 80 columns show (79 - 2) / 14 = 5
  // channels.
  const int shown =
      std::clamp((columns_ - 1 - kRowNumberWidth) / (kCellWidth + 1), 0, view.channels);
  // The header: each channel's number and instrument.
  Put(0, 0, "  ", kBold);
  for (int c = 0; c < shown; ++c) {
    const player::ChannelView& ch = view.channel[c];
    const std::uint8_t base = ch.muted ? kDim : kDefault;
    const int x = kRowNumberWidth + c * (kCellWidth + 1);
    Put(0, x, "|", kDefault);
    std::string head = std::to_string(c + 1);
    head += ' ';
    if (ch.muted) {
      head += "muted";
    } else {
      head += NameOf(ch);
    }
    Put(0, x + 1, CutChars(head, kCellWidth), base | kBold);
  }
  // The current row stays on this line while the pattern scrolls past it. Line n shows pattern row
  // view.row + n - current_line.
  const int current_line = 1 + RowsBefore(rows_);
  const int last_line = rows_ - 2;
  for (int line = 1; line <= last_line; ++line) {
    const int row = int{view.row} + line - current_line;
    const bool current = line == current_line;
    const std::uint8_t highlight = current ? kHighlight : kDefault;
    if (current) Fill(line, 0, columns_ - 1, kHighlight);
    // Rows outside the pattern's range stay blank, but the current line is still highlighted
    // across the width.
    if (view.rows == 0 || row < view.first_row || row >= view.first_row + view.rows) continue;
    std::string number;
    AppendTwoDigits(number, unsigned(row));
    // Every fourth row's number is yellow.
    Put(line, 0, number, highlight | (row % 4 == 0 ? kYellow : kDefault));
    for (int c = 0; c < shown; ++c) {
      const std::uint8_t base = (view.channel[c].muted ? kDim : kDefault) | highlight;
      int x = kRowNumberWidth + c * (kCellWidth + 1);
      x = Put(line, x, "|", highlight);
      const std::string text = FormatCell(view.cells[row - view.first_row][c], source_format);
      // Note, instrument, volume and command, each in its colour; empty fields plain.
      constexpr std::array<std::pair<int, std::uint8_t>, 4> kFields{
          {{0, kDefault}, {4, kCyan}, {7, kGreen}, {10, kMagenta}}};
      for (std::size_t f = 0; f < kFields.size(); ++f) {
        const int from = kFields[f].first;
        const int to = f + 1 < kFields.size() ? kFields[f + 1].first : kCellWidth;
        const std::string_view part =
            std::string_view(text).substr(std::size_t(from), std::size_t(to - from));
        const bool empty = part[0] == '.';
        Put(line, x + from, part,
            static_cast<std::uint8_t>(base | (empty ? std::uint8_t{kDefault} : kFields[f].second)));
      }
    }
  }
}

void ViewScreen::AppendStyle(std::string& out, std::uint8_t style) const {
  // Starts with a reset so nothing carries over from the last cell's style. Bold cyan gives
  // "\x1b[0;1;36m", the colour number being 30 plus the low bits.
  out += "\x1b[0";
  if ((style & kBold) != 0) out += ";1";
  if ((style & kDim) != 0) out += ";2";
  if (look_.colour) {
    if ((style & kColourMask) != 0) {
      out += ";3";
      out += static_cast<char>('0' + (style & kColourMask));
    }
    if ((style & kHighlight) != 0) out += ";44";
  } else if ((style & kHighlight) != 0) {
    // Without colour, the current row shows in reverse video instead of a blue background.
    out += ";7";
  }
  out += 'm';
}

std::string ViewScreen::Frame(ViewKind kind, const player::PlayerView& view,
                              std::uint16_t source_format, const std::string& status, int rows,
                              int columns, bool afresh) {
  std::string out;
  // A new size, a requested redraw or a forgotten grid clears the whole terminal first.
  if (afresh || rows != rows_ || columns != columns_ || want_.empty()) {
    Resize(rows, columns);
    out += "\x1b[0m\x1b[H\x1b[2J";
  }
  Clear();
  if (kind == ViewKind::kMeters) LayOutMeters(view);
  if (kind == ViewKind::kPattern) LayOutPattern(view, source_format);
  int cursor_row = -1;
  int cursor_column = -1;
  // Starts at kDefault because each frame ends with a reset, so the first changed cell writes its
  // style only when that style is not the default.
  int style = kDefault;  // every frame ends with the attributes reset
  for (int r = 0; r < rows_ - 1; ++r) {
    for (int c = 0; c < columns_ - 1; ++c) {
      const std::size_t i = std::size_t(r) * std::size_t(columns_) + std::size_t(c);
      const Cell& cell = want_[i];
      if (shown_valid_ && cell == shown_[i]) continue;
      // After a clear the terminal is already blank, so blank cells need no writing.
      if (!shown_valid_ && cell == Cell{}) continue;  // the screen was just cleared
      if (r != cursor_row || c != cursor_column) {
        out += "\x1b[" + std::to_string(r + 1) + ";" + std::to_string(c + 1) + "H";
      }
      if (cell.style != style) {
        AppendStyle(out, cell.style);
        style = cell.style;
      }
      out.append(cell.glyph.data(), cell.bytes);
      cursor_row = r;
      cursor_column = c + 1;
    }
  }
  // Leaves the attributes reset, as the next frame assumes.
  if (style != kDefault) out += "\x1b[0m";
  if (!shown_valid_ || status != status_shown_) {
    // The status text is written as given, with no cutting here, and \x1b[K erases whatever an
    // older, longer line left after it.
    out += "\x1b[" + std::to_string(rows_) + ";1H" + status + "\x1b[K";
    status_shown_ = status;
  }
  shown_ = want_;
  shown_valid_ = true;
  return out;
}

}  // namespace korvai::host
