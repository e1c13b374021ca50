// The Sound Blaster driver: single-cycle blocks from the mixer's two-half DMA buffer, one
// end-of-block interrupt per 1024 samples.
#include "player/output/blaster.h"

#include <string>

#include "pc/dos.h"
#include "pc/machine.h"
#include "player/output/control.h"
#include "player/output/mixer.h"

namespace korvai::player {

namespace {

// Busy reads of the write-status port before a write goes out anyway.
constexpr int kDspWriteTries = 59999;
// A busy wait on the BIOS clock gives up after this many reads, since with interrupts off the
// clock never moves.
constexpr int kTickWaitReads = 250;
constexpr pc::FarPtr kBiosTickCount = pc::MakeFarPtr(0x0040, 0x006C);

std::uint16_t Port(std::uint16_t offset) {
  return static_cast<std::uint16_t>(SoundPort + offset);
}
std::uint8_t Lo(unsigned v) {
  return static_cast<std::uint8_t>(v);
}
std::uint8_t Hi(unsigned v) {
  return static_cast<std::uint8_t>(v >> 8);
}

// The `length` characters after the first `letter`; a missing letter reads from the start.
int Field(const std::string& blaster, char letter, std::size_t length) {
  const std::size_t at = blaster.find(letter);
  const std::size_t from = at == std::string::npos ? 0 : at + 1;
  if (from >= blaster.size()) return 0;
  return pc::dos::Val(blaster.substr(from, length));
}

// One 32-bit read, which the timer interrupt cannot split.
std::uint32_t BiosTicks() {
  const pc::InterruptsOff interrupts_off;
  return pc::Mem().Read32(kBiosTickCount);
}

// Waits for the BIOS clock to reach `target`; each read is a poll, in which the machine lets
// time pass.
void WaitForTick(std::uint32_t target) {
  for (int i = 0; i < kTickWaitReads && BiosTicks() != target; ++i) {
    pc::TheMachine().BusyWaitPoll();
  }
}

// D8 and D9 name no channel; they wrap onto 0 and 1 rather than read past the tables.
std::uint16_t Channel() {
  return static_cast<std::uint16_t>(SoundDma & 7);
}
bool HighController() {
  return Channel() >= 4;
}

// The mixer's halves hold MixBlockLength frames, of two samples each in stereo.
void WriteDmaAddress() {
  const std::uint16_t address =
      static_cast<std::uint16_t>(Mixer.DmaBufferOffset + Mixer.DmaHalfOffset * MixChannels());
  const std::uint16_t port = DmaAddressPorts[Channel()];
  pc::Out8(port, Lo(address));
  pc::Out8(port, Hi(address));
  pc::Out8(DmaPagePorts[Channel()], Lo(Mixer.DmaBufferPage));
}

// Samples, not frames: a stereo block is twice as long.
void WriteBlockLength() {
  const unsigned length = Mixer.MixBlockLength * MixChannels() - 1u;
  DspWrite(Lo(length));
  DspWrite(Hi(length));
}

// One 1024-sample block of the device's kind.
void DspNextBlockCommand() {
  switch (SoundDevice) {
    case kDeviceSbHighSpeed:
      DspWrite(kDspBlockSize);
      WriteBlockLength();
      DspWrite(kDspHighSpeed8);
      break;
    case kDeviceSb16:
      DspWrite(kDspOutput16);
      DspWrite(Mixer.Stereo ? kDspModeStereo : 0x00);  // unsigned
      WriteBlockLength();
      break;
    default:
      DspWrite(kDspOutput8);
      WriteBlockLength();
      break;
  }
}

// The Pro's output register: its stereo switch on or off, the other bits kept.
void SetProStereo(bool on) {
  pc::Out8(Port(kMixerIndex), kMixerOutput);
  const std::uint8_t value = pc::In8(Port(kMixerData));
  pc::Out8(Port(kMixerIndex), kMixerOutput);
  pc::Out8(Port(kMixerData),
           static_cast<std::uint8_t>(on ? value | kMixerStereo : value & ~kMixerStereo));
}

}  // namespace

std::int16_t ParseBlaster() {
  const std::string blaster = pc::dos::GetEnv("BLASTER");

  const int address = Field(blaster, 'A', 3);
  if (address < 210 || address > 260 || address % 10 != 0) return -1;
  const auto port = static_cast<std::uint16_t>(0x200 + (address - 200) / 10 * 0x10);

  // One character only: I10 reads as IRQ 1, as on the original.
  const int irq = Field(blaster, 'I', 1);
  if (irq == 0) return -1;
  SoundIrq = static_cast<std::uint16_t>(irq);

  const int dma = Field(blaster, 'D', 1);
  if (dma == 0) return -1;
  SoundDma = static_cast<std::uint16_t>(dma);

  SoundPort = port;

  const int type = Field(blaster, 'T', 1);
  SoundDevice = kDeviceSb;
  if (type == 2 || type == 3) SoundDevice = kDeviceSbHighSpeed;
  if (type == 6) {
    SoundDevice = kDeviceSb16;
    const int high_dma = Field(blaster, 'H', 1);
    if (high_dma == 0) {
      SoundDevice = -1;
      return -1;
    }
    SoundDma = static_cast<std::uint16_t>(high_dma);
  }
  return SoundDevice;
}

std::uint8_t DspTimeConstant(std::uint16_t rate_hz) {
  return static_cast<std::uint8_t>(256 - 1000000 / rate_hz);
}

void DspWrite(std::uint8_t value) {
  const std::uint16_t port = Port(kDspWrite);
  for (int i = 0; i < kDspWriteTries && (pc::In8(port) & 0x80) != 0; ++i) {
  }
  pc::Out8(port, value);
}

void DspReset() {
  std::uint32_t t = BiosTicks() + 1;
  pc::Out8(Port(kDspReset), 1);
  WaitForTick(t);
  ++t;
  pc::Out8(Port(kDspReset), 0);
  WaitForTick(t);
}

void DspSpeakerOn() {
  DspWrite(kDspSpeakerOn);
}
void DspSpeakerOff() {
  DspWrite(kDspSpeakerOff);
}
void DspPause8() {
  DspWrite(kDspPause8);
}

void DspStartOutput() {
  DspWrite(kDspTimeConstant);
  // The Pro's stereo takes its samples one after another, left and right, at twice the rate.
  const bool pro_stereo = Mixer.Stereo && SoundDevice != kDeviceSb16;
  DspWrite(DspTimeConstant(static_cast<std::uint16_t>(MixRate * (pro_stereo ? 2 : 1))));
  DspNextBlockCommand();
}

void DspNextBlock() {
  pc::In8(Port(SoundDevice == kDeviceSb16 ? kDspAck16 : kDspAck8));
  DspNextBlockCommand();
}

void DspStopOutput() {
  DspSpeakerOff();
  switch (SoundDevice) {
    case kDeviceSbHighSpeed:
      DspWrite(kDspPause8);
      DspWrite(kDspExit8);
      DspWrite(kDspPause8);
      break;
    case kDeviceSb16:
      DspWrite(kDspPause16);
      DspWrite(kDspExit16);
      DspWrite(kDspPause16);
      break;
    default:
      DspWrite(kDspPause8);
      break;
  }
  DspReset();
}

void DmaMaskChannel() {
  const auto masked = static_cast<std::uint8_t>(Channel() | 4);
  pc::Out8(HighController() ? kDma2Mask : kDma1Mask, masked);
  pc::Out8(kDma1Clear, 0);
}

void DmaProgram() {
  const std::uint16_t channel = Channel();
  const std::uint16_t address_port = DmaAddressPorts[channel];
  if (!HighController()) {
    pc::Out8(kDma1Mask, static_cast<std::uint8_t>(channel | 4));
    pc::Out8(kDma1Clear, 0);
    pc::Out8(kDma1Mode, static_cast<std::uint8_t>(kDmaModeSingleRead + channel));
    WriteDmaAddress();
    const unsigned count = Mixer.MixBlockLength * MixChannels() - 1u;  // bytes
    pc::Out8(static_cast<std::uint16_t>(address_port + 1), Lo(count));
    pc::Out8(static_cast<std::uint16_t>(address_port + 1), Hi(count));
    pc::Out8(kDma1Mask, static_cast<std::uint8_t>(channel));
  } else {
    pc::Out8(kDma2Mask, static_cast<std::uint8_t>(channel | 4));
    pc::Out8(kDma2Clear, 0);
    pc::Out8(kDma2Mode, static_cast<std::uint8_t>((channel & 3) + kDmaModeSingleRead));
    WriteDmaAddress();
    // Words: the whole buffer.
    const unsigned count = 2u * Mixer.MixBlockLength * MixChannels() - 1u;
    pc::Out8(static_cast<std::uint16_t>(address_port + 2), Lo(count));
    pc::Out8(static_cast<std::uint16_t>(address_port + 2), Hi(count));
    pc::Out8(kDma2Mask, static_cast<std::uint8_t>(channel & 3));
  }
}

// The count left from DmaProgram exceeds a block; the DSP's block length ends each transfer.
void DmaSetAddress() {
  const std::uint16_t channel = Channel();
  const std::uint16_t mask_port = HighController() ? kDma2Mask : kDma1Mask;
  pc::Out8(mask_port, static_cast<std::uint8_t>(channel | 4));
  pc::Out8(HighController() ? kDma2Clear : kDma1Clear, 0);
  WriteDmaAddress();
  pc::Out8(mask_port, static_cast<std::uint8_t>(channel & 3));
}

void BlasterInterrupt(pc::Regs&) {
  DmaSetAddress();
  DspNextBlock();
  // The timer and keyboard are served while the block is mixed; our own IRQ stays blocked
  // at the controller until the end of interrupt.
  pc::TheMachine().EnableInterruptsInHandler();
  Mixer.DmaHalfOffset = static_cast<std::uint16_t>(Mixer.MixBlockLength - Mixer.DmaHalfOffset);
  MixBlock();
  if (SoundIrq > 7) pc::Out8(pc::Pic::kSlaveCommand, 0x20);
  pc::Out8(pc::Pic::kMasterCommand, 0x20);
}

void StartBlasterOutput() {
  // Stereo is for the high-speed 8-bit card (the Pro) and the 16; the first takes its two
  // sides in turn, so its top rate halves and the period of a pair of samples is rounded.
  if (SoundDevice != kDeviceSbHighSpeed && SoundDevice != kDeviceSb16) Mixer.Stereo = false;
  const unsigned slots = Mixer.Stereo && SoundDevice == kDeviceSbHighSpeed ? 2 : 1;
  const unsigned top = MaxMixRate / slots;
  if (MixRate > top) MixRate = static_cast<std::uint16_t>(top);
  // A rate whose sample period is a whole number of microseconds.
  MixRate = static_cast<std::uint16_t>(1000000u / (1000000u / (MixRate * slots)) / slots);
  AllocateMixer();
  pc::In8(Port(kDspAck8));
  if (SoundDevice == kDeviceSb16) pc::In8(Port(kDspAck16));
  DspReset();
  DspSpeakerOn();
  if (SoundDevice == kDeviceSb16) {
    DspWrite(kDspPause16);
  } else {
    DspPause8();
  }
  if (slots == 2) SetProStereo(true);
  pc::InterruptsOff cli;
  DmaMaskChannel();
  pc::SetIntVec(SoundVector, pc::TheMachine().RegisterRoutine(BlasterInterrupt));
  DmaProgram();
  DspStartOutput();
}

void StopBlasterOutput() {
  {
    pc::InterruptsOff cli;
    DmaMaskChannel();
  }
  DspStopOutput();
  if (Mixer.Stereo && SoundDevice == kDeviceSbHighSpeed) SetProStereo(false);
  FreeMixer();
}

}  // namespace korvai::player
