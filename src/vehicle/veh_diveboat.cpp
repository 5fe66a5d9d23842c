// The diveboat: a physics vehicle floating on four hull points over water
// found by downward traces, pushed by a thrust point and turned by a
// steering point, that ducks under while its dive input cuts the buoyancy.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/math/math_vector.h"
#include "game/g_traces.h"
#include "vehicle/veh_craft_body.h"

using namespace veh_craft;

// Floats and drives a boat as one rigid body pushed by impulses. Controls come from the driver's
// command in VEH_DiveboatThink or from VEH_DiveboatSetDriveInput, and both stamp them with the
// game time. VEH_DiveboatStep uses them only while that stamp is current, then runs buoyancy
// first, because its result weights thrust, steering, righting and drag. Timers, dive flags and
// last heights persist between steps in DiveboatState. VEH_DiveboatInitTables must run before the
// first step, since the height traces rely on the values it writes.
dvar* vehDiveboatControlScheme = nullptr;

// z of every row is written at start-up, with the water reference.
float DIVEBOAT_HULL_POINTS[DIVEBOAT_HULL_POINT_COUNT][7] = {
    {50.0f, 14.0f, 0.0f, 0.0f, 0.0f, -1.0f, 0.25f},
    {50.0f, -14.0f, 0.0f, 0.0f, 0.0f, -1.0f, 0.25f},
    {-50.0f, 14.0f, 0.0f, 0.0f, 0.0f, -1.0f, 0.25f},
    {-50.0f, -14.0f, 0.0f, 0.0f, 0.0f, -1.0f, 0.25f},
};

namespace {

constexpr float HULL_START_HEIGHT = 328.0f;
float g_waterReference = 0.0f;
// Units of the trace fraction above the reference per 72 units of height.
constexpr float HEIGHT_PER_FRACTION = 5.5555553f;
constexpr float TIMER_ON_LANDING = 2.0f;
constexpr float LANDING_LIFT = 1.2f;
// At full lift the four quarter shares add up to 1.7 times the craft's weight, or 2.04 times while
// LANDING_LIFT applies.
constexpr float POINT_LIFT = 1.7f;
constexpr float BOOST_THRUST = 3.0f;
// A level craft at rest has lift * lift * 1.7 = 1, so its lift sum is about 0.767, just under this
// limit. Changing POINT_LIFT moves that resting sum and so decides whether a floating craft can
// dive again.
constexpr float DIVE_RELEASE_SUM = 0.77f;
constexpr float SUBMERGED_SUM = 0.99f;
constexpr float STEER_DRAG_DELAY = 0.2f;
constexpr float MIN_BRAKE = 250.0f;

bool held(const UserCmd* cmd, uint32_t bit) { return (cmd->buttons & bit) != 0; }

}  // namespace

DiveboatState* VEH_DiveboatState(Vehicle* veh) { return reinterpret_cast<DiveboatState*>(veh->diveboat); }

void VEH_DiveboatRegisterDvars() {
  vehDiveboatControlScheme = Dvar_RegisterInt("vehDiveboatControlScheme", 1, 0, 2, 196);
}

void VEH_DiveboatInitTables() {
  // Traces start this far above the hull, so a point already under water still finds the surface
  // above it. The reference is the trace fraction at which the ray gets back down to hull level.
  for (auto& row : DIVEBOAT_HULL_POINTS) row[2] = HULL_START_HEIGHT;
  g_waterReference = HULL_START_HEIGHT / DIVEBOAT_TRACE_LENGTH;
}

float VEH_DiveboatWaterReference() { return g_waterReference; }

// ---- controls ---------------------------------------------------------------------

void VEH_DiveboatReadControls(const UserCmd* cmd, DiveboatControls* out) {
  const float F = axisOf(cmd->forwardMove), S = axisOf(cmd->rightMove), H = axisOf(cmd->yawMove);
  // Without the dvar, scheme 1 applies. Schemes 1 and 2 differ only in the dive button, and their
  // throttle is just 0 or 1. Scheme 0 can give a negative throttle, which VEH_DiveboatApplyForces
  // treats as braking.
  switch (vehDiveboatControlScheme ? vehDiveboatControlScheme->current.integer : 1) {
    case 0:
      out->steer = H;
      out->throttle = F;
      out->dive = held(cmd, 0x800) ? 1.0f : 0.0f;
      break;
    case 1:
      out->steer = -S;
      out->throttle = held(cmd, 0x1) ? 1.0f : 0.0f;
      out->dive = held(cmd, 0x400) ? 1.0f : 0.0f;
      break;
    case 2:
      out->steer = -S;
      out->throttle = held(cmd, 0x1) ? 1.0f : 0.0f;
      out->dive = held(cmd, 0x800) ? 1.0f : 0.0f;
      break;
    default: break;
  }
  out->time = G_GetTime();
}

