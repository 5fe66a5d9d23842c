// Recording stand-in of what the client side and the server use of the Lua
// interface and the legacy menus.
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "cgame/cg_public.h"
#include "cgame/hud/cg_hud.h"
#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/text/com_string.h"
#include "renderer/r_public.h"
#include "ui/ui_public.h"
#include "ui/ui_standin.h"
#include "ui/ui_standin_local.h"

namespace {

// Stands in for the client's Lua interface and legacy menus by writing calls as text to one shared
// recorder, while a few queries give fixed answers. Lua events take several calls: a begin opens
// the single pending event, field calls append to its text, and the end hands the finished line to
// the recorder. The senders further down use that same path, so their events are recorded under
// the one name LUI_Event. A script menu response also queues a console command.
StandInRecorder g_recorder;

// Replaces null before a string reaches %s or a std::string, neither of which accepts a null
// pointer.
const char* text(const char* s) { return s ? s : "(null)"; }

bool validClient(int32_t localClientNum) { return localClientNum >= 0 && localClientNum < STANDIN_MAX_UI_CLIENTS; }

// The event being built: its name and its fields in the order given.
struct PendingEvent {
  // Held for one call at a time, not from begin to end. The open flag keeps events apart, since
  // the senders here return without adding fields when LUI_BeginEvent refuses them.
  std::mutex lock;
  bool open;
  std::string text;
};
// The one event under construction, shared by all callers. Static storage is zeroed first, so open
// starts out false.
PendingEvent& pending() {
  static PendingEvent e;
  return e;
}

// Appends a space and the field to the open event; with none open the field is dropped silently.
void addField(const std::string& field) {
  PendingEvent& e = pending();
  std::lock_guard<std::mutex> hold(e.lock);
  if (!e.open) return;
  e.text += " ";
  e.text += field;
}

// %g keeps six significant digits and drops trailing zeros: 1.50 becomes 1.5, and 1234567 becomes
// 1.23457e+06.
std::string number(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof(buffer), "%g", value);
  return buffer;
}

}  // namespace

StandInRecorder& UI_StandInRecorder() { return g_recorder; }

// ---- Lua-driven interface ----

void LUI_Init(bool inMenuOrDisconnected) { g_recorder.record("LUI_Init", "%d", inMenuOrDisconnected); }
void LUI_ResetElementPools(int32_t elements, int32_t animationStates) {
  g_recorder.record("LUI_ResetElementPools", "%d %d", elements, animationStates);
}
void LUI_BeginFrame(int32_t localClientNum) { g_recorder.record("LUI_BeginFrame", "%d", localClientNum); }
void LUI_Draw(int32_t localClientNum) { g_recorder.record("LUI_Draw", "%d", localClientNum); }
// Fixed answer and no record, so polling the menu stack leaves nothing in the log.
bool LUI_AnyActiveMenusInStack(int32_t) { return false; }
void LUI_SetGlobalBlur(float amount, int32_t msec) { g_recorder.record("LUI_SetGlobalBlur", "%g %d", amount, msec); }
void LUI_SetControllerBlur(int32_t controller, float amount, int32_t msec) {
  g_recorder.record("LUI_SetControllerBlur", "%d %g %d", controller, amount, msec);
}
void LUI_KeyEvent(int32_t localClientNum, int32_t controller, int32_t key, bool down, uint32_t catcherMask) {
  g_recorder.record("LUI_KeyEvent", "%d %d %d %d %u", localClientNum, controller, key, down, catcherMask);
}
bool LUI_WantsKey(int32_t, int32_t) { return false; }
void LUI_CharEvent(int32_t localClientNum, int32_t character) {
  g_recorder.record("LUI_CharEvent", "%d %d", localClientNum, character);
}
void LUI_MouseMoveEvent(int32_t localClientNum, int32_t x, int32_t y) {
  g_recorder.record("LUI_MouseMoveEvent", "%d %d %d", localClientNum, x, y);
}
void LUI_MapStart(int32_t controller) { g_recorder.record("LUI_MapStart", "%d", controller); }

void LUI_UpdateAndDrawFrame(int32_t localClientNum, int32_t drawHud) {
  g_recorder.record("LUI_UpdateAndDrawFrame", "%d %d", localClientNum, drawHud);
}

namespace {
const char* flashElementName(int32_t index) { return CG_GetFlashElementName(index); }

void sendHudMenuEvent(int32_t localClientNum, const char* eventName, int32_t elementIndex) {
  // After a refused begin nothing may follow: the field would join the event already open, and the
  // end would send that one early.
  if (!LUI_BeginEvent(localClientNum, eventName, 0)) return;
  LUI_SetFieldString("menu", flashElementName(elementIndex), 0);
  LUI_EndEvent(0);
}
}  // namespace

