// Player drives of kinematic vehicles (the scripted drive, the walker, the
// rover, the UGV) and the physics goal drive of type 11 and player drive of
// type 13.
#include "vehicle/veh_kinematic.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/math/math_angles.h"
#include "core/math/math_vector.h"
#include "game/g_entity.h"
#include "game/g_public.h"
#include "game/g_slide.h"
#include "game/g_traces.h"
#include "vehicle/veh_def.h"
#include "vehicle/veh_dvars.h"
#include "vehicle/veh_move.h"
#include "vehicle/veh_phys_drive.h"
#include "vehicle/veh_physveh.h"
#include "vehicle/veh_public.h"

namespace {

// FRAME and RATE are reciprocals and must change together. Accelerations here are (target -
// current) * RATE, and the integration multiplies by FRAME, so a target within the limits is met
// in exactly one step.
constexpr float FRAME = 0.05f;
constexpr float RATE = 20.0f;
constexpr uint32_t BUTTON_RISE = 0x800;
constexpr uint32_t BUTTON_THROTTLE = 0x4000000;
// The same bit as BUTTON_RISE; the scripted drive and the type 13 drive each read it in their own
// way.
constexpr uint32_t BUTTON_ASSIST = 0x800;
constexpr uint32_t TURRET_FLAGS = 0x3000;
constexpr float ROVER_STEP_BUDGET = 18.0f;
constexpr float ROVER_KERB_RAISE = 24.0f;
constexpr float ROVER_WALKABLE_Z = 0.5f;
constexpr float UGV_GROUND_PROBE = 12.0f;
constexpr float LEAVE_GROUND_SPEED = 10.0f;
constexpr float TILT_LIMIT = 60.0f;
constexpr float TYPE11_TURN_LIMIT = 18.0f;
constexpr float TYPE11_CREEP = 0.0001f;

// The result lies from -180 up to but not including 180: 190 becomes -170, and 180 itself becomes
// -180.
float wrap180(float a) { return 360.0f * (a / 360.0f - std::floor(a / 360.0f + 0.5f)); }
// The limit must not be negative, as std::clamp needs its low bound at or below its high one.
float clampf(float v, float lim) { return std::clamp(v, -lim, lim); }
bool isZero(const float* v) { return v[0] == 0.0f && v[1] == 0.0f && v[2] == 0.0f; }

// Null both for an empty vehicle and for an occupant that is not a client, so callers must handle
// it.
GameClient* driverClient(const Vehicle* veh) {
  GameEntity* d = VEH_GetOccupant(veh->ent);
  return d ? d->client : nullptr;
}
bool inputBlocked(const GameClient* c) {
  return (c->ps.eFlags & VEH_CLIENT_UNATTACHED_FLAG) || (c->ps.otherFlags & PF2_VEHICLE_INPUT_BLOCKED);
}
// Without a client the last heading stands in for the view, which makes the view's offset from
// that heading zero and asks for no turn.
float viewYawOf(const Vehicle* veh) {
  const GameClient* c = driverClient(veh);
  return c ? c->ps.viewAngles[1] : veh->prevAngles[1];
}

// As the drives use them, index 0 is top speed, 1 acceleration, 2 yaw rate and 3 angular
// acceleration. Without a definition the limits are zero, and the clamps built on them then yield
// no motion.
float rateLimit(const Vehicle* veh, int32_t i) {
  const VehicleDef* def = VEH_DefOf(veh);
  return def ? VEH_DefRateLimit(def, i) : 0.0f;
}
// Top speed and acceleration; a running jolt replaces them.
void speedLimits(const Vehicle* veh, float* speed, float* accel) {
  if (veh->pushAmount > 0.0f) {
    *speed = veh->pushSpeed;
    *accel = veh->pushAccel;
  } else {
    *speed = rateLimit(veh, 0);
    *accel = rateLimit(veh, 1);
  }
}

bounds traceBox(const Vehicle* veh) {
  bounds b;
  Vec3Copy(veh->traceCentre, b.midPoint);
  Vec3Copy(veh->traceHalfSize, b.halfSize);
  return b;
}

// The walker's and rover's driver sees within the turret limits at once.
void setTurretViewLimits(const Vehicle* veh, GameClient* c) {
  const VehicleDef* def = VEH_DefOf(veh);
  if (!def) return;
  float l[4];  // yaw left, yaw right, pitch up, pitch down
  // Reads four floats in a row starting at the yaw-left offset, so the definition must keep them
  // adjacent and in this order.
  std::memcpy(l, reinterpret_cast<const uint8_t*>(def) + VEH_DEF_TURRET_YAW_LEFT, sizeof(l));
  GClientViewClamp& clamp = c->viewClamp;
  // The clamp stores lower pitch, lower yaw, upper pitch, upper yaw, with up and right negative.
  // Limits of left 90, right 60, up 30 and down 10 become -30, -60, 10, 90.
  clamp.goalLimits[0] = -l[2];
  clamp.goalLimits[1] = -l[1];
  clamp.goalLimits[2] = l[3];
  clamp.goalLimits[3] = l[0];
  // Copying the goals into the current limits and clearing the blend is what makes the change
  // immediate.
  std::memcpy(clamp.limits, clamp.goalLimits, sizeof(clamp.limits));
  clamp.blend = 0.0f;
}

// Rates, yaw and velocity from a local and an angular acceleration; the
// angles stay level. Axis rows forward, left, up.
void integrate(Vehicle* veh, const float* la, const float* alpha, Axis axis) {
  // Pitch and roll are flattened here, so whatever tilts the vehicle to the ground has to run
  // after this. Yaw starts from prevAngles, not from the current angles.
  for (int i = 0; i < 3; ++i) veh->angVelocity[i] += alpha[i] * FRAME;
  veh->angles[0] = 0.0f;
  veh->angles[1] = wrap180(veh->prevAngles[1] + veh->angVelocity[1] * FRAME);
  veh->angles[2] = 0.0f;
  AnglesToAxis(veh->angles, axis);
  for (int i = 0; i < 3; ++i) {
    // The local acceleration is turned by the new heading, so a push forward already follows this
    // frame's turn.
    veh->acceleration[i] = la[0] * axis[0][i] + la[1] * axis[1][i] + la[2] * axis[2][i];
    veh->velocity[i] += veh->acceleration[i] * FRAME;
  }
}

void localVelocityAndSpeed(Vehicle* veh, const Axis axis) {
  for (int i = 0; i < 3; ++i) veh->localVelocity[i] = Vec3Dot(veh->velocity, axis[i]);
  // Speed is the size of the forward part only: reversing reads as positive, and sideways slip
  // does not count.
  veh->speed = std::fabs(veh->localVelocity[0]);
}

// The walker's and rover's stick: direction (f, -s) turned by the view's
// offset from the heading, and its amount.
struct StickView {
  float m;
  float dir[2];  // in the vehicle's frame (forward, left)
  float e;       // view yaw - vehicle yaw
};
// Stick right is negated because the vehicle's second axis points left. Pushing forward while
// looking 90 degrees left of the heading gives a direction of (0, 1), straight left. At rest the
// amount and direction are zero, but the view offset is still filled in.
StickView stickView(const Vehicle* veh, const int32_t* move) {
  StickView s{};
  const float d[2] = {static_cast<float>(move[0]), static_cast<float>(-move[1])};
  const float len = std::hypot(d[0], d[1]);
  // The amount is capped since a diagonal stick is longer than 127: (127, 127) has length 179.6
  // and counts as 1.
  s.m = std::clamp(len / 127.0f, 0.0f, 1.0f);
  s.e = wrap180(viewYawOf(veh) - veh->angles[1]);
  if (len > 0.0f) {
    const float dn[2] = {d[0] / len, d[1] / len};
    const float r[3] = {veh->angles[0], s.e, veh->angles[2]};
    Axis R;
    AnglesToAxis(r, R);
    s.dir[0] = dn[0] * R[0][0] + dn[1] * R[1][0];
    s.dir[1] = dn[0] * R[0][1] + dn[1] * R[1][1];
  }
  return s;
}

float vecLen2(float x, float y) { return std::sqrt(x * x + y * y); }

}  // namespace

