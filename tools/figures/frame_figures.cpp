// Figures of rendered frames over the picture only, one line per PNG file named on the command
// line: "noise N spread S bright B".
//   noise   the mean absolute luminance step between horizontal neighbours (0..255),
//   spread  the standard deviation of luminance,
//           both over the picture's rows only: rows whose mean luminance is 1 or less are the
//           black border that some scenes leave, and they are left out;
//   bright  the share of the frame's pixels brighter than luminance 24 (a frame with less
//           than 0.02 of them reads as near black).
// Luminance is 0.299 R + 0.587 G + 0.114 B, rounded to a whole level as 8-bit grey images have
// it (the same figures as those of a frame converted to grey first). A planar frame (320x400)
// repeats its rows in pairs, so every other row is counted. tools/scene-sheets.sh picks the frames
// and adds them up.
#include <png.h>

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

struct Frame {
  int width = 0, height = 0;
  std::vector<double> luma;  // row-major
};

bool Read(const char* path, Frame* frame) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path)) return false;
  image.format = PNG_FORMAT_RGB;
  std::vector<unsigned char> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return false;
  frame->width = static_cast<int>(image.width);
  frame->height = static_cast<int>(image.height);
  frame->luma.resize(static_cast<std::size_t>(frame->width) * frame->height);
  for (std::size_t i = 0; i < frame->luma.size(); ++i) {
    const unsigned grey =
        (rgb[3 * i] * 19595u + rgb[3 * i + 1] * 38470u + rgb[3 * i + 2] * 7471u + 0x8000u) >> 16;
    frame->luma[i] = grey;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: frame-figures FRAME.png...\n");
    return 2;
  }
  Frame frame;
  for (int a = 1; a < argc; ++a) {
    if (!Read(argv[a], &frame)) {
      std::fprintf(stderr, "frame-figures: cannot read %s\n", argv[a]);
      return 1;
    }
    const int w = frame.width, row_step = frame.height == 400 ? 2 : 1;
    double step_sum = 0.0, sum = 0.0, square_sum = 0.0;
    double steps = 0.0, pixels = 0.0, bright = 0.0, all = 0.0;
    for (int y = 0; y < frame.height; y += row_step) {
      const double* row = &frame.luma[static_cast<std::size_t>(y) * w];
      double row_sum = 0.0;
      for (int x = 0; x < w; ++x) {
        row_sum += row[x];
        bright += row[x] > 24.0 ? 1.0 : 0.0;
      }
      all += static_cast<double>(w);
      if (row_sum / static_cast<double>(w) <= 1.0) continue;  // border
      for (int x = 0; x < w; ++x) {
        sum += row[x];
        square_sum += row[x] * row[x];
        if (x + 1 < w) step_sum += std::fabs(row[x + 1] - row[x]);
      }
      pixels += static_cast<double>(w);
      steps += static_cast<double>(w - 1);
    }
    if (pixels == 0.0) {
      std::printf("noise -1 spread -1 bright %.4f\n", bright / all);
      continue;
    }
    const double mean = sum / pixels;
    std::printf("noise %.3f spread %.3f bright %.4f\n", step_sum / steps,
                std::sqrt(std::fmax(0.0, square_sum / pixels - mean * mean)), bright / all);
  }
  return 0;
}
