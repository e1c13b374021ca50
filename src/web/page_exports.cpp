// What both pages ask of the WebAssembly side besides running: the card names, the
// machine's clock and the sound output's lead.
#include <emscripten.h>

#include <string>

#include "host/common/sound_cards.h"
#include "pc/machine.h"
#include "web/output_clock.h"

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

// How far ahead of what is heard the machine runs: its sound is handed to the output this
// long before it plays.
extern "C" EMSCRIPTEN_KEEPALIVE double web_output_lead_seconds() {
  return korvai::web::OutputClock::kLeadSeconds;
}
