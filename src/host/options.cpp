/*
 * Reads korvai's command line into ShowOptions and works out which emulated sound cards the
 * machine gets. SoundEnvironment picks the BLASTER and ULTRASND variables from --sound, the user's
 * environment or a Sound Blaster 16 default. FitSoundCards reads those variables back into the
 * machine config, zeroing the port of any card not announced. UnreadableCardVariables names the
 * variables in a message when player::SoundDevice is -1. ParseShowOptions declares each option
 * with its validator and fills the optional fields afterwards.
 */
#include "host/options.h"

#include <CLI/CLI.hpp>

#include <cctype>
#include <cstdlib>

#include "host/recorder.h"
#include "host/usage.h"
#include "host/version.h"
#include "player/output/control.h"

namespace korvai::host {

namespace player = korvai::player;

namespace {

// The cards --sound offers, as the environment variable that announces each.
const std::vector<std::pair<std::string, std::pair<std::string, std::string>>> kSoundCards = {
    {"sb", {"BLASTER", "A220 I7 D1 T1"}},
    {"sbpro", {"BLASTER", "A220 I7 D1 T2"}},
    {"sb16", {"BLASTER", "A220 I7 D1 H5 T6"}},
    {"gus", {"ULTRASND", "240,3,3,5,5"}},
    {"gus-pit", {"ULTRASND", "240,3,3,5"}},
    {"none", {"", ""}},
};

}  // namespace

// With --sound given, only the matching card's variable is returned, and "none" gives an empty
// list.
std::vector<std::pair<std::string, std::string>> SoundEnvironment(
    const std::optional<std::string>& sound) {
  std::vector<std::pair<std::string, std::string>> env;
  if (sound) {
    for (const auto& [name, variable] : kSoundCards) {
      if (name == *sound && !variable.first.empty()) env.push_back(variable);
    }
    return env;
  }
  // Without --sound, whichever of BLASTER and ULTRASND the process environment holds are passed
  // on, both if both are set; with neither, the Sound Blaster 16 default is announced.
  for (const char* name : {"BLASTER", "ULTRASND"}) {
    if (const char* value = std::getenv(name)) env.emplace_back(name, value);
  }
  if (env.empty()) env.emplace_back("BLASTER", "A220 I7 D1 H5 T6");
  return env;
}

namespace {

// The number after the first `letter` that starts a blank-separated field, in `base`.
std::optional<long> BlasterField(const std::string& text, char letter, int base) {
  // Example: in "A220 I7 D1 H5 T6" with letter 'I', the field at index 5 gives digits "7" and
  // value 7. Only the first field starting with the letter is read, so a malformed one gives
  // nullopt even when a later one is good.
  for (std::size_t at = 0; at < text.size(); ++at) {
    const bool starts_field = at == 0 || text[at - 1] == ' ';
    if (!starts_field || std::toupper(static_cast<unsigned char>(text[at])) != letter) continue;
    // For the last field find returns npos, and the resulting huge length takes the rest of the
    // string.
    const std::string digits = text.substr(at + 1, text.find(' ', at) - at - 1);
    char* end = nullptr;
    const long value = std::strtol(digits.c_str(), &end, base);
    if (digits.empty() || *end != '\0') return std::nullopt;
    return value;
  }
  return std::nullopt;
}

}  // namespace

void FitSoundCards(pc::MachineConfig& config) {
  const auto announced = [&](const char* name) {
    for (const auto& variable : config.environment) {
      if (variable.first == name) return true;
    }
    return false;
  };
  // Only the cards announced are fitted, so that neither sits on the ports of the other.
  if (!announced("BLASTER")) config.sound_blaster.port = 0;
  if (!announced("ULTRASND")) config.gus_port = 0;
  for (const auto& [name, value] : config.environment) {
    if (name == "BLASTER") {
      pc::Sb16Config& sb = config.sound_blaster;
      // The port is read in hex ("A220" gives 220h), IRQ and DMA in decimal; a value out of range
      // leaves the config's earlier setting.
      if (auto port = BlasterField(value, 'A', 16); port && *port >= 0x210 && *port <= 0x280) {
        sb.port = static_cast<std::uint16_t>(*port);
      }
      if (auto irq = BlasterField(value, 'I', 10); irq && *irq >= 2 && *irq <= 15) {
        sb.irq = static_cast<int>(*irq);
      }
      if (auto dma = BlasterField(value, 'D', 10); dma && *dma >= 0 && *dma <= 3) {
        sb.dma8 = static_cast<int>(*dma);
      }
      if (auto dma = BlasterField(value, 'H', 10); dma && *dma >= 5 && *dma <= 7) {
        sb.dma16 = static_cast<int>(*dma);
      }
    } else if (name == "ULTRASND") {
      // The port in decimal digits of its hexadecimal value: 240 is 240h.
      const std::string digits = value.substr(0, value.find(','));
      char* end = nullptr;
      const long port = std::strtol(digits.c_str(), &end, 16);
      // Example: "240,3,3,5,5" gives "240", read as 240h; only multiples of 10h from 210h to 270h
      // are taken, and any other character leaves gus_port as it was.
      if (*end == '\0' && port >= 0x210 && port <= 0x270 && port % 0x10 == 0) {
        config.gus_port = static_cast<std::uint16_t>(port);
      }
    }
  }
}

std::string UnreadableCardVariables(const pc::MachineConfig& config) {
  // When player::SoundDevice is -1, each BLASTER or ULTRASND variable is listed, joined by " and
  // ", ahead of "cannot be read"; otherwise the result is empty.
  if (player::SoundDevice != -1) return {};
  std::string text;
  for (const auto& [name, value] : config.environment) {
    if (name != "BLASTER" && name != "ULTRASND") continue;
    text += text.empty() ? "" : " and ";
    text += name + "=\"" + value + "\"";
  }
  return text.empty() ? text : text + " cannot be read";
}

// Returns nullopt with exit_code set when the program should stop at once after help, version or a
// usage error; exit_code is untouched otherwise.
std::optional<ShowOptions> ParseShowOptions(int argc, char** argv, int& exit_code) {
  ShowOptions options;
  CLI::App app{"korvai: the demo, with its music, on an emulated PC.\n"
               "Reads korvai.s3m, korvai.000 and korvai.001 from the data folder.",
               "korvai"};
  app.set_version_flag("--version", std::string("korvai ") + kVersion);
  std::string data_dir;
  app.add_option("--data", data_dir,
                 "Take the show's files from DIR only (default: the current directory when it "
                 "holds any of them, else the data installed with korvai)")
      ->option_text("DIR")
      ->check(ExistingFolder());
  app.add_flag("--headless", options.headless,
               "Run without a window on a virtual clock; deterministic");
  std::string frames_dir;
  app.add_option("--frames", frames_dir, "Write every presented frame as DIR/NNNNNN.png")
      ->option_text("DIR");
  app.add_option("--fps", options.fps, "Frames per second in a window; 0 runs unpaced")
      ->check(Number("a number of frames per second", 0, false, 1000))
      ->capture_default_str();
  // escape_at and sound stay local so that count() can tell an option given as 0 or empty from one
  // left out.
  double escape_at = 0.0;
  auto* escape_opt =
      app.add_option("--escape-at", escape_at, "Hold Escape from this machine time on")
          ->option_text("SECONDS")
          ->check(Number("a time in seconds", 0, false, 1e7));
  app.add_option("--scale", options.scale, "Window size in units of 320x240")
      ->check(Number("a whole number", 1, false, 16, true))
      ->capture_default_str();
  app.add_flag("--trace", options.trace,
               "Print scene phases and song positions with machine time on standard error");
  std::string sound;
  std::vector<std::string> card_names;
  for (const auto& card : kSoundCards) card_names.push_back(card.first);
  auto* sound_opt =
      app.add_option("--sound", sound,
                     "The sound card the emulated PC has (default: BLASTER or ULTRASND from "
                     "the environment, else a Sound Blaster 16)")
          ->check(OneOf("a sound card korvai has", card_names))
          ->option_text("sb|sbpro|sb16|gus|gus-pit|none");
  std::string wav;
  app.add_option("--wav", wav, "Write the sound of the run to FILE as WAV")->option_text("FILE");
  std::string record;
  app.add_option("--record", record,
                 "Record picture and sound to FILE (.mp4, .mkv or .mov) with the ffmpeg "
                 "program; use with --headless to render the whole show")
      ->option_text("FILE")
      ->check(
          [](const std::string& path) -> std::string {
            // An empty string accepts the path; any other text is the rejection message.
            return VideoRecorder::SupportedOutput(path) ? "" : "record to a .mp4, .mkv or .mov file";
          },
          "VIDEO");
  app.add_flag("--force", options.force,
               "Write over existing files (--wav, --record, --frames); the show's own files "
               "are never written");
  app.add_flag("--fullscreen", options.fullscreen, "Start in full screen (F11 toggles)");
  app.footer(
      "Keys: Escape hurries the show to its end, F11 or Alt+Enter toggles full screen, "
      "F12 saves a screenshot.");
  if (const int stop = ParseCommandLine(app, argc, argv); stop != -1) {
    exit_code = stop;
    return std::nullopt;
  }
  // An empty string counts as not given, so the optional field stays unset even when the option
  // was passed with an empty value.
  if (!data_dir.empty()) options.data_dir = data_dir;
  if (!frames_dir.empty()) options.frames_dir = frames_dir;
  if (escape_opt->count() > 0) options.escape_at_seconds = escape_at;
  if (sound_opt->count() > 0) options.sound = sound;
  if (!wav.empty()) options.wav = wav;
  if (!record.empty()) options.record = record;
  return options;
}

}  // namespace korvai::host
