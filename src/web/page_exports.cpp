// What both pages ask of the WebAssembly side besides running: the card names and the
// machine's clock.
#include <emscripten.h>

#include <string>

#include "host/common/sound_cards.h"
#include "pc/machine.h"

// The names the pages' card choice takes, comma-separated.
extern "C" EMSCRIPTEN_KEEPALIVE const char* web_sound_cards() {
  static const std::string names = [] {
    std::string joined;
    for (const std::string& name : korvai::host::SoundCardNames()) {
      joined += (joined.empty() ? "" : ",") + name;
    }
    return joined;
  }();
  return names.c_str();
}

// Seconds of machine time since the current machine booted.
extern "C" EMSCRIPTEN_KEEPALIVE double web_machine_seconds() {
  return korvai::pc::TimeToSeconds(korvai::pc::TheMachine().Now());
}
