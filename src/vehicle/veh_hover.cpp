// The hover craft (vehicle type 14): a physics vehicle driven along its
// driver's view, turning its body toward the view's yaw, lifted by four
// hover points with a random wobble while its hover power is up.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/math/math_angles.h"
#include "core/math/math_vector.h"
#include "game/g_random.h"
#include "vehicle/veh_craft_body.h"

using namespace veh_craft;

// Steps the craft from controls that either VEH_HoverThink, for a driver, or
// VEH_HoverSetDriveInput writes into the shared hover state. Both stamp them with the game time,
// and VEH_HoverStep uses them only while that stamp is current. The step then advances the wobble,
// applies lift, drive, drag and turning as impulses, and syncs the physics vehicle. The wobble
// must come before the forces, because its offsets feed the lift of each point.
const float HOVER_CRAFT_POINTS[HOVER_CRAFT_POINT_COUNT][5] = {
    {70.4f, 38.4f, 48.0f, 144.0f, 0.25f},
    {70.4f, -38.4f, 48.0f, 144.0f, 0.25f},
    {-70.4f, 38.4f, 48.0f, 144.0f, 0.25f},
    {-70.4f, -38.4f, 48.0f, 144.0f, 0.25f},
};

namespace {

// The lift acts this far out along x and y from the traced point.
constexpr float LIFT_SPREAD = 6.2499995f;
// Braking needs both the forward and the side input below a tenth, so a strafing craft isn't
// braked.
constexpr float BRAKE_BELOW = 0.1f;
constexpr float MIN_TIME = 1.1920929e-7f;

}  // namespace

HoverState* VEH_HoverState(Vehicle* veh) { return reinterpret_cast<HoverState*>(veh->hover); }

