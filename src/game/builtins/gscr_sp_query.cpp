// Single-player functions over the level: entity predicates that never fail
// on a value that is no entity, the actor, spawner and corpse lists by team
// and species, dvar reads and the saved-dvar setter, the level's time,
// challenge messages and the sound system's slave fade. A failed check is a
// script error without text.
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "anim/xmodel.h"
#include "bgame/bg_weapon_fields.h"
#include "bgame/bg_weapon_overrides.h"
#include "bgame/bg_weapon_sounds.h"
#include "core/commands/key_commands.h"
#include "core/hook_records.h"
#include "database/db_asset_types.h"
#include "database/db_lookup.h"
#include "core/dvars/dvar.h"
#include "core/text/localize.h"
#include "game/ai/actor.h"
#include "game/ai/sentient.h"
#include "game/builtins/gscr_game_local.h"
#include "game/builtins/gscr_pure.h"
#include "game/builtins/gscr_pure_local.h"
#include "game/builtins/gscr_shared.h"
#include "game/builtins/gscr_sp.h"
#include "game/builtins/gscr_weapon_local.h"
#include "game/builtins/scr_builtins.h"
#include "game/g_entity.h"
#include "game/g_level.h"
#include "game/g_profile_hooks.h"
#include "game/g_public.h"
#include "online/live_counters.h"
#include "online/live_match_recording.h"
#include "script/scr_load.h"
#include "script/scr_stack.h"
#include "script/scr_stringlist.h"
#include "script/scr_variable.h"
#include "script/scr_vm.h"
#include "sound/snd_public.h"

namespace {

// The level's configstring scripts clear with ClearLevelConfigString.
constexpr int32_t CS_LEVEL_SCRIPT = 7;
// Saved dvar values: at most this long with their terminator.
constexpr int32_t SAVED_DVAR_VALUE_SIZE = 1024;

// The mask of one team name; false after a script error.
bool teamMaskOf(uint32_t index, uint32_t* mask) {
  const char* name = Scr_GetString(index);
  // The group names are handled before the team lookup because each stands for a ready-made mask
  // rather than one team number.
  if (!std::strcmp(name, "all")) {
    *mask = TEAM_MASK_ALL;
    return true;
  }
  if (!std::strcmp(name, "bad_guys")) {
    *mask = TEAM_MASK_BAD_GUYS;
    return true;
  }
  // A single team becomes the bit of its number, so team 2 gives mask 4. Zero and negative results
  // are refused before the shift, whose count must not be negative.
  const int32_t team = G_GetTeamFromString(Scr_GetConstString(index));
  if (team <= 0) return false;
  *mask = 1u << team;
  return true;
}

// The joined mask of arguments first .. count - 1 (all teams when none).
bool joinedTeamMask(uint32_t first, uint32_t* mask) {
  const uint32_t n = Scr_GetNumParam();
  if (n <= first) {
    *mask = TEAM_MASK_ALL;
    return true;
  }
  *mask = 0;
  for (uint32_t i = first; i < n; ++i) {
    uint32_t one = 0;
    // On failure the mask may hold only the teams joined so far, so callers must drop it and
    // return.
    if (!teamMaskOf(i, &one)) return false;
    // Nothing can widen the full mask, so the loop ends here; arguments after "all" are not looked
    // at.
    if (one == TEAM_MASK_ALL) {
      *mask = TEAM_MASK_ALL;
      return true;
    }
    *mask |= one;
  }
  return true;
}

// GetAICount and GetAIArray: optional team, optional species ("all" or
// absent: any).
bool actorFilter(uint32_t* mask, int32_t* species) {
  // Both outputs get their widest value first, so an absent argument simply leaves its filter
  // open. A caller that gets false must push no result.
  const uint32_t n = Scr_GetNumParam();
  *mask = TEAM_MASK_ALL;
  *species = AI_SPECIES_ANY;
  if (n > 0 && !teamMaskOf(0, mask)) return false;
  if (n > 1 && std::strcmp(Scr_GetString(1), "all") != 0) {
    *species = Actor_GetSpeciesForName(Scr_GetConstString(1));
    // A negative number marks a species name that was not recognised. It must not reach
    // speciesMatches, which would compare it as if it were a real filter.
    if (*species < 0) {
      Scr_Error();
      return false;
    }
  }
  return true;
}

bool speciesMatches(const Actor* actor, int32_t species) {
  return species == AI_SPECIES_ANY || actor->species == species;
}

// Appends to the array under construction: the entity is pushed, then Scr_AddArray moves it into
// that array. The caller must have called Scr_MakeArray first.
void addEntityElement(const GameEntity* ent) {
  Scr_AddEntity(ent);
  Scr_AddArray();
}

}  // namespace

