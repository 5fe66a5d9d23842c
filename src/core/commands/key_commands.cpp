// The key command table and the button-notification list.
#include "core/commands/key_commands.h"

#include <cstdlib>
#include <cstring>

#include "core/commands/cmd.h"
#include "core/hook_records.h"
#include "core/text/com_string.h"
#include "script/scr_stringlist.h"

namespace {

// Numbers the game's bound commands and keeps the list of script notifications that wait on them.
// Adding an entry turns the command name into its table index and the notify text into an interned
// string; an arriving "n <number>" is then matched by index alone, and each match goes to the
// notify hook. Table, list and hooks are shared without a lock, so the calls belong on one thread.
// The order of the table is part of the data: clients send the index and save games store it, so
// moving a name changes what existing numbers mean.
constexpr const char* kKeyCommandTable[KEY_COMMAND_COUNT] = {
    "",
    "+attack", "-attack", "+melee", "-melee", "+frag", "-frag", "+smoke", "-smoke",
    "+breath_sprint", "-breath_sprint", "+usereload", "-usereload", "+speed_throw", "-speed_throw",
    "+actionslot 1", "-actionslot 1", "+actionslot 2", "-actionslot 2", "+actionslot 3", "-actionslot 3",
    "+actionslot 4", "-actionslot 4", "+actionslot 5", "-actionslot 5", "+actionslot 6", "-actionslot 6",
    "+actionslot 7", "-actionslot 7", "+actionslot 8", "-actionslot 8",
    "+stance", "-stance", "+gostand", "-gostand", "+melee_zoom", "-melee_zoom", "+changezoom", "-changezoom",
    "+ads_akimbo_accessible", "-ads_akimbo_accessible", "+attack_akimbo_accessible", "-attack_akimbo_accessible",
    "+melee_breath", "-melee_breath", "+sprint_zoom", "-sprint_zoom",
    "+forward", "-forward", "+back", "-back", "+moveleft", "-moveleft", "+moveright", "-moveright",
    "+movedown", "-movedown", "+left", "-left", "+right", "-right", "+lookup", "-lookup", "+lookdown", "-lookdown",
    "+strafe", "-strafe", "+holdbreath", "-holdbreath", "+activate", "-activate", "+reload", "-reload",
    "+prone", "-prone", "+mlook", "-mlook", "+toggleads_throw", "-toggleads_throw", "+sprint", "-sprint",
    "+scores", "-scores", "+talk", "-talk", "+togglecrouch", "-togglecrouch",
    "togglemenu", "weapnext", "pause", "chatmodepublic", "chatmodeteam", "weapprev", "centerview",
    "toggleprone", "goprone", "gocrouch", "toggleads", "leaveads", "vote yes", "vote no", "togglescores", "skip",
};
static_assert(sizeof(kKeyCommandTable) / sizeof(kKeyCommandTable[0]) == KEY_COMMAND_COUNT);

struct ButtonNotify {
  int32_t entityNum;
  // Cmd_AddButtonNotify stores table indices 1 to 102 here, never 0.
  uint16_t command;
  ScrString notify;  // holds one reference
};

struct KeyCommandGlob {
  ButtonNotify notifies[MAX_BUTTON_NOTIFIES];
  // Slots 0 to count - 1 are live; whatever lies above them is stale and must not be read.
  int32_t count;
  ButtonNotifyHooks hooks;
};
KeyCommandGlob g_keys;

// A zero handle stands for no string and has no reference to give back.
void dropReference(ScrString notify) {
  if (notify) ScrString_RemoveRefToString(notify);
}

}  // namespace

// Shared with the save-game file of this module.
namespace key_internal {
// The slot takes over the caller's reference, and the index is not checked. Loading fills the
// slots while the count is 0 and makes them visible at the end through SetCount.
void SetEntry(int32_t index, int32_t entityNum, uint16_t command, uint32_t notify) {
  g_keys.notifies[index] = {entityNum, command, notify};
}
void SetCount(int32_t count) { g_keys.count = count; }
}  // namespace key_internal

// A linear search that ignores case: "+ATTACK" gives 1 and "-attack" gives 2. An empty name
// matches entry 0, so it gives the same answer as an unknown one.
int32_t Key_GetCommandIndex(const char* name) {
  for (int32_t i = 0; i < KEY_COMMAND_COUNT; ++i) {
    if (I_stricmp(name, kKeyCommandTable[i]) == 0) return i;
  }
  return 0;
}

const char* Key_GetCommandName(int32_t index) {
  if (index < 0 || index >= KEY_COMMAND_COUNT) return "";
  return kKeyCommandTable[index];
}

