// The DSP of a Sound Blaster 16 as the driver uses it: reset, speaker, pause and continue,
// rate by time constant or by 41h, 8-bit single-cycle blocks (14h, 48h + 91h), 16-bit and
// 8-bit blocks of the SB16 commands (Bxh, Cxh), and the interrupt at each block's end.
//
// Playing, the DSP takes one sample per sample period through its DMA channel and, once the
// block's samples are consumed, raises its IRQ. Samples are produced in bulk up to the time
// the machine advances to, so a block costs work per sample, not an event per sample. What
// it plays goes to the machine's audio sink at the DSP's rate, mono duplicated to stereo;
// paused or with the speaker off it plays silence. A channel that is masked or at terminal
// count stalls the block: silence is heard, and the block neither ends nor interrupts until
// the channel serves it. A block that ends while the last interrupt is not yet acknowledged
// at the status port (8-bit) or 16-bit acknowledge port raises no new one.
//
// In stereo the DSP plays frames of two samples, left first. The SB16's own commands ask for
// it in their mode byte (bit 5), count samples in their length and keep the rate per frame;
// the older 8-bit commands play stereo while the mixer chip's output register (0Eh) has its
// stereo switch (bit 1) on, and then take the two samples in turn at the set rate, so a frame
// lasts two sample periods. The mixer chip is otherwise only a set of registers: a write to
// register 0 puts them back.
#pragma once

#include <array>

#include <cstdint>
#include <deque>
#include <vector>

#include "pc/clock.h"

namespace korvai::pc {

class Machine;

struct Sb16Config {
  std::uint16_t port = 0x220;  // base port; 0 means no card is fitted
  int irq = 7;
  int dma8 = 1;   // the 8-bit channel
  int dma16 = 5;  // the high (16-bit) channel
};

class Sb16 {
 public:
  // Port offsets from the base.
  static constexpr std::uint16_t kMixerIndex = 0x04;
  static constexpr std::uint16_t kMixerData = 0x05;
  static constexpr std::uint8_t kMixerOutput = 0x0E;  // bit 1: stereo for the 8-bit commands
  static constexpr std::uint16_t kReset = 0x06;
  static constexpr std::uint16_t kReadData = 0x0A;
  static constexpr std::uint16_t kWrite = 0x0C;       // command/data; read: bit 7 busy
  static constexpr std::uint16_t kReadStatus = 0x0E;  // bit 7 data ready; read acks 8-bit IRQ
  static constexpr std::uint16_t kAck16 = 0x0F;       // read acks the 16-bit IRQ
  static constexpr std::uint8_t kReady = 0xAA;        // the byte a reset leaves to read

  Sb16(Machine& machine, Sb16Config config);

  std::uint8_t In(std::uint16_t port, MachineTime now) noexcept;
  void Out(std::uint16_t port, std::uint8_t value, MachineTime now) noexcept;

  // The end of the playing block, or Pit::kNever while idle or paused.
  MachineTime NextEvent() const noexcept;
  // Plays every sample due before `now`.
  void RunUntil(MachineTime now) noexcept;
  // At NextEvent: finishes the block, raises the IRQ, restarts or stops.
  void Fire() noexcept;

  const Sb16Config& Config() const { return config_; }
  bool Playing() const { return state_.active; }
  bool Paused() const noexcept;
  bool SpeakerOn() const { return state_.speaker; }
  // Frames per second of the running transfer (samples per second while idle).
  double RateHz() const { return 1.0e6 / (state_.period_us * state_.slots_per_frame); }
  bool Stereo() const { return state_.stereo; }
  bool Irq8Pending() const { return state_.irq8_pending; }
  bool Irq16Pending() const { return state_.irq16_pending; }

 private:
  struct State {
    bool reset_high = false;          // 1 written to the reset port, 0 not yet
    std::deque<std::uint8_t> output;  // bytes waiting at the read-data port
    std::uint8_t command = 0;         // the command collecting its parameters
    std::vector<std::uint8_t> args;   // its parameters so far
    std::size_t args_needed = 0;      // parameters still to come; 0: next byte is a command
    bool speaker = false;
    bool pause8 = false;
    bool pause16 = false;
    double period_us = 256.0;      // sample period: 256 - time constant, or 1e6 / rate
    std::uint16_t block_size = 0;  // 48h, for 91h/90h/1Ch: samples minus one
    // The running transfer.
    bool active = false;
    bool bits16 = false;  // 16-bit samples through the high channel
    bool is_signed = false;
    bool auto_init = false;
    bool stereo = false;              // frames of two samples, left first
    unsigned slots_per_frame = 1;     // sample periods a frame lasts: 2 for the old stereo
    std::uint32_t block_samples = 0;  // frames per block
    std::uint32_t remaining = 0;      // frames of this block not yet played
    double next_sample = 0.0;         // machine time, in fractional ticks, of the next sample
    bool irq8_pending = false;
    bool irq16_pending = false;
  };

  void Reset() noexcept;
  void Command(std::uint8_t value, MachineTime now) noexcept;
  void Execute(MachineTime now) noexcept;
  // `samples` counts both sides of a stereo transfer.
  void Start(bool bits16, bool is_signed, bool auto_init, bool stereo, std::uint32_t samples,
             MachineTime now) noexcept;
  // Plays n frames: from DMA unless silent, to the sink.
  void Produce(std::uint32_t n, bool consume) noexcept;
  double Period() const noexcept;   // frame period in machine ticks
  bool ProStereo() const noexcept;  // the mixer chip's stereo switch for the 8-bit commands

  Machine& machine_;
  Sb16Config config_;
  State state_{};
  std::uint8_t mixer_index_ = 0;
  std::array<std::uint8_t, 256> mixer_{};  // the mixer chip's registers
  std::vector<std::uint8_t> dma_bytes_;
  std::vector<std::int16_t> frames_;
};

// Creates the card in the machine from MachineConfig::sound_blaster and claims its ports.
void InstallSb16(Machine& machine);

}  // namespace korvai::pc
