// Test controls of the effects' warning stand-in. Only tests include this
// header.
#pragma once

#include <cstdint>

// How often the warning was raised since the last reset, and how often its
// text was printed.
int32_t FX_StandInWarningRaised(int32_t number);
int32_t FX_StandInWarningPrinted(int32_t number);
void FX_StandInResetWarnings();
