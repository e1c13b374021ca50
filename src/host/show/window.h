// The SDL window: the screen at 4:3, scaled with nearest neighbour, and the keyboard.
#pragma once

#include "host/native/sdl_library.h"

#include <string>

#include "pc/vga.h"

namespace korvai::host {

class Window {
 public:
  Window() = default;
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
  ~Window();

  // Returns an error message, empty on success.
  std::string Open(int scale, bool fullscreen);
  void Present(const pc::Frame& frame);
  void ToggleFullscreen();

 private:
  bool video_ = false;  // the video subsystem is up
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  int texture_width_ = 0;
  int texture_height_ = 0;
};

}  // namespace korvai::host
