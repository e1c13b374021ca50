#include "scenes/scenes.h"

namespace korvai::scenes {

void TwistScene() {}

}  // namespace korvai::scenes