// ---- the scripted drive ---------------------------------------------------------------

void VEH_ScriptedDriveControls(GameEntity* ent, const int32_t* input, float* la, float* alpha) {
  Vehicle* veh = ent->vehicle;
  const VehicleDef* def = VEH_DefOf(veh);
  // Chooses between two schemes: without the option the stick steers the vehicle itself, with it
  // the stick is read relative to where the driver looks.
  const bool option = def && VEH_DefViewRelativeSteering(def);
  const float f = std::fabs(static_cast<float>(input[0])) / 127.0f;
  const float r = std::fabs(static_cast<float>(input[1])) / 127.0f;
  const float V = veh->localVelocity[0];
  float M, A;
  speedLimits(veh, &M, &A);
  const float viewYaw = viewYawOf(veh);
  const float d = wrap180(viewYaw - veh->prevAngles[1]);
  // The stick scales the speed reachable within one frame, not the top speed. With an acceleration
  // of 200, half stick settles at a speed of 10, as (10 + 10) * 0.5 = 10; only full stick keeps
  // climbing to the limit.
  const float up = V + A * FRAME, down = V - A * FRAME;
  // The two ranges overlap: with the view 100 degrees off the heading, both a forward and a
  // backward stick drive the vehicle ahead.
  const bool ahead = (input[0] > 0 && std::fabs(d) < 105.0f) || (input[0] < 0 && std::fabs(d) > 90.0f);
  float T;
  if (!option) {
    T = input[0] > 0 ? up * f : (input[0] < 0 ? down * f : 0.0f);
  } else if (f > r) {
    T = (ahead ? up : down) * f;
  } else {
    // A sideways stick drives ahead when it points along the nose: looking right of the heading
    // with the stick to the left, or the reverse.
    const bool along = (d <= 0.0f && input[1] < 0) || (d >= 0.0f && input[1] > 0);
    T = (along ? up : down) * r;
  }
  T = clampf(T, M);
  la[0] = clampf((T - V) * RATE, A);
  la[1] = clampf(-veh->localVelocity[1] * RATE, A);
  // Vertical speed is only pulled back inside the top speed; within it this adds nothing.
  la[2] = clampf((clampf(veh->localVelocity[2], M) - veh->localVelocity[2]) * RATE, A);
  const float Y = rateLimit(veh, 2), Q = rateLimit(veh, 3);
  const float w = veh->angVelocity[1];
  // Yaw is positive to the left, so a stick to the right (positive) lowers the yaw rate.
  if (!option && input[2] == 0) {
    float target = input[1] < 0 ? (w + Q * FRAME) * r : (input[1] > 0 ? (w - Q * FRAME) * r : 0.0f);
    target = clampf(target, Y);
    alpha[1] = clampf((target - w) * RATE, Q);
  } else if (!option) {
    // With the rise button held the vehicle turns to the view instead. Only the yaw rate is
    // limited here, not the angular acceleration.
    const float target = clampf(d * RATE, Y);
    alpha[1] = (target - w) * RATE;
  } else {
    // When not driving ahead, the tail is turned to the view. Looking 170 degrees off with the
    // stick forward, the offset becomes -10, so the vehicle backs towards where the driver looks.
    const float partA = ahead ? clampf(d, Y) * RATE * f : clampf(wrap180(d + 180.0f) * RATE * f, Y);
    const float stick[3] = {static_cast<float>(input[0]), static_cast<float>(input[1]), 0.0f};
    float s = VecToYawSigned(stick);
    // Nose and tail are equally good ends for a sideways stick, so the nearer one is taken to
    // avoid turning more than a quarter circle.
    if (std::fabs(wrap180(d - s)) > 90.0f) s = wrap180(s - 180.0f);
    const float e = wrap180(viewYaw - s - veh->prevAngles[1]);
    const float partB = clampf(e, Y) * RATE * r;
    const float target = clampf(partA + partB, Y);
    alpha[1] = (target - w) * RATE;
  }
  alpha[0] = clampf(-veh->angVelocity[0] * RATE, Q);
  alpha[2] = clampf(-veh->angVelocity[2] * RATE, Q);
}

void VEH_PlayerDriveScripted(Vehicle* veh) {
  GameEntity* ent = veh->ent;
  const VehicleDef* def = VEH_DefOf(veh);
  int32_t input[3] = {0, 0, 0};
  if (GameClient* c = driverClient(veh)) {
    // Set before the input check, so a driver whose input is blocked keeps the flag. It is taken
    // off again only while the rise button turns the vehicle to the view.
    c->ps.eFlags |= VEH_CLIENT_DRIVING_FLAG;
    if (!inputBlocked(c)) {
      input[0] = c->lastCmd.forwardMove;
      input[1] = c->lastCmd.rightMove;
      input[2] = (c->lastCmd.buttons & BUTTON_RISE) ? 127 : 0;
      if (input[2] && !(def && VEH_DefViewRelativeSteering(def))) c->ps.eFlags &= ~VEH_CLIENT_DRIVING_FLAG;
    }
  }
  float alpha[3] = {0, 0, 0};
  VEH_ScriptedDriveControls(ent, input, veh->localAcceleration, alpha);
  Axis axis;
  integrate(veh, veh->localAcceleration, alpha, axis);
  if (!isZero(veh->velocity)) {
    // The move scratch is shared and takes no vehicle argument, so it has to be cleared and traced
    // for this vehicle before the move below reads its ground. A vehicle with no velocity skips
    // all of it.
    VEH_ClearMoveScratch();
    VEH_GroundTrace(ent);
    if (VEH_GetMoveScratch().onWalkableGround)
      VEH_GroundMoveKeepSpeed(ent, FRAME);
    else
      VEH_GroundSlideMove(ent, 1, FRAME);
  }
  if (def && (def->type == VEH_TYPE_CAR || def->type == VEH_TYPE_PHYS_CAR)) VEH_PlaceOnWheels(ent, 1);
  // The axis is still the level one from integrate, so the speed is measured along the flat
  // heading.
  localVelocityAndSpeed(veh, axis);
}

