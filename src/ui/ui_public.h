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
// An event of the Lua interface named alone, with no fields.
void LUI_SendNamedEvent(int32_t localClientNum, const char* name);
// The interface's 0x600000-byte pool inside the "LUI_PC_Main" scope.
inline constexpr uint32_t LUI_MAIN_POOL_SIZE = 0x600000;
void LUI_InitMemory();
// The interface's lock (numbered critical section CRITSECT_LUI), entered
// with a nesting count.
void LUI_EnterLock();
void LUI_LeaveLock();
// Runs the UI script machine's require of a file in protected mode; false
// (with the failure printed) when it did not fully load.
bool LUI_RequireFile(const char* name);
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

// ---------------------------------------------------------------------------
// What the client shell, the client game and the server use of the Lua
// interface and the legacy menus. Until they exist a recording stand-in
// (ui_client_standin.cpp): every call is recorded with its arguments, no
// menu is visible, keys are not wanted, menus and fonts are found empty.
// Events built with LUI_BeginEvent are recorded whole when they are sent.
// ---------------------------------------------------------------------------

struct Font;
struct Material;
struct dvar;
struct ScreenPlacement;
struct MenuDef;
struct UiContext;

// ---- Lua-driven interface ----
inline constexpr int32_t LUI_ELEMENT_POOL_SIZE = 2048;
inline constexpr int32_t LUI_ANIMATION_STATE_POOL_SIZE = 512;
void LUI_Init(bool inMenuOrDisconnected);
void LUI_ResetElementPools(int32_t elements, int32_t animationStates);
void LUI_BeginFrame(int32_t localClientNum);
void LUI_Draw(int32_t localClientNum);
bool LUI_AnyActiveMenusInStack(int32_t localClientNum);
void LUI_SetGlobalBlur(float amount, int32_t msec);
void LUI_SetControllerBlur(int32_t controller, float amount, int32_t msec);
void LUI_KeyEvent(int32_t localClientNum, int32_t controller, int32_t key, bool down, uint32_t catcherMask);
bool LUI_WantsKey(int32_t localClientNum, int32_t key);
void LUI_CharEvent(int32_t localClientNum, int32_t character);
void LUI_MouseMoveEvent(int32_t localClientNum, int32_t x, int32_t y);
void LUI_MapStart(int32_t controller);
// The Lua interface's frame for the client (the HUD's draw passes drawHud
// 1).
void LUI_UpdateAndDrawFrame(int32_t localClientNum, int32_t drawHud);
// The events "show_hud_menu" and "hide_hud_menu" with the field "menu", the
// name of the HUD's flash element of that index (empty when out of range).
void LUI_SendShowHudMenuEvent(int32_t localClientNum, int32_t elementIndex);
void LUI_SendHideHudMenuEvent(int32_t localClientNum, int32_t elementIndex);
// The "lui_workercmd_gc" job (record: one 32-bit value): under the
// interface's lock, when its script state exists, one garbage collection
// step, a full collection when the value is 1.
void LUI_GarbageCollectWorkerCmd(const void* record);
// An event under construction: false when none can be built (one at a
// time; the stand-in refuses a second Begin before the End).
bool LUI_BeginEvent(int32_t localClientNum, const char* eventName, int32_t root);
void LUI_SetFieldNumber(const char* name, double value, int32_t root);
void LUI_SetFieldBool(const char* name, bool value, int32_t root);
void LUI_SetFieldString(const char* name, const char* value, int32_t root);
void LUI_BeginTableField(const char* name, int32_t root);
void LUI_SetArrayNumber(int32_t index, double value, int32_t root);
void LUI_EndTableField(int32_t root);
void LUI_EndEvent(int32_t root);
// The events these send.
void LUI_OpenMenu(int32_t controller, const char* menuName, bool immediate, bool replaceTop, bool exclusiveController,
                  int32_t root);
void LUI_SendGameMessage(int32_t controller, const char* text, bool bold, int32_t root);
void LUI_SendDvarUpdate(int32_t controller, const dvar* d, int32_t root);
void LUI_SendCloseHud(int32_t controller, bool immediate, int32_t root);
void LUI_SendInitHud(int32_t controller, int32_t root);
void LUI_ActionSlotEvent(int32_t localClientNum, int32_t slot, bool down);
void LUI_SendOmnvarUpdate(int32_t controller, const char* omnvar, double value, int32_t timeModified, int32_t root);

// ---- legacy menus ----
bool UI_IsAnyMenuVisible(int32_t localClientNum);
bool UI_IsMenuOpenAndVisible(int32_t localClientNum, const char* menuName);
void UI_OpenMenuByName(int32_t localClientNum, const char* menuName);
void UI_CloseMenuByName(int32_t localClientNum, const char* menuName);
// The font of a style (0 the default font, 4 the title font in bold).
Font* UI_GetFontHandle(const ScreenPlacement* placement, int32_t style, float scale = 1.0f);
// Keys for the menus (characters arrive with 1024 added).
void UI_KeyEvent(int32_t localClientNum, int32_t key, bool down);
void UI_MouseEvent(int32_t localClientNum, int32_t x, int32_t y);
void UI_AddMenu(UiContext* context, const void* menuList, int32_t flags);
MenuDef* Menus_FindByName(UiContext* context, const char* name);
void Menus_ShowByName(UiContext* context, const char* name);
void Menus_CloseAll();
void Menu_SetClientFlags(int32_t localClientNum, MenuDef* menu, uint32_t flags);
void Menu_ResetItems(UiContext* context, MenuDef* menu);
// Non-zero when "ui/scriptmenus/<name>.menu" loaded (none here: 0).
int32_t UI_LoadScriptMenu(int32_t controller, const char* name, int32_t kind);
void UI_OpenVictoryScreen(int32_t localClientNum, const char* menuName);
// The script menus' "scriptmenuresponse": queues "cmd mr <n> <response>"
// for the open script menu, n the first of the 32 menu configstrings (from
// 5135) naming it (any case), -1 for none. Characters that would end the
// command (";", quotes and line ends) become blanks.
inline constexpr int32_t UI_SCRIPT_MENU_CONFIGSTRINGS = 5135;
inline constexpr int32_t UI_SCRIPT_MENU_CONFIGSTRING_COUNT = 32;
void UI_ScriptMenuResponse(int32_t localClientNum, const char* response);
void UI_DrawText(const ScreenPlacement* placement, const char* text, int32_t maxChars, const Font* font, float x,
                 float y, int32_t horzAlign, int32_t vertAlign, float scale, const float* color, int32_t style);
// Negative sizes mirror the texture.
void UI_DrawMaterialRect(const ScreenPlacement* placement, float x, float y, float w, float h, int32_t horzAlign,
                         int32_t vertAlign, const float* color, const Material* material);
void UI_Refresh(int32_t localClientNum);
void UI_DrawCinematicSubtitles(int32_t localClientNum);
