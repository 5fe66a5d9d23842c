// The client game's menu requests from the server, its popup in waiting,
// the HUD-element notices and the splashes.
#include "cgame/cg_menus.h"

#include <cstdio>
#include <cstdlib>

#include "cgame/cg_public.h"
#include "cgame/cg_servercmds_services.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_start.h"
#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/hook_records.h"
#include "core/stringtable.h"
#include "core/text/com_string.h"

namespace {

// Carries out the server's menu, popup, HUD-notice, splash and Lua-interface commands by reading
// their arguments and passing the work to the user interface through a table of hooks. An unset
// hook is skipped, so the handlers also run without an interface. Each local client has its own
// state: one waiting popup, a time stamp per HUD notice and the splash slots. A popup that can't
// open at once is stored, and CG_RetryPendingPopup tries it again later. The CG_Server functions
// that use argInt must run while their command is still the current one.
constexpr const char* SPLASH_TABLE = "sp/splashTable.csv";
constexpr int32_t SPLASH_DURATION_COLUMN = 4;
constexpr int32_t SPLASH_MENU_COLUMN = 11;

// One table serves all local clients; the client number goes along in the calls that need it.
// CG_SetMenuHooks copies the caller's table, and null empties this one.
CgMenuHooks hooks;
CgMenuState menuState[CG_MAX_LOCAL_CLIENTS];

bool validClient(int32_t lc) { return lc >= 0 && lc < CG_MAX_LOCAL_CLIENTS; }

int32_t argInt(int32_t index) {
  // Parsed wide and then clamped, so "3000000000" becomes 2147483647 instead of wrapping to a
  // negative number. Text without leading digits gives 0.
  const long long v = std::strtoll(Cmd_Argv(index), nullptr, 10);
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return int32_t(v);
}

int32_t clientTime(int32_t lc) {
  const ClientGameState* cgs = CG_GetClientGameState(lc);
  // Without a game state the time is 0, and a notice whose stamp is still 0 is then not shown.
  return cgs ? cgs->time : 0;
}

// The name of legacy menu n, or null when n is not 1 to 31 or its
// configstring is empty.
const char* menuName(int32_t n) {
  // Refusing 0 also covers an argument that isn't a number, since argInt reads it as 0.
  if (n < 1 || n >= CG_SCRIPT_MENU_COUNT) return nullptr;
  const char* name = CL_GetConfigstring(CS_SCRIPT_MENUS + n);
  return name[0] ? name : nullptr;
}

// The name of Lua-interface event or menu n ("" outside the range).
const char* luiName(int32_t n) {
  if (n < 0 || n > CS_LUI_NAMES_LAST - CS_LUI_NAMES) return "";
  return CL_GetConfigstring(CS_LUI_NAMES + n);
}

// Queues the answer as a command of this client, ended by the newline. The longest number has 11
// characters, so with the words used here the text fits well within 64.
void reply(int32_t lc, int32_t menu, const char* word) {
  char text[64];
  std::snprintf(text, sizeof(text), "cmd mr %i %s\n", menu, word);
  Cbuf_AddText(lc, text);
}

// An unset hook counts as a refusal, so a popup asked for then is kept waiting.
bool openScriptMenu(int32_t lc, const char* name, bool compact) {
  return hooks.openScriptMenu && hooks.openScriptMenu(lc, name, compact);
}

struct NoticeElement {
  int32_t code;
  CgHudElement element;
  const char* menu;
};
// CG_NoticeObjectiveInfo takes entry 3 by position, so the objective row must stay fourth. Codes
// 1, 3 and 4 are absent because CG_ServerShowNotify sends them to the HUD item flags.
constexpr NoticeElement NOTICES[] = {
    {0, CG_HUD_HEALTH, "Health"},
    {2, CG_HUD_COMPASS, "Compass"},
    {6, CG_HUD_SPRINT_METER, "sprintMeter"},
    {5, CG_HUD_OBJECTIVE_INFO, "objectiveinfo"},
};

void notice(int32_t lc, const NoticeElement& e) {
  int32_t& stamp = menuState[lc].noticeStamps[e.element];
  const int32_t now = clientTime(lc);
  // Shows an element at most once per client time: with a stamp of 5000, a second request at 5000
  // is dropped and one at 5016 passes. If the time starts over, notices stay silent until it
  // passes the old stamp, unless CG_ResetMenuState clears it.
  if (stamp >= now) return;
  stamp = now;
  if (hooks.showHudMenu) hooks.showHudMenu(lc, e.menu);
}

}  // namespace

void CG_SetMenuHooks(const CgMenuHooks* h) { hooks = h ? *h : CgMenuHooks{}; }

