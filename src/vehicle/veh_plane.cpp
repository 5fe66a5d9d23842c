// The plane's flight model: its dvars, one integration step of lift, drag,
// thrust, gravity, turbulence and torques, and the move through the world.
#include "vehicle/veh_plane.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "core/math/math_angles.h"
#include "core/math/math_noise.h"
#include "core/math/math_quat.h"
#include "core/math/math_vector.h"
#include "game/g_entity.h"
#include "game/g_public.h"
#include "script/scr_stack.h"
#include "script/scr_stringlist.h"
#include "vehicle/veh_move.h"
#include "vehicle/veh_public.h"

// Each step, VEH_PlaneUpdatePhysics takes the wind out of the velocity, turns the plane by its
// control torques, and applies the air forces in the new orientation. It then adds the wind back
// and lets VEH_PlaneMove carry the plane through the world. Inside the step, velocities and rates
// are in the plane's own axes (forward, left, up), while the vehicle record holds them in world
// axes. Tuning comes from the shared dvar table, with built-in fallbacks for dvars that are not
// registered. Rates are in degrees per second.
VehPlaneDvars veh_plane_dvars;

namespace {

// Refused to the console while the permit is off, kept from the render
// backend, saved with the game.
constexpr uint32_t FLAGS = DVAR_NO_CONFIG | DVAR_SAVEGAME | DVAR_RENDER_BACKEND_DENIED;
// Stops the build if a change to the dvar flag bits alters the combined value.
static_assert(FLAGS == 196);

// Half the sea-level air density (kg per cubic inch) and square metres to
// square inches: the dynamic pressure per unit of loading.
constexpr float HALF_AIR_DENSITY = 1.0037077e-5f;
constexpr float SQUARE_METRES_TO_INCHES = 0.00064516003f;
// Righting terms never turn more than this per step (degrees per second).
constexpr float MAX_RIGHTING = 18.0f;

// The table's pointers start null, so the model also runs before VEH_PlaneRegisterDvars. The
// fallbacks passed in this file repeat the registered defaults; change both together.
float fdv(const dvar* d, float fallback) { return d ? d->current.value : fallback; }
bool bdv(const dvar* d, bool fallback) { return d ? d->current.enabled != 0 : fallback; }
void vdv(const dvar* d, float* out, float x, float y, float z) {
  if (d) {
    std::memcpy(out, d->current.vector, 3 * sizeof(float));
  } else {
    out[0] = x;
    out[1] = y;
    out[2] = z;
  }
}

float len3(const float* v) { return std::sqrt(Vec3Dot(v, v)); }
// Unit vector; a zero vector is divided by 1 instead.
void normalise(float* v) {
  float l = len3(v);
  if (!(l > 0.0f)) l = 1.0f;
  for (int i = 0; i < 3; ++i) v[i] /= l;
}
// Result is in [-180, 180): 270 becomes -90 and 180 becomes -180.
float wrap180(float a) { return 360.0f * (a / 360.0f - std::floor(a / 360.0f + 0.5f)); }
float signOf(float v) { return v > 0.0f ? 1.0f : (v < 0.0f ? -1.0f : 0.0f); }

void toLocal(const Axis a, const float* v, float* out) {
  // All three products are taken before out is written, so v and out may be the same array. The
  // dot products invert toWorld because the axes are orthonormal.
  const float x = Vec3Dot(a[0], v), y = Vec3Dot(a[1], v), z = Vec3Dot(a[2], v);
  out[0] = x;
  out[1] = y;
  out[2] = z;
}
void toWorld(const Axis a, const float* v, float* out) {
  float r[3];
  for (int i = 0; i < 3; ++i) r[i] = a[0][i] * v[0] + a[1][i] * v[1] + a[2][i] * v[2];
  std::memcpy(out, r, sizeof(r));
}

float mass() { return fdv(veh_plane_dvars.vehPlaneMass, 800.0f); }
float weight() { return mass() * fdv(veh_plane_dvars.vehPlaneGravity, 386.0f); }
// Dynamic-pressure factor of a surface by its loading; 0 removes it.
float pressureFactor(const dvar* loading, float fallback) {
  const float l = fdv(loading, fallback);
  // Mass over loading is the surface's area, here times half the air density. With mass 800 and
  // loading 15 the factor is about 0.83; multiplied by speed squared and a coefficient it gives a
  // force. Heavier loading means a smaller surface and less force.
  return l > 0.0f ? mass() * HALF_AIR_DENSITY / (l * SQUARE_METRES_TO_INCHES) : 0.0f;
}

// Speed, its square and the unit flow direction (the opposite of the air
// velocity) of a local air velocity.
struct Flow {
  float s;
  float s2;
  float f[3];
};
Flow flowOf(const float* u) {
  Flow fl{};
  fl.s2 = Vec3Dot(u, u);
  fl.s = std::sqrt(fl.s2);
  // At rest the flow direction becomes zero instead of NaN, and every force built on it vanishes.
  const float d = fl.s > 0.0f ? fl.s : 1.0f;
  for (int i = 0; i < 3; ++i) fl.f[i] = -u[i] / d;
  return fl;
}

}  // namespace

