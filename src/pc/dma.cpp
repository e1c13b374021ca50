#include "pc/dma.h"
