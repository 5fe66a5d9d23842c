// The jetbike (vehicle type 12): a physics vehicle pushed by a drive and a
// strafe force, steered and pitched at a steering point, swung nose-first
// into its travel, lifted by four hover points while its hover power is up.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/math/math_angles.h"
#include "core/math/math_vector.h"
#include "vehicle/veh_control_math.h"
#include "vehicle/veh_craft_body.h"

using namespace veh_craft;

// Null until VEH_JetbikeRegisterDvars has run and again after VEH_Shutdown;
// VEH_JetbikeReadControls then uses scheme 0.
dvar* vehJetbikeControlScheme = nullptr;

// Each row holds a body-space position (0 to 2), a trace direction (3 to 5), the trace length (6)
// and a weight (7). The weights add up to 1, so the weighted contact that VEH_JetbikeHoverPoints
// returns stays between 0 and 1.
const float JETBIKE_HOVER_POINTS[JETBIKE_HOVER_POINT_COUNT][8] = {
    {50.0f, 14.0f, -4.0f, 0.0f, 0.0f, -1.0f, 96.0f, 0.25f},
    {50.0f, -14.0f, -4.0f, 0.0f, 0.0f, -1.0f, 96.0f, 0.25f},
    {-50.0f, 14.0f, -4.0f, 0.0f, 0.0f, -1.0f, 96.0f, 0.25f},
    {-50.0f, -14.0f, -4.0f, 0.0f, 0.0f, -1.0f, 96.0f, 0.25f},
};

namespace {

// A blend time no longer than this counts as instant, which keeps the division in
// VEH_JetbikeSetPower away from zero.
constexpr float MIN_TIME = 1.1920929e-7f;

float button(const UserCmd* cmd, uint32_t bit) { return (cmd->buttons & bit) ? 1.0f : 0.0f; }

}  // namespace

JetbikeState* VEH_JetbikeState(Vehicle* veh) { return reinterpret_cast<JetbikeState*>(veh->jetbike); }

void VEH_JetbikeRegisterDvars() {
  // The range 0 to 3 matches the cases in VEH_JetbikeReadControls, so a new scheme needs both
  // changed.
  vehJetbikeControlScheme = Dvar_RegisterInt("vehJetbikeControlScheme", 0, 0, 3, 196);
}

// Starts a linear blend from the current power, even in the middle of an earlier one;
// VEH_JetbikeApplyForces advances it each step. The rate carries no sign: going from 1 to 0 over a
// time of 2 stores 0.5.
void VEH_JetbikeSetPower(Vehicle* veh, float value, float time) {
  JetbikeState* s = VEH_JetbikeState(veh);
  if (time > MIN_TIME) {
    s->powerTarget = value;
    s->powerRate = std::fabs(value - s->power) / time;
  } else {
    s->power = value;
    s->powerTarget = value;
    s->powerRate = 0.0f;
  }
}

// ---- controls ---------------------------------------------------------------------

void VEH_JetbikeReadControls(const UserCmd* cmd, JetbikeControls* out) {
  const float F = axisOf(cmd->forwardMove), S = axisOf(cmd->rightMove);
  const float V = axisOf(cmd->pitchMove), H = axisOf(cmd->yawMove);
  // Strafe and steer are positive to the left, because VEH_JetbikeApplyForces pushes both along
  // axis row 1. That is why the rightward S is negated wherever it is used.
  switch (vehJetbikeControlScheme ? vehJetbikeControlScheme->current.integer : 0) {
    case 0:
      out->throttle = F;
      out->steer = H;
      out->pitch = V;
      out->strafe = -S;
      break;
    case 1:
      out->steer = -S;
      out->pitch = 0.0f;
      // Opposed buttons cancel: holding both gives 1 - 1 = 0.
      out->throttle = button(cmd, 0x1) - button(cmd, 0x20);
      out->strafe = H;
      break;
    case 2:
      out->steer = -S;
      out->pitch = 0.0f;
      out->throttle = button(cmd, 0x1) - button(cmd, 0x800);
      out->strafe = button(cmd, 0x8000) - button(cmd, 0x4000);
      break;
    case 3:
      out->steer = H;
      out->pitch = 0.0f;
      out->throttle = button(cmd, 0x1) - button(cmd, 0x800);
      out->strafe = -S;
      break;
    default: break;
  }
  Stick_CircleToSquare(1.0f, &out->strafe, &out->throttle);
  // VEH_JetbikeStep compares this stamp with the current time to tell fresh controls from stale
  // ones.
  out->time = G_GetTime();
}

