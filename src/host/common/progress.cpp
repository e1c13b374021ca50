/*
 * Builds and draws a one-line progress report on a terminal. ProgressText turns the fraction done
 * and the times into text, and ProgressLine redraws it in place with a carriage return, at most
 * once every 100 ms. End moves on to a fresh line, and Restart ends the line and starts timing the
 * next render.
 */
#include "host/common/progress.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "host/common/time_text.h"

namespace korvai::host {

bool IsTerminal(std::FILE* stream) {
  return stream != nullptr && isatty(fileno(stream)) != 0;
}

std::string ProgressText(double fraction, double content_seconds, double wall_seconds) {
  fraction = std::clamp(fraction, 0.0, 1.0);
  char text[96];
  // Before half a second, or a percent of the work, any speed or estimate is noise.
  if (wall_seconds < 0.5 || fraction < 0.01) {
    std::snprintf(text, sizeof text, "%d%%, --x real time, --:-- left",
                  static_cast<int>(fraction * 100.0));
    return text;
  }
  const double speed = content_seconds / wall_seconds;
  // The rest is assumed to run at the rate so far: 25% done in 30 s leaves 30 × 0.75 / 0.25 = 90
  // s.
  const double left = wall_seconds * (1.0 - fraction) / fraction;
  // One decimal below 10x and none from there up, so 3.1x but 42x.
  std::snprintf(text, sizeof text, "%d%%, %.*fx real time, %s left",
                static_cast<int>(fraction * 100.0), speed < 10.0 ? 1 : 0, speed,
                MinutesSeconds(std::ceil(left)).c_str());
  return text;
}

ProgressLine::ProgressLine(std::string program, std::FILE* stream)
    : program_(std::move(program)),
      stream_(stream),
      enabled_(IsTerminal(stream)),
      start_(Clock::now()) {}

void ProgressLine::Restart(std::string label) {
  End();
  label_ = std::move(label);
  start_ = Clock::now();
  drawn_.reset();
}

void ProgressLine::Update(double fraction, double content_seconds) {
  if (!enabled_) return;
  const Clock::time_point now = Clock::now();
  if (drawn_ && now - *drawn_ < std::chrono::milliseconds(100)) return;
  drawn_ = now;
  std::string line =
      program_ + ": " + (label_.empty() ? "" : label_ + ": ") +
      ProgressText(fraction, content_seconds, std::chrono::duration<double>(now - start_).count());
  const std::size_t width = line.size();
  // Spaces blank the tail of a longer previous line, since \r only returns to the line's start
  // without clearing it.
  if (width < width_) line.append(width_ - width, ' ');
  width_ = width;
  std::fprintf(stream_, "\r%s", line.c_str());
  std::fflush(stream_);
}

void ProgressLine::End() {
  if (!enabled_ || width_ == 0) return;
  std::fputc('\n', stream_);
  std::fflush(stream_);
  width_ = 0;
  drawn_.reset();
}

}  // namespace korvai::host
