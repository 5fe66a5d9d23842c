// Whether an actor can see: its eye and look direction, the field-of-view
// cone with its separate vertical limit, sight traces through the server
// world with the close-foliage rule and the effect-volume visibility, the
// visibility checks that record into knowledge (and the reciprocal answer
// for a target actor), the muzzle and clear-shot tests, and the spot tests
// that ask whether a player might see a box. Server thread only.
#pragma once

#include <cstdint>

struct Actor;
struct GameEntity;
struct Sentient;

// Sight blockers, and the same with foliage.
inline constexpr int32_t AI_SIGHT_MASK = 0x280D801;
inline constexpr int32_t AI_SIGHT_MASK_FOLIAGE = 0x280D803;
inline constexpr int32_t AI_CLEAR_SHOT_MASK = 0x200C861;
inline constexpr int32_t AI_SPOT_SIGHT_MASK = 0x1801;
// Foliage this near the eye does not block.
inline constexpr float AI_CLOSE_FOLIAGE_DIST = 128.0f;
// Effect volumes thinner than this still let the eye through.
inline constexpr float AI_MIN_FX_VISIBILITY = 0.2f;

// What perception asks of the actor code's weapon and of the player's
// screen effects; a null member (or no row) answers "no muzzle tag" and
// "not flashed".
struct AiSightHooks {
  // The world position and forward direction of the actor's weapon tag.
  bool (*muzzle)(const Actor* actor, float* pos, float* dir);
  // The player is under a flash effect now.
  bool (*playerFlashed)(const GameEntity* player);
};
void AI_SetSightHooks(const AiSightHooks* hooks);
const AiSightHooks& AI_GetSightHooks();

// The level's sight cull distance squared (the largest float when unset).
float AI_GetSightCullDistSq();
bool Actor_IsUsingTurret(const Actor* actor);

// ---- eye ----
void Actor_UpdateEyePosition(Actor* actor);
void Actor_GetEyePosition(Actor* actor, float* out);
void Actor_GetLookDir(Actor* actor, float* out);

// ---- field of view ----
// cos 0: no cone; cosZ not above cos: no vertical limit; maxDistSq 0: no
// distance limit (the cull distance applies only with a limit).
bool Actor_IsInFov(Actor* actor, const float* eye, const float* target, float cos, float cosZ, float maxDistSq);
bool Actor_PointInFov(Actor* actor, const float* point);
float Actor_GetFovCosineFor(const Actor* actor, const GameEntity* ent);
bool Actor_NeedsFovCheck(const Actor* actor, const Sentient* sentient);

// ---- line of sight ----
// Counts one trace. Foliage within 128 units of the eye never blocks; with
// `ignoreclosefoliage` neither does foliage in the first 128 units of a
// longer line.
bool Actor_SightTrace(Actor* actor, const float* eye, const float* target, int32_t ignoreEntNum, bool close);
uint32_t Actor_GetSightTraceCount(const Actor* actor);
bool Actor_CanSeePointWithin(Actor* actor, const float* eye, const float* target, float maxDistSq, int32_t entNum);

// ---- visibility checks ----
bool Actor_CanSeeEntity(Actor* actor, GameEntity* ent);
bool Actor_CanSeeEntityEx(Actor* actor, GameEntity* ent, float cos, float cosZ, float maxDistSq);
bool Actor_CanSeePointEx(Actor* actor, const float* point, float cos, float cosZ, float maxDistSq, int32_t entNum);
bool Actor_CanSeeEnemyPoint(Actor* actor, const float* point, GameEntity* ent);
bool Actor_CanSeeSentientCached(Actor* actor, Sentient* sentient, int32_t latencyMs);
bool Actor_CanSeeEnemy(Actor* actor);
bool Actor_EnemySeenRecently(Actor* actor);
bool Actor_SeenWithin(Actor* actor, Sentient* sentient, int32_t ms);
bool Actor_EnemyVisibleRecently(Actor* actor);
// Moves the target onto the face of the vehicle's box that faces the eye.
void Actor_ClipTargetToVehicleBox(const GameEntity* vehicle, const float* eye, float* target);

// ---- muzzle and clear shot ----
bool Actor_GetMuzzle(Actor* actor, float* pos, float* dir);
bool Actor_HasClearShot(Actor* actor, const float* muzzle, const float* target);
bool Actor_CanShootEnemyCached(Actor* actor, int32_t latencyMs);
bool Actor_GetEnemyEyePos(const Actor* actor, float* out);
bool Actor_GetEnemyOrigin(const Actor* actor, float* out);

// ---- spots a player might see ----
bool AI_IsBoxPossiblyVisible(const float* eye, const float* spot, int32_t ignoreEnt1, int32_t ignoreEnt2);
bool AI_IsSpotVisibleToPlayer(const GameEntity* player, const GameEntity* ent);
