// Test controls of the physics stand-in: its recorded state and the
// answers it gives. Only tests include this header.
#pragma once

#include <cstdint>

uint32_t Phys_StandInGetAccumulatedMsec();
uint32_t Phys_StandInGetRagdollFrameMsec();
// While paused (or before Phys_Init) the accumulator does not grow.
void Phys_StandInSetPaused(bool paused);
bool Phys_StandInIsInitialized();
void Phys_StandInReset();