// ---- entity predicates -------------------------------------------------------

void GScr_IsAlive(ScrEntRef, uint32_t) {
  const GameEntity* ent = gscr::entityOrNull(0);
  if (!ent) {
    Scr_AddInt(0);
    return;
  }
  // An actor in use counts as alive whatever its health, so one with health 0 still gives 1. Only
  // the other entities are judged by the health test below.
  if (ent->actor && ent->actor->inUse) {
    Scr_AddInt(1);
    return;
  }
  Scr_AddInt(ent->health >= 1);
}

void GScr_IsSpawner(ScrEntRef, uint32_t) {
  const GameEntity* ent = gscr::entityOrNull(0);
  // Vehicle spawners count here, whereas the two spawner lists further down take actor spawners
  // only.
  Scr_AddInt(ent && (ent->eType == ET_VEHICLE_SPAWNER || ent->eType == ET_ACTOR_SPAWNER));
}

void GScr_IsPlayer(ScrEntRef, uint32_t) {
  const GameEntity* ent = gscr::entityOrNull(0);
  Scr_AddInt(ent && ent->client);
}

void GScr_IsAI(ScrEntRef, uint32_t) {
  const GameEntity* ent = gscr::entityOrNull(0);
  Scr_AddInt(ent && ent->actor);
}

void GScr_HasDamageProtection(ScrEntRef, uint32_t) {
  const GameEntity* ent = gscr::entityOrNull(0);
  // Either flag is enough. GScr_SetDamageProtectionFlag2 changes only the B flag, so clearing it
  // there can still leave this at 1 through A.
  Scr_AddInt(ent && (ent->flags2 & (FL2_DAMAGE_PROTECTION_A | FL2_DAMAGE_PROTECTION_B)) != 0);
}

void GScr_SetDamageProtectionFlag2(ScrEntRef, uint32_t) {
  GameEntity* ent = gscr::entityOrNull(0);
  // A value that is no entity is ignored without an error, and the second argument is then not
  // read.
  if (!ent) return;
  if (Scr_GetInt(1) != 0)
    ent->flags2 |= FL2_DAMAGE_PROTECTION_B;
  else
    ent->flags2 &= ~FL2_DAMAGE_PROTECTION_B;
}

// ---- actors and spawners ---------------------------------------------------

void GScr_GetFreeAICount(ScrEntRef, uint32_t) { Scr_AddInt(ACTOR_MAX_COUNT - Actor_GetInUseCount()); }

void GScr_GetAICount(ScrEntRef, uint32_t) {
  uint32_t mask = 0;
  int32_t species = 0;
  if (!actorFilter(&mask, &species)) return;
  int32_t count = 0;
  // The actor walk already filters by team through the mask; only the species is left to test
  // here.
  for (const Actor* a = Actor_First(mask); a; a = Actor_Next(a, mask))
    if (speciesMatches(a, species)) ++count;
  Scr_AddInt(count);
}

void GScr_GetAIArray(ScrEntRef, uint32_t) {
  uint32_t mask = 0;
  int32_t species = 0;
  if (!actorFilter(&mask, &species)) return;
  // Made only after the filter has passed, so a search without matches returns an empty array,
  // while a bad argument returns no array at all.
  Scr_MakeArray();
  // An actor without an entity is left out, since the array holds entities. GScr_GetAICount has no
  // such test and can report a higher number than this array's size.
  for (const Actor* a = Actor_First(mask); a; a = Actor_Next(a, mask))
    if (speciesMatches(a, species) && a->ent) addEntityElement(a->ent);
}

