// Water volumes of the client worlds: one kinematic sensor body per volume
// of the physics world map, and every step the buoyancy, flow drag,
// rotation drag and entry splashes of the dynamic bodies touching one.
#include "physics/engine/phys_water.h"

#include <cmath>
#include <cstring>

#include "collision/cm_contents.h"
#include "core/dvars/dvar.h"
#include "core/math/math_noise.h"
#include "core/math/math_vector.h"
#include "core/print.h"
#include "effects/fx_public.h"
#include "physics/engine/phys_collision.h"
#include "physics/engine/phys_local.h"
#include "physics/phys_game_hooks.h"
#include "physics/library/qv_body.h"
#include "physics/library/qv_contact.h"
#include "physics/library/qv_fixture.h"
#include "physics/library/qv_manifold.h"
#include "physics/library/qv_polytope.h"
#include "physics/library/qv_world.h"

namespace {

// Turns map water volumes into physics bodies and feeds their effect into the step as forces.
// Creation fills the world's compact list of water bodies, and destruction empties it. The step
// function walks that list, finds the top face of each polytope fixture, and follows the fixture's
// contact edges to the touching bodies. Forces and torques are only accumulated on those bodies,
// so they must be applied after the step's gravity is set and before the library step, with the
// world lock already held. Splash timing lives in each body's user data, so it is shared by all
// the water that body touches.
constexpr uint32_t WATER_CONTENTS = MASK_PHYSICS;

// The fields of a water preset the water reads, at their asset offsets.
struct WaterParams {
  float flow[3];
  float density;
  float linearDrag;
  float angularDrag;
  float waveHeight;
  float noiseScale;
  float turbulence;
  float smallSize;
  float largeSize;
  float slowSpeed;
  float fastSpeed;
  float surfaceSpeed;
  float surfaceFraction;
  // Compared with differences of the world's curTime, so it is in milliseconds.
  int32_t splashInterval;
  const FxEffectDef* effects[PHYS_WATER_EFFECT_COUNT];
};
// 15 floats and integers take 60 bytes, the effect count pads to 64 with splashInterval, and seven
// 8-byte pointers bring it to 120, which is 128 less the skipped 8.
static_assert(sizeof(WaterParams) == PHYS_WATER_PRESET_SIZE - 8);

WaterParams readPreset(const PhysWaterPreset* preset) {
  WaterParams p;
  std::memcpy(&p, reinterpret_cast<const uint8_t*>(preset) + 8, sizeof(p));
  return p;
}

PhysWaterVolume readVolume(const PhysWaterVolume* v) {
  PhysWaterVolume out;
  std::memcpy(&out, v, sizeof(out));
  return out;
}

qvWorld* libWorldOf(PhysWorldId world) { return qvWorld_Get(g_phys.worlds[world].libWorld); }

// Returns null for a slot that is not live, so callers must test the result before using it.
qvBody* bodyAtSlot(qvWorld* w, int32_t slot) {
  const qvIndexPool* p = &w->pools[QV_POOL_BODIES];
  return qvIndexPool_IsLive(p, slot) ? qvIndexPool_Get<qvBody>(p, slot) : nullptr;
}
qvFixture* fixtureAtSlot(qvWorld* w, int32_t slot) {
  const qvIndexPool* p = &w->pools[QV_POOL_FIXTURES];
  return qvIndexPool_IsLive(p, slot) ? qvIndexPool_Get<qvFixture>(p, slot) : nullptr;
}
qvContact* contactAtSlot(qvWorld* w, int32_t slot) {
  const qvIndexPool* p = &w->pools[QV_POOL_CONTACTS];
  return qvIndexPool_IsLive(p, slot) ? qvIndexPool_Get<qvContact>(p, slot) : nullptr;
}

void toFloats(qvVec v, float* out) { Phys_StoreVec3(v, out); }

// Clears the asleep bit and what a sleeping body must not keep.
void wake(qvBody* b) {
  // An awake body must return here untouched, or its velocity and the forces already gathered this
  // step would be wiped.
  if (!(b->flags & QV_BODY_ASLEEP)) return;
  b->flags = static_cast<uint8_t>(b->flags & ~QV_BODY_ASLEEP);
  b->sleepTime = 0.0f;
  b->linearVelocity = qvVec_Zero();
  b->angularVelocity = qvVec_Zero();
  b->force = qvVec_Zero();
  b->torque = qvVec_Zero();
}

void playAt(const FxEffectDef* def, const float* origin, const float* normal) {
  float axis[3][3];
  for (int i = 0; i < 3; ++i) axis[0][i] = normal[i];
  MakeNormalVectors(axis[0], axis[1], axis[2]);
  int32_t (*time)() = Phys_GetClientGameHooks()->time;
  FX_PlayOrientedEffect(0, def, time ? time() : 0, origin, axis);
}

// The plane of a fluid's top face. With n = (0, 0, 1) and h = 64, a point at height 60 lies 4
// units below the still surface.
struct Surface {
  qvVec n;   // up, out of the fluid
  float h;   // n . p of the still surface
};

// The push of the water on one touching body (the other side of a
// contact); false when the body is not in the water at all.
void applyToBody(PhysWorldId world, const PhysWorld& pw, const WaterParams& wp, const Surface& s, qvVec up,
                 float g, qvWorld* w, qvContact* contact, const qvFixture* other) {
  qvBody* b = bodyAtSlot(w, other->body);
  if (!b || qvBody_Kind(b) != QV_BODY_DYNAMIC || !other->shape) return;
  const qvShape* shape = other->shape;
  if (shape->type == QV_SHAPE_TRIANGLE || shape->type == QV_SHAPE_MESH) return;

  const float t = static_cast<float>(pw.curTime);
  float pos[3], noise[3] = {0.0f, 0.0f, 0.0f};
  toFloats(b->transform.p, pos);
  // A preset without a noise period has a still field.
  if (wp.noiseScale != 0.0f) {
    float p[3];
    // The sample point shifts with time along the flow, so the pattern changes even for a body at
    // rest. With position 100, flow 0.05, time 2000 and scale 50 the coordinate is (100 + 100) /
    // 50 = 4.
    for (int i = 0; i < 3; ++i) p[i] = (pos[i] + t * wp.flow[i]) / wp.noiseScale;
    PerlinNoiseVec3(p, noise);
  }
  // The third noise component moves the surface up or down for this body only; the same sample
  // later supplies the turbulence.
  const float offset = s.h + wp.waveHeight * noise[2];
  qvVec centroid = qvVec_Zero();
  const float v = qvVec_X(shape->ComputeSubmergedVolume(&centroid, b->transform, s.n, qvVec_Splat(offset)));
  // Written as a negation so that a NaN volume leaves here too, before it can reach the body's
  // force.
  if (!(v > 0.0f)) return;
  const float total = qvVec_X(shape->GetVolume());
  // Submerged share of the body: 30 of 120 units of volume gives 0.25. A shape without volume
  // counts as fully submerged, which avoids the division by zero.
  const float phi = total > 0.0f ? v * qvVec_X(qvVec_RcpNewton(qvVec_Splat(total))) : 1.0f;
  const float m = b->mass;
  const qvVec c = b->sweep.c;
  const qvVec lin = b->linearVelocity, ang = b->angularVelocity;

  const qvVec flow = Phys_Vec3(wp.flow);
  const float flowSpeed = std::sqrt(qvVec_LengthSq3f(flow));
  const qvVec u = qvVec_Add(flow, qvVec_Scale(Phys_Vec3(noise), flowSpeed * wp.turbulence));
  const qvVec arm = qvVec_Sub(centroid, c);
  // Velocity of the body at the centre of its submerged part, so a spinning body is dragged by how
  // that point moves and not by its centre of mass alone.
  const qvVec vC = qvVec_Add(lin, qvVec_Cross(ang, arm));

  // Scaling by mass makes the resulting acceleration independent of it: a velocity difference of
  // 40, a drag of 2 and a share of 0.25 give 20 for a light or a heavy body.
  const qvVec drag = qvVec_Scale(qvVec_Sub(u, vC), wp.linearDrag * m * phi);
  const qvVec force = qvVec_Add(drag, qvVec_Scale(up, wp.density * g * v));
  wake(b);
  b->force = qvVec_Add(b->force, force);
  // The force acts at the submerged centroid, so an off-centre push also turns the body, which is
  // what rights or rolls a floating one.
  b->torque = qvVec_Add(b->torque, qvVec_Cross(arm, force));
  const float area = qvVec_X(shape->GetSurfaceArea());
  // The submerged share enters squared, so a half-submerged body gets a quarter of the full spin
  // drag.
  const qvVec spinDrag = qvVec_Scale(ang, -wp.angularDrag * m * phi * phi * area);
  wake(b);
  b->torque = qvVec_Add(b->torque, spinDrag);

  // Splashes: at most one per contact and step, one per body and interval.
  PhysBodyUserData* ud = static_cast<PhysBodyUserData*>(b->userData);
  // Without user data there is nowhere to keep the splash time; the forces above still apply.
  if (!ud) return;
  const int32_t now = pw.curTime;
  if (now - ud->lastSplashTime < wp.splashInterval) {
    // The world clock can be set back. With a stamp of 9000, a time of 1000 and an interval of
    // 500, the stamp drops to 1000 and splashes resume at 1500 instead of after 9000.
    if (now < ud->lastSplashTime) ud->lastSplashTime = now;
    return;
  }
  float n[3], cF[3];
  toFloats(s.n, n);
  toFloats(centroid, cF);
  // Positive when the submerged part moves down into the fluid, against the surface normal.
  const float entry = -qvVec_Dot3f(vC, s.n);
  const float size = qvVec_X(shape->GetProjectedArea(s.n));
  // Sizes equal to either limit count as medium.
  const int32_t sizeClass = size < wp.smallSize ? 0 : (size > wp.largeSize ? 2 : 1);
  bool played = false;
  for (int32_t mi = 0; mi < contact->manifoldCount && !played; ++mi) {
    const qvManifold& mf = contact->manifolds[mi];
    for (int32_t p = 0; p < mf.pointCount && !played; ++p) {
      if (!mf.points[p].isNew) continue;
      int32_t speedClass = -1;
      if (entry > wp.fastSpeed)
        speedClass = 1;
      else if (entry > wp.slowSpeed)
        speedClass = 0;
      if (speedClass < 0) continue;
      // Slow and fast sit side by side per size: large and fast gives 2 * 2 + 1 = 5, just before
      // the surface effect at 6.
      const FxEffectDef* def = wp.effects[sizeClass * 2 + speedClass];
      if (!def) continue;
      playAt(def, cF, n);
      played = true;
    }
    if (played) break;
    const FxEffectDef* surface = wp.effects[PHYS_WATER_EFFECT_SURFACE];
    // Reached only when no entry splash played. It asks for a body still mostly out of the water
    // by the preset's fraction, and needs no new contact point.
    if (surface && v <= wp.surfaceFraction * total && -qvVec_Dot3f(lin, s.n) > wp.surfaceSpeed) {
      // Lifts the effect from the centroid to the still surface along the normal: height 64 and a
      // centroid at 60 give a rise of 4.
      const float rise = s.h - qvVec_Dot3f(s.n, centroid);
      float at[3];
      for (int i = 0; i < 3; ++i) at[i] = cF[i] + rise * n[i];
      playAt(surface, at, n);
      played = true;
    }
  }
  // Stamped only when something played, so a contact too slow to splash does not use up the
  // interval.
  if (played) ud->lastSplashTime = now;
  (void)world;
}

void applyWater(PhysWorldId world, const PhysWaterBody& wb) {
  const PhysWorld& pw = g_phys.worlds[world];
  qvWorld* w = libWorldOf(world);
  qvWorld* bw = nullptr;
  const qvBody* water = qvBody_Resolve(Phys_ToLib(wb.body), &bw);
  if (!w || !water || bw != w || !wb.preset) return;
  // Read afresh on each call, so a changed preset takes effect at the next step.
  const WaterParams wp = readPreset(wb.preset);
  const float g = std::fabs(g_physDvars.gravity->current.value);
  const float gravSq = qvVec_LengthSq3f(w->gravity);
  // Without gravity the surface still faces away from the world's down.
  const qvVec up = gravSq > 1.17549435e-35f ? qvVec_Neg(qvVec_Normalize3(w->gravity))
                                            : qvVec_Neg(Phys_Vec3(pw.gravityDir));

  for (int32_t f = water->firstFixture; f >= 0;) {
    qvFixture* fx = fixtureAtSlot(w, f);
    if (!fx) break;
    // Advance before the checks below, since their continue would otherwise loop on the same
    // fixture forever.
    f = fx->next;
    if (!fx->shape || fx->shape->type != QV_SHAPE_POLYTOPE) continue;
    const qvPolytope* poly = static_cast<const qvPolytope*>(fx->shape);
    qvVec top;
    const int32_t vertex = qvPolytope_GetSupport(poly, &top, up);
    const int32_t face = qvPolytope_GetSupportFace(poly, up, vertex);
    if (face < 0) continue;
    Surface s;
    s.n = qvVec_Set(qvVec_Lane(poly->planes[face], 0), qvVec_Lane(poly->planes[face], 1),
                    qvVec_Lane(poly->planes[face], 2), 0.0f);
    // Only the position is added, and the plane normal is used as it is, because water bodies are
    // created with the identity rotation.
    s.h = qvVec_Dot3f(s.n, qvVec_Add(water->transform.p, top));

    for (uint32_t edge = static_cast<uint32_t>(fx->firstContactEdge); edge != QV_NO_EDGE;) {
      qvContact* c = contactAtSlot(w, qvContactEdge_Contact(edge));
      if (!c) break;
      const uint32_t side = qvContactEdge_Side(edge);
      edge = qvContact_NextEdge(c, side);
      if (!(c->flags & QV_CONTACT_TOUCHING)) continue;
      // A contact has two sides, 0 and 1; flipping the bit of the water's side gives the other
      // fixture.
      const qvFixture* other = fixtureAtSlot(w, qvContact_Fixture(c, side ^ 1u));
      if (other) applyToBody(world, pw, wp, s, up, g, w, c, other);
    }
  }
}

}  // namespace

