// Scripted view-model animations and scripted weapon actions.
//
// The level's table: entries[i] is set by the last .sva row whose index
// column is i, while row r binds anim-list entry r; an entry's `anim` is
// null until a row names it. The registered table: registered[0 .. count)
// hold distinct names, in the order they were first registered.
#include "bgame/bg_scripted_anims.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "bgame/bg_ammo.h"
#include "bgame/bg_dvars.h"
#include "bgame/bg_events.h"
#include "bgame/bg_pmove.h"
#include "bgame/bg_weapon_anims.h"
#include "bgame/bg_weapon_queries.h"
#include "bgame/bg_weapon_states.h"
#include "bgame/bg_weapons.h"
#include "core/dvars/dvar.h"
#include "core/print.h"
#include "core/stringtable.h"
#include "core/text/com_string.h"
#include "database/db_lookup.h"
#include "database/db_owner_hooks.h"
#include "database/db_zone_change.h"

namespace {

// Keeps two sources of scripted view-model animations, a level table read from a string table and
// a registry filled as animations load, and runs the weapon actions that scripts ask for. The
// use_new_sva_system dvar picks the source for the shared lookups, so an index has meaning only
// under the scheme that produced it. A mutex guards the registry; the level table has none. The
// setters record a request in the player state, and PM_Weapon_ScriptedAction later starts it and
// counts it down as a step of the weapon state machine.
constexpr const char* SVA_PATH_FORMAT = "maps/scripted_viewmodel_anims/%s.sva";

// .sva columns
constexpr int32_t COLUMN_INDEX = 0;
constexpr int32_t COLUMN_NAME = 1;
constexpr int32_t COLUMN_BLEND_IN = 2;
constexpr int32_t COLUMN_BLEND_OUT = 3;

// View-model animations of the actions.
constexpr uint32_t ANIM_RAISE = 18;
constexpr uint32_t ANIM_FIRE = 2;
constexpr uint32_t ANIM_RELOAD = 20;
constexpr uint32_t ANIM_NIGHTVISION_WEAR = 42;
constexpr uint32_t ANIM_NIGHTVISION_REMOVE = 43;

struct LevelTable {
  ScriptedViewmodelAnim entries[SCRIPTED_VIEWMODEL_ANIM_COUNT];
  XAnims* list;
};
LevelTable g_level;

struct RegisteredTable {
  std::mutex lock;
  XAnim* anims[SCRIPTED_VIEWMODEL_ANIM_COUNT];
  // Eight bits wide, so SCRIPTED_VIEWMODEL_ANIM_COUNT must stay at 255 or below or the full-table
  // test could never be met.
  uint8_t count;
};
RegisteredTable g_registered;

// Falls back to the level table while the dvar is still unregistered.
bool registeredScheme() {
  return bg_dvars.use_new_sva_system && bg_dvars.use_new_sva_system->current.enabled;
}

// The blend block: two f32, blend-in and blend-out ms.
bool blendTimes(const XAnim* anim, float* out) {
  if (!anim || !anim->scriptedViewmodel) return false;
  std::memcpy(out, anim->scriptedViewmodel, 2 * sizeof(float));
  return true;
}

// A table's seconds as whole ms: truncated, and held to what the 16-bit
// field holds (a negative, huge or non-numeric cell would otherwise be an
// out-of-range float conversion).
uint16_t secondsToMs(const char* text) {
  const float ms = std::strtof(text, nullptr) * 1000.0f;
  // The negated compare also catches NaN, which fails every comparison. A cell of 0.25 gives 250
  // and one of 70 is held at 65535.
  if (!(ms > 0.0f)) return 0;
  if (ms >= 65535.0f) return 65535;
  return static_cast<uint16_t>(ms);
}

// Returns the position plus one, leaving 0 for a name not found. The caller must hold the lock;
// taking it again here would lock a non-recursive mutex twice.
int32_t findRegisteredLocked(const char* name) {
  for (int32_t i = 0; i < g_registered.count; ++i)
    if (std::strcmp(g_registered.anims[i]->name, name) == 0) return i + 1;
  return 0;
}

// Takes the same one-based index, so 1 reads anims[0], and 0 or anything past count gives null.
// The caller holds the lock.
const XAnim* registeredLocked(int32_t index) {
  return index >= 1 && index <= g_registered.count ? g_registered.anims[index - 1] : nullptr;
}

const XAnim* levelParts(int32_t index) {
  if (index < 0 || index >= SCRIPTED_VIEWMODEL_ANIM_COUNT) return nullptr;
  const XAnimEntry* entry = g_level.entries[index].anim;
  return entry ? entry->u.parts : nullptr;
}

int32_t lengthMs(const XAnim* anim) {
  // A zero, negative or NaN frame rate gives length 0 and never reaches the division. 45 frames at
  // 30 a second give 1500 ms.
  if (!anim || !(anim->framerate > 0.0f)) return 0;
  const double ms = static_cast<double>(anim->numframes) / anim->framerate * 1000.0;
  return ms >= 2147483647.0 ? 2147483647 : static_cast<int32_t>(ms);
}

// The length of scriptedAnimIndex's animation without the extra 50 ms.
int32_t scriptedAnimLength(const PlayerState* ps) {
  const int32_t index = ps->scriptedAnimIndex;
  if (registeredScheme()) {
    std::lock_guard<std::mutex> hold(g_registered.lock);
    return lengthMs(registeredLocked(index));
  }
  if (index >= SCRIPTED_VIEWMODEL_ANIM_COUNT) return 0;
  return static_cast<int32_t>(g_level.entries[index].lengthMs);
}

// Leaves ps->weapon alone, and wipes the saved previous weapon, so a caller that wants that weapon
// back must restore it first.
void clearAction(PlayerState* ps) {
  ps->weaponFlags &= ~WF_SCRIPTED_ACTION;
  ps->scriptedWeapon = 0;
  ps->scriptedWeaponState = SCRIPTED_WEAPON_STATE_NONE;
  ps->scriptedPrevWeapon = 0;
}

// Starts the asked action on the hand; false for an action no script names.
bool startAction(PlayerState* ps, int32_t hand, uint32_t weapon, bool dual) {
  WeaponHandState& h = ps->weaponHands[hand];
  uint32_t anim;
  int32_t time;
  uint32_t event;
  // Each case fills anim, time and event together. An unknown state returns before anything in the
  // player state has changed.
  switch (ps->scriptedWeaponState) {
    case WS_RAISING:
      anim = ANIM_RAISE;
      time = BG_GetAnimTime36(weapon, false, dual);
      event = EV_RAISE_WEAPON;
      break;
    case WS_FIRING: {
      int32_t delay = 0;
      anim = ANIM_FIRE;
      // Only the fire time is kept; the delay is asked for because the call returns both.
      BG_GetFireTimes(weapon, false, dual, h.shotCount, &time, &delay);
      event = hand == 0 ? EV_FIRE_WEAPON : EV_FIRE_WEAPON_LEFT;
      break;
    }
    case WS_RELOADING:
      anim = ANIM_RELOAD;
      time = BG_GetReloadTime(weapon, false, dual);
      event = EV_RELOAD;
      break;
    case WS_NIGHTVISION_WEAR:
      anim = ANIM_NIGHTVISION_WEAR;
      time = BG_GetAnimTime62(weapon, false, dual);
      event = EV_NIGHTVISION_WEAR;
      break;
    case WS_NIGHTVISION_REMOVE:
      anim = ANIM_NIGHTVISION_REMOVE;
      time = BG_GetAnimTime63(weapon, false, dual);
      event = EV_NIGHTVISION_REMOVE;
      break;
    default:
      return false;
  }
  PM_Weapon_SetAnim(ps, hand, anim);
  h.weaponTime = time;
  BG_AddPlayerStateEvent(event, 0, ps);
  // The weapon held before the action is saved once, by hand 0: a second
  // hand of a dual-wielded weapon starts after `weapon` already holds the
  // scripted one and must not save that in its place.
  if (hand == 0) {
    ps->scriptedPrevWeapon = ps->weapon;
    ps->weapon = weapon;
  }
  // Marks the hand as busy with this action, which makes the next PM_Weapon_ScriptedAction count
  // its time down instead of starting it again.
  h.weaponState = ps->scriptedWeaponState;
  return true;
}

// Fits the step signature of the state machine; the last argument is ignored because
// PM_Weapon_ScriptedAction walks the hands itself.
bool scriptedActionStep(Pmove* pm, PmoveLocals* pml, int32_t) { return PM_Weapon_ScriptedAction(pm, pml->msec); }

}  // namespace

