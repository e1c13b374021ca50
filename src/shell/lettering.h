// Big letters from the video BIOS's 8x8 font, in three ways of writing them.
#pragma once

#include <cstdint>
#include <string_view>

namespace korvai::shell {

// Fetches the font pointer from the video BIOS into Shell.RomFont.
void FetchRomFont();

// Each takes code page 437 bytes used directly as glyph indices; like the length-prefixed
// strings they stand for, at most the first 255 characters count. Character i (from 1)
// starts 8 units right of x.

// Into ScreenBuffer1 as a 320-wide buffer: each glyph row four pixel rows tall, set bits 255.
void DrawTallText(std::int16_t x, std::int16_t y, std::string_view text);
// Into planar VideoMemory, byte columns and double rows: rows 0 and 2 of every four get +50.
void AddTextToScreen(std::int16_t x, std::int16_t y, std::string_view text);
// Into ScreenBuffer2 in planar layout: (screen + buffer + 25) div 2 under every set bit.
void BlendTextIntoBuffer(std::int16_t x, std::int16_t y, std::string_view text);

}  // namespace korvai::shell
