// Actor spawners and the ground drops they and the actor code use.
#include "game/ai/actor_spawner.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "bgame/bg_player_state.h"
#include "bgame/bg_trajectory.h"
#include "core/dvars/dvar.h"
#include "game/ai/actor.h"
#include "game/ai/actor_enemy.h"
#include "game/ai/actor_spawn.h"
#include "game/ai/actor_types.h"
#include "game/ai/ai_geom.h"
#include "game/ai/ai_perception.h"
#include "game/ai/ai_sight.h"
#include "game/ai/path_links.h"
#include "game/ai/sentient.h"
#include "game/builtins/scr_builtin_routines.h"
#include "game/builtins/scr_builtins.h"
#include "game/g_entity.h"
#include "game/g_level.h"
#include "game/g_public.h"
#include "game/g_sentry.h"
#include "game/g_spawn.h"
#include "script/scr_const_strings.h"
#include "script/scr_stack.h"
#include "script/scr_vm.h"

namespace {

// Null until Actor_RegisterSpawnerDvars has run; the spawn path then treats spawning as enabled.
// Only actor spawns look at it, so drones still appear while it is on.
dvar* g_disableSpawn = nullptr;

constexpr uint8_t KNOWLEDGE_SOURCE_SPAWNER = 15;
constexpr uint8_t KNOWLEDGE_SOURCE_TEAMMATE = 16;

bool levelRunning() { return G_GetLevel()->startState == G_LEVEL_START_RUNNING; }

// The two bounds bits exclude each other: a state byte of 0x11 becomes 0x05, losing the own-bounds
// bit and keeping the ground bit. Contents and flags are only added to, so bits the entity already
// had survive.
void setActorBox(GameEntity* ent) {
  ent->s.stateByte = static_cast<uint8_t>((ent->s.stateByte & ~ENTITY_STATE_OWN_BOUNDS) | ENTITY_STATE_ACTOR_BOUNDS);
  // Centre height 36 with half height 36 spans z 0 to 72 above the origin, which puts the origin
  // at the feet.
  ent->box = bounds{{0.0f, 0.0f, 36.0f}, {15.0f, 15.0f, 36.0f}};
  ent->contents |= ACTOR_BOUNDS_CONTENTS;
  ent->flags |= ACTOR_BOUNDS_FLAGS;
}

// A player (entity 0, or entity 1 in co-op) could see the spawner's spot.
bool seenByAPlayer(const GameEntity* spawner) {
  const GameEntity* first = G_GetEntity(0);
  if (first && first->inUse && AI_IsSpotVisibleToPlayer(first, spawner)) return true;
  const GameEntity* second = G_GetEntity(1);
  // Entity 1 need not be a player, so it has to pass the linked-player test before its view
  // counts.
  return second && second->inUse && Entity_IsLinkedPlayer(second) && AI_IsSpotVisibleToPlayer(second, spawner);
}

// A fresh entity with the spawner's fields and script variables, under the
// given targetname, no longer a spawner itself.
GameEntity* copyOfSpawner(GameEntity* spawner, const char* targetname) {
  // The result is not linked here and still has the spawner's entity type; each caller turns it
  // into an actor or a script model.
  GameEntity* ent = G_Spawn();
  G_CopySpawnFields(ent, spawner);
  if (Scr_IsSystemActive()) G_CopyScriptVariables(ent, spawner);
  if (targetname) ScrString_SetText(&ent->targetname, targetname);
  else ScrString_Set(&ent->targetname, 0);
  // With this bit left set, Actor_Spawn would make another spawner instead of an actor.
  ent->spawnflags &= ~ACTOR_SPAWNFLAG_SPAWNER;
  std::memcpy(ent->currentOrigin, spawner->currentOrigin, sizeof(ent->currentOrigin));
  std::memcpy(ent->currentAngles, spawner->currentAngles, sizeof(ent->currentAngles));
  G_SetOrigin(ent, spawner->currentOrigin);
  G_SetAngle(ent, spawner->currentAngles);
  ScrString_Set(&ent->codeClassname, spawner->codeClassname);
  return ent;
}

// The new actor takes the newer knowledge of each teammate whose species
// shares with it.
void takeTeamKnowledge(Actor* actor) {
  // Reads the sentient without a check, so the caller makes sure there is one. The team number
  // becomes a one-bit mask for the actor walk: team 2 gives mask 4, and only that team is visited.
  const int32_t team = actor->sentient->team;
  for (Actor* other = Actor_First(1u << (static_cast<uint32_t>(team) & 31u)); other;
       other = Actor_Next(other, 1u << (static_cast<uint32_t>(team) & 31u))) {
    if (other == actor) continue;
    for (uint32_t slot = 0; slot < MAX_SENTIENTS; ++slot)
      Actor_ShareKnowledge(actor, other, slot, KNOWLEDGE_SOURCE_TEAMMATE);
  }
}

}  // namespace

void Actor_RegisterSpawnerDvars() { g_disableSpawn = Dvar_RegisterBool("ai_disableSpawn", false, DVAR_NO_CONFIG); }

