// Real modules that nobody here wrote, from Debian's game data packages: each one loads, and
// the song tables hold the header fields that the file holds, read here on their own.
//
// The fetch script runs once per process (the cache makes later runs cheap). Test discovery
// at build time only looks into the cache, so that a build never waits for the network; when
// the cache was still empty then, ctest knows a single case, EveryModule, which loads them all.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "pc/machine.h"
#include "player/output/control.h"
#include "player/song/module.h"
#include "player/song/song.h"
#include "player/storage/ems.h"
#include "player/storage/pattern_store.h"
#include "real_modules.h"

namespace korvai::player {
namespace {

namespace fs = std::filesystem;

constexpr const char* kEveryModule = "EveryModule";

// The cached modules by file name, which the test names are made from.
std::vector<std::string> CachedModuleNames() {
  std::vector<std::string> names;
  for (const fs::path& file : real::CachedModules()) names.push_back(file.filename().string());
  return names;
}

struct ModuleCase {
  std::string file;  // in the cache's modules folder; empty for EveryModule
  std::string test_name;
};

// Shown in test lists, where ctest takes it into the test's name.
void PrintTo(const ModuleCase& c, std::ostream* out) {
  *out << (c.file.empty() ? "every module in the cache" : c.file);
}

std::vector<ModuleCase> ModuleCases() {
  if (!GTEST_FLAG_GET(list_tests)) real::FetchModules();
  std::vector<ModuleCase> cases;
  const std::vector<std::string> files = CachedModuleNames();
  if (files.empty() || GTEST_FLAG_GET(filter).find(kEveryModule) != std::string::npos) {
    cases.push_back({"", kEveryModule});
  }
  for (const std::string& file : files) {
    std::string name = file;
    for (char& c : name) {
      if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    while (std::any_of(cases.begin(), cases.end(),
                       [&](const auto& c) { return c.test_name == name; })) {
      name += "_";
    }
    cases.push_back({file, name});
  }
  return cases;
}

std::vector<std::uint8_t> ReadWholeFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint32_t Be16(const std::vector<std::uint8_t>& f, std::size_t at) {
  return std::uint32_t{f.at(at)} << 8 | f.at(at + 1);
}
std::uint32_t Le16(const std::vector<std::uint8_t>& f, std::size_t at) {
  return f.at(at) | std::uint32_t{f.at(at + 1)} << 8;
}
std::uint32_t Le32(const std::vector<std::uint8_t>& f, std::size_t at) {
  return Le16(f, at) | Le16(f, at + 2) << 16;
}

PatternCell StoredCell(std::uint16_t pattern, int row, int channel) {
  PatternCell cell;
  const pc::FarPtr block = PatternStore.Address(pattern);
  const std::uint32_t n = row * Song.header.StoredChannels + channel;
  std::memcpy(&cell, pc::Mem().At(block) + n * sizeof cell, sizeof cell);
  return cell;
}

// The header of a MOD file as the format defines it, and the cells of its first pattern.
void CheckMod(const std::vector<std::uint8_t>& f) {
  const std::string tag(f.begin() + 1080, f.begin() + 1084);
  int channels = 4;
  bool old_format = false;
  if (tag == "M.K." || tag == "M!K!") {
  } else if (tag.substr(1) == "CHN" && std::isdigit(static_cast<unsigned char>(tag[0]))) {
    channels = tag[0] - '0';
  } else if (tag.substr(2) == "CH" && std::isdigit(static_cast<unsigned char>(tag[0])) &&
             std::isdigit(static_cast<unsigned char>(tag[1]))) {
    channels = std::stoi(tag.substr(0, 2));
  } else {
    old_format = true;
  }
  const std::size_t orders_at = old_format ? 472 : 952;
  const std::uint8_t highest =
      *std::max_element(f.begin() + orders_at, f.begin() + orders_at + 128);
  if (highest > 127) {
    // Not a MOD at all (one of the packages has an XM file named .mod): refused as such.
    EXPECT_EQ(PlayerError, 2) << "an order entry of " << int{highest};
    EXPECT_EQ(ModuleLoaded, 0);
    return;
  }
  ASSERT_EQ(PlayerError, 0);
  EXPECT_EQ(ModuleLoaded, 1);
  EXPECT_EQ(Song.header.SourceFormat, kFormatMod);
  EXPECT_EQ(std::string(Song.header.ModTag.begin(), Song.header.ModTag.end()), tag);
  EXPECT_EQ(Song.header.StoredChannels, channels);
  EXPECT_EQ(Song.header.InstrumentCount, old_format ? 15 : 31);
  EXPECT_EQ(Song.header.OrderCount, std::min<int>(f[orders_at - 2], 128));
  EXPECT_TRUE(std::equal(f.begin() + orders_at, f.begin() + orders_at + 128, Song.Orders.begin()));
  EXPECT_EQ(Song.PatternCount, highest + 1);
  for (int i = 1; i <= Song.header.InstrumentCount; ++i) {
    EXPECT_EQ(std::uint32_t{Song.Instruments[i].Length}, 2 * Be16(f, 20 + 30 * (i - 1) + 22))
        << "instrument " << i;
  }
  const std::size_t patterns_at = old_format ? 600 : 1084;
  for (int row = 0; row < 64; ++row) {
    for (int c = 0; c < channels; ++c) {
      const std::uint8_t* b = &f.at(patterns_at + (row * channels + c) * 4);
      const PatternCell cell = StoredCell(0, row, c);
      const int period = (b[0] & 15) << 8 | b[1];
      ASSERT_EQ(cell.note == kNoNote, period == 0) << "row " << row << " channel " << c;
      ASSERT_EQ(cell.instrument, (b[0] & 0xF0) | b[2] >> 4) << "row " << row << " channel " << c;
      if ((b[2] & 15) != 0 || b[3] != 0) {
        ASSERT_EQ(cell.command, b[2] & 15) << "row " << row << " channel " << c;
        ASSERT_EQ(cell.param, b[3]);
      }
    }
  }
}

// The header of an S3M file: counts, speed and tempo, channels and instrument headers.
void CheckS3m(const std::vector<std::uint8_t>& f) {
  ASSERT_EQ(PlayerError, 0);
  EXPECT_EQ(ModuleLoaded, 1);
  const std::uint32_t ord_num = Le16(f, 32);
  const std::uint32_t ins_num = Le16(f, 34);
  EXPECT_EQ(Song.header.SourceFormat, kFormatS3m);
  EXPECT_EQ(Song.header.InstrumentCount, std::min<std::uint32_t>(ins_num, 99));
  EXPECT_EQ(Song.header.InitialSpeed, f[49]);
  EXPECT_EQ(Song.header.InitialTempo, f[50]);
  std::uint32_t order_count = 1;
  for (std::uint32_t i = 0; i < ord_num; ++i) {
    if (f.at(96 + i) < 254) order_count = i + 1;
  }
  EXPECT_EQ(Song.header.OrderCount, order_count);
  int highest_channel = 0;
  for (int c = 0; c < 32; ++c) {
    if (f[64 + c] < 16) highest_channel = c;
  }
  EXPECT_EQ(Song.header.StoredChannels, highest_channel + 1);
  EXPECT_GE(Song.header.NumChannels, 1);
  EXPECT_LE(Song.header.NumChannels, Song.header.StoredChannels);
  for (std::uint32_t i = 1; i <= std::min<std::uint32_t>(ins_num, 99); ++i) {
    const std::size_t header = 16 * Le16(f, 96 + ord_num + 2 * (i - 1));
    const Instrument& ins = Song.Instruments[i];
    EXPECT_EQ(ins.Kind, f.at(header)) << "instrument " << i;
    if (f.at(header) != 1) continue;
    EXPECT_EQ(std::uint32_t{ins.Length}, Le32(f, header + 16)) << "instrument " << i;
    EXPECT_EQ(ins.Volume, f.at(header + 28)) << "instrument " << i;
    EXPECT_EQ(std::uint32_t{ins.C2Spd}, Le32(f, header + 32)) << "instrument " << i;
  }
}

// Where the file holds the data of the first instrument with a sample; 0 if none has one.
struct FirstSample {
  int instrument = 0;
  std::size_t at = 0;
};

FirstSample FindFirstSample(const std::vector<std::uint8_t>& f, bool s3m) {
  if (s3m) {
    const std::uint32_t ord_num = Le16(f, 32);
    for (std::uint32_t i = 1; i <= std::min<std::uint32_t>(Le16(f, 34), 99); ++i) {
      const std::size_t header = 16 * Le16(f, 96 + ord_num + 2 * (i - 1));
      if (f.at(header) == 1 && Le32(f, header + 16) > 0) {
        return {static_cast<int>(i),
                16 * (std::size_t{f.at(header + 13)} << 16 | Le16(f, header + 14))};
      }
    }
    return {};
  }
  // Only called for files that loaded, so the tag is one of the 31-instrument ones.
  std::size_t at = 1084 + std::size_t{Song.PatternCount} * Song.header.StoredChannels * 256;
  for (int i = 1; i <= 31; ++i) {
    const std::uint32_t length = 2 * Be16(f, 20 + 30 * (i - 1) + 22);
    if (length > 0) return {i, at};
    at += length;
  }
  return {};
}

// Boots a machine on the cache and loads the file; false when the program stopped.
bool Load(const std::string& file, std::int16_t output_mode) {
  pc::MachineConfig config;
  config.current_directory = real::ModulesDir();
  pc::Boot(std::move(config));
  ResetPlayerState();
  OutputMode = output_mode;
  SampleEmsHandle = EmsAllocate(1);
  EmsFrameSegment = EmsPageFrame();
  try {
    LoadModule(file);
  } catch (const pc::ProgramEnd& end) {
    ADD_FAILURE() << "the load stopped the program with exit code " << end.exit_code;
    return false;
  }
  return true;
}

void CheckModule(const std::string& file) {
  SCOPED_TRACE(file);
  const std::vector<std::uint8_t> bytes = ReadWholeFile(real::ModulesDir() / file);
  ASSERT_GE(bytes.size(), 1084u);
  const bool s3m = std::memcmp(&bytes[44], "SCRM", 4) == 0;
  ASSERT_TRUE(Load(file, -1));
  if (s3m) {
    CheckS3m(bytes);
  } else {
    CheckMod(bytes);
  }
  if (ModuleLoaded == 0) return;

  // Again with the mixer's sample memory: every sample is read, and the first one arrives
  // signed.
  ASSERT_TRUE(Load(file, 11));
  ASSERT_EQ(PlayerError, 0);
  const FirstSample first = FindFirstSample(bytes, s3m);
  if (first.instrument == 0) return;
  const Instrument& ins = Song.Instruments[first.instrument];
  for (std::uint32_t page = 0; page < ins.EmsPages; ++page) {
    EmsMap(SampleEmsHandle, static_cast<std::uint16_t>(ins.DataPos + page),
           static_cast<std::uint8_t>(page));
  }
  const std::uint8_t* frame = pc::Mem().At(pc::MakeFarPtr(EmsFrameSegment, 0));
  const std::uint8_t flip = s3m ? 128 : 0;
  for (std::size_t k = 0; k < std::min<std::size_t>(ins.Length, 256); ++k) {
    ASSERT_EQ(frame[k], static_cast<std::uint8_t>(bytes.at(first.at + k) - flip))
        << "instrument " << first.instrument << " byte " << k;
  }
}

class RealModuleTest : public ::testing::TestWithParam<ModuleCase> {};

TEST_P(RealModuleTest, LoadsWithTheHeaderFieldsOfTheFile) {
  if (!real::FetchModules().ok && real::CachedModules().empty()) {
    GTEST_SKIP() << "no real modules: " << real::FetchModules().message;
  }
  const ModuleCase& c = GetParam();
  if (!c.file.empty()) {
    CheckModule(c.file);
    return;
  }
  for (const std::string& file : CachedModuleNames()) CheckModule(file);
}

std::string CaseName(const ::testing::TestParamInfo<ModuleCase>& module) {
  return module.param.test_name;
}

INSTANTIATE_TEST_SUITE_P(Debian, RealModuleTest, ::testing::ValuesIn(ModuleCases()), CaseName);

}  // namespace
}  // namespace korvai::player
