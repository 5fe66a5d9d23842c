// Traces against the capsules of box-shaped entities (actors, players,
// items). Both shapes are upright capsules in the entity's frame, so a sweep
// is a set of sphere-against-sphere tests for the end caps and one
// horizontal circle test for the cylinders; each test stops the approach
// 0.125 units short of contact.
#include <cmath>

#include "collision/cm_local.h"
#include "core/math/math_angles.h"
#include "core/math/math_vector.h"

namespace {


// Sweeps or tests an upright capsule against an entity's capsule and reports the first contact.
// CM_InitEntityCapsuleTrace moves the sweep into the entity's frame and fills the work record that
// the helpers read. A sweep without length then gets a plain overlap test, and a longer one goes
// through the cap and cylinder tests, which share one TraceResult and shorten its fraction as they
// find nearer hits. Normals are found in the entity's frame and turned back afterwards. The sight
// trace uses the same sweep but keeps only whether something blocked it.
inline bool anglesSet(const float* angles) { return angles[0] != 0.0f || angles[1] != 0.0f || angles[2] != 0.0f; }

// The entity's capsule in its own frame.
struct EntityCapsule {
  float centre[3];
  float half[3];  // the entity bounds' half size
  float radius;
  float halfLength;
};

EntityCapsule entityCapsule(const CmBounds* bounds) {
  EntityCapsule c;
  for (int i = 0; i < 3; ++i) {
    c.centre[i] = bounds->midPoint[i];
    c.half[i] = bounds->halfSize[i];
  }
  // Taking the smaller half size keeps halfLength from going negative: a flat box with half sizes
  // 16, 16, 8 becomes a sphere of radius 8 and halfLength 0.
  c.radius = CM_Min(bounds->halfSize[0], bounds->halfSize[2]);
  c.halfLength = bounds->halfSize[2] - c.radius;
  return c;
}

// A sphere of the tracer, moving by the sweep's delta from `from`, against
// a sphere at `target`; `radius` is the sum of both radii. A hit nearer
// than the result's is written.
bool traceSphereThroughSphere(const CmEntitySweepState* work, const float* from, const float* target, float radius,
                              uint32_t contents, TraceResult* result) {
  const float m[3] = {from[0] - target[0], from[1] - target[1], from[2] - target[2]};
  const float mm = Vec3Dot(m, m);
  const float rr = radius * radius;
  const float len = std::sqrt(mm);
  // Coinciding centres have no direction; a scale of 1 then gives a zero normal instead of a
  // division by zero.
  const float scale = len > 0.0f ? 1.0f / len : 1.0f;
  // Starting in contact overrides whatever hit the result held, with no comparison of fractions.
  // allSolid is added only if the end of the sweep is within the radius as well.
  if (mm <= rr) {
    result->fraction = 0.0f;
    result->startSolid = 1;
    result->walkable = 0;
    for (int i = 0; i < 3; ++i) result->normal[i] = m[i] * scale;
    result->contents = contents;
    result->surfaceFlags = 0;
    const float e[3] = {m[0] + work->delta[0], m[1] + work->delta[1], m[2] + work->delta[2]};
    if (Vec3Dot(e, e) <= rr) result->allSolid = 1;
    return true;
  }
  const float b = Vec3Dot(m, work->delta);
  // A sweep that moves away or sideways cannot hit from outside. This also catches a zero delta,
  // for which b is 0, before the divisions by deltaLenSq and b.
  if (b >= 0.0f) return false;
  // The discriminant of |m + t * delta| = radius; below 0, the path passes the sphere without
  // touching it.
  const float disc = b * b - work->deltaLenSq * (mm - rr);
  if (disc < 0.0f) return false;
  // The epsilon backs the sphere off 0.125 units along m (b is negative).
  const float t = (-b - std::sqrt(disc)) / work->deltaLenSq + len * CM_SURFACE_CLIP_EPSILON / b;
  // For example, from 10 units away with a radius sum of 2 and a move of 16 straight at the
  // target, contact is at 0.5 and t is 0.4921875: the sphere travels 7.875 and stops 2.125 from
  // the centre.
  if (!(t < result->fraction)) return false;
  // A start closer than the epsilon makes t negative; it becomes 0, a blocked move that is not
  // marked as starting solid.
  result->fraction = CM_Max(t, 0.0f);
  // The normal points from the target to the sphere's start, not to its position at contact.
  for (int i = 0; i < 3; ++i) result->normal[i] = m[i] * scale;
  result->contents = contents;
  result->walkable = 0;
  result->surfaceFlags = 0;
  return true;
}

// The tracer's cylinder against the entity's, in the horizontal plane;
// a contact counts only where their heights overlap.
bool traceCapsuleThroughCylinder(const CmEntitySweepState* work, const EntityCapsule& ent, uint32_t contents,
                                 TraceResult* result) {
  const float m[2] = {work->start[0] - ent.centre[0], work->start[1] - ent.centre[1]};
  const float mm = m[0] * m[0] + m[1] * m[1];
  const float radius = work->radius + ent.radius;
  const float rr = radius * radius;
  const float reach = ent.halfLength + work->halfLength;
  const float len = std::sqrt(mm);
  const float scale = len > 0.0f ? 1.0f / len : 1.0f;
  if (mm <= rr) {
    // Inside the circle but above or below the cylinder is no hit here; that meeting belongs to
    // the end caps.
    if (std::fabs(work->start[2] - ent.centre[2]) > reach) return false;
    result->fraction = 0.0f;
    result->startSolid = 1;
    result->walkable = 0;
    result->normal[0] = m[0] * scale;
    result->normal[1] = m[1] * scale;
    result->normal[2] = 0.0f;
    result->contents = contents;
    result->surfaceFlags = 0;
    if (std::fabs(work->end[2] - ent.centre[2]) <= reach) result->allSolid = 1;
    return true;
  }
  const float d[2] = {work->delta[0], work->delta[1]};
  const float dd = d[0] * d[0] + d[1] * d[1];
  const float b = d[0] * m[0] + d[1] * m[1];
  // A purely vertical sweep has b equal to 0 and leaves here, before dd, which is 0 too, would be
  // used as a divisor.
  if (b >= 0.0f) return false;
  const float disc = b * b - dd * (mm - rr);
  if (disc < 0.0f) return false;
  const float contact = (-b - std::sqrt(disc)) / dd;
  const float t = contact + len * CM_SURFACE_CLIP_EPSILON / b;
  if (!(t < result->fraction)) return false;
  // Height is checked at the true contact, not at the backed-off fraction, since the epsilon only
  // moves the stopping point.
  if (std::fabs(work->start[2] + contact * work->delta[2] - ent.centre[2]) > reach) return false;
  result->fraction = CM_Max(t, 0.0f);
  result->normal[0] = m[0] * scale;
  result->normal[1] = m[1] * scale;
  result->normal[2] = 0.0f;
  result->contents = contents;
  result->surfaceFlags = 0;
  result->walkable = 0;
  return true;
}

void testCapsuleInCapsule(const CmEntitySweepState* work, const EntityCapsule& ent, TraceResult* result) {
  const float radius = work->radius + ent.radius;
  const float rr = radius * radius;
  const float dx = work->start[0] - ent.centre[0];
  const float dy = work->start[1] - ent.centre[1];
  const float flat = dx * dx + dy * dy;
  const float dz = work->start[2] - ent.centre[2];
  // The cylinders overlap if their height ranges meet and the axes are closer than the radius sum.
  // Merely touching sideways does not count in this test, as the comparison is strict.
  bool overlap = std::fabs(dz) <= work->halfLength + ent.halfLength && flat < rr;
  for (float a : {work->halfLength, -work->halfLength})
    for (float b : {ent.halfLength, -ent.halfLength}) {
      // Vertical distance between one cap centre of each capsule. With half lengths of 20, a
      // radius sum of 32 and centres 60 apart on one axis, the cylinders miss by 20, but the
      // nearest caps are 20 apart and overlap.
      const float z = dz + a - b;
      overlap = overlap || flat + z * z < rr;
    }
  if (!overlap) return;
  result->allSolid = 1;
  result->startSolid = 1;
  result->fraction = 0.0f;
  result->surfaceFlags = 0;
}

// The end caps first when the tracer starts wholly above or below the
// entity, then the cylinders, then the caps the sweep reaches at its end.
void traceCapsuleThroughCapsule(const CmEntitySweepState* work, const EntityCapsule& ent, uint32_t contents,
                                TraceResult* result) {
  // Cheap rejection by bounding boxes: if the swept box and the entity's box are at least a unit
  // apart on any axis, no finer test runs.
  for (int i = 0; i < 3; ++i)
    if (std::fabs(work->midPoint[i] - ent.centre[i]) >= ent.half[i] + work->sweptHalf[i] + 1.0f) return;
  const float ht = work->halfLength;
  const float radius = work->radius + ent.radius;
  const float bottomStart = work->start[2] - ht, bottomEnd = work->end[2] - ht;
  const float topStart = work->start[2] + ht, topEnd = work->end[2] + ht;
  const float entTop = ent.centre[2] + ent.halfLength, entBottom = ent.centre[2] - ent.halfLength;
  const float bottomFrom[3] = {work->start[0], work->start[1], bottomStart};
  const float topFrom[3] = {work->start[0], work->start[1], topStart};
  const float entTopCentre[3] = {ent.centre[0], ent.centre[1], entTop};
  const float entBottomCentre[3] = {ent.centre[0], ent.centre[1], entBottom};
  const float dz = work->delta[2];

  // Compares cap centres, not outer tips. With the tracer at height 100 and the entity at 0, both
  // of halfLength 20, the tracer's lower centre at 80 is above the entity's upper one at 20, so
  // these two caps are tried first.
  if (bottomStart > entTop) {
    if (traceSphereThroughSphere(work, bottomFrom, entTopCentre, radius, contents, result) &&
        bottomStart + result->fraction * dz >= entTop)
      return;
    // A tracer that starts above and does not descend can meet nothing more once the cap test has
    // failed to settle it.
    if (dz >= 0.0f) return;
  } else if (topStart < entBottom) {
    if (traceSphereThroughSphere(work, topFrom, entBottomCentre, radius, contents, result) &&
        topStart + result->fraction * dz <= entBottom)
      return;
    if (dz <= 0.0f) return;
  }
  // Also reached after a cap hit whose centre had already passed below the entity's top centre;
  // there the cylinder's side is met sooner, and its smaller fraction replaces the cap's.
  if (traceCapsuleThroughCylinder(work, ent, contents, result)) return;
  // A tracer that rises past the entity's top, or sinks past its bottom,
  // may meet that cap beside the cylinders' common heights.
  if (bottomEnd > entTop) {
    // A tracer that started above has already had this pair tested, so only one that rose from
    // beside the entity is tested here.
    if (bottomStart <= entTop) traceSphereThroughSphere(work, bottomFrom, entTopCentre, radius, contents, result);
  } else if (topEnd < entBottom) {
    if (topStart >= entBottom) traceSphereThroughSphere(work, topFrom, entBottomCentre, radius, contents, result);
  } else if (entBottom > topStart && entBottom <= topEnd) {
    traceSphereThroughSphere(work, topFrom, entBottomCentre, radius, contents, result);
  }
}

}  // namespace