// ---- dvars ------------------------------------------------------------------------

void VEH_PlaneRegisterDvars() {
  // Arguments are name, default, then minimum and maximum (three defaults for a vector). Several
  // minimums guard divisions in the model: mass, maximum lift coefficient, stall angle and radius
  // of gyration cannot reach 0.
  VehPlaneDvars& d = veh_plane_dvars;
  const float BIG = FLT_MAX;
  d.vehPlaneMass = Dvar_RegisterFloat("vehPlaneMass", 800.0f, 1.0f, BIG, FLAGS);
  d.vehPlaneWingLoading = Dvar_RegisterFloat("vehPlaneWingLoading", 15.0f, 0.0f, BIG, FLAGS);
  d.vehPlaneFuselageLoading = Dvar_RegisterFloat("vehPlaneFuselageLoading", 60.0f, 0.0f, BIG, FLAGS);
  d.vehPlaneThrustToWeightRatio = Dvar_RegisterFloat("vehPlaneThrustToWeightRatio", 0.9f, 0.0f, 100.0f, FLAGS);
  d.vehPlaneParasiticDragCoeff = Dvar_RegisterFloat("vehPlaneParasiticDragCoeff", 0.055f, 0.0f, 100.0f, FLAGS);
  d.vehPlaneGravity = Dvar_RegisterFloat("vehPlaneGravity", 386.0f, 0.0f, 10000.0f, FLAGS);
  d.vehPlaneMaxControlForceScale = Dvar_RegisterFloat("vehPlaneMaxControlForceScale", 5.0f, 0.0f, 10000.0f, FLAGS);
  d.vehPlaneMaxControlForceRoll = Dvar_RegisterFloat("vehPlaneMaxControlForceRoll", 1.0f, 0.0f, 1.0f, FLAGS);
  d.vehPlaneMaxControlForcePitch = Dvar_RegisterFloat("vehPlaneMaxControlForcePitch", 1.0f, 0.0f, 1.0f, FLAGS);
  d.vehPlaneMaxControlForceYaw = Dvar_RegisterFloat("vehPlaneMaxControlForceYaw", 0.3f, 0.0f, 1.0f, FLAGS);
  d.vehPlaneControlForceReferenceSpeed = Dvar_RegisterFloat("vehPlaneControlForceReferenceSpeed", 25.0f, 0.0f, BIG, FLAGS);
  d.vehPlaneMaxRightingForceScale = Dvar_RegisterFloat("vehPlaneMaxRightingForceScale", 0.5f, 0.0f, 10000.0f, FLAGS);
  d.vehPlaneMaxRightingForcePitch = Dvar_RegisterFloat("vehPlaneMaxRightingForcePitch", 1.0f, 0.0f, 1.0f, FLAGS);
  d.vehPlaneMaxRightingForceYaw = Dvar_RegisterFloat("vehPlaneMaxRightingForceYaw", 0.5f, 0.0f, 1.0f, FLAGS);
  d.vehPlaneRightingForceReferenceSpeed = Dvar_RegisterFloat("vehPlaneRightingForceReferenceSpeed", 25.0f, 0.0f, BIG, FLAGS);
  d.vehPlaneDihedralCoeff = Dvar_RegisterFloat("vehPlaneDihedralCoeff", 0.05f, 0.0f, 10000.0f, FLAGS);
  d.vehPlaneDampingRoll = Dvar_RegisterFloat("vehPlaneDampingRoll", 0.05f, 0.0f, 1.0f, FLAGS);
  d.vehPlaneDampingYaw = Dvar_RegisterFloat("vehPlaneDampingYaw", 0.05f, 0.0f, 1.0f, FLAGS);
  d.vehPlaneDampingPitch = Dvar_RegisterFloat("vehPlaneDampingPitch", 0.025f, 0.0f, 1.0f, FLAGS);
  d.vehPlaneMaxLiftCoeff = Dvar_RegisterFloat("vehPlaneMaxLiftCoeff", 1.1f, 0.1f, 10.0f, FLAGS);
  d.vehPlaneMaxLiftCoeffAoA = Dvar_RegisterFloat("vehPlaneMaxLiftCoeffAoA", 12.0f, 0.1f, 180.0f, FLAGS);
  d.vehPlaneSecondZeroLiftCoeffAoA = Dvar_RegisterFloat("vehPlaneSecondZeroLiftCoeffAoA", 45.0f, 0.1f, 180.0f, FLAGS);
  d.vehPlaneMaxInducedDragCoeff = Dvar_RegisterFloat("vehPlaneMaxInducedDragCoeff", 1.8f, 0.001f, 100.0f, FLAGS);
  d.vehPlaneInducedDragCoeffExponent = Dvar_RegisterFloat("vehPlaneInducedDragCoeffExponent", 1.5f, 0.0f, 10.0f, FLAGS);
  d.vehPlaneChordPitchCenter = Dvar_RegisterFloat("vehPlaneChordPitchCenter", 3.0f, -90.0f, 90.0f, FLAGS);
  d.vehPlaneChordPitchMin = Dvar_RegisterFloat("vehPlaneChordPitchMin", -2.0f, -90.0f, 90.0f, FLAGS);
  d.vehPlaneChordPitchMax = Dvar_RegisterFloat("vehPlaneChordPitchMax", 4.0f, -90.0f, 90.0f, FLAGS);
  d.vehPlaneTurbulenceStrength = Dvar_RegisterFloat("vehPlaneTurbulenceStrength", 1.0f, 0.0f, 100.0f, FLAGS);
  d.vehPlaneTurbulenceSpatialFrequency = Dvar_RegisterFloat("vehPlaneTurbulenceSpatialFrequency", 0.005f, 0.0f, 1.0f, FLAGS);
  d.vehPlaneAiLiftModifier = Dvar_RegisterFloat("vehPlaneAiLiftModifier", 2.0f, 0.0f, 10.0f, FLAGS);
  d.vehPlaneStickPusherEngageAoA = Dvar_RegisterFloat("vehPlaneStickPusherEngageAoA", 10.0f, -90.0f, 90.0f, FLAGS);
  d.vehPlaneStickPusherFullAoA = Dvar_RegisterFloat("vehPlaneStickPusherFullAoA", 15.0f, -90.0f, 90.0f, FLAGS);
  d.vehPlaneCenterOfForce = Dvar_RegisterVec3("vehPlaneCenterOfForce", 0.0f, 0.0f, 0.0f, -1e6f, 1e6f, FLAGS);
  d.vehPlaneRadiusOfGyration = Dvar_RegisterVec3("vehPlaneRadiusOfGyration", 16.33f, 15.46f, 5.12f, 0.1f, 1e6f, FLAGS);
  d.vehPlaneAiNoClip = Dvar_RegisterBool("vehPlaneAiNoClip", true, FLAGS);
  // Values 2 and 3 send planes with a client on board to the arcade flight in
  // VEH_PlaneUpdatePhysics.
  d.vehPlaneControlScheme = Dvar_RegisterInt("vehPlaneControlScheme", 0, 0, 3, FLAGS);
  d.vehPlaneSwapSticks = Dvar_RegisterBool("vehPlaneSwapSticks", false, FLAGS);
  d.vehPlaneControlSquaring = Dvar_RegisterFloat("vehPlaneControlSquaring", 0.8f, 0.0f, 1.0f, FLAGS);
  d.vehPlaneControlExponent = Dvar_RegisterFloat("vehPlaneControlExponent", 3.0f, 0.0f, 100.0f, FLAGS);
  d.vehPlaneControlYawRollCoupling = Dvar_RegisterFloat("vehPlaneControlYawRollCoupling", 0.3f, -10.0f, 10.0f, FLAGS);
  d.vehPlaneControlRollYawCoupling = Dvar_RegisterFloat("vehPlaneControlRollYawCoupling", 0.0f, -10.0f, 10.0f, FLAGS);
  d.vehPlaneControlLowpassCoeff = Dvar_RegisterFloat("vehPlaneControlLowpassCoeff", 0.5f, 0.0f, 1.0f, FLAGS);
  d.vehPlaneControlReduceRoll = Dvar_RegisterFloat("vehPlaneControlReduceRoll", 0.0f, 0.0f, 1.0f, FLAGS);
  d.vehPlaneWingLeveling = Dvar_RegisterFloat("vehPlaneWingLeveling", 0.1f, 0.0f, 1.0f, FLAGS);
  d.vehPlaneDeadZonePercent = Dvar_RegisterFloat("vehPlaneDeadZonePercent", 0.25f, 0.0f, 1.0f, FLAGS);
  d.vehPlanePitchDeadZoneWhileRolling = Dvar_RegisterFloat("vehPlanePitchDeadZoneWhileRolling", 0.25f, 0.0f, 1.0f, FLAGS);
  d.vehPlanePathAngle = Dvar_RegisterFloat("vehPlanePathAngle", -1.0f, -1.0f, 360.0f, FLAGS);
  d.vehPlanePathAllowance = Dvar_RegisterFloat("vehPlanePathAllowance", 0.0f, 0.0f, 180.0f, FLAGS);
  d.vehPlaneMaxPitchDiffPerSec = Dvar_RegisterFloat("vehPlaneMaxPitchDiffPerSec", 90.0f, 0.0f, 10000.0f, FLAGS);
  d.vehPlaneMaxYawRatePerSec = Dvar_RegisterFloat("vehPlaneMaxYawRatePerSec", 360.0f, 0.0f, 10000.0f, FLAGS);
  d.vehPlanePitchLerpRate = Dvar_RegisterFloat("vehPlanePitchLerpRate", 0.75f, 0.0f, 1.0f, FLAGS);
  d.vehPlaneYawLerpRate = Dvar_RegisterFloat("vehPlaneYawLerpRate", 0.25f, 0.0f, 1.0f, FLAGS);
  d.vehPlaneRollLerpRate = Dvar_RegisterFloat("vehPlaneRollLerpRate", 0.25f, 0.0f, 1.0f, FLAGS);
  d.vehPlaneCollisionLerpRate = Dvar_RegisterFloat("vehPlaneCollisionLerpRate", 0.1f, 0.0f, 1.0f, FLAGS);
  d.vehPlaneCollisionRollLerpRate = Dvar_RegisterFloat("vehPlaneCollisionRollLerpRate", 0.25f, 0.0f, 1.0f, FLAGS);
  d.vehPlaneCollisionLookAheadLerpRate = Dvar_RegisterFloat("vehPlaneCollisionLookAheadLerpRate", 0.025f, 0.0f, 1.0f, FLAGS);
  d.vehPlaneCollisionLookAheadRollLerpRate =
      Dvar_RegisterFloat("vehPlaneCollisionLookAheadRollLerpRate", 0.15f, 0.0f, 1.0f, FLAGS);
  d.vehPlaneCollisionLookAheadTime = Dvar_RegisterFloat("vehPlaneCollisionLookAheadTime", 0.75f, 0.0f, 10.0f, FLAGS);
  d.vehPlaneMaxPitch = Dvar_RegisterFloat("vehPlaneMaxPitch", 89.0f, 0.0f, 180.0f, FLAGS);
  d.vehPlaneMaxRoll = Dvar_RegisterFloat("vehPlaneMaxRoll", 89.0f, 0.0f, 180.0f, FLAGS);
  d.vehPlanePitchVelocityModifer = Dvar_RegisterFloat("vehPlanePitchVelocityModifer", 0.05f, 0.0f, 1000.0f, FLAGS);
  d.vehPlaneVelocityLerpRate = Dvar_RegisterFloat("vehPlaneVelocityLerpRate", 0.25f, 0.0f, 1.0f, FLAGS);
  d.vehPlaneRollModifierExponent = Dvar_RegisterFloat("vehPlaneRollModifierExponent", 2.0f, 0.001f, 100.0f, FLAGS);
  d.vehPlaneGravityVelocity = Dvar_RegisterFloat("vehPlaneGravityVelocity", -1000.0f, -10000.0f, 10000.0f, FLAGS);
  d.vehPlaneAiThrottleModifier = Dvar_RegisterFloat("vehPlaneAiThrottleModifier", 2.0f, 0.0f, 10.0f, FLAGS);
  d.vehPlaneAiThrottleResponseRate = Dvar_RegisterFloat("vehPlaneAiThrottleResponseRate", 0.5f, 0.0f, 10.0f, FLAGS);
  d.vehPlaneAiRollResponseRate = Dvar_RegisterFloat("vehPlaneAiRollResponseRate", 0.5f, 0.0f, 10.0f, FLAGS);
  d.vehPlaneAiPitchResponseRate = Dvar_RegisterFloat("vehPlaneAiPitchResponseRate", 0.5f, 0.0f, 10.0f, FLAGS);
  d.vehPlaneAiYawResponseRate = Dvar_RegisterFloat("vehPlaneAiYawResponseRate", 0.5f, 0.0f, 10.0f, FLAGS);
}

