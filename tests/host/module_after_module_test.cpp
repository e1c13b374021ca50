// korvai-play in one process plays one module after another: the second plays exactly as it
// would have first, whatever card and format came before it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "host/module/module_render.h"
#include "support/mod_builder.h"
#include "support/s3m_builder.h"

namespace korvai::host {
namespace {

namespace fs = std::filesystem;
using testing::S3mEvent;

// Fixture that writes two small modules into one temporary folder and runs each through the row
// trace and the WAV render, so a test can compare one module's output before and after another
// module has played in the same process.
class ModuleAfterModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) / "module_after_module";
    fs::create_directories(dir_);
  }
  // Removes the folder with every module and render in it, so no run sees another's files.
  void TearDown() override { fs::remove_all(dir_); }

  // Replaces any file of that name and returns its path for ReadModuleFile.
  fs::path Write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
    const fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  // A song that leaves as much behind as it can: eight channels, a slower tempo, a lowered
  // global volume, a pattern loop, panning, vibrato and a note delay.
  fs::path SongA() const {
    testing::S3mBuilder b;
    testing::S3mSample looped;
    // Bytes wrap at 256: i = 40 gives 280, stored as 24, so the sample is not flat.
    for (int i = 0; i < 300; ++i) looped.data.push_back(static_cast<std::uint8_t>(i * 7));
    looped.loop_start = 100;
    looped.loop_end = 300;
    // With flags 1 the sample loops between bytes 100 and 300, so it keeps sounding after its
    // first pass.
    looped.flags = 1;
    b.instruments = {looped};
    b.speed = 3;
    b.tempo = 150;
    std::vector<S3mEvent> events;
    // Notes 0x30 to 0x37 start all eight channels on row 0, so every channel holds state
    // afterwards.
    for (int ch = 0; ch < 8; ++ch)
      events.push_back({.row = 0, .channel = ch, .note = 0x30 + ch, .instrument = 1});
    events.push_back({.row = 1, .channel = 0, .command = 20, .param = 0x50});  // T50
    events.push_back({.row = 2, .channel = 1, .command = 22, .param = 0x20});  // V20
    events.push_back({.row = 3, .channel = 2, .command = 24, .param = 0x20});  // X20
    events.push_back({.row = 4, .channel = 3, .command = 8, .param = 0x8F});   // H8F
    events.push_back({.row = 5, .channel = 4, .command = 19, .param = 0xB1});  // SB1
    events.push_back(
        {.row = 6, .channel = 5, .note = 0x50, .instrument = 1, .command = 19, .param = 0xD2});
    // Breaks to the next order on row 20; order 255 then ends the song early.
    events.push_back({.row = 20, .channel = 0, .command = 3, .param = 0x00});  // C00: to the end
    b.patterns = {testing::S3mPattern::FromEvents(events)};
    b.orders = {0, 255};
    return Write("a.s3m", b.Bytes());
  }

  // The module heard twice: four channels of a MOD with its own slides and vibrato.
  fs::path SongB() const {
    testing::ModBuilder mod;
    mod.samples[0].length_words = 200;
    mod.samples[0].volume = 50;
    mod.samples[0].loop_start_words = 20;
    mod.samples[0].loop_length_words = 180;
    mod.Cell(0, 0, 0, 428, 1, 0xF, 3);
    mod.Cell(0, 0, 1, 320, 1, 4, 0x46);
    mod.Cell(0, 8, 2, 214, 1, 1, 2);
    mod.Cell(0, 16, 3, 640, 1, 0xA, 0x02);
    mod.Cell(0, 32, 0, 0, 0, 0xD, 0);
    return Write("b.mod", mod.Bytes());
  }

  // Static because it uses no folder; it reads the whole trace back as text so two runs can be
  // compared exactly.
  static std::string Trace(const fs::path& module, const std::string& sound) {
    PlayRequest request;
    request.module = ReadModuleFile(module);
    request.sound = sound;
    // The deleter closes the temporary file on every return path.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::tmpfile(), std::fclose);
    EXPECT_EQ(TraceSong(request, out.get()), 0);
    std::rewind(out.get());
    std::string text;
    for (int c = std::fgetc(out.get()); c != EOF; c = std::fgetc(out.get()))
      text.push_back(static_cast<char>(c));
    return text;
  }

  // Returns the whole WAV file, header included.
  std::vector<char> Render(const fs::path& module, const std::string& sound) const {
    PlayRequest request;
    request.module = ReadModuleFile(module);
    request.sound = sound;
    request.quiet = true;
    const fs::path wav = dir_ / "out.wav";
    // Removes the last render first, so a render that writes nothing cannot pass off the previous
    // module's bytes.
    fs::remove(wav);
    EXPECT_EQ(RenderWav(request, wav), 0);
    std::ifstream in(wav, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  fs::path dir_;
};

TEST_F(ModuleAfterModuleTest, TheSecondModulePlaysAsIfItWereTheFirst) {
  const fs::path a = SongA();
  const fs::path b = SongB();
  struct Case {
    const char* sound_a;
    const char* sound_b;
  };
  for (const Case& c :
       {Case{"gus", "sb16"}, Case{"sb16", "gus"}, Case{"gus", "gus"}, Case{"gus-pit", "sb"}}) {
    SCOPED_TRACE(std::string(c.sound_a) + " then " + c.sound_b);
    // B's trace and render before A plays in this case are the reference.
    const std::string first_trace = Trace(b, c.sound_b);
    const std::vector<char> first_render = Render(b, c.sound_b);
    ASSERT_FALSE(first_trace.empty());
    // 44 bytes is the WAV header alone, so anything longer holds sound.
    ASSERT_GT(first_render.size(), 44u);

    EXPECT_FALSE(Trace(a, c.sound_a).empty());
    EXPECT_GT(Render(a, c.sound_a).size(), 44u);

    // After A, B must give the same trace text and byte-identical audio, so nothing A set carries
    // over.
    EXPECT_EQ(Trace(b, c.sound_b), first_trace);
    EXPECT_TRUE(Render(b, c.sound_b) == first_render) << "the render differs";
  }
}

}  // namespace
}  // namespace korvai::host