bool Actor_InitSpawner(GameEntity* ent) {
  ent->s.stateByte = SPAWNER_STATE_ON_GROUND;
  ent->clipmask = 0;
  ent->contents = 0;
  ent->eType = ET_ACTOR_SPAWNER;
  ent->s.eType = ET_ACTOR_SPAWNER;
  G_CacheEntType(ent);
  // One below the earliest game time, so a script call at time 0 still passes the once-per-frame
  // test in spawnMethod.
  ent->lastSpawnTime = -1;
  ent->spawnTime = 0;
  const char* value = nullptr;
  const bool hasCount = G_SpawnString("count", nullptr, &value);
  if (hasCount && value) ent->count = static_cast<int32_t>(std::strtol(value, nullptr, 10));
  // An explicit "count" of 0 stays 0, and that spawner refuses every actor spawn. Without the key,
  // 0 becomes 1, good for one actor. A negative count such as -1 is neither refused nor counted
  // down, so it never runs out.
  if (ent->count == 0 && !hasCount) ent->count = 1;
  return true;
}

void AI_DropSpawnersToGround() {
  // Entities that disconnect paths (doors, crates) are not ground for a
  // spawner while it settles.
  std::vector<uint32_t> contents(MAX_GENTITIES, 0);
  // All contents are saved and cleared before the first drop, because a spawner may stand over an
  // entity with a higher number. Nothing between here and the last loop may return early, or doors
  // would stay non-solid.
  for (uint32_t i = 0; i < MAX_GENTITIES; ++i) {
    GameEntity* ent = G_GetEntity(i);
    if (!ent || !ent->inUse) continue;
    contents[i] = ent->contents;
    if (Path_EntityDisconnectsPaths(ent)) ent->contents = 0;
  }
  for (uint32_t i = 0; i < MAX_GENTITIES; ++i) {
    GameEntity* ent = G_GetEntity(i);
    if (!ent || !ent->inUse || ent->eType != ET_ACTOR_SPAWNER) continue;
    if (!Entity_DropToGround(ent)) ent->s.stateByte &= static_cast<uint8_t>(~SPAWNER_STATE_ON_GROUND);
  }
  for (uint32_t i = 0; i < MAX_GENTITIES; ++i) {
    GameEntity* ent = G_GetEntity(i);
    if (ent && ent->inUse) ent->contents = contents[i];
  }
}

GameEntity* Actor_SpawnFromSpawner(GameEntity* spawner, const char* targetname, bool force, bool noSharedKnowledge) {
  // A used-up count refuses forced spawns too; force lifts only the sight test. Whether another
  // actor is evicted for room depends on the spawner's own spawn flags, which the copy carries.
  if ((g_disableSpawn && g_disableSpawn->current.enabled) || spawner->count == 0) return nullptr;
  if (!force && levelRunning() && seenByAPlayer(spawner)) return nullptr;
  const uint32_t spawnflags = spawner->spawnflags;
  GameEntity* ent = copyOfSpawner(spawner, targetname);
  // The actor spawn frees the entity when it refuses.
  if (!Actor_Spawn(ent) || !ent->actor) return nullptr;
  Actor* actor = ent->actor;
  // Knowledge is filled in before perception and enemy choice run, so the actor's first choice of
  // enemy can already draw on it.
  if (spawnflags & SPAWNER_FLAG_KNOWS_ALL) {
    for (uint32_t slot = 0; slot < MAX_SENTIENTS; ++slot) {
      Sentient* s = Sentient_BySlot(slot);
      if (s && s->inUse && s != actor->sentient) Actor_UpdateKnownPos(actor, s, KNOWLEDGE_SOURCE_SPAWNER);
    }
  }
  if (!noSharedKnowledge && !(spawnflags & SPAWNER_FLAG_NO_SHARED_KNOWLEDGE) && actor->sentient)
    takeTeamKnowledge(actor);
  Actor_UpdatePerception(actor);
  Actor_SelectEnemy(actor);
  if (Scr_IsSystemActive()) {
    Scr_AddEntity(ent);
    Scr_Notify(spawner, scr_const.spawned, 1);
  }
  // Reached only after a successful spawn, so a refusal costs nothing. A count of 1 drops to 0 and
  // the next call is refused.
  if (spawner->count >= 1) --spawner->count;
  return ent;
}

