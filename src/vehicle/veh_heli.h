// Helicopters (vehicle type 5): the scripted flight toward a goal with its
// hover, the attitude controllers that turn and lean the airframe, the
// steering around sentients, and the flight of a player at the controls.
// Every step is one 50-ms server frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "game/ai/sentient.h"
#include "vehicle/veh_def.h"
#include "vehicle/veh_record.h"

struct GameEntity;
struct UserCmd;

// ---- the definition's helicopter values -----------------------------------------------

// f32 values of the definition in this order from VEH_DEF_HELI_VALUES;
// speeds and accelerations in miles per hour, the rest plain factors or
// degrees.
enum HeliDefValue : int32_t {
  HELI_DEF_MAX_SPEED = 0,
  HELI_DEF_MAX_SPEED_VERTICAL,
  HELI_DEF_MAX_ACCEL,
  HELI_DEF_MAX_ACCEL_VERTICAL,
  HELI_DEF_DECEL_FORWARD,
  HELI_DEF_DECEL_SIDE,
  HELI_DEF_DECEL_UP,
  HELI_DEF_MAX_YAW_RATE,
  HELI_DEF_MAX_YAW_ACCEL,
  HELI_DEF_SIDE_TILT_FROM_VELOCITY,
  HELI_DEF_TILT_FROM_CONTROLLER_AXES,
  HELI_DEF_TILT_FROM_ACCEL,
  HELI_DEF_TILT_FROM_DECEL,
  HELI_DEF_FWD_YAW_TILT_FULL_SPEED,
  HELI_DEF_TILT_FROM_FWD_AND_YAW,
  HELI_DEF_TILT_MOMENTUM,
  HELI_DEF_TILT_SPEED,
  HELI_DEF_MAX_PITCH,
  HELI_DEF_MAX_ROLL,
  HELI_DEF_HOVER_SPEED_THRESHOLD,
  HELI_DEF_VALUE_COUNT,
};
inline constexpr size_t VEH_DEF_HELI_VALUES = 552;
// i32: a driverless helicopter keeps its velocity when idle.
inline constexpr size_t VEH_DEF_HELI_COAST = VEH_DEF_HELI_VALUES + 4 * HELI_DEF_VALUE_COUNT;
// f32: the linear acceleration at which the scripted tilt is complete.
inline constexpr size_t VEH_DEF_HELI_TILT_ACCEL_REF = VEH_DEF_HELI_COAST + 4;
// The eight driver view limits L1..L8 (the first four are the turret's).
inline constexpr size_t VEH_DEF_VIEW_LIMITS = 1400;
static_assert(VEH_DEF_HELI_VALUES >= offsetof(VehicleDef, effects200) + 5 * sizeof(void*) &&
                  VEH_DEF_HELI_TILT_ACCEL_REF + 4 <= offsetof(VehicleDef, effects2D0),
              "the helicopter block lies in the record's padding between the two effect groups");

inline float VEH_HeliDef(const VehicleDef* def, HeliDefValue v) {
  return def ? VEH_DefRead<float>(def, VEH_DEF_HELI_VALUES + 4 * static_cast<size_t>(v)) : 0.0f;
}

// ---- per-vehicle state in the record's per-type bytes ------------------------------------

// x and y: the tilt in the world's horizontal plane, each in [-1, 1]
// (view_lock keeps pitch in x and roll in z, the yaw rate in rate.y).
struct HeliTilt {
  float tilt[3];
  float rate[3];
};
static_assert(sizeof(HeliTilt) == sizeof(Vehicle::heliTilt));

struct HeliJitter {
  int32_t minInterval;  // ms
  int32_t maxInterval;  // ms
  int32_t nextTime;     // level time of the next change
  float amplitude[3];   // pitch, yaw, roll
  float step[3];
  float current[3];
  float smoothed[3];
};
static_assert(sizeof(HeliJitter) == sizeof(Vehicle::heliJitter));

inline HeliTilt VEH_HeliGetTilt(const Vehicle* veh) {
  HeliTilt t;
  std::memcpy(&t, veh->heliTilt, sizeof(t));
  return t;
}
inline void VEH_HeliPutTilt(Vehicle* veh, const HeliTilt& t) { std::memcpy(veh->heliTilt, &t, sizeof(t)); }
inline HeliJitter VEH_HeliGetJitter(const Vehicle* veh) {
  HeliJitter j;
  std::memcpy(&j, veh->heliJitter, sizeof(j));
  return j;
}
inline void VEH_HeliPutJitter(Vehicle* veh, const HeliJitter& j) { std::memcpy(veh->heliJitter, &j, sizeof(j)); }

