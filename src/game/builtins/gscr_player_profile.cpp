// Player methods that reach past the game: the local player's gamer profile
// and its flags (through the profile row the local server installs), the
// icons of the player's action slots and the menus the client's interface
// opens.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/text/com_string.h"
#include "game/builtins/gscr_pure_local.h"
#include "game/builtins/gscr_world.h"
#include "game/builtins/scr_builtins.h"
#include "game/g_configstrings.h"
#include "game/g_entity.h"
#include "game/g_level.h"
#include "game/g_profile_hooks.h"
#include "game/g_public.h"
#include "script/scr_stack.h"

using gscr::fail;

namespace {

constexpr const char* ACTION_SLOT_NAMES[] = {"primaryoffhand", "secondaryoffhand", "actionslot1",
                                             "actionslot2",    "actionslot3",      "actionslot4"};
// slotArg's result indexes GameClient::actionSlotIcons directly, so this list and that array must
// grow together. The assert below counts the icons as 16-bit elements.
constexpr int32_t ACTION_SLOTS = sizeof(ACTION_SLOT_NAMES) / sizeof(ACTION_SLOT_NAMES[0]);
static_assert(ACTION_SLOTS == sizeof(GameClient::actionSlotIcons) / sizeof(uint16_t));
// The interface's event names share the localized-string range.
constexpr int32_t CS_LUI_EVENTS = CS_LOCALIZED_STRINGS;
constexpr int32_t LUI_EVENT_ENTRIES = 2150;
// Profile flags are numbered 1..64.
constexpr int32_t PROFILE_FLAG_COUNT = 64;

// The controller of a local player, -1 for any other (who reads and writes
// the controller-independent record).
int32_t controllerOf(const GProfileHooks* hooks, const GameEntity* ent) {
  // Each hook is optional. With no table or no isLocalClient hook the player counts as not local,
  // which sends profile data to the global record and makes the flag methods refuse.
  if (!hooks || !hooks->isLocalClient || !hooks->isLocalClient(ent->number)) return -1;
  return hooks->controllerForClient ? hooks->controllerForClient(ent->number) : -1;
}

// A byte-set field's bit: valid below its size in bits.
bool bitInField(const GProfileHooks* hooks, int32_t row, int32_t bit) {
  // Without a dataSize hook the size counts as 0 and no bit is valid. A field of 4 bytes accepts
  // bits 0 to 31; bit 32 fails because 4 * 8 = 32.
  const uint32_t size = hooks->dataSize ? hooks->dataSize(row) : 0;
  return bit >= 0 && static_cast<uint32_t>(bit) < size * 8u;
}

// Turns a script argument into an index into actionSlotIcons, ignoring case: "actionslot1" gives
// 2. A missing or unknown name gives -1, which the caller must test before indexing.
int32_t slotArg(uint32_t index) {
  const char* name = Scr_GetString(index);
  if (!name) return -1;
  for (int32_t i = 0; i < ACTION_SLOTS; ++i)
    if (I_stricmp(name, ACTION_SLOT_NAMES[i]) == 0) return i;
  fail(va("%s is not an action slot (primaryoffhand, secondaryoffhand, actionslot1 to actionslot4)", name));
  return -1;
}

}  // namespace

void GScr_GetProfileData(ScrEntRef self, uint32_t) {
  GameEntity* ent = GetPlayerEntity(self);
  if (!ent) return;
  const uint32_t count = Scr_GetNumParam();
  if (count < 1) {
    fail("USAGE: <player> GetProfileData( <name>, <index> )");
    return;
  }
  const GProfileHooks* hooks = G_GetProfileHooks();
  const char* name = Scr_GetString(0);
  if (!name) return;
  // The index counts with exactly two arguments. Otherwise the hook gets -1, which bitInField
  // refuses later if the field turns out to be a byte set.
  const int32_t index = count == 2 ? Scr_GetInt(1) : -1;
  GProfileValue v{};
  const int32_t controller = controllerOf(hooks, ent);
  // A local player is read through his controller's record, and falls back to the global record
  // when the table has no getData hook.
  if (hooks && controller >= 0 && hooks->getData)
    hooks->getData(&v, controller, name, index);
  else if (hooks && hooks->getGlobalData)
    hooks->getGlobalData(&v, name, index);
  switch (v.type) {
    case G_PROFILE_TYPE_NONE: fail(va("GetProfileData: no profile field '%s'", name)); return;
    case G_PROFILE_TYPE_BYTE:
    case G_PROFILE_TYPE_BOOL: Scr_AddInt(v.value.byteValue); return;
    case G_PROFILE_TYPE_USHORT: Scr_AddInt(static_cast<int16_t>(v.value.ushortValue)); return;
    case G_PROFILE_TYPE_INT: Scr_AddInt(v.value.intValue); return;
    case G_PROFILE_TYPE_FLOAT: Scr_AddFloat(v.value.floatValue); return;
    case G_PROFILE_TYPE_STRING: Scr_AddString(v.value.pointer ? static_cast<const char*>(v.value.pointer) : ""); return;
    case G_PROFILE_TYPE_BYTES: {
      // One bit is handed back as "1" or "0"; the field's raw bytes hold no
      // terminator, so a read needs a bit inside the field.
      const int32_t row = hooks->dataIndexByName ? hooks->dataIndexByName(name) : -1;
      if (count < 2 || !bitInField(hooks, row, index)) {
        fail(va("GetProfileData: '%s' is read one bit at a time, by an index inside it", name));
        return;
      }
      Scr_AddString(static_cast<const char*>(v.value.pointer));
      return;
    }
    default: return;
  }
}

