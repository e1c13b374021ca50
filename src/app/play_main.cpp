// korvai-play: the player on its own, for any S3M or MOD file.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <iostream>
#include <optional>
#include <string>

#include "host/module_info.h"
#include "host/outputs.h"
#include "host/play_session.h"
#include "host/usage.h"
#include "host/version.h"

int main(int argc, char** argv) {
  CLI::App app{"korvai-play: the korvai music player on its own, for S3M and MOD modules.\n"
               "Plays FILE through the emulated sound card until its first pass ends or "
               "Ctrl-C.",
               "korvai-play"};
  app.set_version_flag("--version", std::string("korvai-play ") + korvai::host::kVersion);
  korvai::host::PlayRequest request;
  std::string file;
  app.add_option("FILE", file, "The module to load")->required();
  bool info = false;
  auto* info_flag = app.add_flag(
      "--info", info,
      "Load the module and describe it: format, channels, order list, patterns, speed and "
      "tempo, instruments");
  bool trace = false;
  auto* trace_flag = app.add_flag(
      "--trace", trace,
      "Print the song's first pass, one line per row: seconds order row, timed by the sound "
      "card's own clock (the ideal 2.5 / tempo seconds per tick with --sound none)");
  std::string wav;
  auto* wav_option =
      app.add_option("--wav", wav,
                     "Render the first pass to OUT, a 16-bit stereo WAV file, as fast as the "
                     "machine runs")
          ->option_text("OUT");
  std::string sound;
  auto* sound_option =
      app.add_option("--sound", sound,
                     "The emulated sound card (default: as BLASTER or ULTRASND say, else a "
                     "Sound Blaster 16)")
          ->check(korvai::host::OneOf("a sound card korvai-play has",
                                      {"sb", "sbpro", "sb16", "gus", "gus-pit", "none"}))
          ->option_text("sb|sbpro|sb16|gus|gus-pit|none");
  app.add_option("--seconds", request.max_seconds, "Stop after this many seconds of song")
      ->check(korvai::host::Number("a number of seconds", 0, true, 1e7))
      ->capture_default_str();
  auto* loop_flag =
      app.add_flag("--loop", request.loop, "Playing live: go on past the first pass");
  trace_flag->excludes(info_flag)->excludes(wav_option)->excludes(loop_flag);
  info_flag->excludes(wav_option)->excludes(sound_option)->excludes(loop_flag);
  wav_option->excludes(loop_flag);
  bool force = false;
  app.add_flag("--force", force, "Write over an existing OUT; the module is never written");
  if (const int stop = korvai::host::ParseCommandLine(app, argc, argv); stop != -1) return stop;
  request.module = file;
  if (!sound.empty()) request.sound = sound;
  if (info) return korvai::host::ShowModuleInfo(file, std::cout, std::cerr);
  if (trace) return korvai::host::TraceSong(request, stdout);
  if (!wav.empty()) {
    std::string error = korvai::host::CheckOutputFile(wav, {force, {file}});
    if (error.empty()) error = korvai::host::CheckKind(wav, "--wav", {".wav"});
    if (!error.empty()) {
      std::cerr << "korvai-play: " << error << '\n';
      return 1;
    }
    return korvai::host::RenderWav(request, wav);
  }
  return korvai::host::PlayLive(request);
}
