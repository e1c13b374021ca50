// The progress line of a long render: how far it is, how fast against real time and how long
// is left, redrawn in place on a terminal and never written anywhere else.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>

namespace korvai::host {

// Whether the stream is a terminal.
bool IsTerminal(std::FILE* stream);

// "42%, 3.1x real time, 0:45 left": `fraction` done (0..1), `content_seconds` of show or song
// rendered in `wall_seconds`. The time left is what the rest takes at the speed so far, and
// unknown ("--:--") until a moment has passed.
std::string ProgressText(double fraction, double content_seconds, double wall_seconds);

class ProgressLine {
 public:
  using Clock = std::chrono::steady_clock;

  // Draws on `stream` only when it is a terminal.
  explicit ProgressLine(std::string program, std::FILE* stream = stderr);
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;
  ~ProgressLine() { End(); }

  bool Enabled() const { return enabled_; }
  // Starts the clock again, for the next of several renders.
  void Restart(std::string label = {});
  // Redraws the line, at most ten times a second; `label` goes before the figures.
  void Update(double fraction, double content_seconds);
  // Ends the line drawn so far, so that what follows starts on a line of its own.
  void End();

 private:
  std::string program_;
  std::string label_;
  std::FILE* stream_;
  bool enabled_;
  Clock::time_point start_;
  std::optional<Clock::time_point> drawn_;
  std::size_t width_ = 0;  // of the line last drawn, to blank what a shorter one leaves
};

}  // namespace korvai::host
