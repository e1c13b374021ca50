// What korvai-play and the player page ask of one module: the card, how long and from where
// to play it, which channels are heard, and how much to say.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "host/module/module_file.h"

namespace korvai::host {

struct PlayRequest {
  std::shared_ptr<const ModuleFile> module;  // read once; shared by every run of it
  std::optional<std::string> sound;     // as korvai's --sound; none given: the host's or an SB16
  double max_seconds = 3600.0;          // the song is cut off after this much
  int loops = 1;                        // passes of the song to play; 0 for ever
  int start_order = 0;                  // the order-list entry to begin at
  std::uint32_t muted = 0;              // bit c set: song channel c (from 0) is not heard
  std::uint32_t named_channels = 0;     // the channels --mute or --solo named, as bits
  bool stereo = false;                  // the Sound Blaster Pro and 16 in stereo, by the pans
  std::string program = "korvai-play";  // for messages
  bool quiet = false;                   // no progress or closing line, errors only
  bool silent = false;                  // not even errors: the caller reports them
};

}  // namespace korvai::host
