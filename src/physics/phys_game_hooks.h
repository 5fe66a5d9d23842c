// What the physics worlds ask of the games that sit above them. The server
// game answers for the server's world and the client game for the client
// worlds and the ragdolls; each installs its record from its own start-up.
// An empty member answers as a game with nothing loaded would (time 0, no
// models, no glass, no local player).
#pragma once

#include <cstdint>

struct PhysCollmap;

// The server game, for the server's world.
struct PhysServerGameHooks {
  int32_t (*time)();  // the level time the water's waves run on
  // A model's physics collision map, or null; its bounds (mins, maxs) when
  // it has any.
  const PhysCollmap* (*modelPhysCollmap)(int32_t modelIndex);
  bool (*modelHasBounds)(int32_t modelIndex, float* outBounds);
  // Whether a breakable part's piece still stands (its fixtures collide).
  bool (*isPartPresent)(uint16_t pieceIndex);
  // A contact of a body the server game owns (every server world gets it).
  void (*contact)(const float* position, const float* normal);
};

void Phys_SetServerGameHooks(const PhysServerGameHooks* hooks);  // null: none
const PhysServerGameHooks* Phys_GetServerGameHooks();

// What the local player's proxy in a client world should do this frame.
enum PhysPlayerProxyState : uint8_t {
  PHYS_PLAYER_PROXY_KEEP,     // leave it as it is (no local player in play)
  PHYS_PLAYER_PROXY_REMOVE,   // the local entity is no player: no proxy
  PHYS_PLAYER_PROXY_PLACE,    // stand it at origin in the stance given
};

struct PhysPlayerProxy {
  float origin[3];
  uint32_t stance;  // 0 standing, 1 crouched, 2 prone
};

// The client game, for the client worlds.
struct PhysClientGameHooks {
  int32_t (*time)();  // the client game's time
  bool (*isGlassPieceIntact)(uint16_t pieceIndex);
  // An impact of a body whose preset names a collision sound set: the
  // set's alias for the material hit, scaled by the impact's strength.
  void (*impactSound)(int32_t localClientNum, const float* origin, uint32_t soundSet, float speed, int32_t surface);
  void (*renderOrigin)(float* out);  // the origin the client renders around
  // Before a DObj's physics bones step: the local player's body is brought
  // up to date and its proxy answered. objEntity is the stepping DObj's
  // entity, or -1; a player entity's own step leaves the proxy alone.
  PhysPlayerProxyState (*playerProxy)(int32_t objEntity, PhysPlayerProxy* out);
};

void Phys_SetClientGameHooks(const PhysClientGameHooks* hooks);  // null: none
const PhysClientGameHooks* Phys_GetClientGameHooks();

// The client game's entities as the ragdolls read them.
struct RagdollEntityHooks {
  bool (*placement)(int32_t entityNum, float* origin, float* angles);
  void (*addFlags)(int32_t entityNum, uint32_t flags);
  void (*skelOrigin)(float* out);
  void (*boneMatrixOrigin)(float* out);
};

void Ragdoll_SetEntityHooks(const RagdollEntityHooks* hooks);  // null: none
const RagdollEntityHooks* Ragdoll_GetEntityHooks();
