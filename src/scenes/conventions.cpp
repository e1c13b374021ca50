#include "scenes/conventions.h"

namespace korvai::scenes {

std::uint8_t SceneStep = 0;

}  // namespace korvai::scenes
