// What the AI code keeps per game entity: its sentient, the ring of path
// links it disconnected and its path-blocking flags. Kept beside the entity
// array, indexed by entity number, so that the entity record stays the
// game's; cleared at level start (G_InitGame through Path_InitLevel) and
// for each freed entity (AI_EntityFreed).
#pragma once

#include <cstdint>

struct GameEntity;

// Bits of AiEntityState::flags.
inline constexpr uint32_t AI_ENT_BLOCKS_PATHS = 0x100;             // the entity cuts the links it stands across
inline constexpr uint32_t AI_ENT_BLOCKS_PATHS_FROM_START = 0x200;  // ... already at level start
inline constexpr uint32_t AI_ENT_PATHS_RECONNECTED = 0x400;        // set by a reconnect, cleared by a disconnect pass
inline constexpr uint32_t AI_ENT_BADPLACE_BRUSH = 0x400000;        // the volume of a brush badplace

struct AiEntityState {
  uint8_t sentientSlot;         // sentient slot + 1, 0 for none
  uint16_t disconnectHead;      // head of the ring of its disconnect records, 0 for none
  int32_t lastDisconnectTime;   // level time of its last disconnect pass
  uint32_t flags;
};

// The state of an entity number (null outside the entity array).
AiEntityState* AI_GetEntityState(uint32_t entnum);
void AI_ClearEntityStates();
// The entity goes: its links are reconnected, its brush badplace removed and
// its sentient freed. The entity free calls it before the record is reset.
void AI_EntityFreed(GameEntity* ent);

// Installs what freeing an entity tells the AI (GEntityFreeHooks): its
// sentient is freed and the links it disconnected are restored. The actor
// code adds its own members to this one row. G_Init runs it.
void AI_InstallEntityFreeHooks();

// Whether a world point lies in the entity's collision model (its box for
// an entity without one).
bool AI_PointInEntity(const float* point, const GameEntity* ent);
// Whether the entity's box, where it stands, touches the other's volume.
bool AI_EntityTouchesEntity(const GameEntity* ent, const GameEntity* volume);

// Level start (G_InitGame): the sentients and threat-bias groups start, the
// per-entity state is cleared and the level's path data loaded. Level end
// (G_ShutdownGame): the path data goes and the groups are released.
void AI_InitLevel();
void AI_ShutdownLevel();
// After the map's entities spawned (G_SpawnLevel): nodes find their parents
// and the entities that block paths from the start cut their links.
void AI_LevelSpawned();
