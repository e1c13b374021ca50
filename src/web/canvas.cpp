#include "web/canvas.h"

#include <emscripten.h>

namespace korvai::web {

namespace {

// Pixels are 0x00RRGGBB words; the canvas takes R, G, B, A bytes. The image is kept from
// frame to frame, so a running show makes no garbage for the page to collect.
EM_JS(void, DrawOnScreenCanvas, (const std::uint32_t* pixels, int width, int height), {
  const canvas = document.getElementById('screen');
  if (!canvas) return;
  if (canvas.width != width || canvas.height != height) {
    canvas.width = width;
    canvas.height = height;
  }
  const context = canvas.getContext('2d');
  let image = Module.korvaiScreenImage;
  if (!image || image.width != width || image.height != height) {
    image = Module.korvaiScreenImage = context.createImageData(width, height);
  }
  const rgba = image.data;
  const first = pixels >> 2;
  const count = width * height;
  for (let i = 0, o = 0; i < count; ++i, o += 4) {
    const word = HEAPU32[first + i];
    rgba[o] = (word >> 16) & 255;
    rgba[o + 1] = (word >> 8) & 255;
    rgba[o + 2] = word & 255;
    rgba[o + 3] = 255;
  }
  context.putImageData(image, 0, 0);
});

}  // namespace

void ShowOnCanvas(const pc::Frame& frame) {
  if (frame.pixels.empty()) return;
  DrawOnScreenCanvas(frame.pixels.data(), frame.width, frame.height);
}

}  // namespace korvai::web
