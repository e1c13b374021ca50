// korvai-play's views of the music above the status line: a meter per channel, or the
// pattern scrolling under a fixed current row. Each frame is laid out on a grid of cells and
// only the cells that changed since the last frame are written, so nothing flickers.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/module/cell_text.h"
#include "player/output/player_view.h"
#include "player/song/song.h"

namespace korvai::host {

enum class ViewKind { kStatus, kMeters, kPattern };

// "status", "meters", "pattern"; nothing for another word.
std::optional<ViewKind> ViewFromName(std::string_view name);
ViewKind NextView(ViewKind view);

// What the terminal can show.
struct TerminalLook {
  bool colour = false;  // else attributes only: dim, bold, reverse
};
// Colour unless NO_COLOR is set or TERM names a terminal without it.
TerminalLook LookFromEnvironment();
// Whether TERM lets the cursor be moved at all (not "dumb" or unset).
bool TerminalAddressable();

class ViewScreen {
 public:
  explicit ViewScreen(TerminalLook look) : look_(look) {}

  // The escape sequences that draw `view` of the player on a terminal of rows x columns,
  // the status line on its last row; only what changed since the last call. `afresh`
  // clears and draws everything, as after a resize.
  std::string Frame(ViewKind kind, const player::PlayerView& view, std::uint16_t source_format,
                    const std::string& status, int rows, int columns, bool afresh);
  // Rows of the pattern drawn above and below the current one at this height.
  static int RowsBefore(int rows);
  static int RowsAfter(int rows);
  // Forgets what is on the terminal, so the next frame clears it and draws it all.
  void Forget();

  // A cell's look, a byte: the colour in the low bits, attributes above.
  enum Style : std::uint8_t {
    kDefault = 0,
    kRed = 1,
    kGreen = 2,
    kYellow = 3,
    kBlue = 4,
    kMagenta = 5,
    kCyan = 6,
    kColourMask = 7,
    kBold = 8,
    kDim = 16,
    kHighlight = 32,  // the current row
  };

 private:
  struct Cell {
    std::array<char, 4> glyph{' '};
    std::uint8_t bytes = 1;
    std::uint8_t style = kDefault;
    bool operator==(const Cell&) const = default;
  };
  void Resize(int rows, int columns);
  void Clear();
  // Writes UTF-8 text of width-1 characters at a place, cut at the grid's edge; the column
  // after it.
  int Put(int row, int column, std::string_view utf8, std::uint8_t style);
  void Fill(int row, int column, int count, std::uint8_t style);
  void LayOutMeters(const player::PlayerView& view);
  void LayOutPattern(const player::PlayerView& view, std::uint16_t source_format);
  void AppendStyle(std::string& out, std::uint8_t style) const;

  TerminalLook look_;
  int rows_ = 0;
  int columns_ = 0;
  std::vector<Cell> want_;
  std::vector<Cell> shown_;
  bool shown_valid_ = false;
  std::string status_shown_;
  std::array<float, player::kMaxChannels> level_{};  // each meter, falling back slowly
};

}  // namespace korvai::host
