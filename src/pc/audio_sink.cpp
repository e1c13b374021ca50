#include "pc/audio_sink.h"
