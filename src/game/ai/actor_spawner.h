// Actor spawners: map entities that level scripts tell to spawn an actor
// when the story needs one. They are dropped to the ground once the map's
// entities spawned, refuse to spawn where a player could watch it happen,
// give the new actor what its teammates already know, and can spawn a light
// script model ("drone") in place of a full actor.
//
// Server thread only.
#pragma once

#include <cstdint>

struct GameEntity;

// Spawn flags a spawner passes on to what it spawns.
inline constexpr uint32_t SPAWNER_FLAG_KNOWS_ALL = 0x8;       // the actor knows every sentient
inline constexpr uint32_t SPAWNER_FLAG_NO_SHARED_KNOWLEDGE = 0x10;
// Bits of the entity state byte (EntityState::stateByte).
inline constexpr uint8_t SPAWNER_STATE_ON_GROUND = 0x1;  // a spawner whose ground drop held
inline constexpr uint8_t ENTITY_STATE_ACTOR_BOUNDS = 0x4;
inline constexpr uint8_t ENTITY_STATE_OWN_BOUNDS = 0x10;
// What the actor box makes of an entity.
inline constexpr uint32_t ACTOR_BOUNDS_CONTENTS = 0xA080;
inline constexpr uint32_t ACTOR_BOUNDS_FLAGS = 0x2800;
// The entity flag of an entity that disconnects paths while it stands.
inline constexpr uint32_t ENTITY_FLAG_BLOCKS_PATHS = 0x100;

// "ai_disableSpawn" (bool, off).
void Actor_RegisterSpawnerDvars();

// The entity becomes a spawner (state byte 1, no contents nor clip mask,
// type ET_ACTOR_SPAWNER, last spawn time -1, spawn time 0). A count of 0
// becomes 1 unless the map's keys of the entity hold "count" (read here).
bool Actor_InitSpawner(GameEntity* ent);
// Once at game start, after the map's entities spawned: every spawner to
// the ground, path-blocking entities made non-solid meanwhile; a spawner
// whose drop found no ground (stuck in solid) keeps its place and loses
// state bit 0.
void AI_DropSpawnersToGround();

// A new actor from the spawner, or null: spawning disabled, the count used
// up, a player could see the spot (unless forced, and only while the level
// runs), or the actor spawn failed. "spawned" goes to the spawner with the
// new entity; a positive count goes down by one.
GameEntity* Actor_SpawnFromSpawner(GameEntity* spawner, const char* targetname, bool force, bool noSharedKnowledge);
// A script model in the actor's box at the spawner's place, running the
// class script of the spawner's class.
GameEntity* Actor_SpawnDroneFromSpawner(GameEntity* spawner, const char* targetname);

// The actor box (centre (0, 0, 36), half size (15, 15, 36)) with actor
// contents and flags.
void Entity_SetActorBounds(GameEntity* ent);
bool Entity_HasActorContents(const GameEntity* ent);
// Linked and a player (the second co-op player is tested with it).
bool Entity_IsLinkedPlayer(const GameEntity* ent);
// The entity's origin (or the point) dropped to the ground (see
// Actor_DropToGround); false when the trace starts in solid.
bool Entity_DropToGround(GameEntity* ent);
bool Entity_DropPointToGround(const GameEntity* ent, float* point);
