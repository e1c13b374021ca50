// Where korvai reads the show's files from: --data, the current directory, the data beside
// the program. The program's folder is bin/, with share/korvai beside it as installed and
// data/ as the build writes it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/show/data_dir.h"

namespace korvai::host {
namespace {

namespace fs = std::filesystem;

class DataDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::path(::testing::TempDir()) /
            ("korvai_data_dir_" +
             std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(root_);
    for (const char* dir : {"here", "bin", "share/korvai", "data", "elsewhere"}) {
      fs::create_directories(root_ / dir);
    }
  }
  void TearDown() override { fs::remove_all(root_); }

  void Put(const std::string& file) { std::ofstream(root_ / file) << "x"; }

  fs::path Resolve(bool with_data = false) {
    ShowOptions options;
    if (with_data) options.data_dir = root_ / "elsewhere";
    return fs::relative(ResolveDataDir(options, root_ / "here", root_ / "bin"), root_);
  }

  fs::path root_;
};

TEST_F(DataDirTest, ChoosesTheFirstFolderThatHoldsTheShow) {
  struct Case {
    std::vector<std::string> files;
    bool with_data;
    const char* chosen;
  };
  const Case cases[] = {
      {{}, false, "here"},  // nothing anywhere: the current directory, to fail there as DOS would
      {{"here/korvai.s3m"}, false, "here"},
      {{"here/KORVAI.S3M"}, false, "here"},  // any letter case, as DOS opens files
      {{"here/Korvai.001", "share/korvai/korvai.s3m"}, false, "here"},
      {{"here/korvai.s3m.bak", "share/korvai/korvai.s3m"}, false, "share/korvai"},
      {{"share/korvai/korvai.s3m", "data/korvai.s3m"}, false, "share/korvai"},  // installed
      {{"data/korvai.000"}, false, "data"},                                     // in the build
      {{"here/korvai.s3m", "data/korvai.s3m"}, true, "elsewhere"},  // --data, whatever it holds
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.files.empty() ? "no files" : c.files.front());
    for (const char* dir : {"here", "share/korvai", "data"}) {
      for (const auto& entry : fs::directory_iterator(root_ / dir)) fs::remove(entry.path());
    }
    for (const std::string& file : c.files) Put(file);
    EXPECT_EQ(Resolve(c.with_data), fs::path(c.chosen));
  }
}

}  // namespace
}  // namespace korvai::host
