#include "host/song_trace.h"
