// Host keys as the PC keyboard's scan codes (set 1, make codes).
#pragma once

#include <SDL2/SDL_scancode.h>

#include <cstdint>

namespace korvai::host {

// 0 for keys the PC keyboard model does not have.
std::uint8_t PcScanCode(SDL_Scancode key);

}  // namespace korvai::host
