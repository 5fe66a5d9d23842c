// The wheeled-vehicle simulation over the rigid-body library's vehicle.
#include "physics/engine/phys_vehicle_sim.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "physics/engine/phys_local.h"
#include "physics/engine/phys_object.h"
#include "physics/library/qv_world.h"

namespace {

void copyVec(qvVec* out, const float* v) { *out = qvVec_Set(v[0], v[1], v[2]); }

void clearWheelStates(PhysVehSim* veh) {
  std::memset(veh->wheels, 0, sizeof(veh->wheels));
  veh->wheelCount = 0;
}

}  // namespace

void PhysVehSim_Construct(PhysVehSim* veh) {
  std::memset(veh, 0, sizeof(*veh));
  qvVehicle_Construct(&veh->sim);
  veh->world = PHYS_ID_SERVER;
}

void PhysVehSim_Init(PhysVehSim* veh, const PhysVehSimParams* params, const PhysVehSimWheelDesc* wheels) {
  clearWheelStates(veh);
  veh->world = params->world;
  qvAxleDef axles[PHYS_VEH_SIM_MAX_AXLES];
  std::memset(axles, 0, sizeof(axles));
  const int32_t axleCount = params->axleCount;
  int32_t next = 0;
  bool fits = params->body != 0 && axleCount >= 1 && axleCount <= PHYS_VEH_SIM_MAX_AXLES && wheels;
  for (int32_t a = 0; fits && a < axleCount; ++a) {
    const int32_t count = params->axleWheelCounts[a];
    // The library refuses axles of other counts itself; only the copy into
    // its two slots must be bounded here.
    axles[a].wheelCount = count;
    if (count < 1 || count > QV_VEHICLE_WHEELS_PER_AXLE) continue;
    for (int32_t k = 0; k < count; ++k, ++next) {
      const PhysVehSimWheelDesc& d = wheels[next];
      qvWheelDef& w = axles[a].wheels[k];
      copyVec(&w.attachPoint, d.position);
      w.radius = d.radius;
      w.driveWeight = d.driven ? 1.0f : 0.0f;
      w.side = d.side;
      // The position is the wheel's centre: its ray starts at the top of the
      // wheel and reaches down by `reach` (the diameter and the travel).
      w.topOffset = d.radius;
      w.travel = d.reach - d.radius;
      w.stiffness = d.stiffness;
      w.damping = d.damping;
      w.lateralFriction = d.lateralFriction;
      w.longitudinalFriction = d.longitudinalFriction;
      w.steered = d.steer != 0.0f ? 1 : 0;
      w.steeringInverted = 0;
    }
  }
  qvVehicleDef def{};
  copyVec(&def.up, params->up);
  copyVec(&def.forward, params->forward);
  def.body = fits ? Phys_ToLib(params->body) : QV_NULL_HANDLE;
  def.rayFilter = {0xFFFFFFFFu, 0xFFFFFFFFu, 0};
  def.axles = axles;
  def.axleCount = fits ? axleCount : 0;
  Phys_LockWorld(veh->world);
  // The springs' rest lengths come from the world's gravity, which the
  // library world otherwise only receives at its next step: a vehicle made
  // before its world first stepped would get springs for no weight.
  if (Phys_WorldExists(veh->world)) {
    float g[3];
    Phys_GetGravity(veh->world, g);
    qvWorld_SetGravity(g_phys.worlds[veh->world].libWorld, Phys_Vec3(g));
  }
  // A set-up starts from the default record, so that a refused one leaves
  // nothing of an earlier one behind.
  qvVehicle_Construct(&veh->sim);
  qvVehicle_Init(&veh->sim, def, params->tuning);
  Phys_UnlockWorld(veh->world);
  // An inert simulation (refused) has no body and no wheels.
  veh->wheelCount = veh->sim.body == QV_NULL_HANDLE ? 0 : veh->sim.wheelCount;
}

void PhysVehSim_Step(PhysVehSim* veh, float seconds) {
  if (veh->wheelCount == 0 || seconds <= 0.0f) return;
  qvVehicle& sim = veh->sim;
  sim.throttle = veh->throttle;
  sim.reverse = veh->brake;
  sim.steering = veh->steer;
  sim.boost = veh->boost;
  sim.driveForce = veh->engineForce;
  sim.boostDriveForce = veh->boostForce;
  Phys_LockWorld(veh->world);
  qvVehicle_Step(&sim, seconds);
  Phys_UnlockWorld(veh->world);
  for (int32_t i = 0; i < veh->wheelCount; ++i) {
    const qvWheel& w = sim.wheels[i];
    PhysVehSimWheelState& s = veh->wheels[i];
    s.contact = w.contact;
    s.touchedBody = w.contact ? Phys_FromLib(w.groundBody) : 0;
    s.touchedPart = w.contact ? w.groundFeature : 0;
    s.suspensionLength = w.suspensionLength;
    // The length runs from the wheel's top (-radius) to the ray's end (its
    // travel, or half as far again as the rest length when that is longer).
    const float top = -w.topOffset;
    const float end = w.travel > 1.5f * w.restLength ? w.travel : 1.5f * w.restLength;
    s.suspensionMin = top;
    s.suspensionMax = end;
    float fraction = 0.0f;
    if (w.contact && end > top) {
      fraction = (end - w.suspensionLength) / (end - top);
      fraction = fraction < 0.0f ? 0.0f : (fraction > 1.0f ? 1.0f : fraction);
    }
    s.contactValue = fraction;
  }
}