// ---- walker and rover ------------------------------------------------------------------

void VEH_WalkerControl(GameEntity* ent, const int32_t* move, float* a, float* alpha) {
  Vehicle* veh = ent->vehicle;
  const float T = rateLimit(veh, 0), K = rateLimit(veh, 1), Y = rateLimit(veh, 2), W = rateLimit(veh, 3);
  const float* lv = veh->localVelocity;
  const float* rates = veh->angVelocity;
  // Modes 0 and 1 move by the view, and 1 also turns the body to it; mode 2 steers with the stick.
  // Without the dvar, mode 1 applies.
  const int32_t mode = veh_dvars.vehWalkerControlMode ? veh_dvars.vehWalkerControlMode->current.integer : 1;
  if (mode == 0 || mode == 1) {
    const StickView s = stickView(veh, move);
    float v[2] = {0.0f, 0.0f};
    if (s.m > 0.0f) {
      v[0] = lv[0] + s.dir[0] * s.m * FRAME * K;
      v[1] = lv[1] + s.dir[1] * s.m * FRAME * K;
      const float len = vecLen2(v[0], v[1]);
      // Scaling both parts by the same factor caps the speed without bending the direction.
      if (len > T && len > 0.0f) v[0] *= T / len, v[1] *= T / len;
    }
    a[0] = clampf((v[0] - lv[0]) * RATE, K);
    a[1] = clampf((v[1] - lv[1]) * RATE, K);
    if (mode == 0) {
      // No turn is added, but a yaw rate the walker already has is left as it is.
      alpha[0] = alpha[1] = alpha[2] = 0.0f;
      return;
    }
    float r = s.e;
    // The view offset itself serves as the yaw rate, so the heading eases in: 10 degrees off asks
    // for 10 degrees per second. A larger offset ramps up from the current rate by at most W *
    // FRAME each step.
    if (std::fabs(s.e) > std::fabs(rates[1])) r = std::clamp(s.e, rates[1] - W * FRAME, rates[1] + W * FRAME);
    r = clampf(r, Y);
    alpha[1] = clampf((r - rates[1]) * RATE, W);
  } else if (mode == 2) {
    const float af = std::fabs(static_cast<float>(move[0])) / 127.0f;
    const float as = std::fabs(static_cast<float>(move[1])) / 127.0f;
    float t = move[0] > 0 ? (lv[0] + K * FRAME) * af : (move[0] < 0 ? (lv[0] - K * FRAME) * af : 0.0f);
    t = clampf(t, T);
    a[0] = clampf((t - lv[0]) * RATE, K);
    a[1] = clampf(-lv[1] * RATE, K);
    a[2] = clampf((clampf(lv[2], T) - lv[2]) * RATE, K);
    float r = move[1] < 0 ? (rates[1] + W * FRAME) * as : (move[1] > 0 ? (rates[1] - W * FRAME) * as : 0.0f);
    r = clampf(r, Y);
    alpha[1] = clampf((r - rates[1]) * RATE, W);
  } else {
    // Another mode leaves both outputs as the caller set them.
    return;
  }
  alpha[0] = clampf(-rates[0] * RATE, W);
  alpha[2] = clampf(-rates[2] * RATE, W);
}

void VEH_RoverControl(GameEntity* ent, const int32_t* move, float* a, float* alpha) {
  Vehicle* veh = ent->vehicle;
  if (!VEH_GetOccupant(ent)) {
    // Zero acceleration is not braking: an empty rover keeps the velocity it has.
    for (int i = 0; i < 3; ++i) a[i] = alpha[i] = 0.0f;
    return;
  }
  const float T = rateLimit(veh, 0), K = rateLimit(veh, 1), W = rateLimit(veh, 3);
  const float* lv = veh->localVelocity;
  const StickView s = stickView(veh, move);
  const float k = K * FRAME * s.m;
  // The stick amount scales the old horizontal speed as well, so letting go targets zero, and a
  // half stick settles low: with an acceleration of 200, 0.5 * 10 + 5 = 10. Vertical speed is
  // carried over unscaled.
  float v[3] = {s.m * lv[0] + k * s.dir[0], s.m * lv[1] + k * s.dir[1], lv[2]};
  const float len = Vec3Length(v);
  if (len > T && len > 0.0f) Vec3Scale(v, T / len, v);
  for (int i = 0; i < 3; ++i) a[i] = (v[i] - lv[i]) * RATE;
  // The acceleration is limited as one vector, unlike the walker's, which is limited on each axis.
  const float al = Vec3Length(a);
  if (al > K && al > 0.0f) Vec3Scale(a, K / al, a);
  // Offsets under one degree are ignored, which keeps the heading from twitching around the view.
  // Beyond that the rate closes the gap in one frame: 10 degrees asks for 200 per second. Neither
  // this rate nor its acceleration is limited.
  alpha[1] = ((std::fabs(s.e) >= 1.0f ? s.e * RATE : 0.0f) - veh->angVelocity[1]) * RATE;
  alpha[0] = clampf(-veh->angVelocity[0] * RATE, W);
  alpha[2] = clampf(-veh->angVelocity[2] * RATE, W);
}

int32_t VEH_WalkerGroundTrace(GameEntity* ent) {
  VEH_ClearMoveScratch();
  return VEH_GroundTrace(ent);
}

namespace {

// The walker's and rover's driver input (think step 1).
void readWalkerInput(Vehicle* veh, bool walker, int32_t* move) {
  // Zeroed first, so every early return below means a neutral stick.
  move[0] = move[1] = 0;
  GameClient* c = driverClient(veh);
  if (!c) return;
  c->ps.eFlags |= VEH_CLIENT_DRIVING_FLAG;
  if (inputBlocked(c)) return;
  move[0] = c->lastCmd.forwardMove;
  move[1] = c->lastCmd.rightMove;
  // The flag set above thus survives only while the driver's input is blocked.
  c->ps.eFlags &= ~VEH_CLIENT_DRIVING_FLAG;
  // The walker gets the limits each time; the rover's driver only while none of the turret flags
  // is set.
  if (walker || !(c->ps.eFlags & TURRET_FLAGS)) setTurretViewLimits(veh, c);
}

}  // namespace

// One walker step: input, control, integration, ground move, wheels, then the local velocity. The
// order matters, as integrate levels the body before VEH_PlaceOnWheels, and the control step works
// on the local velocity that the previous step stored at its end.
void VEH_WalkerThink(Vehicle* veh) {
  GameEntity* ent = veh->ent;
  int32_t move[2];
  readWalkerInput(veh, true, move);
  // Seeded from the last step because VEH_WalkerControl leaves the vertical part alone in modes 0
  // and 1, and all three in an unknown mode.
  float a[3] = {veh->localAcceleration[0], veh->localAcceleration[1], veh->localAcceleration[2]};
  float alpha[3] = {0, 0, 0};
  VEH_WalkerControl(ent, move, a, alpha);
  Vec3Copy(a, veh->localAcceleration);
  Axis axis;
  integrate(veh, a, alpha, axis);
  if (!isZero(veh->velocity)) {
    VEH_WalkerGroundTrace(ent);
    if (VEH_GetMoveScratch().onWalkableGround)
      VEH_GroundMoveKeepSpeed(ent, FRAME);
    else
      VEH_GroundSlideMove(ent, 1, FRAME);
  }
  VEH_PlaceOnWheels(ent, 1);
  // Rebuilt from the angles left after the wheel step, so the local velocity matches the final
  // pose.
  AnglesToAxis(veh->angles, axis);
  localVelocityAndSpeed(veh, axis);
}

