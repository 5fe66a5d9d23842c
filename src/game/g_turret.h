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
// The bits the level's scripts set and test (the turret builtins). Some
// share a bit with the AI's names above: a script bit is only ever what the
// script's method says.
inline constexpr uint32_t TURRET_FLAG_SCRIPT_BIT1 = 0x2;
inline constexpr uint32_t TURRET_FLAG_ENTITY_NUM_A = 0x4;  // with 0x8: the first entity-number field may be set
inline constexpr uint32_t TURRET_FLAG_ENTITY_NUM_B = 0x8;  // both entity-number fields may be set
inline constexpr uint32_t TURRET_FLAG_SCRIPT_BIT4 = 0x10;
inline constexpr uint32_t TURRET_FLAG_SNAPPED = 0x20;  // aimed at its target at once (Turret_SnapToTarget)
inline constexpr uint32_t TURRET_FLAG_SCRIPT_BIT9 = 0x200;
inline constexpr uint32_t TURRET_FLAG_KEEP_PITCH = 0x2000;  // a new drop pitch leaves the gun's pitch
inline constexpr uint32_t TURRET_FLAG_SCRIPT_BIT20 = 0x100000;
inline constexpr uint32_t TURRET_FLAG_SCRIPT_BIT21 = 0x200000;
inline constexpr uint32_t TURRET_FLAG_SCRIPT_BIT22 = 0x400000;

// Turret teams (TurretInfo::team).
inline constexpr int32_t TURRET_TEAM_AXIS = 1;
inline constexpr int32_t TURRET_TEAM_ALLIES = 2;
inline constexpr int32_t TURRET_TEAM_TEAM3 = 3;
inline constexpr int32_t TURRET_TEAM_SPAWN = 4;  // what a new turret starts with

// The turret records the game keeps; a spawn beyond them is refused.
inline constexpr int32_t TURRET_MAX_RECORDS = 64;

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
  // What the level's scripts set through the turret builtins and the turret
  // think reads. The limits above are the arcs: pitchLimits[0] the upper
  // (0 or less), [1] the lower (0 or more); yawLimits[0] the right (0 or
  // less), [1] the left (0 or more). The record's target is targetHandle,
  // its user the entity's turretOwner and its state fireState.
  float dropPitch;  // the gun's pitch while nobody uses it
  float paramA;
  float targetOffset[3];  // added to the target's origin
  int32_t team;           // TURRET_TEAM_*
  int32_t aimTimePitch;   // ms
  int32_t aimTimeYaw;
  float fraction;      // 0..1, 1 at spawn
  float spinFraction;  // 0..1
  float valueA;
  int32_t timeA;  // ms
  float valueB;
  int32_t timeB;  // ms
  float paramB;
  float userValueA;
  float userValueB;
  float aimAngles[2];  // the gun's pitch and yaw from the turret's angles
  int32_t modeChangeTime;  // level time (ms) of the last SetTurretMode
  // The entity the record belongs to: a record is free once that entity no
  // longer points at it (freeing an entity clears its pointer).
  GameEntity* holder;
};

// ---- the records and the turret's own steps -------------------------------

// Gives the entity a free record with the spawn defaults (team 4, fraction
// 1, aim times 0, no target, both entity-number fields ENTITYNUM_NONE) and
// its weapon from the turret information name (0 when unknown). False, and
// the entity keeps no record, when all TURRET_MAX_RECORDS are taken.
bool Turret_InitRecord(GameEntity* ent, const char* turretInfoName);
// How many records are free.
int32_t Turret_FreeRecordCount();
// The drop pitch; unless TURRET_FLAG_KEEP_PITCH is set the gun's pitch
// takes it too.
void Turret_SetDropPitch(GameEntity* turret, float pitch);
// Finds the drop pitch the gun's barrel allows: from the gun's "tag_butt"
// toward its "tag_aim", the barrel is pitched down from 0 in steps of 3
// degrees (at most 30 steps) until a trace along it is blocked; the drop
// pitch becomes the pitch found plus the gun's current pitch. False, with
// nothing changed, when the model lacks either tag.
bool Turret_ComputeDropPitch(GameEntity* turret);
// Aims the gun at its target entity's origin plus the target offset at
// once, the aim held inside the arcs, and sets TURRET_FLAG_SNAPPED. No
// target: the flag only.
void Turret_SnapToTarget(GameEntity* turret);
// The turret takes over what its owner stands for: the owner's team when
// the owner is a sentient of axis, allies or team3. An owner that is none
// (ENTITYNUM_NONE's record) or not in use changes nothing.
void Turret_ApplyOwner(GameEntity* turret, GameEntity* owner);
// Ends a placed turret's placement: stationary at its current origin and
// angles, solid and linked into the world.
void Turret_FinishPlacement(GameEntity* turret);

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
