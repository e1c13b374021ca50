#include "player/output/gus.h"
