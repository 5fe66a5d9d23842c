// Test controls of the user interface stand-in: its recorded state and the
// answers it gives. Only tests include this header.
#pragma once

#include <cstdint>

void LUI_StandInSetInFrontend(bool inFrontend);
// Marks a menu open and visible (at most 8 names are kept).
void LUI_StandInOpenMenu(const char* menuName);
bool LUI_StandInIsZoneMemoryReady();
// UI_GetErrorReturnMenu's answer.
void UI_StandInSetErrorReturnMenu(int32_t menu);
// The value the loading screen's bar showed at its last update.
float UI_StandInGetLoadingBar();
void UI_StandInReset();
// LUI_RequireFile's answer (true until set) and what it was asked.
void LUI_StandInSetRequireResult(bool loads);
const char* LUI_StandInLastRequiredFile();
// How deep the calling code holds the interface's lock.
int32_t LUI_StandInLockDepth();

// The recorder of every call the client side and the server make into the
// interface (off until turned on); a sent Lua event is one call named
// "LUI_Event" whose arguments are the event's name and fields in order.
#include "core/standin_recorder.h"
StandInRecorder& UI_StandInRecorder();
