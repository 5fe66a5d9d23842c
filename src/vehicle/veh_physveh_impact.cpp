// Physics vehicles pushed from outside: turning the car into a free rigid
// body, the launch of a crash, impulses at points, and the collision and
// contact notifies scripts hear.
#include <algorithm>
#include <cmath>
#include <cfloat>
#include <cstring>

#include "bgame/bg_helpers.h"
#include "core/dvars/dvar.h"
#include "database/records/db_records.h"
#include "game/g_entity.h"
#include "game/g_public.h"
#include "game/g_random.h"
#include "physics/engine/phys_impulse.h"
#include "physics/engine/phys_object.h"
#include "script/scr_stack.h"
#include "script/scr_vm.h"
#include "vehicle/veh_contact.h"
#include "vehicle/veh_physveh.h"

namespace {

// Outside pushes reach the vehicle body here, and some of them end its life as a car.
// PhysVeh_Collide runs PhysVeh_Launch, which first calls PhysVeh_MakeFreeBody; the free-body flag
// set there stops later collisions from launching it again. The plain impulse functions push the
// body without changing that state, while PhysVeh_ApplyDirectedImpulse frees it first. Bad
// pointers and non-finite impulses are dropped before they reach the physics world.
constexpr PhysWorldId S = PHYS_ID_SERVER;
// The launch direction: the horizontal travel tilted 4.4 degrees up.
constexpr float LAUNCH_HORIZONTAL = 0.99704176f;
constexpr float LAUNCH_UP = 0.0768618f;

float dvarFloat(const char* name, float fallback) {
  const dvar* d = Dvar_FindVar(name);
  return d ? d->current.value : fallback;
}
float defFloat(const PhysVehicle* pv, size_t offset) { return PhysVeh_DefFloat(pv->block, offset); }
const PhysPreset* presetOf(const PhysVehicle* pv) { return pv->block ? pv->block->physPreset : nullptr; }
// Without a definition block or a preset the impact scale is 0.
float presetImpact(const PhysVehicle* pv) {
  const PhysPreset* p = presetOf(pv);
  return p ? p->bulletForceScale : 0.0f;
}
bool finite3(const float* v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

GameEntity* entityOf(const PhysVehicle* pv) {
  // Entity number 0 counts as no entity here, as do negative numbers.
  if (pv->entnum <= 0) return nullptr;
  GameEntity* ent = G_GetEntity(static_cast<uint32_t>(pv->entnum));
  return ent && ent->inUse ? ent : nullptr;
}

// The collision scale the body was built with.
float collisionScale(const PhysVehicle* pv) {
  float s = 1.0f - defFloat(pv, PHYSVEH_DEF_SCALE_COMPLEMENT);
  // The negated test also catches NaN. The floor keeps the 1 / scale taken in PhysVeh_MakeFreeBody
  // finite.
  if (!(s >= FLT_MIN)) s = FLT_MIN;
  if (s > FLT_MAX) s = FLT_MAX;
  return s;
}

}  // namespace

void PhysVeh_MakeFreeBody(PhysVehicle* pv) {
  // The flag test makes this a one-time change; a second pass would scale the inertia again.
  if (!pv || !pv->body || (pv->flags & PHYSVEH_FLAG_FREE_BODY)) return;
  // Undoes the collision scale: a complement of 0.25 gives a scale of 0.75, so the inertia grows
  // by 1.33.
  Phys_ObjScaleInertia(S, pv->body, 1.0f / collisionScale(pv));
  const PhysPreset* preset = presetOf(pv);
  if (preset) {
    const float mass = preset->mass * defFloat(pv, PHYSVEH_DEF_FREE_MASS);
    // A zero or negative product leaves the body's present mass in place.
    if (mass > 0.0f) Phys_ObjSetMass(S, pv->body, mass);
  }
  pv->flags = (pv->flags & ~PHYSVEH_FLAG_HELD) | PHYSVEH_FLAG_FREE_BODY;
}

void PhysVeh_Launch(PhysVehicle* pv) {
  if (!pv || !pv->body) return;
  PhysVeh_MakeFreeBody(pv);
  float com[3], pos[3], v[3];
  Phys_ObjGetCenterOfMass(S, pv->body, com);
  Phys_ObjGetPosition(S, pv->body, pos);
  Phys_ObjGetLinearVelocity(S, pv->body, v);
  // Used as it stands when there is almost no horizontal travel to follow, which also avoids
  // dividing by a tiny h. Otherwise velocity (300, 400, 0) gives about (0.598, 0.798, 0.077).
  float dir[3] = {1.0f, 0.0f, LAUNCH_UP};
  const float h = std::sqrt(v[0] * v[0] + v[1] * v[1]);
  if (h >= 0.001f) {
    dir[0] = v[0] / h * LAUNCH_HORIZONTAL;
    dir[1] = v[1] / h * LAUNCH_HORIZONTAL;
  }
  float bounds[6] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  const float top = G_ModelHasBounds(pv->modelIndex, bounds) ? bounds[2] + bounds[5] : 0.0f;
  // The push lands off the centre of mass, above it for a tall model. With top 60 and the centre
  // 20 above the origin, the point is 60 - 10 = 50 higher than the centre.
  const float point[3] = {com[0], com[1], com[2] + (top - std::fabs(pos[2] - com[2]) * 0.5f)};
  const float speed = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  // Speed beyond the vehicle's limit adds no strength. The mass is read after the body was freed,
  // so it is the free-body mass.
  const float strength =
      std::min(speed, pv->maxSpeed) * Phys_ObjGetMass(S, pv->body) * defFloat(pv, PHYSVEH_DEF_LAUNCH);
  Phys_ObjBulletImpact(S, pv->body, point, dir, strength, presetImpact(pv));
}

void PhysVeh_Collide(PhysVehicle* pv, const float* point) {
  // Held vehicles ignore collisions, and a vehicle already freed gets neither a second launch nor
  // another notify.
  if (!pv || (pv->flags & (PHYSVEH_FLAG_FREE_BODY | PHYSVEH_FLAG_HELD))) return;
  PhysVeh_Launch(pv);
  GameEntity* ent = entityOf(pv);
  if (!ent) return;
  if (!Scr_IsSystemActive()) {
    Scr_Notify(ent, ScrString_InternConst("veh_collision"), 0);
    return;
  }
  float v[3];
  Phys_ObjGetLinearVelocity(S, pv->body, v);
  for (float& c : v) c /= PHYSVEH_MPH_TO_IPS;
  // Pushed point first: scripts receive the velocity, then the point.
  Scr_AddVector(point);
  Scr_AddVector(v);
  Scr_Notify(ent, ScrString_InternConst("veh_collision"), 2);
}

void PhysVeh_ApplyImpulseAtPoint(PhysVehicle* pv, const float* impulse, const float* point) {
  if (!pv || !pv->body || !impulse) return;
  float j[3] = {impulse[0], impulse[1], impulse[2]};
  if (pv->flags & PHYSVEH_FLAG_FREE_BODY) {
    const float k = defFloat(pv, PHYSVEH_DEF_FREE_MASS);
    // The preset mass was multiplied by the same factor, so the velocity change stays that of the
    // preset mass: 1000 on 2000 and, with factor 0.5, 500 on 1000 both give 0.5.
    for (float& c : j) c *= k;
  }
  float at[3];
  if (point) {
    std::memcpy(at, point, sizeof(at));
  } else {
    // Near the centre of mass, so an explosion also spins the body.
    const float k = dvarFloat("physVeh_explodeSpinScale", 3.0f);
    Phys_ObjGetCenterOfMass(S, pv->body, at);
    at[0] += k * G_RandomFloatRange(-1.0f, 1.0f);
    at[1] += k * G_RandomFloatRange(-1.0f, 1.0f);
    // The height offset is drawn from 0 upwards, so the point is not below the centre of mass; a
    // scale of 0 hits the centre itself.
    at[2] += k * G_RandomFloatRange(0.0f, 1.0f);
  }
  if (!finite3(j) || !finite3(at)) return;
  Phys_ObjAddImpulse(S, pv->body, at, j);
}

void PhysVeh_ApplyDirectedImpulse(PhysVehicle* pv, const float* impulse, float spread) {
  if (!pv || !pv->body || !impulse || !finite3(impulse)) return;
  PhysVeh_MakeFreeBody(pv);
  float at[3];
  Phys_ObjGetCenterOfMass(S, pv->body, at);
  if (spread != 0.0f) {
    float r[3] = {G_Random(), G_Random(), G_Random()};
    // Dividing by the length puts the point exactly spread away from the centre of mass, whatever
    // numbers were drawn.
    const float len = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
    if (len > 0.0f)
      for (int i = 0; i < 3; ++i) at[i] += r[i] / len * spread;
  }
  const float strength = std::sqrt(impulse[0] * impulse[0] + impulse[1] * impulse[1] + impulse[2] * impulse[2]);
  // Tested after the body was freed, so a zero impulse still turns the vehicle into a free body.
  if (!(strength > 0.0f)) return;
  const float dir[3] = {impulse[0] / strength, impulse[1] / strength, impulse[2] / strength};
  Phys_ObjBulletImpact(S, pv->body, at, dir, strength, presetImpact(pv));
}

void PhysVeh_ApplyLinearImpulse(PhysVehicle* pv, const float* impulse, const float* point) {
  if (!pv || !pv->body || !impulse || !point || !finite3(impulse) || !finite3(point)) return;
  Phys_ObjAddImpulse(S, pv->body, point, impulse);
}

void PhysVeh_ApplyAngularImpulse(PhysVehicle* pv, const float* impulse) {
  if (!pv || !pv->body || !impulse || !finite3(impulse)) return;
  Phys_ObjAddAngularImpulse(S, pv->body, impulse);
}

void PhysVeh_NotifyContact(PhysVehicle* pv, GameEntity* other, const float* point, const float* normal, float impulse,
                           float speed, int32_t surfaceType) {
  if (!pv || !point || !normal) return;
  // Light touches stay silent: with the fallback, 59 sends nothing and 60 does. A NaN impulse
  // fails the test too.
  if (!(impulse >= dvarFloat("physVeh_minContactImpulse", 60.0f))) return;
  GameEntity* ent = entityOf(pv);
  if (!ent) return;
  if (!Scr_IsSystemActive()) {
    Scr_Notify(ent, ScrString_InternConst("veh_contact"), 0);
    return;
  }
  // The normal carries two magnitudes to scripts, contact speed here and impulse below; each
  // vector's length is the value when the normal is a unit vector.
  const float n1[3] = {normal[0] * speed, normal[1] * speed, normal[2] * speed};
  const float n2[3] = {normal[0] * impulse, normal[1] * impulse, normal[2] * impulse};
  // Pushed surface first: the other entity is the first argument.
  Scr_AddString(surfaceType == 0 ? "none" : BG_GetSurfaceTypeName(surfaceType));
  Scr_AddVector(n1);
  Scr_AddVector(n2);
  Scr_AddVector(point);
  // An undefined value takes the place of a missing entity, because the notify counts five
  // arguments either way.
  if (other && other->inUse)
    Scr_AddEntity(other);
  else
    Scr_AddUndefined();
  Scr_Notify(ent, ScrString_InternConst("veh_contact"), 5);
}
