#include "player/storage/ems.h"

namespace korvai::player {

std::uint8_t EmsStatus = 0;
std::uint16_t EmsFrameSegment = 0;
std::uint16_t SampleEmsHandle = 0;

}  // namespace korvai::player
