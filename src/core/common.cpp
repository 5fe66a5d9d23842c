#include "core/common.h"

int32_t WinMain(void*, void*, char*, int32_t) { return 0; }