// ---------------------------------------------------------------------------
// Lifecycle
// ---------------------------------------------------------------------------

void BG_LoadScriptedViewmodelAnims(XAnimAllocator allocator, const char* mapName) {
  // Cleared ahead of every early return, so a map without a table does not keep the previous map's
  // entries.
  std::memset(g_level.entries, 0, sizeof(g_level.entries));
  if (!mapName) mapName = "";
  char path[SCRIPTED_VIEWMODEL_ANIM_PATH_SIZE];
  if (Com_sprintf(path, sizeof(path), SVA_PATH_FORMAT, mapName) < 0) {
    Com_PrintWarning(CON_CHANNEL_DONT_FILTER, "WARNING: scripted view-model animation table name too long for map '%s'\n",
                     mapName);
    return;
  }
  if (!DB_AssetExists(ASSET_TYPE_STRINGTABLE, path)) return;
  const StringTable* table = nullptr;
  StringTable_GetAsset(path, &table);
  const int32_t rows = StringTable_GetRowCount(table);
  if (rows <= 0) return;
  // The list is created by the first map that has rows and reused by later loads until
  // BG_ResetScriptedViewmodelAnims forgets it.
  if (!g_level.list) {
    XAnims* list = XAnimCreateAnims(SCRIPTED_VIEWMODEL_ANIM_LIST_NAME, SCRIPTED_VIEWMODEL_ANIM_COUNT, allocator);
    for (int32_t i = 0; i < SCRIPTED_VIEWMODEL_ANIM_COUNT; ++i) {
      list->entries[i] = XAnimEntry{};
      list->entries[i].firstTransition = -1;
    }
    g_level.list = list;
  }
  // A table with no fourth column is accepted and its blend-out times are 0.
  const bool hasBlendOut = StringTable_GetColumnCount(table) > COLUMN_BLEND_OUT;
  if (rows > SCRIPTED_VIEWMODEL_ANIM_COUNT)
    Com_PrintWarning(CON_CHANNEL_DONT_FILTER, "WARNING: '%s' has %d rows; only the first %d are used\n", path, rows,
                     SCRIPTED_VIEWMODEL_ANIM_COUNT);
  for (int32_t r = 0; r < rows && r < SCRIPTED_VIEWMODEL_ANIM_COUNT; ++r) {
    const char* indexText = StringTable_GetColumnValueForRow(table, r, COLUMN_INDEX);
    const long index = std::strtol(indexText, nullptr, 10);
    if (index < 0 || index >= SCRIPTED_VIEWMODEL_ANIM_COUNT) {
      Com_PrintWarning(CON_CHANNEL_DONT_FILTER, "WARNING: '%s' row %d: index '%s' is outside 0-%d; row skipped\n",
                       path, r, indexText, SCRIPTED_VIEWMODEL_ANIM_COUNT - 1);
      continue;
    }
    ScriptedViewmodelAnim& e = g_level.entries[index];
    // Keeps a pointer to the table's own text, so the name can be read only while the string table
    // stays loaded.
    e.name = StringTable_GetColumnValueForRow(table, r, COLUMN_NAME);
    e.blendInMs = secondsToMs(StringTable_GetColumnValueForRow(table, r, COLUMN_BLEND_IN));
    e.blendOutMs = hasBlendOut ? secondsToMs(StringTable_GetColumnValueForRow(table, r, COLUMN_BLEND_OUT)) : 0;
    // Binds the animation to slot r first, because the length query below reads that slot. A row 2
    // with index 7 binds slot 2 and makes entries[7] point at it.
    XAnimSetLeafAnim(g_level.list, static_cast<uint32_t>(r), e.name);
    e.anim = &g_level.list->entries[r];
    e.lengthMs = XAnimGetLengthMsec(g_level.list, static_cast<uint32_t>(r));
  }
}

