#include "host/play/terminal.h"

#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include "host/native/signals.h"

namespace korvai::host {

namespace {

// A lone Escape is told from the start of a sequence by nothing following within this time.
constexpr int kSequenceWaitMs = 30;

// The settings found at Enter and those for keys; the signal handlers read them too.
termios g_saved{};
termios g_keys{};
volatile std::sig_atomic_t g_wanted = 0;        // between Enter and Leave
volatile std::sig_atomic_t g_set = 0;           // the terminal holds g_keys
volatile std::sig_atomic_t g_full_wanted = 0;   // the views want the alternate screen
volatile std::sig_atomic_t g_full_on = 0;       // the terminal shows it
volatile std::sig_atomic_t g_full_entries = 0;  // times it came to show it

constexpr char kEnterFull[] = "\x1b[?1049h\x1b[?25l";
constexpr char kLeaveFull[] = "\x1b[0m\x1b[?25h\x1b[?1049l";

bool ForegroundNow() {
  const pid_t group = tcgetpgrp(STDIN_FILENO);
  return group != -1 && group == getpgrp();
}

// Async-signal-safe: the escape sequences written with write() alone.
void WriteAll(const char* text, std::size_t size) {
  while (size > 0) {
    const ssize_t done = write(STDERR_FILENO, text, size);
    if (done <= 0) return;
    text += done;
    size -= static_cast<std::size_t>(done);
  }
}
void LeaveFull() {
  if (g_full_on == 0) return;
  WriteAll(kLeaveFull, sizeof kLeaveFull - 1);
  g_full_on = 0;
}
void EnterFull() {
  if (g_full_wanted == 0 || g_full_on != 0 || !ForegroundNow()) return;
  WriteAll(kEnterFull, sizeof kEnterFull - 1);
  g_full_on = 1;
  g_full_entries = g_full_entries + 1;
}

// Sets the terminal from any process group: with SIGTTOU held off, a background process's
// change goes through instead of stopping it.
void SetTerminal(const termios& settings) {
  sigset_t ttou;
  sigset_t old;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  pthread_sigmask(SIG_BLOCK, &ttou, &old);
  tcsetattr(STDIN_FILENO, TCSANOW, &settings);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

// Both are called from signal handlers as well.
void Restore() {
  LeaveFull();
  if (g_set == 0) return;
  SetTerminal(g_saved);
  g_set = 0;
}
void SetForKeys() {
  EnterFull();
  if (g_wanted == 0 || g_set != 0 || !ForegroundNow()) return;
  tcsetattr(STDIN_FILENO, TCSANOW, &g_keys);
  g_set = 1;
}

}  // namespace

bool KeyTerminal::Enter() {
  if (active_) return true;
  if (isatty(STDIN_FILENO) == 0 || isatty(STDERR_FILENO) == 0) return false;
  if (tcgetattr(STDIN_FILENO, &g_saved) != 0) return false;
  g_keys = g_saved;
  // Keys one at a time, unechoed; Ctrl-C and Ctrl-Z still raise their signals.
  g_keys.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  g_keys.c_cc[VMIN] = 0;
  g_keys.c_cc[VTIME] = 0;
  g_wanted = 1;
  SetTerminalHooks({Restore, SetForKeys});
  SetForKeys();
  active_ = true;
  return true;
}

void KeyTerminal::Leave() {
  if (!active_) return;
  g_full_wanted = 0;
  SetTerminalHooks({});
  g_wanted = 0;
  Restore();
  active_ = false;
}

int KeyTerminal::ReadKey(int timeout_ms) {
  if (!active_) return kKeyNone;
  // Brought to the foreground without the continue being seen (or it came mid-change).
  SetForKeys();
  if (keys_.empty() && g_set != 0) {
    pollfd in{STDIN_FILENO, POLLIN, 0};
    int wait_ms = timeout_ms;
    while (poll(&in, 1, wait_ms) > 0 && ForegroundNow()) {
      char bytes[64];
      const ssize_t got = read(STDIN_FILENO, bytes, sizeof bytes);
      if (got <= 0) break;
      for (const int key : decoder_.Feed({bytes, static_cast<std::size_t>(got)})) {
        keys_.push_back(key);
      }
      if (!decoder_.Pending()) break;
      wait_ms = kSequenceWaitMs;
    }
    for (const int key : decoder_.Flush()) keys_.push_back(key);
  } else if (keys_.empty()) {
    poll(nullptr, 0, timeout_ms);
  }
  if (keys_.empty()) return kKeyNone;
  const int key = keys_.front();
  keys_.pop_front();
  return key;
}

bool KeyTerminal::InForeground() {
  return ForegroundNow();
}

int KeyTerminal::Height() {
  winsize size{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0) return size.ws_row;
  return 24;
}

void KeyTerminal::SetFullScreen(bool on) {
  if (!active_) return;
  std::fflush(stderr);
  g_full_wanted = on ? 1 : 0;
  if (on) {
    EnterFull();
  } else {
    LeaveFull();
  }
}

int KeyTerminal::FullScreenEntries() {
  return g_full_entries;
}

int KeyTerminal::Width() {
  winsize size{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

}  // namespace korvai::host
