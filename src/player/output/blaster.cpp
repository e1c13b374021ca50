#include "player/output/blaster.h"
