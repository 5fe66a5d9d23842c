// The server vehicle record, the drive modes and types, and the fields of
// the vehicle definition the server reads. The record is written to saved
// games byte for byte, so its layout is fixed by the offsets asserted below.
#pragma once

#include <cstddef>
#include <cstdint>

#include "script/scr_stringlist.h"

struct GameEntity;
struct PhysVehicle;
struct VehicleTrackSegment;
struct VehicleDef;

// ---- limits ----------------------------------------------------------------

// Vehicle slots; the slot number is the vehicle index the entity state
// carries beside the definition index, so it must fit the factor below.
inline constexpr int32_t VEH_MAX_VEHICLES = 64;
// Definition indices: configstring indices of the vehicle-name range
// (index 0 is never used), so at most 63 definitions are loaded.
inline constexpr int32_t VEH_MAX_DEFS = 64;
// Shared steering graphs across every definition.
inline constexpr int32_t VEH_MAX_STEERING_GRAPHS = 2;
inline constexpr int32_t VEH_TYPE_COUNT = 16;
inline constexpr int32_t VEH_WHEEL_COUNT = 6;
// Entity-state vehicle index = definition index x VEH_INDEX_DEF_FACTOR + slot.
inline constexpr int32_t VEH_INDEX_DEF_FACTOR = 64;
static_assert(VEH_MAX_VEHICLES <= VEH_INDEX_DEF_FACTOR, "the slot fits below the definition factor");
// Entity number meaning no entity in vehicle fields.
inline constexpr int32_t VEH_NO_ENTITY = 3999;
// The configstring range of vehicle definition names (first entry unused,
// so the names stand at 3456 .. 3518 under indices 1 .. 63).
inline constexpr int32_t VEH_CS_VEHICLES = 3455;

// ---- drive modes and types ---------------------------------------------------

enum VehicleMoveMode : uint32_t {
  VEH_MODE_NONE = 0,
  VEH_MODE_ANIM_SCRIPTED = 1,
  VEH_MODE_PATH_DRIVE = 2,
  VEH_MODE_PATH_FOLLOW = 3,
  VEH_MODE_TRACK = 4,
  VEH_MODE_GOAL = 5,
  VEH_MODE_PLAYER = 6,
  VEH_MODE_COUNT = 7,
};

enum VehicleType : int32_t {
  VEH_TYPE_CAR = 0,
  VEH_TYPE_PHYS_CAR = 1,
  VEH_TYPE_PLANE = 2,
  VEH_TYPE_BOAT = 3,
  VEH_TYPE_STATIC = 4,
  VEH_TYPE_HELICOPTER = 5,
  VEH_TYPE_SUBMARINE = 7,
  VEH_TYPE_UGV = 8,
  VEH_TYPE_WALKER = 9,
  VEH_TYPE_ROVER = 10,
  VEH_TYPE_11 = 11,
  VEH_TYPE_JETBIKE = 12,
  VEH_TYPE_13 = 13,
  VEH_TYPE_HOVER = 14,
  VEH_TYPE_DIVEBOAT = 15,
};

// ---- entity bits -------------------------------------------------------------

// EntityVehicleState::eFlags2 of a vehicle entity.
inline constexpr uint32_t VEH_EFLAGS2_THIRD_PERSON = 0x1;
inline constexpr uint32_t VEH_EFLAGS2_IN_AIR = 0x2;
inline constexpr uint32_t VEH_EFLAGS2_THROTTLE = 0x4;
inline constexpr uint32_t VEH_EFLAGS2_BRAKE = 0x8;
inline constexpr uint32_t VEH_EFLAGS2_CHASE = 0x2000;
inline constexpr uint32_t VEH_EFLAGS2_UNATTACHED = 0x2000000;
// EntityState::eFlags of a vehicle entity.
inline constexpr uint32_t VEH_EFLAG_OCCUPIED = 0x100000;
inline constexpr uint32_t VEH_EFLAG_PHYS_CAR = 0x800000;
// GameEntity::flags set at set-up.
inline constexpr uint32_t VEH_ENT_FLAGS = 0x2900;
// GameEntity::flags of an entity a vehicle turret may target.
inline constexpr uint32_t VEH_ENT_FLAG_TURRET_TARGET = 0x1000000;
// A player's flag word: he rides a vehicle.
inline constexpr uint32_t VEH_PLAYER_IN_VEHICLE_FLAG = 0x100000;
// Contents of vehicle entities.
inline constexpr uint32_t VEH_CONTENTS = 0x2080;
inline constexpr uint32_t VEH_CONTENTS_USABLE = 0x200000;
inline constexpr uint32_t VEH_CONTENTS_COLLMAP = 0x800000;
inline constexpr uint32_t VEH_CLIPMASK = 0x810211;
// Spawn flags of "script_vehicle".
inline constexpr uint32_t VEH_SPAWNFLAG_USABLE = 0x1;
inline constexpr uint32_t VEH_SPAWNFLAG_SPAWNER = 0x2;
// The vehicles' entity events.
inline constexpr uint8_t EV_VEHICLE_COLLISION = 134;
inline constexpr uint8_t EV_VEHICLE_SUSPENSION_SOFT = 135;
inline constexpr uint8_t EV_VEHICLE_SUSPENSION_HARD = 136;