// The name is resolved to a row first, the value is read by that row's type, and the record to
// write is picked last. A byte-set field takes three arguments, because its second one is a bit
// number and the third the bit's new state.
void GScr_SetProfileData(ScrEntRef self, uint32_t) {
  GameEntity* ent = GetPlayerEntity(self);
  if (!ent) return;
  const uint32_t count = Scr_GetNumParam();
  if (count < 2) {
    fail("USAGE: <player> SetProfileData( <name>, <value> )");
    return;
  }
  const GProfileHooks* hooks = G_GetProfileHooks();
  const char* name = Scr_GetString(0);
  if (!name) return;
  // A null table gives row -1 as well, so past the check below hooks can be used without another
  // null test.
  const int32_t row = hooks && hooks->dataIndexByName ? hooks->dataIndexByName(name) : -1;
  if (row < 0) {
    fail(va("SetProfileData: no profile field '%s'", name));
    return;
  }
  GProfileValue v{};
  v.type = hooks->dataType ? hooks->dataType(row) : G_PROFILE_TYPE_NONE;
  int32_t bit = -1;
  switch (v.type) {
    case G_PROFILE_TYPE_BYTE: v.value.byteValue = static_cast<uint8_t>(Scr_GetInt(1)); break;
    case G_PROFILE_TYPE_BOOL: v.value.byteValue = Scr_GetInt(1) != 0 ? 1 : 0; break;
    case G_PROFILE_TYPE_USHORT: v.value.ushortValue = static_cast<uint16_t>(Scr_GetInt(1)); break;
    case G_PROFILE_TYPE_INT: v.value.intValue = Scr_GetInt(1); break;
    case G_PROFILE_TYPE_FLOAT: v.value.floatValue = Scr_GetFloat(1); break;
    case G_PROFILE_TYPE_STRING: {
      const char* text = Scr_GetString(1);
      if (!text) return;
      v.value.pointer = text;
      break;
    }
    case G_PROFILE_TYPE_BYTES: {
      if (count < 3) {
        fail("USAGE: <player> SetProfileData( <name>, <index>, <\"1\" or \"0\"> )");
        return;
      }
      bit = Scr_GetInt(1);
      // The index names one bit of the field: outside it nothing is written.
      if (!bitInField(hooks, row, bit)) {
        fail(va("SetProfileData: index %d is outside profile field '%s'", bit, name));
        return;
      }
      const char* text = Scr_GetString(2);
      if (!text) return;
      v.value.pointer = text;
      break;
    }
    default: return;
  }
  const int32_t controller = controllerOf(hooks, ent);
  // A local player's write ends here even when there is no setData hook, so it does not spill into
  // the global record.
  if (controller >= 0) {
    if (hooks->setData) hooks->setData(controller, row, &v, bit);
    return;
  }
  if (!hooks->setGlobalData) return;
  if (v.type != G_PROFILE_TYPE_BYTES) {
    hooks->setGlobalData(row, &v);
    return;
  }
  // The global record takes a byte set whole: the current bytes with the
  // one bit changed.
  GProfileValue current{};
  if (hooks->getGlobalData) hooks->getGlobalData(&current, name, -1);
  if (current.type != G_PROFILE_TYPE_BYTES || !current.value.pointer) return;
  // bitInField has already passed for this row, so the dataSize hook is set and the size is above
  // bit / 8. That keeps the byte access below inside the copy.
  std::vector<uint8_t> bytes(hooks->dataSize(row));
  std::memcpy(bytes.data(), current.value.pointer, bytes.size());
  // Bit 13 lies in byte 1 under mask 0x20, since 13 / 8 = 1 and 13 % 8 = 5. Text other than "1"
  // clears the bit.
  const uint8_t mask = static_cast<uint8_t>(1u << (bit % 8));
  if (std::strcmp(static_cast<const char*>(v.value.pointer), "1") == 0)
    bytes[bit / 8] |= mask;
  else
    bytes[bit / 8] &= static_cast<uint8_t>(~mask);
  // The value now points into the local vector, which is gone once this method returns, so the
  // hook has to take the bytes during the call.
  v.value.pointer = bytes.data();
  hooks->setGlobalData(row, &v);
}

