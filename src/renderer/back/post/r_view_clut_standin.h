// Test controls of the colour look-up table stand-in.
#pragma once

#include <cstdint>

uint32_t R_GetViewClutUpdateCount();
