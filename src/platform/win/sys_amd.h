// The AMD display library, opened at run time where the machine has it.
#pragma once

#include <cstdint>

// 1 when the display library is open and initialised, else 0.
int32_t Sys_AmdAdlOpen();
// Shuts the library down and forgets it.
void Sys_AmdAdlClose();
// The number of GPUs working together, asked of the display driver (the
// display index is not used). A driver that does not answer or answers 0
// gives 1 and true; a negative answer gives 1 and false.
bool Sys_AmdGpuCount(int32_t displayIndex, int32_t* outCount);
