// Physics vehicles the vehicle code pushes itself every physics step, their
// wheels playing no part: the diveboat (type 15) floating on water found by
// downward traces, the hover craft (type 14) driven along its driver's
// view, and the jetbike (type 12) with its four control schemes. Each has
// its controls (player scheme and AI input), its per-frame think and its
// per-step forces; their states live in the vehicle record.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/dvars/dvar.h"
#include "core/math/math_types.h"
#include "vehicle/veh_record.h"

struct UserCmd;

// ---- the definition's craft block (byte offsets, f32) --------------------------

enum VehCraftDefOffset : size_t {
  CRAFT_DEF_TOP_SPEED = 48,
  CRAFT_DEF_NO_HOVER_FRICTION = 416,
  CRAFT_DEF_FORWARD_FORCE = 864,
  CRAFT_DEF_SIDE_FORCE = 868,
  CRAFT_DEF_STEER_FORCE = 872,
  CRAFT_DEF_PITCH_FORCE = 876,
  CRAFT_DEF_DAMP_YAW = 880,
  CRAFT_DEF_DAMP_PITCH = 884,
  CRAFT_DEF_DAMP_ROLL = 888,
  CRAFT_DEF_LIFT_CONTACT = 892,
  CRAFT_DEF_LIFT_END = 896,
  CRAFT_DEF_RATE_FALL = 900,
  CRAFT_DEF_RATE_RISE = 904,
  CRAFT_DEF_LOWEST_WEIGHT = 912,
  CRAFT_DEF_SIDE_DAMP = 916,
  CRAFT_DEF_SIDE_LIMIT = 920,
  CRAFT_DEF_DRIVE_X = 924,
  CRAFT_DEF_DRIVE_Z = 928,
  CRAFT_DEF_STEER_X = 932,
  CRAFT_DEF_STEER_Z = 936,
  CRAFT_DEF_DRIVE_LIMIT = 940,
  CRAFT_DEF_CONTACT_SCALE = 944,
  CRAFT_DEF_OFF_DRIVE_WEIGHT = 948,
  CRAFT_DEF_OFF_STEER_WEIGHT = 952,
  CRAFT_DEF_RIGHTING_ON = 956,
  CRAFT_DEF_RIGHTING_OFF = 960,
  CRAFT_DEF_ALIGN_ON = 964,
  CRAFT_DEF_ALIGN_OFF = 968,
  CRAFT_DEF_AI_STEER_GAIN = 972,
  CRAFT_DEF_AI_STEER_BIAS = 976,
  CRAFT_DEF_AI_THROTTLE_GAIN = 980,
  CRAFT_DEF_TURN_TO_VIEW = 984,
  CRAFT_DEF_BRAKE = 988,
  CRAFT_DEF_OFFSET_RANGE = 992,     // two values
  CRAFT_DEF_OFFSET_OFF_TIME = 1000, // two values
  CRAFT_DEF_OFFSET_ON_TIME = 1008,  // two values
  CRAFT_DEF_DIVE_START_CUT = 1016,
  CRAFT_DEF_DIVE_HOLD_CUT = 1020,
  CRAFT_DEF_DIVE_TIME = 1024,
  CRAFT_DEF_SUBMERGED_DRAG = 1032,
  CRAFT_DEF_LEAN = 1036,
  CRAFT_DEF_HULL_DEPTH = 1040,
};

// ---- states in the vehicle record ------------------------------------------------

struct DiveboatControls {
  float throttle;  // -1..1
  float steer;     // -1..1
  float dive;      // 0 or 1
  int32_t time;    // level time written
};
struct DiveboatState {
  DiveboatControls controls;
  float prevHeight[4];
  float steerDragDelay;
  float diveTimer;
  uint8_t diveStarted;
  uint8_t diveHeld;
  uint8_t diveDisabled;
  uint8_t pad0;
  float aiDiveTimer;
  float landingTimer;
  float boostTimer;
  uint8_t outOfWater;
  uint8_t submerged;
  uint8_t pad1[2];
  float lastThrust;
  float lastDrag;
};
static_assert(sizeof(DiveboatState) == sizeof(Vehicle::diveboat));

struct HoverControls {
  float forward;
  float stickH;
  float side;
  float stickV;
  int32_t time;
};
struct HoverState {
  HoverControls controls;
  float power;
  float powerTarget;
  float powerRate;
  float prevFraction[4];
  float offset[4];
  float offTimer;
  float onTimer;
  float lift[4];
  float driveAmount;
  float viewForward[3];
  float sideFactor;
  float left[3];
  float tilt;
  float turnAmount;
  uint8_t turnSide;
  uint8_t pad[3];
};
static_assert(sizeof(HoverState) == sizeof(Vehicle::hover));

struct JetbikeControls {
  float throttle;
  float steer;
  float strafe;
  float pitch;
  int32_t time;
};
// The hover-power group leads: the set-up writes the drive scale as its
// fourth float.
struct JetbikeState {
  float power;
  float powerTarget;
  float powerRate;
  float driveScale;
  JetbikeControls controls;
  float prevFraction[4];
  float driveRatio;
  float dragRatio;
  float sideRatio;
  float lift[4];
};
static_assert(sizeof(JetbikeState) == sizeof(Vehicle::jetbike) && offsetof(JetbikeState, driveScale) == 12);

