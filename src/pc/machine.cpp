#include "pc/machine.h"

#include <algorithm>

#include "pc/bios.h"

namespace korvai::pc {

namespace {

constexpr std::uint16_t kRoutineBase = 0x1000;  // offsets in the BIOS segment for routines
// The time one poll of a busy wait lets pass when the machine keeps its own clock.
constexpr MachineTime kBusyWaitPollTime = SecondsToTime(0.001);
std::unique_ptr<Machine> g_machine;

}  // namespace

Machine* detail::current_machine = nullptr;

Machine::Machine(MachineConfig config) : config_(std::move(config)) {
  pic.Reset();
  pit.Reset(now_);
  MapPorts();
  InstallBios(*this);
  InstallEms(*this);
  InstallXms(*this);
  InstallGf1(*this);
  InstallDma(*this);
  InstallSb16(*this);
}

Machine::~Machine() = default;

// Which port handlers take the device lock, and why. The DMA controllers, the DSP and the GF1
// take it (in their Install functions): Advance runs them on whichever thread clocks the
// machine, so a foreground access must not meet one halfway through producing samples. The
// PIC and the PIT go without: the program reaches them only with interrupts off, which holds
// the same lock, or from a handler, which runs inside Advance under it. The VGA and the
// keyboard latch belong to the foreground (KeyEvent writes the latch under the lock; the
// program reads it as one byte).
void Machine::MapPorts() {
  ports.Map({Pic::kMasterCommand, Pic::kMasterData,
             [this](std::uint16_t p) noexcept { return pic.In(p); },
             [this](std::uint16_t p, std::uint8_t v) noexcept { pic.Out(p, v); }});
  ports.Map({Pic::kSlaveCommand, Pic::kSlaveData,
             [this](std::uint16_t p) noexcept { return pic.In(p); },
             [this](std::uint16_t p, std::uint8_t v) noexcept { pic.Out(p, v); }});
  ports.Map({Pit::kCounter0, Pit::kControl,
             [this](std::uint16_t p) noexcept { return pit.In(p, now_); },
             [this](std::uint16_t p, std::uint8_t v) noexcept { pit.Out(p, v, now_); }});
  ports.Map({Keyboard::kDataPort, Keyboard::kDataPort,
             [this](std::uint16_t) noexcept { return keyboard.last_scan_code; }, nullptr});
  ports.Map({Vga::kSeqIndex, Vga::kDacData, [this](std::uint16_t p) noexcept { return vga.In(p); },
             [this](std::uint16_t p, std::uint8_t v) noexcept { vga.Out(p, v); }});
  ports.Map({Vga::kCrtcIndex, Vga::kCrtcData,
             [this](std::uint16_t p) noexcept { return vga.In(p); },
             [this](std::uint16_t p, std::uint8_t v) noexcept { vga.Out(p, v); }});
}

FarPtr Machine::RegisterRoutine(NativeRoutine routine) {
  routines_.push_back(std::move(routine));
  return MakeFarPtr(kBiosRomSegment,
                    static_cast<std::uint16_t>(kRoutineBase + routines_.size() - 1));
}

void Machine::CallFar(FarPtr address, Regs& regs) {
  if (address.segment != kBiosRomSegment || address.offset < kRoutineBase) return;
  const std::size_t index = address.offset - kRoutineBase;
  if (index < routines_.size()) routines_[index](regs);
}

FarPtr Machine::GetVector(std::uint8_t vector) const {
  return memory.ReadFarPtr(MakeFarPtr(0, static_cast<std::uint16_t>(vector * 4)));
}

void Machine::SetVector(std::uint8_t vector, FarPtr handler) {
  // DOS writes a vector with interrupts off: a handler never runs from half of one.
  std::lock_guard guard(lock_);
  memory.WriteFarPtr(MakeFarPtr(0, static_cast<std::uint16_t>(vector * 4)), handler);
}

void Machine::DeliverPending() {
  if (disable_depth_ > 0 || in_handler_ || !pic.AnyRequest()) return;
  for (int vector = pic.Acknowledge(); vector >= 0; vector = pic.Acknowledge()) {
    // The CPU clears the interrupt flag on entry; the handler's iret sets it again.
    in_handler_ = true;
    Regs regs;
    Interrupt(static_cast<std::uint8_t>(vector), regs);
    in_handler_ = false;
  }
}

void Machine::Advance(MachineTime duration) {
  std::lock_guard guard(lock_);
  const MachineTime end = now_ + std::max<MachineTime>(duration, 0);
  for (;;) {
    // Events fall due in time order; those at the same moment are delivered by priority.
    MachineTime next = std::min(end, pit.NextEvent());
    if (sb16) next = std::min(next, sb16->NextEvent());
    if (gf1) next = std::min(next, gf1->NextEvent());
    now_ = std::max(now_, next);
    published_now_.store(now_, std::memory_order_relaxed);
    if (sb16) sb16->RunUntil(now_);
    if (pit.NextEvent() <= now_) {
      pit.Fire();
      pic.Raise(0);
    }
    if (sb16 && sb16->NextEvent() <= now_) sb16->Fire();
    if (gf1 && gf1->NextEvent() <= now_) gf1->Fire();
    DeliverPending();
    if (now_ >= end) break;
  }
  // The GF1's voices catch up here, or earlier when a port access needs them to.
  if (gf1) gf1->RunUntil(now_);
}

void Machine::DisableInterrupts() noexcept {
  lock_.lock();
  ++disable_depth_;
}

void Machine::EnableInterrupts() {
  if (--disable_depth_ == 0) DeliverPending();
  lock_.unlock();
}

void Machine::EnableInterruptsInHandler() {
  std::lock_guard guard(lock_);
  if (!in_handler_) return;
  in_handler_ = false;  // the handler's iret leaves it so; DeliverPending's loop resets it
  DeliverPending();
}

void Machine::KeyEvent(std::uint8_t scan_code) {
  std::lock_guard guard(lock_);
  keyboard.last_scan_code = scan_code;
  pic.Raise(1);
  DeliverPending();
}

void Machine::BusyWaitPoll() {
  if (busy_wait_hook_) {
    busy_wait_hook_();
  } else {
    Advance(kBusyWaitPollTime);
  }
}

void Machine::PresentFrame() {
  if (frame_hook_) frame_hook_();
}

Machine& Boot(MachineConfig config) {
  detail::current_machine = nullptr;
  g_machine.reset();  // the old machine's files close before the new one opens any
  g_machine = std::make_unique<Machine>(std::move(config));
  detail::current_machine = g_machine.get();
  dos::InitHeap();
  return *g_machine;
}

}  // namespace korvai::pc