void GScr_GetAIArrayNoDogs(ScrEntRef, uint32_t) {
  uint32_t mask = 0;
  // Every argument is a team name here, unlike GScr_GetAIArray, where the second one is a species.
  if (!joinedTeamMask(0, &mask)) return;
  Scr_MakeArray();
  for (const Actor* a = Actor_First(mask); a; a = Actor_Next(a, mask))
    if (a->species != AI_SPECIES_DOG && a->ent) addEntityElement(a->ent);
}

void GScr_GetSpawnerArray(ScrEntRef, uint32_t) {
  if (Scr_GetNumParam() != 0) {
    Scr_Error();
    return;
  }
  Scr_MakeArray();
  // Walks all entity indices, as spawners have no list of their own here; null and unused entries
  // are passed over.
  for (uint32_t i = 0; i < G_GetEntityCount(); ++i) {
    const GameEntity* ent = G_GetEntity(i);
    if (ent && ent->inUse && ent->eType == ET_ACTOR_SPAWNER) addEntityElement(ent);
  }
}

void GScr_GetSpawnerTeamArray(ScrEntRef, uint32_t) {
  // joinedTeamMask reads an empty argument list as all teams, so a call without a team has to be
  // refused before it.
  if (Scr_GetNumParam() == 0) {
    Scr_Error();
    return;
  }
  uint32_t mask = 0;
  if (!joinedTeamMask(0, &mask)) return;
  Scr_MakeArray();
  for (uint32_t i = 0; i < G_GetEntityCount(); ++i) {
    const GameEntity* ent = G_GetEntity(i);
    if (!ent || !ent->inUse || ent->eType != ET_ACTOR_SPAWNER) continue;
    // The range test guards the shift, which is undefined for a negative count or one of 32 and
    // above. With mask 4, only a spawner of team 2 is added.
    if (ent->spawnerTeam >= 0 && ent->spawnerTeam < 32 && (mask & (1u << ent->spawnerTeam))) addEntityElement(ent);
  }
}

// ---- dvars -----------------------------------------------------------------

void GScr_GetDvarValue(ScrEntRef, uint32_t) { Scr_AddString(Dvar_GetValueStringByName(Scr_GetString(0))); }

void GScr_GetDvarIntValue(ScrEntRef, uint32_t) {
  // Reads the leading decimal number: "12abc" gives 12 and text without digits gives 0. Parsing in
  // 64 bits lets the next line clamp instead of wrapping, so "3000000000" gives 2147483647.
  const long long v = std::strtoll(Dvar_GetValueStringByName(Scr_GetString(0)), nullptr, 10);
  Scr_AddInt(static_cast<int32_t>(v < INT32_MIN ? INT32_MIN : (v > INT32_MAX ? INT32_MAX : v)));
}

void GScr_GetDvarFloatValue(ScrEntRef, uint32_t) {
  // Understands exponents, unlike the integer reader: "1e3" is 1000 here and 1 there. Text that is
  // no number gives 0.
  Scr_AddFloat(std::strtof(Dvar_GetValueStringByName(Scr_GetString(0)), nullptr));
}

// Builds the value, replaces its quotes, checks the dvar and only then sets it, so an error at any
// step leaves the dvar unchanged.
void GScr_SetSavedDvar(ScrEntRef, uint32_t) {
  const char* name = Scr_GetString(0);
  // The zero fill also supplies the terminator for the strncpy below, which writes none when the
  // text fills its limit.
  char value[SAVED_DVAR_VALUE_SIZE] = {};
  // A localized string is expanded into message text together with the arguments after it; for any
  // other type only argument 1 is used.
  if (Scr_GetType(1) == VAR_ISTRING) {
    if (!gscr::buildMessageText(1, Scr_GetNumParam() - 1, value, SAVED_DVAR_VALUE_SIZE)) return;
  } else {
    // Text longer than 1023 characters is cut, not refused.
    std::strncpy(value, Scr_GetString(1), SAVED_DVAR_VALUE_SIZE - 1);
  }
  // A double quote would end the value in the command text that carries it.
  for (char& c : value)
    if (c == '"') c = '\'';
  if (!Dvar_IsValidName(name)) {
    Scr_Error();
    return;
  }
  const dvar* record = Dvar_FindVar(name);
  // The dvar must already exist and carry the savegame flag; a script cannot create one through
  // this method.
  if (!record || !(record->flags & DVAR_SAVEGAME)) {
    Scr_Error();
    return;
  }
  // Gets the value after cutting and quote replacement, the same text the dvar receives.
  G_SyncCheckAddString(value);
  Dvar_SetFromStringByNameFromSource(name, value, DVAR_SOURCE_SCRIPT);
}

