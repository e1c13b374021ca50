#include "player/song/s3m_loader.h"
