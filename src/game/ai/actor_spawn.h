// Actor spawn, forced-spawn eviction, and the actor's side of damage: what
// it holds back of a hit, what it records of it, its pain push and its
// entry into the death state.
//
// Server thread only.
#pragma once

#include <cstdint>

#include "collision/cm_contents.h"

struct Actor;
struct GameEntity;

// Spawn flags of an actor entity.
inline constexpr uint32_t ACTOR_SPAWNFLAG_SPAWNER = 0x1;      // the entity is an actor spawner
inline constexpr uint32_t ACTOR_SPAWNFLAG_FORCE = 0x2;        // evict another actor when no slot is free
inline constexpr uint32_t ACTOR_SPAWNFLAG_UNDELETABLE = 0x4;  // never evicted to make room

// What a fresh actor entity is.
inline constexpr int32_t ACTOR_SPAWN_HEALTH = 100;
inline constexpr uint32_t ACTOR_ENTITY_CONTENTS = CONTENTS_ACTOR;
inline constexpr uint32_t ACTOR_ENTITY_FLAGS = 0x2800;
// What blocks an observer's sight of an actor in the eviction choice.
inline constexpr int32_t ACTOR_SIGHT_CONTENTS = 0x2803001;
// The goal setters' floors (a swimmer's height has none).
inline constexpr float ACTOR_GOAL_MIN_RADIUS = 4.0f;
inline constexpr float ACTOR_GOAL_MIN_HEIGHT = 80.0f;

// "g_spawnai" (bool, on) and "ai_frontShieldDamageReduction" (0 .. 1,
// 0.5); the actor dvars' registration runs it.
void Actor_RegisterSpawnDvars();

// ---- the corpse limit (game/ai/actor_spawn.cpp) ----
// Corpse slots the corpse code keeps at most.
inline constexpr int32_t ACTOR_CORPSE_SLOTS = 28;
// Once per game frame: outside co-op the corpse limit follows the lower of
// "ai_corpseLimit" and "ai_corpseCount" (both 0 to 28, default 28); a
// change goes to the sink the corpse code installs.
void Actor_UpdateCorpseLimit();
int32_t Actor_GetCorpseLimit();
// The level start: the limit is the whole slot count again.
void Actor_ResetCorpseLimit();
void Actor_SetCorpseLimitSink(void (*setLimit)(int32_t limit));  // null: none
float Actor_GetFrontShieldDamageReduction();

// Makes the entity an actor (1) or, with spawn flag 1, an actor spawner
// (1). With "g_spawnai" off, no slot (and no forced eviction), or no
// sentient, the entity is freed and the answer is 0; nothing is printed.
// A forced spawn that cannot evict ends the map (Actor_FreeOneForSpawn).
int32_t Actor_Spawn(GameEntity* ent);
// Removes one actor to make room: the farthest one out of every player's
// sight, else behind every player, else outside every player's 45-degree
// view cone, else the farthest of all; actors with spawn flag 4 and the
// entity thinking now are never taken. Drop errors (code 1) "too many
// actors in bsp file" while the map spawns and "Tried to force spawning of
// an AI when all AI slots are used by undeletable AI\n" without candidate.
void Actor_FreeOneForSpawn();
// The game frame's trim: evicts while more actors are in use than
// "ai_count" allows.
void Actor_TrimToCount();

// ---- damage (game/ai/actor_damage.cpp) ----
// The entity's pain and die handlers (the actor handler row).
void Actor_Pain(GameEntity* self, GameEntity* attacker, int32_t damage, const float* point, int32_t mod,
                const float* dir, int32_t hitLoc, uint32_t weapon);
void Actor_Die(GameEntity* self, GameEntity* inflictor, GameEntity* attacker, int32_t damage, int32_t mod,
               uint32_t weapon, const float* dir, int32_t hitLoc);
// The part of damage the entity does not lose: all but what leaves it at 1
// health while an animscripted state protects it (allowdeath and
// damageshield 0; delayeddeath is set), or the front shield's share of a
// hit inside its cone. The damage code subtracts it and, when not 0,
// notifies "damage_notdone" (G_Damage does both).
int32_t Actor_GetDamageHeldBack(Actor* actor, int32_t damage, const float* dir);
bool Actor_IsHitOnFrontShield(const Actor* actor, const float* dir);
// An actor entity through the common damage path (G_Damage): held-back
// share, health, notifies, then the die handler at 0 health or the pain
// handler otherwise. Returns the health the entity lost (0 for no actor,
// an entity that takes no damage, or no damage).
int32_t Actor_ApplyDamage(GameEntity* ent, GameEntity* inflictor, GameEntity* attacker, int32_t damage,
                          const float* dir, const float* point, int32_t mod, uint32_t weapon, int32_t hitLoc);