// Fills the shared move scratch and, on walkable ground only, groundPoint; otherwise the point
// keeps the caller's value, apart from the case of starting inside an entity. False means the
// rover is stuck in something that is not an entity.
bool VEH_RoverGroundTrace(GameEntity* ent, float* groundPoint) {
  Vehicle* veh = ent->vehicle;
  VehMoveScratch* sc = VEH_MoveScratch();
  bounds box = traceBox(veh);
  // The narrower footprint keeps walls that the full box brushes against from being taken for
  // ground.
  box.halfSize[0] *= 0.8f;
  box.halfSize[1] *= 0.8f;
  const float start[3] = {veh->origin[0], veh->origin[1], veh->origin[2] + 24.0f};
  const float end[3] = {veh->origin[0], veh->origin[1], veh->origin[2] - 48.0f};
  G_TraceCapsule(&sc->ground, start, end, &box, ent->number, int32_t(ent->clipmask));
  sc->onGround = false;
  sc->onWalkableGround = false;
  if (sc->ground.allSolid) {
    // Noted before VEH_Unstick gets the same trace record, which may hold another result
    // afterwards.
    const bool byEntity = sc->ground.hitType == TRACE_HITTYPE_ENTITY && sc->ground.hitId != ENTITYNUM_WORLD &&
                          sc->ground.hitId != ENTITYNUM_NONE;
    if (!VEH_Unstick(ent, &sc->ground)) {
      if (!byEntity) return false;
      // A rover resting inside an entity it cannot leave treats the trace start, 24 units above
      // its origin, as walkable ground, so it can still drive off.
      Vec3Copy(start, groundPoint);
      sc->onGround = true;
      sc->onWalkableGround = true;
      return true;
    }
  }
  if (sc->ground.fraction == 1.0f) return true;
  sc->onGround = true;
  if (sc->ground.normal[2] >= ROVER_WALKABLE_Z) {
    sc->onWalkableGround = true;
    // The trace spans 72 units from 24 above the origin, so a fraction of one third is ground
    // exactly at the origin's height.
    for (int i = 0; i < 3; ++i) groundPoint[i] = start[i] + (end[i] - start[i]) * sc->ground.fraction;
  }
  return true;
}

// Moves the request's origin by its velocity for the given time, sliding along what it hits and
// climbing low kerbs. Origin and velocity are changed in place. Returns true when something was in
// the way, even if it was climbed.
bool VEH_RoverSlideMove(VehRoverSlideRequest* r) {
  float* o = r->origin;
  float* v = r->velocity;
  float budget = ROVER_STEP_BUDGET;
  float endVel[3];
  Vec3Copy(v, endVel);
  float planes[G_SLIDE_MAX_PLANES][3];
  int32_t numPlanes = 0;
  r->firstTouched = ENTITYNUM_NONE;
  if (r->gravity) {
    endVel[2] = v[2] - G_SLIDE_GRAVITY * r->time;
    // The move uses the mean of the starting and final fall speed: going from 0 to -40 it travels
    // at -20. The final velocity is tracked apart in endVel and handed back at the end.
    v[2] = (v[2] + endVel[2]) * 0.5f;
    if (r->groundPlane) r->clipVelocity(v, r->groundNormal, v);
  }
  if (r->groundPlane) Vec3Copy(r->groundNormal, planes[numPlanes++]);
  // The starting direction is kept as a plane too, so a clip that would turn the velocity back
  // against it is clipped again.
  if (Vec3Length(v) > 0.0f) {
    Vec3Copy(v, planes[numPlanes]);
    Vec3Normalize(planes[numPlanes++]);
  }
  float timeLeft = r->time;
  bool bumped = false;
  bool first = true;
  // Only contacts that cannot be climbed raise the count; a climbed kerb spends the step budget
  // instead.
  for (int32_t bump = 0; bump < G_SLIDE_BUMPS;) {
    float end[3];
    for (int i = 0; i < 3; ++i) end[i] = o[i] + v[i] * timeLeft;
    TraceResult tr{};
    G_TraceCapsule(&tr, o, end, r->box, r->passEntityNum, int32_t(r->contentMask));
    if (tr.allSolid && tr.hitType == TRACE_HITTYPE_ENTITY && tr.hitId != ENTITYNUM_WORLD &&
        tr.hitId != ENTITYNUM_NONE) {
      GameEntity* other = G_GetEntity(tr.hitId);
      if (other && !other->client) {
        const uint32_t contents = other->contents;
        // The entity is made empty for a single trace to see what lies beyond it. Its contents
        // must be put back before anything else runs, or it would stay passable.
        other->contents = 0;
        TraceResult again{};
        G_TraceCapsule(&again, o, end, r->box, r->passEntityNum, int32_t(r->contentMask));
        other->contents = contents;
        const float away[2] = {o[0] - other->currentOrigin[0], o[1] - other->currentOrigin[1]};
        const float moveDot = (end[0] - o[0]) * away[0] + (end[1] - o[1]) * away[1];
        // Heading out of the overlap is allowed, heading deeper in is blocked. With the rover 10
        // units to the +x side, a move in +x uses the second trace, while a move in -x becomes a
        // hit with a flat normal of (1, 0, 0).
        if (!again.startSolid && moveDot < 0.0001f) {
          const float l = vecLen2(away[0], away[1]);
          tr = TraceResult{};
          tr.fraction = 0.0f;
          tr.hitType = TRACE_HITTYPE_ENTITY;
          tr.hitId = other->number;
          tr.normal[0] = l > 0.0f ? away[0] / l : 0.0f;
          tr.normal[1] = l > 0.0f ? away[1] / l : 0.0f;
          tr.normal[2] = 0.0f;
        } else {
          tr = again;
        }
      }
    }
    if (tr.allSolid) {
      // Wholly inside something solid, the move ends here without changing the origin.
      if (!r->keepVertical) v[2] = 0.0f;
      if (r->stuck) *r->stuck = 1;
      return true;
    }
    if (tr.fraction >= 1.0f) {
      Vec3Copy(end, o);
      break;
    }
    bumped = true;
    // Only the untravelled part of the time remains: a hit at a quarter of 0.05 leaves 0.0375.
    timeLeft -= tr.fraction * timeLeft;
    if (tr.fraction > 0.0f)
      for (int i = 0; i < 3; ++i) o[i] += (end[i] - o[i]) * tr.fraction;
    // A kerb lower than what is left of the step budget is climbed.
    const float rest[3] = {end[0] - o[0], end[1] - o[1], end[2] - o[2]};
    const float L = Vec3Length(rest);
    if (tr.fraction > 0.0f && budget > 0.0f && L > 0.0f) {
      // Probes at most 5 units past the contact, starting higher by the remaining budget and
      // tracing down.
      const float k = std::min(5.0f / L, 1.0f);
      const float p[3] = {o[0] + rest[0] * k, o[1] + rest[1] * k, o[2] + rest[2] * k};
      const float top[3] = {p[0], p[1], p[2] + budget};
      TraceResult step{};
      G_TraceCapsule(&step, top, p, r->box, r->passEntityNum, int32_t(r->contentMask));
      // Fraction 0 would mean no room above the kerb, and 1 nothing to stand on; in both cases the
      // contact is handled as a wall.
      if (!step.startSolid && step.fraction > 0.0f && step.fraction < 1.0f) {
        for (int i = 0; i < 3; ++i) o[i] = top[i] + (p[i] - top[i]) * step.fraction;
        // The budget loses exactly the height climbed: from 18, a fraction of 0.75 lands the rover
        // 4.5 units up and leaves 13.5.
        budget *= step.fraction;
        continue;
      }
    }
    if (first) {
      // Only the first contact that was not climbed is reported; anything but an entity counts as
      // the world.
      r->firstTouched = tr.hitType == TRACE_HITTYPE_ENTITY ? tr.hitId : ENTITYNUM_WORLD;
      first = false;
    }
    ++bump;
    if (numPlanes >= G_SLIDE_MAX_PLANES) {
      Vec3Set(v, 0, 0, 0);
      return true;
    }
    bool nudged = false;
    for (int32_t i = 0; i < numPlanes; ++i) {
      // Practically the same plane again (normals within about 8 degrees). Instead of storing a
      // duplicate, the velocity is pushed one unit off the surface, which frees a move that keeps
      // touching it.
      if (Vec3Dot(tr.normal, planes[i]) > 0.99f) {
        r->clipVelocity(v, tr.normal, v);
        Vec3Add(v, tr.normal, v);
        nudged = true;
        break;
      }
    }
    if (nudged) continue;
    Vec3Copy(tr.normal, planes[numPlanes++]);
    for (int32_t i = 0; i < numPlanes; ++i) {
      if (Vec3Dot(v, planes[i]) >= 0.1f) continue;
      float cv[3], ce[3];
      // The moving and the final velocity are clipped side by side, so the one handed back under
      // gravity respects the same surfaces.
      r->clipVelocity(v, planes[i], cv);
      r->clipVelocity(endVel, planes[i], ce);
      bool stop = false;
      for (int32_t j = 0; j < numPlanes && !stop; ++j) {
        if (j == i || Vec3Dot(cv, planes[j]) >= 0.1f) continue;
        r->clipVelocity(cv, planes[j], cv);
        r->clipVelocity(ce, planes[j], ce);
        // Clipping to the second plane drove the move back into the first, so the only way left is
        // along the crease where they meet. Both velocities are projected onto that line.
        if (Vec3Dot(cv, planes[i]) >= 0.0f) continue;
        float dir[3];
        Vec3Cross(planes[i], planes[j], dir);
        if (Vec3Length(dir) > 0.0f) Vec3Normalize(dir);
        Vec3Scale(dir, Vec3Dot(dir, v), cv);
        Vec3Scale(dir, Vec3Dot(dir, endVel), ce);
        for (int32_t k = 0; k < numPlanes; ++k) {
          // A third plane that blocks the crease leaves no direction free, so the rover stops
          // dead.
          if (k == i || k == j || Vec3Dot(cv, planes[k]) >= 0.1f) continue;
          Vec3Set(v, 0, 0, 0);
          return true;
        }
      }
      Vec3Copy(cv, v);
      Vec3Copy(ce, endVel);
      break;
    }
  }
  if (r->gravity) Vec3Copy(endVel, v);
  return bumped;
}

