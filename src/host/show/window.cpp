#include "host/show/window.h"

#include <cstdlib>
#include <string_view>

namespace korvai::host {

Window::~Window() {
  if (!video_) return;
  const SdlLibrary& sdl = Sdl();
  if (texture_ != nullptr) sdl.DestroyTexture(texture_);
  if (renderer_ != nullptr) sdl.DestroyRenderer(renderer_);
  if (window_ != nullptr) sdl.DestroyWindow(window_);
  sdl.QuitSubSystem(SDL_INIT_VIDEO);
}

std::string Window::Open(int scale, bool fullscreen) {
  if (std::string error = LoadSdl(); !error.empty()) return error;
  const SdlLibrary& sdl = Sdl();
  if (sdl.InitSubSystem(SDL_INIT_VIDEO) != 0) return sdl.GetError();
  video_ = true;
  // Without a display SDL falls back to drivers that draw nowhere; only take those when
  // someone asked for them by name.
  const std::string_view driver = sdl.GetCurrentVideoDriver();
  if ((driver == "offscreen" || driver == "dummy") && std::getenv("SDL_VIDEODRIVER") == nullptr) {
    return "no display found";
  }
  sdl.SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  const Uint32 flags = SDL_WINDOW_RESIZABLE | (fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
  window_ = sdl.CreateWindow("korvai", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 320 * scale,
                             240 * scale, flags);
  if (window_ == nullptr) return sdl.GetError();
  // No vsync: the show paces itself at the VGA's 70 Hz, not the host monitor's rate.
  renderer_ = sdl.CreateRenderer(window_, -1, 0);
  if (renderer_ == nullptr) return sdl.GetError();
  sdl.SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  sdl.RenderClear(renderer_);
  sdl.RenderPresent(renderer_);
  return {};
}

void Window::Present(const pc::Frame& frame) {
  const SdlLibrary& sdl = Sdl();
  if (texture_ == nullptr || texture_width_ != frame.width || texture_height_ != frame.height) {
    if (texture_ != nullptr) sdl.DestroyTexture(texture_);
    texture_ = sdl.CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                 frame.width, frame.height);
    texture_width_ = frame.width;
    texture_height_ = frame.height;
    if (texture_ == nullptr) return;
  }
  sdl.UpdateTexture(texture_, nullptr, frame.pixels.data(), frame.width * 4);
  // The monitor shows every mode as a 4:3 picture; fit the largest one into the window.
  int w = 0, h = 0;
  sdl.GetRendererOutputSize(renderer_, &w, &h);
  SDL_Rect dst{0, 0, w, h};
  if (w * 3 > h * 4) {
    dst.w = h * 4 / 3;
    dst.x = (w - dst.w) / 2;
  } else {
    dst.h = w * 3 / 4;
    dst.y = (h - dst.h) / 2;
  }
  sdl.RenderClear(renderer_);
  sdl.RenderCopy(renderer_, texture_, nullptr, &dst);
  sdl.RenderPresent(renderer_);
}

void Window::ToggleFullscreen() {
  const SdlLibrary& sdl = Sdl();
  const bool full = (sdl.GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
  sdl.SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
}

}  // namespace korvai::host