// A non-zero throttle is taken as given; zero means hold targetSpeed, with a throttle proportional
// to the speed error. At target 300, forward speed 250 and gain 0.01 it becomes 0.5. The body is
// woken because VEH_StepPhysics skips sleeping ones.
void VEH_DiveboatSetDriveInput(Vehicle* veh, const PhysVehDriveInput* in) {
  DiveboatState* s = VEH_DiveboatState(veh);
  DiveboatControls& c = s->controls;
  if (in->throttle != 0.0f) {
    c.throttle = in->throttle;
  } else {
    float vl[3];
    PhysVeh_GetLocalVelocity(veh->physVehicle, vl);
    c.throttle = std::clamp((in->targetSpeed - vl[0]) * defFloat(veh, CRAFT_DEF_AI_THROTTLE_GAIN), -1.0f, 1.0f);
  }
  c.steer = std::clamp(defFloat(veh, CRAFT_DEF_AI_STEER_GAIN) * in->steering, -1.0f, 1.0f);
  c.dive = s->aiDiveTimer > 0.0f ? 1.0f : 0.0f;
  c.time = G_GetTime();
  PhysVeh_SetAwake(veh->physVehicle, true);
}

void VEH_DiveboatThink(Vehicle* veh) {
  GameClient* client = driverClient(veh);
  // With no driver the controls keep their old time stamp, so the next step zeroes them.
  if (!client || !veh->physVehicle) return;
  VEH_DiveboatReadControls(&client->lastCmd, &VEH_DiveboatState(veh)->controls);
  PhysVeh_SetAwake(veh->physVehicle, true);
  holdDriverView(client, true);
}

// ---- the step -----------------------------------------------------------------------

void VEH_DiveboatStep(Vehicle* veh, float dt) {
  DiveboatState* s = VEH_DiveboatState(veh);
  // Controls of an earlier frame are stale.
  if (s->controls.time != G_GetTime()) {
    s->controls.throttle = 0.0f;
    s->controls.steer = 0.0f;
    s->controls.dive = 0.0f;
  }
  if (s->aiDiveTimer > 0.0f) s->aiDiveTimer -= dt;
  VEH_DiveboatApplyForces(veh, s->controls, dt);
  PhysVeh_Sync(veh->physVehicle);
}

// Gives a point's height over the water: 0 at or below the surface, 1 when the trace finds none. A
// fraction 0.09 above the reference gives 0.5. The ray follows the body's own down axis, so it
// tilts with the craft.
float VEH_DiveboatPointHeight(Vehicle* veh, int32_t i) {
  BodyState b;
  readBody(veh, &b);
  const float* row = DIVEBOAT_HULL_POINTS[i];
  const float local[3] = {row[0], row[1], row[2] - defFloat(veh, CRAFT_DEF_HULL_DEPTH)};
  float start[3], dir[3], end[3];
  throughBody(b.axis, b.centre, local, start);
  turnByBody(b.axis, row + 3, dir);
  for (int k = 0; k < 3; ++k) end[k] = start[k] + dir[k] * DIVEBOAT_TRACE_LENGTH;
  TraceResult tr{};
  G_Trace(&tr, start, end, ENTITYNUM_NONE, static_cast<int32_t>(DIVEBOAT_WATER_MASK));
  if (tr.fraction >= 1.0f) return 1.0f;
  return tr.fraction > g_waterReference ? (tr.fraction - g_waterReference) * HEIGHT_PER_FRACTION : 0.0f;
}

float VEH_DiveboatPointForce(Vehicle* veh, int32_t i, float scale, bool landing, float h, float dt) {
  DiveboatState* s = VEH_DiveboatState(veh);
  BodyState b;
  readBody(veh, &b);
  const float* row = DIVEBOAT_HULL_POINTS[i];
  float p[3], n[3];
  // The row's z is the raised trace start, not the hull. The push runs along that same body axis,
  // so sliding its point along the axis leaves the torque unchanged.
  throughBody(b.axis, b.centre, row, p);
  turnByBody(b.axis, row + 3, n);
  const float prev = s->prevHeight[i];
  const float r = defFloat(veh, prev > h ? CRAFT_DEF_RATE_FALL : CRAFT_DEF_RATE_RISE);
  // Extrapolating the height change damps bobbing. With prev 0.6, h 0.5 and r / dt of 1, h2 is
  // 0.4, so a sinking point gets its extra lift early. A zero dt skips the division.
  const float h2 = dt > 0.0f ? h + (h - prev) * r / dt : h;
  const float lift = 1.0f - std::clamp(h2, 0.0f, 1.0f);
  float f = lift * lift * row[6] * POINT_LIFT;
  if (landing) f *= LANDING_LIFT;
  const float k = -f * scale * b.mass * b.gravity * dt;
  const float impulse[3] = {n[0] * k, n[1] * k, n[2] * k};
  impulseAt(veh, p, impulse);
  s->prevHeight[i] = h;
  return lift;
}

