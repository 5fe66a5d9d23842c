// Game entities: the fixed array of entity records the server game keeps,
// found by entity number. The record holds the fields the script code
// fields and the shared movement code reach so far; later systems grow it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "anim/dobj_pool.h"
#include "bgame/bg_entity_state.h"
#include "bgame/bg_player_state.h"
#include "collision/cm_contents.h"
#include "script/scr_stringlist.h"

// Entity numbers 0 to 3997 are entities, ENTITYNUM_WORLD the world,
// ENTITYNUM_NONE none (bgame/bg_player_state.h).

struct TagInfo;
struct TurretInfo;

// The server's record of a player: its player state and the command the
// last movement applied.
struct GameClient {
  PlayerState ps;
  UserCmd lastCmd;
  int32_t shieldWeaponGiven;  // set when a shield-type weapon is given
  uint8_t traceFlags;         // GCLIENT_TRACE_*: how the server's traces treat the player
};

// Bit of GameClient::traceFlags: the server's entity traces pass through
// the player.
inline constexpr uint8_t GCLIENT_TRACE_NONE = 0x2;

// Bit of GameEntity::linkFlags: the entity is linked into the world.
inline constexpr uint8_t ENT_LINKED = 0x4;

struct GameEntity {
  uint8_t eType;  // first byte: the entity type the shared code reads
  uint8_t inUse;
  uint16_t number;
  ScrString classname;   // each string field holds one reference
  ScrString targetname;
  ScrString target;
  uint32_t spawnflags;
  float origin[3];
  float angles[3];
  int32_t health;
  int32_t maxhealth;
  // Placement and collision.
  float currentOrigin[3];
  float currentAngles[3];
  const TagInfo* tagInfo;  // non-null while linked to a tag
  // Read by the collision model's entity sectors too: what the entity is
  // made of (and, below, its box in the world).
  uint32_t contents;
  uint32_t clipmask;  // the mask of the entity's own movement traces
  uint8_t linkFlags;
  uint8_t playerTraceSkip;  // the player's traces pass through the entity
  // The entity it stands on (ENTITYNUM_NONE for none): a player's after each
  // move. The shared code reads it through the record at the entity
  // state's place (ENTITY_RECORD_GROUND_ENTITY_OFFSET).
  uint16_t groundEntityNum;
  uint16_t ownerNum;         // the referenced entity, ENTITYNUM_NONE for none
  uint16_t bulletIgnoreNum;  // bullet traces put it into both ignore slots
  float absMidPoint[3];      // the box in the world: midpoint and half size
  float absHalfSize[3];
  uint32_t collisionModel;  // brush model of the collision map, 0 for none
  bounds box;               // centre offset and half sizes around currentOrigin
  GameClient* client;       // players only

  // ---- The server world's fields: what the entity is as a solid, how it is
  // linked into the entity sectors, and what its traces and physics proxy
  // are built from (server/sv_world.h).
  uint8_t solid;          // SOLID_*: how the traces see it
  uint8_t svFlags;        // SVF_*
  uint32_t packedBounds;  // written at link: half x | (bottom + 1) << 8 | (top + 32) << 16
  uint32_t flags;         // FL_*
  Trajectory pos;         // position and angle trajectories: the velocities of
  Trajectory apos;        // the entity's physics proxy

  // Turrets (game/g_turret.h): the turret's record (null for anything else),
  // its user (entity number + 1, 0 none) and whether an actor mans it (1).
  TurretInfo* turret;
  uint16_t turretOwner;
  uint8_t aiUser;
  // The networked state the snapshot copies to the client.
  EntityState s;
};

// GameEntity::solid.
inline constexpr uint8_t SOLID_BOX = 0;         // the box (traced as its upright capsule)
inline constexpr uint8_t SOLID_CYLINDER = 1;    // an upright cylinder of the box's half x and z
inline constexpr uint8_t SOLID_BRUSHMODEL = 3;  // the brush model collisionModel names
inline constexpr uint8_t SOLID_MODEL = 4;       // a model's collision (collisionModel) with hit boxes
// GameEntity::svFlags.
inline constexpr uint8_t SVF_NOCLIENT = 0x1;          // not sent to clients
inline constexpr uint8_t SVF_ACTOR_HITBOXES = 0x2;    // point traces test the actor's hit volumes
inline constexpr uint8_t SVF_MODEL_HITBOXES = 0x4;    // point traces test the model's collision surfaces
inline constexpr uint8_t SVF_RADIUS_BOX = 0x10;       // the hit-box test box is the model's radius
// GameEntity::flags: entity traces that hit it carry surface flag 0x1000.
inline constexpr uint32_t FL_MARK_TRACE_HITS = 0x10;

static_assert(offsetof(GameEntity, number) == DOBJ_GAME_ENTITY_NUMBER_OFFSET,
              "the animation module finds an entity's server DObj by the record's number");
static_assert(offsetof(GameEntity, eType) == 0 &&
                  offsetof(GameEntity, groundEntityNum) == ENTITY_RECORD_GROUND_ENTITY_OFFSET,
              "the shared code reads game entities as it reads entity states");

// Every record free, numbered; strings the records held are released.
void G_InitEntities();
// One past the highest entity number G_InitEntity took since the array was
// reset; every entity in use lies below it.
uint32_t G_GetEntityCount();
// The record of an entity number, or null outside the array.
GameEntity* G_GetEntity(uint32_t entnum);
// Marks the record in use (fields cleared, no referenced entity).
GameEntity* G_InitEntity(uint32_t entnum);
// Ends the entity: its script object becomes a dead entity, its strings are
// released and the record is free again.
void G_FreeEntity(GameEntity* ent);

// The game entity an argument of the running builtin refers to; anything
// but an entity object of class 0 is a script error (null).
GameEntity* Scr_GetEntity(uint32_t index);
// Pushes the entity's script object.
void Scr_AddEntity(const GameEntity* ent);
