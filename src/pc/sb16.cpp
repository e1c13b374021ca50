#include "pc/sb16.h"
