// What every front end checks of its outputs before a run starts: the folder is there and
// takes files, an existing file is kept unless the user says --force, and nothing the run
// reads is written over. Messages name the path and the cause in the user's words.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace korvai::host {

struct OutputRules {
  bool force = false;                         // --force: an existing file may be replaced
  std::vector<std::filesystem::path> inputs;  // never written, --force or not
};

// A file the run will write. Returns "PATH: cause", empty when it may be written.
std::string CheckOutputFile(const std::filesystem::path& file, const OutputRules& rules);

// A folder the run writes the named files into: made when missing (with its parents),
// refused when it is a file or does not take files, and each named file checked as above.
std::string PrepareOutputFolder(const std::filesystem::path& folder,
                                const std::vector<std::filesystem::path>& names,
                                const OutputRules& rules);

// Whether the file's name says a kind the option writes (extensions with their dot, lower
// case): "PATH: --wav writes .wav files only", empty when it does. A device or pipe passes.
std::string CheckKind(const std::filesystem::path& file, std::string_view option,
                      std::initializer_list<std::string_view> extensions);

// Each option's output, checked one way by both programs: the file may be written (as
// CheckOutputFile) and its name says the kind the option writes; the folder of frames is
// made ready (as PrepareOutputFolder). Each returns a message naming the path, empty when
// the output may be written.
std::string CheckWavOutput(const std::filesystem::path& file, const OutputRules& rules);
std::string CheckVideoOutput(const std::filesystem::path& file, const OutputRules& rules);
std::string CheckFramesOutput(const std::filesystem::path& folder, const OutputRules& rules);

// Whether the name is one of the kinds of video --record writes: .mp4, .mkv or .mov.
bool IsVideoName(const std::filesystem::path& file);

// The cause of a failed write, in the user's words: strerror of errno, or of `error`.
std::string WriteCause(int error);

}  // namespace korvai::host
