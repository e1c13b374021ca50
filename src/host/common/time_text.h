// Times as the front ends print them.
#pragma once

#include <string>

namespace korvai::host {

// "M:SS" of a number of seconds, the seconds cut to whole ones.
std::string MinutesSeconds(double seconds);

}  // namespace korvai::host