DiveboatState* VEH_DiveboatState(Vehicle* veh);
HoverState* VEH_HoverState(Vehicle* veh);
JetbikeState* VEH_JetbikeState(Vehicle* veh);

// ---- the diveboat ------------------------------------------------------------------

inline constexpr int32_t DIVEBOAT_HULL_POINT_COUNT = 4;
// Per row: point x, y, z; direction x, y, z; weight.
extern float DIVEBOAT_HULL_POINTS[DIVEBOAT_HULL_POINT_COUNT][7];
// Hull-point traces run this far; their heights count in units of
// DIVEBOAT_WATER_DEPTH above the water.
inline constexpr float DIVEBOAT_TRACE_LENGTH = 400.0f;
inline constexpr float DIVEBOAT_WATER_DEPTH = 72.0f;
inline constexpr uint32_t DIVEBOAT_WATER_MASK = 32;

extern dvar* vehDiveboatControlScheme;
void VEH_DiveboatRegisterDvars();
// The hull rows and the water reference, once at start-up.
void VEH_DiveboatInitTables();
float VEH_DiveboatWaterReference();

void VEH_DiveboatThink(Vehicle* veh);
void VEH_DiveboatReadControls(const UserCmd* cmd, DiveboatControls* out);
void VEH_DiveboatSetDriveInput(Vehicle* veh, const PhysVehDriveInput* input);
void VEH_DiveboatStep(Vehicle* veh, float dt);
void VEH_DiveboatApplyForces(Vehicle* veh, const DiveboatControls& controls, float dt);
// The submersion 0 (dry) .. 1 (submerged), after the hull points' impulses.
float VEH_DiveboatBuoyancy(Vehicle* veh, const DiveboatControls& controls, float dt);
float VEH_DiveboatPointForce(Vehicle* veh, int32_t point, float scale, bool landing, float height, float dt);
// Height of a hull point above the water in units of 72 (1: no water in
// reach, 0 at or under water).
float VEH_DiveboatPointHeight(Vehicle* veh, int32_t point);

// ---- the hover craft ----------------------------------------------------------------

inline constexpr int32_t HOVER_CRAFT_POINT_COUNT = 4;
// Per row: x, y, z, trace length, weight.
extern const float HOVER_CRAFT_POINTS[HOVER_CRAFT_POINT_COUNT][5];

void VEH_HoverThink(Vehicle* veh);
void VEH_HoverReadControls(const UserCmd* cmd, HoverControls* out);
void VEH_HoverSetDriveInput(Vehicle* veh, const PhysVehDriveInput* input);
void VEH_HoverStep(Vehicle* veh, float dt);
void VEH_HoverApplyForces(Vehicle* veh, const HoverControls& controls, float dt);
void VEH_HoverPoints(Vehicle* veh, const Axis axis, const float* centre, float dt);
void VEH_HoverPointForce(Vehicle* veh, const Axis axis, const float* centre, int32_t point, float fraction, float dt);
float VEH_HoverPointTrace(Vehicle* veh, const Axis axis, const float* centre, int32_t point);
void VEH_HoverBob(Vehicle* veh, float dt);
// The script's hover power: with a time the power moves to the value at a
// rate that takes that long, else it jumps there.
void VEH_HoverSetPower(Vehicle* veh, float value, float time);

// ---- the jetbike -------------------------------------------------------------------

inline constexpr int32_t JETBIKE_HOVER_POINT_COUNT = 4;
// Per row: x, y, z; direction x, y, z; trace length; weight.
extern const float JETBIKE_HOVER_POINTS[JETBIKE_HOVER_POINT_COUNT][8];

extern dvar* vehJetbikeControlScheme;
void VEH_JetbikeRegisterDvars();

void VEH_JetbikeThink(Vehicle* veh);
void VEH_JetbikeReadControls(const UserCmd* cmd, JetbikeControls* out);
void VEH_JetbikeSetDriveInput(Vehicle* veh, const PhysVehDriveInput* input);
void VEH_JetbikeStep(Vehicle* veh, float dt);
void VEH_JetbikeApplyForces(Vehicle* veh, const JetbikeControls& controls, float dt);
float VEH_JetbikeHoverPoints(Vehicle* veh, const Axis axis, const float* centre, float dt);
float VEH_JetbikePointForce(Vehicle* veh, const Axis axis, const float* centre, int32_t point, float fraction,
                            float dt);
float VEH_JetbikePointTrace(Vehicle* veh, const Axis axis, const float* centre, int32_t point);
void VEH_JetbikeSetPower(Vehicle* veh, float value, float time);

// ---- shared by the three ------------------------------------------------------------

// Dispatch of the physics-vehicle drive control and step for the three
// types; false for any other type.
bool VEH_CraftSetDriveInput(Vehicle* veh, const PhysVehDriveInput* input);
bool VEH_CraftStep(Vehicle* veh, float dt);
