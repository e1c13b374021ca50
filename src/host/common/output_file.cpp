#include "host/common/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <random>

#include "host/common/outputs.h"

namespace korvai::host {

namespace {

namespace fs = std::filesystem;

// ".NAME.XXXXXXXX" beside the target: hidden, and a name no other run picks.
fs::path HiddenName(const fs::path& target) {
  static std::atomic<std::uint64_t> counter{0};
  const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
  std::seed_seq seed{static_cast<std::uint64_t>(::getpid()), counter.fetch_add(1),
                     static_cast<std::uint64_t>(ticks)};
  std::mt19937_64 random(seed);
  char suffix[20];
  std::snprintf(suffix, sizeof suffix, ".%08llx",
                static_cast<unsigned long long>(random() & 0xFFFFFFFFull));
  std::string name = ".";
  name += target.filename().string();
  name += suffix;
  return target.parent_path() / name;
}

// Creates a new file under a hidden name; returns the descriptor, or -1 with errno set.
int CreateHidden(const fs::path& target, fs::path& name) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = HiddenName(target);
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// A new unnamed file in the folder, or -1. It is put in place through its name under /proc,
// so without /proc there is none.
int OpenUnnamed(const fs::path& folder) {
#if defined(O_TMPFILE) && !defined(__EMSCRIPTEN__)
  if (::access("/proc/self/fd", X_OK) != 0) return -1;
  return ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
#else
  (void)folder;
  return -1;
#endif
}

}  // namespace

OutputFile::~OutputFile() {
  Abandon();
}

std::string OutputFile::Open(const fs::path& path) {
  Abandon();
  path_ = path;
  if (path == "-") {
    kind_ = Kind::kStandardOutput;
    fd_ = STDOUT_FILENO;
    return {};
  }
  struct stat old {};
  const bool exists = ::stat(path.c_str(), &old) == 0;
  if (exists && !S_ISREG(old.st_mode)) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd_ < 0) return path.string() + ": " + WriteCause(errno);
    kind_ = Kind::kDirect;
    return {};
  }
  // Through a symbolic link the file it names is replaced, not the link.
  std::error_code ec;
  target_ = exists && fs::is_symlink(path, ec) ? fs::canonical(path, ec) : path;
  if (ec) target_ = path;
  if (!target_.has_parent_path()) target_ = "." / target_;
  if (unnamed_) {
    fd_ = OpenUnnamed(target_.parent_path());
    if (fd_ >= 0) kind_ = Kind::kUnnamed;
  }
  if (fd_ < 0) {
    fd_ = CreateHidden(target_, hidden_);
    if (fd_ < 0) return path.string() + ": " + WriteCause(errno);
    kind_ = Kind::kHidden;
  }
  // The new file keeps the permissions of the one it replaces.
  if (exists) ::fchmod(fd_, old.st_mode & 07777);
  return {};
}

std::string OutputFile::LinkUnnamed(int fd) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target_.c_str(), AT_SYMLINK_FOLLOW) == 0) {
    return {};
  }
  if (errno != EEXIST) return path_.string() + ": " + WriteCause(errno);
  // A name cannot be linked over an existing one: link it under a hidden name, then rename
  // that over the target, which replaces it in one step.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path name = HiddenName(target_);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      if (errno == EEXIST) continue;
      return path_.string() + ": " + WriteCause(errno);
    }
    if (::rename(name.c_str(), target_.c_str()) != 0) {
      const int error = errno;
      ::unlink(name.c_str());
      return path_.string() + ": " + WriteCause(error);
    }
    return {};
  }
  return path_.string() + ": " + WriteCause(EEXIST);
}

std::string OutputFile::Commit() {
  if (fd_ < 0) return path_.string() + ": not open";
  std::string error;
  const Kind kind = kind_;
  const int fd = fd_;
  fd_ = -1;
  kind_ = Kind::kNone;
  if (kind == Kind::kUnnamed) error = LinkUnnamed(fd);
  // A file system may report a failed write only at the close: a hidden file is closed
  // before it takes the target's place, so that such a file never does.
  if (kind != Kind::kStandardOutput && ::close(fd) != 0 && error.empty()) {
    error = path_.string() + ": " + WriteCause(errno);
  }
  if (kind == Kind::kHidden) {
    if (error.empty() && ::rename(hidden_.c_str(), target_.c_str()) != 0) {
      error = path_.string() + ": " + WriteCause(errno);
    }
    if (!error.empty()) ::unlink(hidden_.c_str());
  }
  return error;
}

void OutputFile::Abandon() {
  if (fd_ < 0) return;
  if (kind_ != Kind::kStandardOutput) ::close(fd_);
  if (kind_ == Kind::kHidden) ::unlink(hidden_.c_str());
  fd_ = -1;
  kind_ = Kind::kNone;
}

std::string OutputFile::ReopenName() const {
  if (kind_ == Kind::kHidden) return hidden_.string();
  if (kind_ == Kind::kUnnamed || kind_ == Kind::kStandardOutput) {
    return "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(fd_);
  }
  return path_.string();
}

int WriteAll(int fd, const void* data, std::size_t bytes) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  while (bytes > 0) {
    const ssize_t n = ::write(fd, p, bytes);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : EIO;
    p += n;
    bytes -= static_cast<std::size_t>(n);
  }
  return 0;
}

std::string WriteWholeFile(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  OutputFile file;
  if (std::string error = file.Open(path); !error.empty()) return error;
  if (const int error = WriteAll(file.Descriptor(), bytes.data(), bytes.size()); error != 0) {
    return path.string() + ": " + WriteCause(error);
  }
  return file.Commit();
}

}  // namespace korvai::host
