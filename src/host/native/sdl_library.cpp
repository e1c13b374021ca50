/*
 * Loads SDL2 with dlopen on the first call to LoadSdl or Sdl and resolves each function the header
 * lists, prefixed SDL_. Both share one static result, so later calls return the same table and
 * error message; callers check LoadSdl's message before calling through Sdl().
 */
#include "host/native/sdl_library.h"

#include <dlfcn.h>

namespace korvai::host {

namespace {

constexpr const char* kLibrary = "libSDL2-2.0.so.0";

struct Loaded {
  SdlLibrary functions;
  std::string error;
};

const Loaded& Load() {
  static const Loaded loaded = [] {
    Loaded l;
    void* library = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
      const char* why = dlerror();
      l.error = std::string("cannot load ") + kLibrary + (why != nullptr ? ": " : "") +
                (why != nullptr ? why : "");
      return l;
    }
#define KORVAI_SDL_LOOKUP(name)                                                                  \
  l.functions.name = reinterpret_cast<decltype(l.functions.name)>(dlsym(library, "SDL_" #name)); \
  if (l.functions.name == nullptr && l.error.empty()) {                                          \
    l.error = std::string(kLibrary) + " has no SDL_" #name;                                      \
  }
    KORVAI_SDL_FUNCTIONS(KORVAI_SDL_LOOKUP)
#undef KORVAI_SDL_LOOKUP
    if (l.error.empty()) l.functions.SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    return l;  // the library stays loaded for the rest of the run
  }();
  return loaded;
}

}  // namespace

std::string LoadSdl() {
  return Load().error;
}

const SdlLibrary& Sdl() {
  return Load().functions;
}

}  // namespace korvai::host
