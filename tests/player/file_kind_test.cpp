// Files that are plainly no module are told apart from those the loaders should try.
#include "player/song/file_kind.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/mod_builder.h"
#include "support/s3m_builder.h"

namespace korvai::player {
namespace {

using namespace std::literals;

std::vector<std::uint8_t> Bytes(std::string_view text, std::size_t size = 0) {
  std::vector<std::uint8_t> bytes(text.begin(), text.end());
  if (bytes.size() < size) bytes.resize(size, 0);
  return bytes;
}

std::string Kind(const std::vector<std::uint8_t>& file) {
  const std::size_t shown = std::min(file.size(), kFileKindBytes);
  return std::string(ForeignFileKind({file.data(), shown}, file.size()));
}

TEST(FileKind, ModulesTheLoadersReadPass) {
  testing::ModBuilder old = testing::ModBuilder::OldFormat();
  old.song_length = 2;
  old.orders[1] = 1;
  for (const auto& file : {testing::S3mBuilder().Bytes(), testing::ModBuilder().Bytes(),
                           testing::ModBuilder("8CHN", 8).Bytes(),
                           testing::ModBuilder("FLT4", 4).Bytes(), old.Bytes()}) {
    EXPECT_EQ(Kind(file), "");
  }
  // Too short for any header: the loader's own message says so.
  EXPECT_EQ(Kind(Bytes("\x01\x02"sv, 100)), "");
}

TEST(FileKind, OtherFormatsAreNamed) {
  const struct {
    std::vector<std::uint8_t> file;
    std::string kind;
  } cases[] = {
      {Bytes("RIFF\x24\x08\x00\x00WAVEfmt "sv, 2000), "a WAV sound file"},
      {Bytes("\x89PNG\r\n\x1A\n"sv, 2000), "a PNG picture"},
      {Bytes("OggS"sv, 2000), "an Ogg sound file"},
      {Bytes("fLaC"sv, 2000), "a FLAC sound file"},
      {Bytes("ID3\x04"sv, 2000), "an MP3 sound file"},
      {Bytes("\xFF\xFB\x90\x00"sv, 2000), "an MP3 sound file"},
      {Bytes("IMPMsong"sv, 2000), "an IT module, which the player does not read"},
      {Bytes("Extended Module: x"sv, 2000), "an XM module, which the player does not read"},
      {Bytes("\x0A\x05\x01\x08"sv, 2000), "a PCX picture"},
      {Bytes(std::string(1500, 'a') + "\n"), "a text file"},
      {{}, "an empty file"},
  };
  for (const auto& c : cases) EXPECT_EQ(Kind(c.file), c.kind) << c.kind;
}

TEST(FileKind, AnUntaggedFileMustReadAsAnOldMod) {
  testing::ModBuilder old = testing::ModBuilder::OldFormat();
  const std::string refused =
      "no module: it has no S3M marker, no MOD tag and no sensible 15-instrument MOD header";
  auto with = [&](std::size_t at, std::uint8_t value) {
    std::vector<std::uint8_t> file = old.Bytes();
    file[at] = value;
    return Kind(file);
  };
  EXPECT_EQ(with(470, 0), refused);       // no song
  EXPECT_EQ(with(470, 129), refused);     // longer than the list
  EXPECT_EQ(with(472, 64), refused);      // a pattern the format never held
  EXPECT_EQ(with(20 + 25, 65), refused);  // a volume above 64
  EXPECT_EQ(with(20 + 24, 16), refused);  // a finetune above 15
  // Random bytes with a NUL among them are not text, and no MOD either.
  std::vector<std::uint8_t> noise(4000);
  for (std::size_t i = 0; i < noise.size(); ++i)
    noise[i] = static_cast<std::uint8_t>(i * 7919 >> 3);
  EXPECT_EQ(Kind(noise), refused);
}

}  // namespace
}  // namespace korvai::player
