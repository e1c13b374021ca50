#include "pc/gf1.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

#include "pc/fast_paths.h"
#include "pc/gf1_synth.h"
#include "pc/machine.h"

namespace korvai::pc {

namespace {

static_assert(Gf1::kDramBytes == gf1::kDramBytes);
constexpr std::uint32_t kDramMask = Gf1::kDramBytes - 1;
constexpr std::uint32_t kAddressMask = 0x1FFFFFFF;  // 20 address bits, 9 fraction bits
constexpr std::size_t kChunk = 4096;  // frames rendered per pass, bounding the buffers
// Every voice at full volume would overflow 16 bits many times over; the sum is scaled by a
// quarter, so a handful of loud voices stays clear of clipping.
constexpr int kHeadroomShift = 2;
// A scope shows a voice as the output hears it, left and right averaged.
static_assert(gf1::kScopeShift == kHeadroomShift + 1);
constexpr std::int64_t kMicrosecondsPerSecond = 1000000;

// The IRQ line of each latch code; 0 selects none.
constexpr std::array<int, 8> kLatchIrq = {-1, 2, 5, 3, 7, 11, 12, 15};

// Amplitude of each 12-bit volume in 16.16: (256 + mantissa) x 2^exponent / 2^8, so 0FFFh is
// just under 1 and every 256 steps halve it.
const std::array<std::int32_t, 4096>& VolumeTable() {
  static const std::array<std::int32_t, 4096> table = [] {
    std::array<std::int32_t, 4096> t{};
    for (int v = 1; v < 4096; ++v) t[v] = ((256 + (v & 0xFF)) << (v >> 8)) >> 8;
    return t;  // 0 is silence
  }();
  return table;
}

// Left and right gains of each pan position in 1.15, of constant power.
struct PanGains {
  std::array<std::int32_t, 16> left{};
  std::array<std::int32_t, 16> right{};
};
const PanGains& Pan() {
  static const PanGains gains = [] {
    PanGains g;
    for (int p = 0; p < 16; ++p) {
      const double angle = p * std::numbers::pi / 30.0;
      g.left[p] = static_cast<std::int32_t>(std::lround(32767.0 * std::cos(angle)));
      g.right[p] = static_cast<std::int32_t>(std::lround(32767.0 * std::sin(angle)));
    }
    return g;
  }();
  return gains;
}

bool IsWide(std::uint8_t voice_register) {
  switch (voice_register) {
    case Gf1::kFrequency:
    case Gf1::kLoopStartHigh:
    case Gf1::kLoopStartLow:
    case Gf1::kLoopEndHigh:
    case Gf1::kLoopEndLow:
    case Gf1::kVolume:
    case Gf1::kAddressHigh:
    case Gf1::kAddressLow:
      return true;
    default:
      return false;
  }
}

std::uint16_t SetByte(std::uint16_t word, bool high_byte, std::uint8_t value) {
  return high_byte ? static_cast<std::uint16_t>((word & 0x00FF) | value << 8)
                   : static_cast<std::uint16_t>((word & 0xFF00) | value);
}

// An address register pair as one 20.9 value: the high register holds bits 28..16.
std::uint32_t SetAddressHalf(std::uint32_t address, bool high_half, bool high_byte,
                             std::uint8_t value) {
  if (high_half) {
    const auto half = SetByte(static_cast<std::uint16_t>(address >> 16), high_byte, value);
    return (std::uint32_t{half} & 0x1FFF) << 16 | (address & 0xFFFF);
  }
  const auto half = SetByte(static_cast<std::uint16_t>(address), high_byte, value);
  return (address & 0xFFFF0000) | half;
}

std::uint16_t RampDivider(std::uint8_t rate) {
  return static_cast<std::uint16_t>(1u << (3 * (rate >> 6)));  // 1, 8, 64 or 512 frames
}

}  // namespace

Gf1::Gf1(Machine& machine, std::uint16_t base_port)
    : machine_(machine), base_port_(base_port), dram_(kDramBytes + gf1::kDramSlack, 0) {}

std::uint32_t Gf1::DramAddress() const {
  return (std::uint32_t{dram_address_high_} << 16 | dram_address_low_) & kDramMask;
}

double Gf1::RateHz() const {
  return static_cast<double>(kVoiceSlotsHz) / active_voices_;
}

int Gf1::IrqLine() const {
  return kLatchIrq[irq_latch_ & 7];
}

bool Gf1::DacOn() const {
  return (reset_ & 3) == 3;
}

// The voices play on between port accesses; they are caught up only where an access could
// see or change what they play: a voice register that moves as the voice plays or ramps read
// back, a write to a voice register, the active voices, the reset register, the mix control
// or the DRAM. Selecting a voice or register, the timer and IRQ ports and DRAM reads leave them be,
// so they play in long stretches rather than one per timer interrupt.
bool Gf1::ReadSeesVoices(std::uint16_t offset) const {
  if (offset != kDataLow && offset != kDataHigh) return false;
  const Voice& v = voices_[selected_voice_ & (kVoices - 1)];
  switch (selected_register_) {
    case kReadBack + kVoiceControl:  // the stop and direction bits move as the voice plays
    case kReadBack + kAddressHigh:
    case kReadBack + kAddressLow:
      return Running(v);
    case kReadBack + kVolume:  // the volume and the ramp's own bits move as it ramps
    case kReadBack + kRampControl:
      return Ramping(v);
    default:
      return false;
  }
}

bool Gf1::WriteChangesVoices(std::uint16_t offset) const {
  switch (offset) {
    case kVoiceSelect:
    case kRegisterSelect:
    case kTimerControl:
    case kTimerData:
    case kIrqDmaLatch:
    case kRegisterControl:
      return false;
    case kDataLow:
    case kDataHigh:
      return selected_register_ <= kActiveVoices || selected_register_ == kReset;
    default:
      return true;
  }
}

std::uint8_t Gf1::In(std::uint16_t port, MachineTime now) noexcept {
  return InAt(static_cast<std::uint16_t>(port - base_port_), now);
}

void Gf1::Out(std::uint16_t port, std::uint8_t value, MachineTime now) noexcept {
  OutAt(static_cast<std::uint16_t>(port - base_port_), value, now);
}

[[gnu::always_inline]] inline std::uint8_t Gf1::InAt(std::uint16_t offset,
                                                     MachineTime now) noexcept {
  if (!fast_paths.lazy_gf1 || ReadSeesVoices(offset)) RunUntil(now);
  switch (offset) {
    case kIrqStatus:
      return irq_status_;
    case kMidiControl:
      return 0;  // nothing received, nothing to send
    case kVoiceSelect:
      return selected_voice_;
    case kRegisterSelect:
      return selected_register_;
    case kDataLow:
      return ReadRegister(false);
    case kDataHigh:
      return ReadRegister(true);
    case kDramData:
      return dram_[DramAddress()];
    default:
      return 0xFF;  // ports the model does not have float
  }
}

[[gnu::always_inline]] inline void Gf1::OutAt(std::uint16_t offset, std::uint8_t value,
                                              MachineTime now) noexcept {
  if (!fast_paths.lazy_gf1 || WriteChangesVoices(offset)) RunUntil(now);
  switch (offset) {
    case kMixControl:
      mix_control_ = value;
      UpdateIrq();
      break;
    case kTimerControl:
      timer_index_ = value;
      break;
    case kTimerData:
      // Bit 7 only clears flags; otherwise bit 0 runs timer 1, which keeps its phase when it
      // was running already.
      if (timer_index_ == 4 && (value & 0x80) == 0) {
        const bool run = (value & 1) != 0;
        if (run && !timer1_running_) {
          timer_origin_ = now;
          timer_elapsed_us_ = (256 - timer1_count_) * kTimer1UnitUs;
        }
        timer1_running_ = run;
      }
      break;
    case kIrqDmaLatch:
      // With the register control at 0 the mix control's bit 6 picks the latch; the DMA latch
      // has nothing to steer here.
      if (register_control_ == 0 && (mix_control_ & kSelectIrqLatch) != 0) {
        irq_latch_ = value;
        UpdateIrq();
      }
      break;
    case kRegisterControl:
      register_control_ = value;
      break;
    case kVoiceSelect:
      selected_voice_ = value;
      break;
    case kRegisterSelect:
      selected_register_ = value;
      break;
    case kDataLow:
      WriteRegister(false, value);
      break;
    case kDataHigh:
      WriteRegister(true, value);
      break;
    case kDramData:
      dram_[DramAddress()] = value;
      break;
    default:
      break;
  }
}

[[gnu::always_inline]] inline void Gf1::WriteRegister(bool high_byte, std::uint8_t value) {
  const std::uint8_t reg = selected_register_;
  if (reg < kActiveVoices) {
    WriteVoiceRegister(voices_[selected_voice_ & (kVoices - 1)], reg, high_byte, value);
    return;
  }
  if (reg == kDramAddressLow) {
    dram_address_low_ = SetByte(dram_address_low_, high_byte, value);
    return;
  }
  // Every other register is 8 bits wide and takes its value at the high data port.
  if (!high_byte) return;
  switch (reg) {
    case kActiveVoices:
      SetActiveVoices((value & 0x3F) + 1);
      break;
    case kDramAddressHigh:
      dram_address_high_ = value;
      break;
    case kTimerEnable:
      timer_enable_ = value;
      if ((value & kTimer1Irq) == 0) irq_status_ &= static_cast<std::uint8_t>(~kTimer1Irq);
      UpdateIrq();
      break;
    case kTimer1Count:
      timer1_count_ = value;  // takes effect at the next reload
      break;
    case kReset:
      reset_ = value;
      if ((value & 1) == 0) ResetChip();
      UpdateIrq();
      break;
    default:
      break;  // DMA and sampling control: nothing to do here
  }
}

[[gnu::always_inline]] inline void Gf1::WriteVoiceRegister(Voice& v, std::uint8_t reg,
                                                           bool high_byte, std::uint8_t value) {
  if (IsWide(reg)) {
    switch (reg) {
      case kFrequency:
        v.frequency = SetByte(v.frequency, high_byte, value);
        break;
      case kLoopStartHigh:
      case kLoopStartLow:
        v.loop_start = SetAddressHalf(v.loop_start, reg == kLoopStartHigh, high_byte, value);
        break;
      case kLoopEndHigh:
      case kLoopEndLow:
        v.loop_end = SetAddressHalf(v.loop_end, reg == kLoopEndHigh, high_byte, value);
        break;
      case kVolume:
        v.volume = SetByte(v.volume, high_byte, value);
        break;
      default:
        v.address = SetAddressHalf(v.address, reg == kAddressHigh, high_byte, value);
        break;
    }
    return;
  }
  if (!high_byte) return;
  // Writing the stop bit stops at once, so the stopped bit reads back with it.
  const auto control = [value] {
    const std::uint8_t c = value & 0x7F;
    return static_cast<std::uint8_t>((c & kStop) != 0 ? c | kStopped : c);
  };
  switch (reg) {
    case kVoiceControl:
      v.control = control();
      break;
    case kRampRate:
      v.ramp_rate = value;
      break;
    case kRampStart:
      v.ramp_start = value;
      break;
    case kRampEnd:
      v.ramp_end = value;
      break;
    case kPan:
      v.pan = value & 0x0F;
      break;
    case kRampControl:
      v.ramp_control = control();
      if (Ramping(v)) v.ramp_wait = RampDivider(v.ramp_rate);
      break;
    default:
      break;
  }
}

std::uint16_t Gf1::VoiceRegister(const Voice& v, std::uint8_t reg) const {
  switch (reg) {
    case kVoiceControl:
      return v.control;
    case kFrequency:
      return v.frequency;
    case kLoopStartHigh:
      return static_cast<std::uint16_t>(v.loop_start >> 16);
    case kLoopStartLow:
      return static_cast<std::uint16_t>(v.loop_start);
    case kLoopEndHigh:
      return static_cast<std::uint16_t>(v.loop_end >> 16);
    case kLoopEndLow:
      return static_cast<std::uint16_t>(v.loop_end);
    case kRampRate:
      return v.ramp_rate;
    case kRampStart:
      return v.ramp_start;
    case kRampEnd:
      return v.ramp_end;
    case kVolume:
      return v.volume;
    case kAddressHigh:
      return static_cast<std::uint16_t>(v.address >> 16);
    case kAddressLow:
      return static_cast<std::uint16_t>(v.address);
    case kPan:
      return v.pan;
    case kRampControl:
      return v.ramp_control;
    default:
      return 0;
  }
}

[[gnu::always_inline]] inline std::uint8_t Gf1::ReadRegister(bool high_byte) const {
  const std::uint8_t reg = selected_register_;
  if (reg >= kReadBack && reg < kReadBack + kActiveVoices) {
    const std::uint8_t voice_register = reg - kReadBack;
    const std::uint16_t value =
        VoiceRegister(voices_[selected_voice_ & (kVoices - 1)], voice_register);
    if (!IsWide(voice_register)) return high_byte ? static_cast<std::uint8_t>(value) : 0;
    return static_cast<std::uint8_t>(high_byte ? value >> 8 : value);
  }
  if (reg == kDramAddressLow) {
    return static_cast<std::uint8_t>(high_byte ? dram_address_low_ >> 8 : dram_address_low_);
  }
  if (!high_byte) return 0;
  switch (reg) {
    case kReadBack + kActiveVoices:
      return static_cast<std::uint8_t>(0xC0 | (active_voices_ - 1));
    case kReadBack + 0x0F:
      return 0xE0;  // no voice has an interrupt pending
    case kDramAddressHigh:
      return dram_address_high_;
    case kTimerEnable:
      return timer_enable_;
    case kTimer1Count:
      return timer1_count_;
    case kReset:
      return reset_;
    default:
      return 0;
  }
}

void Gf1::SetActiveVoices(int count) noexcept {
  count = std::clamp(count, kMinActiveVoices, kVoices);
  if (count == active_voices_) return;
  // The next frame keeps its time; the frames after it follow at the new rate.
  frame_origin_ = FrameTime(frames_done_);
  frames_done_ = 0;
  active_voices_ = count;
}

// The voices stop; what their registers hold stays, as drivers set them all afterwards.
void Gf1::ResetChip() noexcept {
  for (Voice& v : voices_) {
    v.control = kStopped | kStop;
    v.ramp_control = kStopped | kStop;
  }
  SetActiveVoices(kMinActiveVoices);
  timer1_running_ = false;
  timer_enable_ = 0;
  irq_status_ = 0;
}

void Gf1::UpdateIrq() noexcept {
  const bool level =
      irq_status_ != 0 && (reset_ & 4) != 0 && (mix_control_ & kLatchesOn) != 0 && IrqLine() >= 0;
  // The controller sees an edge: a status still set raises nothing new.
  if (level && !irq_line_) machine_.pic.Raise(IrqLine());
  irq_line_ = level;
}

MachineTime Gf1::FrameTime(std::int64_t frame) const {
  const std::int64_t a = kMasterClockHz * active_voices_;
  return frame_origin_ + (frame * a + kVoiceSlotsHz - 1) / kVoiceSlotsHz;
}

MachineTime Gf1::NextEvent() const noexcept {
  if (!timer1_running_ || (reset_ & 1) == 0) return Pit::kNever;
  const std::int64_t ticks =
      (timer_elapsed_us_ * kMasterClockHz + kMicrosecondsPerSecond - 1) / kMicrosecondsPerSecond;
  return timer_origin_ + ticks;
}

void Gf1::Fire() noexcept {
  timer_elapsed_us_ += (256 - timer1_count_) * kTimer1UnitUs;
  if ((timer_enable_ & kTimer1Irq) != 0) {
    irq_status_ |= kTimer1Irq;
    UpdateIrq();
  }
}

void Gf1::CatchUp(MachineTime now) noexcept {
  now_ = now;
  // Frames k with FrameTime(k) < now are due.
  const std::int64_t span = now - frame_origin_;
  if (span <= 0) return;
  const std::int64_t due =
      (span - 1) * kVoiceSlotsHz / (kMasterClockHz * active_voices_) + 1 - frames_done_;
  if (due <= 0) return;
  if ((reset_ & 1) == 0) {  // held in reset: nothing runs
    frames_done_ += due;
    return;
  }
  for (std::int64_t left = due; left > 0;) {
    const auto n = static_cast<std::size_t>(std::min<std::int64_t>(left, kChunk));
    Render(n);
    frames_done_ += static_cast<std::int64_t>(n);
    left -= static_cast<std::int64_t>(n);
  }
}

void Gf1::Render(std::size_t frames) {
  mix_.assign(2 * frames, 0);
  for (int i = 0; i < active_voices_; ++i) {
    Voice& v = voices_[i];
    const bool sounding = Running(v) || Ramping(v);
    if (!scopes_on_) {
      if (sounding) RenderVoice(v, mix_.data(), frames, nullptr);
    } else if (!sounding) {
      AppendScope(i, nullptr, frames);
    } else if (scope_at_[i] + frames <= kScopeFrames) {
      // The scope takes what the synthesis adds to the mix, frame by frame as it goes: into
      // its ring where the frames fit before the ring's end, as they mostly do.
      scope_silence_[i] = 0;
      RenderVoice(v, mix_.data(), frames,
                  scopes_.data() + std::size_t(i) * kScopeFrames + scope_at_[i]);
      scope_at_[i] = (scope_at_[i] + frames) % kScopeFrames;
    } else {
      voice_scope_.resize(frames);
      RenderVoice(v, mix_.data(), frames, voice_scope_.data());
      AppendScope(i, voice_scope_.data(), frames);
    }
  }
  if (!DacOn()) return;
  frames_.resize(2 * frames);
  if ((mix_control_ & kLineOutOff) != 0) {
    std::fill(frames_.begin(), frames_.end(), std::int16_t{0});
  } else {
    gf1::ClipToPcm16(mix_.data(), 2 * frames, kHeadroomShift, frames_.data());
  }
  machine_.audio.Push(frames_.data(), frames, RateHz());
}

void Gf1::SetScopes(bool on) {
  scopes_on_ = on;
  if (on && scopes_.empty()) {
    scopes_.assign(std::size_t{kVoices} * kScopeFrames, 0);
    voice_scope_.reserve(kChunk);
  }
}

std::uint16_t Gf1::CopyScope(int voice, std::span<std::int16_t, kScopeFrames> out) const {
  if (scopes_.empty() || voice < 0 || voice >= kVoices) {
    std::fill(out.begin(), out.end(), std::int16_t{0});
    return 0;
  }
  const std::int16_t* ring = scopes_.data() + std::size_t(voice) * kScopeFrames;
  const std::size_t at = scope_at_[voice];
  std::copy(ring + at, ring + kScopeFrames, out.begin());
  std::copy(ring, ring + at, out.begin() + static_cast<std::ptrdiff_t>(kScopeFrames - at));
  int peak = 0;
  for (const std::int16_t s : out) peak = std::max(peak, std::abs(int{s}));
  return static_cast<std::uint16_t>(peak);
}

// The voice's frames as the output hears them (before clipping), left and right averaged;
// nullptr for silence. Only the last kScopeFrames stay.
void Gf1::AppendScope(int index, const std::int16_t* mono, std::size_t frames) {
  std::size_t& silence = scope_silence_[index];
  if (mono == nullptr) {
    if (silence == kScopeFrames) return;  // nothing but silence to move
    silence = std::min(kScopeFrames, silence + frames);
  } else {
    silence = 0;
  }
  std::int16_t* ring = scopes_.data() + std::size_t(index) * kScopeFrames;
  std::size_t& at = scope_at_[index];
  if (frames > kScopeFrames) {
    if (mono != nullptr) mono += frames - kScopeFrames;
    frames = kScopeFrames;
  }
  while (frames > 0) {
    const std::size_t n = std::min(frames, kScopeFrames - at);
    if (mono == nullptr) {
      std::fill_n(ring + at, n, std::int16_t{0});
    } else {
      std::copy_n(mono, n, ring + at);
      mono += n;
    }
    at = (at + n) % kScopeFrames;
    frames -= n;
  }
}

void Gf1::RenderVoice(Voice& v, std::int32_t* mix, std::size_t frames, std::int16_t* scope) {
  std::size_t done = 0;
  while (done < frames && (Running(v) || Ramping(v))) {
    const bool ramping = Ramping(v);
    std::size_t n = frames - done;
    if (ramping) n = std::min<std::size_t>(n, v.ramp_wait);
    if (Running(v)) {
      const std::size_t played =
          Synthesise(v, mix + 2 * done, n, scope == nullptr ? nullptr : scope + done);
      if (played < n && scope != nullptr) {
        std::fill(scope + done + played, scope + done + n, std::int16_t{0});
      }
    } else if (scope != nullptr) {
      std::fill(scope + done, scope + done + n, std::int16_t{0});
    }
    if (ramping) {
      v.ramp_wait = static_cast<std::uint16_t>(v.ramp_wait - n);
      if (v.ramp_wait == 0) {
        StepRamp(v);
        v.ramp_wait = RampDivider(v.ramp_rate);
      }
    }
    done += n;
  }
  if (scope != nullptr) std::fill(scope + done, scope + frames, std::int16_t{0});
}

std::size_t Gf1::Synthesise(Voice& v, std::int32_t* mix, std::size_t frames, std::int16_t* scope) {
  const std::int32_t amplitude = VolumeTable()[v.volume >> 4];
  const std::int32_t left = amplitude * Pan().left[v.pan] >> 16;
  const std::int32_t right = amplitude * Pan().right[v.pan] >> 16;
  const std::uint8_t* dram = dram_.data();
  const std::uint32_t step = v.frequency >> 1;  // the lowest bit of the frequency is unused
  const std::uint32_t start = v.loop_start;
  const std::uint32_t end = v.loop_end;
  std::uint32_t address = v.address;
  std::size_t done = 0;
  while (done < frames) {
    const bool down = (v.control & kDecreasing) != 0;
    // Frames until the address meets the boundary ahead: these need no check.
    std::size_t n = frames - done;
    if (step != 0) {
      const std::uint32_t room =
          down ? (address > start ? address - start : 0) : (end > address ? end - address : 0);
      // Mostly the boundary lies beyond this call's frames, and no division is needed.
      if (std::uint64_t{n} * step > room) n = room == 0 ? 1 : (room + step - 1) / step;
    }
    const std::uint32_t delta = down ? 0u - step : step;  // wraps: address - step
    std::int32_t* out = mix + 2 * done;
    for (std::size_t first = 0; first < n; first += gf1::kStretchFrames) {
      const std::size_t m = std::min<std::size_t>(n - first, gf1::kStretchFrames);
      gf1::AddStretch(dram, address, delta, m, left, right, out + 2 * first,
                      scope == nullptr ? nullptr : scope + done + first);
      address += static_cast<std::uint32_t>(m) * delta;
    }
    done += n;
    if (step == 0) break;
    if (!down) {
      if (address < end) continue;
      const std::uint32_t over = address - end;
      if ((v.control & kLoop) == 0) {
        v.address = end;
        v.control |= kStopped;
        return done;
      }
      if ((v.control & kBidirectional) != 0) {
        address = end - std::min(over, end);
        v.control |= kDecreasing;
      } else {
        const std::uint32_t length = end > start ? end - start : 0;
        address = length == 0 ? start : start + over % length;
      }
    } else {
      if (address > start && address <= kAddressMask) continue;
      const std::uint32_t under = start - address;  // how far past the start, modulo 2^32
      if ((v.control & kLoop) == 0) {
        v.address = start;
        v.control |= kStopped;
        return done;
      }
      if ((v.control & kBidirectional) != 0) {
        address = (start + under) & kAddressMask;
        v.control &= static_cast<std::uint8_t>(~kDecreasing);
      } else {
        const std::uint32_t length = end > start ? end - start : 0;
        address = length == 0 ? end : end - under % length;
      }
    }
  }
  v.address = address;
  return frames;
}

void Gf1::StepRamp(Voice& v) {
  const std::int32_t step = (v.ramp_rate & 0x3F) << 4;  // in units of the 12-bit volume
  std::int32_t volume = v.volume;
  if ((v.ramp_control & kDecreasing) != 0) {
    const std::int32_t floor = v.ramp_start << 8;
    volume -= step;
    if (volume <= floor) {
      volume = floor;
      v.ramp_control |= kStopped;
    }
  } else {
    const std::int32_t ceiling = v.ramp_end << 8;
    volume += step;
    if (volume >= ceiling) {
      volume = ceiling;
      v.ramp_control |= kStopped;
    }
  }
  v.volume = static_cast<std::uint16_t>(volume);
}

// Each port of the card has handlers of its own, in which the port's case is all that is
// left of InAt and OutAt: a driver's access reaches its port's code by one call whose target
// never changes, rather than through a jump on the port number that the processor cannot
// foresee as the driver moves between the select and data ports.
template <std::uint16_t kOffset>
void Gf1::MapPort(Machine& machine) {
  Gf1* chip = this;
  Machine* m = &machine;
  const auto port = static_cast<std::uint16_t>(base_port_ + kOffset);
  machine.ports.Map({port, port,
                     [chip, m](std::uint16_t) noexcept {
                       const auto lock = m->LockDevices();
                       return chip->InAt(kOffset, m->Now());
                     },
                     [chip, m](std::uint16_t, std::uint8_t v) noexcept {
                       const auto lock = m->LockDevices();
                       chip->OutAt(kOffset, v, m->Now());
                     }});
}

template <std::uint16_t... kOffsets>
void Gf1::MapPorts(Machine& machine, std::integer_sequence<std::uint16_t, kOffsets...>) {
  (MapPort<kOffsets>(machine), ...);
}

void InstallGf1(Machine& machine) {
  const std::uint16_t base = machine.Config().gus_port;
  if (base == 0) return;
  machine.gf1 = std::make_unique<Gf1>(machine, base);
  Gf1& chip = *machine.gf1;
  // base .. base + 0Fh and base + 100h .. base + 107h.
  chip.MapPorts(machine, std::make_integer_sequence<std::uint16_t, Gf1::kRegisterControl + 1>());
  chip.MapPorts(machine, std::integer_sequence<std::uint16_t, 0x100, 0x101, 0x102, 0x103, 0x104,
                                               0x105, 0x106, 0x107>());
}

}  // namespace korvai::pc
