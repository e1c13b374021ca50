// The terminal while a module plays: keys read one at a time without echo, and the settings
// put back on every way out, a crash signal included.
#pragma once

namespace korvai::host {

// Keys beyond plain characters.
inline constexpr int kKeyNone = -1;
inline constexpr int kKeyEscape = 27;
inline constexpr int kKeyLeft = 1000;
inline constexpr int kKeyRight = 1001;

class KeyTerminal {
 public:
  KeyTerminal() = default;
  KeyTerminal(const KeyTerminal&) = delete;
  KeyTerminal& operator=(const KeyTerminal&) = delete;
  ~KeyTerminal() { Leave(); }

  // Takes keys from standard input when it and standard error are a terminal; false if not.
  bool Enter();
  void Leave();
  bool Active() const { return active_; }
  // Waits up to timeout_ms for a key; kKeyNone when none came.
  int ReadKey(int timeout_ms);
  // Columns of the terminal standard error shows, 80 when it cannot tell.
  static int Width();

 private:
  bool active_ = false;
};

}  // namespace korvai::host
