/*
 * Builds korvai-play's command line with CLI11. Options whose type matches go straight into
 * PlayOptions. Those that need converting land as text in CommandLine, and Apply turns that text
 * into paths, channel masks and a view. The order matters: AddModes comes first, because
 * AddPlaying looks up its --info option. The callback checks option pairs once parsing is done,
 * and Apply runs only after a successful parse. Channel lists are parsed twice: once by the
 * validator to reject bad text, and again in Apply to build the masks.
 */
#include "host/play/play_options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdint>
#include <stdexcept>

#include <unistd.h>

#include "host/common/sound_cards.h"
#include "host/common/version.h"
#include "host/native/usage.h"

namespace korvai::host {

namespace {

// One bit per channel in a 32-bit mask.
constexpr int kMaxChannel = 32;

// "2", "1,3", "1-4,7": channel numbers from 1, as --info shows them. Returns the bit mask of
// channels from 0, or an error message.
std::string ParseChannels(const std::string& text, std::uint32_t& mask) {
  mask = 0;
  std::size_t at = 0;
  // Using <= keeps an empty last part, so "1," or an empty text reaches stoi as "" and is refused.
  // For "1,3" the parts are "1" then "3", and at becomes 4, past the size of 3.
  while (at <= text.size()) {
    const std::size_t end = std::min(text.find(',', at), text.size());
    const std::string part = text.substr(at, end - at);
    const std::size_t dash = part.find('-');
    int first = 0;
    int last = 0;
    try {
      std::size_t used = 0;
      first = std::stoi(part, &used);
      last = first;
      // In "1-4", stoi stops at the dash (used is 1, the dash's place), so the range's end is read
      // from "4".
      if (dash != std::string::npos && used == dash) {
        const std::string rest = part.substr(dash + 1);
        last = std::stoi(rest, &used);
        // Anything after the second number, as in "1-4x", makes the part invalid.
        if (used != rest.size()) throw std::invalid_argument(part);
      } else if (used != part.size()) {
        throw std::invalid_argument(part);
      }
    } catch (const std::exception&) {
      return "'" + part + "' is not a channel number or range such as 2 or 1-4";
    }
    if (first < 1 || last > kMaxChannel) {
      return "'" + part + "': channels are numbered 1 to 32";
    }
    // A reversed range such as "4-1" is refused with the order it should have, "1-4".
    if (first > last) {
      return "'" + part + "': a range runs from the lower channel up, such as " +
             std::to_string(last) + "-" + std::to_string(first);
    }
    // Channel c sets bit c-1: "1-4,7" gives bits 0 to 3 and 6, a mask of 0x4f.
    for (int c = first; c <= last; ++c) mask |= std::uint32_t{1} << (c - 1);
    at = end + 1;
  }
  return {};
}

// CLI11 takes an empty message as valid text; the mask is thrown away here and built again in
// Apply.
CLI::Validator Channels() {
  return CLI::Validator(
      [](std::string& input) {
        std::uint32_t mask = 0;
        return ParseChannels(input, mask);
      },
      "LIST");
}

}  // namespace

namespace {

// What the command line gives as text, before it becomes PlayOptions.
struct CommandLine {
  // An empty string stands for "not given", which Apply and CheckRenders test for.
  std::string wav, stems, sound, mute, solo, view;
  bool loop = false;
  // Kept so --loop can exclude it and CheckRenders can tell an explicit --loops 0 from the
  // default.
  CLI::Option* loops = nullptr;
};

// What to do with the files: play (nothing given), describe, trace, or render.
void AddModes(CLI::App& app, PlayOptions& o, CommandLine& line) {
  app.add_option("FILE", o.files, "The modules to play, in order")->required();
  auto* info = app.add_flag("--info", o.info,
                            "Describe each module: format, channels, order list, patterns, "
                            "speed and tempo, instruments, the first pass's length");
  auto* trace = app.add_flag("--trace", o.trace,
                             "Print the song's first pass, one line per row: seconds order row, "
                             "timed by the sound card's own clock (the ideal 2.5 / tempo seconds "
                             "per tick with --sound none)");
  auto* wav =
      app.add_option("--wav", line.wav,
                     "Render to OUT, a 16-bit stereo WAV file (- for standard output) as fast "
                     "as the machine runs; with several modules OUT is a folder")
          ->option_text("OUT");
  auto* stems =
      app.add_option("--stems", line.stems,
                     "Render the mix and each channel alone to DIR, one WAV each of equal "
                     "length")
          ->option_text("DIR");
  // Any two of --info, --trace, --wav and --stems exclude each other, so at most one mode is
  // chosen.
  trace->excludes(info)->excludes(wav)->excludes(stems);
  info->excludes(wav)->excludes(stems);
  wav->excludes(stems);
}

// How each song is played: the card, how long and from where, which channels, what is shown.
void AddPlaying(CLI::App& app, PlayOptions& o, CommandLine& line) {
  auto* sound =
      app.add_option("--sound", line.sound,
                     "The emulated sound card (default: as BLASTER or ULTRASND say, else a "
                     "Sound Blaster 16)")
          ->check(OneOf("a sound card korvai-play has", SoundCardNames()))
          ->option_text(SoundCardChoice());
  // Needs the --info option that AddModes has already added.
  sound->excludes(app.get_option("--info"));
  app.add_option("--seconds", o.request.max_seconds, "Stop after this many seconds of song")
      ->check(Number("a number of seconds", 0, true, 1e7))
      ->capture_default_str();
  app.add_option("--start", o.request.start_order, "Begin at this entry of the order list")
      ->option_text("ORDER")
      ->check(Number("an order-list entry", 0, false, 255, true));
  line.loops = app.add_option("--loops", o.request.loops, "Play the song N times; 0 for ever")
                   ->option_text("N")
                   ->check(Number("a number of passes", 0, false, 1000, true));
  // --loop and --loops cannot be given together; Apply sets loops to 0 for --loop.
  app.add_flag("--loop", line.loop, "Play for ever: short for --loops 0")->excludes(line.loops);
  auto* mute = app.add_option("--mute", line.mute, "Channels not heard, from 1: 2 or 1,3 or 1-4")
                   ->option_text("LIST")
                   ->check(Channels());
  auto* solo = app.add_option("--solo", line.solo, "The only channels heard, from 1")
                   ->option_text("LIST")
                   ->check(Channels());
  // Solo's mask would replace mute's in Apply, so only one of the two may be given.
  mute->excludes(solo);
  app.add_option("--view", line.view,
                 "What live play shows first above its status line; v changes it: the "
                 "status line alone, a meter per channel, or the pattern as it plays")
      ->check(OneOf("a view korvai-play has", {"status", "meters", "pattern"}))
      ->option_text("status|meters|pattern");
  app.add_flag("--stereo", o.request.stereo,
               "Drive the Sound Blaster Pro or 16 in stereo, each channel at its pan (the "
               "S3M's pan settings, a MOD's left-right-right-left); the Pro plays at 22727 Hz "
               "then. The UltraSound plays in stereo anyway, the Sound Blaster cannot");
  app.add_flag("--shuffle", o.shuffle, "Play the files in a random order");
  app.add_flag("--force", o.force,
               "Write over existing output files; the modules are never written");
}

// Usage errors that take more than one option to see.
void CheckRenders(const CLI::App& app, const PlayOptions& o, const CommandLine& line) {
  // A render as long as the song plays for ever would never end: it needs an end of its own.
  const bool for_ever = line.loop || (line.loops->count() > 0 && o.request.loops == 0);
  const bool render = !line.wav.empty() || !line.stems.empty();
  // For example, --loops 0 --wav out.wav is refused, while adding --seconds 60 gives the render an
  // end.
  if (for_ever && render && app.count("--seconds") == 0) {
    throw CLI::ValidationError(std::string(line.loop ? "--loop" : "--loops 0") + " with " +
                               (line.wav.empty() ? "--stems" : "--wav") +
                               " would render for ever; give its length with --seconds N");
  }
  // As other tools do, no binary on a terminal.
  if (line.wav == "-" && isatty(STDOUT_FILENO) != 0) {
    throw CLI::ValidationError(
        "--wav - writes the WAV file to standard output, which is a terminal; redirect it to "
        "a file or a program");
  }
}

void Apply(const CommandLine& line, PlayOptions& o) {
  if (!line.wav.empty()) o.wav = line.wav;
  if (!line.stems.empty()) o.stems = line.stems;
  if (!line.sound.empty()) o.request.sound = line.sound;
  // The --view check allows only the three names, so the lookup is dereferenced as found.
  if (!line.view.empty()) o.view = *ViewFromName(line.view);
  if (line.loop) o.request.loops = 0;
  if (!line.mute.empty()) {
    // The result is ignored because the validator has already accepted this text.
    ParseChannels(line.mute, o.request.muted);
    // named_channels keeps the channels the listener listed, apart from the mute mask itself.
    o.request.named_channels = o.request.muted;
  }
  if (!line.solo.empty()) {
    std::uint32_t heard = 0;
    ParseChannels(line.solo, heard);
    // Every channel not listed is muted: --solo 2 gives heard 0x2 and muted 0xfffffffd.
    o.request.muted = ~heard;
    o.request.named_channels = heard;
  }
}

}  // namespace

std::optional<PlayOptions> ParsePlayOptions(int argc, char** argv, int& exit_code) {
  PlayOptions o;
  CommandLine line;
  CLI::App app{
      "korvai-play: the korvai music player on its own, for S3M and MOD modules.\n"
      "Plays each FILE in turn through the emulated sound card. Keys while playing: "
      "Space pause, Left/Right order, n/p file, 1-9 and 0 mute channel 1-10, +/- "
      "volume, v view, h help, q quit.",
      "korvai-play"};
  app.set_version_flag("--version", std::string("korvai-play ") + kVersion);
  AddModes(app, o, line);
  AddPlaying(app, o, line);
  // The callback runs after the values are filled, so CheckRenders sees the parsed options and
  // line.loops's count.
  app.callback([&] { CheckRenders(app, o, line); });
  // -1 means go on; any other value is the exit code, after --help, --version or a usage error.
  if (const int stop = ParseCommandLine(app, argc, argv); stop != -1) {
    exit_code = stop;
    return std::nullopt;
  }
  // Runs only after a successful parse, so every text it converts has passed its check.
  Apply(line, o);
  return o;
}

}  // namespace korvai::host