void Cmd_AddButtonNotify(int32_t entityNum, const char* command, const char* notify) {
  const int32_t index = Key_GetCommandIndex(command);
  if (!index) return;
  // Interning comes first so that entries can be compared by handle instead of by text. The
  // reference it takes must end up in the list or be dropped on every path below.
  const ScrString n = ScrString_Intern(notify, 0);
  for (int32_t i = 0; i < g_keys.count; ++i) {
    const ButtonNotify& e = g_keys.notifies[i];
    if (e.entityNum == entityNum && e.command == index && e.notify == n) {
      // The entry already in the list has its own reference, so the new one is surplus.
      dropReference(n);
      return;
    }
  }
  if (g_keys.count >= MAX_BUTTON_NOTIFIES) {
    // Released before the hook is called, so the count stays right even if the script error does
    // not return.
    dropReference(n);
    if (g_keys.hooks.scriptError) g_keys.hooks.scriptError("Too many button notifications");
    return;
  }
  g_keys.notifies[g_keys.count++] = {entityNum, static_cast<uint16_t>(index), n};
}

void Cmd_RemoveButtonNotify(int32_t entityNum, const char* command, const char* notify) {
  const int32_t index = Key_GetCommandIndex(command);
  if (!index) return;
  // This reference serves only the comparison and is dropped at the end, whether or not an entry
  // matched.
  const ScrString n = ScrString_Intern(notify, 0);
  for (int32_t i = 0; i < g_keys.count; ++i) {
    const ButtonNotify& e = g_keys.notifies[i];
    if (e.entityNum != entityNum || e.command != index || e.notify != n) continue;
    // The list's own reference goes first, because the move below overwrites the slot that e
    // refers to.
    dropReference(e.notify);
    // Closes the gap and keeps the order of the rest. With 5 entries and i = 1, the 3 entries from
    // slot 2 on move down by one.
    std::memmove(&g_keys.notifies[i], &g_keys.notifies[i + 1],
                 static_cast<size_t>(g_keys.count - i - 1) * sizeof(ButtonNotify));
    --g_keys.count;
    break;
  }
  dropReference(n);
}

void Cmd_NotifyButtonCommand(int32_t entityNum) {
  // A missing or non-numeric argument reads as 0, which is no key command, and ends the call.
  const int32_t index = static_cast<int32_t>(std::strtol(SV_Cmd_Argv(1), nullptr, 10));
  if (!index) return;
  // A notified script may edit the list; re-check the bound every step.
  for (int32_t i = 0; i < g_keys.count; ++i) {
    // A copy, because the hook may move or overwrite the slot. An entry for entity -1 is still
    // notified with the entity that sent the command.
    const ButtonNotify e = g_keys.notifies[i];
    if ((e.entityNum == -1 || e.entityNum == entityNum) && e.command == index && g_keys.hooks.notifyEntityNum)
      g_keys.hooks.notifyEntityNum(entityNum, e.notify);
  }
}

// Gives back one reference per live entry; the installed hooks stay in place.
void Cmd_ClearButtonNotifies() {
  for (int32_t i = 0; i < g_keys.count; ++i) dropReference(g_keys.notifies[i].notify);
  g_keys.count = 0;
}

int32_t Cmd_GetButtonNotifyCount() { return g_keys.count; }

ButtonNotifyInfo Cmd_GetButtonNotify(int32_t index) {
  if (index < 0 || index >= g_keys.count) return {0, 0, 0};
  const ButtonNotify& e = g_keys.notifies[index];
  return {e.entityNum, e.command, e.notify};
}

void Cmd_SetButtonNotifyHooks(const ButtonNotifyHooks& hooks) { g_keys.hooks = hooks; }

namespace {
// The lambda points at the live hooks in g_keys, so the record follows later installs.
const HookRecordRegistration BUTTON_NOTIFY_HOOKS_RECORD{
    "ButtonNotifyHooks", [] { return hookRecord(&g_keys.hooks); },
    HOOK_MEMBERS(ButtonNotifyHooks,
                 HOOK_NEEDED(notifyEntityNum),
                 HOOK_NEEDED(scriptError))};
}  // namespace

// Replaces this hook alone. Null is allowed: matching entries are then passed over without a call.
void Cmd_SetButtonNotifyHook(void (*notifyEntityNum)(int32_t entityNum, uint32_t notify)) {
  g_keys.hooks.notifyEntityNum = notifyEntityNum;
}

void Cmd_SetButtonNotifyErrorHook(void (*scriptError)(const char* text)) { g_keys.hooks.scriptError = scriptError; }
