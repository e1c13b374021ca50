// The model of the GF1 sound chip of the UltraSound: its port block, the global and voice
// registers, 1 MiB of on-board DRAM, 32 voices and timer 1.
//
// Registers are selected at base + 103h and written through the data ports: the low byte of a
// 16-bit register at base + 104h, its high byte (or the whole of an 8-bit register) at
// base + 105h; one 16-bit port write at base + 104h does both. Voice registers belong to the
// voice selected at base + 102h and read back at their number + 80h. The DRAM byte at the
// address held in registers 43h/44h is read or written at base + 107h; the address does not
// advance by itself.
//
// The active voices play in turn, one output frame per pass: 617400 / active voices frames a
// second (44100 Hz up to 14 voices). A voice reads 8-bit signed sample bytes from DRAM at a
// 20.9 fixed-point address, interpolating linearly between a byte and the next, and steps by
// its frequency control / 1024 bytes a frame. It loops between its loop start and end, or
// stops at the end when it does not loop. Its volume is logarithmic: the upper 12 bits of the
// volume register, a 4-bit exponent and an 8-bit mantissa. A volume ramp moves those 12 bits
// by a step every 1, 8, 64 or 512 frames until it reaches its start or end level and stops.
// Pan 0 is left, 15 right. The frames go to the machine's audio sink as 16-bit stereo while
// the DAC is on (reset register bit 1); they are produced in bulk up to the time the machine
// reaches, and only for running voices.
//
// Timer 1 counts in 80-microsecond units; started at base + 9 and enabled in register 45h,
// its overflow sets bit 2 of the IRQ status at base + 6 and raises the IRQ line the latch at
// base + 0Bh selects, when the latches are on (mix control bit 3) and the master IRQ enable
// (reset register bit 2) is set. Clearing the enable bit in 45h clears the status.
//
// Left out, since the player never asks for them: 16-bit sample data, the voices' wave and
// ramp interrupts, looping ramps, timer 2, DMA to and from DRAM, MIDI and the line and
// microphone inputs.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "pc/clock.h"

namespace korvai::pc {

class Machine;

class Gf1 {
 public:
  // Port offsets from the card's base port.
  static constexpr std::uint16_t kMixControl = 0x00;
  static constexpr std::uint16_t kIrqStatus = 0x06;
  static constexpr std::uint16_t kTimerControl = 0x08;  // index of the timer data at base + 9
  static constexpr std::uint16_t kTimerData = 0x09;
  static constexpr std::uint16_t kIrqDmaLatch = 0x0B;
  static constexpr std::uint16_t kRegisterControl = 0x0F;
  static constexpr std::uint16_t kMidiControl = 0x100;  // first port of the upper block
  static constexpr std::uint16_t kVoiceSelect = 0x102;
  static constexpr std::uint16_t kRegisterSelect = 0x103;
  static constexpr std::uint16_t kDataLow = 0x104;
  static constexpr std::uint16_t kDataHigh = 0x105;
  static constexpr std::uint16_t kDramData = 0x107;

  // Mix control bits.
  static constexpr std::uint8_t kLineOutOff = 0x02;
  static constexpr std::uint8_t kLatchesOn = 0x08;
  static constexpr std::uint8_t kSelectIrqLatch = 0x40;  // base + 0Bh writes the IRQ latch

  // Voice registers; read back at + 80h.
  static constexpr std::uint8_t kVoiceControl = 0x00;   // bit 0 stopped, 1 stop, 3 loop,
                                                        // 4 bidirectional, 6 decreasing
  static constexpr std::uint8_t kFrequency = 0x01;      // 16-bit: bytes per frame x 1024
  static constexpr std::uint8_t kLoopStartHigh = 0x02;  // 16-bit address halves: high holds
  static constexpr std::uint8_t kLoopStartLow = 0x03;   // address bits 19..7, low bits 6..0
  static constexpr std::uint8_t kLoopEndHigh = 0x04;    // in its bits 15..9 and a 9-bit
  static constexpr std::uint8_t kLoopEndLow = 0x05;     // fraction below
  static constexpr std::uint8_t kRampRate = 0x06;       // bits 7..6 divider, 5..0 step
  static constexpr std::uint8_t kRampStart = 0x07;      // the lower level, volume bits 15..8
  static constexpr std::uint8_t kRampEnd = 0x08;        // the upper level
  static constexpr std::uint8_t kVolume = 0x09;         // 16-bit; bits 15..4 count
  static constexpr std::uint8_t kAddressHigh = 0x0A;    // the current address, as loop start
  static constexpr std::uint8_t kAddressLow = 0x0B;
  static constexpr std::uint8_t kPan = 0x0C;           // 0 left .. 15 right
  static constexpr std::uint8_t kRampControl = 0x0D;   // bit 0 stopped, 1 stop, 6 decreasing
  static constexpr std::uint8_t kActiveVoices = 0x0E;  // active voices - 1, bits 5..0
  static constexpr std::uint8_t kReadBack = 0x80;