void GScr_ClearLevelConfigString(ScrEntRef, uint32_t) { G_SetConfigstring(CS_LEVEL_SCRIPT, ""); }

// ---- arrays, time, messages, sound ------------------------------------------

void GScr_GetKeysOfArray(ScrEntRef self, uint32_t id) { GScr_GetArrayKeys(self, id); }

void GScr_GetTimeSinceLevelStart(ScrEntRef, uint32_t) {
  const LevelLocals* level = G_GetLevel();
  Scr_AddInt(level->time - level->startTime);
}

void GScr_ShowChallengeMessage(ScrEntRef, uint32_t) {
  const char* text = Loc_LocalizeTextMessage(Scr_GetIString(0), "challenge message", 0);
  GScr_NotifyChyronMessage(text, 0);
}

void GScr_SetSoundSlaveFadeTime(ScrEntRef, uint32_t) {
  const uint32_t n = Scr_GetNumParam();
  if (n > 1) {
    Scr_Error();
    return;
  }
  // A call without an argument goes back to the default fade time.
  SND_SetSlaveFadeTime(n == 1 ? Scr_GetInt(0) : SND_SLAVE_FADE_DEFAULT_MS);
}

// ---- repeated impact effect, doppler preset, weapon models ---------------------

namespace {
// Null until a setter is installed; GScr_SetRepeatEffectParams tests it before calling.
GScrRepeatEffectSetter g_repeatEffectSetter = nullptr;
constexpr int32_t REPEAT_EFFECT_PARAM_COUNT = 6;
}  // namespace

// Replaces any earlier setter. Passing null switches the effect call off, and scripts can still
// call GScr_SetRepeatEffectParams without an error from that.
void GScr_SetRepeatEffectSetter(GScrRepeatEffectSetter setter) { g_repeatEffectSetter = setter; }

namespace {
const HookRecordRegistration G_SCR_SET_REPEAT_EFFECT_SETTER_RECORD{
    "GScr_SetRepeatEffectSetter", [] { return hookRecord(&g_repeatEffectSetter); },
    HOOK_POINTER(decltype(g_repeatEffectSetter), setter, HOOK_USE_NEEDED)};
}  // namespace

void GScr_SetRepeatEffectParams(ScrEntRef, uint32_t) {
  // Fewer than six arguments are an error; extra ones are ignored.
  if (Scr_GetNumParam() < REPEAT_EFFECT_PARAM_COUNT) {
    Scr_Error();
    return;
  }
  float v[REPEAT_EFFECT_PARAM_COUNT];
  // All six are read before the setter is tested, so the arguments are fetched in the same way
  // with or without one.
  for (int32_t i = 0; i < REPEAT_EFFECT_PARAM_COUNT; ++i) v[i] = Scr_GetFloat(static_cast<uint32_t>(i));
  // The two ranges are whole numbers; a value past the integers saturates.
  const auto whole = [](float f) { return gscr::saturatedInt(f); };
  // The third and fourth values stay floats; the other four are passed on as whole numbers.
  if (g_repeatEffectSetter) g_repeatEffectSetter(whole(v[0]), whole(v[1]), v[2], v[3], whole(v[4]), whole(v[5]));
}

void GScr_SetDopplerPreset(ScrEntRef, uint32_t) {
  const uint32_t n = Scr_GetNumParam();
  if (n > 1) {
    Scr_Error();
    return;
  }
  const char* name = n == 1 ? Scr_GetString(0) : "";
  // An absent or empty name, "none" and a preset missing from the database all clear the current
  // preset; a wrong name is therefore no script error. Testing existence first also keeps the
  // lookup below to names that are present.
  if (!name[0] || !std::strcmp(name, "none") || !DB_AssetExists(ASSET_TYPE_DOPPLERPRESET, name)) {
    SND_SetDopplerPreset(nullptr);
    return;
  }
  SND_SetDopplerPreset(
      static_cast<const DopplerPreset*>(DB_FindAssetHeader(ASSET_TYPE_DOPPLERPRESET, name, false).data));
}

