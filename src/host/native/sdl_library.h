// SDL2, loaded when a window or a sound device is first wanted. A render, --info or --trace
// never maps the library and the fifty more it brings, which would cost a short run more
// than its music. Its functions are called through the table Sdl() returns, with the types
// of SDL's own header.
#pragma once

#include <SDL2/SDL.h>

#include <string>

namespace korvai::host {

// Every SDL function the program calls.
// clang-format off
#define KORVAI_SDL_FUNCTIONS(X) \
  X(CloseAudioDevice) \
  X(CreateRenderer) \
  X(CreateTexture) \
  X(CreateWindow) \
  X(DestroyRenderer) \
  X(DestroyTexture) \
  X(DestroyWindow) \
  X(GetCurrentVideoDriver) \
  X(GetError) \
  X(GetRendererOutputSize) \
  X(GetWindowFlags) \
  X(InitSubSystem) \
  X(OpenAudioDevice) \
  X(PauseAudioDevice) \
  X(PollEvent) \
  X(QuitSubSystem) \
  X(RenderClear) \
  X(RenderCopy) \
  X(RenderPresent) \
  X(SetHint) \
  X(SetRenderDrawColor) \
  X(SetWindowFullscreen) \
  X(UpdateTexture) \
  X(WaitEventTimeout)
// clang-format on

struct SdlLibrary {
#define KORVAI_SDL_POINTER(name) decltype(&::SDL_##name) name = nullptr;
  KORVAI_SDL_FUNCTIONS(KORVAI_SDL_POINTER)
#undef KORVAI_SDL_POINTER
};

// Loads the library on the first call; returns an error message, empty when every function
// is there. SDL leaves Ctrl-C to the program: it installs no signal handlers of its own.
std::string LoadSdl();
// The functions, once LoadSdl has succeeded.
const SdlLibrary& Sdl();

}  // namespace korvai::host
