// What the scenes share: the step byte, the Escape test and the random source.
#pragma once

#include <cstdint>

namespace korvai::scenes {

// Most frames set it from the row; it carries over from one scene to the next.
extern std::uint8_t SceneStep;

}  // namespace korvai::scenes
