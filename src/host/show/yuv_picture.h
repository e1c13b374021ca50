// The video's pictures in the encoder's own YUV 4:2:0 (BT.601, limited range): a full-size
// luma plane, then the two chroma planes at half size, each chroma sample the mean of the 2x2
// pixels it covers. The frame is scaled to the video's size by nearest pixel on the way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pc/vga.h"

namespace korvai::host {

// Turns frames into pictures of one size, keeping its tables and rows from frame to frame.
// Each source row is converted once and scaled across once, however many video rows show it,
// and not at all when it holds the same pixels as the row made before it; a video row the same
// as the one above is copied, and so is a chroma row made of the same two source rows as one
// of the two above.
class Yuv420Converter {
 public:
  // The picture's bytes at width x height (both even).
  static std::size_t Size(int width, int height) {
    return static_cast<std::size_t>(width) * height * 3 / 2;
  }
  // Writes the frame's picture, Size(width, height) bytes, to `out`.
  void Convert(const pc::Frame& frame, int width, int height, std::uint8_t* out);
  // The same for a picture whose row y shows the frame's row rows[y], rows.size() rows high
  // (even): for rows that are not the nearest ones, such as the CRT look's (CrtLitRows).
  void Convert(const pc::Frame& frame, const std::vector<int>& rows, int width, std::uint8_t* out);

  // One source row scaled across: luma per video pixel, and per chroma sample the colour
  // terms of its two pixels summed (before the sum over the two rows).
  struct ScaledRow {
    int source = -1;  // the source row it was made from; -1: none
    int same = -1;    // another source row found to hold the same pixels; -1: none
    std::vector<std::uint8_t> y;
    std::vector<std::int32_t> u, v;
  };

  // For the processor's shuffles, where the video is at least twice as wide as the frame:
  // each 16 video pixels' first source pixel and how far each lies from it, and each 8 chroma
  // samples' first source pixel and how far their two pixels lie from it. Empty: scaled as
  // the columns say.
  struct Shuffles {
    std::vector<int> luma_from, chroma_from;
    std::vector<std::uint8_t> luma;
    std::vector<std::int32_t> chroma;
  };

 private:
  void Prepare(const pc::Frame& frame, int width);
  // The scaled row for this source row, from the two kept (made when neither holds it).
  const ScaledRow& Row(const pc::Frame& frame, int source, int keep);

  void PrepareShuffles();

  int frame_width_ = -1, width_ = -1;
  std::vector<int> column_;        // the source column of each video column
  std::vector<int> nearest_rows_;  // the source row of each video row, by nearest pixel
  int nearest_frame_height_ = -1;  // the frame's height they were found for
  std::vector<std::uint8_t> y_terms_;
  std::vector<std::int32_t> u_terms_, v_terms_;
  Shuffles shuffles_;
  ScaledRow rows_[2];
};

// The frame as a picture at width x height; `out` is resized to fit.
void FrameToYuv420(const pc::Frame& frame, int width, int height, std::vector<std::uint8_t>& out);

}  // namespace korvai::host
