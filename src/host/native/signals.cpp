#include "host/native/signals.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>

namespace korvai::host {

namespace {

using Hook = void (*)();

constexpr int kFinishSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT};

// What each signal did before, to go on to when the program must end as the signal says.
struct sigaction g_previous[NSIG];
const char* g_program = "";
std::atomic<bool> g_installed{false};
std::atomic<Hook> g_restore{nullptr};
std::atomic<Hook> g_resume{nullptr};
std::atomic<int> g_finish_requests{0};
std::atomic<bool> g_redraw{false};
static_assert(std::atomic<Hook>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

void RestoreTerminal() {
  if (const Hook restore = g_restore.load()) restore();
}

void Say(const char* text) {
  const ssize_t ignored = write(STDERR_FILENO, text, std::strlen(text));
  (void)ignored;
}

// Puts back the handler found at installation and lets the signal take its course at once.
void EndAsTheSignalSays(int signal) {
  sigaction(signal, &g_previous[signal], nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  raise(signal);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

void OnFinish(int signal) {
  const int saved_errno = errno;
  const int requests = g_finish_requests.fetch_add(1) + 1;
  if (requests == 2) {
    Say("\n");
    Say(g_program);
    Say(": still finishing; Ctrl-C once more ends at once\n");
  } else if (requests >= 3) {
    RestoreTerminal();
    EndAsTheSignalSays(signal);
  }
  errno = saved_errno;
}

void OnCrash(int signal, siginfo_t* info, void*) {
  RestoreTerminal();
  sigaction(signal, &g_previous[signal], nullptr);
  // A fault the processor raised happens again on return, now going where it went before,
  // with its own context; one sent by a process (abort, kill) is sent again.
  const bool sent = info == nullptr || info->si_code <= 0 || signal == SIGABRT || signal == SIGQUIT;
  if (sent) EndAsTheSignalSays(signal);
}

void InstallHandler(int signal, void (*handler)(int), int flags);

void OnStop(int) {
  const int saved_errno = errno;
  RestoreTerminal();
  // Stop as the default action would, then take Ctrl-Z again once continued.
  struct sigaction stop {};
  stop.sa_handler = SIG_DFL;
  sigaction(SIGTSTP, &stop, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTSTP);
  raise(SIGTSTP);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  InstallHandler(SIGTSTP, OnStop, SA_RESTART);
  errno = saved_errno;
}

void OnContinue(int) {
  const int saved_errno = errno;
  if (const Hook resume = g_resume.load()) resume();
  g_redraw = true;
  errno = saved_errno;
}

void OnResize(int) {
  g_redraw = true;
}

void InstallHandler(int signal, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = flags;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
}

// Records what the signal did before; false when it was ignored, to be left so.
bool KeepPrevious(int signal) {
  sigaction(signal, nullptr, &g_previous[signal]);
  return g_previous[signal].sa_handler != SIG_IGN;
}

}  // namespace

void InstallSignals(const char* program, SignalChoices choices) {
  if (g_installed.exchange(true)) return;
  g_program = program;
  for (const int signal : kFinishSignals) {
    if (signal != SIGINT && !choices.terminate_finishes) continue;
    if (KeepPrevious(signal))
      InstallHandler(signal, OnFinish, choices.restart_calls ? SA_RESTART : 0);
  }
  for (const int signal : kCrashSignals) {
    if (!KeepPrevious(signal)) continue;
    struct sigaction action {};
    action.sa_sigaction = OnCrash;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
  }
  if (KeepPrevious(SIGTSTP)) InstallHandler(SIGTSTP, OnStop, SA_RESTART);
  KeepPrevious(SIGCONT);
  InstallHandler(SIGCONT, OnContinue, SA_RESTART);
  KeepPrevious(SIGWINCH);
  InstallHandler(SIGWINCH, OnResize, SA_RESTART);
}

void SetTerminalHooks(TerminalHooks hooks) {
  g_restore = hooks.restore;
  g_resume = hooks.resume;
}

bool FinishRequested() {
  return g_finish_requests.load() > 0;
}

bool TakeRedrawRequest() {
  return g_redraw.exchange(false);
}

PipeSignalBlock::PipeSignalBlock() {
  sigset_t set;
  sigset_t old;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &set, &old);
  was_blocked_ = sigismember(&old, SIGPIPE) == 1;
}

PipeSignalBlock::~PipeSignalBlock() {
  if (was_blocked_) return;
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  sigset_t pending;
  sigemptyset(&pending);
  const timespec now{};
  while (sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1 &&
         sigtimedwait(&set, nullptr, &now) == SIGPIPE) {
  }
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

}  // namespace korvai::host