void BG_ResetScriptedViewmodelAnims() {
  std::memset(g_level.entries, 0, sizeof(g_level.entries));
  // Only drops the pointer: the list came from the allocator given at load and is not released
  // here. The next load with rows creates a new one.
  g_level.list = nullptr;
  std::lock_guard<std::mutex> hold(g_registered.lock);
  std::memset(g_registered.anims, 0, sizeof(g_registered.anims));
  g_registered.count = 0;
}

void BG_RegisterLoadedScriptedAnims() {
  // Picks up animations already in the database. Running it again adds no duplicates, since a
  // known name only has its pointer replaced.
  DB_EnumAssets(
      ASSET_TYPE_XANIM, [](XAssetHeader header, void*) { BG_RegisterScriptedAnimParts(static_cast<XAnim*>(header.data)); },
      nullptr, false);
}

void BG_RegisterScriptedAnimParts(XAnim* anim) {
  if (!anim || !anim->scriptedViewmodel || !anim->name) return;
  std::lock_guard<std::mutex> hold(g_registered.lock);
  const int32_t found = findRegisteredLocked(anim->name);
  if (found) {
    // A reloaded animation takes over the old position, so indexes already handed out for that
    // name keep working.
    g_registered.anims[found - 1] = anim;
    return;
  }
  if (g_registered.count == SCRIPTED_VIEWMODEL_ANIM_COUNT) {
    Com_PrintWarning(CON_CHANNEL_DONT_FILTER,
                     "WARNING: scripted view-model animation '%s' skipped: %d are registered already\n", anim->name,
                     SCRIPTED_VIEWMODEL_ANIM_COUNT);
    return;
  }
  g_registered.anims[g_registered.count++] = anim;
}