// Returns whether the entity is rotated. Only then is axis filled, so a caller must not read it
// after a false result.
bool CM_InitEntityCapsuleTrace(CmEntitySweepState* work, const float* start, const float* end, const CmBounds* bounds,
                               const float* origin, const float* angles, Axis axis) {
  float s[3], e[3];
  for (int i = 0; i < 3; ++i) {
    // Adding the bounds' midpoint makes the sweep follow the tracer's centre rather than its
    // origin.
    s[i] = start[i] + bounds->midPoint[i] - origin[i];
    e[i] = end[i] + bounds->midPoint[i] - origin[i];
  }
  const bool rotated = anglesSet(angles);
  if (rotated) {
    AnglesToAxis(angles, axis);
    for (int r = 0; r < 3; ++r) {
      // The dot products with the entity's axes turn the path into its frame. The tracer's capsule
      // itself is not tilted but treated as upright there.
      work->start[r] = Vec3Dot(s, axis[r]);
      work->end[r] = Vec3Dot(e, axis[r]);
    }
  } else {
    for (int i = 0; i < 3; ++i) {
      work->start[i] = s[i];
      work->end[i] = e[i];
    }
  }
  work->radius = bounds->halfSize[0];
  work->halfLength = bounds->halfSize[2] - bounds->halfSize[0];
  for (int i = 0; i < 3; ++i) {
    work->delta[i] = work->end[i] - work->start[i];
    work->midPoint[i] = (work->start[i] + work->end[i]) * 0.5f;
    // Half the path plus the radius: a move from 0 to 100 with radius 16 gives midpoint 50 and
    // half size 66, covering -16 to 116. The vertical axis gets halfLength added below.
    work->sweptHalf[i] = std::fabs(work->start[i] - work->midPoint[i]) + work->radius;
  }
  work->sweptHalf[2] += work->halfLength;
  work->deltaLenSq = Vec3Dot(work->delta, work->delta);
  return rotated;
}