namespace {
const HookRecordRegistration CG_MENU_HOOKS_RECORD{
    "CgMenuHooks", [] { return hookRecord(&hooks); },
    HOOK_MEMBERS(CgMenuHooks,
                 HOOK_NEEDED(openMenu),
                 HOOK_NEEDED(closeMenu),
                 HOOK_NEEDED(openScriptMenu),
                 HOOK_NEEDED(closeScriptMenu),
                 HOOK_NEEDED(showHudMenu),
                 HOOK_NEEDED(showSplashMenu),
                 HOOK_NEEDED(menusHoldKeys),
                 HOOK_NEEDED(beginEvent),
                 HOOK_NEEDED(setFieldNumber),
                 HOOK_NEEDED(setFieldBool),
                 HOOK_NEEDED(beginTableField),
                 HOOK_NEEDED(setArrayNumber),
                 HOOK_NEEDED(endTableField),
                 HOOK_NEEDED(endEvent),
                 HOOK_NEEDED(openLuiMenu),
                 HOOK_NEEDED(sendCloseHud),
                 HOOK_NEEDED(sendInitHud),
                 HOOK_NEEDED(loadScriptMenu),
                 HOOK_NEEDED(initContext),
                 HOOK_NEEDED(addMenuList),
                 HOOK_NEEDED(openContextMenu),
                 HOOK_NEEDED(menuSize),
                 HOOK_NEEDED(refreshBriefing),
                 HOOK_NEEDED(luiMapStart),
                 HOOK_NEEDED(sendGameMessage),
                 HOOK_NEEDED(closeAllMenus))};
}  // namespace
const CgMenuHooks& CG_GetMenuHooks() { return hooks; }

CgMenuState* CG_GetMenuState(int32_t localClientNum) {
  return validClient(localClientNum) ? &menuState[localClientNum] : nullptr;
}

void CG_ResetMenuState(int32_t localClientNum) {
  if (validClient(localClientNum)) menuState[localClientNum] = CgMenuState{};
}

void CG_ClearPendingPopup(int32_t localClientNum) {
  // An empty name is what marks the popup as absent; the menu number and compact flag are left
  // behind and are not read here without a name.
  if (validClient(localClientNum)) menuState[localClientNum].popup.name[0] = '\0';
}

// ---- legacy menus ------------------------------------------------------------------

void CG_ServerOpenMenu(int32_t lc) {
  // No client check is needed, as menuState isn't touched. Only a bad number is answered from
  // here; a known menu gets no reply.
  const int32_t n = argInt(1);
  if (const char* name = menuName(n)) {
    if (hooks.openMenu) hooks.openMenu(lc, name);
    return;
  }
  reply(lc, n, "bad");
}

void CG_ServerCloseMenu(int32_t lc) {
  const int32_t n = argInt(1);
  if (const char* name = menuName(n)) {
    if (hooks.closeMenu) hooks.closeMenu(lc, name);
    return;
  }
  reply(lc, n, "bad");
}

void CG_ServerOpenPopup(int32_t lc) {
  if (!validClient(lc)) return;
  const int32_t n = argInt(1);
  const char* name = menuName(n);
  if (!name) {
    reply(lc, n, "bad");
    return;
  }
  // Only a missing or empty argument 2 means compact; any text there, even "0", means not compact.
  const bool compact = Cmd_Argc() < 3 || !Cmd_Argv(2)[0];
  // A popup that opens at once leaves an older waiting one in place.
  if (openScriptMenu(lc, name, compact)) return;
  // The popup waits for the menus to let it open; the one it displaces is
  // never answered by the player, so the server is told now.
  CgPendingPopup& popup = menuState[lc].popup;
  if (popup.name[0]) {
    // Asking again for the waiting menu changes nothing: the first request's number and compact
    // flag stay, and no reply is sent.
    if (!I_stricmp(popup.name, name)) return;
    // Uses the displaced popup's number, not the new one: if 4 waits and 7 arrives, the text is
    // "cmd mr 4 noop". It must come before the record is overwritten.
    reply(lc, popup.menu, "noop");
  }
  I_strncpyz(popup.name, name, CG_POPUP_NAME_SIZE);
  popup.menu = n;
  popup.compact = compact ? 1 : 0;
}

void CG_ServerClosePopup(int32_t lc) {
  if (!validClient(lc)) return;
  // The waiting popup is dropped as well, without a reply, so that a later retry can't open it
  // after the server closed it.
  if (hooks.closeScriptMenu) hooks.closeScriptMenu(lc, 1);
  CG_ClearPendingPopup(lc);
}

int32_t CG_OpenPendingScriptMenu(int32_t lc) {
  if (!validClient(lc)) return 0;
  CgPendingPopup& popup = menuState[lc].popup;
  // The character returned is the terminator, so the result is 0.
  if (!popup.name[0]) return popup.name[0];
  const bool opened = openScriptMenu(lc, popup.name, popup.compact != 0);
  // Cleared only after success; a refused popup keeps its place for the next try.
  if (opened) popup.name[0] = '\0';
  return opened ? 1 : 0;
}

