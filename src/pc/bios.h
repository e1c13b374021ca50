// The BIOS of the model: the data area, the timer and keyboard interrupt handlers, the video
// BIOS with its 8x8 font, and the DOS function the program calls by interrupt.
#pragma once

#include "pc/far_ptr.h"

namespace korvai::pc {

class Machine;

// Where the video BIOS keeps its 8x8 character set (256 glyphs of 8 bytes).
inline constexpr FarPtr kRomFontAddress = MakeFarPtr(0xC000, 0x0400);

// Fills the vector table and the data area, places the font and sets text mode 03h.
void InstallBios(Machine& machine);

}  // namespace korvai::pc
