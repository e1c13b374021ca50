// The program's signal handlers: Ctrl-C asks to finish and only the third ends the program,
// every way out puts the terminal back first, and a closed pipe is an error to report.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "host/native/signals.h"

namespace korvai::host {
namespace {

void SayRestored() {
  const ssize_t ignored = write(STDERR_FILENO, "terminal restored\n", 18);
  (void)ignored;
}

// In a fresh child: as a program started in the foreground finds its signals (a background
// job would start with Ctrl-C ignored, which the handlers leave so).
void Install() {
  for (const int signal : {SIGINT, SIGQUIT, SIGTERM, SIGHUP}) std::signal(signal, SIG_DFL);
  InstallSignals("korvai-test");
  SetTerminalHooks({SayRestored, nullptr});
}

TEST(SignalsDeathTest, CtrlCFinishesAndTheThirdEndsAtOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        Install();
        raise(SIGINT);
        if (!FinishRequested()) _exit(3);
        raise(SIGINT);
        raise(SIGINT);
        _exit(0);
      },
      testing::KilledBySignal(SIGINT), "korvai-test: still finishing(.|\n)*terminal restored");
}

// Each way out that ends the program puts the terminal back and then ends as the signal does.
TEST(SignalsDeathTest, EveryWayOutRestoresTheTerminal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const int signal : {SIGABRT, SIGILL, SIGQUIT}) {
    EXPECT_EXIT(
        {
          Install();
          raise(signal);
          _exit(0);
        },
        testing::KilledBySignal(signal), "terminal restored")
        << strsignal(signal);
  }
  // SIGTERM and SIGHUP ask to finish, as Ctrl-C does.
  for (const int signal : {SIGTERM, SIGHUP}) {
    EXPECT_EXIT(
        {
          Install();
          raise(signal);
          _exit(FinishRequested() ? 7 : 0);
        },
        testing::ExitedWithCode(7), "")
        << strsignal(signal);
  }
}

TEST(SignalsTest, AClosedPipeIsAnErrorWhileBlocked) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  close(ends[0]);
  {
    const PipeSignalBlock block;
    errno = 0;
    EXPECT_EQ(write(ends[1], "x", 1), -1);
    EXPECT_EQ(errno, EPIPE);
  }
  // The signal the write raised was dropped with the block, not delivered after it.
  sigset_t pending;
  sigemptyset(&pending);
  sigpending(&pending);
  EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
  close(ends[1]);
}

}  // namespace
}  // namespace korvai::host
