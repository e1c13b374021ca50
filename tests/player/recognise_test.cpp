// Telling a module's format from its first bytes, and why a file is refused, before any load.
#include "player/song/recognise.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/mod_builder.h"
#include "support/s3m_builder.h"

namespace korvai::player {
namespace {

// Checks RecogniseModule on the first kRecogniseBytes bytes of whole files, as a caller would pass
// them before any load. Each case gives the expected format, error code, a fragment of the refusal
// reason and the channel count. Files come from the S3M and MOD builders, some cut short or
// overwritten, to cover short input, channel counts from a tag inside and outside 1..32, an order
// entry above 127 and an XM identifier. Head keeps files already shorter than the limit whole.
std::vector<std::uint8_t> Head(std::vector<std::uint8_t> file) {
  if (file.size() > kRecogniseBytes) file.resize(kRecogniseBytes);
  return file;
}

// Only the tag varies between MOD cases: the builder's second argument stays 4, yet 6CHN and 16CH
// expect 6 and 16, so the count comes from the tag.
std::vector<std::uint8_t> ModWithTag(const std::string& tag) {
  testing::ModBuilder mod(tag, 4);
  return mod.Bytes();
}

TEST(RecogniseTest, TellsTheFormatOrWhyNot) {
  std::vector<std::uint8_t> s3m = testing::S3mBuilder{}.Bytes();
  std::vector<std::uint8_t> short_s3m = s3m;
  // 300 bytes is below the 500 the S3M check wants, as the expected reason shows.
  short_s3m.resize(300);
  std::vector<std::uint8_t> bad_order = ModWithTag("M.K.");
  // Byte 952 + 5 is the sixth entry of the MOD order list, and 200 is above the 127 the recogniser
  // accepts.
  bad_order[952 + 5] = 200;
  std::vector<std::uint8_t> xm = bad_order;
  const std::string xm_id = "Extended Module: ";
  // Writing the XM identifier over that spoiled MOD makes the reason name the XM format rather
  // than the bad order entry.
  std::copy(xm_id.begin(), xm_id.end(), xm.begin());

  struct Case {
    const char* name;
    std::vector<std::uint8_t> file;
    ModuleFormat format;
    std::uint16_t error;
    const char* reason;  // a part of it
    int channels;
  };
  const std::vector<Case> cases = {
      {"ten bytes", std::vector<std::uint8_t>(10, 1), ModuleFormat::kRefused, kErrorUnreadable,
       "only 10 bytes", 0},
      {"an S3M", s3m, ModuleFormat::kS3m, kLoadOk, "", 0},
      {"an S3M cut short", short_s3m, ModuleFormat::kRefused, kErrorUnreadable, "300 of 500 bytes",
       0},
      {"not SCRM and short", std::vector<std::uint8_t>(900, 0), ModuleFormat::kRefused,
       kErrorUnreadable, "900 of 1084 bytes", 0},
      {"M.K.", ModWithTag("M.K."), ModuleFormat::kMod, kLoadOk, "", 4},
      {"6CHN", ModWithTag("6CHN"), ModuleFormat::kMod, kLoadOk, "", 6},
      {"16CH", ModWithTag("16CH"), ModuleFormat::kMod, kLoadOk, "", 16},
      {"XXCH", ModWithTag("XXCH"), ModuleFormat::kMod, kLoadOk, "", 32},
      {"33CH", ModWithTag("33CH"), ModuleFormat::kRefused, kErrorChannelCount,
       "\"33CH\" announces a channel count outside 1..32", 0},
      {"0CHN", ModWithTag("0CHN"), ModuleFormat::kRefused, kErrorChannelCount, "0CHN", 0},
      {"FLT4", ModWithTag("FLT4"), ModuleFormat::kOldMod, kLoadOk, "", 4},
      {"a pattern above 127", bad_order, ModuleFormat::kRefused, kErrorUnreadable,
       "pattern above 127", 0},
      {"an XM", xm, ModuleFormat::kRefused, kErrorUnreadable, "an XM module", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ModuleKind kind = RecogniseModule(Head(c.file));
    EXPECT_EQ(kind.format, c.format);
    EXPECT_EQ(kind.error, c.error);
    EXPECT_NE(kind.reason.find(c.reason), std::string::npos) << kind.reason;
    // find on an empty fragment matches at 0, so accepted cases rely on this check instead: their
    // reason must be empty, and a refusal's must not be.
    EXPECT_EQ(kind.reason.empty(), c.format != ModuleFormat::kRefused);
    EXPECT_EQ(kind.channels, c.channels);
  }
}

}  // namespace
}  // namespace korvai::player