void VEH_RoverGroundMove(GameEntity* ent, float dt) {
  Vehicle* veh = ent->vehicle;
  const VehMoveScratch& sc = VEH_GetMoveScratch();
  const float speed = Vec3Length(veh->velocity);
  float clipped[3];
  VEH_ClipVelocity(veh->velocity, sc.ground.normal, clipped);
  // Clipping to a slope shortens the velocity, and it is stretched back to the old speed: 100
  // clipped to 80 is scaled by 1.25. This is skipped when the clipped velocity no longer points
  // along the old one, as in a head-on hit.
  if (Vec3Dot(clipped, veh->velocity) > 0.0f) {
    const float len = Vec3Length(clipped);
    if (len > 0.0f) Vec3Scale(clipped, speed / len, clipped);
  }
  Vec3Copy(clipped, veh->velocity);
  if (veh->velocity[0] == 0.0f && veh->velocity[1] == 0.0f) return;
  const bounds box = traceBox(veh);
  VehRoverSlideRequest r{};
  r.time = dt;
  r.groundPlane = sc.onGround;
  r.origin = veh->origin;
  r.velocity = veh->velocity;
  r.box = &box;
  r.groundNormal = sc.ground.normal;
  r.passEntityNum = static_cast<uint16_t>(ent->number);
  r.contentMask = ent->clipmask;
  r.clipVelocity = VEH_ClipVelocity;
  VEH_RoverSlideMove(&r);
}

void VEH_RoverWheelFollow(GameEntity* ent, int32_t mode, const float* groundPoint) {
  Vehicle* veh = ent->vehicle;
  // The plane fit needs four wheels; with fewer tags, angles, height and angular velocity stay as
  // integrate and the move left them.
  if (VEH_CountWheelTags(ent) < 4) return;
  float points[VEH_WHEEL_COUNT][3];
  const int32_t n = VEH_WheelGroundPoints(ent, mode, points);
  float highest = points[0][2];
  for (int32_t i = 1; i < n; ++i) highest = std::max(highest, points[i][2]);
  // Low wheels are lifted towards the highest by at most 24, so a small kerb under one wheel does
  // not tilt the body: heights 0 and 10 both become 10, while 0 and 40 become 24 and 40.
  for (int32_t i = 0; i < n; ++i) points[i][2] += std::min(highest - points[i][2], ROVER_KERB_RAISE);
  const VehicleDef* def = VEH_DefOf(veh);
  float up[3], h;
  VEH_WheelPlane(points, n, def ? VEH_DefSuspensionTravel(def) : 0.0f, up, &h);
  float angles[3];
  VEH_AnglesOnPlane(up, veh->angles, veh->prevAngles, angles);
  Vec3Copy(angles, veh->angles);
  if (up[2] != 0.0f && VEH_GetMoveScratch().onWalkableGround) {
    const float z = veh->origin[2];
    // Solves the wheel plane for the height at the origin; this is why up[2] must not be zero.
    const float zs = (h - up[0] * veh->origin[0] - up[1] * veh->origin[1]) / up[2];
    // The plane's height wins if it lies above the ground point; otherwise the rover only ever
    // rises. From a height of 10, a plane at 8 over ground at 6 gives 8, but a plane at 5 over the
    // same ground leaves it at 10.
    const float target = zs > groundPoint[2] ? zs : (groundPoint[2] > z ? groundPoint[2] : z);
    if (target != z) {
      const bounds box = traceBox(veh);
      const float end[3] = {veh->origin[0], veh->origin[1], target};
      TraceResult tr{};
      G_TraceCapsule(&tr, veh->origin, end, &box, ent->number, int32_t(ent->clipmask));
      if (!tr.startSolid) {
        veh->origin[2] = z + (target - z) * tr.fraction;
      } else {
        const GameEntity* hit = tr.hitType == TRACE_HITTYPE_ENTITY && tr.hitId < ENTITYNUM_WORLD
                                    ? G_GetEntity(tr.hitId)
                                    : nullptr;
        // Starting in solid, the trace gives no usable distance, so the height is set outright,
        // except when a player is what it overlaps.
        if (!(hit && hit->client)) veh->origin[2] = target;
      }
    }
  }
  // Replaces the integrated rates with the turn that really happened, tilt included: one degree in
  // a frame is 20 per second.
  AnglesSubtract(veh->angles, veh->prevAngles, veh->angVelocity);
  Vec3Scale(veh->angVelocity, RATE, veh->angVelocity);
}

