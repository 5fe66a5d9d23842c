// Test controls of the local server stand-in: its recorded state and the
// answers it gives. Only tests include this header.
#pragma once

#include <cstdint>

#include "server/sv_public.h"

// The next SV_InitServerThread fails (fatal path).
void SV_StandInSetThreadStartFails(bool fails);
// Frame milliseconds SV_AdjustFrameMsec takes off (models an overrun).
void SV_StandInSetFrameOverrun(int32_t msec);
// The reason of the last SV_Shutdown ("" before any).
const char* SV_StandInGetShutdownReason();
void SV_StandInClearShutdownReason();
void SV_StandInReset();
