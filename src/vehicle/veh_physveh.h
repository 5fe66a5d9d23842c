// Physics vehicles: the rigid-body side of a wheeled (or wheel-less,
// script-pushed) vehicle. One body in the server physics world plus the
// wheeled-vehicle simulation that turns wheels, suspension and the drive
// input into forces on that body. Records come from a fixed pool of 64;
// the vehicle set-up creates one for every definition with the physics
// flag, the vehicle pass steps it, and the drive code and script methods
// read and push it. Everything runs on the server thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "physics/engine/phys_object.h"
#include "physics/engine/phys_vehicle_sim.h"

struct GraphFloat;
struct MemFile;
struct PhysVehDriveInput;
struct TraceResult;
struct VehiclePhysDef;

inline constexpr int32_t PHYSVEH_POOL_SIZE = 64;
inline constexpr int32_t PHYSVEH_WHEEL_SLOTS = 6;
// Miles per hour (graph values, script speeds) to inches per second.
inline constexpr float PHYSVEH_MPH_TO_IPS = 17.6f;

// Bits of PhysVehicle::flags.
inline constexpr uint32_t PHYSVEH_FLAG_FREE_BODY = 0x4;      // no longer behaves as a car
inline constexpr uint32_t PHYSVEH_FLAG_HELD = 0x8;           // script hold: reduced contents
inline constexpr uint32_t PHYSVEH_FLAG_STEER_LIMITS = 0x10;  // PhysVeh_SetSteerLimits ran
inline constexpr uint32_t PHYSVEH_FLAG_FROZEN = 0x20;        // body put to rest until woken
inline constexpr uint32_t PHYSVEH_FLAG_DIRECT_DRIVE = 0x40;  // steer is the drive direction
inline constexpr uint32_t PHYSVEH_FLAG_PLAYER_DRIVEN = 0x80; // reduced contents, as held
inline constexpr uint32_t PHYSVEH_FLAG_100 = 0x100;          // these three: the body takes the
inline constexpr uint32_t PHYSVEH_FLAG_200 = 0x200;          // world's gravity itself (its type
inline constexpr uint32_t PHYSVEH_FLAG_400 = 0x400;          // steps without the simulation)

// Body contents: normal, and while held or player-driven; the clip mask.
inline constexpr uint32_t PHYSVEH_CONTENTS = 0x00800211;
inline constexpr uint32_t PHYSVEH_CONTENTS_REDUCED = 0x00000211;
inline constexpr uint32_t PHYSVEH_CLIP_MASK = 0x00800000;

// Wheel slots in the order front left, front right, back left, back right,
// middle left, middle right (model space).
struct PhysVehWheelSlot {
  float position[3];
  float radius;
  uint8_t present;
  uint8_t reserved[3];
};
static_assert(sizeof(PhysVehWheelSlot) == 20);

// The record; its bytes are what a level save keeps of a physics vehicle
// (pointers and the simulation are rebuilt by the load).
struct PhysVehicle {
  PhysVehSim sim;
  PhysObjHandle body;  // 0: none
  int32_t wheelsTouching;
  float targetSpeed;    // signed speed the drive input last asked for
  float speedIntegral;  // accumulated speed error of the speed controller
  float steerInput;
  float stickInput;
  float prevVelocity[3];  // world, ground drift removed
  float acceleration[3];
  float prevAcceleration[3];
  float localVelocity[3];
  float localAcceleration[3];
  float frontAxle[3];   // model space
  float backAxle[3];
  float driveCentre[3];
  float wheelbase;      // signed front-back distance
  float halfTrack;
  uint32_t flags;
  PhysVehWheelSlot wheels[PHYSVEH_WHEEL_SLOTS];
  const VehiclePhysDef* block;
  const GraphFloat* speedGraph;
  float maxSpeed;  // current speed limit, inches per second
  int16_t entnum;
  uint16_t modelIndex;
  float steerLimits[2];  // radians
  float groundDrift[2];  // horizontal velocity of the ground underneath
  uint8_t inUse;
  uint8_t animScripted;  // the entity plays a script-driven animation
  uint8_t reserved[6];
};
inline constexpr size_t PHYSVEH_RECORD_SIZE = sizeof(PhysVehicle);
static_assert(offsetof(PhysVehicle, body) == sizeof(PhysVehSim) && PHYSVEH_RECORD_SIZE % 16 == 0);

// ---- pool, creation and set-up ---------------------------------------------------

