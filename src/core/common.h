// Start-up, the main loop and the common frame.
#pragma once

#include <cstdint>

int32_t WinMain(void* instance, void* previousInstance, char* commandLine, int32_t showCommand);
