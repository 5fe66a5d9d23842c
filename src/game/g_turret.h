// Turrets: the record a turret entity keeps beside its entity and the
// questions and resets the AI's turret use asks of the turret code.
#pragma once

#include <cstdint>

struct GameEntity;

// TurretInfo::flags.
inline constexpr uint32_t TURRET_FLAG_TARGET_LOCKED = 0x1;   // the fire code holds its target
inline constexpr uint32_t TURRET_FLAG_TARGET_VISIBLE = 0x2;  // and sees it
inline constexpr uint32_t TURRET_FLAG_AUTOMATIC = 0x4;       // else manual
inline constexpr uint32_t TURRET_FLAG_RETARGETED = 0x1000;   // retargeted after pain
inline constexpr uint32_t TURRET_FLAG_POSE_SET = 0x2000;     // the gunner's glide offsets are measured
inline constexpr uint32_t TURRET_FLAG_GUNNER_FREE = 0x4000;  // the turret state does not move the gunner
inline constexpr uint32_t TURRET_FLAG_AI_MANNED = 0x8000;
inline constexpr uint32_t TURRET_FLAG_PITCH_OVERRIDE = 0x10000;
inline constexpr uint32_t TURRET_FLAG_PITCH_FALLING = 0x20000;
inline constexpr uint32_t TURRET_FLAG_ANY_GOAL = 0x40000;        // usable outside the gunner's goal
inline constexpr uint32_t TURRET_FLAG_PAIN_KEEPS_TARGET = 0x80000;

// Fire states.
inline constexpr uint32_t TURRET_FIRE_IDLE = 0;
inline constexpr uint32_t TURRET_FIRE_HIGH = 1;
inline constexpr uint32_t TURRET_FIRE_LOW = 2;

struct TurretInfo {
  uint32_t flags;
  float pitchLimits[2];  // minimum, maximum (degrees from the turret's own angles)
  float yawLimits[2];
  float configuredYawLimits[2];  // the yaw limits the turret was set up with
  uint32_t fireState;
  int32_t fireStateTime;  // level time of the last change
  uint32_t targetHandle;    // entity number + 1, 0 none
  uint32_t retargetHandle;  // sentient handle: slot + 1, then the list position
  float pitchOverride;
  float positionOffset[3];  // the gunner's glide toward its pose
  float angleOffset[3];
};

// Whether the turret can aim at a point: the pitch and yaw toward it from
// the turret's origin, relative to its angles, lie inside its limits. The
// aim (pitch, yaw; relative) is written either way. False for an entity that
// is not a turret.
bool Turret_CanAimAtPoint(const GameEntity* turret, const float* point, float* outAim);
// The same toward the middle of an entity's world box, written to
// outTarget.
bool Turret_CanAimAtEntity(const GameEntity* turret, const GameEntity* target, float* outAim, float* outTarget);
// Whether an actor may use the turret: it is its user already, or nobody
// mans or holds it.
bool Turret_AcceptUser(const GameEntity* turret, const GameEntity* actor);
// The turret forgets its target (handle and the two target flags); a fire
// state that was not idle becomes idle with the notify "turretstatechange",
// and the fire-state time is stamped.
void Turret_ResetFireState(GameEntity* turret);
// Clears the AI user byte; "turret_deactivate" when an actor manned it.
void Turret_ReleaseUser(GameEntity* turret);