void Phys_CreateWaterBodies(PhysWorldId world) {
  if (!Phys_IsClientWorld(world) || !Phys_WorldExists(world)) return;
  PhysWorld& pw = g_phys.worlds[world];
  const PhysWorldMapView& map = g_phys.map;
  uint32_t count = map.waterCount;
  if (count > static_cast<uint32_t>(PHYS_MAX_WATER_BODIES)) {
    // Each client world runs this for the same map, so warning from a single world keeps the
    // message from repeating.
    if (world == PHYS_ID_CLIENT_ENTS)
      Com_PrintWarning(CON_CHANNEL_SYSTEM, "Phys_CreateWaterBodies: '%s' has %u water volumes; only the first %d flow\n",
                       map.name ? map.name : "", count, PHYS_MAX_WATER_BODIES);
    count = PHYS_MAX_WATER_BODIES;
  }
  pw.waterCount = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const PhysWaterVolume* at = map.waters + i;
    const PhysWaterVolume vol = readVolume(at);
    // A volume naming no brush model or no preset has no water to give.
    if (!vol.preset || vol.brushModel >= map.brushModelCount) continue;
    PhysObjDesc desc;
    std::memset(&desc, 0, sizeof(desc));
    desc.kind = PHYS_BODY_KINEMATIC;
    for (int k = 0; k < 3; ++k) desc.origin[k] = vol.origin[k];
    desc.quat[3] = 1.0f;
    desc.contents = WATER_CONTENTS;
    desc.surfaceType = PHYS_SURFACE_NONE;
    desc.sleepingAllowed = 1;
    desc.asleep = 1;
    desc.active = 1;
    const PhysObjHandle h = Phys_ObjCreateFromDesc(world, &desc, false);
    if (!h) continue;
    Phys_ObjSetBrushModelCollision(world, h, vol.brushModel, 1, false);
    // Skipped volumes leave no gap: if volume 1 of 0, 1, 2 has no preset, entries 0 and 1 hold
    // volumes 0 and 2. An index here is therefore not a volume index.
    PhysWaterBody& wb = pw.waterBodies[pw.waterCount++];
    std::memset(&wb, 0, sizeof(wb));
    wb.preset = vol.preset;
    // Points into the map's own array, not at the local copy, which ends with this iteration.
    wb.volume = at;
    wb.body = h;
    wb.entity = PHYS_WATER_NO_ENTITY;
  }
}