void CM_TransformedEntityBoxTrace(TraceResult* result, const float* start, const float* end, const CmBounds* bounds,
                                  const CmBounds* entityBounds, uint32_t contents, const float* origin,
                                  const float* angles) {
  CmEntitySweepState work;
  Axis axis;
  const bool rotated = CM_InitEntityCapsuleTrace(&work, start, end, bounds, origin, angles, axis);
  const EntityCapsule ent = entityCapsule(entityBounds);
  // Remembered because the result may already hold a hit from an earlier trace. Its normal is in
  // world space and must not be turned again, so the rotation below needs a shortened fraction.
  const float oldFraction = result->fraction;
  if (work.deltaLenSq == 0.0f)
    testCapsuleInCapsule(&work, ent, result);
  else
    traceCapsuleThroughCapsule(&work, ent, contents, result);
  if (rotated && result->fraction < oldFraction) {
    const float n[3] = {result->normal[0], result->normal[1], result->normal[2]};
    // Sums the axes weighted by the local normal, the inverse of the dot products in
    // CM_InitEntityCapsuleTrace. The copy n is needed because the result is overwritten component
    // by component.
    for (int i = 0; i < 3; ++i) result->normal[i] = n[0] * axis[0][i] + n[1] * axis[1][i] + n[2] * axis[2][i];
  }
  // Must follow the rotation, since walkable depends on the slope in world space. A start in solid
  // never becomes walkable.
  if (!result->walkable && !result->startSolid) result->walkable = result->normal[2] >= CM_MIN_WALK_NORMAL;
}