void BG_UnregisterScriptedAnimParts(const XAnim* anim) {
  if (!anim) return;
  std::lock_guard<std::mutex> hold(g_registered.lock);
  // Closes the gap while keeping the order, which moves later animations down: with A, B, C
  // registered, removing B changes C's index from 3 to 2.
  int32_t kept = 0;
  for (int32_t i = 0; i < g_registered.count; ++i)
    if (g_registered.anims[i] != anim) g_registered.anims[kept++] = g_registered.anims[i];
  for (int32_t i = kept; i < g_registered.count; ++i) g_registered.anims[i] = nullptr;
  g_registered.count = static_cast<uint8_t>(kept);
}

// ---------------------------------------------------------------------------
// Lookups
// ---------------------------------------------------------------------------

int32_t BG_FindRegisteredScriptedAnim(const char* name) {
  if (!name) return 0;
  std::lock_guard<std::mutex> hold(g_registered.lock);
  return findRegisteredLocked(name);
}

int32_t BG_GetRegisteredScriptedAnimCount() {
  std::lock_guard<std::mutex> hold(g_registered.lock);
  return g_registered.count;
}

int32_t BG_GetScriptedAnimIndex(const char* name) {
  if (!name) return 0;
  if (registeredScheme()) return BG_FindRegisteredScriptedAnim(name);
  // Here 0 is both a usable entry and the answer for a name not found, so callers cannot tell the
  // two apart from the index alone.
  for (int32_t i = 0; i < SCRIPTED_VIEWMODEL_ANIM_COUNT; ++i) {
    const ScriptedViewmodelAnim& e = g_level.entries[i];
    if (e.anim && e.name && std::strcmp(e.name, name) == 0) return i;
  }
  return 0;
}

