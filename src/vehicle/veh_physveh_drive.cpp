// Physics-vehicle driving: the drive input turned into the simulation's
// controls (speed controller, engine force from the speed graph, boost,
// steering), direct drive, the velocity and acceleration history with its
// jolt test, and the forward-speed setter.
#include <cmath>
#include <cstring>

#include "core/math/math_matrix.h"
#include "core/math/math_types.h"
#include "core/math/math_vector.h"
#include "game/g_entity.h"
#include "game/g_public.h"
#include "physics/engine/phys_object.h"
#include "script/scr_stack.h"
#include "script/scr_stringlist.h"
#include "script/scr_vm.h"
#include "vehicle/veh_physveh.h"
#include "vehicle/veh_record.h"

namespace {

// The functions here read the body's axes and velocity from the server physics world, then write
// either to the simulation's control fields or back to the body. PhysVeh_SetDriveInput settles the
// target speed first and only then hands over to PhysVeh_DirectDrive, which reads that stored
// value. PhysVeh_UpdateAcceleration shifts the velocity history and then runs PhysVeh_UpdateJolt
// on the two newest accelerations. Speeds are in inches per second and steering comes in as
// degrees.
constexpr PhysWorldId S = PHYS_ID_SERVER;
constexpr float PI = 3.14159265358979f;
// The speed controller's horizon and the steer dead band (degrees).
constexpr float CONTROL_HORIZON = 0.05f;
constexpr float STEER_DEAD_BAND = 0.005f;


void bodyAxis(const PhysVehicle* pv, Axis axis) { Phys_ObjGetAxis(S, pv->body, axis); }

// The body's velocity with the ground's drift taken out.
void driftFreeVelocity(const PhysVehicle* pv, float* v) {
  // Only x and y are corrected. A vehicle parked on a platform moving at 50 along x reads 0 here,
  // so the speed controller does not fight the ride.
  Phys_ObjGetLinearVelocity(S, pv->body, v);
  v[0] -= pv->groundDrift[0];
  v[1] -= pv->groundDrift[1];
}

float def(const PhysVehicle* pv, size_t offset) { return PhysVeh_DefFloat(pv->block, offset); }

}  // namespace