// ---- the lift curve --------------------------------------------------------------

float VEH_PlaneLiftCoefficient(float a) {
  const VehPlaneDvars& d = veh_plane_dvars;
  const float p = fdv(d.vehPlaneMaxLiftCoeffAoA, 12.0f);
  const float z = fdv(d.vehPlaneSecondZeroLiftCoeffAoA, 45.0f);
  const float c = fdv(d.vehPlaneMaxLiftCoeff, 1.1f);
  const float m = std::fabs(a);
  if (m < p) return a * c / p;
  // Cannot divide by zero: if both angles are equal, no m passes this test after failing the one
  // above.
  if (m < z) return signOf(a) * (c + c / (z - p) * (p - m));
  return 0.0f;
}

// ---- torques ----------------------------------------------------------------------

void VEH_PlaneApplyControlTorques(const Vehicle* veh, const PlaneControls& c, const float* u, const float* down,
                                  float* w) {
  const VehPlaneDvars& d = veh_plane_dvars;
  const Flow fl = flowOf(u);
  const float qW = pressureFactor(d.vehPlaneWingLoading, 15.0f);
  const float P = fdv(d.vehPlaneMaxLiftCoeffAoA, 12.0f);
  const float C = fdv(d.vehPlaneMaxLiftCoeff, 1.1f);
  const float centre = fdv(d.vehPlaneChordPitchCenter, 3.0f);
  // The wing incidence that would carry the weight at this speed.
  float trim = centre;
  // Skipped near standstill, where the required lift would explode, and while the aim override is
  // active; the trim then stays at the centre and k is 0.
  if (fl.s2 > 1.0f && qW > 0.0f && !veh->aimOverrideActive) {
    // In level flight down[2] is -1, so the result is positive; upside down it turns negative. At
    // speed 1000 with the defaults it is about 0.37, or 4.06 degrees of incidence, which the chord
    // limit cuts to 4, making k = 1.
    const float required = -(weight() * down[2]) / (fl.s2 * qW);
    trim = std::clamp(required * P / C, -P, P);
    trim = std::clamp(trim, fdv(d.vehPlaneChordPitchMin, -2.0f), fdv(d.vehPlaneChordPitchMax, 4.0f));
  }
  const float k = trim - centre;
  float ang[3];
  VecToAnglesSigned(u, ang);
  // In forward flight the flow's x is close to -1, so k is taken off the pitch angle: the plane
  // settles at the incidence that carries its weight, not nose-on to the flow.
  const float tail = wrap180(ang[0] + fl.f[0] * k);
  const float beta = wrap180(ang[1]);

  float damp = 1.0f;
  float ctrl = fdv(d.vehPlaneMaxControlForceScale, 5.0f);
  if (const float R = fdv(d.vehPlaneControlForceReferenceSpeed, 25.0f); R > 0.0f) {
    // Control authority and damping grow with the square of speed up to the reference: half of it
    // gives a quarter. A reference of 0 means full authority at any speed.
    const float r = fl.s / (R * VEH_KNOTS_TO_UNITS);
    damp = std::min(r * r, 1.0f);
    ctrl *= damp;
  }
  float rr = 1.0f;
  float right = fdv(d.vehPlaneMaxRightingForceScale, 0.5f);
  if (const float R2 = fdv(d.vehPlaneRightingForceReferenceSpeed, 25.0f); R2 > 0.0f) {
    const float r = fl.s / (R2 * VEH_KNOTS_TO_UNITS);
    // Not capped as damp is, so at twice the reference speed the righting scale is four times as
    // large. That is why the pitch and yaw gains below are limited by MAX_RIGHTING.
    rr = r * r;
    right *= rr;
  }
  // Near the stall the stick pusher takes the pitch authority away.
  float pitchCtrl = ctrl;
  const float E = fdv(d.vehPlaneStickPusherEngageAoA, 10.0f);
  const float F = fdv(d.vehPlaneStickPusherFullAoA, 15.0f);
  // Fades only a positive pitch input, so the opposite stick keeps full authority for recovery.
  // With the defaults a tail angle of 12 leaves (15 - 12) / 5 = 0.6 and 15 or more leaves none.
  if (c.pitch > 0.0f && tail > E) pitchCtrl = std::max(0.0f, (F - tail) / (F - E)) * ctrl;

  const float sb = std::sin(beta * DEG2RAD);
  // Slip rolls the plane through the dihedral term, the old rate loses a share, and the stick adds
  // to it. With the defaults and no slip, full roll at reference speed settles where the loss
  // equals the input: 5 / 0.05 = 100 degrees per second.
  w[0] = sb * RAD2DEG * fdv(d.vehPlaneDihedralCoeff, 0.05f) * rr +
         (1.0f - damp * fdv(d.vehPlaneDampingRoll, 0.05f)) * w[0] - fdv(d.vehPlaneMaxControlForceRoll, 1.0f) * c.roll * ctrl;
  w[1] = std::sin(tail * DEG2RAD) * RAD2DEG * std::min(right * fdv(d.vehPlaneMaxRightingForcePitch, 1.0f), MAX_RIGHTING) +
         (1.0f - damp * fdv(d.vehPlaneDampingPitch, 0.025f)) * w[1] -
         fdv(d.vehPlaneMaxControlForcePitch, 1.0f) * c.pitch * pitchCtrl;
  w[2] = sb * RAD2DEG * std::min(right * fdv(d.vehPlaneMaxRightingForceYaw, 0.5f), MAX_RIGHTING) +
         (1.0f - damp * fdv(d.vehPlaneDampingYaw, 0.05f)) * w[2] + fdv(d.vehPlaneMaxControlForceYaw, 0.3f) * c.yaw * ctrl;
}

