/*
 * Formats a second count as minutes and two-digit seconds: 125.9 gives "2:05".
 */
#include "host/common/time_text.h"

#include <cstdio>

namespace korvai::host {

std::string MinutesSeconds(double seconds) {
  const int whole = static_cast<int>(seconds);
  char text[32];
  std::snprintf(text, sizeof text, "%d:%02d", whole / 60, whole % 60);
  return text;
}

}  // namespace korvai::host
