#include "scenes/scenes.h"

namespace korvai::scenes {

void SmearScene() {}

}  // namespace korvai::scenes