float VEH_DiveboatBuoyancy(Vehicle* veh, const DiveboatControls& c, float dt) {
  DiveboatState* s = VEH_DiveboatState(veh);
  float h[DIVEBOAT_HULL_POINT_COUNT];
  float hmin = 1.0f;
  for (int32_t i = 0; i < DIVEBOAT_HULL_POINT_COUNT; ++i) {
    h[i] = VEH_DiveboatPointHeight(veh, i);
    hmin = std::min(hmin, h[i]);
  }
  // The lowest point decides, so one point near the water is enough to count as landed. Both
  // timers start on that change alone and run down on other steps.
  const bool out = hmin >= 1.0f;
  if (s->outOfWater && !out) {
    s->landingTimer = TIMER_ON_LANDING;
    s->boostTimer = TIMER_ON_LANDING;
  } else {
    if (s->landingTimer > 0.0f) s->landingTimer -= dt;
    if (s->boostTimer > 0.0f) s->boostTimer -= dt;
  }
  s->outOfWater = out ? 1 : 0;
  const bool landing = s->landingTimer > 0.0f;

  float scale = 1.0f;
  bool startedNow = false;
  // A dive needs the input released since the last one (diveHeld) and the craft back up
  // (diveStarted). The first step uses the start cut, later ones the hold cut until diveTimer runs
  // out.
  if (c.dive > 0.0f && !s->diveDisabled && !s->diveStarted && !s->diveHeld) {
    scale = 1.0f - defFloat(veh, CRAFT_DEF_DIVE_START_CUT);
    s->diveTimer = defFloat(veh, CRAFT_DEF_DIVE_TIME);
    s->diveStarted = 1;
    s->diveHeld = 1;
    startedNow = true;
  } else if (s->diveTimer > 0.0f) {
    s->diveTimer -= dt;
    scale = 1.0f - defFloat(veh, CRAFT_DEF_DIVE_HOLD_CUT);
  }
  if (c.dive == 0.0f) s->diveHeld = 0;

  const float w = defFloat(veh, CRAFT_DEF_LOWEST_WEIGHT);
  float sum = 0.0f;
  for (int32_t i = 0; i < DIVEBOAT_HULL_POINT_COUNT; ++i)
    sum += VEH_DiveboatPointForce(veh, i, scale, landing, (1.0f - w) * h[i] + w * hmin, dt) * DIVEBOAT_HULL_POINTS[i][6];
  // A new dive waits until the craft has come back up.
  if (sum <= DIVE_RELEASE_SUM && !startedNow) s->diveStarted = 0;
  return sum;
}