void VEH_RoverThink(Vehicle* veh) {
  GameEntity* ent = veh->ent;
  int32_t move[2];
  readWalkerInput(veh, false, move);
  float a[3] = {0, 0, 0}, alpha[3] = {0, 0, 0};
  VEH_RoverControl(ent, move, a, alpha);
  Vec3Copy(a, veh->localAcceleration);
  Axis axis;
  integrate(veh, a, alpha, axis);
  // Starts at the origin, so VEH_RoverWheelFollow has a valid ground height even when no trace
  // runs or finds walkable ground.
  float ground[3] = {veh->origin[0], veh->origin[1], veh->origin[2]};
  // Cleared even for a standing rover, because VEH_RoverWheelFollow reads the shared ground flag
  // and would otherwise act on an earlier move's ground.
  VEH_ClearMoveScratch();
  if (!isZero(veh->velocity)) {
    VEH_RoverGroundTrace(ent, ground);
    if (VEH_GetMoveScratch().onWalkableGround)
      VEH_RoverGroundMove(ent, FRAME);
    else
      VEH_GroundSlideMove(ent, 1, FRAME);
  }
  VEH_RoverWheelFollow(ent, 1, ground);
  AnglesToAxis(veh->angles, axis);
  localVelocityAndSpeed(veh, axis);
}

// ---- UGV ----------------------------------------------------------------------------------

bounds VEH_UGVBox(const GameEntity* ent) {
  const float* c = ent->box.midPoint;
  const float* h = ent->box.halfSize;
  const float m = std::max(h[0], h[1]);
  // The box becomes as wide as its longer side and at least as tall, growing upward only. Half
  // sizes of 30, 20 and 10 give d = 20: the centre rises by 20, the half height becomes 30, and
  // the bottom stays at 10 below the old centre.
  const float d = std::max(m - h[2], 0.0f);
  bounds b;
  Vec3Set(b.midPoint, c[0], c[1], c[2] + d);
  Vec3Set(b.halfSize, m, m, h[2] + d);
  return b;
}

// Turns a unit stick into a level world velocity relative to the driver's view. An amount of zero
// gives zero velocity.
void VEH_UGVStickVelocity(Vehicle* veh, const float* stick, float amount, float speedLimit, float* out) {
  Vec3Set(out, 0, 0, 0);
  if (!(amount > 0.0f)) return;
  // The stick is stored as (right, forward), so forward has a yaw of 90; subtracting 90 makes
  // forward 0 and right -90.
  float y = VecToYawSigned(stick) - 90.0f;
  if (y < -180.0f) y += 360.0f;
  const float yaw = wrap180(y + viewYawOf(veh));
  const float a[3] = {0.0f, yaw, 0.0f};
  float f[3];
  AngleVectors(a, f, nullptr, nullptr);
  Vec3Scale(f, std::clamp(amount * speedLimit, 0.0f, speedLimit), out);
}

// Turns the body to face the direction it is asked to move in, not the view. With no wanted
// velocity it just spins down.
void VEH_UGVTurnAccel(GameEntity* ent, const float* desired, float* alpha) {
  Vehicle* veh = ent->vehicle;
  const float Y = rateLimit(veh, 2), A = rateLimit(veh, 3);
  if (Vec3Length(desired) > 0.0f) {
    const float e = wrap180(VecToYawSigned(desired) - veh->prevAngles[1]);
    const float r = clampf(e * RATE, Y);
    // Only the yaw rate is limited while turning: 3 degrees off asks for 60 per second, capped at
    // Y. The angular acceleration limit applies to slowing down.
    alpha[1] = (r - veh->angVelocity[1]) * RATE;
  } else {
    alpha[1] = clampf(-veh->angVelocity[1] * RATE, A);
  }
  alpha[0] = clampf(-veh->angVelocity[0] * RATE, A);
  alpha[2] = clampf(-veh->angVelocity[2] * RATE, A);
}

// Returns 0 only when the vehicle is stuck in solid; finding no ground still returns 1, with both
// ground flags false in the scratch.
int32_t VEH_UGVGroundTrace(GameEntity* ent) {
  Vehicle* veh = ent->vehicle;
  VehMoveScratch* sc = VEH_MoveScratch();
  const bounds box = traceBox(veh);
  const float start[3] = {veh->origin[0], veh->origin[1], veh->origin[2] + UGV_GROUND_PROBE};
  const float end[3] = {veh->origin[0], veh->origin[1], veh->origin[2] - UGV_GROUND_PROBE};
  G_TraceCapsule(&sc->ground, start, end, &box, ent->number, int32_t(ent->clipmask));
  sc->onGround = false;
  sc->onWalkableGround = false;
  if (sc->ground.allSolid && !VEH_Unstick(ent, &sc->ground)) return 0;
  if (sc->ground.fraction == 1.0f) return 1;
  // Rising away from the surface faster than this counts as airborne, so a jump or a bounce is not
  // pulled back onto the slope.
  if (veh->velocity[2] > 0.0f && Vec3Dot(veh->velocity, sc->ground.normal) > LEAVE_GROUND_SPEED) return 1;
  sc->onGround = true;
  sc->onWalkableGround = sc->ground.normal[2] >= VEH_WALKABLE_NORMAL_Z;
  return 1;
}

namespace {

// The request points straight at the vehicle's origin and velocity, so G_SlideMove moves the
// vehicle itself, and the box must outlive the call. Ground data comes from the shared scratch, so
// VEH_UGVGroundTrace has to run first.
GSlideMoveRequest ugvSlide(GameEntity* ent, const bounds* box, float step, bool gravity) {
  Vehicle* veh = ent->vehicle;
  const VehMoveScratch& sc = VEH_GetMoveScratch();
  GSlideMoveRequest r{};
  r.step = step;
  r.gravity = gravity ? 1 : 0;
  r.groundPlane = sc.onGround ? 1 : 0;
  r.origin = veh->origin;
  r.velocity = veh->velocity;
  r.box = box;
  r.groundNormal = sc.ground.normal;
  r.passEntityNum = static_cast<uint16_t>(ent->number);
  r.contentMask = ent->clipmask;
  r.clipVelocity = VEH_ClipVelocity;
  return r;
}

}  // namespace

