#include "player/song/sample_transfer.h"
