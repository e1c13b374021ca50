// Reads raw 8-bit RGB frames of one size from standard input (as `ffmpeg -f rawvideo
// -pix_fmt rgb24 -` writes them) and prints two figures over all of them: the mean luminance
// step between neighbouring pixels (right and down neighbours alike), which grows with fine
// noise, and the standard deviation of luminance, which shrinks when a picture goes flat.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: frame_figures WIDTH HEIGHT < frames.rgb\n");
    return 2;
  }
  const long width = std::atol(argv[1]), height = std::atol(argv[2]);
  if (width < 2 || height < 2) return 2;
  std::vector<unsigned char> rgb(static_cast<std::size_t>(width * height * 3));
  std::vector<double> luma(static_cast<std::size_t>(width * height));
  double step_sum = 0.0, sum = 0.0, square_sum = 0.0;
  long steps = 0, pixels = 0, frames = 0;
  while (std::fread(rgb.data(), 1, rgb.size(), stdin) == rgb.size()) {
    for (std::size_t i = 0; i < luma.size(); ++i) {
      luma[i] = 0.299 * rgb[3 * i] + 0.587 * rgb[3 * i + 1] + 0.114 * rgb[3 * i + 2];
      sum += luma[i];
      square_sum += luma[i] * luma[i];
    }
    pixels += width * height;
    for (long y = 0; y < height; ++y) {
      for (long x = 0; x < width; ++x) {
        const double v = luma[static_cast<std::size_t>(y * width + x)];
        if (x + 1 < width) {
          step_sum += std::fabs(luma[static_cast<std::size_t>(y * width + x + 1)] - v);
          ++steps;
        }
        if (y + 1 < height) {
          step_sum += std::fabs(luma[static_cast<std::size_t>((y + 1) * width + x)] - v);
          ++steps;
        }
      }
    }
    ++frames;
  }
  if (frames == 0) {
    std::fprintf(stderr, "frame_figures: no whole frame on standard input\n");
    return 1;
  }
  const double mean = sum / static_cast<double>(pixels);
  const double spread = std::sqrt(square_sum / static_cast<double>(pixels) - mean * mean);
  std::printf("frames %ld noise %.2f spread %.1f\n", frames, step_sum / static_cast<double>(steps),
              spread);
  return 0;
}
