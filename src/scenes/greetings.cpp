#include "scenes/scenes.h"

namespace korvai::scenes {

void GreetingsScene() {}

}  // namespace korvai::scenes