  // Global registers.
  static constexpr std::uint8_t kDramDmaControl = 0x41;
  static constexpr std::uint8_t kDramAddressLow = 0x43;   // 16-bit: address bits 0..15
  static constexpr std::uint8_t kDramAddressHigh = 0x44;  // 8-bit: address bits 16..23
  static constexpr std::uint8_t kTimerEnable = 0x45;      // bit 2: timer 1 IRQ
  static constexpr std::uint8_t kTimer1Count = 0x46;      // 256 - periods of 80 us
  static constexpr std::uint8_t kSamplingControl = 0x49;
  static constexpr std::uint8_t kReset = 0x4C;  // bit 0 run, 1 DAC, 2 master IRQ

  // Bits of voice and ramp control.
  static constexpr std::uint8_t kStopped = 0x01;
  static constexpr std::uint8_t kStop = 0x02;
  static constexpr std::uint8_t kLoop = 0x08;
  static constexpr std::uint8_t kBidirectional = 0x10;
  static constexpr std::uint8_t kDecreasing = 0x40;

  // IRQ status bits.
  static constexpr std::uint8_t kTimer1Irq = 0x04;

  // 1 MiB of DRAM: address bits 20..23 reach no memory, so addresses wrap.
  static constexpr std::uint32_t kDramBytes = 1u << 20;
  static constexpr int kVoices = 32;
  static constexpr int kMinActiveVoices = 14;
  // The chip serves one voice every 1.6 us: 617400 voice slots a second.
  static constexpr std::int64_t kVoiceSlotsHz = 617400;
  static constexpr std::int64_t kTimer1UnitUs = 80;

  Gf1(Machine& machine, std::uint16_t base_port);

  std::uint16_t BasePort() const { return base_port_; }

  // Port accesses within the card's blocks. The chip first catches up to `now` when the
  // access could see or change what the voices play; otherwise they play on, and Advance
  // catches them up at its end. The chip's work throws nothing (short of memory running out,
  // which ends the program): the machine calls it with its lock held, and where calls may
  // throw, a WebAssembly build passes each one through JavaScript to unwind.
  std::uint8_t In(std::uint16_t port, MachineTime now) noexcept;
  void Out(std::uint16_t port, std::uint8_t value, MachineTime now) noexcept;

  // Claims the ports, each with handlers of its own (InstallGf1).
  template <std::uint16_t... kOffsets>
  void MapPorts(Machine& machine, std::integer_sequence<std::uint16_t, kOffsets...>);

  // The next overflow of timer 1, or Pit::kNever while it is stopped.
  MachineTime NextEvent() const noexcept;
  // Plays every frame due before `now`.
  void RunUntil(MachineTime now) noexcept {
    if (now > now_) CatchUp(now);
  }
  // At NextEvent: timer 1 overflows and reloads.
  void Fire() noexcept;

  // The DRAM as the voices see it, and the address registers 43h/44h point at.
  std::span<const std::uint8_t> Dram() const { return {dram_.data(), kDramBytes}; }
  std::span<std::uint8_t> Dram() { return {dram_.data(), kDramBytes}; }
  std::uint32_t DramAddress() const;

  int ActiveVoices() const { return active_voices_; }

  // Each voice's own output, after volume and pan, kept for a player's scopes while they are
  // on; off, nothing is kept and nothing is spent. The sound is the same either way.
  static constexpr std::size_t kScopeFrames = 1024;
  void SetScopes(bool on);
  bool ScopesOn() const { return scopes_on_; }
  // The voice's last kScopeFrames frames, oldest first, as mono 16-bit output; its peak.
  std::uint16_t CopyScope(int voice, std::span<std::int16_t, kScopeFrames> out) const;
  double RateHz() const;
  // The IRQ line the latch selects, or -1 for none.
  int IrqLine() const;
  std::uint8_t IrqLatch() const { return irq_latch_; }
  bool DacOn() const;

