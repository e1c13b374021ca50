// The picture loader: run-length decoding, palette, and the run-time stops for bad files.
#include <gtest/gtest.h>

#include "pc/dos.h"
#include "shell/picture.h"
#include "shell/screen.h"
#include "support/machine_fixture.h"
#include "support/pcx_builder.h"

namespace korvai::shell {
namespace {

// Each test gets a freshly allocated, cleared target region, and Pixels reads it directly.
class PictureTest : public testing::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    target_ = pc::dos::GetMem(kBufferBytes);
    ClearBuffer(target_);
  }
  std::uint8_t* Pixels() { return RegionBytes(target_); }
  pc::FarPtr target_{};
};

TEST_F(PictureTest, DecodesRunsAndLiteralsIntoThe64000Pixels) {
  testing::PcxBuilder pcx;
  // The pixels come out as BF, C5, nothing for the empty run, 3, then 63997 nines, a total of
  // 64000.
  pcx.Literal(0xBF).Run(1, 0xC5).Run(0, 0x77).Literal(3).Fill(64000 - 3, 9);
  // Palette bytes are divided by 4: entry 0 has 255 and becomes 63, and entry 767 has 255 - 255 =
  // 0.
  for (int i = 0; i < 768; ++i) pcx.palette[i] = static_cast<std::uint8_t>(255 - i % 256);
  WriteFile("pic.000", pcx.Bytes());
  // The loads that succeed return -1, unlike the error codes 2, 100 and 203 that stop a program.
  ASSERT_EQ(RunProgram([&] { LoadPicture("pic.000", target_); }), -1) << console_;
  EXPECT_EQ(Pixels()[0], 0xBF) << "a literal byte below C0h";
  EXPECT_EQ(Pixels()[1], 0xC5) << "a single pixel of C0h or more comes from a run";
  EXPECT_EQ(Pixels()[2], 3) << "a run of 0 writes nothing but eats its value";
  EXPECT_EQ(Pixels()[3], 9);
  EXPECT_EQ(Pixels()[63999], 9);
  EXPECT_EQ(PicturePalette[0], 63);
  EXPECT_EQ(PicturePalette[767], (255 - 767 % 256) / 4);
  for (std::uint8_t c : PicturePalette) ASSERT_LE(c, 63);
  EXPECT_EQ(machine().vga.Dac(0), (pc::Vga::Rgb6{63, 63, 63}));
  EXPECT_EQ(machine().vga.Dac(255)[2], PicturePalette[767]);
}

TEST_F(PictureTest, MarkerValueHasNoEffect) {
  testing::PcxBuilder pcx;
  pcx.Fill(64000, 1);
  pcx.palette[0] = 200;
  WriteFile("a", pcx.Bytes());
  // Only the marker byte differs between "a" and "b". Both give 200 / 4 = 50 for the first palette
  // entry.
  pcx.marker = 0;
  WriteFile("b", pcx.Bytes());
  RunProgram([&] { LoadPicture("a", target_); });
  const auto palette_a = PicturePalette;
  RunProgram([&] { LoadPicture("b", target_); });
  EXPECT_EQ(PicturePalette, palette_a);
  EXPECT_EQ(PicturePalette[0], 50);
}

TEST_F(PictureTest, MalformedDataStaysInsideTheTarget) {
  // A run that passes the last pixel is cut; data that ends early leaves the rest 0.
  const pc::FarPtr after = pc::dos::GetMem(64);
  testing::PcxBuilder over;
  // 63990 fives plus a run of 63 would end at 64053. The run is cut at 64000, so pixels
  // 63990..63999 are 6 and the run of 7 writes nothing.
  over.Fill(63990, 5).Run(63, 6).Run(63, 7);
  WriteFile("over", over.Bytes());
  RunProgram([&] { LoadPicture("over", target_); });
  EXPECT_EQ(Pixels()[63999], 6);
  EXPECT_EQ(pc::Mem().Read8(after), 0);

  testing::PcxBuilder under;
  under.Fill(100, 5).data.push_back(0xC3);  // a run byte without its value at the end
  WriteFile("under", under.Bytes());
  // The 0xAA fill shows that the loader writes zeros after short data instead of leaving the old
  // bytes.
  std::memset(Pixels(), 0xAA, kBufferBytes);
  EXPECT_EQ(RunProgram([&] { LoadPicture("under", target_); }), -1);
  EXPECT_EQ(Pixels()[99], 5);
  EXPECT_EQ(Pixels()[100], 0);
  EXPECT_EQ(Pixels()[63999], 0);
}

TEST_F(PictureTest, FileErrorsStopTheProgram) {
  EXPECT_EQ(RunProgram([&] { LoadPicture("korvai.000", target_); }), 2);
  EXPECT_EQ(console_, "Runtime error 2.\n");
  Reboot();  // a machine runs one program to its end
  // A file of 896 bytes stops with error 100, while the 897-byte file in the next test loads.
  WriteFile("short", std::vector<std::uint8_t>(896, 0));
  target_ = pc::dos::GetMem(kBufferBytes);
  EXPECT_EQ(RunProgram([&] { LoadPicture("short", target_); }), 100);
  EXPECT_EQ(console_, "Runtime error 100.\n");
}

TEST_F(PictureTest, SmallestFileDecodesToNothingAndFreesItsWorkingArea) {
  // Equal MemAvail before and after shows that the loader releases every block it allocated for
  // its work.
  const std::uint32_t before = pc::dos::MemAvail();
  WriteFile("empty", std::vector<std::uint8_t>(897, 0));
  EXPECT_EQ(RunProgram([&] { LoadPicture("empty", target_); }), -1);
  EXPECT_EQ(pc::dos::MemAvail(), before);
}

TEST_F(PictureTest, DecoderConsumesTwoBytesPerRunAndOnePerLiteral) {
  // C0 11 is a run of length 0 that still uses up 11; 05 is a literal; C2 FF writes FF twice. That
  // consumes 5 bytes and produces 3 pixels, and the rest of the output is set to 0.
  const std::vector<std::uint8_t> data = {0xC0, 0x11, 0x05, 0xC2, 0xFF};
  std::vector<std::uint8_t> out(kBufferBytes, 0xAA);
  EXPECT_EQ(DecodePicturePixels(data, out.data()), 5u);
  EXPECT_EQ(out[0], 0x05);
  EXPECT_EQ(out[1], 0xFF);
  EXPECT_EQ(out[2], 0xFF);
  EXPECT_EQ(out[3], 0);
}

}  // namespace
}  // namespace korvai::shell
