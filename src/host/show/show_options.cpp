/*
 * Builds korvai's command line with CLI11 and returns the options it yields. Flags bind straight
 * into a ShowOptions, while paths, the sound card and the size are gathered as local text first.
 * After ParseCommandLine accepts the line, each local that was given is copied into its optional
 * field, and the size text is parsed again into width and height. Options that only work together
 * are then checked. A breach prints a usage message and returns no options with the usage exit
 * code.
 */
#include "host/show/show_options.h"

#include <CLI/CLI.hpp>

#include <cmath>
#include <iostream>

#include "host/common/sound_cards.h"
#include "host/common/version.h"
#include "host/native/usage.h"
#include "host/show/picture.h"
#include "host/show/recorder.h"

namespace korvai::host {

// exit_code is written only on the paths that return nothing; on success it is left as the caller
// passed it.
std::optional<ShowOptions> ParseShowOptions(int argc, char** argv, int& exit_code) {
  ShowOptions options;
  CLI::App app{
      "korvai: the demo, with its music, on an emulated PC.\n"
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
  // The handle is kept because fps always holds a value, the default if nothing else. Only count()
  // shows whether --fps was actually given, which the --record check below needs.
  auto* fps_opt =
      app.add_option("--fps", options.fps,
                     "Frames per second in a window, 0 unpaced; with --record also the video's "
                     "rate (whole frames chosen evenly below 70, such as 60)")
          ->check(Number("a number of frames per second", 0, false, 1000))
          ->capture_default_str();
  double escape_at = 0.0;
  // A double has no empty value, so count() is what tells an explicit --escape-at 0 apart from no
  // option at all.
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
  const std::vector<std::string> card_names = SoundCardNames();
  auto* sound_opt =
      app.add_option("--sound", sound,
                     "The sound card the emulated PC has (default: BLASTER or ULTRASND from "
                     "the environment, else a Sound Blaster 16)")
          ->check(OneOf("a sound card korvai has", card_names))
          ->option_text(SoundCardChoice());
  std::string wav;
  app.add_option("--wav", wav, "Write the sound of the run to FILE as WAV")->option_text("FILE");
  std::string record;
  app.add_option("--record", record,
                 "Record picture and sound to FILE (.mp4, .mkv or .mov) with the ffmpeg "
                 "program; use with --headless to render the whole show")
      ->option_text("FILE")
      ->check(
          [](const std::string& path) -> std::string {
            // A CLI11 validator returns an empty string to accept the value; any other text
            // becomes the error message shown for it.
            return VideoRecorder::SupportedOutput(path) ? ""
                                                        : "record to a .mp4, .mkv or .mov file";
          },
          "VIDEO");
  std::string size;
  app.add_option("--size", size,
                 "Scale --record and --frames to WxH, a 4:3 size with square pixels "
                 "(1280x960, 1600x1200, 2880x2160), by nearest pixel")
      ->option_text("WxH")
      ->check(
          [](const std::string& text) {
            std::string error;
            // ParseSize writes its reason into error when it rejects the text, and that reason is
            // returned as the validator's message.
            return ParseSize(text, error) ? std::string() : error;
          },
          "SIZE");
  app.add_flag("--blend", options.blend,
               "With --record and an --fps below 70, mix the two frames around each video "
               "frame by their times instead of taking whole frames");
  app.add_flag("--lossless", options.lossless,
               "Record losslessly: FFV1 pictures and FLAC sound in a .mkv file, each frame "
               "exactly as --frames writes it");
  app.add_flag("--crt", options.crt,
               "Give --record and --frames the look of a monitor: scanlines and a soft glow");
  app.add_flag("--force", options.force,
               "Write over existing files (--wav, --record, --frames); the show's own files "
               "are never written");
  app.add_flag("--fullscreen", options.fullscreen, "Start in full screen (F11 toggles)");
  app.footer(
      "Keys: Escape hurries the show to its end, F11 or Alt+Enter toggles full screen, "
      "F12 saves a screenshot.");
  // A return of -1 means parsing should go on. Any other value is the exit code to stop with,
  // after help, version or a bad option.
  if (const int stop = ParseCommandLine(app, argc, argv); stop != -1) {
    exit_code = stop;
    return std::nullopt;
  }
  // An empty local string stands for an option that was not given, so its field stays nullopt.
  if (!data_dir.empty()) options.data_dir = data_dir;
  if (!frames_dir.empty()) options.frames_dir = frames_dir;
  if (escape_opt->count() > 0) options.escape_at_seconds = escape_at;
  if (sound_opt->count() > 0) options.sound = sound;
  if (!wav.empty()) options.wav = wav;
  if (!record.empty()) options.record = record;
  if (!size.empty()) {
    std::string error;
    // The --size validator has already run ParseSize on this text, so the result is dereferenced
    // without a further check.
    const std::optional<PictureShape> shape = ParseSize(size, error);
    options.width = shape->width;
    options.height = shape->height;
  }
  // What only a recording or frames can have.
  std::string misuse;
  // Each rule below overwrites misuse, so when several rules fail, only the last one's message is
  // printed.
  const bool frames_or_record = options.record || options.frames_dir;
  if (!size.empty() && !frames_or_record) misuse = "--size shapes --record and --frames; give one";
  if (options.crt && !frames_or_record) misuse = "--crt shapes --record and --frames; give one";
  if (options.lossless && !options.record) misuse = "--lossless needs --record";
  if (options.lossless && options.record && !IsMatroskaName(*options.record)) {
    misuse = "--lossless records to a .mkv file";
  }
  // This rule applies only to an explicitly given --fps. For example, --fps 30 passes, while --fps
  // 29.97 fails the floor test and --fps 0 or 90 fails the range test.
  if (options.record && fps_opt->count() > 0 &&
      (options.fps < 1 || options.fps > 70 || options.fps != std::floor(options.fps))) {
    misuse = "--fps with --record takes a whole number of frames per second from 1 to 70";
  }
  // This rule tests fps even when --fps was not given. In that case the default rate decides
  // whether --blend is allowed.
  if (options.blend && (!options.record || options.fps >= 70)) {
    misuse = "--blend needs --record and an --fps below 70";
  }
  if (!misuse.empty()) {
    std::cerr << "korvai: " << misuse << "\nTry 'korvai --help' for the options.\n";
    // The usage exit code sets apart a misuse found here from the stops that ParseCommandLine
    // reports.
    exit_code = kUsageExitCode;
    return std::nullopt;
  }
  return options;
}

}  // namespace korvai::host
