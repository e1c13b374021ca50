// A file that is written whole or not at all. The bytes go to a new file in the target's
// folder, unnamed (O_TMPFILE) where the file system allows it, else under a hidden unique
// name; Commit puts it in place in one step, over whatever was there. Until then the target
// is untouched: a run that is killed or fails leaves the old file as it was, and an unnamed
// file leaves nothing at all. Two runs writing the same target each make a whole file, and
// the last to commit wins. Standard output ("-") and what is not a regular file (a device,
// a pipe) cannot be replaced, and are written directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace korvai::host {

class OutputFile {
 public:
  // `unnamed` false: always a hidden named file, as on a file system without unnamed files
  // (for the tests of that way).
  explicit OutputFile(bool unnamed = true) : unnamed_(unnamed) {}
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();  // abandons a file not committed

  // Returns an error message naming the path, empty on success.
  std::string Open(const std::filesystem::path& path);
  // Puts the file in place and closes it. Returns an error message naming the path, empty on
  // success; after a failure the target is as it was.
  std::string Commit();
  // Closes the file and drops what was written; the target stays as it was.
  void Abandon();

  bool IsOpen() const { return fd_ >= 0; }
  int Descriptor() const { return fd_; }
  // Written straight to the target (standard output, a device, a pipe).
  bool Direct() const { return kind_ == Kind::kDirect || kind_ == Kind::kStandardOutput; }
  // A name by which another process can open the new file while this one holds it.
  std::string ReopenName() const;
  const std::filesystem::path& Path() const { return path_; }

 private:
  enum class Kind { kNone, kStandardOutput, kDirect, kUnnamed, kHidden };

  std::string LinkUnnamed(int fd);

  bool unnamed_ = true;
  int fd_ = -1;
  Kind kind_ = Kind::kNone;
  std::filesystem::path path_;    // as the user gave it, for messages
  std::filesystem::path target_;  // where the file goes: a symbolic link is followed
  std::filesystem::path hidden_;  // the temporary name, for Kind::kHidden
};

// Writes all the bytes, going on after a short write or an interruption. Returns 0, or the
// errno of the write that failed.
int WriteAll(int fd, const void* data, std::size_t bytes);

// Writes these bytes as the whole file at `path`; returns an error message naming the path,
// empty on success.
std::string WriteWholeFile(const std::filesystem::path& path,
                           const std::vector<std::uint8_t>& bytes);

}  // namespace korvai::host
