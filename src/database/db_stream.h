// Streaming's view of the frame: how long the last frame took, which paces
// the stream reads.
#pragma once

#include <cstdint>

void Stream_SetFrameMsec(int32_t msec);
int32_t Stream_GetFrameMsec();