// ---- the record --------------------------------------------------------------

// Steering, target speed, reverse speed, boost, throttle, brake, stick,
// turn rate, assist flag: what the drive controls hand a physics vehicle.
struct PhysVehDriveInput {
  float steering;
  float targetSpeed;
  float reverseSpeed;
  float boost;
  float throttle;
  float brake;
  float stick;
  float turnRate;
  uint8_t assist;
  uint8_t pad[3];
};
static_assert(sizeof(PhysVehDriveInput) == 36);

// The helicopter's control block; every type reads its speed, acceleration
// and yaw settings.
struct HelicopterControl {
  uint32_t mode;
  float speed;
  float origin[3];
  float angles[3];
  float velocity[3];
  float angularVelocity[3];
  float accel[3];
  float hoverRadius;
  float hoverSpeed;
  float hoverAccel;
  float hoverOffset[3];
  uint32_t hoverSettled;
  uint32_t braking;
  uint32_t yawDamped;
  float lastYawTarget;
  uint32_t reserved0;
  GameEntity* entity;
  uint32_t strictTurns;
  float goal[3];
  uint32_t stopAtGoal;
  float goalSpeed;
  float goalAccel;
  float goalDecel;
  float tiltSpeed;
  float nearGoalDist;
  float turnBrakeScale;
  float lookAtPoint[3];
  uint8_t hasLookAt;
  uint8_t pad0[3];
  uint32_t hasGoalYaw;
  uint32_t hasTargetYaw;
  float goalYaw;
  float targetYaw;
  float yawOvershoot;
  float maxRates[3];  // pitch, yaw, roll
  float yawAccel;
  float yawDecel;
  float maxPitch;
  float maxRoll;
  float tiltAccelRef;
  float maxTiltAccel;
  uint32_t reserved1;
};
static_assert(sizeof(HelicopterControl) == 240);
static_assert(offsetof(HelicopterControl, entity) == 112 && offsetof(HelicopterControl, tiltSpeed) == 152 &&
              offsetof(HelicopterControl, yawOvershoot) == 196 && offsetof(HelicopterControl, maxTiltAccel) == 232);

