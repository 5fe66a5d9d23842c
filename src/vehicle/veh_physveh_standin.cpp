// Recording stand-in of the physics vehicles: a pool of records that keep
// the pose they are given and answer it back.
#include <cstring>

#include "core/error.h"
#include "vehicle/veh_physveh.h"
#include "vehicle/veh_physveh_standin.h"
#include "vehicle/veh_record.h"

// Keeps each vehicle as a plain record in a static pool, with no physics body behind it.
// PhysVeh_Create hands out a free slot, the setters write into its state, and the getters copy
// that state back. PhysVeh_StandInState exposes the same state for direct reading and writing, so
// a test can plant an answer or check what was asked. One-shot switches make the next creation or
// set-up fail.
struct PhysVehicle {
  bool inUse;
  PhysVehStandInState state;
};

namespace {

// Static storage starts zeroed, so all records are free and both switches are off before
// PhysVeh_InitPool runs. That function clears the records but leaves the switches as they are.
struct StandIn {
  PhysVehicle pool[VEH_MAX_VEHICLES];
  bool failCreate;
  bool failSetup;
};
StandIn g_standIn;

}  // namespace

void PhysVeh_InitPool() {
  for (PhysVehicle& pv : g_standIn.pool) pv = PhysVehicle{};
}

PhysVehicle* PhysVeh_Create(const float* origin, const float* angles, int32_t, int32_t, const VehiclePhysDef*,
                            const GraphFloat*) {
  if (g_standIn.failCreate) {
    // Cleared as it fires, so one request fails exactly one creation and the next call works
    // again.
    g_standIn.failCreate = false;
    return nullptr;
  }
  for (PhysVehicle& pv : g_standIn.pool) {
    if (pv.inUse) continue;
    // Wiped on reuse, so counters and flags of an earlier vehicle do not leak into the new one.
    pv = PhysVehicle{};
    pv.inUse = true;
    std::memcpy(pv.state.origin, origin, sizeof(pv.state.origin));
    std::memcpy(pv.state.angles, angles, sizeof(pv.state.angles));
    // A new vehicle answers as awake with four wheels down until a test writes something else into
    // its state.
    pv.state.awake = true;
    pv.state.wheelsTouching = 4;
    return &pv;
  }
  return nullptr;
}

void PhysVeh_Destroy(PhysVehicle* pv) {
  if (pv) *pv = PhysVehicle{};
}

// One bit per wheel: wheels 0 and 3 leave 1 + 8 = 9, and setting a wheel twice changes nothing.
void PhysVeh_SetWheel(PhysVehicle* pv, int32_t wheel, const float*) { pv->state.wheelsSet |= 1 << wheel; }
void PhysVeh_SetSteerLimits(PhysVehicle* pv, float a, float b) {
  pv->state.steerLimits[0] = a;
  pv->state.steerLimits[1] = b;
}
void PhysVeh_SetFlag40(PhysVehicle* pv) { pv->state.flags |= 0x40; }
void PhysVeh_SetFlag100(PhysVehicle* pv) { pv->state.flags |= 0x100; }
void PhysVeh_SetFlag200(PhysVehicle* pv) { pv->state.flags |= 0x200; }
void PhysVeh_SetFlag400(PhysVehicle* pv) { pv->state.flags |= 0x400; }

bool PhysVeh_Setup(PhysVehicle*) {
  if (!g_standIn.failSetup) return true;
  // The refusal is spent here and the record stays in use; releasing it is left to the caller.
  g_standIn.failSetup = false;
  return false;
}

void PhysVeh_SetAnimScripted(PhysVehicle* pv, bool animScripted) { pv->state.animScripted = animScripted; }
bool PhysVeh_IsAwake(const PhysVehicle* pv) { return pv->state.awake; }

// Only counts the step and keeps its length. The wheel arrays are left untouched, so callers must
// not expect values in them.
void PhysVeh_Update(PhysVehicle* pv, float dt, uint32_t*, float*) {
  ++pv->state.updates;
  pv->state.lastStep = dt;
}

void PhysVeh_Teleport(PhysVehicle* pv, const float* origin, const float* angles, const float* velocity,
                      const float*) {
  std::memcpy(pv->state.origin, origin, sizeof(pv->state.origin));
  std::memcpy(pv->state.angles, angles, sizeof(pv->state.angles));
  std::memcpy(pv->state.velocity, velocity, sizeof(pv->state.velocity));
  // Counted apart from the pose, so a teleport to the same place can still be noticed. The angular
  // rates are dropped.
  ++pv->state.teleports;
}

void PhysVeh_UpdateAcceleration(PhysVehicle*, float) {}

// The clamp request is ignored; the stored velocity comes back unchanged.
void PhysVeh_GetState(const PhysVehicle* pv, float* origin, float* angles, float* velocity, bool) {
  std::memcpy(origin, pv->state.origin, sizeof(pv->state.origin));
  std::memcpy(angles, pv->state.angles, sizeof(pv->state.angles));
  std::memcpy(velocity, pv->state.velocity, sizeof(pv->state.velocity));
}

void PhysVeh_GetLocalVelocity(const PhysVehicle* pv, float* out) {
  std::memcpy(out, pv->state.localVelocity, sizeof(pv->state.localVelocity));
}
void PhysVeh_GetLocalAcceleration(const PhysVehicle* pv, float* out) {
  std::memcpy(out, pv->state.localAcceleration, sizeof(pv->state.localAcceleration));
}
int32_t PhysVeh_GetWheelsTouching(const PhysVehicle* pv) { return pv->state.wheelsTouching; }

PhysVehStandInState* PhysVeh_StandInState(PhysVehicle* pv) { return pv ? &pv->state : nullptr; }
int32_t PhysVeh_StandInLiveCount() {
  int32_t n = 0;
  for (const PhysVehicle& pv : g_standIn.pool) n += pv.inUse ? 1 : 0;
  return n;
}
void PhysVeh_StandInFailNextCreate() { g_standIn.failCreate = true; }
void PhysVeh_StandInFailNextSetup() { g_standIn.failSetup = true; }