void LUI_SendShowHudMenuEvent(int32_t localClientNum, int32_t elementIndex) {
  sendHudMenuEvent(localClientNum, "show_hud_menu", elementIndex);
}
void LUI_SendHideHudMenuEvent(int32_t localClientNum, int32_t elementIndex) {
  sendHudMenuEvent(localClientNum, "hide_hud_menu", elementIndex);
}

// No script state exists yet, so there is nothing to collect: the request
// is only recorded, under the lock the real collection takes.
void LUI_GarbageCollectWorkerCmd(const void* record) {
  // Starts at 0 so that a null record counts as a step. Only the first four bytes are read, copied
  // because the pointer carries no type or alignment; 1 gives full, any other value step.
  uint32_t value = 0;
  if (record) std::memcpy(&value, record, sizeof(value));
  LUI_EnterLock();
  g_recorder.record("LUI_GarbageCollectWorkerCmd", "%s", value == 1 ? "full" : "step");
  LUI_LeaveLock();
}

// Opens the pending event and starts its text with the name. A null or empty name is refused, and
// so is a begin while another event is open, which leaves that event untouched. After a true
// result the caller must call LUI_EndEvent, or later begins fail. The client and root are ignored
// and do not show in the recorded text.
bool LUI_BeginEvent(int32_t, const char* eventName, int32_t) {
  if (!eventName || !eventName[0]) return false;
  PendingEvent& e = pending();
  std::lock_guard<std::mutex> hold(e.lock);
  if (e.open) return false;
  e.open = true;
  e.text = eventName;
  return true;
}
void LUI_SetFieldNumber(const char* name, double value, int32_t) { addField(std::string(text(name)) + "=" + number(value)); }
void LUI_SetFieldBool(const char* name, bool value, int32_t) {
  addField(std::string(text(name)) + "=" + (value ? "true" : "false"));
}
void LUI_SetFieldString(const char* name, const char* value, int32_t) {
  addField(std::string(text(name)) + "=\"" + text(value) + "\"");
}
// Tables are flat text, and nothing checks that they are closed. A table a holding 2.5 at index 1
// reads a={ [1]=2.5 }.
void LUI_BeginTableField(const char* name, int32_t) { addField(std::string(text(name)) + "={"); }
void LUI_SetArrayNumber(int32_t index, double value, int32_t) {
  // Appended in place: "[" + a temporary trips a false overlap warning of
  // the compiler's optimiser.
  std::string field = "[";
  field += std::to_string(index);
  field += "]=";
  field += number(value);
  addField(field);
}
void LUI_EndTableField(int32_t) { addField("}"); }
void LUI_EndEvent(int32_t) {
  // The text is taken out under the lock and recorded after its release, so the recorder never
  // runs inside the event lock. The swap also leaves the pending text empty.
  std::string sent;
  {
    PendingEvent& e = pending();
    std::lock_guard<std::mutex> hold(e.lock);
    if (!e.open) return;
    e.open = false;
    sent.swap(e.text);
  }
  // Passed through %s because field values may contain percent signs.
  g_recorder.record("LUI_Event", "%s", sent.c_str());
}

void LUI_OpenMenu(int32_t controller, const char* menuName, bool immediate, bool replaceTop, bool exclusiveController,
                  int32_t root) {
  if (!LUI_BeginEvent(controller, "restoreMenu", root)) return;
  LUI_SetFieldString("name", menuName, root);
  LUI_SetFieldBool("immediate", immediate, root);
  LUI_SetFieldBool("replaceTop", replaceTop, root);
  // Controller 2 is sent as 2 when the menu is exclusive to it, and as -1 otherwise.
  LUI_SetFieldNumber("controller", exclusiveController ? controller : -1, root);
  LUI_EndEvent(root);
}
void LUI_SendGameMessage(int32_t controller, const char* textIn, bool bold, int32_t root) {
  if (!LUI_BeginEvent(controller, "game_message", root)) return;
  LUI_SetFieldString("message", textIn, root);
  LUI_SetFieldBool("bold", bold, root);
  LUI_SetFieldNumber("controller", controller, root);
  LUI_EndEvent(root);
}
void LUI_SendDvarUpdate(int32_t controller, const dvar* d, int32_t root) {
  // The null test comes first, so a missing dvar returns before an event is opened that nobody
  // would close.
  if (!d || !LUI_BeginEvent(controller, "dvar_update", root)) return;
  LUI_SetFieldString("dvar", d->name, root);
  LUI_SetFieldString("value", Dvar_CurrentValueToString(d), root);
  LUI_EndEvent(root);
}
void LUI_SendCloseHud(int32_t controller, bool immediate, int32_t root) {
  if (!LUI_BeginEvent(controller, "close_hud", root)) return;
  LUI_SetFieldBool("immediate", immediate, root);
  LUI_EndEvent(root);
}
void LUI_SendInitHud(int32_t controller, int32_t root) {
  if (!LUI_BeginEvent(controller, "init_hud", root)) return;
  LUI_EndEvent(root);
}
// Sent for the release too, despite the event's name: down tells the two apart.
void LUI_ActionSlotEvent(int32_t localClientNum, int32_t slot, bool down) {
  if (!LUI_BeginEvent(localClientNum, "action_slot_pressed", 0)) return;
  LUI_SetFieldNumber("index", slot, 0);
  LUI_SetFieldBool("down", down, 0);
  LUI_EndEvent(0);
}
void LUI_SendOmnvarUpdate(int32_t controller, const char* omnvar, double value, int32_t timeModified, int32_t root) {
  if (!LUI_BeginEvent(controller, "omnvar_update", root)) return;
  LUI_SetFieldString("omnvar", omnvar, root);
  LUI_SetFieldNumber("value", value, root);
  LUI_SetFieldNumber("timeModified", timeModified, root);
  LUI_SetFieldNumber("controller", controller, root);
  LUI_EndEvent(root);
}

