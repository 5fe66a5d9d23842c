// Test view of the script VM stand-in: the VM itself (variables, threads, the
// interpreter) is not built yet, so its entry points keep only the state
// their callers can observe. Tests set the running builtin's arguments here
// and read what it pushed.
#pragma once

#include <cstdint>
#include <vector>

#include "script/scr_value.h"

struct ScrVmStandinState {
  bool started;            // Scr_Init .. Scr_Shutdown
  bool initFlag;           // set by Scr_Init, cleared by Scr_ClearInitFlag
  bool variablesInitialized;
  bool hunkUsersCreated;
  bool animCheck;
  uint32_t errorCount;     // Scr_Error calls
};

// One argument of the running builtin: its kind, object kind (for
// VAR_POINTER) and text (for VAR_STRING).
struct ScrVmStandinArg {
  ScrValueType type;
  ScrValueType pointerType;
  const char* text;
};

ScrVmStandinState ScrVmStandin_GetState();
// Argument 0 is the first of `args` (the topmost slot of the stack).
void ScrVmStandin_SetArgs(const std::vector<ScrVmStandinArg>& args);
// Integers pushed by Scr_AddInt since the last call; clears them.
std::vector<int32_t> ScrVmStandin_TakeResults();
// Back to the state of a process that never started the VM.
void ScrVmStandin_Reset();
