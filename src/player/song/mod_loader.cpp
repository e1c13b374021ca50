#include "player/song/mod_loader.h"