// The world model the weapon's definition shows; "" for no weapon or none.
void GScr_GetWeaponDefModel(ScrEntRef, uint32_t) {
  const gscr::WeaponArg w = gscr::weaponArg(0);
  const XModel* model = w.weapon ? BG_GetWeaponWorldModel(w.weapon, w.alt, 0) : nullptr;
  const char* name = model ? XModelGetName(model) : nullptr;
  Scr_AddString(name ? name : "");
}

// (weapon name): the definition's damage, of the alternate mode for an
// "alt_" name; "none" has none.
void GScr_GetWeaponDefValue(ScrEntRef, uint32_t) {
  gscr::WeaponArg w;
  // A failed check returns without a result. A passed one can still leave w.weapon null, which is
  // the case that reads as 0.
  if (!gscr::checkedWeaponArg(0, &w)) return;
  Scr_AddInt(w.weapon ? BG_GetWeaponDefIntField(w.weapon, w.alt, WEAPON_FIELD_DAMAGE) : 0);
}

// (player, code, unused): a gameplay sample of the player for the match
// recording.
void GScr_RecordPlayerEvent(ScrEntRef, uint32_t) {
  if (Scr_GetNumParam() != 3) {
    Scr_Error();
    return;
  }
  const GameEntity* player = Scr_GetEntity(0);
  if (!player) return;
  if (!player->client) {
    Scr_Error();
    return;
  }
  const int32_t code = Scr_GetInt(1);
  // The third argument is fetched and dropped; the sample carries only the code.
  Scr_GetInt(2);
  // Health as a share of the maximum: 75 of 100 gives 0.75. A maximum of zero or less gives 0
  // instead of a division by zero. The share is not capped, so 150 of 100 gives 1.5.
  const float health = player->maxhealth > 0 ? float(player->health) / float(player->maxhealth) : 0.0f;
  MatchRecording_AddSample(player->number, player->client->ps.origin, health, player->client->ps.pmType, code);
}

// ---- global counters ---------------------------------------------------------

void GScr_IncrementGlobalCounter(ScrEntRef, uint32_t) {
  const char* name = Scr_GetString(0);
  const int32_t amount = Scr_GetInt(1);
  // Must come before the unsigned cast below, where -1 would turn into the largest 64-bit number.
  if (amount < 1) return;
  const int32_t id = GlobalCounter_GetId(name);
  // An unknown counter or an unavailable service drops the amount silently; nothing is queued here
  // for later.
  if (id < 0 || !GlobalCounter_IsAvailable()) return;
  GlobalCounter_Add(id, static_cast<uint64_t>(amount));
}

// Answers with text because a 64-bit count does not fit the 32-bit script integer. An unknown name
// or value gives "", an unavailable service gives "0", so scripts can tell the two apart.
void GScr_GetGlobalCounter(ScrEntRef, uint32_t) {
  const int32_t id = GlobalCounter_GetId(Scr_GetString(0));
  if (id < 0) {
    Scr_AddString("");
    return;
  }
  if (!GlobalCounter_IsAvailable()) {
    Scr_AddString("0");
    return;
  }
  // All bits set is the service's answer for a value it does not know.
  const uint64_t value = GlobalCounter_Get(id);
  if (value == UINT64_MAX) {
    Scr_AddString("");
    return;
  }
  // The largest 64-bit number has 20 digits, so with its terminator it fits.
  char text[24];
  std::snprintf(text, sizeof(text), "%" PRIu64, value);
  Scr_AddString(text);
}

// ---- key bindings and profile texts --------------------------------------------

