#include "scenes/scenes.h"

namespace korvai::scenes {

void PictureWobbleScene() {}

}  // namespace korvai::scenes
