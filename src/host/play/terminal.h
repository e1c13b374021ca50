// The terminal while a module plays: keys read without echo while the program has the
// terminal's foreground, and the terminal's settings put back on every way out, a stop
// (Ctrl-Z) and a crash included, through the program's signal handlers.
#pragma once

#include <deque>

#include "host/play/key_decoder.h"

namespace korvai::host {

inline constexpr int kKeyNone = -1;

class KeyTerminal {
 public:
  KeyTerminal() = default;
  KeyTerminal(const KeyTerminal&) = delete;
  KeyTerminal& operator=(const KeyTerminal&) = delete;
  ~KeyTerminal() { Leave(); }

  // Takes keys from standard input when it and standard error are a terminal; false if not.
  // The terminal is set for keys only while the program is in its foreground: started in
  // the background (`&`) the program plays on without keys, and takes them once brought to
  // the foreground.
  bool Enter();
  void Leave();
  bool Active() const { return active_; }
  // Waits up to timeout_ms for a key; kKeyNone when none came.
  int ReadKey(int timeout_ms);

  // Whether this process group has the terminal's foreground: only then may it read keys,
  // and draw without a background write stopping it.
  static bool InForeground();
  // Columns of the terminal standard error shows, 80 when it cannot tell.
  static int Width();
  // Its rows, 24 when it cannot tell.
  static int Height();

  // The views draw on the terminal's alternate screen, with the cursor hidden; leaving it
  // shows the screen as it was. A stop (Ctrl-Z) or a crash leaves it too, and a continue
  // comes back to it.
  void SetFullScreen(bool on);
  // Counts each time the alternate screen is shown, a new and empty screen to draw afresh.
  static int FullScreenEntries();

 private:
  bool active_ = false;
  KeyDecoder decoder_;
  std::deque<int> keys_;
};

}  // namespace korvai::host