// ---- forces -------------------------------------------------------------------------

void VEH_PlaneApplyAeroForces(const Vehicle* veh, const PlaneControls& c, const float* u, const float* down,
                              float* out, float* w) {
  const VehPlaneDvars& d = veh_plane_dvars;
  const Flow fl = flowOf(u);
  const float m = mass();
  const float W = weight();
  float qW = pressureFactor(d.vehPlaneWingLoading, 15.0f);
  float qF = pressureFactor(d.vehPlaneFuselageLoading, 60.0f);
  // Vehicles in goal mode get more lift and drag from the same speed, twice as much by default,
  // since both factors feed both forces.
  if (veh->moveMode == VEH_MODE_GOAL) {
    const float k = fdv(d.vehPlaneAiLiftModifier, 2.0f);
    qW *= k;
    qF *= k;
  }
  // The aim override marks a plane that can no longer fly: a tenth of the wing, no fuselage force,
  // no thrust, double gravity, and the override vector as the lever arm of the air forces.
  const bool crippled = veh->aimOverrideActive != 0;
  if (crippled) {
    qW *= 0.1f;
    qF = 0.0f;
  }
  float ang[3];
  VecToAnglesSigned(u, ang);
  const float wingAngle = wrap180(ang[0] + fdv(d.vehPlaneChordPitchCenter, 3.0f));
  const float sideRatio = fl.s > 0.0f ? u[1] / fl.s : u[1];
  // The clamp is needed because rounding can push the ratio just past 1, where asin returns NaN.
  const float beta = std::asin(std::clamp(sideRatio, -1.0f, 1.0f)) * RAD2DEG;

  const float up[3] = {0.0f, 0.0f, 1.0f};
  const float left[3] = {0.0f, 1.0f, 0.0f};
  float lift[3];
  Vec3Cross(fl.f, up, lift);
  // The double cross product leaves the part of up that is square to the flow. In level flight
  // that is straight up; when the flow runs exactly along up it is zero, and normalise keeps it
  // zero.
  Vec3Cross(lift, fl.f, lift);
  normalise(lift);
  float side[3];
  const float lf = Vec3Dot(left, fl.f);
  for (int i = 0; i < 3; ++i) side[i] = left[i] - lf * fl.f[i];
  normalise(side);
  // Turned round so that the force opposes the slip: drifting left gives a positive angle and a
  // push to the right.
  for (float& x : side) x = -x;

  const float e = fdv(d.vehPlaneInducedDragCoeffExponent, 1.5f);
  const float induced = fdv(d.vehPlaneMaxInducedDragCoeff, 1.8f);
  const float lw = VEH_PlaneLiftCoefficient(wingAngle) * fl.s2 * qW;
  const float lfu = VEH_PlaneLiftCoefficient(beta) * fl.s2 * qF;
  // Drag grows with the angle to the flow. At 12 degrees the defaults give 0.208^1.5 * 1.8 +
  // 0.055, about 0.23. The absolute value matters, since pow of a negative base with a fractional
  // exponent is NaN.
  const float kw =
      (std::pow(std::fabs(std::sin(wingAngle * DEG2RAD)), e) * induced + fdv(d.vehPlaneParasiticDragCoeff, 0.055f)) * qW;
  // The fuselage adds only slip drag; the parasitic part is already counted once with the wing.
  const float kf = std::pow(std::fabs(std::sin(beta * DEG2RAD)), e) * induced * qF;
  float fa[3];
  for (int i = 0; i < 3; ++i) fa[i] = lw * lift[i] + lfu * side[i] + (kw + kf) * fl.s2 * fl.f[i];
  // No more than the force that would halve the speed in one step.
  const float cap = m * fl.s * 0.5f / VEH_PLANE_STEP;
  if (const float l = len3(fa); l > cap && fl.s > 0.0f)
    for (float& x : fa) x *= cap / l;

  const float thrust = crippled ? 0.0f : fdv(d.vehPlaneThrustToWeightRatio, 0.9f) * c.throttle * W;
  const float g = crippled ? 2.0f * W : W;
  // Thrust acts along local x only; gravity is spread over the axes by the local down direction.
  // Full throttle at the default ratio accelerates by 0.9 * 386, about 347 units per second
  // squared.
  const float total[3] = {fa[0] + thrust + g * down[0], fa[1] + g * down[1], fa[2] + g * down[2]};
  for (int i = 0; i < 3; ++i) out[i] = u[i] + total[i] * VEH_PLANE_STEP / m;

  float r[3];
  if (crippled)
    std::memcpy(r, veh->aimOverride, sizeof(r));
  else
    vdv(d.vehPlaneCenterOfForce, r, 0.0f, 0.0f, 0.0f);
  float gyr[3];
  vdv(d.vehPlaneRadiusOfGyration, gyr, 16.33f, 15.46f, 5.12f);
  float tau[3];
  // Uses the force after the cap. With the default centre of force at the origin the lever arm is
  // zero, so the air forces do not turn a plane without the override.
  Vec3Cross(r, fa, tau);
  for (int i = 0; i < 3; ++i) w[i] += tau[i] / (m * gyr[i] * gyr[i]) * VEH_PLANE_STEP;
}