namespace {

// Size of each of the two name buffers in GScr_GetKeyBinding; the hook receives it as their common
// limit.
constexpr int32_t KEY_NAME_SIZE = 128;
constexpr uint32_t GAMEPAD_CONFIG_SIZE = 32;

// Stores the value (its reference moves in) under the field name the
// running scripts know; without such a name no script could read it.
void setStructField(uint32_t object, const char* name, const ScrValue& value) {
  const uint32_t canonical = Scr_GetCanonicalName(name);
  if (canonical == 0) {
    // The caller gave up its reference, so it has to be released on this path or the string would
    // stay referenced for good.
    Scr_RemoveRefToValue(value);
    return;
  }
  Scr_SetVariableValue(object, Scr_GetVariable(object, canonical), value);
}

// The reference taken by interning belongs to the returned value, so the result must be handed on,
// as to setStructField, or released.
ScrValue stringValue(const char* text) {
  ScrValue v = Scr_UndefinedValue();
  v.u.stringValue = ScrString_Intern(text, 0);
  v.type = VAR_STRING;
  return v;
}

// A string field of the primary controller's gamer profile, "" without one.
void addProfileText(const char* field) {
  const GProfileHooks* hooks = G_GetProfileHooks();
  // One byte more than the copy limit and zeroed, so the text is terminated even at 32 characters
  // and stays "" when any step below is skipped.
  char text[GAMEPAD_CONFIG_SIZE + 1] = {};
  if (hooks && hooks->getData) {
    // Without a hook that names the primary controller, controller 0 is asked.
    const int32_t controller = hooks->primaryControllerIndex ? hooks->primaryControllerIndex() : 0;
    GProfileValue value{};
    hooks->getData(&value, controller, field, 0);
    // The type is tested before the pointer is used as text, since the value can hold other kinds
    // of data.
    if (value.type == G_PROFILE_TYPE_STRING && value.value.pointer) {
      const char* from = static_cast<const char*>(value.value.pointer);
      for (uint32_t i = 0; i < GAMEPAD_CONFIG_SIZE && from[i]; ++i) text[i] = from[i];
    }
  }
  Scr_AddString(text);
}

}  // namespace

void GScr_GetKeyBinding(ScrEntRef, uint32_t) {
  const char* command = Scr_GetString(0);
  // These defaults are what scripts see, with a count of 0, when no hook is installed.
  char key1[KEY_NAME_SIZE] = "KEY_UNBOUND";
  char key2[KEY_NAME_SIZE] = "KEY_UNBOUND";
  int32_t count = 0;
  const GProfileHooks* hooks = G_GetProfileHooks();
  if (hooks && hooks->keyNamesForCommand) count = hooks->keyNamesForCommand(command, key1, key2, KEY_NAME_SIZE);
  const uint32_t object = Scr_AllocObject();
  setStructField(object, "key1", stringValue(key1));
  setStructField(object, "key2", stringValue(key2));
  setStructField(object, "count", Scr_IntValue(count));
  Scr_AddObject(object);
  // Drops the reference held since Scr_AllocObject. It has to follow Scr_AddObject, which keeps
  // the object alive on the script stack; released earlier, the object could be freed before it is
  // returned.
  Scr_RemoveRefToObject(object);
}

void GScr_GetCommandFromKey(ScrEntRef, uint32_t) {
  const char* key = Scr_GetString(0);
  const GProfileHooks* hooks = G_GetProfileHooks();
  // Both the hook table and the function must be present; otherwise the command reads as "".
  Scr_AddString(hooks && hooks->commandForKeyName ? hooks->commandForKeyName(key) : "");
}

void GScr_GetGamepadButtonsConfig(ScrEntRef, uint32_t) { addProfileText("gpadButtonsConfig"); }
void GScr_GetGamepadSticksConfig(ScrEntRef, uint32_t) { addProfileText("gpadSticksConfig"); }

// ---- command notifies for every player ------------------------------------------

void GScr_NotifyOnCommandForAll(ScrEntRef, uint32_t) {
  if (Scr_GetNumParam() != 2) {
    Scr_Error();
    return;
  }
  const char* notify = Scr_GetString(0);
  // Scripts pass the notify first and the command second, while Cmd_AddButtonNotify takes the
  // command first. The -1 stands in place of a single player's number.
  Cmd_AddButtonNotify(-1, Scr_GetString(1), notify);
}

void GScr_NotifyOnCommandForAllRemove(ScrEntRef, uint32_t) {
  if (Scr_GetNumParam() != 2) {
    Scr_Error();
    return;
  }
  const char* notify = Scr_GetString(0);
  // Uses the same -1 and the same swapped order as the adding method, so a script removes a notify
  // by repeating the pair it added.
  Cmd_RemoveButtonNotify(-1, Scr_GetString(1), notify);
}