// ---- legacy menus ----

bool UI_IsAnyMenuVisible(int32_t) { return false; }
void UI_OpenMenuByName(int32_t localClientNum, const char* menuName) {
  g_recorder.record("UI_OpenMenuByName", "%d %s", localClientNum, text(menuName));
}
void UI_CloseMenuByName(int32_t localClientNum, const char* menuName) {
  g_recorder.record("UI_CloseMenuByName", "%d %s", localClientNum, text(menuName));
}
void UI_KeyEvent(int32_t localClientNum, int32_t key, bool down) {
  g_recorder.record("UI_KeyEvent", "%d %d %d", localClientNum, key, down);
}
void UI_MouseEvent(int32_t localClientNum, int32_t x, int32_t y) {
  g_recorder.record("UI_MouseEvent", "%d %d %d", localClientNum, x, y);
}
void UI_AddMenu(UiContext* context, const void* menuList, int32_t flags) {
  g_recorder.record("UI_AddMenu", "%p %p %d", static_cast<const void*>(context), menuList, flags);
}
// Records the lookup and finds nothing, so callers must cope with null.
MenuDef* Menus_FindByName(UiContext*, const char* name) {
  g_recorder.record("Menus_FindByName", "%s", text(name));
  return nullptr;
}
void Menus_CloseAll() { g_recorder.record("Menus_CloseAll"); }
void Menu_SetClientFlags(int32_t localClientNum, MenuDef* menu, uint32_t flags) {
  g_recorder.record("Menu_SetClientFlags", "%d %p %u", localClientNum, static_cast<const void*>(menu), flags);
}
void Menu_ResetItems(UiContext*, MenuDef* menu) {
  g_recorder.record("Menu_ResetItems", "%p", static_cast<const void*>(menu));
}
int32_t UI_LoadScriptMenu(int32_t controller, const char* name, int32_t kind) {
  g_recorder.record("UI_LoadScriptMenu", "%d %s %d", controller, text(name), kind);
  return 0;
}
void UI_OpenVictoryScreen(int32_t localClientNum, const char* menuName) {
  g_recorder.record("UI_OpenVictoryScreen", "%d %s", localClientNum, text(menuName));
}

// Queues the client command mr with the open menu's offset among the script menu config strings.
// If the second of them names that menu, the response ok gives cmd mr 1 ok. An invalid client is
// dropped without a record.
void UI_ScriptMenuResponse(int32_t localClientNum, const char* response) {
  if (!validClient(localClientNum)) return;
  // An empty name means no open script menu; the loop's test then skips the search and found stays
  // -1, which is sent all the same.
  const char* menu = uiStandIn.inScriptMenu[localClientNum] ? uiStandIn.scriptMenuName[localClientNum] : "";
  int32_t found = -1;
  for (int32_t n = 0; menu[0] && n < UI_SCRIPT_MENU_CONFIGSTRING_COUNT; ++n) {
    const char* name = CG_GetConfigString(UI_SCRIPT_MENU_CONFIGSTRINGS + n);
    // Empty config strings are passed over; case is ignored and the first match wins.
    if (name[0] && I_stricmp(name, menu) == 0) {
      found = n;
      break;
    }
  }
  // The response comes from menu files: it must not end the command it is
  // part of or start another.
  std::string safe = response ? response : "";
  // Each of these characters becomes one space: ok;quit is sent as ok quit.
  for (char& c : safe)
    if (c == ';' || c == '"' || c == '\n' || c == '\r') c = ' ';
  char command[1100];
  std::snprintf(command, sizeof(command), "cmd mr %d %s\n", found, safe.c_str());
  g_recorder.record("UI_ScriptMenuResponse", "%d %s", found, safe.c_str());
  Cbuf_AddText(localClientNum, command);
}

void UI_Refresh(int32_t localClientNum) { g_recorder.record("UI_Refresh", "%d", localClientNum); }
void UI_DrawCinematicSubtitles(int32_t localClientNum) {
  g_recorder.record("UI_DrawCinematicSubtitles", "%d", localClientNum);
}
