// Recording stand-in of the Lua-driven interface and the legacy menus.
#include "ui/ui_public.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <mutex>

#include "cgame/cg_menus.h"
#include "client/cl_connection.h"
#include "client/cl_public.h"
#include "core/calllog.h"
#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "core/print.h"
#include "core/text/com_string.h"
#include "database/db_zone_change.h"
#include "database/db_load_progress.h"
#include "database/records/db_records.h"
#include "renderer/front/r_workers.h"
#include "game/builtins/gscr_lui.h"
#include "platform/win/sys_critsect.h"
#include "platform/win/sys_threads.h"
#include "ui/ui_standin.h"
#include "ui/ui_legacy_menus.h"
#include "ui/ui_standin_local.h"

// Answers the engine's calls into the interface from one plain record of flags, names and
// counters, and logs many of those calls by name. LUI_InitMemory comes first: it hands the tables
// of callbacks to the error code, the worker jobs, the command buffer, the zone database, the
// client shell and the client game, and through these tables their later requests arrive here.
// Requests then change uiStandIn or go on to the legacy menu context of the client. The HUD menu
// lists and the online-reset flag live outside that record, the first behind a mutex, the second
// as an atomic. The StandIn functions let a test set answers, read state back and return the
// record to zero.
UiStandInState uiStandIn;

