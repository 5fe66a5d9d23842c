// Single-player builtins of the time scale and its ramp, autosaves, the
// physics world's gravity and wake-ups, the weapon definitions' base links
// and single bits of the entity and player flag words.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "bgame/bg_weapons.h"
#include "core/com_frame.h"
#include "core/dvars/dvar.h"
#include "core/text/com_string.h"
#include "game/builtins/gscr_pure_local.h"
#include "game/builtins/gscr_sp.h"
#include "game/builtins/scr_builtins.h"
#include "game/g_entity.h"
#include "game/g_public.h"
#include "game/g_save.h"
#include "physics/engine/phys_world.h"
#include "script/scr_stack.h"

using gscr::fail;

namespace {

constexpr uint32_t PLAYER_FLAG_20000 = 0x20000;
// The save queue's kind of an autosave, and the save flags of each form.
constexpr int32_t SAVE_TYPE_AUTOSAVE = 1;
constexpr uint32_t AUTOSAVE_FLAGS = 2;
constexpr uint32_t AUTOSAVE_FLAGS_EXTRA = 6;
constexpr uint32_t QUEUED_AUTOSAVE_FLAGS = 1;
// The save file name's room, terminator included.
constexpr size_t AUTOSAVE_NAME_SIZE = 64;

dvar* timescaleDvar() { return Dvar_FindVar("com_timescale"); }

// A save name goes into a file path: it may not climb out of the save
// folder nor name a drive.
bool saveNameIsSafe(const char* name) {
  return !std::strpbrk(name, "/\\:") && !std::strstr(name, "..");
}

// The autosaves' common body: the file name from the map and save names,
// then the queue. The queue's answer, or INT32_MIN after a script error.
int32_t queueAutoSave(uint32_t flags, uint32_t lastFlagArg) {
  const GameEntity* player = G_GetEntity(0);
  if (!player || !player->inUse || player->health <= 0) {
    fail("autosave: the player is dead");
    return INT32_MIN;
  }
  const uint32_t count = Scr_GetNumParam();
  std::string name = count > 0 ? Scr_GetString(0) : "";
  if (name.empty()) name = "auto";
  std::string description;
  if (count > 1) description = Scr_GetType(1) == VAR_ISTRING ? Scr_GetIString(1) : Scr_GetString(1);
  const std::string screenshot = count > 2 ? Scr_GetString(2) : "$default";
  const bool last = count > lastFlagArg && Scr_GetInt(lastFlagArg) != 0;
  if (!saveNameIsSafe(name.c_str())) {
    fail(va("autosave: save name '%s' may not hold '/', '\\', ':' or '..'", name.c_str()));
    return INT32_MIN;
  }
  const char* map = Dvar_GetStringByName("mapname");
  char fileName[AUTOSAVE_NAME_SIZE];
  const int n = name == "levelstart" ? std::snprintf(fileName, sizeof(fileName), "autosave\\%s", map)
                                     : std::snprintf(fileName, sizeof(fileName), "autosave\\%s-%s", map, name.c_str());
  if (n < 0 || static_cast<size_t>(n) >= sizeof(fileName)) {
    fail(va("autosave: save name '%s' is too long", name.c_str()));
    return INT32_MIN;
  }
  SaveGame_SetSelfCommitMark(false);
  const int32_t id = G_QueueSave(fileName, description.c_str(), screenshot.c_str(), SAVE_TYPE_AUTOSAVE, flags, last);
  if (id == G_SAVE_QUEUE_RELOADING) {
    fail("autosave: a reload is in progress");
    return INT32_MIN;
  }
  if (id == G_SAVE_QUEUE_AUTOSAVE_PENDING) {
    fail("autosave: an autosave is already pending");
    return INT32_MIN;
  }
  return id;
}

void setBits(uint32_t& word, uint32_t bits, bool on) {
  if (on) word |= bits;
  else word &= ~bits;
}

// A player's bit lives in its client's flag word, anyone else's in the
// entity's.
void playerFlag(ScrEntRef self, bool on) {
  GameEntity* ent = GetEntity(self);
  if (!ent) return;
  if (ent->client) setBits(ent->client->ps.eFlags, PLAYER_FLAG_20000, on);
  else setBits(ent->flags, PLAYER_FLAG_20000, on);
}

void entityFlag40(ScrEntRef self, bool on) {
  GameEntity* ent = GetEntity(self);
  if (ent) setBits(ent->flags, FL_SCRIPT_BIT40, on);
}

}  // namespace