void PhysVeh_SetDriveInput(PhysVehicle* pv, const PhysVehDriveInput* in) {
  PhysVehSim& sim = pv->sim;
  Axis axis;
  bodyAxis(pv, axis);
  float v[3];
  driftFreeVelocity(pv, v);
  sim.assist = in->assist;
  // Signed speed along the body's forward axis: negative when rolling backwards, and blind to
  // sideways sliding.
  const float s = Vec3Dot(axis[0], v);
  const float kp = def(pv, PHYSVEH_DEF_SPEED_KP);
  const float ki = def(pv, PHYSVEH_DEF_SPEED_KI);
  const float maxSpeed = pv->maxSpeed;
  // A speed limit of 0 makes this 0, so the proportional terms drop out instead of dividing by
  // zero.
  const float perMax = maxSpeed != 0.0f ? 1.0f / maxSpeed : 0.0f;
  // The first positive request wins: raw throttle, then a forward target speed, then a reverse
  // speed. With none of them the controls are released and the target becomes 0.
  if (in->throttle > 0.0f) {
    sim.throttle = in->throttle;
    sim.brake = in->brake;
    pv->targetSpeed = in->targetSpeed;
  } else if (in->targetSpeed > 0.0f) {
    const float error = in->targetSpeed - s;
    pv->speedIntegral += error * CONTROL_HORIZON;
    // Proportional term scaled to the speed limit, plus the error summed over calls. With target
    // 200, speed 150, limit 400 and kp 2 the first part is 50 * 2 / 400 = 0.25, and this call adds
    // 50 * 0.05 = 2.5 to the sum that ki weighs.
    sim.throttle = error * kp * perMax + pv->speedIntegral * ki;
    sim.brake = in->brake;
    pv->targetSpeed = in->targetSpeed;
  } else if (in->reverseSpeed > 0.0f) {
    sim.throttle = 0.0f;
    // Reverse is driven through the brake control. From standstill with reverse speed 100, kp 2
    // and limit 400 it is 0.5, and it shrinks to 0 as the speed reaches -100.
    sim.brake = (s + in->reverseSpeed) * kp * perMax;
    pv->targetSpeed = -in->reverseSpeed;
  } else {
    sim.throttle = 0.0f;
    sim.brake = 0.0f;
    pv->targetSpeed = 0.0f;
  }

  const float m = Phys_ObjGetMass(S, pv->body);
  if (in->boost > 0.0f) {
    sim.boost = 1;
    sim.boostForce = m * in->boost;
  } else {
    sim.boost = 0;
    // Above the limit the engine gives nothing. Below it the graph is read at the fraction of the
    // limit in use, so 100 of 400 looks up 0.25; reversing uses the same fraction through the
    // absolute value.
    if (s > maxSpeed) {
      sim.engineForce = 0.0f;
    } else {
      float r = maxSpeed < 0.01f ? 0.0f : std::fabs(s) / maxSpeed;
      r = r < 0.0f ? 0.0f : (r > 1.0f ? 1.0f : r);
      // The graph gives an acceleration in miles per hour per second; multiplying by the mass
      // makes it a force, so heavy and light vehicles gain speed alike.
      sim.engineForce = PhysVeh_EvalDefGraph(pv, r) * PHYSVEH_MPH_TO_IPS * m;
    }
  }

  pv->steerInput = in->steering;
  // Direct drive takes over all steering, so neither the steer limits nor the dead band apply to
  // it.
  if (pv->flags & PHYSVEH_FLAG_DIRECT_DRIVE) {
    PhysVeh_DirectDrive(pv, in->steering, in->turnRate);
  } else if (pv->flags & PHYSVEH_FLAG_STEER_LIMITS) {
    sim.steerMagnitude = std::fabs(in->steering);
  } else if (std::fabs(in->steering) <= STEER_DEAD_BAND) {
    sim.steer = 0.0f;
  } else {
    const float steering = def(pv, PHYSVEH_DEF_STEERING);
    float control = steering != 0.0f ? in->steering * (PI / 180.0f) / steering : 0.0f;
    // The steering range: half a turn of wheel angle either way (a vehicle
    // with steer limits steers by magnitude above).
    const float range = PI;
    // The product control * steering is the angle in radians. An input of 270 degrees is 4.71,
    // beyond the range, so the control is cut until the product is pi with its sign kept.
    if (steering > 0.0f && std::fabs(control * steering) > range) control = std::copysign(range / steering, control);
    sim.steer = control;
  }
  pv->stickInput = in->stick;
}

void PhysVeh_DirectDrive(PhysVehicle* pv, float yawDegrees, float turnRate) {
  PhysVehSim& sim = pv->sim;
  sim.throttle = 0.0f;
  const float m = Phys_ObjGetMass(S, pv->body);
  const float yaw = yawDegrees * (PI / 180.0f);
  // Distance to cover in one 0.05 s horizon: a target speed of 200 gives 10 units. A negative
  // target pushes backwards along the same yaw.
  const float step = pv->targetSpeed * CONTROL_HORIZON;
  const float d[3] = {std::cos(yaw) * step, std::sin(yaw) * step, 0.0f};
  Axis axis;
  float pos[3];
  Phys_ObjGetPositionAndAxis(S, pv->body, pos, axis);
  const float k = m * 3.0f / (CONTROL_HORIZON * CONTROL_HORIZON);
  const float local[3] = {d[0] * k, d[1] * k, d[2] * k};
  float force[3];
  MatrixTransformVector(local, axis, force);
  float centre[3];
  // Pushing at the centre of mass adds no spin; the turn comes only from the angular impulse about
  // the body's up axis.
  Phys_ObjGetCenterOfMass(S, pv->body, centre);
  Phys_ObjAddImpulse(S, pv->body, centre, force);
  float inertia[9];
  Phys_ObjGetInertia(S, pv->body, inertia);
  const float spin = turnRate * (PI / 180.0f) * inertia[8] / (CONTROL_HORIZON * CONTROL_HORIZON);
  const float angular[3] = {axis[2][0] * spin, axis[2][1] * spin, axis[2][2] * spin};
  Phys_ObjAddAngularImpulse(S, pv->body, angular);
  bool anyContact = false;
  for (int32_t i = 0; i < sim.wheelCount; ++i) anyContact = anyContact || sim.wheels[i].contact;
  if (anyContact) {
    float v[3];
    Phys_ObjGetLinearVelocity(S, pv->body, v);
    const float damp[3] = {-1000.0f * v[0], -1000.0f * v[1], -1000.0f * v[2]};
    Phys_ObjAddImpulse(S, pv->body, centre, damp);
  }
  const float turn = turnRate * (PI / 180.0f);
  const float c = std::cos(turn), sn = std::sin(turn);
  for (int32_t i = 0; i < sim.wheelCount && i < PHYSVEH_WHEEL_SLOTS; ++i) {
    PhysVehSimWheelState& w = sim.wheels[i];
    if (!w.contact) continue;
    w.contact = 0;
    w.contactValue = 0.0f;
    const float p[2] = {qvVec_X(sim.sim.wheels[i].attachPoint), qvVec_Y(sim.sim.wheels[i].attachPoint)};
    const float rotated[2] = {p[0] * c - p[1] * sn, p[0] * sn + p[1] * c};
    const float motion[2] = {rotated[0] + d[0] - p[0], rotated[1] + d[1] - p[1]};
    // A wheel whose attach point hardly moves keeps its last yaw, because the direction of a
    // near-zero motion is meaningless.
    if (std::sqrt(motion[0] * motion[0] + motion[1] * motion[1]) > 0.001f)
      sim.wheelYaw[i] = std::atan2(motion[1], motion[0]);
  }
}

