#include "scenes/scenes.h"

namespace korvai::scenes {

void TitleGlowScene() {}

}  // namespace korvai::scenes