// ---- scripted flight --------------------------------------------------------------------

inline constexpr float VEH_HELI_MPH = 17.6f;

void VEH_HeliSetGoal(HelicopterControl* c, const float* position, bool stopAtGoal);
void VEH_HeliSetSpeed(HelicopterControl* c, float speedMph, float accelMph);
void VEH_HeliSetSpeedDecel(HelicopterControl* c, float speedMph, float accelMph, float decelMph);
void VEH_HeliSetTiltSpeed(HelicopterControl* c, float mph);
void VEH_HeliSetGoalYaw(HelicopterControl* c, float yaw);
void VEH_HeliClearGoalYaw(HelicopterControl* c);
void VEH_HeliSetTargetYaw(HelicopterControl* c, float yaw);
void VEH_HeliClearTargetYaw(HelicopterControl* c);
void VEH_HeliSetMaxRates(HelicopterControl* c, float pitchRate, float yawSpeed, float rollRate);
void VEH_HeliSetYawSpeed(HelicopterControl* c, float speed, float accel, float decel, float overshoot);
// "instant", "faster", "fast", "slow"; any other name acts as "fast".
void VEH_HeliSetYawSpeedByName(HelicopterControl* c, const char* name);

// The options of the long goal method; a "has" flag false means the
// argument was not given (or undefined).
struct HeliGoalOptions {
  float goal[3];
  bool hasSpeed, hasAccel, hasDecel;
  float speed, accel, decel;  // mph
  bool hasUseAsGoalYaw;
  bool useAsGoalYaw;
  bool hasTargetYawFlag;
  float yaw;
  bool hasTiltSpeed;
  float tiltSpeed;  // mph
  bool stopFlags[5];
  bool hasStrict;
  bool strict;
};
void VEH_HeliSetGoalWithOptions(HelicopterControl* c, const HeliGoalOptions& options);

// Copies the vehicle's kinematics, look-at point and speed settings into
// its control (speed settings: the record's target speed, accel, decel).
void VEH_HeliSyncFromVehicle(Vehicle* veh);
// Drive mode 5: one frame toward the goal (mode 1) or hovering about it
// (mode 2), written back into the record; a timed move or a script-driven
// animation moves the vehicle instead when one runs.
void VEH_HeliThinkGoal(Vehicle* veh);
// The modes without their own update: physics idle, a driverless coast when
// the definition asks for it, else the common idle.
void VEH_HeliThinkIdle(Vehicle* veh);
// One frame toward the point: "near_goal" and "goal" notifies, braking,
// turn and height corrections, the avoidance of sentients when the
// entity's sentient asks for it, integration and the attitude.
void VEH_HeliFlyTo(HelicopterControl* c, const float* point);
// Flies to the goal plus the wander offset; a new offset near it.
void VEH_HeliHover(HelicopterControl* c);
// Arrival at the goal: mode 2 for stop-at-goal flights, "goal" either way.
void VEH_HeliCheckGoal(HelicopterControl* c, float dist);
// The share of the frame (seconds) flown at the new velocity; sets braking
// once the stopping distance reaches the remaining distance. The stop is
// planned with the limits the frame flies with: the goal's speed,
// acceleration and deceleration, or while hovering the hover's (the
// goal's acceleration and deceleration while still above hover speed).
float VEH_HeliBrakeTime(HelicopterControl* c, float dist);
// Horizontal slowing for a stop at the goal or a turn tighter than the
// acceleration limit allows; changes dv in place.
void VEH_HeliTurnBrake(HelicopterControl* c, const float* d, float limit, float* dv);
// Vertical slowing so that a climb or descent stops at the goal's height.
void VEH_HeliVerticalBrake(HelicopterControl* c, float dz, float* dv);
// Each axis: a random value within the hover radius less half the old one,
// kept within the radius.
void VEH_HeliNewHoverOffset(HelicopterControl* c);

// ---- attitude ------------------------------------------------------------------------------

// The frame's yaw, pitch and roll steps: yaw to its target, the lean into
// the smoothed acceleration (with the forward bias of flight at speed).
void VEH_HeliUpdateAttitude(HelicopterControl* c, const float* way, float dist);
// Look-at, strict goal or target yaw, goal yaw timed against the stop,
// target yaw, the current yaw while hovering, else the way's heading.
float VEH_HeliYawTarget(HelicopterControl* c, const float* way);
// The yaw controller with the damped swing about a set yaw; "goal_yaw" when
// the yaw reaches or crosses the goal yaw.
void VEH_HeliYawControl(HelicopterControl* c, float target);
// One rate-limited step of an axis (0 pitch, 1 yaw, 2 roll) toward the
// target: accelerate to the axis's rate limit, brake in time (less the
// overshoot share), snap when one step reaches it.
void VEH_HeliAngleControl(int32_t axis, float target, float accel, float decel, float overshoot, HelicopterControl* c);
// The linear acceleration that scales the lean controllers: the goal's
// until a hovering helicopter has calmed down, then the hover's.
float VEH_HeliTiltAccel(HelicopterControl* c);

