// The screen model every scene draws on: the three off-screen buffers, display memory, the
// palette and the mode set-ups.
#pragma once

#include <cstdint>

#include "pc/far_ptr.h"
#include "pc/memory.h"

namespace korvai::shell {

inline constexpr std::uint32_t kBufferBytes = 64000;

// The display memory window, passed like a buffer.
inline constexpr pc::FarPtr VideoMemory = pc::MakeFarPtr(pc::kVideoSegment, 0);

// The shell's globals, owned for the whole run.
struct ShellState {
  pc::FarPtr ScreenBuffer1{};
  pc::FarPtr ScreenBuffer2{};
  pc::FarPtr ScreenBuffer3{};
  pc::FarPtr RomFont{};
};
extern ShellState Shell;

// The bytes of a region (a buffer or VideoMemory) in the machine's memory.
std::uint8_t* RegionBytes(pc::FarPtr region);

void ClearBuffer(pc::FarPtr region);
void CopyBuffer(pc::FarPtr source, pc::FarPtr destination);
void SetPaletteEntry(std::uint16_t index, std::uint16_t red, std::uint16_t green,
                     std::uint16_t blue);

void SetPlanarMode();
void SetLinearMode();
void SetTextMode();

}  // namespace korvai::shell
