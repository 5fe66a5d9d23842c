// The client game's menu requests from the server: legacy menus opened and
// closed by number (their names travel as configstrings), popups the player
// answers and the one that waits while it cannot open, HUD-element notices,
// splashes, and the Lua interface's events and menus. A request that names
// no menu is answered with "cmd mr <n> bad"; a waiting popup another one
// displaces with "cmd mr <n> noop". Main thread.
#pragma once

#include <cstdint>

// What the client game asks of the menus, which sit above it; the menus'
// start-up installs it (members left empty do nothing; an absent script
// menu opener reports failure, an absent loader reports a file loaded).
struct CgMenuHooks {
  void (*openMenu)(int32_t localClientNum, const char* name);
  void (*closeMenu)(int32_t localClientNum, const char* name);
  // Opens the script menu (compact: the 320 x 240 virtual screen); false
  // while the briefing or a menu that is no script menu is open.
  bool (*openScriptMenu)(int32_t localClientNum, const char* name, bool compact);
  void (*closeScriptMenu)(int32_t localClientNum, int32_t flag);
  // Shows the HUD menu of that name in the client's menu context.
  void (*showHudMenu)(int32_t localClientNum, const char* name);
  // Sets flag 4 of the named menu for the client and resets its items.
  void (*showSplashMenu)(int32_t localClientNum, const char* name);
  // The legacy menus hold the keys (key-catcher bit 16).
  bool (*menusHoldKeys)(int32_t localClientNum);
  // A Lua-interface event under construction (false: none can be begun).
  bool (*beginEvent)(int32_t localClientNum, const char* name);
  void (*setFieldNumber)(const char* name, double value);
  void (*setFieldBool)(const char* name, bool value);
  void (*beginTableField)(const char* name);
  void (*setArrayNumber)(int32_t index, double value);
  void (*endTableField)();
  void (*endEvent)();
  void (*openLuiMenu)(int32_t controller, const char* name, bool immediate, bool replaceTop, bool exclusiveController);
  void (*sendCloseHud)(int32_t controller);
  void (*sendInitHud)(int32_t controller);
  // Non-zero when the legacy menu file loaded.
  int32_t (*loadScriptMenu)(int32_t controller, const char* path, int32_t kind);
  // The map start's HUD menus: the local client's menu context made ready,
  // a menu list (a "menufile" asset) added to it, one of the list's menus
  // opened in it (its on-open script runs), and the width and height of a
  // menu found by name (false: none).
  void (*initContext)(int32_t localClientNum);
  void (*addMenuList)(int32_t localClientNum, const void* menuList);
  void (*openContextMenu)(int32_t localClientNum, const void* menu);
  bool (*menuSize)(int32_t localClientNum, const char* name, float* width, float* height);
  // The loading screen's "briefing" menu shown again.
  void (*refreshBriefing)(int32_t localClientNum);
  // The Lua interface's map start, and its game-message event.
  void (*luiMapStart)(int32_t controller);
  void (*sendGameMessage)(int32_t controller, const char* text, bool bold);
  // Every menu of the client closed (the co-op wait's notice).
  void (*closeAllMenus)(int32_t localClientNum);
};
void CG_SetMenuHooks(const CgMenuHooks* hooks);  // null: none
const CgMenuHooks& CG_GetMenuHooks();

// Legacy menu N (1 to 31) is named by configstring 5135 + N.
inline constexpr int32_t CS_SCRIPT_MENUS = 5135;
inline constexpr int32_t CG_SCRIPT_MENU_COUNT = 32;
// Lua-interface event and menu N are named by configstring 236 + N.
inline constexpr int32_t CS_LUI_NAMES = 236;
inline constexpr int32_t CS_LUI_NAMES_LAST = 2385;
// Most list elements a Lua-interface event from the server carries.
inline constexpr int32_t CG_MAX_LUI_EVENT_ELEMENTS = 512;
inline constexpr int32_t CG_SPLASH_SLOTS = 5;
inline constexpr int32_t CG_POPUP_NAME_SIZE = 64;

struct CgPendingPopup {
  char name[CG_POPUP_NAME_SIZE];  // empty: none
  int32_t menu;
  uint8_t compact;
};
struct CgSplash {
  int32_t row;
  int32_t startTime;
  int32_t duration;  // ms
  int32_t value;
};
// The HUD elements whose notices are stamped.
enum CgHudElement : int32_t { CG_HUD_HEALTH, CG_HUD_COMPASS, CG_HUD_SPRINT_METER, CG_HUD_OBJECTIVE_INFO, CG_HUD_ELEMENTS };
struct CgMenuState {
  CgPendingPopup popup;
  int32_t noticeStamps[CG_HUD_ELEMENTS];
  CgSplash splashes[CG_SPLASH_SLOTS];
};
// Null outside the local clients.
CgMenuState* CG_GetMenuState(int32_t localClientNum);
// The pending popup, stamps and splashes of a client cleared
// (the map-start reset).
void CG_ResetMenuState(int32_t localClientNum);
void CG_ClearPendingPopup(int32_t localClientNum);

// Handlers of "openmenu", "closemenu", "popupopen", "popupclose",
// "menu_show_notify", "splash", "luinotifyevent" and "luiopenmenu" (the
// arguments are the current tokenization's).
void CG_ServerOpenMenu(int32_t localClientNum);
void CG_ServerCloseMenu(int32_t localClientNum);
void CG_ServerOpenPopup(int32_t localClientNum);
void CG_ServerClosePopup(int32_t localClientNum);
void CG_ServerShowNotify(int32_t localClientNum);
void CG_ServerSplash(int32_t localClientNum);
void CG_ServerLuiNotifyEvent(int32_t localClientNum);
void CG_ServerLuiOpenMenu(int32_t localClientNum);

// After the server commands of each snapshot: opens the waiting popup when
// it can, which ends the wait.
void CG_RetryPendingPopup(int32_t localClientNum);
// The same with the open's result: 1 when the menu opened (the wait ends),
// 0 when it stays pending or nothing was pending.
int32_t CG_OpenPendingScriptMenu(int32_t localClientNum);
// Code 0 "Health", 2 "Compass", 5 "objectiveinfo", 6 "sprintMeter" (others
// nothing): shown again only at a later client time than its last notice.
void CG_NoticeHudElement(int32_t localClientNum, int32_t code);
void CG_NoticeAllHudElements(int32_t localClientNum);
void CG_NoticeObjectiveInfo(int32_t localClientNum);
void CG_ShowSplash(int32_t localClientNum, int32_t slot);