// ---- the step -----------------------------------------------------------------------

void VEH_PlaneUpdatePhysics(Vehicle* veh, PlaneControls c) {
  const VehPlaneDvars& d = veh_plane_dvars;
  // Stored before the choice of flight model, so the record holds this step's controls for the
  // arcade path too.
  std::memcpy(veh->planeControls, &c, sizeof(c));
  if (veh_plane_dvars.vehPlaneControlScheme && veh_plane_dvars.vehPlaneControlScheme->current.integer >= 2) {
    // The scheme concerns only planes whose occupant is a client; others go through the full model
    // whatever its value.
    const GameEntity* driver = VEH_GetOccupant(veh->ent);
    if (driver && driver->client) {
      VEH_PlaneArcadeFly(veh);
      return;
    }
  }
  Axis a;
  AnglesToAxis(veh->angles, a);
  float p[3];
  const float freq = fdv(d.vehPlaneTurbulenceSpatialFrequency, 0.005f);
  // The wind depends on position alone, so a plane that stays in place feels a steady wind. At the
  // default frequency 200 units of travel move the sample by 1.
  for (int i = 0; i < 3; ++i) p[i] = veh->origin[i] * freq;
  float wind[3];
  Noise_PerlinVec3(p, wind);
  const float strength = fdv(d.vehPlaneTurbulenceStrength, 1.0f) * VEH_KNOTS_TO_UNITS;
  for (float& x : wind) x *= strength;
  float air[3];
  for (int i = 0; i < 3; ++i) air[i] = veh->velocity[i] - wind[i];
  const float worldDown[3] = {0.0f, 0.0f, -1.0f};
  float ul[3], wl[3], dl[3];
  toLocal(a, air, ul);
  toLocal(a, veh->angVelocity, wl);
  toLocal(a, worldDown, dl);
  // Torques come first: the rates they leave turn the plane, and the forces then act in the turned
  // axes.
  VEH_PlaneApplyControlTorques(veh, c, ul, dl, wl);

  // Turn the orientation by the rates over the step.
  float w[3];
  toWorld(a, wl, w);
  float q[4];
  AxisToQuat(a, q);
  float qNew[4] = {q[0], q[1], q[2], q[3]};
  // Without rotation there is no axis to divide out, and the orientation is kept as it is.
  if (const float rate = len3(w); rate > 0.0f) {
    const float axis[3] = {w[0] / rate, w[1] / rate, w[2] / rate};
    float dq[4];
    AxisAngleToQuat(rate * DEG2RAD * VEH_PLANE_STEP, axis, dq);
    QuatMultiply(q, dq, qNew);
    // Removes rounding drift, because the conversions below expect a unit quaternion.
    const float n = std::sqrt(qNew[0] * qNew[0] + qNew[1] * qNew[1] + qNew[2] * qNew[2] + qNew[3] * qNew[3]);
    if (n > 0.0f)
      for (float& x : qNew) x /= n;
  }
  Axis a2;
  UnitQuatToAxis(qNew, a2);
  // The air velocity and down direction are expressed again in the new axes; the old local values
  // belong to the orientation before the turn.
  toLocal(a2, air, ul);
  toLocal(a2, worldDown, dl);
  float vl[3];
  VEH_PlaneApplyAeroForces(veh, c, ul, dl, vl, wl);
  toWorld(a2, vl, veh->velocity);
  // Gives back the wind taken out above; without this the plane would lose the wind's velocity on
  // each step.
  for (int i = 0; i < 3; ++i) veh->velocity[i] += wind[i];
  UnitQuatToAngles(qNew, veh->angles);
  toWorld(a2, wl, veh->angVelocity);
  VEH_PlaneMove(veh);
  // Taken after the move, so that the local velocity and speed include any change the collision
  // made.
  toLocal(a2, veh->velocity, veh->localVelocity);
  veh->speed = len3(veh->velocity);
}