void PhysVeh_UpdateAcceleration(PhysVehicle* pv, float rate) {
  // Must run before the loop below overwrites the acceleration, or the jolt test would compare a
  // sample with itself.
  std::memcpy(pv->prevAcceleration, pv->acceleration, sizeof(pv->acceleration));
  float v[3];
  driftFreeVelocity(pv, v);
  Axis axis;
  bodyAxis(pv, axis);
  float local[3];
  for (int i = 0; i < 3; ++i) local[i] = Vec3Dot(axis[i], v);
  for (int i = 0; i < 3; ++i) {
    pv->acceleration[i] = (v[i] - pv->prevVelocity[i]) * rate;
    pv->prevVelocity[i] = v[i];
    // Difference of body-axis components, not the world acceleration rotated: a vehicle turning at
    // constant world velocity still shows a local acceleration.
    pv->localAcceleration[i] = (local[i] - pv->localVelocity[i]) * rate;
    pv->localVelocity[i] = local[i];
  }
  PhysVeh_UpdateJolt(pv, rate);
}

void PhysVeh_UpdateJolt(PhysVehicle* pv, float rate) {
  Axis axis;
  bodyAxis(pv, axis);
  const float* a = pv->acceleration;
  const float* p = pv->prevAcceleration;
  float j[3] = {0.0f, 0.0f, 0.0f};
  for (int k = 0; k < 2; ++k) {
    // Both samples are projected on the present axes, so a turn of the body alone is no jolt. Only
    // an acceleration that grows in size counts; easing off leaves the component 0.
    const float now = Vec3Dot(axis[k], a), before = Vec3Dot(axis[k], p);
    if (std::fabs(now) > std::fabs(before)) j[k] = (now - before) * rate;
  }
  if (std::fabs(a[2]) > std::fabs(p[2])) j[2] = (a[2] - p[2]) * rate;
  const float t = def(pv, PHYSVEH_DEF_JOLT);
  if (!(j[0] * j[0] + j[1] * j[1] >= t * t || j[2] >= t * t)) return;
  if (!Scr_IsSystemActive()) return;
  GameEntity* ent = G_GetEntity(static_cast<uint32_t>(pv->entnum));
  if (!ent || !ent->inUse) return;
  const float scaled[3] = {j[0] / PHYSVEH_MPH_TO_IPS, j[1] / PHYSVEH_MPH_TO_IPS, j[2] / PHYSVEH_MPH_TO_IPS};
  Scr_AddVector(scaled);
  Scr_Notify(ent, ScrString_InternConst("veh_jolt"), 1);
}

void PhysVeh_SetForwardSpeed(PhysVehicle* pv, float speed) {
  Axis axis;
  bodyAxis(pv, axis);
  float v[3];
  Phys_ObjGetLinearVelocity(S, pv->body, v);
  // Adds just the missing part along forward, so sideways and vertical motion survive. With
  // forward along x, velocity (30, 40, 0) and speed 100, the change is 70 and the result (100, 40,
  // 0).
  const float change = speed - Vec3Dot(axis[0], v);
  for (int i = 0; i < 3; ++i) v[i] += axis[0][i] * change;
  Phys_ObjSetLinearVelocity(S, pv->body, v);
}
