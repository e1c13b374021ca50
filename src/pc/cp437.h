// Code page 437, the character set of the PC's text screen, and its conversion to UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace korvai::pc {

// The UTF-8 text of one code page 437 character as a glyph (01h is a smiling face).
std::string_view Cp437Glyph(std::uint8_t c);

// Console text for a UTF-8 terminal: CR LF becomes a line feed, BEL stays BEL, other
// control codes and every byte from 7Fh up become the characters the screen shows.
std::string Cp437ToUtf8(std::string_view cp437);

}  // namespace korvai::pc
