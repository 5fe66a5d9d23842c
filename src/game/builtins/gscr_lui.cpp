// UI script files and events, extra view models and the first-person screen
// effects. Each builtin but the file load formats one reliable server
// command; a failed check is a script error and sends nothing.
#include "game/builtins/gscr_lui.h"

#include <cctype>
#include <cstdio>

#include "bgame/bg_entity_state.h"
#include "core/hook_records.h"
#include "core/print.h"
#include "core/text/com_string.h"
#include "game/builtins/gscr_pure_local.h"
#include "game/builtins/scr_builtins.h"
#include "game/g_configstrings.h"
#include "game/g_entity.h"
#include "game/g_models.h"
#include "game/g_public.h"
#include "script/scr_stack.h"

using gscr::fail;

// Tag names take G_ConfigstringEntries(MAX_VIEWMODEL_TAGS) slots from their base. If a
// neighbouring range grew into them, two kinds of name would share a configstring slot, so raising
// any of these limits or moving a base must keep both inequalities true.
static_assert(CS_MATERIALS + G_ConfigstringEntries(MAX_MATERIALS) <= CS_VIEWMODEL_TAGS &&
                  CS_VIEWMODEL_TAGS + G_ConfigstringEntries(MAX_VIEWMODEL_TAGS) <= CS_HEAD_ICONS,
              "the view-model tags lie between the materials and the head icons");

namespace {

// Starts with null pointers until GScr_SetLuiHooks fills it, which is why the load tests each
// pointer before calling it.
GScrLuiHooks g_luiHooks{};

// Counts the terminating zero, so a command holds at most 255 characters.
constexpr int32_t LUI_EVENT_TEXT_SIZE = 256;
constexpr int32_t MODEL_NAME_SIZE = 1024;

// The player of a view-model method: a game entity of the player type.
GameEntity* viewPlayer(ScrEntRef self) {
  // A null from GetEntity is passed on with no further error here; callers just stop on a null
  // return.
  GameEntity* ent = GetEntity(self);
  if (ent && ent->eType != ET_PLAYER) {
    fail(va("entity %d is not a player", ent->number));
    return nullptr;
  }
  return ent;
}

// Names of size characters or more are cut to size - 1 and still terminated, so size must be at
// least 1. The cast to unsigned char matters because tolower is undefined for negative char
// values.
void lowerCopy(const char* text, char* out, int32_t size) {
  int32_t n = 0;
  for (; text[n] && n + 1 < size; ++n) out[n] = char(std::tolower(static_cast<unsigned char>(text[n])));
  out[n] = 0;
}

// The index of a registered UI string (never registers one); 0 after the
// script error.
int32_t luiStringIndex(const char* text) {
  const int32_t index = G_FindConfigstringIndex(text, CS_LOCALIZED_STRINGS, G_ConfigstringEntries(MAX_LOCALIZED_STRINGS),
                                                false, "LUI NOTIFY EVENT ERROR:");
  if (index == 0) fail(va("LUI NOTIFY EVENT ERROR: '%s' is not a registered string", text));
  return index;
}

// Unlike luiStringIndex, this passes true, so a new name is registered and takes a slot. Callers
// resolve it only after their player and client checks, so a call refused there uses up no slot.
int32_t viewModelTagIndex(const char* name) {
  return G_FindConfigstringIndex(name, CS_VIEWMODEL_TAGS, G_ConfigstringEntries(MAX_VIEWMODEL_TAGS), true,
                                 "viewmodel tag");
}

// Clears the vector before looking at the argument count, so an omitted argument reads as 0 0 0.
void optionalVector(uint32_t arg, float* out) {
  out[0] = out[1] = out[2] = 0.0f;
  if (Scr_GetNumParam() > arg) Scr_GetVector(arg, out);
}

}  // namespace

void GScr_SetLuiHooks(const GScrLuiHooks& hooks) { g_luiHooks = hooks; }

namespace {
const HookRecordRegistration G_SCR_LUI_HOOKS_RECORD{
    "GScrLuiHooks", [] { return hookRecord(&g_luiHooks); },
    HOOK_MEMBERS(GScrLuiHooks,
                 HOOK_NEEDED(enterLock),
                 HOOK_NEEDED(leaveLock),
                 HOOK_NEEDED(requireFile))};
}  // namespace

void GScr_LoadLuiFile(ScrEntRef, uint32_t) {
  const char* name = Scr_GetString(0);
  bool loaded = false;
  // The lock is held around the require alone and is released before a failure is printed. With no
  // requireFile installed, the lock is not touched and the load counts as failed.
  if (g_luiHooks.requireFile) {
    if (g_luiHooks.enterLock) g_luiHooks.enterLock();
    loaded = g_luiHooks.requireFile(name);
    if (g_luiHooks.leaveLock) g_luiHooks.leaveLock();
  }
  if (!loaded) Com_PrintError(CON_CHANNEL_ERROR, "Unable to load LUI lua file %s\n", name);
}

void GScr_GetIndexForLuiNCString(ScrEntRef, uint32_t) {
  Com_Printf(CON_CHANNEL_DONT_FILTER, "GetIndexForLuiNCString not supported.\n");
}