 private:
  struct Voice {
    std::uint8_t control = kStopped | kStop;
    std::uint16_t frequency = 0;
    std::uint32_t loop_start = 0;  // addresses in 20.9 fixed point, as the registers hold them
    std::uint32_t loop_end = 0;
    std::uint32_t address = 0;
    std::uint8_t ramp_rate = 0;
    std::uint8_t ramp_start = 0;
    std::uint8_t ramp_end = 0;
    std::uint16_t volume = 0;
    std::uint8_t pan = 7;
    std::uint8_t ramp_control = kStopped | kStop;
    std::uint16_t ramp_wait = 1;  // frames to the ramp's next step
  };

  // In and Out by the offset from the base port.
  std::uint8_t InAt(std::uint16_t offset, MachineTime now) noexcept;
  void OutAt(std::uint16_t offset, std::uint8_t value, MachineTime now) noexcept;
  template <std::uint16_t kOffset>
  void MapPort(Machine& machine);

  bool Running(const Voice& v) const { return (v.control & (kStopped | kStop)) == 0; }
  bool Ramping(const Voice& v) const { return (v.ramp_control & (kStopped | kStop)) == 0; }

  void WriteRegister(bool high_byte, std::uint8_t value);
  std::uint8_t ReadRegister(bool high_byte) const;
  void WriteVoiceRegister(Voice& v, std::uint8_t reg, bool high_byte, std::uint8_t value);
  std::uint16_t VoiceRegister(const Voice& v, std::uint8_t reg) const;
  void SetActiveVoices(int count) noexcept;
  void ResetChip() noexcept;
  void CatchUp(MachineTime now) noexcept;
  bool ReadSeesVoices(std::uint16_t offset) const;
  bool WriteChangesVoices(std::uint16_t offset) const;
  void UpdateIrq() noexcept;
  MachineTime FrameTime(std::int64_t frame) const;

  // Renders `frames` frames into the accumulator, stepping every active voice's ramp.
  void Render(std::size_t frames);
  // Unless `scope` is null, the voice's frames go there too, one mono value each, silence
  // where it does not play.
  void RenderVoice(Voice& v, std::int32_t* mix, std::size_t frames, std::int16_t* scope);
  // The voice's last frames into its scope's ring; null for silence.
  void AppendScope(int index, const std::int16_t* mono, std::size_t frames);
  // Plays frames at a constant volume; returns how many were played before the voice stopped.
  std::size_t Synthesise(Voice& v, std::int32_t* mix, std::size_t frames, std::int16_t* scope);
  void StepRamp(Voice& v);

  Machine& machine_;
  std::uint16_t base_port_ = 0;
  std::uint8_t selected_register_ = 0;  // written at base + 103h
  std::uint8_t selected_voice_ = 0;     // written at base + 102h
  std::uint8_t mix_control_ = 0x0B;     // line in and out off, latches on
  std::uint8_t irq_latch_ = 0;
  std::uint8_t register_control_ = 0;
  std::uint8_t timer_index_ = 0;        // written at base + 8
  std::uint8_t reset_ = 0;              // register 4Ch: the chip starts held in reset
  std::uint16_t dram_address_low_ = 0;  // register 43h
  std::uint8_t dram_address_high_ = 0;  // register 44h
  std::uint8_t timer_enable_ = 0;       // register 45h
  std::uint8_t timer1_count_ = 0;       // register 46h
  std::uint8_t irq_status_ = 0;
  bool irq_line_ = false;
  int active_voices_ = kMinActiveVoices;
  std::array<Voice, kVoices> voices_{};

  // Frame clock: frame k of the current rate is due at frame_origin_ + k x period.
  MachineTime now_ = 0;
  MachineTime frame_origin_ = 0;
  std::int64_t frames_done_ = 0;
  // Timer 1: overflows at timer_origin_ + timer_elapsed_us_, then reloads.
  bool timer1_running_ = false;
  MachineTime timer_origin_ = 0;
  std::int64_t timer_elapsed_us_ = 0;

  std::vector<std::uint8_t> dram_;  // kDramBytes, and a few bytes of slack for wide reads
  std::vector<std::int32_t> mix_;
  bool scopes_on_ = false;
  std::vector<std::int16_t> voice_scope_;  // a voice's frames of one Render, as its scope has them
  std::vector<std::int16_t> scopes_;       // kVoices rings of kScopeFrames
  std::array<std::size_t, kVoices> scope_at_{};
  // Frames of silence at the end of each ring, counted up to kScopeFrames: a ring all silent
  // takes no more.
  std::array<std::size_t, kVoices> scope_silence_{};
  std::vector<std::int16_t> frames_;
};

// Creates the card in the machine, at MachineConfig::gus_port, and claims its ports; a
// gus_port of 0 means no card is fitted.
void InstallGf1(Machine& machine);

}  // namespace korvai::pc
