#include "host/play/terminal.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>

namespace korvai::host {

namespace {

// The settings found at Enter, for Leave and for the signal handlers alike.
termios g_saved{};
volatile std::sig_atomic_t g_saved_valid = 0;

void Restore() {
  if (g_saved_valid != 0) tcsetattr(STDIN_FILENO, TCSANOW, &g_saved);
}

// A crash or a kill still leaves a usable terminal: restore, then die as the signal says.
void OnFatalSignal(int signal) {
  Restore();
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

constexpr int kFatalSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE,
                                 SIGILL,  SIGTERM, SIGHUP, SIGQUIT};

}  // namespace

bool KeyTerminal::Enter() {
  if (active_) return true;
  if (isatty(STDIN_FILENO) == 0 || isatty(STDERR_FILENO) == 0) return false;
  if (tcgetattr(STDIN_FILENO, &g_saved) != 0) return false;
  g_saved_valid = 1;
  for (const int signal : kFatalSignals) std::signal(signal, OnFatalSignal);
  termios raw = g_saved;
  // Keys one at a time, unechoed; Ctrl-C still raises SIGINT.
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  active_ = true;
  return true;
}

void KeyTerminal::Leave() {
  if (!active_) return;
  Restore();
  g_saved_valid = 0;
  for (const int signal : kFatalSignals) std::signal(signal, SIG_DFL);
  active_ = false;
}

int KeyTerminal::ReadKey(int timeout_ms) {
  if (!active_) return kKeyNone;
  pollfd in{STDIN_FILENO, POLLIN, 0};
  if (poll(&in, 1, timeout_ms) <= 0) return kKeyNone;
  unsigned char c = 0;
  if (read(STDIN_FILENO, &c, 1) != 1) return kKeyNone;
  if (c != kKeyEscape) return c;
  // An arrow comes as ESC [ C or ESC [ D, at once; Escape alone has nothing after it.
  unsigned char seq[2] = {0, 0};
  pollfd more{STDIN_FILENO, POLLIN, 0};
  if (poll(&more, 1, 30) <= 0 || read(STDIN_FILENO, &seq[0], 1) != 1) return kKeyEscape;
  if (poll(&more, 1, 30) <= 0 || read(STDIN_FILENO, &seq[1], 1) != 1) return kKeyNone;
  if (seq[0] == '[' && seq[1] == 'C') return kKeyRight;
  if (seq[0] == '[' && seq[1] == 'D') return kKeyLeft;
  return kKeyNone;
}

int KeyTerminal::Width() {
  winsize size{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

}  // namespace korvai::host
