// Test controls of the physics stand-in (the frame-time accumulator). Only
// tests include this header.
#pragma once

#include <cstdint>

uint32_t Phys_StandInGetAccumulatedMsec();
// While paused (or before Phys_Init) the accumulator does not grow.
void Phys_StandInSetPaused(bool paused);
void Phys_StandInReset();