bool BG_IsScriptedAnimValid(int32_t index) {
  const XAnim* anim;
  if (registeredScheme()) {
    std::lock_guard<std::mutex> hold(g_registered.lock);
    anim = registeredLocked(index);
    return anim && anim->numframes != 0;
  }
  anim = levelParts(index);
  return anim && anim->numframes != 0;
}

const XAnim* BG_GetScriptedAnimPartsByIndex(int32_t index) {
  if (registeredScheme()) {
    // The lock covers the table lookup, not the animation returned, which lasts only as long as
    // the database keeps it.
    std::lock_guard<std::mutex> hold(g_registered.lock);
    return registeredLocked(index);
  }
  return levelParts(index);
}

const XAnim* BG_GetScriptedAnimParts(const PlayerState* ps) {
  return BG_GetScriptedAnimPartsByIndex(ps->scriptedAnimIndex);
}
const XAnim* BG_GetBarrelSpinAnimParts(const PlayerState* ps) {
  return BG_GetScriptedAnimPartsByIndex(ps->barrelSpinAnim);
}

int32_t BG_GetScriptedAnimDuration(const PlayerState* ps) { return scriptedAnimLength(ps) + SCRIPTED_ANIM_EXTRA_MS; }

float BG_GetScriptedAnimBlendTime(int32_t index, bool blendIn) {
  if (registeredScheme()) {
    std::lock_guard<std::mutex> hold(g_registered.lock);
    float times[2];
    // An index with no animation, or an animation with no blend block, blends in 0 seconds.
    if (!blendTimes(registeredLocked(index), times)) return 0.0f;
    return (blendIn ? times[0] : times[1]) / 1000.0f;
  }
  if (index < 0 || index >= SCRIPTED_VIEWMODEL_ANIM_COUNT) return 0.0f;
  const ScriptedViewmodelAnim& e = g_level.entries[index];
  return static_cast<float>(blendIn ? e.blendInMs : e.blendOutMs) / 1000.0f;
}

const ScriptedViewmodelAnim* BG_GetScriptedViewmodelAnim(int32_t index) {
  return index >= 0 && index < SCRIPTED_VIEWMODEL_ANIM_COUNT ? &g_level.entries[index] : nullptr;
}

// ---------------------------------------------------------------------------
// What scripts set
// ---------------------------------------------------------------------------

bool BG_SetScriptedViewmodelAnim(PlayerState* ps, int32_t index) {
  if (index < 0 || index >= SCRIPTED_VIEWMODEL_ANIM_COUNT) return false;
  // Index 0 is let through untested because it stands for no scripted animation.
  if (index != 0 && !BG_IsScriptedAnimValid(index)) return false;
  ps->scriptedAnimIndex = static_cast<uint8_t>(index);
  // When hand 0 is already playing a scripted animation, the timer restarts at the new one's full
  // duration.
  if (ps->weaponHands[0].weaponState == WS_SCRIPTED_ANIM) ps->weaponHands[0].weaponTime = BG_GetScriptedAnimDuration(ps);
  // An animation and an action exclude each other: setting one withdraws the request for the
  // other, as BG_StartScriptedWeaponAction does by zeroing scriptedAnimIndex.
  ps->weaponFlags &= ~WF_SCRIPTED_ACTION;
  ps->scriptedWeapon = 0;
  ps->scriptedWeaponState = SCRIPTED_WEAPON_STATE_NONE;
  return true;
}

bool BG_SetScriptedViewmodelAnimProgress(PlayerState* ps, float fraction) {
  if (ps->scriptedAnimIndex == 0 || ps->weaponHands[0].weaponState != WS_SCRIPTED_ANIM) return false;
  // Written as a negated range test so that NaN is refused too.
  if (!(fraction >= 0.0f && fraction <= 1.0f)) return false;
  // weaponTime counts down, so progress is turned into time left: a 2000 ms animation lasts 2050
  // with the extra, and fraction 0.25 leaves 1537.
  ps->weaponHands[0].weaponTime =
      static_cast<int32_t>(static_cast<float>(BG_GetScriptedAnimDuration(ps)) * (1.0f - fraction));
  PM_Weapon_SetAnim(ps, 0, WEAPON_ANIM_SCRIPTED);
  return true;
}

