#include "scenes/scenes.h"

namespace korvai::scenes {

void PlasmaScene() {}

}  // namespace korvai::scenes
