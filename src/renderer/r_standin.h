// Test controls of the renderer stand-in: its recorded state and the
// answers it gives. Only tests include this header.
#pragma once

#include <cstdint>

int32_t R_StandInGetRenderThreadUpdateNesting();
bool R_StandInIsRenderThreadPaused();
bool R_StandInIsErrorRecoveryFlagged();
bool R_StandInAreWorkerThreadsStarted();
// The next R_InitWorkerThreads fails.
void R_StandInSetWorkerThreadStartFails(bool fails);
// R_CheckDeviceState's answer.
void R_StandInSetDeviceState(bool ok);
void R_StandInReset();