void VEH_JetbikeSetDriveInput(Vehicle* veh, const PhysVehDriveInput* in) {
  JetbikeControls& c = VEH_JetbikeState(veh)->controls;
  aiHoverInput(veh, in, &c.throttle, &c.steer);
  // Cleared so that a strafe or pitch left by an earlier player command does not carry on under
  // this input.
  c.strafe = 0.0f;
  c.pitch = 0.0f;
  c.time = G_GetTime();
  PhysVeh_SetAwake(veh->physVehicle, true);
  freeDriverView(veh);
}

void VEH_JetbikeThink(Vehicle* veh) {
  GameClient* client = driverClient(veh);
  // Leaving early keeps the old stamp, so the next step at a later time drops the controls.
  if (!client || !veh->physVehicle) return;
  VEH_JetbikeReadControls(&client->lastCmd, &VEH_JetbikeState(veh)->controls);
  PhysVeh_SetAwake(veh->physVehicle, true);
  holdDriverView(client, true);
}

// ---- the step -----------------------------------------------------------------------

void VEH_JetbikeStep(Vehicle* veh, float dt) {
  JetbikeState* s = VEH_JetbikeState(veh);
  // Controls act only at the game time they were stamped with. Without this an abandoned bike
  // would be driven on by its last stick; hover, drag and righting still run on the zeroed
  // controls.
  if (s->controls.time != G_GetTime()) {
    const int32_t time = s->controls.time;
    s->controls = JetbikeControls{};
    s->controls.time = time;
  }
  VEH_JetbikeApplyForces(veh, s->controls, dt);
  PhysVeh_Sync(veh->physVehicle);
}

float VEH_JetbikePointTrace(Vehicle* veh, const Axis a, const float* centre, int32_t i) {
  const float* row = JETBIKE_HOVER_POINTS[i];
  float start[3], dir[3], end[3];
  throughBody(a, centre, row, start);
  turnByBody(a, row + 3, dir);
  // The direction is the body's own, so a tilted bike probes at a tilt. With a length of 96, a
  // fraction of 0.25 means a surface 24 units away.
  for (int k = 0; k < 3; ++k) end[k] = start[k] + dir[k] * row[6];
  TraceResult tr{};
  return PhysVeh_TraceFraction(veh->physVehicle, start, end, &tr);
}

float VEH_JetbikePointForce(Vehicle* veh, const Axis a, const float* centre, int32_t i, float f, float dt) {
  JetbikeState* s = VEH_JetbikeState(veh);
  const float* row = JETBIKE_HOVER_POINTS[i];
  float p[3], n[3];
  throughBody(a, centre, row, p);
  turnByBody(a, row + 3, n);
  const float prev = s->prevFraction[i];
  // A shrinking fraction means the point is nearing the ground, and each direction of change has
  // its own rate.
  const float r = defFloat(veh, prev > f ? CRAFT_DEF_RATE_FALL : CRAFT_DEF_RATE_RISE);
  // Looks ahead along the fraction's change: f 0.5 after 0.6, with r 0.1 and dt 0.05, gives 0.5 -
  // 0.1 * 0.1 / 0.05 = 0.3, so b is 0.7 and the lift firms up before the ground is that close.
  const float f2 = dt > 0.0f ? f + (f - prev) * r / dt : f;
  const float b = 1.0f - std::clamp(f2, 0.0f, 1.0f);
  const float lift = ((1.0f - b) * defFloat(veh, CRAFT_DEF_LIFT_END) + b * defFloat(veh, CRAFT_DEF_LIFT_CONTACT)) *
                     row[7] * s->power;
  float g[3] = {0.0f, 0.0f, 0.0f};
  if (Phys_WorldExists(PHYS_ID_SERVER)) Phys_GetGravity(PHYS_ID_SERVER, g);
  // Lift is measured in the bike's own weight: with full power and a blended definition value of 1
  // at all four points, the impulses add up to mass * gravity * dt. The minus sign turns the
  // downward trace direction into an upward push. Without a server world, gravity and so the
  // impulse are zero.
  const float k = -lift * PhysVeh_GetMass(veh->physVehicle) * len3(g) * dt;
  const float impulse[3] = {n[0] * k, n[1] * k, n[2] * k};
  impulseAt(veh, p, impulse);
  s->prevFraction[i] = f;
  s->lift[i] = lift;
  return b;
}

