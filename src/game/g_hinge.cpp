// The game's hinge pool.
#include "game/g_hinge.h"

#include <cmath>
#include <cstring>

#include "core/dvars/dvar.h"
#include "core/math/math_quat.h"

namespace {

// Simulates hinges in a fixed array, each as an angle and a speed about one axis. Creation claims
// a free record, impulses change only the speed, and the update turns speed into angle and runs
// the rest timer. Rotation and centre of mass are worked out from the angle on request.
Hinge g_hinges[HINGE_LIMIT];

constexpr float DEG_TO_RAD = 0.017453292f;
// A hinge turning slower than this (degrees a second) counts as resting.
constexpr float REST_SPEED = 1.0f;

// Looked up at each call, so a changed value counts from the next timer reset.
float autoDisableTime() {
  const dvar* d = Dvar_FindVar("phys_autoDisableTime");
  return d ? d->current.value : 0.9f;
}

}  // namespace

Hinge* Hinge_Create(const HingeDef* def, const void* preset, const float* centerOfMassOffset, float angleDegrees) {
  if (!def) return nullptr;
  for (Hinge& h : g_hinges) {
    if (h.inUse) continue;
    // Clears the last user's values: the speed starts at 0, and a null offset leaves the centre of
    // mass on the pivot.
    std::memset(&h, 0, sizeof(h));
    h.inUse = 1;
    h.def = def;
    h.preset = preset;
    std::memcpy(h.pivot, def->pivot, sizeof(h.pivot));
    std::memcpy(h.axis, def->axis, sizeof(h.axis));
    if (centerOfMassOffset) std::memcpy(h.centerOfMassOffset, centerOfMassOffset, sizeof(h.centerOfMassOffset));
    h.angle = angleDegrees;
    h.restTimer = autoDisableTime();
    return &h;
  }
  return nullptr;
}

void Hinge_AddImpulse(Hinge* hinge, const float* point, const float* impulse) {
  if (!hinge || !hinge->inUse) return;
  // With the pivot at the origin and axis (0,0,1), impulse (0,2,0) at (10,0,0) adds 20 to the
  // speed.
  const float r[3] = {point[0] - hinge->pivot[0], point[1] - hinge->pivot[1], point[2] - hinge->pivot[2]};
  const float torque[3] = {r[1] * impulse[2] - r[2] * impulse[1], r[2] * impulse[0] - r[0] * impulse[2],
                           r[0] * impulse[1] - r[1] * impulse[0]};
  hinge->angularVelocity += torque[0] * hinge->axis[0] + torque[1] * hinge->axis[1] + torque[2] * hinge->axis[2];
  // A push wakes it.
  hinge->restTimer = autoDisableTime();
}

void Hinge_GetRotation(const Hinge* hinge, float* outQuat) {
  AxisAngleToQuat(hinge->angle * DEG_TO_RAD, hinge->axis, outQuat);
}

void Hinge_GetCenterOfMass(const Hinge* hinge, float* out) {
  float q[4];
  Hinge_GetRotation(hinge, q);
  float turned[3];
  QuatTransform(q, hinge->centerOfMassOffset, turned);
  for (int32_t i = 0; i < 3; ++i) out[i] = hinge->pivot[i] + turned[i];
}

bool Hinge_IsAtRest(const Hinge* hinge) { return hinge && hinge->restTimer < 0.0f; }

void Hinge_Update(Hinge* hinge, float dt) {
  if (!hinge || !hinge->inUse) return;
  hinge->angle += hinge->angularVelocity * dt;
  // Slow time must be unbroken: one faster step refills the timer.
  if (std::fabs(hinge->angularVelocity) < REST_SPEED) hinge->restTimer -= dt;
  else hinge->restTimer = autoDisableTime();
}

void Hinge_Free(Hinge* hinge) {
  // Null or a pointer from outside the pool changes nothing; zeroing inUse lets Hinge_Create hand
  // the record out again.
  if (hinge >= g_hinges && hinge < g_hinges + HINGE_LIMIT) std::memset(hinge, 0, sizeof(*hinge));
}

void Hinge_ClearAll() { std::memset(g_hinges, 0, sizeof(g_hinges)); }

int32_t Hinge_Count() {
  int32_t n = 0;
  for (const Hinge& h : g_hinges) n += h.inUse ? 1 : 0;
  return n;
}