bool PhysVehSim_RestoreState(PhysVehSim* veh, const PhysVehSim* saved) {
  const qvVehicle& from = saved->sim;
  if (saved->wheelCount != veh->wheelCount || from.wheelCount != veh->sim.wheelCount ||
      from.axleCount != veh->sim.axleCount)
    return false;
  const auto finite = [](std::initializer_list<float> values) {
    for (const float v : values)
      if (!std::isfinite(v)) return false;
    return true;
  };
  if (!finite({saved->throttle, saved->brake, saved->steer, saved->steerMagnitude, saved->engineForce,
               saved->boostForce, from.throttle, from.reverse, from.steering, from.averageSpin,
               from.averageSuspensionSpeed, from.throttleOutput, from.timeStep}) ||
      saved->assist > 1 || saved->boost > 1 || from.handbrake > 1 || from.boost > 1)
    return false;
  for (const float yaw : saved->wheelYaw)
    if (!std::isfinite(yaw)) return false;
  for (int32_t i = 0; i < from.axleCount; ++i)
    if (!finite({from.axles[i].antiRollImpulse})) return false;
  for (int32_t i = 0; i < from.wheelCount; ++i) {
    const qvWheel& w = from.wheels[i];
    if (w.contact > 1 || !finite({w.suspensionLength, w.suspensionImpulse, w.forwardImpulse, w.sideImpulse,
                                  w.gripFactor, w.suspensionSpeed, w.steeringAngle, w.rotationAngle, w.spinRate}))
      return false;
  }
  for (int32_t i = 0; i < saved->wheelCount; ++i) {
    const PhysVehSimWheelState& w = saved->wheels[i];
    if (w.contact > 1 || !finite({w.suspensionLength, w.suspensionMin, w.suspensionMax, w.contactValue})) return false;
  }

  veh->throttle = saved->throttle;
  veh->brake = saved->brake;
  veh->steer = saved->steer;
  veh->assist = saved->assist;
  veh->boost = saved->boost;
  veh->steerMagnitude = saved->steerMagnitude;
  veh->engineForce = saved->engineForce;
  veh->boostForce = saved->boostForce;
  std::memcpy(veh->wheelYaw, saved->wheelYaw, sizeof(veh->wheelYaw));
  for (int32_t i = 0; i < saved->wheelCount; ++i) {
    PhysVehSimWheelState w = saved->wheels[i];
    // A touched body is named by its handle, which the restored world
    // keeps; one it does not hold is no body at all.
    if (w.touchedBody && Phys_ObjHandleFromIndex(veh->world, Phys_ObjIndexFromHandle(veh->world, w.touchedBody)) !=
                             w.touchedBody)
      w.touchedBody = 0;
    veh->wheels[i] = w;
  }
  qvVehicle& to = veh->sim;
  to.throttle = from.throttle;
  to.reverse = from.reverse;
  to.steering = from.steering;
  to.handbrake = from.handbrake;
  to.boost = from.boost;
  to.driveForce = saved->engineForce;
  to.boostDriveForce = saved->boostForce;
  to.averageSpin = from.averageSpin;
  to.averageSuspensionSpeed = from.averageSuspensionSpeed;
  to.throttleOutput = from.throttleOutput;
  to.timeStep = from.timeStep;
  for (int32_t i = 0; i < from.axleCount; ++i) to.axles[i].antiRollImpulse = from.axles[i].antiRollImpulse;
  for (int32_t i = 0; i < from.wheelCount; ++i) {
    const qvWheel& w = from.wheels[i];
    qvWheel& t = to.wheels[i];
    t.contact = w.contact;
    t.suspensionLength = w.suspensionLength;
    t.suspensionImpulse = w.suspensionImpulse;
    t.forwardImpulse = w.forwardImpulse;
    t.sideImpulse = w.sideImpulse;
    t.gripFactor = w.gripFactor;
    t.suspensionSpeed = w.suspensionSpeed;
    t.steeringAngle = w.steeringAngle;
    t.rotationAngle = w.rotationAngle;
    t.spinRate = w.spinRate;
  }
  return true;
}
