#include "player/output/gus.h"

#include "pc/machine.h"
#include "player/output/control.h"

namespace korvai::player {

GusPortState GusPorts;

namespace {

// Port offsets from SoundPort.
constexpr std::uint16_t kIrqStatus = 0x06;
constexpr std::uint16_t kTimerControlPort = 0x08;
constexpr std::uint16_t kTimerDataPort = 0x09;
constexpr std::uint16_t kMidiControl = 0x100;
constexpr std::uint16_t kVoiceSelect = 0x102;
constexpr std::uint16_t kRegisterSelect = 0x103;
constexpr std::uint16_t kDataLow = 0x104;
constexpr std::uint16_t kDataHigh = 0x105;
constexpr std::uint16_t kDramData = 0x107;

constexpr std::uint16_t kFirstPort = 0x210;
constexpr std::uint16_t kLastPort = 0x270;

std::uint16_t At(std::uint16_t offset) {
  return static_cast<std::uint16_t>(SoundPort + offset);
}

// An 8-bit register through the ports derived from SoundPort.
void WriteRegister8(std::uint8_t reg, std::uint8_t value) {
  pc::Out8(At(kRegisterSelect), reg);
  pc::Out8(At(kDataHigh), value);
}

// Points the DRAM I/O address at the byte; the caller has interrupts off.
void SelectDram(std::uint32_t address) {
  pc::Out8(At(kRegisterSelect), kGusDramAddressLow);
  pc::Out16(At(kDataLow), static_cast<std::uint16_t>(address & 0xFFFF));
  WriteRegister8(kGusDramAddressHigh, static_cast<std::uint8_t>(address >> 16));
}

// An 8-bit register through the derived ports, as the timer routines use them.
void WriteTimerRegister(std::uint8_t reg, std::uint8_t value) {
  pc::Out8(GusPorts.GusRegisterPort, reg);
  pc::Out8(GusPorts.GusDataHighPort, value);
}

}  // namespace

void GusDelay() {
  for (int i = 0; i < 7; ++i) pc::In8(At(kMidiControl));
}

bool GusProbePort(std::uint16_t port) {
  const std::uint16_t saved = SoundPort;
  SoundPort = port;
  {
    pc::InterruptsOff cli;
    WriteRegister8(kGusReset, 0);
  }
  GusDelay();
  GusDelay();
  {
    pc::InterruptsOff cli;
    WriteRegister8(kGusReset, 1);
  }
  GusPoke(0, 0xAA);
  GusPoke(0x100, 0x55);
  const bool found = GusPeek(0) == 0xAA;
  SoundPort = saved;
  return found;
}

void GusFindPort() {
  if (SoundPort < kFirstPort) {
    std::uint16_t port = kFirstPort;
    while (port <= kLastPort && !GusProbePort(port)) port = static_cast<std::uint16_t>(port + 0x10);
    SoundPort = port > kLastPort ? kLastPort : port;  // the last port tried when none answered
  }
  GusPorts.GusVoicePort = At(kVoiceSelect);
  GusPorts.GusRegisterPort = At(kRegisterSelect);
  GusPorts.GusDataLowPort = At(kDataLow);
  GusPorts.GusDataHighPort = At(kDataHigh);
  GusPorts.GusDramPort = At(kDramData);
}

std::uint8_t GusPeek(std::uint32_t address) {
  pc::InterruptsOff cli;
  SelectDram(address);
  return pc::In8(At(kDramData));
}

void GusPoke(std::uint32_t address, std::uint8_t value) {
  pc::InterruptsOff cli;
  SelectDram(address);
  pc::Out8(At(kDramData), value);
}

void GusStartTimer(std::uint8_t count) {
  pc::InterruptsOff cli;
  pc::In8(At(kIrqStatus));
  WriteTimerRegister(kGusTimer1Count, static_cast<std::uint8_t>(256 - count));
  WriteTimerRegister(kGusTimerControl, 4);
  pc::Out8(At(kTimerControlPort), 4);
  pc::Out8(At(kTimerDataPort), 1);  // start timer 1
  // Clearing the enable bit drops a pending timer IRQ; setting it again lets the next one in.
  WriteTimerRegister(kGusTimerControl, 0);
  WriteTimerRegister(kGusTimerControl, 4);
}

void GusStopTimer() {
  pc::InterruptsOff cli;
  pc::In8(At(kIrqStatus));
  WriteTimerRegister(kGusTimerControl, 0);
  pc::Out8(At(kTimerControlPort), 4);
  pc::Out8(At(kTimerDataPort), 0x80);
  pc::In8(At(kIrqStatus));
}

}  // namespace korvai::player
