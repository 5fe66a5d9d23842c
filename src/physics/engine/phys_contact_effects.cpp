// Contact effects: what a world's contact reports mean to the game.
#include "physics/engine/phys_contact_effects.h"

#include <cmath>

#include "physics/engine/phys_local.h"
#include "physics/phys_game_hooks.h"
#include "physics/library/qv_body.h"
#include "physics/library/qv_fixture.h"
#include "physics/library/qv_polytope.h"
#include "physics/library/qv_world.h"

namespace {

// The address of a listener is its identity: OnContact works out its world from it, so only
// elements of this array may be registered with a library world.
PhysContactEffects listeners[PHYS_ID_COUNT];

// The material is the low byte of a 16-bit entry; the high byte is dropped, so 0x0209 reads as
// material 9.
uint8_t lowByte(const uint16_t* entries, int32_t index) { return static_cast<uint8_t>(entries[index] & 0xFF); }

// Without a face table the answer is 0 even for a vertex, because that test comes before the
// vertex table is looked at. An index past its table also gives 0. An edge has no entry of its
// own: half-edge 5 lying on face 2 reads face entry 2.
uint8_t polytopeMaterial(const qvPolytope* p, uint8_t feature, uint8_t kind) {
  const qvPolytopeData* d = p->shared;
  if (!d || !d->faceMaterials) return 0;
  switch (kind) {
    case QV_FEATURE_FACE:
      return feature < d->faceCount ? lowByte(d->faceMaterials, feature) : 0;
    case QV_FEATURE_EDGE: {
      if (feature >= d->halfEdgeCount) return 0;
      const uint8_t face = d->halfEdges[feature].face;
      return face < d->faceCount ? lowByte(d->faceMaterials, face) : 0;
    }
    case QV_FEATURE_VERTEX:
      return d->vertexMaterials && feature < d->vertexCount ? lowByte(d->vertexMaterials, feature) : 0;
    default:
      return 0;
  }
}

// What OnContact needs of one body in the contact. ud can be null, so it is tested before each
// use.
struct Side {
  qvHandle body;
  PhysBodyUserData* ud;
  const qvShape* shape;
};

Side sideOf(qvHandle fixture) {
  Side s;
  s.body = qvFixture_GetBody(fixture);
  s.ud = static_cast<PhysBodyUserData*>(qvBody_GetUserData(s.body));
  s.shape = qvFixture_GetShape(fixture);
  return s;
}

}  // namespace

PhysContactEffects* Phys_GetContactListener(PhysWorldId world) { return &listeners[world]; }

// Takes the library world from the engine's record, so libWorld must be filled in before this is
// called.
void Phys_RegisterContactListener(PhysWorldId world) {
  qvWorld_SetContactListener(g_phys.worlds[world].libWorld, &listeners[world]);
}

uint8_t Phys_GetContactMaterial(const qvShape* shape, uint8_t feature, uint8_t kind, uint32_t triangle) {
  if (!shape) return 0;
  if (shape->type == QV_SHAPE_POLYTOPE) return polytopeMaterial(static_cast<const qvPolytope*>(shape), feature, kind);
  if (shape->type == QV_SHAPE_MESH)
    return static_cast<uint8_t>(static_cast<const qvMesh*>(shape)->GetTriangleMaterial(static_cast<int32_t>(triangle)));
  return 0;
}

// Works in two passes: the first finds the materials and the strongest new point, the second calls
// the per-point callbacks. The effects that happen once per report follow, then the jitter.
void PhysContactEffects::OnContact(const qvContactReport& report) {
  const PhysWorldId world = static_cast<PhysWorldId>(this - listeners);
  const PhysWorld& w = g_phys.worlds[world];
  const Side sides[2] = {sideOf(report.fixtureA), sideOf(report.fixtureB)};
  float normal[3];
  Phys_StoreVec3(report.normal, normal);

  // Clamped because materials has room for QV_MANIFOLD_POINTS entries.
  const int32_t count = report.pointCount < QV_MANIFOLD_POINTS ? report.pointCount : QV_MANIFOLD_POINTS;
  uint8_t materials[QV_MANIFOLD_POINTS][2];
  float strength = 0.0f, strongestVelocity = 0.0f;
  float strongest[3] = {0.0f, 0.0f, 0.0f};
  uint8_t strongestMaterial = 0;
  for (int32_t i = 0; i < count; ++i) {
    const qvContactReportPoint& p = report.points[i];
    const qvContactFeature& f = p.feature.feature;
    materials[i][0] = Phys_GetContactMaterial(sides[0].shape, f.indexA, f.kindA, p.feature.triangle);
    materials[i][1] = Phys_GetContactMaterial(sides[1].shape, f.indexB, f.kindB, p.feature.triangle);
    // Impacts are heard only in the step a point appears.
    const float impulse = std::fabs(p.normalImpulse);
    // An old point with impulse 8 beside new ones of 3 and 5 gives strength 5. With no new point,
    // or only zero impulses, strength stays 0 and the block for impacts is skipped.
    if (impulse > strength && (p.flags & QV_REPORT_POINT_NEW)) {
      strength = impulse;
      Phys_StoreVec3(p.position, strongest);
      strongestVelocity = p.normalVelocity;
      // Side A's material, which is later passed for both bodies' sounds.
      strongestMaterial = materials[i][0];
    }
  }

  for (int32_t i = 0; i < count; ++i) {
    const qvContactReportPoint& p = report.points[i];
    float position[3];
    Phys_StoreVec3(p.position, position);
    // Each point is told twice, once from either side. The normal is the same both times, not
    // turned round for the second body.
    for (int32_t s = 0; s < 2; ++s) {
      const Side& self = sides[s];
      const Side& other = sides[1 - s];
      if (w.gameContactCallback && materials[i][s] == PHYS_GAME_CONTACT_MATERIAL && qvBody_GetUserFlag(other.body))
        w.gameContactCallback(position, normal);
      // Called for old points as well as new ones, so a body resting on four points gets four
      // calls per report.
      if (self.ud && self.ud->contactCallback)
        self.ud->contactCallback(Phys_FromLib(self.body), Phys_FromLib(other.body), position, normal,
                                 std::fabs(p.normalImpulse), p.normalVelocity, materials[i][s], materials[i][1 - s],
                                 self.ud->contactContext);
    }
  }

  if (strength > 0.0f) {
    if (w.vehicleContactCallback) {
      const bool bothDynamic = qvBody_GetType(sides[0].body) == static_cast<uint32_t>(PHYS_BODY_DYNAMIC) &&
                               qvBody_GetType(sides[1].body) == static_cast<uint32_t>(PHYS_BODY_DYNAMIC);
      w.vehicleContactCallback(Phys_FromLib(sides[1].body), Phys_FromLib(sides[0].body), strongest, normal, strength,
                               strongestVelocity, bothDynamic ? 1 : 0, strongestMaterial);
    }
    // Each side with a surface kind plays its own sound, so one impact can make two.
    if (Phys_IsClientWorld(world) && Phys_GetClientGameHooks()->impactSound)
      for (const Side& s : sides)
        // A body's surface kind is the collision sound set of its preset;
        // the set's alias is chosen by the material hit.
        if (s.ud && s.ud->surfaceType != PHYS_SURFACE_NONE)
          Phys_GetClientGameHooks()->impactSound(0, strongest, static_cast<uint32_t>(s.ud->surfaceType), strength, strongestMaterial);
  }

  // Outside the strength test, so resting contacts without new points reach it too.
  Phys_ApplyJitter(world, report);
}