// Every record free (program start and level start).
void PhysVeh_InitPool();
// Records in use.
int32_t PhysVeh_CountInUse();
// A record with a body in the server world at the pose, or null when the
// pool is empty or the body cannot be made. A model without a physics
// collision map (while not a free body) is the common error code 1 "Vehicle
// xmodel '%s' is lacking a phys collmap"; nothing is left behind.
PhysVehicle* PhysVeh_Create(const float* origin, const float* angles, int32_t modelIndex, int32_t entnum,
                            const VehiclePhysDef* block, const GraphFloat* speedGraph);
// Destroys the entity-slot body and the body; the record goes back.
void PhysVeh_Destroy(PhysVehicle* pv);
// Wheel 0..5 at its model-space tag position, with the definition's radius.
void PhysVeh_SetWheel(PhysVehicle* pv, int32_t wheel, const float* position);
// Builds axles and the simulation from the wheel slots and the definition;
// false when the driven axle does not stand at least 1 unit from the other.
bool PhysVeh_Setup(PhysVehicle* pv);

// ---- the step ----------------------------------------------------------------------

// One simulation step; writes each wheel's surface type and suspension
// compression (6 each, 0 for absent wheels) and sends "veh_leftground" and
// "veh_landed" as the wheels lose and regain the ground.
void PhysVeh_Update(PhysVehicle* pv, float dt, uint32_t* wheelSurfaces, float* wheelSuspension);
// Keeps the entity-slot body with the vehicle body while held or
// player-driven, else removes it.
void PhysVeh_Sync(PhysVehicle* pv);
void PhysVeh_SetAnimScripted(PhysVehicle* pv, bool animScripted);
// Pose, velocity (world) and angular rates (degrees per second); the
// velocity history restarts.
void PhysVeh_Teleport(PhysVehicle* pv, const float* origin, const float* angles, const float* velocity,
                      const float* angularRates);

// ---- driving -------------------------------------------------------------------------

// The drive input to the simulation's controls (speed controller, engine
// force from the speed graph, boost, steering).
void PhysVeh_SetDriveInput(PhysVehicle* pv, const PhysVehDriveInput* input);
// Pushes the body along a direction yawDegrees off its heading at the
// kept target speed and turns it at turnRate degrees per second.
void PhysVeh_DirectDrive(PhysVehicle* pv, float yawDegrees, float turnRate);
// Velocity and acceleration history at the given rate (per second), then
// the jolt test ("veh_jolt").
void PhysVeh_UpdateAcceleration(PhysVehicle* pv, float rate);
void PhysVeh_UpdateJolt(PhysVehicle* pv, float rate);
// The velocity along the body's forward axis becomes speed.
void PhysVeh_SetForwardSpeed(PhysVehicle* pv, float speed);

// ---- save ------------------------------------------------------------------------------

// The record's bytes, then the body's save number.
void PhysVeh_Save(const PhysVehicle* pv, MemFile* file);
// A record read back over a restored server world. A body number naming no
// body (or one another record owns), an empty pool, a model index the
// restored level does not hold, or a wheel layout the set-up refuses is the
// save error code 1; no record is taken then.
PhysVehicle* PhysVeh_Load(MemFile* file, const VehiclePhysDef* block, const GraphFloat* speedGraph);
// A level load over a level spawned afresh: the record goes back to the
// pool, while its body stays in the world without its collision (and its
// entity-slot body stays), so that PhysVeh_Load can lay the saved record
// over it and build the collision again. Once the load has restored the
// server world from the save the spawn's body is gone with the old world:
// the world is left alone. The body the record held; 0 for no record.
PhysObjHandle PhysVeh_ReleaseForLoad(PhysVehicle* pv);

// ---- state and setters -------------------------------------------------------------------