bool BG_StartScriptedWeaponAction(PlayerState* ps, uint32_t weapon, const char* action) {
  static constexpr struct {
    const char* name;
    uint32_t state;
  } ACTIONS[] = {
      {"reload", WS_RELOADING},           {"fire", WS_FIRING},
      {"raise", WS_RAISING},              {"NVG_up", WS_NIGHTVISION_REMOVE},
      {"NVG_down", WS_NIGHTVISION_WEAR},
  };
  for (const auto& a : ACTIONS) {
    // A null action matches no row and ends in false with the player state untouched.
    if (!action || std::strcmp(action, a.name) != 0) continue;
    if (a.state == WS_NIGHTVISION_WEAR || a.state == WS_NIGHTVISION_REMOVE) ps->weaponFlags &= ~WF_OFFHAND_IN_USE;
    // Only records the request; the weapon, timer and animation change when
    // PM_Weapon_ScriptedAction next runs.
    ps->weaponFlags |= WF_SCRIPTED_ACTION;
    ps->scriptedWeapon = weapon;
    ps->scriptedWeaponState = a.state;
    ps->scriptedAnimIndex = 0;
    return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// The weapon state machine
// ---------------------------------------------------------------------------

bool PM_Weapon_ScriptedAction(Pmove* pm, int32_t msec) {
  PlayerState* ps = pm->ps;
  if (!(ps->weaponFlags & WF_SCRIPTED_ACTION)) return false;
  const uint32_t weapon = ps->scriptedWeapon;
  const HeldWeaponState* held = BG_PlayerHasWeapon(ps, weapon);
  const bool dual = held && held->dualUse;
  for (int32_t hand = 0; hand < WEAPON_HAND_COUNT; ++hand) {
    if (hand == 1 && !BG_PlayerDualWield(ps)) break;
    WeaponHandState& h = ps->weaponHands[hand];
    // Both must match for the hand to count as already running the action; otherwise it is started
    // below.
    if (h.weaponState == ps->scriptedWeaponState && ps->weapon == weapon) {
      h.weaponTime -= msec;
      // With 40 ms left and a 50 ms step the time falls to -10 and the action ends; the overshoot
      // is dropped by setting it to 0.
      if (h.weaponTime < 1) {
        // Has to come before clearAction, which zeroes scriptedPrevWeapon.
        ps->weapon = ps->scriptedPrevWeapon;
        clearAction(ps);
        h.weaponTime = 0;
        PM_Weapon_SetAnim(ps, hand, 0);
      }
      continue;
    }
    if (!startAction(ps, hand, weapon, dual)) {
      // Withdraws a request whose state has no case in startAction, so the next frame does not try
      // it again.
      clearAction(ps);
      return false;
    }
  }
  return true;
}

void BG_FillScriptedWeaponHooks(BgWeaponStateHooks* hooks) {
  // Fills just these two entries; the rest of the caller's record is left as it was.
  hooks->steps[WSTEP_SCRIPTED_ACTION] = scriptedActionStep;
  hooks->scriptedAnimLength = scriptedAnimLength;
}

void BG_InstallDatabaseHooks() {
  const DBScriptedAnimHooks hooks{BG_RegisterScriptedAnimParts, BG_UnregisterScriptedAnimParts};
  DB_SetScriptedAnimHooks(&hooks);
  // Zone loads and changes relink the weapon table's definitions.
  DBZoneListener zones{};
  // The listener is value-initialized above, so this is its only callback.
  zones.relinkAssets = BG_RelinkWeaponDefs;
  DB_SetZoneListener(DB_ZONE_LISTENER_WEAPONS, &zones);
}