void Phys_DestroyWaterBodies(PhysWorldId world) {
  if (!Phys_IsValidWorldId(world)) return;
  PhysWorld& pw = g_phys.worlds[world];
  // A count beyond the array is treated as zero, so nothing past its end is read or destroyed.
  const uint32_t n = pw.waterCount <= static_cast<uint32_t>(PHYS_MAX_WATER_BODIES) ? pw.waterCount : 0;
  for (uint32_t i = 0; i < n; ++i) {
    Phys_LockWorld(world);
    Phys_ObjDestroy(world, pw.waterBodies[i].body);
    Phys_UnlockWorld(world);
    std::memset(&pw.waterBodies[i], 0, sizeof(pw.waterBodies[i]));
  }
  pw.waterCount = 0;
}

// Takes no lock itself; stepWorld calls it with the lock held, after setting gravity, which
// decides the up direction used here.
void Phys_ApplyWaterBodies(PhysWorldId world) {
  if (!Phys_IsClientWorld(world) || !Phys_WorldExists(world)) return;
  const PhysWorld& pw = g_phys.worlds[world];
  const uint32_t n = pw.waterCount <= static_cast<uint32_t>(PHYS_MAX_WATER_BODIES) ? pw.waterCount : 0;
  for (uint32_t i = 0; i < n; ++i) applyWater(world, pw.waterBodies[i]);
}
