#include "pc/bios.h"

#include <algorithm>

#include "pc/dos.h"
#include "pc/machine.h"
#include "rom_font.h"

namespace korvai::pc {

namespace {

constexpr std::uint32_t kTicksPerDay = 0x1800B0;  // 18.2 Hz ticks between midnights

FarPtr Bda(std::uint16_t offset) {
  return MakeFarPtr(kBiosDataSegment, offset);
}

// IRQ 0: the BIOS clock at 0040:006C, the user hook INT 1Ch, end of interrupt.
void TimerTick(Machine& m) {
  std::uint32_t ticks = m.memory.Read32(Bda(kBdaTickCount)) + 1;
  if (ticks >= kTicksPerDay) {
    ticks = 0;
    m.memory.Write8(Bda(kBdaMidnightFlag), 1);
  }
  m.memory.Write32(Bda(kBdaTickCount), ticks);
  Regs regs;
  m.Interrupt(0x1C, regs);
  m.ports.Out8(Pic::kMasterCommand, 0x20);
}

// IRQ 1: the handler takes the code from the controller; the program never reads the
// BIOS key buffer, so nothing is queued.
void KeyboardIrq(Machine& m) {
  m.ports.In8(Keyboard::kDataPort);
  m.ports.Out8(Pic::kMasterCommand, 0x20);
}

void VideoBios(Machine& m, Regs& r) {
  switch (r.ah()) {
    case 0x00: {  // set mode
      const std::uint8_t mode = r.al() & 0x7F;
      if (mode != 0x03 && mode != 0x13) return;
      m.vga.SetBiosMode(mode);
      m.memory.Write8(Bda(kBdaVideoMode), mode);
      m.memory.Write16(Bda(kBdaCursorPos), 0);
      return;
    }
    case 0x02:  // set cursor position (page 0)
      m.memory.Write8(Bda(kBdaCursorPos), std::min<std::uint8_t>(r.dl(), 79));
      m.memory.Write8(Bda(kBdaCursorPos + 1), std::min<std::uint8_t>(r.dh(), 24));
      return;
    case 0x03:  // get cursor position
      r.dx = m.memory.Read16(Bda(kBdaCursorPos));
      r.cx = 0x0607;
      return;
    case 0x0F:  // get mode
      r.ax = Regs::Pair(80, m.memory.Read8(Bda(kBdaVideoMode)));
      r.bx &= 0x00FF;
      return;
    case 0x11:
      if (r.al() == 0x30) {  // font information
        FarPtr font = kRomFontAddress;
        switch (r.bh()) {
          case 0x01:  // the current graphics character table: the whole 8x8 set here
          case 0x03:
            break;
          case 0x04:
            font.offset = static_cast<std::uint16_t>(font.offset + 128 * 8);
            break;
          default:
            return;
        }
        r.es = font.segment;
        r.bp = font.offset;
        r.cx = 8;
        r.dx = static_cast<std::uint16_t>((r.dx & 0xFF00) | 24);
      }
      return;
    default:
      return;
  }
}

// The one DOS function the program calls by interrupt: 02h, character output.
void DosFunctions(Regs& r) {
  if (r.ah() == 0x02) dos::CharOut(r.dl());
}

}  // namespace

void InstallBios(Machine& m) {
  const FarPtr ignore = m.RegisterRoutine([](Regs&) {});
  for (int v = 0; v < 256; ++v) m.SetVector(static_cast<std::uint8_t>(v), ignore);
  m.SetVector(0x08, m.RegisterRoutine([&m](Regs&) { TimerTick(m); }));
  m.SetVector(0x09, m.RegisterRoutine([&m](Regs&) { KeyboardIrq(m); }));
  m.SetVector(0x10, m.RegisterRoutine([&m](Regs& r) { VideoBios(m, r); }));
  m.SetVector(0x21, m.RegisterRoutine([](Regs& r) { DosFunctions(r); }));
  // The remaining IRQ vectors of a real BIOS end the interrupt so a stray one does no harm.
  const FarPtr master_eoi =
      m.RegisterRoutine([&m](Regs&) { m.ports.Out8(Pic::kMasterCommand, 0x20); });
  const FarPtr slave_eoi = m.RegisterRoutine([&m](Regs&) {
    m.ports.Out8(Pic::kSlaveCommand, 0x20);
    m.ports.Out8(Pic::kMasterCommand, 0x20);
  });
  for (std::uint8_t v = 0x0A; v <= 0x0F; ++v) m.SetVector(v, master_eoi);
  for (std::uint8_t v = 0x70; v <= 0x77; ++v) m.SetVector(v, slave_eoi);

  std::copy(std::begin(assets::kRomFont8x8), std::end(assets::kRomFont8x8),
            m.memory.At(kRomFontAddress));
  m.vga.SetFontAddress(kRomFontAddress);
  m.vga.SetBiosMode(0x03);
  m.memory.Write8(Bda(kBdaVideoMode), 0x03);
  m.memory.Write16(Bda(kBdaCursorPos), 0);
  m.memory.Write32(Bda(kBdaTickCount), 0);
}

}  // namespace korvai::pc
