// State shared by the client stand-in's files (not part of the interface).
#pragma once

#include <cstdint>

#include "client/cl_public.h"

struct ClientStandInState {
  bool buttonSequencesSuppressed;
  // Input layer.
  bool mouseActive;
};

extern ClientStandInState clStandIn;

// The row the user interface installed (CL_SetUiHooks).
struct ClUiHooks;

// The player's profile setting of that name as value text (the primary
// controller's profile record); false when no such setting exists.
bool Profile_GetSetting(const char* name, char* out, int32_t size);
// Hands the game the client-shell services its player methods read (the
// client's start).
void CL_InstallGameShellHooks();
