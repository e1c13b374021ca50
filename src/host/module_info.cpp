#include "host/module_info.h"
