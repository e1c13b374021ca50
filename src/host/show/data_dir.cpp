#include "host/show/data_dir.h"

#include <system_error>

#include "pc/dos.h"

namespace korvai::host {

namespace {

// As DOS opens them: a file counts under any letter case.
bool HasAnyShowFile(const std::filesystem::path& dir) {
  std::error_code ec;
  for (const char* name : kShowFiles) {
    if (std::filesystem::exists(pc::dos::FindFile(dir, name), ec)) return true;
  }
  return false;
}

}  // namespace

std::filesystem::path ResolveDataDir(const ShowOptions& options,
                                     const std::filesystem::path& current_dir,
                                     const std::filesystem::path& program_dir) {
  if (options.data_dir) return *options.data_dir;
  if (HasAnyShowFile(current_dir)) return current_dir;
  // Installed, the data sits in share/korvai beside bin/; in the build, in its data folder.
  for (const char* beside : {KORVAI_INSTALLED_DATA_DIR, KORVAI_BUILD_DATA_DIR}) {
    const std::filesystem::path dir = (program_dir / beside).lexically_normal();
    if (!program_dir.empty() && HasAnyShowFile(dir)) return dir;
  }
  return current_dir;
}

std::filesystem::path ResolveDataDir(const ShowOptions& options) {
  std::error_code ec;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ResolveDataDir(options, std::filesystem::current_path(), program.parent_path());
}

}  // namespace korvai::host
