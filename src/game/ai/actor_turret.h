// AI turret use: an actor mans a turret entity in the turret state while the
// turret code aims and fires the gun; this keeps the gunner on the gun: the
// link to the turret, the gunner's pose blended over the turret's animation
// children by the gun's yaw and the gunner's height, the glide onto that
// pose, what blocks the gunner, and the hand-back when the actor leaves.
//
// Server thread only.
#pragma once

#include <cstdint>

struct Actor;
struct GameEntity;
struct TurretInfo;

// Actor_UpdateTurretPose results.
inline constexpr int32_t TURRET_POSE_OK = 0;
inline constexpr int32_t TURRET_POSE_NO_TAG_WEAPON = 1;
inline constexpr int32_t TURRET_POSE_NO_TAG_AIM = 2;
inline constexpr int32_t TURRET_POSE_NO_ANIM = 3;
inline constexpr int32_t TURRET_POSE_BLOCKED = 4;
// The turret given to an actor (entity flag).
inline constexpr uint32_t TURRET_ENTITY_FLAG_GIVEN = 0x8000000;
// Per update the gunner glides at most this far and turns at most this much.
inline constexpr float TURRET_GLIDE_STEP = 3.0f;
inline constexpr float TURRET_TURN_STEP = 27.0f;

// The yaw step (degrees) between the yaw children of a turret weapon's
// gunner animation, per weapon index (0 until set: the middle child).
inline constexpr uint32_t TURRET_MAX_WEAPONS = 512;
void Turret_SetAnimYawStep(uint32_t weapon, float degrees);
float Turret_GetAnimYawStep(uint32_t weapon);

// The yaw child the gun's yaw picks among `count` children `step` degrees
// apart (the middle one straight ahead), clamped at the edges, and how far
// it blends toward the next one (0 at the last).
void Turret_PickYawChild(float yaw, float step, uint32_t count, uint32_t* child, float* frac);
// One update of the glide onto the pose: the target moves by at most
// TURRET_GLIDE_STEP of what is left of the position offset (the angles by at
// most TURRET_TURN_STEP per axis of the angle offset), which loses as much.
void Turret_GlideToPose(TurretInfo* info, float* target, float* angles);
// Something without a sentient in the settled gunner's way: the sweep's
// limit on the side the gun points to (yaw) comes in by a degree; true once
// that limit reaches straight ahead.
bool Turret_NarrowSweep(TurretInfo* info, float yaw);

// The turret becomes the actor's when the turret code accepts it as user;
// else the actor's turret is forgotten.
bool Actor_SetTurret(Actor* actor, GameEntity* turret);
GameEntity* Actor_GetTurret(const Actor* actor);
// (Actor_IsUsingTurret: game/ai/ai_sight.h) the turret's owner is the actor.
void Actor_StopUsingTurret(Actor* actor);
// (Actor_ClearTurret: game/ai/actor_services.h)

// The row of the turret state for humans, civilians and mechs.
void Actor_InstallTurretState();
bool AIState_TurretStart(Actor* actor, int32_t state);
void AIState_TurretFinish(Actor* actor, int32_t nextState);
void AIState_TurretSuspend(Actor* actor, int32_t pushedState);
int32_t AIState_TurretThink(Actor* actor);
void AIState_TurretTouch(Actor* actor, GameEntity* other);
void AIState_TurretPain(Actor* actor, GameEntity* attacker, int32_t damage, const float* point, int32_t mod,
                        const float* dir, int32_t hitLoc);
// TURRET_POSE_*.
int32_t Actor_UpdateTurretPose(Actor* actor);