// Unlike an actor spawn, this checks neither the count, the dvar nor the players' view, and leaves
// the count as it was.
GameEntity* Actor_SpawnDroneFromSpawner(GameEntity* spawner, const char* targetname) {
  GameEntity* ent = copyOfSpawner(spawner, targetname);
  ent->eType = ET_SCRIPTMOVER;
  ent->s.eType = ET_SCRIPTMOVER;
  G_CacheEntType(ent);
  ent->s.otherEntityNum = static_cast<uint16_t>(ENTITYNUM_NONE);
  ent->ownerNum = static_cast<uint16_t>(ENTITYNUM_NONE);
  setActorBox(ent);
  ent->pos.trType = TR_STATIONARY;
  std::memcpy(ent->pos.trBase, ent->currentOrigin, sizeof(ent->pos.trBase));
  ent->apos.trType = TR_STATIONARY;
  std::memcpy(ent->apos.trBase, ent->currentAngles, sizeof(ent->apos.trBase));
  // Runs while the entity still carries the spawner's class names; the two lines below overwrite
  // them with "script_model".
  Entity_RunActorTypeSpawnScript(ent);
  ScrString_SetText(&ent->classname, "script_model");
  ScrString_SetText(&ent->codeClassname, "script_model");
  // The result is ignored: a drone whose drop starts in solid stays at the spawner's origin.
  // Linking comes last, once box and origin are final.
  Entity_DropToGround(ent);
  G_SetOrigin(ent, ent->currentOrigin);
  G_LinkEntity(ent);
  return ent;
}

void Entity_SetActorBounds(GameEntity* ent) { setActorBox(ent); }

// 0x8000 is one of the bits in ACTOR_BOUNDS_CONTENTS (0xA080), so an entity given the actor box
// passes.
bool Entity_HasActorContents(const GameEntity* ent) { return (ent->contents & 0x8000u) != 0; }

bool Entity_IsLinkedPlayer(const GameEntity* ent) {
  return ent && (ent->linkFlags & ENT_LINKED) && ent->eType == ET_PLAYER;
}

bool Entity_DropPointToGround(const GameEntity* ent, float* point) { return Actor_DropToGround(ent, point); }

bool Entity_DropToGround(GameEntity* ent) {
  float origin[3];
  // The drop works on a copy, so a failed trace leaves the entity where it was.
  std::memcpy(origin, ent->currentOrigin, sizeof(origin));
  if (!Entity_DropPointToGround(ent, origin)) return false;
  G_SetOrigin(ent, origin);
  return true;
}

// ---- script methods ---------------------------------------------------------------------------

namespace {

// Part of ACTOR_BOUNDS_FLAGS (0x2800), so setting the actor box also sets this bit and a spawned
// drone qualifies for GScr_MakeFakeActor.
constexpr uint32_t FAKE_ACTOR_ENTITY_FLAG = 0x2000;

// The spawner a method is called on; anything else is a script error.
GameEntity* selfSpawner(ScrEntRef self) {
  GameEntity* ent = GetEntity(self);
  if (!ent) return nullptr;
  if (ent->eType != ET_ACTOR_SPAWNER) {
    Scr_Error("spawner is not an actor spawner");
    return nullptr;
  }
  return ent;
}

// An argument passed as undefined counts as not given, which lets a script skip the first one and
// still name a target.
bool argGiven(uint32_t index) { return Scr_GetNumParam() > index && Scr_GetType(index) != VAR_UNDEFINED; }

// One actor per spawner per frame: a second call in the frame of a spawn
// gets nothing.
void spawnMethod(ScrEntRef self, bool force) {
  GameEntity* spawner = selfSpawner(self);
  if (!spawner) return;
  const int32_t now = G_GetTime();
  if (spawner->lastSpawnTime >= now) return;
  const bool noShared = argGiven(0) && Scr_GetInt(0) != 0;
  const char* targetname = argGiven(1) ? Scr_GetString(1) : nullptr;
  GameEntity* ent = Actor_SpawnFromSpawner(spawner, targetname, force, noShared);
  if (!ent) return;
  // Stamped only on success, so a refused spawn may be tried again in the same frame.
  spawner->lastSpawnTime = now;
  Scr_AddEntity(ent);
}

}  // namespace

void GScr_SpawnFromSpawner(ScrEntRef self, uint32_t) { spawnMethod(self, false); }
void GScr_ForceSpawnFromSpawner(ScrEntRef self, uint32_t) { spawnMethod(self, true); }

void GScr_SpawnModelFromSpawner(ScrEntRef self, uint32_t) {
  GameEntity* spawner = selfSpawner(self);
  if (!spawner) return;
  const char* targetname = argGiven(0) ? Scr_GetString(0) : nullptr;
  GameEntity* ent = Actor_SpawnDroneFromSpawner(spawner, targetname);
  // The drone path sets this time without testing it: a drone blocks a later actor spawn from the
  // same spawner in this frame, but not another drone.
  spawner->lastSpawnTime = G_GetTime();
  Scr_AddEntity(ent);
}

void GScr_MakeFakeActor(ScrEntRef self, uint32_t) {
  GameEntity* ent = GetEntity(self);
  if (!ent) return;
  if (ent->eType != ET_SCRIPTMOVER || !(ent->flags & FAKE_ACTOR_ENTITY_FLAG)) {
    Scr_Error("entity is not a script mover that may act as an actor");
    return;
  }
  Entity_SetActorBounds(ent);
  // The box and contents have just changed, so the entity is linked again for the world to pick
  // them up.
  G_LinkEntity(ent);
}
