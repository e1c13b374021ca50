// Files that replace their target only when complete: until the commit the old file is as it
// was and no other name shows in its folder, both ways of making the new file (unnamed, and
// hidden under a unique name where the file system has no unnamed files).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "host/common/output_file.h"

namespace korvai::host {
namespace {

namespace fs = std::filesystem;

class OutputFileTest : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() /
              ("korvai-output-file-" + std::to_string(::getpid()) + (GetParam() ? "-u" : "-h"));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  static std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  static void Put(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  static void Append(OutputFile& file, const std::string& text) {
    ASSERT_EQ(WriteAll(file.Descriptor(), text.data(), text.size()), 0);
  }
  // The names in the folder, hidden ones included.
  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_)) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

  fs::path folder_;
};

// Commit or abandon, over an old file or none: until the end the folder shows only what was
// there; a commit then shows the new bytes, an abandon the old ones.
TEST_P(OutputFileTest, TheTargetChangesOnlyAtTheCommit) {
  const fs::path target = folder_ / "out.wav";
  for (const bool old : {false, true}) {
    for (const bool commit : {false, true}) {
      SCOPED_TRACE(testing::Message() << (old ? "over an old file" : "a new file") << ", "
                                      << (commit ? "committed" : "abandoned"));
      fs::remove(target);
      if (old) Put(target, "the old file, longer than the new one");
      const std::set<std::string> before = Names();
      OutputFile file(GetParam());
      ASSERT_EQ(file.Open(target), "");
      Append(file, "new bytes");
      // Before the commit: the old bytes, and nothing to see of the new file unless hidden.
      EXPECT_EQ(fs::exists(target), old);
      if (old) {
        EXPECT_EQ(Read(target), "the old file, longer than the new one");
      }
      if (GetParam()) {
        EXPECT_EQ(Names(), before);
      }
      if (commit) {
        ASSERT_EQ(file.Commit(), "");
        EXPECT_EQ(Read(target), "new bytes");
      } else {
        file.Abandon();
        EXPECT_EQ(fs::exists(target), old);
      }
      EXPECT_FALSE(file.IsOpen());
      EXPECT_EQ(Names(), commit ? std::set<std::string>{"out.wav"} : before);
    }
  }
}

// A file left open is dropped with its writer, as when a render ends on an error.
TEST_P(OutputFileTest, AFileNeverCommittedLeavesNothing) {
  const fs::path target = folder_ / "frame.png";
  Put(target, "old");
  {
    OutputFile file(GetParam());
    ASSERT_EQ(file.Open(target), "");
    Append(file, "half a frame");
  }
  EXPECT_EQ(Read(target), "old");
  EXPECT_EQ(Names(), std::set<std::string>{"frame.png"});
}

// The replaced file's permissions stay; through a symbolic link the file it names is
// replaced and the link stays a link.
TEST_P(OutputFileTest, ReplacingKeepsPermissionsAndLinks) {
  const fs::path real = folder_ / "real.wav";
  const fs::path link = folder_ / "link.wav";
  Put(real, "old");
  fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  fs::create_symlink(real, link);
  OutputFile file(GetParam());
  ASSERT_EQ(file.Open(link), "");
  Append(file, "new");
  ASSERT_EQ(file.Commit(), "");
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(Read(real), "new");
  EXPECT_EQ(fs::status(real).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

// Two writers of one target, as two renders at once: each makes a whole file, the last
// commit wins, and no other name is left.
TEST_P(OutputFileTest, TwoWritersOfOneTargetLastCommitWins) {
  const fs::path target = folder_ / "same.wav";
  OutputFile first(GetParam());
  OutputFile second(GetParam());
  ASSERT_EQ(first.Open(target), "");
  ASSERT_EQ(second.Open(target), "");
  Append(first, "first, the longer of the two");
  Append(second, "second");
  ASSERT_EQ(second.Commit(), "");
  EXPECT_EQ(Read(target), "second");
  ASSERT_EQ(first.Commit(), "");
  EXPECT_EQ(Read(target), "first, the longer of the two");
  EXPECT_EQ(Names(), std::set<std::string>{"same.wav"});
}

INSTANTIATE_TEST_SUITE_P(Ways, OutputFileTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& way) {
                           return way.param ? "Unnamed" : "HiddenName";
                         });

// What cannot be replaced is written directly: a device stays a device.
TEST(OutputFileDirectTest, DevicesAreWrittenDirectly) {
  OutputFile file;
  ASSERT_EQ(file.Open("/dev/null"), "");
  EXPECT_TRUE(file.Direct());
  ASSERT_EQ(WriteAll(file.Descriptor(), "x", 1), 0);
  ASSERT_EQ(file.Commit(), "");
  struct stat st {};
  ASSERT_EQ(::stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  if (::access("/dev/full", W_OK) == 0) {
    EXPECT_EQ(WriteWholeFile("/dev/full", std::vector<std::uint8_t>(10, 1)),
              "/dev/full: no space left on device");
  }
}

TEST(OutputFileDirectTest, AMissingFolderIsNamed) {
  OutputFile file;
  EXPECT_EQ(file.Open("/nonexistent-folder/x.png"),
            "/nonexistent-folder/x.png: no such file or directory");
  EXPECT_FALSE(file.IsOpen());
}

}  // namespace
}  // namespace korvai::host
