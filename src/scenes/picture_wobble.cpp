#include "scenes/picture_wobble.h"

#include <cstdint>
#include <cstring>

#include "pc/machine.h"
#include "pc/vga.h"
#include "scenes/conventions.h"
#include "scenes/scenes.h"
#include "shell/picture.h"
#include "shell/screen.h"
#include "shell/tables.h"

namespace korvai::scenes {

using shell::CosTableA;
using shell::RowStart320;
using shell::SinTableA;

namespace {

constexpr int kWidth = 320;
constexpr int kFirstRow = 20;
constexpr int kLastRow = 179;
constexpr int kPictureBytes = (kLastRow - kFirstRow + 1) * kWidth;
constexpr std::uint8_t kFlashColour = 16;
constexpr double kPictureChance = 0.55;

// Copies the 320-byte run at 16-bit offset `source` of a buffer; reads past its end give 0.
void CopyRun(const std::uint8_t* buffer, std::uint16_t source, std::uint8_t* to) {
  if (source + kWidth <= static_cast<int>(shell::kBufferBytes)) {
    std::memcpy(to, buffer + source, kWidth);
    return;
  }
  for (int x = 0; x < kWidth; ++x) {
    const std::uint16_t offset = Offset(source + x);
    to[x] = offset < shell::kBufferBytes ? buffer[offset] : 0;
  }
}

// The sideways shift, the same for both moving phases. Its index reaches past CosTableA's end.
int Sideways(int s) {
  return SinTableA(s + CosTableA(s));
}

}  // namespace

void WobbleEntry() {
  shell::SetLinearMode();
  pc::Out8(pc::Vga::kDacWriteIndex, 0);
  for (const std::uint8_t component : shell::PicturePalette) pc::Out8(pc::Vga::kDacData, component);
  const std::size_t first = static_cast<std::size_t>(kFirstRow) * kWidth;
  std::memcpy(Screen().Bytes() + first, shell::RegionBytes(shell::Shell.ScreenBuffer3) + first,
              kPictureBytes);
}

void WobbleFrame() {
  SceneStep = static_cast<std::uint8_t>(4 * Row());
  const int s = SceneStep;
  // Half the swing keeps every row index within 4..195 and every read inside the picture,
  // and consecutive rows come from consecutive picture rows: one run for all of them.
  const int rise = SinTableA(s) >> 1;
  const std::uint8_t* picture = shell::RegionBytes(shell::Shell.ScreenBuffer3);
  std::uint8_t* image = shell::RegionBytes(shell::Shell.ScreenBuffer2);
  std::memcpy(image + RowStart320(kFirstRow), picture + RowStart320(kFirstRow - rise) + Sideways(s),
              kPictureBytes);
  shell::CopyBuffer(shell::Shell.ScreenBuffer2, shell::VideoMemory);
}

void FlashFrame() {
  SceneStep = static_cast<std::uint8_t>(4 * Row());
  const int s = SceneStep;
  std::uint8_t* image = shell::RegionBytes(shell::Shell.ScreenBuffer2);
  if (RandomFraction() < kPictureChance) {
    const int rise = SinTableA(s);
    const int sideways = Sideways(s);
    const std::uint8_t* picture = shell::RegionBytes(shell::Shell.ScreenBuffer3);
    for (int y = kFirstRow; y <= kLastRow; ++y) {
      // The row index leaves 0..199 and then reads the neighbouring tables, as meant.
      CopyRun(picture, Offset(RowStart320(y - rise) + sideways), image + RowStart320(y));
    }
  } else {
    std::memset(image + RowStart320(kFirstRow), kFlashColour, kPictureBytes);
  }
  shell::CopyBuffer(shell::Shell.ScreenBuffer2, shell::VideoMemory);
}

void PictureWobbleScene() {
  WobbleEntry();
  WaitPhase(6, 1, 18);
  shell::ClearBuffer(shell::Shell.ScreenBuffer2);
  RunPhase(6, 2, 19, WobbleFrame);
  shell::ClearBuffer(shell::Shell.ScreenBuffer2);
  RunPhase(6, 3, 21, FlashFrame);
}

}  // namespace korvai::scenes