// Position, angles and velocity of the body; with clamp, a velocity above
// the speed cap is cut to (cap - 1) and written back.
void PhysVeh_GetState(PhysVehicle* pv, float* origin, float* angles, float* velocity, bool clamp);
// Components y, z, x of the body's angular velocity.
void PhysVeh_GetAngularVelocity(const PhysVehicle* pv, float* out);
void PhysVeh_GetCenterOfMass(const PhysVehicle* pv, float* out);
void PhysVeh_GetLinearVelocity(const PhysVehicle* pv, float* out);
float PhysVeh_GetMass(const PhysVehicle* pv);
void PhysVeh_GetForward(const PhysVehicle* pv, float* out);
void PhysVeh_GetFrontAxleWorld(const PhysVehicle* pv, float* out);
void PhysVeh_GetBackAxleWorld(const PhysVehicle* pv, float* out);
void PhysVeh_GetDriveCentreWorld(const PhysVehicle* pv, float* out);
void PhysVeh_GetLocalVelocity(const PhysVehicle* pv, float* out);
void PhysVeh_GetLocalAcceleration(const PhysVehicle* pv, float* out);
float PhysVeh_GetHalfTrack(const PhysVehicle* pv);
float PhysVeh_GetWheelbase(const PhysVehicle* pv);
float PhysVeh_GetMaxSpeed(const PhysVehicle* pv);
float PhysVeh_GetMaxReverseSpeed(const PhysVehicle* pv);
int32_t PhysVeh_GetWheelsTouching(const PhysVehicle* pv);
bool PhysVeh_FrontWheelsAirborne(const PhysVehicle* pv);
bool PhysVeh_IsWheelCompressed(const PhysVehicle* pv, int32_t wheel);
bool PhysVeh_IsAwake(const PhysVehicle* pv);
bool PhysVeh_IsHeld(const PhysVehicle* pv);
bool PhysVeh_IsFreeBody(const PhysVehicle* pv);
void PhysVeh_Hold(PhysVehicle* pv);
void PhysVeh_Release(PhysVehicle* pv);
void PhysVeh_Freeze(PhysVehicle* pv);
void PhysVeh_SetFlag40(PhysVehicle* pv);
void PhysVeh_SetFlag100(PhysVehicle* pv);
void PhysVeh_SetFlag200(PhysVehicle* pv);
void PhysVeh_SetFlag400(PhysVehicle* pv);
void PhysVeh_SetPlayerDriven(PhysVehicle* pv, bool on);
// Both in degrees; kept in radians.
void PhysVeh_SetSteerLimits(PhysVehicle* pv, float a, float b);
void PhysVeh_SetMaxSpeed(PhysVehicle* pv, float speed);
void PhysVeh_SetVelocity(PhysVehicle* pv, const float* velocity);
void PhysVeh_SetGroundDrift(PhysVehicle* pv, const float* drift2d);
void PhysVeh_SetAwake(PhysVehicle* pv, bool awake);
void PhysVeh_SetFriction(PhysVehicle* pv, float friction);
float PhysVeh_EvalDefGraph(const PhysVehicle* pv, float x);
// Zero-size trace ignoring the vehicle entity with the body's current
// mask; the fraction, the result in out.
float PhysVeh_TraceFraction(const PhysVehicle* pv, const float* start, const float* end, TraceResult* out);

// ---- the definition's physics block -------------------------------------------------------

// Byte offsets in the vehicle definition of the physics block's values
// (the block itself starts at PHYSVEH_BLOCK_OFFSET).
inline constexpr size_t PHYSVEH_BLOCK_OFFSET = 200;
enum PhysVehDefOffset : size_t {
  PHYSVEH_DEF_DRIVE_TYPE = 248,
  PHYSVEH_DEF_STEER_TYPE = 252,
  PHYSVEH_DEF_MAX_SPEED = 260,
  PHYSVEH_DEF_SIM_264 = 264,
  PHYSVEH_DEF_REVERSE_SPEED = 268,
  PHYSVEH_DEF_SPEED_CAP = 272,
  PHYSVEH_DEF_WHEEL_RADIUS = 284,
  PHYSVEH_DEF_TRAVEL_FRONT = 288,
  PHYSVEH_DEF_TRAVEL_OTHER = 292,
  PHYSVEH_DEF_SUSPENSION_FRONT = 296,  // two values
  PHYSVEH_DEF_SUSPENSION_OTHER = 304,  // two values
  PHYSVEH_DEF_STEERING = 316,
  PHYSVEH_DEF_FRICTION_FRONT = 324,
  PHYSVEH_DEF_FRICTION_OTHER = 328,
  PHYSVEH_DEF_SIM_332 = 332,  // five values
  PHYSVEH_DEF_YAW_ASSIST = 352,
  PHYSVEH_DEF_YAW_ASSIST_SPEED = 356,
  PHYSVEH_DEF_SIM_360 = 360,
  PHYSVEH_DEF_SCALE_COMPLEMENT = 368,
  PHYSVEH_DEF_ROLL_NUMERATOR = 388,
  PHYSVEH_DEF_AIR_STEER = 396,
  PHYSVEH_DEF_AIR_STICK = 400,
  PHYSVEH_DEF_LAUNCH = 408,
  PHYSVEH_DEF_FREE_MASS = 412,
  PHYSVEH_DEF_AIR_FRICTION = 416,
  PHYSVEH_DEF_JOLT = 420,
  PHYSVEH_DEF_SPEED_KP = 452,
  PHYSVEH_DEF_SPEED_KI = 456,
};
// The value at a definition offset, read through the block.
float PhysVeh_DefFloat(const VehiclePhysDef* block, size_t defOffset);
