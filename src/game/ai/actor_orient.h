// Actor orientation: the code and script orientation records, the modes
// that turn into desired angles each frame (hold, face motion, face enemy,
// face goal), the turn of the entity toward them at the actor's turn rate,
// the look angles and look vectors, the relative direction of motion
// (front, strafe left, strafe right, back), the face node, the gun-blocked
// test and the look-at blend. Server thread only.
#pragma once

#include <cstdint>

struct Actor;
struct ActorOrient;

// Orientation modes (ActorOrient::mode).
inline constexpr int32_t ACTOR_ORIENT_NONE = 0;  // script record inactive
inline constexpr int32_t ACTOR_ORIENT_HOLD_SET = 1;  // hold the angles (set at once)
inline constexpr int32_t ACTOR_ORIENT_HOLD = 2;
inline constexpr int32_t ACTOR_ORIENT_MOTION = 3;
inline constexpr int32_t ACTOR_ORIENT_ENEMY = 4;
inline constexpr int32_t ACTOR_ORIENT_ENEMY_OR_MOTION = 5;
inline constexpr int32_t ACTOR_ORIENT_GOAL = 6;

// Relative directions of motion (Actor::relativedir).
inline constexpr uint8_t ACTOR_RELDIR_NONE = 0;
inline constexpr uint8_t ACTOR_RELDIR_FRONT = 1;
inline constexpr uint8_t ACTOR_RELDIR_LEFT = 2;
inline constexpr uint8_t ACTOR_RELDIR_RIGHT = 3;
inline constexpr uint8_t ACTOR_RELDIR_BACK = 4;

// Degrees the look angles move at most per frame, and the yaw rate per ms
// while the turn fade is on.
inline constexpr float ACTOR_LOOK_MAX_STEP = 40.0f;
inline constexpr float ACTOR_TURN_FADE_RATE = 0.036f;

// Angles in [0, 360).
float Actor_NormalizeAngle(float a);

// The record the scripts or the code hold: the script record while its
// mode is non-zero, else the code record.
ActorOrient* Actor_GetActiveOrient(Actor* actor);
void Actor_SetOrientMode(Actor* actor, int32_t mode);
void Actor_SetOrientAngles(ActorOrient* record, float pitch, float yaw, bool withPitch);
void Actor_SetOrientAngles3(ActorOrient* record, const float* angles);
void Actor_SetOrientYaw(ActorOrient* record, float yaw);
void Actor_SetOrientDir(ActorOrient* record, const float* dir, bool withPitch);
void Actor_SetEntityYaw(Actor* actor, float yaw);
void Actor_SetEntityPitch(Actor* actor, float pitch);
void Actor_SetLookAngles(Actor* actor, float pitch, float yaw);

// The per-frame steps, in this order.
void Actor_RotateOrientation(Actor* actor, float pitchDelta, float yawDelta);
void Actor_UpdateDesiredAngles(Actor* actor);
void Actor_TurnToDesired(Actor* actor);
void Actor_UpdateLookAngles(Actor* actor);
// Desired angles, turn and look angles together (what a state's think runs).
void Actor_UpdateOrientation(Actor* actor);

// The script record goes back to the code (unless `lockorientation`).
void Actor_ReleaseScriptOrient(Actor* actor);

// The facing modes.
void Actor_FaceMotion(Actor* actor, ActorOrient* record);
void Actor_FaceEnemy(Actor* actor, ActorOrient* record);
void Actor_FaceGoal(Actor* actor, ActorOrient* record);
void Actor_FaceNode(Actor* actor, ActorOrient* record);
// Faces the point while moving: front, strafe or back by the table of the
// previous relative direction; the record takes the yaw of the facing.
void Actor_FaceWhileMoving(Actor* actor, ActorOrient* record, const float* point, bool skipWallCheck);
// "face point": the record takes the direction from the actor's origin to
// the point; a point within 1 unit in the plane leaves it unchanged.
void Actor_FacePoint(Actor* actor, ActorOrient* record, const float* point);
bool Actor_UpdateFaceNode(Actor* actor);
bool Actor_PreferMotionOverEnemy(Actor* actor);
bool Actor_ShouldFaceCoverNode(Actor* actor);
// A box of +-10 from `from` at the eye height less 5, 40 units along the 2D
// direction: a hit sets `gunblockedbywall`.
bool Actor_CheckGunBlocked(Actor* actor, const float* from, const float* dir2);

void Actor_UpdateLookAtBlend(Actor* actor);
