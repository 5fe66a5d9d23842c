// Game entities: the fixed array of entity records the server game keeps,
// found by entity number. The record holds the fields the script code
// fields reach so far; later systems grow it.
#pragma once

#include <cstdint>

#include "script/scr_stringlist.h"

// Entity numbers 0 to 3997 are entities, 3998 the world, 3999 none.
inline constexpr uint32_t MAX_GENTITIES = 4000;
inline constexpr uint32_t ENTITYNUM_WORLD = 3998;
inline constexpr uint32_t ENTITYNUM_NONE = 3999;

struct GameEntity {
  uint16_t number;
  uint8_t inUse;
  ScrString classname;   // each string field holds one reference
  ScrString targetname;
  ScrString target;
  uint32_t spawnflags;
  float origin[3];
  float angles[3];
  int32_t health;
  int32_t maxhealth;
  // Read by the collision model's entity sectors: what the entity is made
  // of and its box in the world (midpoint and half size).
  uint32_t contents;
  float absMidPoint[3];
  float absHalfSize[3];
};

// Every record free, numbered; strings the records held are released.
void G_InitEntities();
// The record of an entity number, or null outside the array.
GameEntity* G_GetEntity(uint32_t entnum);
// Marks the record in use (fields cleared).
GameEntity* G_InitEntity(uint32_t entnum);
// Ends the entity: its script object becomes a dead entity, its strings are
// released and the record is free again.
void G_FreeEntity(GameEntity* ent);

// The game entity an argument of the running builtin refers to; anything
// but an entity object of class 0 is a script error (null).
GameEntity* Scr_GetEntity(uint32_t index);
// Pushes the entity's script object.
void Scr_AddEntity(const GameEntity* ent);
