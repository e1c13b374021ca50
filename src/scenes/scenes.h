// The seven scenes, in the order the show runs them. Each returns when its part is over.
#pragma once

namespace korvai::scenes {

void TitleGlowScene();
void MottoWarpScene();
void TwistScene();
void GreetingsScene();
void SmearScene();
void PictureWobbleScene();
void PlasmaScene();

}  // namespace korvai::scenes