// Keeps the full speed on slopes, as VEH_RoverGroundMove does, but moves through the common slide
// with gravity off.
void VEH_UGVGroundMoveKeepSpeed(GameEntity* ent, const bounds* box, float step) {
  Vehicle* veh = ent->vehicle;
  const float speed = Vec3Length(veh->velocity);
  float clipped[3];
  VEH_ClipVelocity(veh->velocity, VEH_GetMoveScratch().ground.normal, clipped);
  if (Vec3Dot(clipped, veh->velocity) > 0.0f) {
    const float len = Vec3Length(clipped);
    if (len > 0.0f) Vec3Scale(clipped, speed / len, clipped);
  }
  Vec3Copy(clipped, veh->velocity);
  if (veh->velocity[0] == 0.0f && veh->velocity[1] == 0.0f) return;
  GSlideMoveRequest r = ugvSlide(ent, box, step, false);
  G_SlideMove(&r);
}

void VEH_UGVFollowGround(GameEntity* ent, int32_t mode) {
  Vehicle* veh = ent->vehicle;
  const int32_t n = VEH_CountWheelTags(ent);
  if (n < 4) return;
  const float influence = veh_dvars.vehUGVWheelInfluence ? veh_dvars.vehUGVWheelInfluence->current.value : 1.0f;
  Axis axis;
  AnglesToAxis(veh->angles, axis);
  // The wheels hang from where the body is now, at the height it had: the
  // ground pulls them by the influence, not all the way.
  const float base[3] = {veh->origin[0], veh->origin[1], veh->prevOrigin[2]};
  float ground[VEH_WHEEL_COUNT][3], w[VEH_WHEEL_COUNT][3], g[VEH_WHEEL_COUNT][3];
  VEH_WheelGroundPoints(ent, mode, ground, base, w);
  for (int32_t i = 0; i < n; ++i)
    for (int k = 0; k < 3; ++k) g[i][k] = w[i][k] + (ground[i][k] - w[i][k]) * influence;
  auto unitOrSelf = [](float* v) {
    if (Vec3Length(v) > 0.0f) Vec3Normalize(v);
  };
  float R[3], F[3], U[3];
  for (int k = 0; k < 3; ++k) {
    // Wheels 0 and 1 are the front pair, 0 and 2 the left pair. Averaging each side gives the
    // right and forward directions of the ground under the vehicle, and their cross product points
    // up.
    R[k] = (g[1][k] + g[3][k]) * 0.5f - (g[0][k] + g[2][k]) * 0.5f;
    F[k] = (g[0][k] + g[1][k]) * 0.5f - (g[2][k] + g[3][k]) * 0.5f;
  }
  unitOrSelf(R);
  unitOrSelf(F);
  Vec3Cross(R, F, U);
  Axis target;
  // Rebuilds left and then forward around the new up axis, so the frame tilts with the ground
  // while still facing the current heading.
  Vec3Cross(U, axis[0], target[1]);
  unitOrSelf(target[1]);
  Vec3Cross(target[1], U, target[0]);
  unitOrSelf(target[0]);
  Vec3Cross(target[0], target[1], target[2]);
  float want[3];
  AxisToAngles(target, want);
  const float pitchTrack = veh_dvars.vehUGVPitchTrack ? veh_dvars.vehUGVPitchTrack->current.value : 6.0f;
  const float rollTrack = veh_dvars.vehUGVRollTrack ? veh_dvars.vehUGVRollTrack->current.value : 6.0f;
  // Only pitch and roll are taken from the target, eased from the last frame's angles and held
  // within the tilt limit; yaw stays with the turn control.
  veh->angles[0] = clampf(ApproachAngle(want[0], veh->prevAngles[0], pitchTrack, FRAME), TILT_LIMIT);
  veh->angles[2] = clampf(ApproachAngle(want[2], veh->prevAngles[2], rollTrack, FRAME), TILT_LIMIT);
  AnglesSubtract(veh->angles, veh->prevAngles, veh->angVelocity);
  Vec3Scale(veh->angVelocity, RATE, veh->angVelocity);
}

// With a physics body the stick sets that body's velocity and the step ends there. Otherwise the
// vehicle is moved by hand: turn first, then acceleration, slide and tilt.
void VEH_UGVThink(Vehicle* veh) {
  GameEntity* ent = veh->ent;
  GameClient* c = driverClient(veh);
  float stick[3] = {0, 0, 0};
  float amount = 0.0f;
  auto readStick = [&] {
    stick[0] = static_cast<float>(c->lastCmd.rightMove) / 127.0f;
    stick[1] = static_cast<float>(c->lastCmd.forwardMove) / 127.0f;
    const float len = Vec3Length(stick);
    amount = std::min(len, 1.0f);
    if (len > 0.0f) Vec3Scale(stick, 1.0f / len, stick);
  };
  if (PhysVehicle* pv = veh->physVehicle) {
    // Without a driver nothing steers it: it coasts.
    if (c) readStick();
    // A centred stick leaves the body's velocity untouched instead of setting it to zero.
    if (amount > 0.0f) {
      float v[3];
      VEH_UGVStickVelocity(veh, stick, amount, PhysVeh_GetMaxSpeed(pv), v);
      PhysVeh_SetVelocity(pv, v);
    }
    veh->throttle = amount;
    veh->brake = 0.0f;
    PhysVehDriveInput& in = veh->driveInput;
    // The motion was already given as a velocity, so the drive input is sent with all its demands
    // at zero.
    in.steering = in.targetSpeed = in.reverseSpeed = in.boost = in.brake = 0.0f;
    VEH_PhysApplyDriveInput(veh, &in, true);
    return;
  }
  const bounds box = VEH_UGVBox(ent);
  if (c) {
    c->ps.eFlags &= ~VEH_CLIENT_DRIVING_FLAG;
    if (!inputBlocked(c)) readStick();
  }
  float speedLimit, accelLimit;
  speedLimits(veh, &speedLimit, &accelLimit);
  float D[3] = {0, 0, 0};
  if (amount > 0.0f) VEH_UGVStickVelocity(veh, stick, amount, speedLimit, D);
  float alpha[3] = {0, 0, 0};
  VEH_UGVTurnAccel(ent, D, alpha);
  for (int i = 0; i < 3; ++i) veh->angVelocity[i] += alpha[i] * FRAME;
  veh->angles[1] = wrap180(veh->prevAngles[1] + veh->angVelocity[1] * FRAME);
  veh->angles[0] = veh->angles[2] = 0.0f;
  Axis axis;
  AnglesToAxis(veh->angles, axis);
  // Aims to reach the wanted velocity in one frame, then is cut to the limit as a vector: from
  // rest to 100 with a limit of 400 adds 20 each frame and takes five. The wanted velocity is
  // level, so vertical speed is braked too.
  for (int i = 0; i < 3; ++i) veh->acceleration[i] = (D[i] - veh->velocity[i]) * RATE;
  const float al = Vec3Length(veh->acceleration);
  if (al > accelLimit && al > 0.0f) Vec3Scale(veh->acceleration, accelLimit / al, veh->acceleration);
  for (int i = 0; i < 3; ++i) veh->localAcceleration[i] = Vec3Dot(veh->acceleration, axis[i]);
  for (int i = 0; i < 3; ++i) veh->velocity[i] += veh->acceleration[i] * FRAME;
  if (!isZero(veh->velocity)) {
    VEH_UGVGroundTrace(ent);
    const VehMoveScratch& sc = VEH_GetMoveScratch();
    if (sc.onWalkableGround) {
      VEH_UGVGroundMoveKeepSpeed(ent, &box, FRAME);
    } else {
      // Ground too steep to stand on: the velocity is first laid along it, then the slide runs
      // with gravity so the vehicle slips down.
      if (sc.onGround) VEH_ClipVelocity(veh->velocity, sc.ground.normal, veh->velocity);
      GSlideMoveRequest r = ugvSlide(ent, &box, FRAME, true);
      G_SlideMove(&r);
    }
  }
  VEH_UGVFollowGround(ent, 1);
  localVelocityAndSpeed(veh, axis);
}