namespace {

// STANDIN_MAX_UI_CLIENTS is 1, so client 0 passes while -1 and 1 fail. Code that indexes the
// per-client arrays of uiStandIn asks this first.
bool validClient(int32_t localClientNum) { return localClientNum >= 0 && localClientNum < STANDIN_MAX_UI_CLIENTS; }

// Menus set the request from any thread; the frame takes it.
std::atomic<bool> onlineResetRequest{false};

// The HUD menu lists the client game added, for the size of a menu found
// by name (a menu's rectangle follows its window's name: x, y, w, h).
struct HudMenuLists {
  // Held around every read and write of lists and count.
  std::mutex lock;
  // Borrowed pointers: the menu files must stay loaded until initContext sets count back to 0.
  const MenuFile* lists[8];
  int32_t count;
};
HudMenuLists hudMenus;
// Counted from the start of the window: an 8-byte name pointer, then x and y of 4 bytes each, puts
// the width at 8 + 4 + 4 = 16 and the height at 20.
constexpr size_t MENU_RECT_WIDTH_AT = 16;

// Searches the lists in the order they were added and takes the first menu whose name matches,
// ignoring case. On false, width and height are left as the caller had them, so the caller must
// test the result before using them.
bool hudMenuSize(const char* name, float* width, float* height) {
  std::lock_guard<std::mutex> hold(hudMenus.lock);
  for (int32_t l = 0; l < hudMenus.count; ++l) {
    const MenuFile* list = hudMenus.lists[l];
    // A list may come without a menu array; the null test then skips it whatever its count says.
    for (int32_t m = 0; list->menus && m < list->menuCount; ++m) {
      const MenuDef* menu = list->menus[m];
      if (!menu || !menu->window.name || I_stricmp(menu->window.name, name) != 0) continue;
      float size[2];
      // Copies width and height together as 8 bytes from offset 16. A change to the window's
      // leading fields must be matched in MENU_RECT_WIDTH_AT, since the compiler cannot notice the
      // shift.
      std::memcpy(size, reinterpret_cast<const uint8_t*>(&menu->window) + MENU_RECT_WIDTH_AT, sizeof(size));
      *width = size[0];
      *height = size[1];
      return true;
    }
  }
  return false;
}

// What the client game's menu requests reach: the legacy menus and the Lua
// interface of the recording stand-in.
void installClientGameMenus() {
  // Static because CG_SetMenuHooks is given its address: the table has to outlive this function.
  static const CgMenuHooks menus = {
      .openMenu =
          [](int32_t localClientNum, const char* name) {
            // Two steps per request: the public call with the client number, then the open on that
            // client's legacy context, whose result is dropped.
            UI_OpenMenuByName(localClientNum, name);
            (void)Menus_OpenByName(UI_GetContext(localClientNum), name);
          },
      .closeMenu =
          [](int32_t localClientNum, const char* name) {
            UI_CloseMenuByName(localClientNum, name);
            Menus_CloseByName(UI_GetContext(localClientNum), name);
          },
      // A script menu opens unless a menu that is none is visible.
      .openScriptMenu =
          [](int32_t localClientNum, const char* name, bool compact) {
            // With a menu visible the request is refused before anything is changed, and the
            // caller learns it from the false.
            if (UI_IsAnyMenuVisible(localClientNum)) return false;
            UI_OpenScriptMenu(localClientNum, name, compact ? 1 : 0);
            return true;
          },
      .closeScriptMenu = UI_CloseScriptMenu,
      .showHudMenu = [](int32_t, const char* name) { Menus_ShowByName(nullptr, name); },
      .showSplashMenu =
          [](int32_t localClientNum, const char* name) {
            // The lookup is done without a context. An unknown name ends the request quietly,
            // since the two calls below need a menu.
            MenuDef* menu = Menus_FindByName(nullptr, name);
            if (!menu) return;
            Menu_SetClientFlags(localClientNum, menu, 4);
            Menu_ResetItems(nullptr, menu);
          },
      .menusHoldKeys = CL_IsUIKeyCatcherActive,
      .beginEvent = [](int32_t localClientNum, const char* name) { return LUI_BeginEvent(localClientNum, name, 0); },
      .setFieldNumber = [](const char* name, double value) { LUI_SetFieldNumber(name, value, 0); },
      .setFieldBool = [](const char* name, bool value) { LUI_SetFieldBool(name, value, 0); },
      .beginTableField = [](const char* name) { LUI_BeginTableField(name, 0); },
      .setArrayNumber = [](int32_t index, double value) { LUI_SetArrayNumber(index, value, 0); },
      .endTableField = [] { LUI_EndTableField(0); },
      .endEvent = [] { LUI_EndEvent(0); },
      .openLuiMenu =
          [](int32_t controller, const char* name, bool immediate, bool replaceTop, bool exclusive) {
            LUI_OpenMenu(controller, name, immediate, replaceTop, exclusive, 0);
          },
      .sendCloseHud = [](int32_t controller) { LUI_SendCloseHud(controller, false, 0); },
      .sendInitHud = [](int32_t controller) { LUI_SendInitHud(controller, 0); },
      // The stand-in keeps no menu files: the load is recorded and counts
      // as done.
      .loadScriptMenu =
          [](int32_t controller, const char* path, int32_t kind) {
            (void)UI_LoadScriptMenu(controller, path, kind);
            // Reported whatever UI_LoadScriptMenu answered, so the caller goes on as if the menu
            // file were there.
            return int32_t(1);
          },
      // A new map's context starts without the last map's HUD menus.
      .initContext =
          [](int32_t localClientNum) {
            UI_StandInRecorder().record("UI_InitContext", "%d", localClientNum);
            // Held to the end of the callback, so the context reset below also runs under this
            // lock.
            std::lock_guard<std::mutex> hold(hudMenus.lock);
            // The old pointers stay in the array but are out of reach, as searches stop at count.
            hudMenus.count = 0;
            UI_ResetContext(localClientNum);
          },
      .addMenuList =
          [](int32_t, const void* menuList) {
            UI_AddMenu(nullptr, menuList, 0);
            UI_ContextAddMenuList(nullptr, static_cast<const MenuFile*>(menuList));
            std::lock_guard<std::mutex> hold(hudMenus.lock);
            // Room for eight lists. A ninth is still added to the context above, but menuSize
            // cannot find its menus and answers false for them. A null list is not kept here
            // either.
            if (menuList && hudMenus.count < int32_t(std::size(hudMenus.lists)))
              hudMenus.lists[hudMenus.count++] = static_cast<const MenuFile*>(menuList);
          },
      .openContextMenu =
          [](int32_t localClientNum, const void* menu) {
            // Tolerates a null menu and a menu without a name; both are recorded with an empty
            // name.
            const char* name = menu ? static_cast<const MenuDef*>(menu)->window.name : nullptr;
            UI_StandInRecorder().record("Menus_Open", "%d %s", localClientNum, name ? name : "");
            Menus_Open(UI_GetContext(localClientNum), static_cast<const MenuDef*>(menu));
          },
      .menuSize = [](int32_t, const char* name, float* width, float* height) {
        (void)Menus_FindByName(nullptr, name);
        // The size comes from the lists kept by addMenuList, not from the lookup above, whose
        // result is dropped.
        return hudMenuSize(name, width, height);
      },
      .refreshBriefing =
          [](int32_t localClientNum) { UI_StandInRecorder().record("UI_RefreshBriefing", "%d", localClientNum); },
      .luiMapStart = LUI_MapStart,
      .sendGameMessage = [](int32_t controller, const char* text, bool bold) {
        LUI_SendGameMessage(controller, text, bold, 0);
      },
      .closeAllMenus = [](int32_t localClientNum) { UI_SetActiveMenu(localClientNum, 0); },
  };
  CG_SetMenuHooks(&menus);
}

// What the client shell asks of the legacy menus.
void installClientMenuHooks() {
  // Braces zero the table, so a callback not assigned below is null.
  ClUiHooks menus{};
  menus.openMainMenu = [](int32_t localClientNum) { UI_SetActiveMenu(localClientNum, UIMENU_MAIN); };
  menus.updateLoadingScreen = UI_UpdateLoadingScreen;
  menus.getActiveMenu = UI_GetActiveMenu;
  menus.setActiveMenu = UI_SetActiveMenu;
  // Key events end in the call log and reach no menu. The catcher mask is accepted but not logged.
  menus.uiKeyEvent = [](int32_t localClientNum, int32_t key, int32_t down, uint32_t) {
    CallLog_Recordf("UI_KeyEvent %d %d %d", localClientNum, key, down);
  };
  CL_SetUiHooks(&menus);
}

// What the client shell asks of the Lua-driven interface.
void installClientLuiHooks() {
  ClLuiHooks lui{};
  // Reports a running interface from the start, without looking at zoneMemoryReady.
  lui.luiRunning = [] { return true; };
  lui.luiEvent = LUI_SendNamedEvent;
  lui.luiKeyEvent = [](int32_t localClientNum, int32_t key, int32_t down, uint32_t catchers) {
    CallLog_Recordf("LUI_KeyEvent %d %d %d %u", localClientNum, key, down, catchers);
  };
  // Claims no key, whatever the client or key.
  lui.luiWantsKey = [](int32_t, int32_t) { return false; };
  lui.luiCharEvent = [](int32_t localClientNum, int32_t character) {
    CallLog_Recordf("LUI_CharEvent %d %d", localClientNum, character);
  };
  CL_SetLuiHooks(&lui);
}

}  // namespace

