// korvai-play's status line, laid out for the terminal's width: what matters most to a
// listener (where the song is and its time) kept first, then the mutes and volume, then the
// card and the file, each part whole or left out; only the file's name is cut to fit.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace korvai::host {

struct StatusFields {
  std::size_t index = 1;  // the file's place in the list, from 1
  std::size_t count = 1;
  std::string name;  // the module's title, or its file's name, as UTF-8
  unsigned order = 0;
  unsigned orders = 0;
  unsigned row = 0;
  unsigned pattern = 0;
  std::string time;   // "0:05/1:23"
  std::string card;   // "Sound Blaster 16"
  std::string muted;  // "2,3", empty when none is
  int volume_percent = 100;
  bool paused = false;
  bool keys_hint = false;  // "h keys"
};

// The line for a terminal `columns` wide, at most columns - 1 wide so it never wraps.
std::string LayoutStatus(const StatusFields& fields, int columns);

// The keys' help for the same width: each key whole, those that do not fit left out.
std::string LayoutKeysHelp(int columns);

// Columns the UTF-8 text takes on a terminal: wide East Asian characters two, combining
// marks none, everything else (the code page 437 glyphs of a title included) one.
int DisplayWidth(std::string_view utf8);
// The text cut to at most `columns` by whole characters, never inside one.
std::string CutToWidth(std::string_view utf8, int columns);

}  // namespace korvai::host