// ======== time scale ========

void GScr_GetTimescale(ScrEntRef, uint32_t) {
  const dvar* scale = timescaleDvar();
  Scr_AddFloat(scale ? scale->current.value : 1.0f);
}

void GScr_SetTimescale(ScrEntRef, uint32_t) {
  if (dvar* scale = timescaleDvar()) Dvar_SetFloat(scale, Scr_GetFloat(0));
}

void GScr_SetTimescaleRamp(ScrEntRef, uint32_t) {
  const uint32_t count = Scr_GetNumParam();
  if (!gscr::countAtLeast(1, "USAGE: SetTimescaleRamp( <start>, [end], [seconds] )")) return;
  const float start = Scr_GetFloat(0);
  const float end = count > 1 ? Scr_GetFloat(1) : 1.0f;
  const float seconds = count > 2 ? Scr_GetFloat(2) : 1.0f;
  // The frame's transition places the ramp through the current value and
  // ends it at once when start and end are equal.
  Com_StartTimeScaleTransition(start, end, gscr::saturatedInt(seconds * 1000.0f));
}

void GScr_ResetSoundTime(ScrEntRef, uint32_t) { G_SendServerCommand(-1, "snd_timereset"); }

// ======== autosaves ========

void GScr_AutoSave(ScrEntRef, uint32_t) {
  const bool extra = Scr_GetNumParam() > 4 && Scr_GetInt(4) != 0;
  queueAutoSave(extra ? AUTOSAVE_FLAGS_EXTRA : AUTOSAVE_FLAGS, 3);
}

void GScr_QueueAutoSave(ScrEntRef, uint32_t) {
  const int32_t id = queueAutoSave(QUEUED_AUTOSAVE_FLAGS, 3);
  if (id != INT32_MIN) Scr_AddInt(id);
}

// ======== physics ========

void GScr_SetPhysicsGravityDir(ScrEntRef, uint32_t) {
  float dir[3];
  Scr_GetVector(0, dir);
  const float length = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
  if (length > 0.0f)
    for (float& c : dir) c /= length;
  G_SendServerCommand(-1, va("phys_grav %f %f %f\n", dir[0], dir[1], dir[2]));
  Phys_SetServerGravityDir(dir);
}

void GScr_WakeUpPhysics(ScrEntRef, uint32_t) {
  if (!gscr::countIs(2, "USAGE: WakeUpPhysics( <point>, <radius> )")) return;
  float point[3];
  Scr_GetVector(0, point);
  const float radius = Scr_GetFloat(1);
  G_SendServerCommand(-1, va("phys_wakeup %f %f %f %f\n", point[0], point[1], point[2], radius));
}

void GScr_LinkBaseWeapons(ScrEntRef, uint32_t) { BG_LinkBaseWeapons(); }

// ======== flags ========

void GScr_ToggleFlag2OnAllEntities(ScrEntRef, uint32_t) {
  const uint32_t count = G_GetEntityCount();
  for (uint32_t i = 0; i < count; ++i) {
    GameEntity* ent = G_GetEntity(i);
    if (!ent->inUse) continue;
    if (ent->client) ent->client->ps.eFlags ^= EF_TELEPORT_BIT;
    else ent->flags ^= EF_TELEPORT_BIT;
  }
}

void GScr_SetEntityFlag40(ScrEntRef self, uint32_t) { entityFlag40(self, true); }
void GScr_ClearEntityFlag40(ScrEntRef self, uint32_t) { entityFlag40(self, false); }
void GScr_SetPlayerFlag20000(ScrEntRef self, uint32_t) { playerFlag(self, true); }
void GScr_ClearPlayerFlag20000(ScrEntRef self, uint32_t) { playerFlag(self, false); }
