// Planes: a flight model of their own (lift and drag of wing and fuselage,
// thrust, gravity, turbulence, control and righting torques) integrated
// once per server frame over a fixed step, the mapping of a pilot's user
// command onto the four plane controls, the arcade flight of player planes
// that bypasses the model, and the AI pilot that flies toward a goal. The
// tuning values are the "vehPlane" dvars shared by every plane of a level.
#pragma once

#include <cstdint>

#include "core/dvars/dvar.h"

struct UserCmd;
struct Vehicle;

// One flight-model step, seconds.
inline constexpr float VEH_PLANE_STEP = 0.05f;
inline constexpr float VEH_KNOTS_TO_UNITS = 20.253717f;

// Pitch (positive pulls the nose up), roll, yaw in [-1, 1]; throttle in
// [0, 1] for a player (the AI may go beyond).
struct PlaneControls {
  float pitch;
  float roll;
  float yaw;
  float throttle;
};
static_assert(sizeof(PlaneControls) == 16);

// Values of vehPlaneControlScheme.
enum PlanePilotScheme : int32_t {
  PLANE_SCHEME_CLASSIC = 0,
  PLANE_SCHEME_SWAPPED = 1,
  PLANE_SCHEME_ARCADE = 2,
  PLANE_SCHEME_ARCADE_INVERTED = 3,
};

// One member per dvar, in registration order.
struct VehPlaneDvars {
  // The flight model.
  dvar* vehPlaneMass;
  dvar* vehPlaneWingLoading;
  dvar* vehPlaneFuselageLoading;
  dvar* vehPlaneThrustToWeightRatio;
  dvar* vehPlaneParasiticDragCoeff;
  dvar* vehPlaneGravity;
  dvar* vehPlaneMaxControlForceScale;
  dvar* vehPlaneMaxControlForceRoll;
  dvar* vehPlaneMaxControlForcePitch;
  dvar* vehPlaneMaxControlForceYaw;
  dvar* vehPlaneControlForceReferenceSpeed;
  dvar* vehPlaneMaxRightingForceScale;
  dvar* vehPlaneMaxRightingForcePitch;
  dvar* vehPlaneMaxRightingForceYaw;
  dvar* vehPlaneRightingForceReferenceSpeed;
  dvar* vehPlaneDihedralCoeff;
  dvar* vehPlaneDampingRoll;
  dvar* vehPlaneDampingYaw;
  dvar* vehPlaneDampingPitch;
  dvar* vehPlaneMaxLiftCoeff;
  dvar* vehPlaneMaxLiftCoeffAoA;
  dvar* vehPlaneSecondZeroLiftCoeffAoA;
  dvar* vehPlaneMaxInducedDragCoeff;
  dvar* vehPlaneInducedDragCoeffExponent;
  dvar* vehPlaneChordPitchCenter;
  dvar* vehPlaneChordPitchMin;
  dvar* vehPlaneChordPitchMax;
  dvar* vehPlaneTurbulenceStrength;
  dvar* vehPlaneTurbulenceSpatialFrequency;
  dvar* vehPlaneAiLiftModifier;
  dvar* vehPlaneStickPusherEngageAoA;
  dvar* vehPlaneStickPusherFullAoA;
  dvar* vehPlaneCenterOfForce;
  dvar* vehPlaneRadiusOfGyration;
  dvar* vehPlaneAiNoClip;
  // Piloting.
  dvar* vehPlaneControlScheme;
  dvar* vehPlaneSwapSticks;
  dvar* vehPlaneControlSquaring;
  dvar* vehPlaneControlExponent;
  dvar* vehPlaneControlYawRollCoupling;
  dvar* vehPlaneControlRollYawCoupling;
  dvar* vehPlaneControlLowpassCoeff;
  dvar* vehPlaneControlReduceRoll;
  dvar* vehPlaneWingLeveling;
  dvar* vehPlaneDeadZonePercent;
  dvar* vehPlanePitchDeadZoneWhileRolling;
  dvar* vehPlanePathAngle;
  dvar* vehPlanePathAllowance;
  dvar* vehPlaneMaxPitchDiffPerSec;
  dvar* vehPlaneMaxYawRatePerSec;
  dvar* vehPlanePitchLerpRate;
  dvar* vehPlaneYawLerpRate;
  dvar* vehPlaneRollLerpRate;
  dvar* vehPlaneCollisionLerpRate;
  dvar* vehPlaneCollisionRollLerpRate;
  dvar* vehPlaneCollisionLookAheadLerpRate;
  dvar* vehPlaneCollisionLookAheadRollLerpRate;
  dvar* vehPlaneCollisionLookAheadTime;
  dvar* vehPlaneMaxPitch;
  dvar* vehPlaneMaxRoll;
  dvar* vehPlanePitchVelocityModifer;
  dvar* vehPlaneVelocityLerpRate;
  dvar* vehPlaneRollModifierExponent;
  dvar* vehPlaneGravityVelocity;
  dvar* vehPlaneAiThrottleModifier;
  dvar* vehPlaneAiThrottleResponseRate;
  dvar* vehPlaneAiRollResponseRate;
  dvar* vehPlaneAiPitchResponseRate;
  dvar* vehPlaneAiYawResponseRate;
};
inline constexpr int32_t VEH_PLANE_DVAR_COUNT = static_cast<int32_t>(sizeof(VehPlaneDvars) / sizeof(dvar*));
static_assert(VEH_PLANE_DVAR_COUNT == 69);
// Null until VEH_PlaneRegisterDvars has run.
extern VehPlaneDvars veh_plane_dvars;

// Registers every "vehPlane" dvar; called by the vehicle dvar registration.
void VEH_PlaneRegisterDvars();

// ---- the flight model --------------------------------------------------------

// One step of a plane under the controls (stored into the record first).
void VEH_PlaneUpdatePhysics(Vehicle* veh, PlaneControls controls);
// The two halves of the dynamics, in the plane's local frame: the control,
// righting and damping torques change the angular rates; the aerodynamic
// forces, thrust and gravity give the new local velocity and add their
// torque to the rates.
void VEH_PlaneApplyControlTorques(const Vehicle* veh, const PlaneControls& controls, const float* localAirVelocity,
                                  const float* localDown, float* localAngularVelocity);
void VEH_PlaneApplyAeroForces(const Vehicle* veh, const PlaneControls& controls, const float* localAirVelocity,
                              const float* localDown, float* newLocalVelocity, float* localAngularVelocity);
// The lift curve by angle of attack (degrees).
float VEH_PlaneLiftCoefficient(float angleOfAttack);
// Moves the plane by its velocity over one step ("veh_collision" when the
// move was blocked).
void VEH_PlaneMove(Vehicle* veh);

// ---- piloting -------------------------------------------------------------------

// The drive-mode 6 and 5 updates of planes.
void VEH_PlaneThinkPlayer(Vehicle* veh);
void VEH_PlaneThinkAI(Vehicle* veh);
// The scheme mapping of a user command; a scheme outside 0..3 is the
// common error and leaves out unwritten.
void VEH_PlaneReadControls(Vehicle* veh, const UserCmd* cmd, PlaneControls* out);
// Angles and speed set directly, with the collision look-ahead.
void VEH_PlaneArcadeFly(Vehicle* veh);

// Whether the local player's profile inverts the pitch; the owner of the
// profiles installs it (null: not inverted).
using VehInvertPitchFunc = bool (*)();
void VEH_PlaneSetInvertPitchFunc(VehInvertPitchFunc func);
