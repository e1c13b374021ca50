// The host's options for korvai; the show itself takes none.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/common/sound_cards.h"
#include "pc/vga.h"

namespace korvai::host {

struct ShowOptions {
  std::optional<std::filesystem::path> data_dir;    // --data: the show's files, from here only
  bool headless = false;                            // --headless: virtual clock, no window
  std::optional<std::filesystem::path> frames_dir;  // --frames: one PNG per presented frame
  // --fps: live pacing, 0 unpaced; with --record also the video's rate, whole, up to 70
  double fps = pc::Vga::kRefreshHz;
  std::optional<double> escape_at_seconds;      // --escape-at: hold Escape from then on
  int scale = 3;                                // --scale: window size in 320x240 units
  bool fullscreen = false;                      // --fullscreen
  bool trace = false;                           // --trace: phases and positions on stderr
  std::optional<std::string> sound;             // --sound: sb, sbpro, sb16, gus, gus-pit, none
  std::optional<std::filesystem::path> wav;     // --wav: the sound of the run as a WAV file
  std::optional<std::filesystem::path> record;  // --record: picture and sound as a video
  bool force = false;                           // --force: outputs may replace files
  int width = 0, height = 0;  // --size: of --record and --frames; 0: as without the option
  bool blend = false;         // --blend: --record below 70 fps mixes the frames around
  bool lossless = false;      // --lossless: FFV1 and FLAC in .mkv
  bool crt = false;           // --crt: scanlines and a glow on --record and --frames
  // Not an option: called with every frame the show presents (the render guard hashes them).
  std::function<void(const pc::Frame&)> frame_tap;
};

// Parses korvai's command line. Returns nothing with exit_code set when the program should
// stop at once (after --help or --version, or on a bad option, with the message printed).
std::optional<ShowOptions> ParseShowOptions(int argc, char** argv, int& exit_code);

}  // namespace korvai::host