// ---- Lua-driven interface ----

void LUI_ErrorRelock() { CallLog_Record("LUI_ErrorRelock"); }
void LUI_ErrorUnlock() { CallLog_Record("LUI_ErrorUnlock"); }
bool LUI_InFrontend() { return uiStandIn.inFrontend; }
void LUI_SendNamedEvent(int32_t localClientNum, const char* name) {
  CallLog_Recordf("LUI_Event %d %s", localClientNum, name);
}
// The interface's first start-up step installs what the core services call
// of it: its lock and its menus around errors, and the menu expressions a
// command-buffer run makes stale.
void LUI_InitMemory() {
  CallLog_Record("LUI_InitMemory");
  // The order of the three matters: the release of the interface's hold, its return, then the
  // function that sets the menu.
  Com_SetErrorUiHooks({LUI_ErrorUnlock, LUI_ErrorRelock, UI_SetActiveMenu});
  // The garbage collection runs as a worker job.
  R_SetWorkerCmdHandler(WRKCMD_LUI_GC, LUI_GarbageCollectWorkerCmd);
  Cmd_SetExpressionCounterHook(UI_BumpExpressionCounter);
  // The zone listener ties zoneMemoryReady to the interface's zone: opening it sets the flag
  // through LUI_InitZoneMemory, freeing it clears the flag through LUI_ShutdownZoneMemory.
  DBZoneListener zones{};
  zones.uiZoneOpened = LUI_InitZoneMemory;
  zones.uiZoneFreed = LUI_ShutdownZoneMemory;
  DB_SetZoneListener(DB_ZONE_LISTENER_MENUS, &zones);
  installClientMenuHooks();
  installClientLuiHooks();
  installClientGameMenus();
  UI_InstallHudHooks();
  GScr_SetLuiHooks({LUI_EnterLock, LUI_LeaveLock, LUI_RequireFile});
}

