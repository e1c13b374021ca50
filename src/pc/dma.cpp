#include "pc/dma.h"

#include <algorithm>
#include <cstring>

#include "pc/machine.h"

namespace korvai::pc {

namespace {

// Page register port offset (from 80h) of each channel: the PC's scattered assignment.
constexpr std::array<int, Dma::kChannels> kPageIndex = {7, 3, 1, 2, 0xF, 0xB, 9, 0xA};

}  // namespace

std::uint32_t Dma::LinearAddress(int channel) const noexcept {
  const Channel& c = channels_[channel];
  if (channel < 4) return std::uint32_t{c.page} << 16 | c.address;
  // Word channels: the address shifts left one, the page's bit 0 is not used.
  return std::uint32_t{static_cast<std::uint8_t>(c.page & 0xFE)} << 16 | std::uint32_t{c.address}
                                                                             << 1;
}

void Dma::WriteHalf(std::uint16_t& reg, Controller& c, std::uint8_t value) noexcept {
  reg = c.flip_flop ? static_cast<std::uint16_t>((reg & 0x00FF) | value << 8)
                    : static_cast<std::uint16_t>((reg & 0xFF00) | value);
  c.flip_flop = !c.flip_flop;
}

std::uint8_t Dma::ReadHalf(std::uint16_t reg, Controller& c) noexcept {
  const auto v = static_cast<std::uint8_t>(c.flip_flop ? reg >> 8 : reg);
  c.flip_flop = !c.flip_flop;
  return v;
}

// reg is the register number 0..15 as on the first controller.
void Dma::ControllerOut(int controller, int reg, std::uint8_t value) noexcept {
  Controller& ctl = controllers_[controller];
  const int first = controller * 4;
  if (reg < 8) {
    Channel& ch = channels_[first + reg / 2];
    if (reg % 2 == 0) {
      WriteHalf(ch.base_address, ctl, value);
      ch.address = ch.base_address;
    } else {
      WriteHalf(ch.base_count, ctl, value);
      ch.count = ch.base_count;
      ch.terminal = false;
    }
    return;
  }
  switch (reg) {
    case 0x0A:  // single mask: bits 0-1 channel, bit 2 set = masked
      channels_[first + (value & 3)].masked = (value & 4) != 0;
      break;
    case 0x0B:
      channels_[first + (value & 3)].mode = value;
      break;
    case 0x0C:
      ctl.flip_flop = false;
      break;
    case 0x0D:  // master clear
      ctl = Controller{};
      for (int i = 0; i < 4; ++i) channels_[first + i].masked = true;
      break;
    case 0x0E:  // clear all masks
      for (int i = 0; i < 4; ++i) channels_[first + i].masked = false;
      break;
    case 0x0F:  // write all masks, one bit per channel
      for (int i = 0; i < 4; ++i) channels_[first + i].masked = (value >> i & 1) != 0;
      break;
    default:  // command and request registers: nothing here depends on them
      break;
  }
}

std::uint8_t Dma::ControllerIn(int controller, int reg) noexcept {
  Controller& ctl = controllers_[controller];
  if (reg < 8) {
    const Channel& ch = channels_[controller * 4 + reg / 2];
    return ReadHalf(reg % 2 == 0 ? ch.address : ch.count, ctl);
  }
  if (reg == 0x08) {
    const std::uint8_t status = ctl.status;
    ctl.status = 0;
    return status;
  }
  return 0xFF;
}

std::uint8_t Dma::In(std::uint16_t port) noexcept {
  if (port <= kFirstLast) return ControllerIn(0, port);
  if (port >= kSecondBase && port <= kSecondLast) {
    if (port & 1) return 0xFF;
    return ControllerIn(1, (port - kSecondBase) >> 1);
  }
  if (port >= 0x80 && port <= kPageLast) return pages_[port - 0x80];
  return 0xFF;
}

void Dma::Out(std::uint16_t port, std::uint8_t value) noexcept {
  if (port <= kFirstLast) {
    ControllerOut(0, port, value);
  } else if (port >= kSecondBase && port <= kSecondLast) {
    if ((port & 1) == 0) ControllerOut(1, (port - kSecondBase) >> 1, value);
  } else if (port >= 0x80 && port <= kPageLast) {
    pages_[port - 0x80] = value;
    for (int ch = 0; ch < kChannels; ++ch) {
      if (kPageIndex[ch] == port - 0x80) channels_[ch].page = value;
    }
  }
}

std::size_t Dma::Read(int channel, std::uint8_t* dest, std::size_t bytes) noexcept {
  Channel& ch = channels_[channel];
  const std::size_t unit = channel >= 4 ? 2 : 1;
  const bool down = (ch.mode & 0x20) != 0;
  std::size_t done = 0;
  while (done + unit <= bytes && !ch.masked) {
    // One run: up to the terminal count, up to where the 16-bit address counter wraps within
    // its 64 KiB (128 KiB) page, and no more than asked for. Counting down goes a transfer at
    // a time.
    std::size_t units = std::min<std::size_t>((bytes - done) / unit, std::size_t{ch.count} + 1);
    units = down ? 1 : std::min<std::size_t>(units, 0x10000u - ch.address);
    CopyFromMemory(LinearAddress(channel), dest + done, units * unit);
    done += units * unit;
    ch.address = static_cast<std::uint16_t>(down ? ch.address - 1 : ch.address + units);
    if (units <= ch.count) {
      ch.count = static_cast<std::uint16_t>(ch.count - units);
      continue;
    }
    ch.count = 0xFFFF;  // counted down past zero: the terminal count
    ch.terminal = true;
    controllers_[channel / 4].status |= static_cast<std::uint8_t>(1 << (channel & 3));
    if (AutoInit(ch.mode)) {
      ch.address = ch.base_address;
      ch.count = ch.base_count;
    } else {
      ch.masked = true;  // the chip masks a channel that ends without auto-initialising
    }
  }
  return done;
}

// Memory as the bus sees it, a window of the page frame at a time.
void Dma::CopyFromMemory(std::uint32_t linear, std::uint8_t* dest, std::size_t bytes) noexcept {
  while (bytes > 0) {
    const std::size_t run = std::min<std::size_t>(
        bytes, kPageFrameWindowBytes - (linear & (kPageFrameWindowBytes - 1)));
    std::memcpy(dest, memory_.At(linear), run);
    dest += run;
    linear += static_cast<std::uint32_t>(run);
    bytes -= run;
  }
}

void InstallDma(Machine& machine) {
  Dma* dma = &machine.dma;
  Machine* m = &machine;
  auto in = [dma, m](std::uint16_t p) noexcept {
    const auto lock = m->LockDevices();
    return dma->In(p);
  };
  auto out = [dma, m](std::uint16_t p, std::uint8_t v) noexcept {
    const auto lock = m->LockDevices();
    dma->Out(p, v);
  };
  machine.ports.Map({Dma::kFirstBase, Dma::kFirstLast, in, out});
  machine.ports.Map({Dma::kPageFirst, Dma::kPageLast, in, out});
  machine.ports.Map({Dma::kSecondBase, Dma::kSecondLast, in, out});
}

}  // namespace korvai::pc