// For a single trace with no earlier hit to beat. CM_TransformedEntityBoxTrace keeps the result
// passed in, so it can be called for one entity after another to find the nearest.
void CM_TransformedEntityBoxTraceInit(TraceResult* result, const float* start, const float* end,
                                      const CmBounds* bounds, const CmBounds* entityBounds, uint32_t contents,
                                      const float* origin, const float* angles) {
  CM_ClearTraceResult(result, nullptr);
  CM_TransformedEntityBoxTrace(result, start, end, bounds, entityBounds, contents, origin, angles);
}

bool CM_TransformedEntitySightTrace(const float* start, const float* end, const CmBounds* bounds,
                                    const CmBounds* entityBounds, const float* origin, const float* angles) {
  CmEntitySweepState work;
  Axis axis;
  // The returned flag is not needed, because the normal is never read and so never turned back.
  CM_InitEntityCapsuleTrace(&work, start, end, bounds, origin, angles, axis);
  // The sweep's tests in the same order; any one that reaches the entity
  // before the end blocks.
  TraceResult local;
  CM_ClearTraceResult(&local, nullptr);
  traceCapsuleThroughCapsule(&work, entityCapsule(entityBounds), 0, &local);
  return local.fraction < 1.0f || local.startSolid;
}

// The point must already be in the capsule's frame, as CM_PointToLocal gives it. Height within the
// cylinder part counts as 0, which leaves a plain sphere test. With half sizes 16, 16, 36, a point
// 30 above the middle has vz 10 and must lie within about 12.5 units sideways. The surface itself
// counts as inside.
uint32_t CM_PointInCapsuleContents(const CmBounds* capsule, uint32_t contents, const float* point) {
  const float radius = capsule->halfSize[0];
  const float dx = point[0] - capsule->midPoint[0];
  const float dy = point[1] - capsule->midPoint[1];
  const float vz =
      CM_Max(0.0f, std::fabs(point[2] - capsule->midPoint[2]) - (capsule->halfSize[2] - capsule->halfSize[0]));
  return dx * dx + dy * dy + vz * vz <= radius * radius ? contents : 0;
}

void CM_PointToLocal(const float* point, const float* origin, const float* angles, float* out) {
  // The offset is stored before out is written, so out may be the same array as point.
  const float d[3] = {point[0] - origin[0], point[1] - origin[1], point[2] - origin[2]};
  if (!anglesSet(angles)) {
    for (int i = 0; i < 3; ++i) out[i] = d[i];
    return;
  }
  Axis axis;
  AnglesToAxis(angles, axis);
  for (int r = 0; r < 3; ++r) out[r] = Vec3Dot(d, axis[r]);
}