void VEH_DiveboatApplyForces(Vehicle* veh, const DiveboatControls& c, float dt) {
  DiveboatState* s = VEH_DiveboatState(veh);
  PhysVehicle* pv = veh->physVehicle;
  BodyState b;
  readBody(veh, &b);
  const float thrustLocal[3] = {defFloat(veh, CRAFT_DEF_DRIVE_X), 0.0f, defFloat(veh, CRAFT_DEF_DRIVE_Z)};
  const float steerLocal[3] = {defFloat(veh, CRAFT_DEF_STEER_X), 0.0f, defFloat(veh, CRAFT_DEF_STEER_Z)};
  float T[3], St[3];
  throughBody(b.axis, b.centre, thrustLocal, T);
  throughBody(b.axis, b.centre, steerLocal, St);
  const float limit = PhysVeh_GetMaxSpeed(pv);
  const float speed = len3(b.velocity);
  const float q = limit > 0.0f ? std::clamp(speed / limit, 0.0f, 1.0f) : 0.0f;

  const float sub = VEH_DiveboatBuoyancy(veh, c, dt);
  PhysVeh_SetFriction(pv, presetFriction(veh));
  const float scaleSub = defFloat(veh, CRAFT_DEF_CONTACT_SCALE);
  // Turns the lift sum into a 0 to 1 water contact weight. A sum of 0.25 over a scale of 0.5 gives
  // 0.5; a zero scale makes it all or nothing.
  const float sw = scaleSub != 0.0f ? std::clamp(sub / scaleSub, 0.0f, 1.0f) : (sub > 0.0f ? 1.0f : 0.0f);
  const float k1 = (1.0f - sw) * defFloat(veh, CRAFT_DEF_OFF_DRIVE_WEIGHT) + sw;
  const float k2 = (1.0f - sw) * defFloat(veh, CRAFT_DEF_OFF_STEER_WEIGHT) + sw;

  float D[3];
  dampingImpulse(veh, b, dt, D);
  float R[3];
  // The cross product vanishes when the craft is upright and grows with the sine of its lean, so
  // the torque fades as it rights itself.
  Vec3Cross(b.gravityDir, b.axis[2], R);
  const float righting =
      sw * defFloat(veh, CRAFT_DEF_RIGHTING_ON) + (1.0f - sw) * defFloat(veh, CRAFT_DEF_RIGHTING_OFF);
  for (float& x : R) x *= righting * dt;
  const float lat = -b.localVelocity[1] * defFloat(veh, CRAFT_DEF_SIDE_DAMP) * k1;
  const GraphFloat* steering = VEH_GetSteeringGraph(veh->defIndex);
  const float g = steering ? GraphFloat_GetValue(steering, q) : 1.0f;

  float drag = 0.0f;
  if (c.steer == 0.0f) {
    s->steerDragDelay = STEER_DRAG_DELAY;
  } else if (s->steerDragDelay > 0.0f) {
    s->steerDragDelay -= dt;
  } else {
    const float st = c.steer * k2 * g;
    // Turning drag starts after 0.2 s of steady steering and fades with speed: with full steer and
    // unit weights it is -100 at rest, -25 at half the limit and 0 at the limit.
    drag = -100.0f * k1 * st * st * (1.0f - q) * (1.0f - q);
  }
  if (sub > SUBMERGED_SUM) drag -= q * q * defFloat(veh, CRAFT_DEF_SUBMERGED_DRAG);
  float thrust = 0.0f;
  if (c.throttle > 0.0f) {
    thrust = PhysVeh_EvalDefGraph(pv, q) * b.mass * c.throttle * 5.0f * k1;
    // Under water, slow craft get up to four times the thrust: 4 up to a third of the limit, 3 at
    // half, 1 from five sixths on. The landing boost multiplies on top, to at most 12.
    if (sub > SUBMERGED_SUM) thrust *= std::clamp((1.0f - q) * 6.0f, 1.0f, 4.0f);
    if (s->boostTimer > 0.0f) thrust *= BOOST_THRUST;
  } else {
    // Any throttle of zero or less brakes, with at least 250 before the contact weight. With mass
    // 2, half the limit gives 500, while a tenth gives 20 and is raised to 250.
    drag -= k1 * std::max(MIN_BRAKE, 1000.0f * b.mass * q * q);
  }
  s->lastThrust = thrust;
  s->lastDrag = drag;

  float push[3];
  for (int i = 0; i < 3; ++i) push[i] = (b.axis[0][i] * thrust + b.axis[1][i] * lat) * dt;
  impulseAt(veh, T, push);
  float vhat[3];
  unit(b.velocity, vhat);
  for (int i = 0; i < 3; ++i) push[i] = vhat[i] * drag * dt;
  impulseAt(veh, T, push);
  if (b.velocity[2] >= 0.0f && sub > SUBMERGED_SUM) {
    const float down[3] = {0.0f, 0.0f, -0.02f * b.velocity[2] * b.velocity[2] * dt};
    impulseAt(veh, T, down);
  }
  const float lever = steerLocal[0];
  // Dividing by the lever makes the turning moment independent of where the steering point sits,
  // and its sign keeps the turn direction the same for a point ahead of or behind the centre.
  const float steerForce = lever != 0.0f ? defFloat(veh, CRAFT_DEF_STEER_FORCE) * c.steer * k2 * g * dt / lever : 0.0f;
  for (int i = 0; i < 3; ++i) push[i] = b.axis[1][i] * steerForce;
  impulseAt(veh, St, push);

  float L[3];
  const float lean = -(k2 * c.steer * g * q * defFloat(veh, CRAFT_DEF_LEAN)) * dt;
  for (int i = 0; i < 3; ++i) L[i] = b.axis[0][i] * lean;
  angularImpulse(veh, D);
  angularImpulse(veh, R);
  angularImpulse(veh, L);
  s->submerged = sub > SUBMERGED_SUM ? 1 : 0;
}
