// The two 8237 DMA controllers of an AT with their page registers. The first serves 8-bit
// channels 0..3 at ports 00h..0Fh, addresses and counts in bytes; the second serves 16-bit
// channels 4..7 at C0h..DFh (every other port), addresses and counts in 16-bit words.
// Only the memory-to-device direction moves data: devices pull bytes with Read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "pc/memory.h"

namespace korvai::pc {

class Dma {
 public:
  static constexpr int kChannels = 8;
  // First controller.
  static constexpr std::uint16_t kFirstBase = 0x00, kFirstLast = 0x0F;
  static constexpr std::uint16_t kMask8 = 0x0A, kMode8 = 0x0B, kFlipFlop8 = 0x0C;
  // Second controller: its registers sit at even ports.
  static constexpr std::uint16_t kSecondBase = 0xC0, kSecondLast = 0xDF;
  static constexpr std::uint16_t kMask16 = 0xD4, kMode16 = 0xD6, kFlipFlop16 = 0xD8;
  // The page registers, with the unused ones of the block as scratch bytes.
  static constexpr std::uint16_t kPageFirst = 0x81, kPageLast = 0x8F;

  explicit Dma(Memory& memory) : memory_(memory) {}

  std::uint8_t In(std::uint16_t port) noexcept;
  void Out(std::uint16_t port, std::uint8_t value) noexcept;

  // The device side of a memory-to-device transfer: copies up to `bytes` bytes (whole words
  // on channels 4..7) from memory, stepping the address and counting down, and stops at the
  // terminal count or when the channel is masked. Returns the bytes copied.
  std::size_t Read(int channel, std::uint8_t* dest, std::size_t bytes) noexcept;

  // What a device sees on the bus: no requests answered while masked; terminal count
  // reached by the last transfer (the status bit, cleared by a reprogramming of the count).
  bool Masked(int channel) const { return channels_[channel].masked; }
  bool TerminalCount(int channel) const { return channels_[channel].terminal; }

  // The registers as programmed, for tests and tracing.
  std::uint32_t LinearAddress(int channel) const noexcept;
  std::uint16_t CurrentCount(int channel) const { return channels_[channel].count; }
  std::uint8_t Mode(int channel) const { return channels_[channel].mode; }

 private:
  struct Channel {
    std::uint16_t base_address = 0;  // as written; reloaded by auto-initialisation
    std::uint16_t base_count = 0;
    std::uint16_t address = 0;  // current address, bytes or words
    std::uint16_t count = 0;    // current count: transfers left minus one
    std::uint8_t page = 0;      // address bits 16..23 (bit 16 unused on channels 4..7)
    // Mode register: bits 0-1 channel, 2-3 transfer (2 = memory to device), bit 4
    // auto-initialise, bit 5 address decrement, bits 6-7 mode (1 = single).
    std::uint8_t mode = 0;
    bool masked = true;
    bool terminal = false;
  };
  struct Controller {
    bool flip_flop = false;   // false: the next address or count byte is the low one
    std::uint8_t status = 0;  // bits 0-3: terminal count reached, cleared on read
  };

  static constexpr bool AutoInit(std::uint8_t mode) { return (mode & 0x10) != 0; }
  void ControllerOut(int controller, int reg, std::uint8_t value) noexcept;
  std::uint8_t ControllerIn(int controller, int reg) noexcept;
  void WriteHalf(std::uint16_t& reg, Controller& c, std::uint8_t value) noexcept;
  void CopyFromMemory(std::uint32_t linear, std::uint8_t* dest, std::size_t bytes) noexcept;
  std::uint8_t ReadHalf(std::uint16_t reg, Controller& c) noexcept;

  Memory& memory_;
  std::array<Channel, kChannels> channels_{};
  std::array<Controller, 2> controllers_{};
  std::array<std::uint8_t, 16> pages_{};  // ports 80h..8Fh
};

class Machine;
// Maps the controllers' and page registers' ports.
void InstallDma(Machine& machine);

}  // namespace korvai::pc
