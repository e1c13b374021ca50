// The emulated PC as one object: memory, ports, the interrupt system, the devices and the
// clock that drives them. There is one machine at a time; Boot makes a fresh one.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pc/audio_sink.h"
#include "pc/clock.h"
#include "pc/device_lock.h"
#include "pc/dma.h"
#include "pc/dos.h"
#include "pc/ems.h"
#include "pc/far_ptr.h"
#include "pc/gf1.h"
#include "pc/keyboard.h"
#include "pc/memory.h"
#include "pc/pic.h"
#include "pc/pit.h"
#include "pc/ports.h"
#include "pc/regs.h"
#include "pc/sb16.h"
#include "pc/vga.h"
#include "pc/xms.h"

namespace korvai::pc {

struct MachineConfig {
  // The host folder that stands for the current directory of the program.
  std::filesystem::path current_directory = ".";
  // Files the program opens from memory rather than from the current directory: a name as
  // DOS spells it (any letter case) and the file's bytes, shared and never written.
  std::vector<std::pair<std::string, std::shared_ptr<const std::vector<std::uint8_t>>>>
      memory_files;
  // The program's environment, in order.
  std::vector<std::pair<std::string, std::string>> environment;
  // Receives the console's text converted to UTF-8; nothing is shown when empty.
  std::function<void(std::string_view utf8)> console_output;
  // Expanded memory behind interrupt 67h; 0 means no EMS driver.
  std::uint32_t ems_bytes = 8u << 20;
  // Extended memory offered by the XMS driver; 0 means no driver.
  std::uint32_t xms_bytes = 15u << 20;
  // Base port of the UltraSound card; 0 means none is fitted.
  std::uint16_t gus_port = 0x240;
  // The Sound Blaster 16; a port of 0 means none is fitted.
  Sb16Config sound_blaster;
};

// A native routine reachable through a far pointer: an interrupt handler, an exit procedure,
// a driver entry point.
using NativeRoutine = std::function<void(Regs&)>;

class Machine {
 public:
  explicit Machine(MachineConfig config);
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // Gives the routine an address in the BIOS segment, from which far calls and interrupt
  // vectors reach it.
  FarPtr RegisterRoutine(NativeRoutine routine);
  // Calls the routine at the address; an address with no routine behind it returns at once.
  void CallFar(FarPtr address, Regs& regs);

  FarPtr GetVector(std::uint8_t vector) const;
  void SetVector(std::uint8_t vector, FarPtr handler);
  void Interrupt(std::uint8_t vector, Regs& regs) { CallFar(GetVector(vector), regs); }

  // Runs the devices for the given span of machine time; the interrupts they raise run
  // their handlers on the calling thread.
  void Advance(MachineTime duration);
  // Safe to read from any thread: the clock as of the last step of Advance.
  MachineTime Now() const { return published_now_.load(std::memory_order_relaxed); }

  // The interrupt flag. Disabling takes the machine's lock, so handlers on another thread
  // wait; requests raised meanwhile are delivered when the last guard is released.
  void DisableInterrupts() noexcept;
  void EnableInterrupts();
  // sti inside an interrupt handler: from here on the handler can be interrupted by lines
  // of higher priority (the controllers' in-service bits hold back its own and lower ones).
  void EnableInterruptsInHandler();

  // The lock Advance holds: device ports reached from the foreground take it, so a port
  // access never meets a device halfway through Advance on another thread.
  std::unique_lock<DeviceLock> LockDevices() { return std::unique_lock(lock_); }

  // A key's scan code reaches port 60h and raises IRQ 1.
  void KeyEvent(std::uint8_t scan_code);

  // One read of a busy wait: the program polls what only time changes (the BIOS tick count)
  // and the machine lets the time of that read pass. On its own it advances the clock a
  // little; a host whose machine is clocked from elsewhere (an audio callback, the wall
  // clock) sets a hook that waits instead. The program never advances the clock itself.
  void BusyWaitPoll();
  void SetBusyWaitHook(std::function<void()> hook) { busy_wait_hook_ = std::move(hook); }

  // The frame hook: called by the program after every frame it draws.
  void SetFrameHook(std::function<void()> hook) { frame_hook_ = std::move(hook); }
  void PresentFrame();

  const MachineConfig& Config() const { return config_; }

  Memory memory;
  Ports ports;
  Pic pic;
  Pit pit;
  Vga vga{memory};
  Keyboard keyboard;
  Dos dos;
  Dma dma{memory};
  // Where the sound devices' output goes; the host reads it.
  AudioSink audio;
  // Devices that a configuration may leave out; each is created by its Install function.
  std::unique_ptr<Ems> ems;
  std::unique_ptr<Xms> xms;
  std::unique_ptr<Gf1> gf1;
  std::unique_ptr<Sb16> sb16;

 private:
  void MapPorts();
  void DeliverPending();

  MachineConfig config_;
  DeviceLock lock_;
  int disable_depth_ = 0;
  bool in_handler_ = false;
  MachineTime now_ = 0;
  std::atomic<MachineTime> published_now_{0};
  std::vector<NativeRoutine> routines_;
  std::function<void()> frame_hook_;
  std::function<void()> busy_wait_hook_;
};

namespace detail {
extern Machine* current_machine;  // Boot's latest; every port access of the program reads it
}

// The current machine. Boot replaces it with a fresh one in the state DOS hands to a program.
inline Machine& TheMachine() {
  return *detail::current_machine;
}
Machine& Boot(MachineConfig config);

// Shorthands for the program's code, which speaks to the current machine.
inline Memory& Mem() {
  return TheMachine().memory;
}
inline std::uint8_t In8(std::uint16_t port) {
  return TheMachine().ports.In8(port);
}
inline std::uint16_t In16(std::uint16_t port) {
  return TheMachine().ports.In16(port);
}
inline void Out8(std::uint16_t port, std::uint8_t v) {
  TheMachine().ports.Out8(port, v);
}
inline void Out16(std::uint16_t port, std::uint16_t v) {
  TheMachine().ports.Out16(port, v);
}
inline void Int(std::uint8_t vector, Regs& regs) {
  TheMachine().Interrupt(vector, regs);
}
inline FarPtr GetIntVec(std::uint8_t vector) {
  return TheMachine().GetVector(vector);
}
inline void SetIntVec(std::uint8_t vector, FarPtr h) {
  TheMachine().SetVector(vector, h);
}

// cli ... restore, as a scope.
class InterruptsOff {
 public:
  InterruptsOff() { TheMachine().DisableInterrupts(); }
  ~InterruptsOff() { TheMachine().EnableInterrupts(); }
  InterruptsOff(const InterruptsOff&) = delete;
  InterruptsOff& operator=(const InterruptsOff&) = delete;
};

}  // namespace korvai::pc
