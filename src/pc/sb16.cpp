#include "pc/sb16.h"

#include <algorithm>
#include <cmath>

#include "pc/machine.h"

namespace korvai::pc {

namespace {

constexpr std::uint32_t kChunk = 4096;  // samples produced per pass, bounding the buffers

// Parameters each command takes.
std::size_t ArgCount(std::uint8_t command) {
  if ((command & 0xF0) == 0xB0 || (command & 0xF0) == 0xC0) return 3;  // mode, length lo, hi
  switch (command) {
    case 0x40:
      return 1;  // time constant
    case 0x41:
    case 0x42:
      return 2;  // rate hi, lo
    case 0x14:
    case 0x48:
      return 2;  // length lo, hi
    default:
      return 0;
  }
}

// Samples into the sink's frames: kCopies 1 where each sample is one side of its frame
// (stereo), 2 where it fills both (mono). Plain enough for the compiler to do many at once.
template <int kCopies, typename Sample>
void ToFrames(std::size_t samples, std::int16_t* out, Sample sample) {
  for (std::size_t k = 0; k < samples; ++k) {
    const std::int16_t v = sample(k);
    for (int c = 0; c < kCopies; ++c) out[kCopies * k + c] = v;
  }
}

}  // namespace

Sb16::Sb16(Machine& machine, Sb16Config config) : machine_(machine), config_(config) {}

bool Sb16::ProStereo() const noexcept {
  return (mixer_[kMixerOutput] & 0x02) != 0;
}

bool Sb16::Paused() const noexcept {
  return state_.bits16 ? state_.pause16 : state_.pause8;
}

double Sb16::Period() const noexcept {
  return state_.period_us * state_.slots_per_frame * static_cast<double>(kMasterClockHz) / 1.0e6;
}

void Sb16::Reset() noexcept {
  const double next = state_.next_sample;
  state_ = State{};
  state_.next_sample = next;
  state_.output.push_back(kReady);
}

std::uint8_t Sb16::In(std::uint16_t port, MachineTime now) noexcept {
  RunUntil(now);
  switch (port - config_.port) {
    case kReadData: {
      if (state_.output.empty()) return 0xFF;
      const std::uint8_t v = state_.output.front();
      state_.output.pop_front();
      return v;
    }
    case kWrite:
      return 0x7F;  // never busy
    case kReadStatus:
      state_.irq8_pending = false;
      return state_.output.empty() ? 0x7F : 0xFF;
    case kAck16:
      state_.irq16_pending = false;
      return 0xFF;
    case kMixerIndex:
      return mixer_index_;
    case kMixerData:
      return mixer_[mixer_index_];
    default:
      return 0xFF;
  }
}

void Sb16::Out(std::uint16_t port, std::uint8_t value, MachineTime now) noexcept {
  RunUntil(now);
  switch (port - config_.port) {
    case kReset:
      // The reset happens on the falling edge, after a 1.
      if ((value & 1) != 0) {
        state_.reset_high = true;
      } else if (state_.reset_high) {
        Reset();
      }
      break;
    case kWrite:
      Command(value, now);
      break;
    case kMixerIndex:
      mixer_index_ = value;
      break;
    case kMixerData:
      if (mixer_index_ == 0) {
        mixer_.fill(0);
      } else {
        mixer_[mixer_index_] = value;
      }
      break;
    default:
      break;
  }
}

void Sb16::Command(std::uint8_t value, MachineTime now) noexcept {
  if (state_.args_needed > 0) {
    state_.args.push_back(value);
    if (--state_.args_needed == 0) Execute(now);
    return;
  }
  state_.command = value;
  state_.args.clear();
  state_.args_needed = ArgCount(value);
  if (state_.args_needed == 0) Execute(now);
}

void Sb16::Execute(MachineTime now) noexcept {
  const std::vector<std::uint8_t>& a = state_.args;
  const std::uint8_t c = state_.command;
  if ((c & 0xF0) == 0xB0 || (c & 0xF0) == 0xC0) {
    // Bit 2 of the command: auto-initialise; bits 4 and 5 of the mode byte: signed, stereo.
    const std::uint32_t length = a[1] | std::uint32_t{a[2]} << 8;
    Start((c & 0xF0) == 0xB0, (a[0] & 0x10) != 0, (c & 0x04) != 0, (a[0] & 0x20) != 0, length + 1,
          now);
    return;
  }
  switch (c) {
    case 0x40:
      state_.period_us = 256.0 - a[0];
      break;
    case 0x41:
    case 0x42: {
      const unsigned rate = std::max(1u, unsigned{a[0]} << 8 | a[1]);
      state_.period_us = 1.0e6 / rate;
      break;
    }
    case 0x14:
      Start(false, false, false, ProStereo(), (a[0] | std::uint32_t{a[1]} << 8) + 1, now);
      break;
    case 0x1C:
    case 0x90:
      Start(false, false, true, ProStereo(), std::uint32_t{state_.block_size} + 1, now);
      break;
    case 0x48:
      state_.block_size = static_cast<std::uint16_t>(a[0] | a[1] << 8);
      break;
    case 0x91:
      Start(false, false, false, ProStereo(), std::uint32_t{state_.block_size} + 1, now);
      break;
    case 0xD0:
      state_.pause8 = true;
      break;
    case 0xD1:
      state_.speaker = true;
      break;
    case 0xD3:
      state_.speaker = false;
      break;
    case 0xD4:
      state_.pause8 = false;
      break;
    case 0xD5:
      state_.pause16 = true;
      break;
    case 0xD6:
      state_.pause16 = false;
      break;
    case 0xD9:
      if (state_.bits16) state_.auto_init = false;
      break;
    case 0xDA:
      if (!state_.bits16) state_.auto_init = false;
      break;
    case 0xE1:
      state_.output.push_back(4);
      state_.output.push_back(5);
      break;
    default:
      break;
  }
}

void Sb16::Start(bool bits16, bool is_signed, bool auto_init, bool stereo, std::uint32_t samples,
                 MachineTime now) noexcept {
  const double t = static_cast<double>(now);
  // The old commands' stereo takes a sample period per side; the new ones' rate is per frame.
  state_.stereo = stereo;
  state_.slots_per_frame = stereo && !bits16 && (state_.command & 0xF0) != 0xC0 ? 2 : 1;
  if (stereo) samples = std::max<std::uint32_t>(samples / 2, 1);
  // A block started within the sample period after the last keeps the DSP's sample clock,
  // so back-to-back blocks play at the exact rate; otherwise the clock starts now.
  if (state_.active || t - state_.next_sample >= Period() || state_.next_sample > t + Period()) {
    state_.next_sample = t;
  }
  state_.active = true;
  state_.bits16 = bits16;
  state_.is_signed = is_signed;
  state_.auto_init = auto_init;
  state_.block_samples = samples;
  state_.remaining = samples;
  // A new transfer ends the pause of its kind.
  (bits16 ? state_.pause16 : state_.pause8) = false;
}

MachineTime Sb16::NextEvent() const noexcept {
  if (!state_.active || Paused()) return Pit::kNever;
  return static_cast<MachineTime>(
      std::ceil(state_.next_sample + static_cast<double>(state_.remaining) * Period()));
}

void Sb16::RunUntil(MachineTime now) noexcept {
  const double t = static_cast<double>(now);
  const double period = Period();
  while (state_.active && state_.next_sample < t) {
    const bool paused = Paused();
    if (!paused && state_.remaining == 0) break;  // waiting for Fire
    auto due = static_cast<std::uint32_t>(
        std::min(std::ceil((t - state_.next_sample) / period), double{kChunk}));
    due = std::max(due, 1u);
    if (!paused) due = std::min(due, state_.remaining);
    Produce(due, !paused);
    state_.next_sample += due * period;
  }
}

void Sb16::Produce(std::uint32_t n, bool consume) noexcept {
  frames_.resize(2 * std::size_t{n});
  std::size_t played = 0;  // frames with a sample; the rest are silent
  if (consume) {
    // Bytes per frame.
    const std::size_t width = (state_.bits16 ? 2 : 1) * (state_.stereo ? 2 : 1);
    dma_bytes_.resize(width * n);
    const int channel = state_.bits16 ? config_.dma16 : config_.dma8;
    const std::size_t got = machine_.dma.Read(channel, dma_bytes_.data(), dma_bytes_.size());
    // Only what the channel delivered is played: a masked or exhausted channel stalls the
    // block, which then neither ends nor interrupts until the channel serves it again.
    state_.remaining -= static_cast<std::uint32_t>(got / width);
    if (state_.speaker) {
      played = got / width;
      const std::uint8_t* in = dma_bytes_.data();
      std::int16_t* out = frames_.data();
      // Unsigned samples are signed ones with the top bit flipped.
      const std::uint16_t flip16 = state_.is_signed ? 0 : 0x8000;
      const std::uint8_t flip8 = state_.is_signed ? 0 : 0x80;
      const auto sample16 = [in, flip16](std::size_t k) {
        return static_cast<std::int16_t>((in[2 * k] | in[2 * k + 1] << 8) ^ flip16);
      };
      const auto sample8 = [in, flip8](std::size_t k) {
        return static_cast<std::int16_t>(static_cast<std::int8_t>(in[k] ^ flip8) * 256);
      };
      if (state_.stereo) {
        if (state_.bits16) {
          ToFrames<1>(2 * played, out, sample16);
        } else {
          ToFrames<1>(2 * played, out, sample8);
        }
      } else if (state_.bits16) {
        ToFrames<2>(played, out, sample16);
      } else {
        ToFrames<2>(played, out, sample8);
      }
    }
  }
  std::fill(frames_.begin() + static_cast<std::ptrdiff_t>(2 * played), frames_.end(),
            std::int16_t{0});
  machine_.audio.Push(frames_.data(), n, RateHz());
}

void Sb16::Fire() noexcept {
  if (!state_.active) return;
  if (state_.remaining > 0 && !Paused()) {  // rounding left a sample short of the end
    const std::uint32_t rest = state_.remaining;
    Produce(rest, true);
    state_.next_sample += rest * Period();
    if (state_.remaining > 0) return;  // stalled on its DMA channel: the block goes on
  }
  // The line stays raised until the driver acknowledges at its port: a block that ends
  // before then makes no new edge, so the controller sees no new interrupt.
  const bool line_raised = state_.irq8_pending || state_.irq16_pending;
  if (state_.bits16) {
    state_.irq16_pending = true;
  } else {
    state_.irq8_pending = true;
  }
  if (!line_raised) machine_.pic.Raise(config_.irq);
  if (state_.auto_init) {
    state_.remaining = state_.block_samples;
  } else {
    state_.active = false;
  }
}

void InstallSb16(Machine& machine) {
  const Sb16Config config = machine.Config().sound_blaster;
  if (config.port == 0) return;
  machine.sb16 = std::make_unique<Sb16>(machine, config);
  Sb16* dsp = machine.sb16.get();
  Machine* m = &machine;
  machine.ports.Map({config.port, static_cast<std::uint16_t>(config.port + Sb16::kAck16),
                     [dsp, m](std::uint16_t p) noexcept {
                       const auto lock = m->LockDevices();
                       return dsp->In(p, m->Now());
                     },
                     [dsp, m](std::uint16_t p, std::uint8_t v) noexcept {
                       const auto lock = m->LockDevices();
                       dsp->Out(p, v, m->Now());
                     }});
}

}  // namespace korvai::pc
