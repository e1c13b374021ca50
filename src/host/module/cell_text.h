// Pattern cells as trackers write them, for every front end that shows the pattern: the
// terminal's views and the player page.
#pragma once

#include <cstdint>
#include <string>

#include "player/song/song.h"

namespace korvai::host {

// A pattern cell as trackers write it, "C-4 01 40 A06", each empty field dots: the note with
// its octave (^^^ a note-off), instrument and volume in decimal, the command in the song's
// own letters (S3M's A-Z, MOD's 0-F) with its parameter in hex.
std::string FormatCell(const player::PatternCell& cell, std::uint16_t source_format);
// The note alone, "C#5"; "..." for none.
std::string FormatNote(std::uint8_t note);
// Appends a number as two decimal digits, 99 at most, as trackers show instruments.
void AppendTwoDigits(std::string& out, unsigned value);

}  // namespace korvai::host
