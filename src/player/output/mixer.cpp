#include "player/output/mixer.h"
