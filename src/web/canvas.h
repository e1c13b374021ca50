// The page's screen: the canvas #screen shows the machine's frames at the mode's own
// resolution; the page's style scales it to 4:3.
#pragma once

#include "pc/vga.h"

namespace korvai::web {

void ShowOnCanvas(const pc::Frame& frame);

}  // namespace korvai::web
