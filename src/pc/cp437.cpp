/*
 * Maps code page 437 bytes to UTF-8 through three tables: glyphs for the control codes below 20h,
 * the printable ASCII run, and the upper half from 80h. Cp437Glyph picks the table by range, and
 * Cp437ToUtf8 applies it byte by byte, except for CR, LF and BEL.
 */
#include "pc/cp437.h"

#include <array>

namespace korvai::pc {

namespace {

// Indexed by the byte itself, 00h to 1Fh; 00h shows as a space.
constexpr std::array<std::string_view, 32> kLow = {
    " ", "☺", "☻", "♥", "♦", "♣", "♠", "•", "◘", "○", "◙", "♂", "♀", "♪", "♫", "☼",
    "►", "◄", "↕", "‼", "¶", "§", "▬", "↨", "↑", "↓", "→", "←", "∟", "↔", "▲", "▼"};

// Indexed by the byte minus 80h; FFh is a no-break space.
constexpr std::array<std::string_view, 128> kHigh = {
    "Ç", "ü", "é", "â", "ä", "à", "å", "ç", "ê", "ë", "è", "ï", "î", "ì", "Ä", "Å",
    "É", "æ", "Æ", "ô", "ö", "ò", "û", "ù", "ÿ", "Ö", "Ü", "¢", "£", "¥", "₧", "ƒ",
    "á", "í", "ó", "ú", "ñ", "Ñ", "ª", "º", "¿", "⌐", "¬", "½", "¼", "¡", "«", "»",
    "░", "▒", "▓", "│", "┤", "╡", "╢", "╖", "╕", "╣", "║", "╗", "╝", "╜", "╛", "┐",
    "└", "┴", "┬", "├", "─", "┼", "╞", "╟", "╚", "╔", "╩", "╦", "╠", "═", "╬", "╧",
    "╨", "╤", "╥", "╙", "╘", "╒", "╓", "╫", "╪", "┘", "┌", "█", "▄", "▌", "▐", "▀",
    "α", "ß", "Γ", "π", "Σ", "σ", "µ", "τ", "Φ", "Θ", "Ω", "δ", "∞", "φ", "ε", "∩",
    "≡", "±", "≥", "≤", "⌠", "⌡", "÷", "≈", "°", "∙", "·", "√", "ⁿ", "²", "■", "\u00A0"};

constexpr char kAscii[] =
    " !\"#$%&'()*+,-./"
    "0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~";

}  // namespace

std::string_view Cp437Glyph(std::uint8_t c) {
  if (c < 0x20) return kLow[c];
  // 20h to 7Eh map one to one onto kAscii; for example, 41h is index 21h, 'A'.
  if (c < 0x7F) return std::string_view(kAscii + (c - 0x20), 1);
  if (c == 0x7F) return "⌂";
  return kHigh[c - 0x80];
}

std::string Cp437ToUtf8(std::string_view cp437) {
  std::string out;
  // Glyphs from 7Fh up take two or three bytes, so the reserved size is only a lower bound.
  out.reserve(cp437.size());
  for (const char ch : cp437) {
    const auto c = static_cast<std::uint8_t>(ch);
    switch (c) {
      // A lone CR with no LF after it is dropped as well.
      case 0x0D:
        break;  // the line feed that follows ends the line on the host
      case 0x0A:
        out += '\n';
        break;
      case 0x07:
        out += '\a';
        break;
      default:
        out += Cp437Glyph(c);
    }
  }
  return out;
}

}  // namespace korvai::pc