float VEH_JetbikeHoverPoints(Vehicle* veh, const Axis a, const float* centre, float dt) {
  float f[JETBIKE_HOVER_POINT_COUNT];
  float fmin = 1.0f;
  // All traces come before any force, because each point's force needs the lowest fraction of them
  // all.
  for (int32_t i = 0; i < JETBIKE_HOVER_POINT_COUNT; ++i) {
    f[i] = VEH_JetbikePointTrace(veh, a, centre, i);
    fmin = std::min(fmin, f[i]);
  }
  // At 0 each point answers to its own fraction, at 1 all answer to the lowest. With w 0.5, f 0.8
  // and fmin 0.2 a point uses 0.5.
  const float w = defFloat(veh, CRAFT_DEF_LOWEST_WEIGHT);
  float sum = 0.0f;
  for (int32_t i = 0; i < JETBIKE_HOVER_POINT_COUNT; ++i)
    sum += VEH_JetbikePointForce(veh, a, centre, i, (1.0f - w) * f[i] + w * fmin, dt) * JETBIKE_HOVER_POINTS[i][7];
  return sum;
}

void VEH_JetbikeApplyForces(Vehicle* veh, const JetbikeControls& c, float dt) {
  JetbikeState* s = VEH_JetbikeState(veh);
  PhysVehicle* pv = veh->physVehicle;
  BodyState b;
  readBody(veh, &b);
  const float top = defFloat(veh, CRAFT_DEF_TOP_SPEED);
  const float forwardForce = defFloat(veh, CRAFT_DEF_FORWARD_FORCE);
  // Chosen so that drag equals the forward force at top speed: top * top * kd gives forwardForce
  // back. A top speed of zero means no drag.
  const float kd = top != 0.0f ? forwardForce / (top * top) : 0.0f;
  const float offDrive = defFloat(veh, CRAFT_DEF_OFF_DRIVE_WEIGHT);
  const float kd0 = kd * offDrive;
  const float driveLocal[3] = {defFloat(veh, CRAFT_DEF_DRIVE_X), 0.0f, defFloat(veh, CRAFT_DEF_DRIVE_Z)};
  const float steerLocal[3] = {defFloat(veh, CRAFT_DEF_STEER_X), 0.0f, defFloat(veh, CRAFT_DEF_STEER_Z)};
  float P[3], St[3];
  throughBody(b.axis, b.centre, driveLocal, P);
  throughBody(b.axis, b.centre, steerLocal, St);

  s->power = ApproachValueLinear(s->powerTarget, s->power, s->powerRate, dt);
  float sum = 0.0f;
  if (s->power > 0.0f) {
    sum = VEH_JetbikeHoverPoints(veh, b.axis, b.centre, dt);
    PhysVeh_SetFriction(pv, presetFriction(veh));
  } else {
    PhysVeh_SetFriction(pv, defFloat(veh, CRAFT_DEF_NO_HOVER_FRICTION));
  }
  const float contact = defFloat(veh, CRAFT_DEF_CONTACT_SCALE);
  // How grounded the bike is, from 0 in the air to 1. A contact scale of zero makes it a plain on
  // or off switch.
  const float sw = contact != 0.0f ? std::clamp(sum / contact, 0.0f, 1.0f) : (sum > 0.0f ? 1.0f : 0.0f);
  const float k1 = (1.0f - sw) * offDrive + sw;
  const float k2 = (1.0f - sw) * defFloat(veh, CRAFT_DEF_OFF_STEER_WEIGHT) + sw;

  float D[3], R[3], N[3];
  dampingImpulse(veh, b, dt, D);
  // The cross product vanishes when the bike is upright and grows with the tilt, so it turns the
  // up axis back against gravity.
  Vec3Cross(b.gravityDir, b.axis[2], R);
  const float righting = (1.0f - sw) * defFloat(veh, CRAFT_DEF_RIGHTING_OFF) + sw * defFloat(veh, CRAFT_DEF_RIGHTING_ON);
  for (float& x : R) x *= righting * dt;
  const float speed = len3(b.velocity);
  Vec3Cross(b.axis[0], b.velocity, N);
  const float align = (1.0f - sw) * defFloat(veh, CRAFT_DEF_ALIGN_OFF) + sw * defFloat(veh, CRAFT_DEF_ALIGN_ON);
  const float alignScale = top != 0.0f ? speed / (top * top) * align * dt : 0.0f;
  for (float& x : N) x *= alignScale;

  const float sideLimit = defFloat(veh, CRAFT_DEF_SIDE_LIMIT);
  const float lat = std::clamp(-b.localVelocity[1] * defFloat(veh, CRAFT_DEF_SIDE_DAMP) * k1, -sideLimit, sideLimit);
  // With an off-ground weight of 0.2, a bike in the air has k1 0.2 and keeps 0.8 * 0.2 + 0.2 =
  // 0.36 of the drag, but only 0.2 of the drive.
  const float dragFactor = (1.0f - k1) * kd0 + k1 * kd;
  float vhat[3];
  unit(b.velocity, vhat);
  float Q[3];
  for (int i = 0; i < 3; ++i) Q[i] = -vhat[i] * speed * speed * dragFactor * dt;

  const float df = forwardForce * c.throttle * k1 * s->driveScale;
  const float sf = defFloat(veh, CRAFT_DEF_SIDE_FORCE) * c.strafe * k1;
  float F[3];
  for (int i = 0; i < 3; ++i) F[i] = b.axis[0][i] * df + b.axis[1][i] * (sf + lat);
  const float driveLimit = defFloat(veh, CRAFT_DEF_DRIVE_LIMIT);
  // Drive, strafe and side damping share one limit and shrink together, which keeps their
  // direction. Drag is applied as its own impulse and is not limited here.
  if (const float l = len3(F); l > driveLimit && l > 0.0f)
    for (float& x : F) x *= driveLimit / l;
  for (float& x : F) x *= dt;
  impulseAt(veh, P, F);
  impulseAt(veh, P, Q);

  const float st = defFloat(veh, CRAFT_DEF_STEER_FORCE) * c.steer * k2;
  const float pt = defFloat(veh, CRAFT_DEF_PITCH_FORCE) * c.pitch * k2;
  const float lever = steerLocal[0];
  if (lever != 0.0f) {
    float turn[3];
    // Dividing by the lever makes the turning moment independent of how far out the steering point
    // sits; a point behind the centre flips the push but turns the bike the same way.
    for (int i = 0; i < 3; ++i) turn[i] = (b.axis[1][i] * st - b.axis[2][i] * pt) * dt / lever;
    impulseAt(veh, St, turn);
  }
  angularImpulse(veh, D);
  angularImpulse(veh, R);
  angularImpulse(veh, N);
  s->driveRatio = forwardForce != 0.0f ? df / forwardForce : 0.0f;
  s->dragRatio = forwardForce != 0.0f ? -speed * speed * dragFactor / forwardForce : 0.0f;
  s->sideRatio = sideLimit != 0.0f ? lat / sideLimit : 0.0f;
}
