// The builtins that reach the interface and the local player's first-person
// view: UI script files and events, extra view models, hidden view-model
// parts, the dynamic HUD value and water sheeting. All but the file load
// are reliable server commands the client game carries out.
#pragma once

#include <cstdint>

#include "script/scr_value.h"

// What the game needs of the interface, which sits above it: its lock and
// the require of a UI script file (false when it did not load). The
// interface installs it at its start; without it a load does nothing and
// reports failure.
struct GScrLuiHooks {
  void (*enterLock)();
  void (*leaveLock)();
  bool (*requireFile)(const char* name);
};
void GScr_SetLuiHooks(const GScrLuiHooks& hooks);

// Tag names of the extra view models and of hidden parts travel as indices
// of this range (1 .. 63, the empty name 0), added at any time.
inline constexpr int32_t CS_VIEWMODEL_TAGS = 5295;
inline constexpr int32_t MAX_VIEWMODEL_TAGS = 63;

// (file name): a failure is printed, never a script error.
void GScr_LoadLuiFile(ScrEntRef self, uint32_t id);
// Prints that it is not supported; no result.
void GScr_GetIndexForLuiNCString(ScrEntRef self, uint32_t id);
// (event or undefined, [count n, n arguments]): "luinotifyevent" to every
// client; events and string arguments as indices of the localized strings.
void GScr_LUINotifyEvent(ScrEntRef self, uint32_t id);
// Methods on a player.
void GScr_AddViewModel(ScrEntRef self, uint32_t index);
void GScr_ClearViewModels(ScrEntRef self, uint32_t index);
void GScr_HideViewModelPart(ScrEntRef self, uint32_t index);
void GScr_SetHudDyn(ScrEntRef self, uint32_t index);
void GScr_WaterSheeting(ScrEntRef self, uint32_t index);
