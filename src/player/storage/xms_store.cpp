#include "player/storage/xms_store.h"

namespace korvai::player {

std::int16_t XmsStoreInit() { return 1; }
void XmsStoreDone() {}

}  // namespace korvai::player