struct Vehicle {
  GameEntity* ent;  // null: the slot is free
  uint32_t moveMode;
  uint32_t transmission;
  int32_t transmissionTime;
  uint8_t pathPos[204];
  uint32_t pathDirection;
  uint32_t reserved0;
  VehicleTrackSegment* trackSegment;
  uint32_t trackSector;
  uint32_t reserved1;
  // The kinematic block: origin up to the physics-vehicle pointer.
  float origin[3];
  float prevOrigin[3];
  float angles[3];
  float prevAngles[3];
  float traceCentre[3];
  float traceHalfSize[3];
  float velocity[3];
  float localVelocity[3];
  float acceleration[3];
  float localAcceleration[3];
  float angVelocity[3];
  float bodyPitchRate;
  float bodyRollRate;
  float wheelFallSpeeds[VEH_WHEEL_COUNT];
  float wheelHeights[VEH_WHEEL_COUNT];
  uint32_t wheelSurfaces[VEH_WHEEL_COUNT];
  float wheelSuspension[VEH_WHEEL_COUNT];
  float prevWheelSuspension[VEH_WHEEL_COUNT];
  uint8_t heliTilt[24];
  uint32_t reserved2;
  PhysVehicle* physVehicle;
  PhysVehDriveInput driveInput;
  int32_t boostReadyTime;
  int32_t defIndex;
  uint32_t team;
  uint32_t hintIndex;
  uint32_t reserved3;
  HelicopterControl heliControl;
  float speed;
  float pathSpeed;
  int16_t waitNode;
  int16_t stopNode;
  float waitSpeed;
  int32_t turretCooldown;
  uint32_t dualFireToggle;
  float barrelLength;
  uint32_t turretTraceBlocked;
  uint32_t turretMoving;
  uint8_t heliJitter[60];
  float rockingPhase;
  float bounceAccum;
  float bounceStrength;
  uint8_t diveboat[68];
  float planeControls[4];
  float throttleOverride;
  int32_t throttleOverrideActive;
  float goalDirection[3];
  int32_t aimOverrideActive;
  float aimOverride[3];
  float planeArcadePitchTarget;
  uint8_t hover[132];
  uint8_t jetbike[80];
  uint32_t viewToggle;
  uint32_t reserved4[2];
  ScrString scriptStrings[2];
  uint32_t speedMode;
  float targetSpeed;
  float accel;
  float decel;
  float pathStepAccum;
  float timedMovePos[8];
  float timedMoveAngles[8];
  float timedMoveTimeLeft;
  float timedMoveTotal;
  uint32_t targetYawActive;
  float targetYaw;
  float targetYawRate;
  uint32_t turretTargetActive;
  int32_t turretTargetEnt;
  uint16_t turretTargetHandle;  // entity number + 1, 0 none
  uint16_t reserved5;
  float turretTargetPoint[3];
  float turretTargetOffset[3];
  float goalPos[3];
  float pushDir[2];
  float pushAmount;
  float pushPhase;
  float pushSpeed;
  float pushAccel;
  float throttle;
  float brake;
  float collisionImpact;
  int32_t tagBones[7];
  int32_t flashTagBones[5];
  int32_t wheelTagBones[VEH_WHEEL_COUNT];
  uint32_t sightTrace;
  int32_t interceptionsLeft;
  int32_t nextInterceptionTime;
  uint32_t pathType;
  uint32_t setUp;
};
static_assert(sizeof(Vehicle) == 1584, "saved byte for byte");
static_assert(offsetof(Vehicle, moveMode) == 8 && offsetof(Vehicle, pathPos) == 20 &&
              offsetof(Vehicle, trackSegment) == 232 && offsetof(Vehicle, origin) == 248 &&
              offsetof(Vehicle, traceCentre) == 296 && offsetof(Vehicle, velocity) == 320 &&
              offsetof(Vehicle, angVelocity) == 368 && offsetof(Vehicle, wheelHeights) == 412 &&
              offsetof(Vehicle, wheelSuspension) == 460 && offsetof(Vehicle, prevWheelSuspension) == 484 &&
              offsetof(Vehicle, physVehicle) == 536 && offsetof(Vehicle, driveInput) == 544 &&
              offsetof(Vehicle, defIndex) == 584 && offsetof(Vehicle, heliControl) == 600 &&
              offsetof(Vehicle, speed) == 840 && offsetof(Vehicle, waitNode) == 848 &&
              offsetof(Vehicle, barrelLength) == 864 && offsetof(Vehicle, rockingPhase) == 936 &&
              offsetof(Vehicle, planeControls) == 1016 && offsetof(Vehicle, hover) == 1072 &&
              offsetof(Vehicle, jetbike) == 1204 && offsetof(Vehicle, viewToggle) == 1284 &&
              offsetof(Vehicle, scriptStrings) == 1296 && offsetof(Vehicle, timedMovePos) == 1324 &&
              offsetof(Vehicle, timedMoveTimeLeft) == 1388 && offsetof(Vehicle, turretTargetEnt) == 1412 &&
              offsetof(Vehicle, turretTargetHandle) == 1416 && offsetof(Vehicle, goalPos) == 1444 &&
              offsetof(Vehicle, throttle) == 1480 && offsetof(Vehicle, collisionImpact) == 1488 &&
              offsetof(Vehicle, tagBones) == 1492 && offsetof(Vehicle, flashTagBones) == 1520 &&
              offsetof(Vehicle, wheelTagBones) == 1540 && offsetof(Vehicle, interceptionsLeft) == 1568 &&
              offsetof(Vehicle, setUp) == 1580,
              "the save format's offsets");
// The kinematic block the frame start copies and the pose set-up clears.
inline constexpr size_t VEH_KINEMATIC_OFFSET = offsetof(Vehicle, origin);
inline constexpr size_t VEH_KINEMATIC_SIZE = offsetof(Vehicle, reserved2) - offsetof(Vehicle, origin);
static_assert(VEH_KINEMATIC_SIZE == 284);

// Indices of Vehicle::tagBones and ::flashTagBones.
enum VehicleTag : int32_t {
  VEH_TAG_PLAYER = 0,
  VEH_TAG_DETACH = 1,
  VEH_TAG_POPOUT = 2,
  VEH_TAG_BODY = 3,
  VEH_TAG_TURRET = 4,
  VEH_TAG_TURRET_BASE = 5,
  VEH_TAG_BARREL = 6,
};
enum VehicleFlashTag : int32_t {
  VEH_FLASH_TAG = 0,
  VEH_FLASH_TAG_11 = 1,
  VEH_FLASH_TAG_2 = 2,
  VEH_FLASH_TAG_22 = 3,
  VEH_FLASH_TAG_3 = 4,
};