// ---- avoidance of sentients -------------------------------------------------------------------

struct AvoidanceQuery {
  GameEntity* entity;
  float speedLimit;
  float radius;
  float origin[3];
  float preferred[3];
  float current[3];
  float boxHalfSize[3];
  float horizon;
};
struct AvoidObstacle {
  GameEntity* entity;
  float radius;
  float position[3];  // height 0
  float velocity[3];
  float reciprocality;
};
// Permitted side: n . v > o.
struct AvoidHalfPlane {
  float n[2];
  float o;
};
inline constexpr int32_t VEH_AVOID_MAX_VERTS = 32;
inline constexpr uint32_t VEH_AVOID_TEAM_MASK = 30;  // teams 1 to 4
inline constexpr int32_t VEH_AVOID_TRACE_MASK = 0x2081;

using VehAvoidTraceFunc = bool (*)(const AvoidanceQuery* query, const float* velocity);

// Replaces the horizontal part of velocity (the preferred one on entry) by
// the permitted one nearest to it whose way ahead the trace test passes;
// the vertical part stays the preferred one.
void VEH_AvoidSentients(const AvoidanceQuery* q, float* velocity, VehAvoidTraceFunc trace);
// The sentients in the query's box; returns how many were written (at most
// MAX_SENTIENTS).
int32_t VEH_AvoidGather(const AvoidanceQuery* q, AvoidObstacle* out);
// The choice among the gathered obstacles.
void VEH_AvoidSolve(const AvoidanceQuery* q, const AvoidObstacle* obstacles, int32_t count, float* velocity,
                    VehAvoidTraceFunc trace);
AvoidHalfPlane VEH_AvoidOrcaPlane(const AvoidanceQuery* q, const AvoidObstacle* obstacle);
void VEH_AvoidCircleIntersect(const float* c1, float r1, const float* c2, float r2, float* out1, float* out2);
// False when nothing is left. A clip that would need more than limit
// vertices leaves the polygon as it was (the half-plane is skipped).
bool VEH_AvoidClipPolygon(float (*polygon)[2], int32_t limit, int32_t* count, const AvoidHalfPlane& plane);
bool VEH_AvoidSegmentPlane(const float* a, const float* b, const AvoidHalfPlane& plane, float* out);
bool VEH_AvoidPointInPolygon(const float* point, const float (*polygon)[2], int32_t count);
void VEH_AvoidBestVelocity(const AvoidanceQuery* q, const float (*polygon)[2], int32_t count, float* velocity,
                           VehAvoidTraceFunc trace);
int32_t VEH_AvoidEdgeCandidates(const AvoidanceQuery* q, const float* a, const float* b, float (*out)[2]);
// Two sight traces one second ahead, off either side by the radius.
bool VEH_AvoidTraceTest(const AvoidanceQuery* q, const float* velocity);

// ---- player flight ------------------------------------------------------------------------------

// Drive mode 6: the driver's command through the flight model, altitude
// limits, soft collisions and the move through the world ("veh_collision",
// "veh_predictedcollision"). Nothing happens without a driver.
void VEH_HeliThinkPlayer(Vehicle* veh);
// The altitude byte of a command under vehHelicopterControlsAltitude.
int32_t VEH_HeliAltitudeByte(const UserCmd* cmd);
void VEH_HeliNormalizeSticks(const int32_t* bytes, float* out);
// cmd: the command the raw view_lock axes come from (zero when the input is
// ignored).
void VEH_HeliFlightModel(GameEntity* ent, GameEntity* driver, const UserCmd* cmd, const int32_t* bytes,
                         float* accel, float* angles);
// One axis's acceleration limit and the speed limit it keeps.
float VEH_HeliClampAxis(float velocity, float accel, float speedLimit, float accelLimit);
void VEH_HeliLimitAltitude(GameEntity* ent, float* accel);
void VEH_HeliSoftCollision(GameEntity* ent, float* accel);
bool VEH_HeliTrialMove(GameEntity* ent, float* reached);
void VEH_HeliPredictCollision(GameEntity* ent);
void VEH_HeliUpdateJitter(HeliJitter* jitter, int32_t now);
void VEH_HeliInitTilt(GameEntity* ent);
void VEH_HeliSetDriverViewLimits(GameEntity* ent);
