// The picture a capture shows: the display mode's frame brought to the capture's size by
// nearest pixel, and the optional CRT look. Every display mode fills the same 4:3 picture,
// so at a 4:3 size the pixels come out square.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pc/vga.h"

namespace korvai::host {

struct PictureShape {
  int width = 0;  // 0: the frame's own size (the --frames default)
  int height = 0;
  bool crt = false;  // scanlines and a soft glow
};

// Reads "WxH" for --size: both even (the video's chroma takes pixels in pairs), the picture
// 4:3, from 160x120 to 7680x5760. Returns the size, or nothing with `error` set.
std::optional<PictureShape> ParseSize(const std::string& text, std::string& error);

// The frame as the shape shows it. Without the CRT look and at the frame's own size it is the
// frame itself.
void ShapePicture(const pc::Frame& frame, const PictureShape& shape, pc::Frame& out);

// The CRT look at width x height: the frame scaled by nearest pixel, each row dimmed by how
// much of it falls between the 400 scanlines a VGA monitor draws in every mode (the mean of
// the beam's profile over the row, so that every size has the same brightness and only a size
// with rows to spare shows the lines), and a glow, the frame blurred by a fixed share of the
// picture's width and height, added. Whole numbers throughout: the same frame gives the same
// bytes on every machine.
void CrtPicture(const pc::Frame& frame, int width, int height, pc::Frame& out);

// The CRT look before it is scaled across: the frame's own columns, `height` rows, each the
// source row it shows lit with its weight and the glow. CrtPicture is this scaled across to
// its width by nearest pixel; the recorder converts these narrow rows to YUV and scales them
// across after, which costs a fraction of converting the whole picture.
void CrtRows(const pc::Frame& frame, int height, pc::Frame& out);

// CrtRows with each different row made once: `rows` holds, at the frame's width, each source
// row lit with each scanline weight that its rows have, and rows[y] of `row_of` (height long)
// is the one that row y of CrtRows is. Only the pixels' low three bytes are the look's: the top
// one is left as it comes out.
void CrtLitRows(const pc::Frame& frame, int height, pc::Frame& rows, std::vector<int>& row_of);

// Each row's scanline weight, 0..256, for a picture `height` rows high (CrtPicture's).
std::vector<std::uint16_t> ScanlineWeights(int height);

}  // namespace korvai::host
