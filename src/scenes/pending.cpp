// The scenes that are not drawn yet return at once.
#include "scenes/scenes.h"

namespace korvai::scenes {

void TitleGlowScene() {}
void MottoWarpScene() {}
void TwistScene() {}
void GreetingsScene() {}
void SmearScene() {}
void PictureWobbleScene() {}
void PlasmaScene() {}

}  // namespace korvai::scenes