void CG_RetryPendingPopup(int32_t lc) { CG_OpenPendingScriptMenu(lc); }

// ---- HUD notices ---------------------------------------------------------------------

void CG_ServerShowNotify(int32_t lc) {
  const int32_t n = argInt(1);
  switch (n) {
    case 1: CG_FlagHudItemChanged(lc, 0); return;
    case 3: CG_FlagHudItemChanged(lc, 1); return;
    case 4: CG_FlagHudItemChanged(lc, 2); return;
    // Codes found in neither list match no row and do nothing.
    default: CG_NoticeHudElement(lc, n); return;
  }
}

void CG_NoticeHudElement(int32_t lc, int32_t code) {
  if (!validClient(lc)) return;
  for (const NoticeElement& e : NOTICES)
    if (e.code == code) notice(lc, e);
}

void CG_NoticeAllHudElements(int32_t lc) {
  if (!validClient(lc)) return;
  // All four can show at the same client time because each has its own stamp.
  for (const NoticeElement& e : NOTICES) notice(lc, e);
}

void CG_NoticeObjectiveInfo(int32_t lc) {
  if (validClient(lc)) notice(lc, NOTICES[3]);
}

// ---- splashes ------------------------------------------------------------------------

void CG_ServerSplash(int32_t lc) {
  if (!validClient(lc)) return;
  int32_t slot = argInt(1);
  // A slot out of range is moved to 0, so the splash replaces the one there instead of being lost.
  if (slot < 0 || slot >= CG_SPLASH_SLOTS) slot = 0;
  CgSplash& splash = menuState[lc].splashes[slot];
  splash.row = argInt(2);
  splash.startTime = clientTime(lc);
  const StringTable* table = nullptr;
  StringTable_GetAsset(SPLASH_TABLE, &table);
  const char* seconds = table ? StringTable_GetColumnValueForRow(table, splash.row, SPLASH_DURATION_COLUMN) : "";
  // The table gives seconds and the splash keeps milliseconds: "2.5" becomes 2500. A missing table
  // or cell gives 0.
  splash.duration = int32_t(float(std::strtod(seconds ? seconds : "", nullptr)) * 1000.0f);
  splash.value = argInt(3);
  // The splash is already recorded by now; menus holding the keys or cg_draw2D being off only keep
  // its menu from being shown.
  const bool menusHoldKeys = hooks.menusHoldKeys && hooks.menusHoldKeys(lc);
  if (!menusHoldKeys && Dvar_GetBoolByName("cg_draw2D")) CG_ShowSplash(lc, slot);
}

void CG_ShowSplash(int32_t lc, int32_t slot) {
  if (!validClient(lc) || slot < 0 || slot >= CG_SPLASH_SLOTS) return;
  const StringTable* table = nullptr;
  StringTable_GetAsset(SPLASH_TABLE, &table);
  if (!table) return;
  // The row comes from the slot, so CG_ServerSplash has to store it before calling this.
  const char* name = StringTable_GetColumnValueForRow(table, menuState[lc].splashes[slot].row, SPLASH_MENU_COLUMN);
  if (name && hooks.showSplashMenu) hooks.showSplashMenu(lc, name);
}

// ---- the Lua interface ---------------------------------------------------------------

void CG_ServerLuiNotifyEvent(int32_t lc) {
  const char* name = luiName(argInt(1));
  int32_t count = argInt(2);
  // The count is the server's: the list never holds more elements than a
  // command line can carry arguments.
  if (count > CG_MAX_LUI_EVENT_ELEMENTS) count = CG_MAX_LUI_EVENT_ELEMENTS;
  // If the event can't begin, nothing is set and endEvent is not called, which keeps the two
  // paired.
  if (!hooks.beginEvent || !hooks.beginEvent(lc, name)) return;
  if (hooks.setFieldNumber) hooks.setFieldNumber("controller", double(lc));
  if (hooks.setFieldBool) hooks.setFieldBool("immediate", true);
  // A count of 0 or less sends the event without a "data" table.
  if (count >= 1) {
    if (hooks.beginTableField) hooks.beginTableField("data");
    // Element numbers start at 1, as Lua arrays do. Arguments 1 and 2 are the event and the count,
    // so element 1 is argument 3.
    for (int32_t i = 1; i <= count; ++i)
      if (hooks.setArrayNumber) hooks.setArrayNumber(i, double(argInt(i + 2)));
    if (hooks.endTableField) hooks.endTableField();
  }
  if (hooks.endEvent) hooks.endEvent();
}

void CG_ServerLuiOpenMenu(int32_t lc) {
  // A number outside the range reaches the hook as an empty name; unlike the legacy menus, no
  // "bad" reply is sent.
  if (hooks.openLuiMenu) hooks.openLuiMenu(lc, luiName(argInt(1)), false, false, true);
}
