// I/O port space: each device claims a range of ports and answers reads and writes there.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace korvai::pc {

// The show's code awaits its frames through Asyncify in the WebAssembly build, which
// instruments every function whose calls might reach a wait, and an indirect call might: there
// a port access is a call of its own, which the build's list says never waits, so code that
// only writes ports is left as compiled.
#ifdef __EMSCRIPTEN__
#define KORVAI_PORT_ACCESS [[gnu::noinline]]
#else
#define KORVAI_PORT_ACCESS
#endif

// A port's handler: any callable that throws nothing, kept as its state and a function that
// calls it. A device's port access runs under the machine's lock and throws nothing (memory
// running out ends the program), and saying so lets the compiler call it as a plain call:
// a WebAssembly build passes every call that may throw through JavaScript.
template <class Result, class... Args>
class PortHandler {
 public:
  PortHandler() = default;
  PortHandler(std::nullptr_t) {}  // NOLINT(google-explicit-constructor): no handler
  template <class F>
  requires(!std::is_same_v<std::decay_t<F>, PortHandler>)
      PortHandler(F f)  // NOLINT(google-explicit-constructor): as std::function takes a lambda
      : state_(std::make_shared<F>(std::move(f))), call_(&Call<F>) {
    static_assert(std::is_nothrow_invocable_r_v<Result, F&, Args...>,
                  "a port handler throws nothing");
  }

  explicit operator bool() const { return call_ != nullptr; }
  Result operator()(Args... args) const noexcept { return call_(state_.get(), args...); }

 private:
  template <class F>
  static Result Call(void* state, Args... args) noexcept {
    return (*static_cast<F*>(state))(args...);
  }

  std::shared_ptr<void> state_;
  Result (*call_)(void* state, Args... args) noexcept = nullptr;
};

struct PortRange {
  std::uint16_t first = 0;
  std::uint16_t last = 0;
  PortHandler<std::uint8_t, std::uint16_t> in;         // port
  PortHandler<void, std::uint16_t, std::uint8_t> out;  // port, value
};

class Ports {
 public:
  // A port already claimed stays with the range that claimed it first.
  void Map(PortRange range);

  // Unclaimed ports read as FFh (a floating bus) and ignore writes.
  KORVAI_PORT_ACCESS std::uint8_t In8(std::uint16_t port) const noexcept {
    const PortRange* r = Find(port);
    return (r != nullptr && r->in) ? r->in(port) : 0xFF;
  }
  KORVAI_PORT_ACCESS void Out8(std::uint16_t port, std::uint8_t value) const noexcept {
    const PortRange* r = Find(port);
    if (r != nullptr && r->out) r->out(port, value);
  }
  // A 16-bit access is the low byte at the port and the high byte at port + 1, as on an
  // 8-bit device behind the ISA bus.
  std::uint16_t In16(std::uint16_t port) const noexcept {
    const std::uint8_t lo = In8(port);
    const std::uint8_t hi = In8(static_cast<std::uint16_t>(port + 1));
    return static_cast<std::uint16_t>(hi << 8 | lo);
  }
  void Out16(std::uint16_t port, std::uint16_t value) const noexcept {
    Out8(port, static_cast<std::uint8_t>(value));
    Out8(static_cast<std::uint16_t>(port + 1), static_cast<std::uint8_t>(value >> 8));
  }

 private:
  const PortRange* Find(std::uint16_t port) const noexcept {
    const std::uint8_t i = owner_[port];
    return i == 0 ? nullptr : &ranges_[i - 1];
  }
  std::vector<PortRange> ranges_;
  std::array<std::uint8_t, 0x10000> owner_{};  // 1 + the index of the range claiming a port
};

}  // namespace korvai::pc
