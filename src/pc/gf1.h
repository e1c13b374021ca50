// The model of the GF1 sound chip of the UltraSound. So far its on-board DRAM and the
// registers through which the program reaches it: a register is selected at base + 103h,
// written through the data ports at base + 104h (low byte or 16-bit word) and base + 105h
// (high byte, or the whole of an 8-bit register), and the DRAM byte at the address held in
// registers 43h/44h is read or written at base + 107h. The address does not advance by
// itself: the driver writes it before every byte.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace korvai::pc {

class Machine;

class Gf1 {
 public:
  // Port offsets from the card's base port.
  static constexpr std::uint16_t kMidiControl = 0x100;  // first port of the upper block
  static constexpr std::uint16_t kRegisterSelect = 0x103;
  static constexpr std::uint16_t kDataLow = 0x104;
  static constexpr std::uint16_t kDataHigh = 0x105;
  static constexpr std::uint16_t kDramData = 0x107;

  // Global registers.
  static constexpr std::uint8_t kDramAddressLow = 0x43;   // 16-bit: address bits 0..15
  static constexpr std::uint8_t kDramAddressHigh = 0x44;  // 8-bit: address bits 16..23

  // 1 MiB of DRAM: address bits 20..23 reach no memory, so addresses wrap.
  static constexpr std::uint32_t kDramBytes = 1u << 20;

  explicit Gf1(std::uint16_t base_port);

  std::uint16_t BasePort() const { return base_port_; }

  // Port accesses within the card's block.
  std::uint8_t In(std::uint16_t port);
  void Out(std::uint16_t port, std::uint8_t value);

  // The DRAM as the voices see it, and the address registers 43h/44h point at.
  std::span<const std::uint8_t> Dram() const { return dram_; }
  std::span<std::uint8_t> Dram() { return dram_; }
  std::uint32_t DramAddress() const;

 private:
  std::uint16_t base_port_ = 0;
  std::uint8_t selected_register_ = 0;  // written at base + 103h
  std::uint16_t dram_address_low_ = 0;  // register 43h
  std::uint8_t dram_address_high_ = 0;  // register 44h
  std::vector<std::uint8_t> dram_;
};

// Creates the card in the machine, at MachineConfig::gus_port, and claims its ports; a
// gus_port of 0 means no card is fitted.
void InstallGf1(Machine& machine);

}  // namespace korvai::pc
