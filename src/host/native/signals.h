// The program's signals, one set of handlers for the whole run, installed once:
// - Ctrl-C, SIGTERM and SIGHUP ask the program to finish what it is doing. A second says it
//   is still finishing; a third ends it at once, as the signal would have.
// - A crash signal (and SIGQUIT) puts the terminal back, then goes on to the handler that
//   was there before, so the program still dies as it would have.
// - Ctrl-Z puts the terminal back before the stop; continuing sets it again.
// - A resize or a continue is noted, for the screen to be drawn afresh.
// The handlers found at installation are kept, and a signal the program was started with
// ignored (a background job's Ctrl-C) stays ignored.
#pragma once

#include <csignal>

namespace korvai::host {

// Called from signal handlers: only async-signal-safe calls inside.
struct TerminalHooks {
  void (*restore)() = nullptr;  // the terminal as it was found
  void (*resume)() = nullptr;   // the terminal as the program wants it, after a continue
};

// What a program wants of the finishing signals.
struct SignalChoices {
  // SIGTERM and SIGHUP ask to finish as Ctrl-C does; else they end the program as they would.
  bool terminate_finishes = true;
  // Slow calls that a Ctrl-C interrupts go on; else they fail with EINTR, so that a wait for
  // input that never comes (a pipe) ends too.
  bool restart_calls = false;
};

// Installs the handlers; `program` names it in the message of a second Ctrl-C. Later calls
// do nothing.
void InstallSignals(const char* program, SignalChoices choices = {});
// Puts the hooks in place (or takes them away with {}); the handlers call them.
void SetTerminalHooks(TerminalHooks hooks);

// Whether Ctrl-C, SIGTERM or SIGHUP has asked the program to finish.
bool FinishRequested();
// Whether the terminal was resized, or the program continued after a stop, since the last
// call: the screen wants drawing afresh.
bool TakeRedrawRequest();

// Blocks SIGPIPE on this thread, and on threads it starts, while it lives: a write to a pipe
// whose reader has gone then fails with EPIPE, for the writer to report, instead of the
// signal ending the whole program. A signal left pending is discarded at the end.
class PipeSignalBlock {
 public:
  PipeSignalBlock();
  ~PipeSignalBlock();
  PipeSignalBlock(const PipeSignalBlock&) = delete;
  PipeSignalBlock& operator=(const PipeSignalBlock&) = delete;

 private:
  bool was_blocked_ = false;
};

}  // namespace korvai::host