// The depth is raised after the section is entered and lowered before it is left, so both changes
// happen while the lock is held. Two nested enters give 2, and each needs its own LUI_LeaveLock to
// get back to 0.
void LUI_EnterLock() {
  Sys_EnterCriticalSection(CRITSECT_LUI);
  ++uiStandIn.lockDepth;
}
void LUI_LeaveLock() {
  --uiStandIn.lockDepth;
  Sys_LeaveCriticalSection(CRITSECT_LUI);
}

// The stand-in has no script machine: the require is recorded and answers
// what the test set.
bool LUI_RequireFile(const char* name) {
  CallLog_Recordf("LUI_RequireFile %s", name);
  // Stored before the result is decided, so a test can read the name of a failed require too. The
  // buffer holds 64 bytes with the terminator.
  Com_sprintf(uiStandIn.lastRequired, sizeof(uiStandIn.lastRequired), "%s", name);
  // Stored as a failure flag so that the zeroed record means success; LUI_StandInSetRequireResult
  // turns its argument round for this.
  if (!uiStandIn.requireFails) return true;
  Com_Printf(CON_CHANNEL_DONT_FILTER, "Failed to fully load and execute file %s\n", name);
  return false;
}
void LUI_StandInSetRequireResult(bool loads) { uiStandIn.requireFails = !loads; }
const char* LUI_StandInLastRequiredFile() { return uiStandIn.lastRequired; }
int32_t LUI_StandInLockDepth() { return uiStandIn.lockDepth; }
void LUI_InitWidgetPools() { CallLog_Record("LUI_InitWidgetPools"); }

// Names must match exactly, case included, unlike the HUD menu search. The open list is shared
// rather than kept per client, so the client number is checked for range and then plays no part.
bool LUI_IsMenuOpenAndVisible(int32_t localClientNum, const char* menuName) {
  if (!validClient(localClientNum) || !menuName) return false;
  for (int32_t i = 0; i < uiStandIn.openMenuCount; ++i)
    if (std::strcmp(uiStandIn.openMenus[i], menuName) == 0) return true;
  return false;
}

void LUI_ResetAfterError() { CallLog_Record("LUI_ResetAfterError"); }

void LUI_InitZoneMemory() {
  CallLog_Record("LUI_InitZoneMemory");
  uiStandIn.zoneMemoryReady = true;
}

void LUI_ShutdownZoneMemory() {
  CallLog_Record("LUI_ShutdownZoneMemory");
  uiStandIn.zoneMemoryReady = false;
}

// ---- legacy menus ----

void UI_ClearPauseMenuState(const char* text) { CallLog_Recordf("UI_ClearPauseMenuState %s", text ? text : ""); }

// A co-op session wins over the answer a test has set, so UI_StandInSetErrorReturnMenu shows its
// effect outside co-op. After a reset that answer is 0, UIMENU_NONE.
int32_t UI_GetErrorReturnMenu() {
  if (CL_IsCoopSession()) return UIMENU_COOP_ERROR;
  return uiStandIn.errorReturnMenu;
}

namespace {

// The menus are where the error pop-up would show the error's title and
// message; until they draw it, the console window shows them as one line,
// once per message.
void showErrorOnConsole() {
  const uint32_t serial = Com_GetErrorMessageSerial();
  // A repeated menu call for the same error stops here. A serial of 0 also matches the zeroed
  // record and prints nothing.
  if (serial == uiStandIn.shownErrorSerial) return;
  // Marked as shown before the text is looked at, so an error with an empty message is passed over
  // once and not examined again until the serial changes.
  uiStandIn.shownErrorSerial = serial;
  const dvar* message = Dvar_FindVar("com_errorMessage");
  if (!message || !message->current.string || !message->current.string[0]) return;
  const dvar* title = Dvar_FindVar("com_errorTitle");
  const char* titleText = title && title->current.string ? title->current.string : "";
  // Title "Error" and message "Server full" print "Error: Server full"; with an empty title the
  // separator goes too and "Server full" stands alone.
  Com_Printf(CON_CHANNEL_DONT_FILTER, "%s%s%s\n", titleText, titleText[0] ? ": " : "", message->current.string);
}

}  // namespace

