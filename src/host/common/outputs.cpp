/*
 * Checks each output before a run writes anything. A folder must exist and take new entries, an
 * existing file is refused unless rules.force, and any path that is the same file as an input is
 * refused. CheckOutputFile is the core: PrepareOutputFolder runs it on each named file after
 * making the folder, and the per-option checks add an extension test through CheckKind. Each check
 * returns a message starting with the path, or an empty string.
 */
#include "host/common/outputs.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

namespace korvai::host {

namespace {

namespace fs = std::filesystem;

// Whether new files can be made in the folder, or why not.
std::string FolderTakesFiles(const fs::path& folder) {
  std::error_code ec;
  if (!fs::exists(folder, ec)) return "the folder " + folder.string() + " does not exist";
  if (!fs::is_directory(folder, ec)) return folder.string() + " is not a folder";
  // Making a new entry needs both write and search permission on the folder.
  if (access(folder.c_str(), W_OK | X_OK) != 0) {
    return "cannot write in the folder " + folder.string() + ": " + WriteCause(errno);
  }
  return {};
}

bool SameFile(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  // equivalent gives false for a path that does not exist yet, so a new output never matches an
  // input.
  return fs::equivalent(a, b, ec) && !ec;
}

}  // namespace

std::string WriteCause(int error) {
  std::string cause = std::strerror(error);
  // Lowers only the first letter, so "No space left on device" reads "no space left on device"
  // after "PATH: ".
  if (!cause.empty())
    cause[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(cause[0])));
  return cause;
}

std::string CheckOutputFile(const fs::path& file, const OutputRules& rules) {
  const std::string name = file.string();
  std::error_code ec;
  // A missing file gives a not-found status rather than failing, so the checks below treat it as
  // absent.
  const fs::file_status status = fs::status(file, ec);
  if (fs::is_directory(status)) return name + ": is a folder, not a file";
  for (const fs::path& input : rules.inputs) {
    if (SameFile(file, input)) return name + ": is an input of this run; it is never written over";
  }
  // Devices and pipes pass without --force or an access test.
  if (fs::exists(status) && !fs::is_regular_file(status)) return {};  // a pipe, /dev/null
  if (fs::exists(status)) {
    if (!rules.force) return name + ": exists already; --force writes over it";
    if (access(file.c_str(), W_OK) != 0) return name + ": " + WriteCause(errno);
    return {};
  }
  // A bare name such as out.wav has no parent, so its folder is the current one.
  const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
  if (std::string why = FolderTakesFiles(folder); !why.empty()) return name + ": " + why;
  return {};
}

std::string PrepareOutputFolder(const fs::path& folder, const std::vector<fs::path>& names,
                                const OutputRules& rules) {
  const std::string name = folder.string();
  std::error_code ec;
  if (fs::exists(folder, ec) && !fs::is_directory(folder, ec)) {
    return name + ": is a file, not a folder";
  }
  if (!fs::exists(folder, ec)) {
    // Its nearest existing parent must take the new folder.
    fs::path parent = fs::absolute(folder, ec).parent_path();
    // The root_path test stops the walk at /, whose parent is itself.
    while (!parent.empty() && !fs::exists(parent, ec) && parent != parent.root_path()) {
      parent = parent.parent_path();
    }
    if (std::string why = FolderTakesFiles(parent); !why.empty()) return name + ": " + why;
    fs::create_directories(folder, ec);
    if (ec) return name + ": cannot make the folder: " + WriteCause(ec.value());
  }
  if (std::string why = FolderTakesFiles(folder); !why.empty()) return name + ": " + why;
  for (const fs::path& file : names) {
    if (std::string why = CheckOutputFile(folder / file, rules); !why.empty()) return why;
  }
  return {};
}

std::string CheckKind(const fs::path& file, std::string_view option,
                      std::initializer_list<std::string_view> extensions) {
  std::error_code ec;
  // Only a device or pipe passes whatever its name; an existing folder still gets the extension
  // test.
  if (fs::exists(file, ec) && !fs::is_regular_file(file, ec) && !fs::is_directory(file, ec)) {
    return {};
  }
  std::string ext = file.extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string names;
  for (const std::string_view wanted : extensions) {
    if (ext == wanted) return {};
    names += names.empty() ? "" : (&wanted == extensions.end() - 1 ? " or " : ", ");
    names += wanted;
  }
  return file.string() + ": " + std::string(option) + " writes " + names + " files only";
}

namespace {

std::string CheckFileOfKind(const fs::path& file, const OutputRules& rules, std::string_view option,
                            std::initializer_list<std::string_view> extensions) {
  // The writability check runs first, so its message wins over a wrong extension.
  if (std::string error = CheckOutputFile(file, rules); !error.empty()) return error;
  return CheckKind(file, option, extensions);
}

}  // namespace

std::string CheckWavOutput(const fs::path& file, const OutputRules& rules) {
  return CheckFileOfKind(file, rules, "--wav", {".wav"});
}

std::string CheckVideoOutput(const fs::path& file, const OutputRules& rules) {
  return CheckFileOfKind(file, rules, "--record", {".mp4", ".mkv", ".mov"});
}

std::string CheckFramesOutput(const fs::path& folder, const OutputRules& rules) {
  // Only 000000.png is checked for existence and --force.
  return PrepareOutputFolder(folder, {"000000.png"}, rules);
}

bool IsVideoName(const fs::path& file) {
  std::string ext = file.extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".mp4" || ext == ".mkv" || ext == ".mov";
}

}  // namespace korvai::host