// ---- the move -------------------------------------------------------------------------

void VEH_PlaneMove(Vehicle* veh) {
  // Goal-mode planes pass straight through the world by default: no collision test and no notify.
  if (veh->moveMode == VEH_MODE_GOAL && bdv(veh_plane_dvars.vehPlaneAiNoClip, true)) {
    for (int i = 0; i < 3; ++i) veh->origin[i] += veh->velocity[i] * VEH_PLANE_STEP;
    return;
  }
  if (veh->velocity[0] == 0.0f && veh->velocity[1] == 0.0f && veh->velocity[2] == 0.0f) return;
  GameEntity* ent = veh->ent;
  float before[3], expected[3];
  // The move may change the velocity, and scripts are to hear the one the plane hit with.
  std::memcpy(before, veh->velocity, sizeof(before));
  for (int i = 0; i < 3; ++i) expected[i] = veh->origin[i] + veh->velocity[i] * VEH_PLANE_STEP;
  VEH_ClearGroundFlag();
  int32_t touched = ENTITYNUM_NONE;
  if (!VEH_SlideMoveReport(ent, 0, VEH_PLANE_STEP, &touched)) return;
  float delta[3];
  // How far the move ended from the free path. If the plane should reach x = 100 but stops at 90,
  // this is (-10, 0, 0), sent as the direction (-1, 0, 0). No difference means nothing got in the
  // way, and no notify.
  for (int i = 0; i < 3; ++i) delta[i] = veh->origin[i] - expected[i];
  if (!(len3(delta) > 0.0f)) return;
  normalise(delta);
  GameEntity* other = touched >= 0 && touched != ENTITYNUM_WORLD && touched != ENTITYNUM_NONE
                          ? G_GetEntity(static_cast<uint32_t>(touched))
                          : nullptr;
  // Pushed in reverse: scripts receive the velocity before the hit, the direction, then the
  // entity. Hitting the world gives undefined in the entity's place, so the count of three holds.
  if (other)
    Scr_AddEntity(other);
  else
    Scr_AddUndefined();
  Scr_AddVector(delta);
  Scr_AddVector(before);
  Scr_Notify(ent, ScrString_InternConst("veh_collision"), 3);
}