void UI_SetActiveMenu(int32_t localClientNum, int32_t menu) {
  CallLog_Recordf("UI_SetActiveMenu %d %d", localClientNum, menu);
  // Keeps shownErrorSerial, which has no lock, to one thread. A call from another thread leaves
  // the message waiting for the next call on the main thread.
  if (Sys_IsMainThread()) showErrorOnConsole();
  // An out-of-range client is logged above but its menu is not stored, so UI_GetActiveMenu goes on
  // answering UIMENU_NONE for it.
  if (validClient(localClientNum)) uiStandIn.activeMenu[localClientNum] = menu;
  // No menu state: every menu of the client's context closes.
  if (menu == UIMENU_NONE) Menus_CloseAllForContext(UI_GetContext(localClientNum));
}

int32_t UI_GetActiveMenu(int32_t localClientNum) {
  return validClient(localClientNum) ? uiStandIn.activeMenu[localClientNum] : UIMENU_NONE;
}

// Unsigned, so after 0xFFFFFFFF it wraps to 0. Compare a remembered value for equality, not for
// greater or less.
void UI_BumpExpressionCounter() { ++uiStandIn.expressionCounter; }
uint32_t UI_GetExpressionCounter() { return uiStandIn.expressionCounter; }

void UI_OpenScriptMenu(int32_t localClientNum, const char* menuName, int32_t) {
  CallLog_Recordf("UI_OpenScriptMenu %d %s", localClientNum, menuName ? menuName : "");
  if (!validClient(localClientNum)) return;
  uiStandIn.inScriptMenu[localClientNum] = true;
  // Names beyond 63 characters are cut; a null name is stored as empty while the client still
  // counts as being in a script menu.
  std::snprintf(uiStandIn.scriptMenuName[localClientNum], STANDIN_MENU_NAME_SIZE, "%s", menuName ? menuName : "");
}

void UI_CloseScriptMenu(int32_t localClientNum, int32_t) {
  CallLog_Recordf("UI_CloseScriptMenu %d", localClientNum);
  if (!validClient(localClientNum)) return;
  // Flag and name are cleared together, so no old menu name is left behind once the flag is down.
  uiStandIn.inScriptMenu[localClientNum] = false;
  uiStandIn.scriptMenuName[localClientNum][0] = '\0';
}

bool UI_IsInScriptMenu(int32_t localClientNum) {
  return validClient(localClientNum) && uiStandIn.inScriptMenu[localClientNum];
}

void UI_UpdateLoadingScreen() {
  // The progress has to move before it is read, or the bar would show the value of the previous
  // refresh.
  DB_UpdateLoadProgress();
  uiStandIn.loadingBar = DB_GetLoadProgress();
}

void UI_RequestOnlineReset() { onlineResetRequest.store(true); }
// Reads and clears in one atomic step, so a request made at the same moment is either taken now or
// kept for the next frame. Several requests before one take count as a single one.
bool UI_TakeOnlineResetRequest() { return onlineResetRequest.exchange(false); }

// ---- test control ----

void LUI_StandInSetInFrontend(bool inFrontend) { uiStandIn.inFrontend = inFrontend; }

void LUI_StandInOpenMenu(const char* menuName) {
  // A ninth name is dropped without notice. Duplicates are not looked for: opening the same name
  // twice uses two of the eight slots, and UI_StandInReset is what empties the list.
  if (!menuName || uiStandIn.openMenuCount == STANDIN_MAX_OPEN_MENUS) return;
  // Cuts the name to 63 characters, so a longer one will not match its full form in
  // LUI_IsMenuOpenAndVisible.
  std::snprintf(uiStandIn.openMenus[uiStandIn.openMenuCount++], STANDIN_MENU_NAME_SIZE, "%s", menuName);
}

bool LUI_StandInIsZoneMemoryReady() { return uiStandIn.zoneMemoryReady; }
void UI_StandInSetErrorReturnMenu(int32_t menu) { uiStandIn.errorReturnMenu = menu; }
float UI_StandInGetLoadingBar() { return uiStandIn.loadingBar; }

void UI_StandInReset() {
  // Clears the lock depth as well, so call this with the interface's lock released; a later
  // LUI_LeaveLock would count down to -1. Installed callback tables and the HUD menu lists are not
  // touched.
  uiStandIn = UiStandInState{};
  onlineResetRequest.store(false);
}