// The flags belong to a local player's own profile: the shared record has
// none, so any other player is refused.
// The controller of self, a local player; -1 (after the script error
// naming the method) for anyone else.
static int32_t localPlayerController(ScrEntRef self, const char* method) {
  GameEntity* ent = GetPlayerEntity(self);
  if (!ent) return -1;
  const int32_t controller = controllerOf(G_GetProfileHooks(), ent);
  if (controller < 0) fail(va("%s: player %d is not a local player", method, ent->number));
  return controller;
}

void GScr_GetProfileFlag(ScrEntRef self, uint32_t) {
  const int32_t controller = localPlayerController(self, "GetProfileFlag");
  if (controller < 0) return;
  const int32_t flag = Scr_GetInt(0);
  const GProfileHooks* hooks = G_GetProfileHooks();
  // hooks cannot be null here, as a controller of 0 or more comes from a table that is set. A
  // number outside 1..64 or a missing hook reads as 0 without a script error.
  const bool set = flag >= 1 && flag <= PROFILE_FLAG_COUNT && hooks->getFlag && hooks->getFlag(controller, flag);
  Scr_AddInt(set ? 1 : 0);
}

void GScr_SetProfileFlag(ScrEntRef self, uint32_t) {
  const int32_t controller = localPlayerController(self, "SetProfileFlag");
  if (controller < 0) return;
  const int32_t flag = Scr_GetInt(0);
  const GProfileHooks* hooks = G_GetProfileHooks();
  // The hook gets no on or off value, so this method has no way to clear a flag. A number outside
  // 1..64 is dropped without an error.
  if (flag >= 1 && flag <= PROFILE_FLAG_COUNT && hooks->setFlag) hooks->setFlag(controller, flag);
}

void GScr_SetActionSlotIcon(ScrEntRef self, uint32_t) {
  GameEntity* ent = GetPlayerEntity(self);
  if (!ent) return;
  const int32_t slot = slotArg(0);
  if (slot < 0) return;
  const char* icon = Scr_GetString(1);
  if (!icon) return;
  // Index 0 stands for no icon: "none" stores it here, a lookup that returns it is an error below,
  // and GetActionSlotIcon turns it back into "none".
  if (I_stricmp(icon, "none") == 0) {
    ent->client->actionSlotIcons[slot] = 0;
    return;
  }
  const int32_t index = G_FindConfigstringIndex(icon, CS_MATERIALS, G_ConfigstringEntries(MAX_MATERIALS),
                                                G_IsSpawning(), "material");
  if (index == 0) {
    fail(va("SetActionSlotIcon: material '%s' was not precached", icon));
    return;
  }
  ent->client->actionSlotIcons[slot] = static_cast<uint16_t>(index);
}

void GScr_GetActionSlotIcon(ScrEntRef self, uint32_t) {
  GameEntity* ent = GetPlayerEntity(self);
  if (!ent) return;
  const int32_t slot = slotArg(0);
  if (slot < 0) return;
  const uint16_t value = ent->client->actionSlotIcons[slot];
  if (value == 0) {
    Scr_AddString("none");
    return;
  }
  char name[256];
  // The stored index is relative to CS_MATERIALS, so the base is added back to reach the text:
  // index 7 is read from CS_MATERIALS + 7.
  G_GetConfigstring(CS_MATERIALS + value, name, sizeof(name));
  Scr_AddString(name);
}

void GScr_LUIOpenMenu(ScrEntRef self, uint32_t) {
  if (Scr_GetNumParam() < 1) {
    fail("USAGE: <player> LUIOpenMenu( <menu> )");
    return;
  }
  GameEntity* ent = GetPlayerEntity(self);
  if (!ent) return;
  const char* menu = Scr_GetIString(0);
  if (!menu) return;
  const int32_t index = G_FindConfigstringIndex(menu, CS_LUI_EVENTS, LUI_EVENT_ENTRIES, false, "LUI NOTIFY EVENT ERROR:");
  if (index == 0) {
    fail(va("LUIOpenMenu: menu '%s' is not registered", menu));
    return;
  }
  char text[32];
  // The command carries the event's index, not the menu's name. The fixed text is 12 characters
  // and an int32_t takes at most 11, so with the terminator 24 of the 32 bytes are enough.
  std::snprintf(text, sizeof(text), "luiopenmenu %d", index);
  G_SendServerCommand(ent->number, text);
}
