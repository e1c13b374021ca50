#include "scenes/scenes.h"

namespace korvai::scenes {

void MottoWarpScene() {}

}  // namespace korvai::scenes
