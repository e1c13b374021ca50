/*
 * The UltraSound (GF1) driver: it reads the ULTRASND variable, probes for the card's port, reads
 * and writes its DRAM, runs its timer, drives single voices, resets the card and starts and stops
 * output. Registers are reached two ways: through At(), which follows SoundPort and so serves
 * probing and reset, and through the ports GusFindPort caches in GusPorts, which the voice
 * primitives and the timer use. Every register access is a select write followed by a data write,
 * so each runs with interrupts off, and no handler can select another register or voice between
 * the two. StopGusOutput parks voices on DRAM bytes 0..1, which GusReset fills with silence.
 */
#include "player/output/gus.h"

#include <algorithm>
#include <string>

#include "pc/dos.h"
#include "pc/machine.h"
#include "player/output/control.h"
#include "player/output/gus_timer.h"
#include "player/song/song.h"

namespace korvai::player {

// Zero until GusFindPort fills them, so it must run before any call that goes through Select,
// Write8, Write16 or Read8.
GusPortState GusPorts;

namespace {

// Port offsets from SoundPort.
constexpr std::uint16_t kMixControl = 0x00;
constexpr std::uint16_t kIrqStatus = 0x06;
constexpr std::uint16_t kTimerControlPort = 0x08;
constexpr std::uint16_t kTimerDataPort = 0x09;
constexpr std::uint16_t kIrqLatch = 0x0B;
constexpr std::uint16_t kRegisterControl = 0x0F;
constexpr std::uint16_t kMidiControl = 0x100;
constexpr std::uint16_t kVoiceSelect = 0x102;
constexpr std::uint16_t kRegisterSelect = 0x103;
constexpr std::uint16_t kDataLow = 0x104;
constexpr std::uint16_t kDataHigh = 0x105;
constexpr std::uint16_t kDramData = 0x107;

constexpr std::uint16_t kFirstPort = 0x210;
constexpr std::uint16_t kLastPort = 0x270;

// Mix control values: bit 0 line in off, bit 1 line out off, bit 3 latches on, bit 6 the
// next write to base + 0Bh goes to the IRQ latch.
constexpr std::uint8_t kMixAllOff = 0x0B;
constexpr std::uint8_t kMixLineOut = 0x09;
constexpr std::uint8_t kMixLineInAndOut = 0x08;
constexpr std::uint8_t kMixSelectIrqLatch = 0x49;

// Register 4Ch: run, with the DAC and the master IRQ enabled.
constexpr std::uint8_t kResetRunAll = 7;
constexpr std::uint8_t kStop = 2;
constexpr std::uint8_t kStopped = 1;
constexpr std::uint8_t kVoiceIrqEnable = 0x20;
constexpr std::uint8_t kRampDown = 0x40;
constexpr int kVoices = 32;
constexpr int kVoicesSetUp = 14;  // the voices StartGusOutput prepares

// Follows SoundPort as it stands at the call, so GusProbePort reaches a candidate card just by
// setting SoundPort for a moment.
std::uint16_t At(std::uint16_t offset) {
  return static_cast<std::uint16_t>(SoundPort + offset);
}

// An 8-bit register through the ports derived from SoundPort.
void WriteRegister8(std::uint8_t reg, std::uint8_t value) {
  pc::Out8(At(kRegisterSelect), reg);
  pc::Out8(At(kDataHigh), value);
}
void WriteRegister16(std::uint8_t reg, std::uint16_t value) {
  pc::Out8(At(kRegisterSelect), reg);
  pc::Out16(At(kDataLow), value);
}

// Points the DRAM I/O address at the byte; the caller has interrupts off.
void SelectDram(std::uint32_t address) {
  pc::Out8(At(kRegisterSelect), kGusDramAddressLow);
  pc::Out16(At(kDataLow), static_cast<std::uint16_t>(address & 0xFFFF));
  WriteRegister8(kGusDramAddressHigh, static_cast<std::uint8_t>(address >> 16));
}

// Registers through the derived ports, as the voice primitives and the timer use them.
void Select(std::uint8_t voice) {
  pc::Out8(GusPorts.GusVoicePort, voice);
}
void Write8(std::uint8_t reg, std::uint8_t value) {
  pc::Out8(GusPorts.GusRegisterPort, reg);
  pc::Out8(GusPorts.GusDataHighPort, value);
}
void Write16(std::uint8_t reg, std::uint16_t value) {
  pc::Out8(GusPorts.GusRegisterPort, reg);
  pc::Out16(GusPorts.GusDataLowPort, value);
}
std::uint8_t Read8(std::uint8_t reg) {
  pc::Out8(GusPorts.GusRegisterPort, reg);
  return pc::In8(GusPorts.GusDataHighPort);
}
// The low half goes to the register just after the high one, so each address pair is named by its
// high register.
void WriteAddress(std::uint8_t high_register, std::uint32_t address) {
  Write16(high_register, GusAddressHigh(address));
  Write16(static_cast<std::uint8_t>(high_register + 1), GusAddressLow(address));
}

// Deletes the text up to and including its first comma; without one, nothing.
void DropField(std::string& text) {
  const std::size_t comma = text.find(',');
  if (comma != std::string::npos) text.erase(0, comma + 1);
}

}  // namespace

// For "240,1,1,5,5" the first three characters read as 240, giving port 0x200 + 4 * 0x10 = 0x240.
// Dropping three fields leaves "5,5", so the IRQ becomes 5. A number outside 210..270 or not a
// multiple of 10 returns 0 and leaves SoundPort untouched. An IRQ that is already set is kept.
std::uint16_t ParseUltrasnd() {
  std::string text = pc::dos::GetEnv("ULTRASND");
  const int number = pc::dos::Val(text.substr(0, 3));
  if (number < 210 || number > 270 || number % 10 != 0) return 0;
  const auto port = static_cast<std::uint16_t>(0x200 + (number - 200) / 10 * 0x10);
  for (int field = 0; field < 3; ++field) DropField(text);  // port, first and second DMA
  if (SoundIrq == 0) {
    // The GF1 IRQ is read only when a comma (before the MIDI IRQ) ends it.
    const std::size_t comma = text.find(',');
    SoundIrq = static_cast<std::uint16_t>(
        pc::dos::Val(comma == std::string::npos ? std::string() : text.substr(0, comma)));
  }
  SoundPort = port;
  return port;
}

// The code written to the IRQ latch for each IRQ. Any IRQ not listed gets 5, the same code as IRQ
// 11.
std::uint8_t GusIrqLatchCode(std::uint16_t irq) {
  switch (irq) {
    case 2:
      return 1;
    case 5:
      return 2;
    case 3:
      return 3;
    case 7:
      return 4;
    case 11:
      return 5;
    case 12:
      return 6;
    case 15:
      return 7;
    default:
      return 5;
  }
}

// Seven reads whose values are discarded, used only as a wait between register writes.
void GusDelay() {
  for (int i = 0; i < 7; ++i) pc::In8(At(kMidiControl));
}

// Holds the card in reset, releases it, then writes 0xAA at DRAM 0 and 0x55 at 0x100. The port
// counts as found only if byte 0 still reads 0xAA, so the second write must not have reached the
// first. SoundPort is put back whatever the result.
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

// Probes only when no port of 0x210 or above is known, trying 0x210, 0x220 and so on up to 0x270.
// If none answers, the loop ends at 0x280, which is clamped to 0x270.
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

// The count register is loaded with 256 - count, so count 100 writes 156. The IRQ status is read
// first.
void GusStartTimer(std::uint8_t count) {
  pc::InterruptsOff cli;
  pc::In8(At(kIrqStatus));
  Write8(kGusTimer1Count, static_cast<std::uint8_t>(256 - count));
  Write8(kGusTimerControl, 4);
  pc::Out8(At(kTimerControlPort), 4);
  pc::Out8(At(kTimerDataPort), 1);  // start timer 1
  // Clearing the enable bit drops a pending timer IRQ; setting it again lets the next one in.
  Write8(kGusTimerControl, 0);
  Write8(kGusTimerControl, 4);
}

// The IRQ status is read both before and after the timer is turned off.
void GusStopTimer() {
  pc::InterruptsOff cli;
  pc::In8(At(kIrqStatus));
  Write8(kGusTimerControl, 0);
  pc::Out8(At(kTimerControlPort), 4);
  pc::Out8(At(kTimerDataPort), 0x80);
  pc::In8(At(kIrqStatus));
}

void GusSetFrequency(std::uint8_t voice, std::uint16_t frequency_control) {
  pc::InterruptsOff cli;
  Select(voice);
  Write16(kGusFrequency, frequency_control);
}

void GusSetPan(std::uint8_t voice, std::uint8_t pan) {
  pc::InterruptsOff cli;
  Select(voice);
  Write8(kGusPan, pan);
}

// The ramp is halted before the write, so the new volume stands.
void GusSetVolume(std::uint8_t voice, std::uint16_t volume) {
  pc::InterruptsOff cli;
  Select(voice);
  Write8(kGusRampControl, kStop);
  Write16(kGusVolume, volume);
}

// The voice control is read back and rewritten with its IRQ enable cleared and both stop bits set,
// keeping its other bits.
void GusStopVoice(std::uint8_t voice) {
  pc::InterruptsOff cli;
  Select(voice);
  Write8(kGusRampControl, kStop);
  Write16(kGusVolume, 0);
  Write8(kGusRampControl, kStop);
  const std::uint8_t control = Read8(kGusReadVoiceControl);
  Write8(kGusVoiceControl,
         static_cast<std::uint8_t>((control & ~kVoiceIrqEnable) | kStop | kStopped));
}

// The voice is held stopped while its three addresses change. Clearing bit 0 of the mode, the
// kStopped bit, is what sets it running.
void GusPlayVoice(std::uint8_t voice, std::uint8_t mode, std::uint32_t start,
                  std::uint32_t loop_start, std::uint32_t end) {
  pc::InterruptsOff cli;
  Select(voice);
  Write8(kGusVoiceControl, kStop);
  WriteAddress(kGusAddressHigh, start);
  WriteAddress(kGusLoopStartHigh, loop_start);
  WriteAddress(kGusLoopEndHigh, end);
  Write8(kGusVoiceControl, static_cast<std::uint8_t>(mode & 0xFE));
}

// Like GusPlayVoice, but frequency and volume are also loaded while the voice and its ramp are
// stopped, so it starts at both at once.
void GusStartVoice(std::uint8_t voice, std::uint8_t mode, std::uint32_t start,
                   std::uint32_t loop_start, std::uint32_t end, std::uint16_t frequency_control,
                   std::uint16_t volume) {
  pc::InterruptsOff cli;
  Select(voice);
  Write8(kGusRampControl, kStop);
  Write8(kGusVoiceControl, kStop);
  Write16(kGusFrequency, frequency_control);
  WriteAddress(kGusAddressHigh, start);
  WriteAddress(kGusLoopStartHigh, loop_start);
  WriteAddress(kGusLoopEndHigh, end);
  Write16(kGusVolume, volume);
  Write8(kGusVoiceControl, static_cast<std::uint8_t>(mode & 0xFE));
}

// The volume starts at from_level << 8. Start and end take the lower and higher level, and the
// direction comes from the control byte. From 10 to 40 gives start 10, end 40, control 0. From 40
// to 10 gives the same bounds with control 0x40.
void GusRampVolume(std::uint8_t voice, std::int16_t from_level, std::int16_t to_level,
                   std::uint8_t rate) {
  pc::InterruptsOff cli;
  Select(voice);
  Write8(kGusRampControl, kStop);
  Write16(kGusVolume, static_cast<std::uint16_t>(from_level << 8));
  Write8(kGusRampRate, rate);
  // Equal levels take the decreasing form.
  const bool up = to_level > from_level;
  Write8(kGusRampStart, static_cast<std::uint8_t>(std::min(from_level, to_level)));
  Write8(kGusRampEnd, static_cast<std::uint8_t>(std::max(from_level, to_level)));
  Write8(kGusRampControl, up ? 0 : kRampDown);  // starts the ramp: no loop, no IRQ
}

void GusSetPosition(std::uint8_t voice, std::uint32_t address) {
  pc::InterruptsOff cli;
  Select(voice);
  WriteAddress(kGusAddressHigh, address);
}

// Counts below 13 become 13, so StopMusic's LastVoice of -1 writes 13 | 0xC0. Every voice is
// stopped and zeroed, and the globals quieted, both before and after the count is written.
void GusSetActiveVoices(std::int16_t n) {
  pc::InterruptsOff cli;
  const auto stop_all = [] {
    for (int v = 0; v < kVoices; ++v) {
      pc::Out8(At(kVoiceSelect), static_cast<std::uint8_t>(v));
      WriteRegister8(kGusVoiceControl, kStop);
      WriteRegister8(kGusRampControl, kStop);
      WriteRegister16(kGusAddressHigh, 0);
      WriteRegister16(kGusAddressLow, 0);
      WriteRegister16(kGusVolume, 0);
    }
  };
  // These also disable the timer interrupt.
  const auto quiet_globals = [] {
    WriteRegister8(kGusDramDmaControl, 0);
    WriteRegister8(kGusTimerControl, 0);
    WriteRegister8(kGusSamplingControl, 0);
  };
  stop_all();
  if (n < 13) n = 13;
  quiet_globals();
  WriteRegister8(kGusActiveVoices, static_cast<std::uint8_t>(n | 0xC0));
  stop_all();
  quiet_globals();
}

// The reset is held and released with ten delays on each side, and the DMA, timer and sampling
// controls are cleared. DRAM 0..1 is zeroed and 13 voices are set. Then the card runs with the DAC
// and IRQs enabled, and mix value 0x09 ends with line out on and line in off.
void GusReset() {
  {
    pc::InterruptsOff cli;
    WriteRegister8(kGusReset, 0);
    for (int i = 0; i < 10; ++i) GusDelay();
    WriteRegister8(kGusReset, 1);
    for (int i = 0; i < 10; ++i) GusDelay();
    WriteRegister8(kGusDramDmaControl, 0);
    pc::In8(At(kIrqStatus));
    GusDelay();
    WriteRegister8(kGusDramDmaControl, 0);
    WriteRegister8(kGusTimerControl, 0);
    WriteRegister8(kGusSamplingControl, 0);
    GusDelay();
    pc::In8(At(kIrqStatus));
  }
  {
    // DRAM bytes 0 and 1, where stopped voices are parked, are silence.
    pc::InterruptsOff cli;
    WriteRegister8(kGusDramAddressHigh, 0);
    WriteRegister16(kGusDramAddressLow, 0);
    pc::Out8(At(kDramData), 0);
    WriteRegister16(kGusDramAddressLow, 1);
    pc::Out8(At(kDramData), 0);
  }
  GusSetActiveVoices(13);
  pc::InterruptsOff cli;
  pc::In8(At(kIrqStatus));
  GusDelay();
  WriteRegister8(kGusReset, kResetRunAll);
  GusDelay();
  pc::Out8(At(kRegisterControl), 5);
  pc::Out8(At(kMixControl), kMixAllOff);
  pc::Out8(At(kIrqLatch), 0);
  pc::Out8(At(kRegisterControl), 0);
  GusDelay();
  pc::Out8(At(kMixControl), kMixLineOut);
}

// Mix value 0x08 turns on line in as well as line out.
void GusResetAndEnable() {
  GusReset();
  pc::Out8(At(kMixControl), kMixLineInAndOut);
}

// With an IRQ, the GF1 IRQ is routed through the latch and GusTimerInterrupt is installed at
// SoundVector. Without one, PitTimerInterrupt is installed there and the PIT is set to
// kGusPitDivisor. Voices 0..13 are silenced, panned from Voices, stopped and parked at 0. A
// TickLength of 200 is 20 ms in 100-microsecond units.
void StartGusOutput() {
  GusSetActiveVoices(13);
  {
    pc::InterruptsOff cli;
    if (SoundIrq != 0) {
      pc::Out8(At(kMixControl), kMixSelectIrqLatch);
      pc::Out8(At(kIrqLatch), GusIrqLatchCode(SoundIrq));
      GusStopTimer();
      pc::SetIntVec(SoundVector, pc::TheMachine().RegisterRoutine(GusTimerInterrupt));
    } else {
      pc::SetIntVec(SoundVector, pc::TheMachine().RegisterRoutine(PitTimerInterrupt));
    }
  }
  for (int v = 0; v < kVoicesSetUp; ++v) {
    const auto voice = static_cast<std::uint8_t>(v);
    GusSetVolume(voice, 0);
    GusSetPan(voice, Voices[v].Pan);
    GusStopVoice(voice);
    GusSetPosition(voice, 0);
  }
  pc::InterruptsOff cli;
  TickLength = TickCountdown = 200;
  GusTimer.TimerDivisor = kGusPitDivisor;
  if (SoundIrq == 0) {
    SetPitDivisor(kGusPitDivisor);
  } else {
    GusStopTimer();
    GusStartTimer(kGusTimerCount);
  }
}

// The tick clock stops first, so no tick runs while voices 0..LastVoice are silenced. Each of them
// is pointed at the silent bytes and stopped, then the card is reset with line in and line out on.
void StopGusOutput() {
  {
    pc::InterruptsOff cli;
    GusTimer.TimerDivisor = kPitDivisorIdle;
    if (SoundIrq != 0) {
      GusStopTimer();
    } else {
      SetPitDivisor(kPitDivisorIdle);  // 65535, not 0, which would be 65536
    }
  }
  for (int v = 0; v <= LastVoice; ++v) {
    const auto voice = static_cast<std::uint8_t>(v);
    GusSetVolume(voice, 0);
    GusPlayVoice(voice, kGusModeOneShot, 0, 0, 1);  // parked on the zeros at DRAM 0..1
    GusStopVoice(voice);
  }
  GusResetAndEnable();
}

}  // namespace korvai::player
