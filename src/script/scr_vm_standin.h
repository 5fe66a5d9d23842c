// Test view of the script VM stand-in: the entry points of the parts not
// built yet keep only the state their callers can observe.
#pragma once

#include <cstdint>

struct ScrVmStandinState {
  bool initFlag;           // cleared by Scr_ClearInitFlag
  bool animCheck;
};

ScrVmStandinState ScrVmStandin_GetState();
void ScrVmStandin_SetInitFlag();
// Back to the state of a process that never started the VM.
void ScrVmStandin_Reset();
