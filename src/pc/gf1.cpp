#include "pc/gf1.h"

#include "pc/machine.h"

namespace korvai::pc {

Gf1::Gf1(std::uint16_t base_port) : base_port_(base_port), dram_(kDramBytes, 0) {}

std::uint32_t Gf1::DramAddress() const {
  return (std::uint32_t{dram_address_high_} << 16 | dram_address_low_) & (kDramBytes - 1);
}

std::uint8_t Gf1::In(std::uint16_t port) {
  switch (static_cast<std::uint16_t>(port - base_port_)) {
    case kRegisterSelect:
      return selected_register_;
    case kDataLow:
      return selected_register_ == kDramAddressLow ? static_cast<std::uint8_t>(dram_address_low_)
                                                   : 0;
    case kDataHigh:
      if (selected_register_ == kDramAddressLow) {
        return static_cast<std::uint8_t>(dram_address_low_ >> 8);
      }
      return selected_register_ == kDramAddressHigh ? dram_address_high_ : 0;
    case kDramData:
      return dram_[DramAddress()];
    default:
      return 0xFF;  // ports the model does not have yet float
  }
}

void Gf1::Out(std::uint16_t port, std::uint8_t value) {
  switch (static_cast<std::uint16_t>(port - base_port_)) {
    case kRegisterSelect:
      selected_register_ = value;
      break;
    case kDataLow:
      // The low half of a 16-bit register; 8-bit registers take their value at base + 105h.
      if (selected_register_ == kDramAddressLow) {
        dram_address_low_ = static_cast<std::uint16_t>((dram_address_low_ & 0xFF00) | value);
      }
      break;
    case kDataHigh:
      if (selected_register_ == kDramAddressLow) {
        dram_address_low_ = static_cast<std::uint16_t>((dram_address_low_ & 0x00FF) | value << 8);
      } else if (selected_register_ == kDramAddressHigh) {
        dram_address_high_ = value;
      }
      break;
    case kDramData:
      dram_[DramAddress()] = value;
      break;
    default:
      break;
  }
}

void InstallGf1(Machine& machine) {
  const std::uint16_t base = machine.Config().gus_port;
  if (base == 0) return;
  machine.gf1 = std::make_unique<Gf1>(base);
  Gf1* chip = machine.gf1.get();
  machine.ports.Map({static_cast<std::uint16_t>(base + Gf1::kMidiControl),
                     static_cast<std::uint16_t>(base + Gf1::kDramData),
                     [chip](std::uint16_t p) { return chip->In(p); },
                     [chip](std::uint16_t p, std::uint8_t v) { chip->Out(p, v); }});
}

}  // namespace korvai::pc
