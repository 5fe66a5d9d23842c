// User interface: what the engine core and the asset database use of the
// Lua-driven interface and of the legacy menus. A recording stand-in that
// keeps the active menu per client, the front-end flag, open menus, the
// online-reset request and whether the interface's zone memory exists.
#pragma once

#include <cstdint>

// Menu numbers of UI_SetActiveMenu.
enum UIMenu : int32_t {
  UIMENU_NONE = 0,
  UIMENU_MAIN = 1,
  UIMENU_INGAME = 2,
  UIMENU_PREGAME = 3,
  UIMENU_COOP_ERROR = 12,
  UIMENU_SO_SOLO_ERROR = 13,
  UIMENU_SO_ERROR = 15,
};

// ---- Lua-driven interface ----
// Takes the interface's hold back after the error entry.
void LUI_ErrorRelock();
// When critical section 150 can be entered without waiting, lets go of the
// interface's hold for the error.
void LUI_ErrorUnlock();
// True in front-end mode.
bool LUI_InFrontend();
// The interface's 0x600000-byte pool inside the "LUI_PC_Main" scope.
inline constexpr uint32_t LUI_MAIN_POOL_SIZE = 0x600000;
void LUI_InitMemory();
// Lays out the widget pools.
void LUI_InitWidgetPools();
// True when that menu is open and visible for the client.
bool LUI_IsMenuOpenAndVisible(int32_t localClientNum, const char* menuName);
// Registers the interface dvars.
void LUI_RegisterDvars();
// Resets the interface's input state after an error.
void LUI_ResetAfterError();
// The Lua engine function "SetRecommended": applies the hardware presets for
// the primary controller with the restart flag.
void SetRecommended();
// The interface's 8 MB arena and script state in the "ui" zone's scope
// (database thread), and their shutdown before that zone is freed.
void LUI_InitZoneMemory();
void LUI_ShutdownZoneMemory();

// ---- legacy menus ----
// `mis_cheat`: set by the gamepad button-sequence callback.
void UI_SetMisCheat(bool value);
bool UI_GetMisCheat();
// Legacy menu call made once when the front end loads (text "" then).
void UI_ClearPauseMenuState(const char* text);
// 12 in a co-op session, 13 or 15 in special operations (13 with
// `solo_play`), else 0.
int32_t UI_GetErrorReturnMenu();
// Resets the legacy menus after an error; `com_errorResolveCommand` = "".
void UI_ResetAfterError();
// Sets the client's menu state and opens the matching menus.
void UI_SetActiveMenu(int32_t localClientNum, int32_t menu);
int32_t UI_GetActiveMenu(int32_t localClientNum);
// Makes every cached menu expression be evaluated again.
void UI_BumpExpressionCounter();
uint32_t UI_GetExpressionCounter();
// Script-menu state (used with "transient_sync").
void UI_OpenScriptMenu(int32_t localClientNum, const char* menuName, int32_t flag);
void UI_CloseScriptMenu(int32_t localClientNum, int32_t flag);
bool UI_IsInScriptMenu(int32_t localClientNum);

// The loading screen, once per screen refresh (main thread): moves the
// level's load progress toward its estimate and keeps the value its bar
// shows, 0 to 1.
void UI_UpdateLoadingScreen();

// The online-reset request the menus set; the common frame takes it (and
// then clears the connection error and resets Steam).
void UI_RequestOnlineReset();
bool UI_TakeOnlineResetRequest();
