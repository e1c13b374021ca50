#include "shell/screen.h"

#include <cstring>

#include "pc/machine.h"

namespace korvai::shell {

ShellState Shell;

namespace {

void BiosSetMode(std::uint8_t mode) {
  pc::Regs regs;
  regs.ax = mode;
  pc::Int(0x10, regs);
}

}  // namespace

std::uint8_t* RegionBytes(pc::FarPtr region) {
  return pc::Mem().Span(region, kBufferBytes).data();
}

void ClearBuffer(pc::FarPtr region) {
  std::memset(RegionBytes(region), 0, kBufferBytes);
}

void CopyBuffer(pc::FarPtr source, pc::FarPtr destination) {
  std::memmove(RegionBytes(destination), RegionBytes(source), kBufferBytes);
}

void SetPaletteEntry(std::uint16_t index, std::uint16_t red, std::uint16_t green,
                     std::uint16_t blue) {
  pc::Out8(0x3C8, static_cast<std::uint8_t>(index));
  pc::Out8(0x3C9, static_cast<std::uint8_t>(red));
  pc::Out8(0x3C9, static_cast<std::uint8_t>(green));
  pc::Out8(0x3C9, static_cast<std::uint8_t>(blue));
}

void SetPlanarMode() {
  BiosSetMode(0x13);
  pc::Out16(0x3C4, 0x0604);  // memory mode: chain-4 and odd/even off
  pc::Out16(0x3D4, 0x0009);  // maximum scan line 0: 400 rows, each shown once
  pc::Out16(0x3D4, 0x0014);  // underline location: doubleword addressing off
  pc::Out16(0x3D4, 0xE317);  // mode control: byte addressing
  ClearBuffer(VideoMemory);
}

void SetLinearMode() {
  BiosSetMode(0x13);
}

void SetTextMode() {
  BiosSetMode(0x03);
}

}  // namespace korvai::shell
