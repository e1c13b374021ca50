// The extended-memory pattern store: reserved at start-up, released at shutdown.
#pragma once

#include <cstdint>

namespace korvai::player {

// 0 when the store is ready; a nonzero code says why not.
std::int16_t XmsStoreInit();
void XmsStoreDone();

}  // namespace korvai::player
