/*
 * Reads a module's bytes once, from a named file or standard input, into a shared ModuleFile and
 * decides up front whether the player should try them. ReadModuleFile refuses folders, regular
 * files over kMaxModuleBytes and read errors, and reads everything else in chunks. It then checks
 * the first bytes for a known non-module kind. ModuleFromBytes applies the same size and kind
 * checks to bytes already in memory. Bytes are kept even when refused.
 */
#include "host/module/module_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "host/common/outputs.h"
#include "host/module/module_info.h"
#include "player/song/file_kind.h"

namespace korvai::host {

namespace {

// Why the bytes plainly are no module, from what they start with; empty when they may be.
std::string ForeignReason(std::span<const std::uint8_t> bytes) {
  const std::string_view kind = player::ForeignFileKind(
      bytes.first(std::min(bytes.size(), player::kFileKindBytes)), bytes.size());
  if (kind.empty()) return {};
  std::string why(kind);
  // Kinds that already mention a module are shown as they are; the others get ", not a module"
  // added.
  if (why.find("module") == std::string::npos) why += ", not a module";
  return why;
}

// `bytes` is the file's size, or what was read of a pipe before the limit stopped it.
std::string TooLarge(std::uint64_t bytes, bool whole) {
  // kMaxModuleBytes >> 20 gives 32.
  const std::string limit = std::to_string(kMaxModuleBytes >> 20) + " MiB a module can hold";
  if (!whole) return "it holds more than the " + limit;
  return "it holds " + std::to_string(bytes >> 20) + " MiB, more than the " + limit;
}

// Reads everything from fd up to one byte past the limit. Returns the error number, 0 when
// it read to the end.
int ReadAll(int fd, std::vector<std::uint8_t>& bytes) {
  constexpr std::size_t kChunk = 64 * 1024;
  for (;;) {
    const std::size_t at = bytes.size();
    // The loop stops once more than the limit is held, so it reads at most one chunk past it, and
    // the caller refuses by size.
    if (at > kMaxModuleBytes) return 0;
    // The vector grows by a chunk before each read and is trimmed back to what arrived.
    bytes.resize(at + kChunk);
    const ssize_t got = read(fd, bytes.data() + at, kChunk);
    // A read interrupted by a signal is retried.
    if (got < 0 && errno == EINTR) {
      bytes.resize(at);
      continue;
    }
    bytes.resize(at + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
    if (got < 0) return errno;
    if (got == 0) return 0;
  }
}

}  // namespace

std::string ModuleFile::Name() const {
  return path == "-" ? "standard input" : path.string();
}

std::string ModuleFile::Title() const {
  const std::span<const std::uint8_t> b = Bytes();
  // An S3M has "SCRM" at offset 44 and a 28-byte title; anything else is read as a 20-byte MOD
  // title.
  const bool s3m = b.size() >= 48 && std::memcmp(b.data() + 44, "SCRM", 4) == 0;
  const std::size_t length = std::min<std::size_t>(b.size(), s3m ? 28 : 20);
  return SafeModuleText({reinterpret_cast<const char*>(b.data()), length});
}

std::shared_ptr<const ModuleFile> ReadModuleFile(const std::filesystem::path& path) {
  auto file = std::make_shared<ModuleFile>();
  file->path = path;
  const bool standard_input = path == "-";
  const int fd = standard_input ? STDIN_FILENO : open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // A missing file gets the plain wording "no such file".
    file->refusal = errno == ENOENT ? "no such file" : "cannot read it: " + WriteCause(errno);
    return file;
  }
  std::vector<std::uint8_t> bytes;
  struct stat info {};
  int error = 0;
  // If fstat fails, info stays zeroed, which is neither a folder nor a regular file, so the code
  // goes on to read.
  if (fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    file->refusal = "it is a folder";
  } else if (S_ISREG(info.st_mode) && static_cast<std::uint64_t>(info.st_size) > kMaxModuleBytes) {
    file->refusal = TooLarge(static_cast<std::uint64_t>(info.st_size), true);
  } else {
    error = ReadAll(fd, bytes);
  }
  // Standard input stays open for the process.
  if (!standard_input) close(fd);
  // A refusal for a folder or a size is kept.
  if (file->refusal.empty()) {
    if (error != 0) {
      file->refusal = "cannot read it: " + WriteCause(error);
    } else if (bytes.size() > kMaxModuleBytes) {
      // whole is false here because the read stopped near the limit and the true length is
      // unknown.
      file->refusal = TooLarge(bytes.size(), false);
    } else {
      file->refusal = ForeignReason(bytes);
    }
  }
  file->bytes = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
  return file;
}

std::shared_ptr<const ModuleFile> ModuleFromBytes(std::filesystem::path name,
                                                  std::vector<std::uint8_t> bytes) {
  auto file = std::make_shared<ModuleFile>();
  file->path = std::move(name);
  if (bytes.size() > kMaxModuleBytes) {
    file->refusal = TooLarge(bytes.size(), true);
  } else {
    file->refusal = ForeignReason(bytes);
  }
  file->bytes = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
  return file;
}

}  // namespace korvai::host