// ---- physics goal and player drives ---------------------------------------------------------

void VEH_Type11GoalDrive(Vehicle* veh) {
  PhysVehicle* pv = veh->physVehicle;
  if (!pv) return;
  PhysVehDriveInput& in = veh->driveInput;
  // A target speed of zero means stop: full brake and no turn, with the steering left at its last
  // value.
  if (veh->targetSpeed != 0.0f) {
    float pos[3], ang[3], vel[3];
    PhysVeh_GetState(pv, pos, ang, vel, false);
    float f[3], r[3];
    YawVectors2D(veh->ent->currentAngles[1], f, r);
    float d[2] = {veh->goalPos[0] - pos[0], veh->goalPos[1] - pos[1]};
    const float L = vecLen2(d[0], d[1]);
    // Practically on the goal there is no direction to steer by, so the last steering stays.
    if (L > 0.001f) {
      d[0] /= L;
      d[1] /= L;
      // The signed angle from the heading to the goal in degrees, positive to the left: a goal
      // straight to the left has a right part of -1 and gives 90.
      in.steering = -std::atan2(r[0] * d[0] + r[1] * d[1], f[0] * d[0] + f[1] * d[1]) * (180.0f / 3.14159265f);
    }
    // Within one frame's travel of the goal the speed drops to a crawl so it is not overshot; at a
    // speed of 100 that is the last 5 units.
    in.targetSpeed = L > veh->targetSpeed * FRAME ? veh->targetSpeed : TYPE11_CREEP;
    in.brake = 0.0f;
    in.turnRate = veh->targetYawActive
                      ? std::clamp(wrap180(veh->targetYaw - veh->angles[1]), -TYPE11_TURN_LIMIT, TYPE11_TURN_LIMIT)
                      : 0.0f;
  } else {
    in.brake = 1.0f;
    in.targetSpeed = 0.0f;
    in.turnRate = 0.0f;
  }
  in.reverseSpeed = 0.0f;
  in.boost = 0.0f;
  in.stick = 0.0f;
  VEH_PhysApplyDriveInput(veh, &in, true);
}

void VEH_Type13PlayerDrive(Vehicle* veh) {
  GameEntity* driver = VEH_GetOccupant(veh->ent);
  if (!driver) {
    // Losing the driver ends this mode and leaves the drive input as it was.
    veh->moveMode = VEH_MODE_NONE;
    return;
  }
  const VehicleDef* def = VEH_DefOf(veh);
  const UserCmd cmd = driver->client ? driver->client->lastCmd : UserCmd{};
  int32_t F = cmd.forwardMove;
  if (def && VEH_DefViewRelativeSteering(def) && driver->client) {
    // The stick (right, forward) in the view's frame, read along the
    // vehicle's forward axis.
    float vf[3], vr[3], f[3], r[3];
    YawVectors(driver->client->ps.viewAngles[1], vf, vr);
    YawVectors(veh->angles[1], f, r);
    const float s = static_cast<float>(cmd.rightMove) / 127.0f, fw = static_cast<float>(F) / 127.0f;
    const float world[2] = {vf[0] * fw + vr[0] * s, vf[1] * fw + vr[1] * s};
    // Only the part of the stick along the vehicle's nose counts. Looking 90 degrees left with the
    // stick fully right points along the nose and reads as full forward.
    F = static_cast<int32_t>((world[0] * f[0] + world[1] * f[1]) * 127.0f);
  }
  PhysVehDriveInput& in = veh->driveInput;
  // Has to come before the scaling below, which multiplies the steering in place.
  VEH_PhysSteerFromStick(veh, 0.0f);
  const float scale = def ? VEH_DefRead<float>(def, VEH_DEF_HIGH_SPEED_STEER_SCALE) : 1.0f;
  const float scaleSpeed = def ? VEH_DefRead<float>(def, VEH_DEF_HIGH_SPEED_STEER_SPEED) : 0.0f;
  if (scale != 1.0f && scaleSpeed > 0.0f) {
    const float k = std::clamp(veh->speed / scaleSpeed, 0.0f, 1.0f);
    // Fades the steering from full at rest to the definition's scale at the given speed: with a
    // scale of 0.4, half that speed gives 0.4 * 0.5 + 0.5 = 0.7.
    in.steering *= scale * k + (1.0f - k);
  }
  const float f = static_cast<float>(F) / 127.0f;
  const float maxSteer = def ? VEH_DefRead<float>(def, VEH_DEF_MAX_STEER) : 0.0f;
  // Squared with its sign kept, which softens small inputs: half stick back gives -0.25 of the
  // maximum.
  in.stick = (f < 0.0f ? -1.0f : (f > 0.0f ? 1.0f : 0.0f)) * f * f * maxSteer;
  // Without the throttle button, or on a physics car, this block leaves throttle, brake and target
  // speeds as they are.
  if ((cmd.buttons & BUTTON_THROTTLE) && !(def && def->type == VEH_TYPE_PHYS_CAR)) {
    veh->throttle = static_cast<float>(static_cast<uint8_t>(cmd.fireValue)) / 127.0f;
    // Pulling the stick back while on the throttle sets full brake and the full reverse speed
    // together.
    veh->brake = F < 0 ? 1.0f : 0.0f;
    in.brake = veh->brake;
    PhysVehicle* pv = veh->physVehicle;
    in.targetSpeed = pv ? PhysVeh_GetMaxSpeed(pv) * veh->throttle : 0.0f;
    in.reverseSpeed = pv ? veh->brake * PhysVeh_GetMaxReverseSpeed(pv) : 0.0f;
  }
  in.boost = 0.0f;
  in.throttle = veh->throttle;
  in.assist = (cmd.buttons & BUTTON_ASSIST) ? 1 : 0;
  VEH_PhysApplyDriveInput(veh, &in, true);
}
