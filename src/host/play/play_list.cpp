/*
 * Runs korvai-play's list of modules. With no output mode asked for, the whole list goes to live
 * play. Otherwise each file is read and handed in turn to the module description, the row trace, a
 * WAV render or a stems render. Output paths are checked before any module is read, so a clash
 * stops with exit 1 before anything is written. A --start that does not fit a song skips that file
 * and ends the run with the usage exit code, which outranks other failures.
 */
#include "host/play/play_list.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <iostream>
#include <random>

#include "host/common/outputs.h"
#include "host/module/module_info.h"
#include "host/module/module_render.h"
#include "host/native/usage.h"
#include "host/play/play_live.h"

namespace korvai::host {

namespace {

// Where each module's WAV goes: the file, standard output, or a folder with one per module.
std::string CheckWavOutputs(const PlayOptions& o, bool to_folder) {
  const OutputRules rules{o.force, o.files};
  if (*o.wav == "-") {
    // An empty string is no error. Standard output carries one WAV only, so "-" with two or more
    // files is refused.
    return o.files.size() == 1 ? "" : "--wav - takes one module; name a folder for several";
  }
  if (to_folder) {
    std::vector<std::filesystem::path> names;
    // Each module's WAV is named after its file's stem: "tune.s3m" becomes "tune.wav" in the
    // folder.
    for (const auto& file : o.files) names.push_back(file.stem().string() + ".wav");
    return PrepareOutputFolder(*o.wav, names, rules);
  }
  return CheckWavOutput(*o.wav, rules);
}

}  // namespace

int PlayFiles(PlayOptions o) {
  const char* program = "korvai-play";
  // Shuffling comes before the output checks, so the folder's names and the progress labels follow
  // the shuffled order.
  if (o.shuffle) std::shuffle(o.files.begin(), o.files.end(), std::mt19937(std::random_device{}()));
  // Only several files with a real path make OUT a folder; one file writes to OUT itself.
  const bool wav_folder = o.wav && *o.wav != "-" && o.files.size() > 1;
  std::string error;
  if (o.wav) error = CheckWavOutputs(o, wav_folder);
  // The command line lets --stems and --wav not be given together, so this never replaces a --wav
  // error.
  if (o.stems) {
    error = o.files.size() == 1
                ? PrepareOutputFolder(*o.stems, {"mix.wav", "channel01.wav"}, {o.force, o.files})
                : "--stems takes one module";
  }
  if (!error.empty()) {
    std::cerr << program << ": " << error << '\n';
    return 1;
  }

  // None of the modes given: live play takes the whole list with its own keys.
  if (!o.info && !o.trace && !o.wav && !o.stems) return PlayLiveList(o.files, o.request, o.view);
  bool failed = false;
  bool usage_error = false;  // --start past a song's end
  for (std::size_t i = 0; i < o.files.size(); ++i) {
    // Each file starts from a fresh copy of the shared request, so one song's fitting does not
    // carry over to the next.
    PlayRequest request = o.request;
    request.module = ReadModuleFile(o.files[i]);
    int code = 0;
    if (!o.info) {
      if (FitRequestToSong(request) != 0) {
        usage_error = true;
        continue;
      }
    }
    if (o.info) {
      if (i > 0) std::cout << '\n';
      code = ShowModuleInfo(*request.module, std::cout, std::cerr);
      if (code == 0) {
        if (const std::optional<double> seconds = FirstPassSeconds(request.module)) {
          // For example, 125.5 seconds prints "2:05.50": 125 / 60 is 2, 125 % 60 is 5, which is
          // under 10 and so gets a "0", and fmod gives 5.50.
          std::cout << "Length:         " << static_cast<int>(*seconds) / 60 << ':'
                    << (static_cast<int>(*seconds) % 60 < 10 ? "0" : "") << std::fixed
                    << std::setprecision(2) << std::fmod(*seconds, 60.0)
                    << " (first pass, on the ideal clock)\n";
          // Fixed notation is switched off again so later numbers on std::cout are not held to it;
          // the precision of 2 stays set.
          std::cout.unsetf(std::ios::fixed);
        }
      }
    } else if (o.trace) {
      code = TraceSong(request, stdout);
    } else if (o.wav) {
      // In a list, the progress line says which module it is at.
      const std::string label = o.files.size() > 1 ? o.files[i].filename().string() + " (" +
                                                         std::to_string(i + 1) + " of " +
                                                         std::to_string(o.files.size()) + ")"
                                                   : std::string();
      code = RenderWav(request,
                       wav_folder ? *o.wav / (o.files[i].stem().string() + ".wav") : *o.wav, label);
    } else if (o.stems) {
      code = RenderStems(request, *o.stems);
    }
    // One failed file does not stop the rest; the exit code reports it at the end.
    failed = failed || code != 0;
  }
  if (usage_error) return kUsageExitCode;
  return failed ? 1 : 0;
}

}  // namespace korvai::host