// This sets only the goal and the pace; VEH_HoverApplyForces moves the power. Going from 0.2 to
// 1.0 in 2 seconds gives a rate of 0.4 per second. A time too small to divide by makes the power
// jump at once.
void VEH_HoverSetPower(Vehicle* veh, float value, float time) {
  HoverState* s = VEH_HoverState(veh);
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

void VEH_HoverReadControls(const UserCmd* cmd, HoverControls* out) {
  out->forward = axisOf(cmd->forwardMove);
  out->stickH = axisOf(cmd->yawMove);
  out->stickV = axisOf(cmd->pitchMove);
  // The sign is flipped because the second axis of the view points left, so positive side input
  // drives left.
  out->side = -axisOf(cmd->rightMove);
  out->time = G_GetTime();
}

void VEH_HoverSetDriveInput(Vehicle* veh, const PhysVehDriveInput* in) {
  HoverControls& c = VEH_HoverState(veh)->controls;
  aiHoverInput(veh, in, &c.forward, &c.stickH);
  c.side = 0.0f;
  c.stickV = 0.0f;
  c.time = G_GetTime();
  PhysVeh_SetAwake(veh->physVehicle, true);
  freeDriverView(veh);
}

void VEH_HoverThink(Vehicle* veh) {
  GameClient* client = driverClient(veh);
  if (!client || !veh->physVehicle) return;
  VEH_HoverReadControls(&client->lastCmd, &VEH_HoverState(veh)->controls);
  PhysVeh_SetAwake(veh->physVehicle, true);
  // The driver's flag word is left as it is: he keeps his own view.
  holdDriverView(client, false);
}

// ---- the step -----------------------------------------------------------------------

void VEH_HoverStep(Vehicle* veh, float dt) {
  HoverState* s = VEH_HoverState(veh);
  // Controls not written at the current game time are cleared, so a craft whose input has stopped
  // coming coasts instead of repeating its last command. The old stamp is kept.
  if (s->controls.time != G_GetTime()) {
    const int32_t time = s->controls.time;
    s->controls = HoverControls{};
    s->controls.time = time;
  }
  VEH_HoverBob(veh, dt);
  VEH_HoverApplyForces(veh, s->controls, dt);
  PhysVeh_Sync(veh->physVehicle);
}

void VEH_HoverBob(Vehicle* veh, float dt) {
  HoverState* s = VEH_HoverState(veh);
  // With neither timer running, the craft starts with a second of stillness. This also restarts
  // the cycle if a drawn time comes out as zero.
  if (s->offTimer <= 0.0f && s->onTimer <= 0.0f) s->offTimer = 1.0f;
  if (s->onTimer > 0.0f) {
    s->onTimer -= dt;
    if (s->onTimer <= 0.0f) {
      for (float& o : s->offset) o = 0.0f;
      // The range's maximum sits four bytes after its minimum in the definition. The new off time
      // already loses dt in the block below, during this same call.
      s->offTimer =
          G_RandomFloatRange(defFloat(veh, CRAFT_DEF_OFFSET_OFF_TIME), defFloat(veh, CRAFT_DEF_OFFSET_OFF_TIME + 4));
    }
  }
  if (s->offTimer > 0.0f) {
    s->offTimer -= dt;
    if (s->offTimer <= 0.0f) {
      for (float& o : s->offset)
        o = G_RandomFloatRange(defFloat(veh, CRAFT_DEF_OFFSET_RANGE), defFloat(veh, CRAFT_DEF_OFFSET_RANGE + 4));
      s->onTimer =
          G_RandomFloatRange(defFloat(veh, CRAFT_DEF_OFFSET_ON_TIME), defFloat(veh, CRAFT_DEF_OFFSET_ON_TIME + 4));
    }
  }
}

float VEH_HoverPointTrace(Vehicle* veh, const Axis a, const float* centre, int32_t i) {
  const float* row = HOVER_CRAFT_POINTS[i];
  float start[3];
  throughBody(a, centre, row, start);
  // The start turns with the body, but the trace runs straight down in the world. The fourth
  // column is its length, so a fraction of 0.5 means ground 72 units below.
  const float end[3] = {start[0], start[1], start[2] - row[3]};
  TraceResult tr{};
  return PhysVeh_TraceFraction(veh->physVehicle, start, end, &tr);
}

void VEH_HoverPointForce(Vehicle* veh, const Axis a, const float* centre, int32_t i, float f, float dt) {
  HoverState* s = VEH_HoverState(veh);
  const float* row = HOVER_CRAFT_POINTS[i];
  // A point at 70.4 pushes at about 440, and the longer lever makes uneven lift level the body
  // more strongly.
  const float local[3] = {row[0] * LIFT_SPREAD, row[1] * LIFT_SPREAD, row[2]};
  float p[3];
  throughBody(a, centre, local, p);
  const float prev = s->prevFraction[i];
  const float r = defFloat(veh, prev > f ? CRAFT_DEF_RATE_FALL : CRAFT_DEF_RATE_RISE);
  // The fraction is carried ahead along its change, which damps the bounce. Falling from 0.6 to
  // 0.5 with r and dt both 0.05 gives 0.4, so lift rises before the ground is that near.
  const float f2 = dt > 0.0f ? f + (f - prev) * r / dt : f;
  const float b = 1.0f - std::clamp(f2, 0.0f, 1.0f);
  const float end = defFloat(veh, CRAFT_DEF_LIFT_END), contact = defFloat(veh, CRAFT_DEF_LIFT_CONTACT);
  // The stored lift leaves out the wobble, which enters only through b2 in the impulse.
  s->lift[i] = ((1.0f - b) * end + b * contact) * row[4] * s->power;
  const float b2 = std::clamp(b + s->offset[i], 0.0f, 1.0f);
  const float mass = PhysVeh_GetMass(veh->physVehicle);
  float g[3] = {0.0f, 0.0f, 0.0f};
  if (Phys_WorldExists(PHYS_ID_SERVER)) Phys_GetGravity(PHYS_ID_SERVER, g);
  // The four shares of 0.25 add up to one, so at full power a blended value of 1 at each point
  // just cancels the weight. Without a physics world gravity is zero and there is no lift.
  const float impulse[3] = {0.0f, 0.0f, ((1.0f - b2) * end + b2 * contact) * row[4] * s->power * mass * len3(g) * dt};
  impulseAt(veh, p, impulse);
  s->prevFraction[i] = f;
}

void VEH_HoverPoints(Vehicle* veh, const Axis a, const float* centre, float dt) {
  float f[HOVER_CRAFT_POINT_COUNT];
  float fmin = 1.0f;
  // Each trace has to finish before the first force, since every point leans toward the lowest
  // fraction. With w at 0.25, a point at 0.8 and a lowest of 0.4 use 0.7.
  for (int32_t i = 0; i < HOVER_CRAFT_POINT_COUNT; ++i) {
    f[i] = VEH_HoverPointTrace(veh, a, centre, i);
    fmin = std::min(fmin, f[i]);
  }
  const float w = defFloat(veh, CRAFT_DEF_LOWEST_WEIGHT);
  for (int32_t i = 0; i < HOVER_CRAFT_POINT_COUNT; ++i) VEH_HoverPointForce(veh, a, centre, i, (1.0f - w) * f[i] + w * fmin, dt);
}

void VEH_HoverApplyForces(Vehicle* veh, const HoverControls& c, float dt) {
  HoverState* s = VEH_HoverState(veh);
  PhysVehicle* pv = veh->physVehicle;
  BodyState b;
  readBody(veh, &b);
  const float top = defFloat(veh, CRAFT_DEF_TOP_SPEED);
  const float forwardForce = defFloat(veh, CRAFT_DEF_FORWARD_FORCE);
  const float sideForce = defFloat(veh, CRAFT_DEF_SIDE_FORCE);
  // Chosen so that the squared drag equals the forward force at top speed, where the two balance.
  // A zero top speed turns the drag off.
  const float kd = top != 0.0f ? forwardForce / (top * top) : 0.0f;

  // Driven along the driver's view; without a driving client, the body's own.
  GameClient* client = driverClient(veh);
  Axis view;
  if (client)
    AnglesToAxis(client->ps.viewAngles, view);
  else
    std::memcpy(view, b.axis, sizeof(view));
  const float driveLocal[3] = {defFloat(veh, CRAFT_DEF_DRIVE_X), 0.0f, defFloat(veh, CRAFT_DEF_DRIVE_Z)};
  float P[3];
  throughBody(view, b.centre, driveLocal, P);

  s->power = ApproachValueLinear(s->powerTarget, s->power, s->powerRate, dt);
  if (s->power > 0.0f) {
    VEH_HoverPoints(veh, b.axis, b.centre, dt);
    PhysVeh_SetFriction(pv, presetFriction(veh));
  } else {
    PhysVeh_SetFriction(pv, defFloat(veh, CRAFT_DEF_NO_HOVER_FRICTION));
  }

  float D[3], R[3];
  dampingImpulse(veh, b, dt, D);
  // The cross product vanishes while the body's up axis lines up with gravity and grows as it
  // leans, so it serves as both the righting axis and the measure of tilt.
  Vec3Cross(b.gravityDir, b.axis[2], R);
  s->tilt = len3(R);
  for (float& x : R) x *= defFloat(veh, CRAFT_DEF_RIGHTING_ON) * dt;
  const float sideLimit = defFloat(veh, CRAFT_DEF_SIDE_LIMIT);
  const float lat = std::clamp(-b.localVelocity[1] * defFloat(veh, CRAFT_DEF_SIDE_DAMP), -sideLimit, sideLimit);
  const float speed = len3(b.velocity);
  float vhat[3];
  unit(b.velocity, vhat);
  float Q[3];
  for (int i = 0; i < 3; ++i) Q[i] = -vhat[i] * speed * speed * kd * dt;

  const float df = c.forward * forwardForce;
  const float sf = c.side * sideForce;
  const float brake =
      std::fabs(c.forward) < BRAKE_BELOW && std::fabs(c.side) < BRAKE_BELOW ? -b.localVelocity[0] * defFloat(veh, CRAFT_DEF_BRAKE)
                                                                             : 0.0f;
  float F[3];
  // Drive follows the view, pitch included, while side damping and braking follow the body's own
  // axes.
  for (int i = 0; i < 3; ++i) F[i] = view[0][i] * df + view[1][i] * sf + b.axis[1][i] * lat + b.axis[0][i] * brake;
  // The force is cut to its limit before the step time is applied.
  const float driveLimit = defFloat(veh, CRAFT_DEF_DRIVE_LIMIT);
  if (const float l = len3(F); l > driveLimit && l > 0.0f)
    for (float& x : F) x *= driveLimit / l;
  for (float& x : F) x *= dt;
  impulseAt(veh, P, F);
  impulseAt(veh, P, Q);
  angularImpulse(veh, R);
  angularImpulse(veh, D);

  const float speedShare = top != 0.0f ? speed / top : 0.0f;
  s->turnAmount = 0.0f;
  if (client) {
    const float e = wrap180(client->ps.viewAngles[1] - b.angles[1]);
    float turn[3];
    // The turn scales with forward input and speed, so a standing craft doesn't turn and reverse
    // input turns it away from the view. With a gap of 90 degrees, full input and half the top
    // speed, turnAmount is 0.25.
    for (int i = 0; i < 3; ++i) turn[i] = b.axis[2][i] * (e * defFloat(veh, CRAFT_DEF_TURN_TO_VIEW) * c.forward * speedShare * dt);
    angularImpulse(veh, turn);
    s->turnSide = e > 0.0f ? 1 : 0;
    s->turnAmount = speedShare * c.forward * std::fabs(e) / 180.0f;
  }
  float mx = std::max(forwardForce, sideForce);
  if (!(mx > 0.0f)) mx = 1.0f;
  // Both forces are measured against the stronger one. Full input with forces of 400 and 200 gives
  // about 1.12, hence the clamp.
  s->driveAmount = std::clamp(std::sqrt((sf / mx) * (sf / mx) + (df / mx) * (df / mx)), 0.0f, 1.0f);
  std::memcpy(s->viewForward, view[0], sizeof(s->viewForward));
  s->sideFactor = sideLimit != 0.0f ? lat / sideLimit : 0.0f;
  std::memcpy(s->left, b.axis[1], sizeof(s->left));
}