// Only numbers travel in the command. An event with index 7, count 2, the integer 40 and a string
// with index 12 become "luinotifyevent 7 2 40 12".
void GScr_LUINotifyEvent(ScrEntRef, uint32_t) {
  const uint32_t count = Scr_GetNumParam();
  if (count == 0) return void(fail("USAGE: LUINotifyEvent( <event>, [<argument count>, <arguments>...] )"));
  // Event 0 is sent when the script passes undefined. A name that is not registered also yields 0,
  // but that path has already raised its error and leaves before anything is sent.
  int32_t event = 0;
  if (Scr_GetType(0) != VAR_UNDEFINED) {
    event = luiStringIndex(Scr_GetIString(0));
    if (event == 0) return;
  }
  int32_t extra = 0;
  if (count > 1) {
    extra = Scr_GetInt(1);
    // The count covers the event and the announced number as well, so two extras mean four
    // parameters: 2 + 2 = 4. The negative test comes first because the cast to unsigned would turn
    // -1 into a huge value.
    if (extra < 0 || uint32_t(extra) + 2 != count)
      return void(fail(va("LUINotifyEvent: %d arguments announced, %u given", extra, count - 2)));
  }
  char text[LUI_EVENT_TEXT_SIZE];
  int32_t length = std::snprintf(text, sizeof(text), "luinotifyevent %d %d", event, extra);
  for (uint32_t arg = 2; arg < count; ++arg) {
    int32_t value;
    if (Scr_GetType(arg) == VAR_ISTRING) {
      value = luiStringIndex(Scr_GetIString(arg));
      if (value == 0) return;
    } else if (Scr_GetType(arg) == VAR_INTEGER) {
      value = Scr_GetInt(arg);
    } else {
      return void(fail(va("LUINotifyEvent: argument %u is neither a localized string nor an integer", arg)));
    }
    // A cut command would carry wrong values: too many refuse instead.
    const int32_t written = std::snprintf(text + length, sizeof(text) - size_t(length), " %d", value);
    // snprintf returns the length it wanted to write, not what fitted. With 250 characters in
    // place, " 12345" needs 6 more; 256 leaves no room for the terminator, so the call is refused.
    if (written < 0 || length + written >= LUI_EVENT_TEXT_SIZE)
      return void(fail("LUINotifyEvent: the arguments do not fit one command"));
    length += written;
  }
  G_SendServerCommand(-1, text);
}

void GScr_AddViewModel(ScrEntRef self, uint32_t) {
  if (!viewPlayer(self)) return;
  if (!gscr::countAtLeast(2, "USAGE: <player> AddViewModel( <model>, <tag>, [<origin>], [<angles>] )")) return;
  char model[MODEL_NAME_SIZE];
  lowerCopy(Scr_GetString(0), model, sizeof(model));
  char tag[MODEL_NAME_SIZE];
  lowerCopy(Scr_GetString(1), tag, sizeof(tag));
  float origin[3], angles[3];
  optionalVector(2, origin);
  optionalVector(3, angles);
  const int32_t modelIndex = G_ModelIndex(model);
  const int32_t tagIndex = viewModelTagIndex(tag);
  G_SendServerCommand(-1, va("addviewmodel %d %d %f %f %f %f %f %f", modelIndex, tagIndex, double(origin[0]),
                             double(origin[1]), double(origin[2]), double(angles[0]), double(angles[1]),
                             double(angles[2])));
}

void GScr_ClearViewModels(ScrEntRef, uint32_t) { G_SendServerCommand(-1, "clearviewmodels"); }

void GScr_HideViewModelPart(ScrEntRef self, uint32_t) {
  GameEntity* player = viewPlayer(self);
  // A null player leaves quietly here, since viewPlayer has already handled that case; the error
  // is raised only for a player entity that has no client.
  if (!player || !player->client) return void(player && fail(va("entity %d has no client", player->number)));
  char part[MODEL_NAME_SIZE];
  lowerCopy(Scr_GetString(0), part, sizeof(part));
  const int32_t tagIndex = viewModelTagIndex(part);
  const bool hide = Scr_GetInt(1) != 0;
  // Goes to this player's client alone, whereas AddViewModel and ClearViewModels address every
  // client with -1.
  G_SendServerCommand(player->client->ps.clientNum, va(hide ? "hidepartvm %d" : "unhidepartvm %d", tagIndex));
}

void GScr_SetHudDyn(ScrEntRef self, uint32_t) {
  GameEntity* player = viewPlayer(self);
  if (!player || !player->client) return void(player && fail(va("entity %d has no client", player->number)));
  if (!gscr::countIs(2, "USAGE: <player> SetHudDyn( <value>, <vector> )")) return;
  int32_t value = Scr_GetInt(0);
  // Values below 1 are raised to 1, so 0 and -5 both send 1.
  if (value < 1) value = 1;
  float v[3];
  Scr_GetVector(1, v);
  G_SendServerCommand(player->client->ps.clientNum,
                      va("%s %d %f %f %f", "set_hud_dyn", value, double(v[0]), double(v[1]), double(v[2])));
}

void GScr_WaterSheeting(ScrEntRef self, uint32_t) {
  if (!viewPlayer(self)) return;
  const int32_t kind = Scr_GetInt(0);
  // Seconds to milliseconds: 1.5 becomes 1500. The duration is read only when exactly two
  // arguments are given; otherwise 0 is sent.
  const int32_t ms = Scr_GetNumParam() == 2 ? gscr::saturatedInt(Scr_GetFloat(1) * 1000.0f) : 0;
  G_SendServerCommand(-1, va("watersheeting %i %i", kind, ms));
}
