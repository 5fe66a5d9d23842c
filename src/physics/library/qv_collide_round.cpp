// Contacts of round shapes: sphere and capsule pairs, and a polytope
// against a sphere.
#include <cmath>

#include "physics/library/qv_collide.h"
#include "physics/library/qv_collide_support.h"

namespace {

// Below this distance (0.05 cm) the witness points give no reliable normal.
constexpr float SPHERE_NORMAL_MIN_DISTANCE = 0.0196850393f;

float clamp01(float x) { return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x); }

// A segment whose squared length l satisfies 3 l^2 <= tiny has no direction.
bool degenerateLength(float lengthSq) { return 3.0f * lengthSq * lengthSq <= QV_TINY; }

qvSphere sphereAt(qvVec center, float radius) {
  qvSphere s;
  qvSphere_Set(&s, center, radius);
  return s;
}

// These pairs produce one point at most, so a constant key is enough to recognise it again.
void writeSinglePoint(qvManifold* m, qvVec normal, qvVec position, float separation) {
  m->normal = normal;
  m->points[0].position = position;
  m->points[0].separation = separation;
  m->points[0].key = qvContactKey_Make(0, 0, 0, 0);
  m->pointCount = 1;
}

}  // namespace

// ---- closest points ---------------------------------------------------------

float qvSphereDistance(qvVec* outA, qvVec* outB, const qvSphere* a, const qvSphere* b) {
  // Returns the gap between the surfaces, or 0 on overlap, never a negative depth. On overlap both
  // witnesses become the middle of the shared stretch: centres at 0 and 3 with radii 2 and 1.5
  // overlap from 1.5 to 2, and (0 + 3 + 0.5) / 2 = 1.75.
  const qvVec c1 = a->center, c2 = b->center;
  const float r1 = a->radius, r2 = b->radius;
  const qvVec d = qvVec_Sub(c2, c1);
  const float dd = qvVec_LengthSq3f(d);
  if (dd <= QV_TINY) {
    *outA = *outB = c1;
    return 0.0f;
  }
  const qvVec n = qvVec_Normalize3(d);
  if ((r1 + r2) * (r1 + r2) < dd) {
    *outA = qvVec_Add(c1, qvVec_Scale(n, r1));
    *outB = qvVec_Sub(c2, qvVec_Scale(n, r2));
    return std::sqrt(dd) - (r1 + r2);
  }
  *outA = *outB = qvVec_Scale(qvVec_Add(qvVec_Add(c1, c2), qvVec_Scale(n, r1 - r2)), 0.5f);
  return 0.0f;
}

float qvSegmentClosestPoints(qvVec* outA, qvVec* outB, const qvCapsule* capsuleA, const qvCapsule* capsuleB) {
  const qvVec p1 = capsuleA->ends[0], q1 = capsuleB->ends[0];
  const qvVec d1 = qvVec_Sub(capsuleA->ends[1], p1);
  const qvVec d2 = qvVec_Sub(capsuleB->ends[1], q1);
  const qvVec r = qvVec_Sub(p1, q1);
  const float a = qvVec_Dot3f(d1, d1), e = qvVec_Dot3f(d2, d2);
  const float b = qvVec_Dot3f(d1, d2), c = qvVec_Dot3f(d1, r), f = qvVec_Dot3f(d2, r);
  const bool degenerateA = degenerateLength(a), degenerateB = degenerateLength(e);
  if (degenerateA && degenerateB) {
    *outA = p1;
    *outB = q1;
    return std::sqrt(qvVec_LengthSq3f(r));
  }
  float s, t;
  if (degenerateA) {
    s = 0.0f;
    t = clamp01(f * qvRecip(e));
  } else if (degenerateB) {
    t = 0.0f;
    s = clamp01(-c * qvRecip(a));
  } else {
    const float denom = a * e - b * b;
    // denom vanishes for parallel segments, where any s will serve as a start and 0 is taken.
    // Example: a = e = 4, b = 0, c = -2, f = 2 give denom 16, s = 8 / 16 = 0.5 and t = 2 / 4 =
    // 0.5.
    s = 3.0f * denom * denom > QV_TINY ? clamp01((b * f - c * e) * qvRecip(denom)) : 0.0f;
    t = (b * s + f) * qvRecip(e);
    // t is the best match for s on the unbounded second line. If it leaves the segment it is
    // pinned to that end, and s must be solved again for the pinned point.
    if (t < 0.0f) {
      t = 0.0f;
      s = clamp01(-c * qvRecip(a));
    } else if (t > 1.0f) {
      t = 1.0f;
      s = clamp01((b - c) * qvRecip(a));
    }
  }
  // The radii enter only here, after the core points are known.
  const qvSphere sa = sphereAt(qvVec_Add(p1, qvVec_Scale(d1, s)), capsuleA->radius);
  const qvSphere sb = sphereAt(qvVec_Add(q1, qvVec_Scale(d2, t)), capsuleB->radius);
  return qvSphereDistance(outA, outB, &sa, &sb);
}

float qvSegmentPointClosest(qvVec* outA, qvVec* outB, const qvCapsule* capsule, const qvSphere* sphere) {
  const qvVec p1 = capsule->ends[0];
  const qvVec d = qvVec_Sub(capsule->ends[1], p1);
  // A zero-length capsule gives along = 0 and takes the first end, so the division by dd is not
  // reached with dd = 0.
  const float along = qvVec_Dot3f(qvVec_Sub(sphere->center, p1), d);
  const float dd = qvVec_Dot3f(d, d);
  qvVec closest;
  if (along <= 0.0f)
    closest = p1;
  else if (dd <= along)
    closest = capsule->ends[1];
  else
    closest = qvVec_Add(p1, qvVec_Scale(d, along * qvRecip(dd)));
  const qvSphere s = sphereAt(closest, capsule->radius);
  return qvSphereDistance(outA, outB, &s, sphere);
}

// ---- generators -------------------------------------------------------------

void qvCollideSpheres(qvManifold* m, const qvSphere* a, const qvSphere* b) {
  const float rA = a->radius, rB = b->radius, r = rA + rB;
  const qvVec d = qvVec_Sub(b->center, a->center);
  const float dd = qvVec_LengthSq3f(d);
  m->pointCount = 0;
  if (r * r < dd) return;
  // Coincident centres have no direction between them; a fixed normal with the full depth -r still
  // lets the pair be pushed apart.
  if (dd < QV_EPSILON * QV_EPSILON) {
    writeSinglePoint(m, qvVec_Set(0, 1, 0), a->center, -r);
    return;
  }
  const qvVec n = qvVec_Normalize3(d);
  const qvVec position =
      qvVec_Scale(qvVec_Add(qvVec_Add(qvVec_Scale(n, rA - rB), a->center), b->center), 0.5f);
  writeSinglePoint(m, n, position, std::sqrt(dd) - r);
}

void qvCollideCapsuleSphere(qvManifold* m, const qvCapsule* capsule, const qvSphere* sphere) {
  const float rA = capsule->radius, rB = sphere->radius;
  // Radii are zeroed because the distance routine reports 0 for overlapping round shapes, which
  // would lose both the depth and the direction.
  qvCapsule core = *capsule;
  core.radius = 0.0f;
  qvSphere centre = *sphere;
  centre.radius = 0.0f;
  qvVec wA, wB;
  const float dist = qvSegmentPointClosest(&wA, &wB, &core, &centre);
  m->pointCount = 0;
  if (rA + rB < dist) return;
  if (dist >= QV_EPSILON) {
    const qvVec n = qvVec_Scale(qvVec_Sub(wB, wA), qvRecip(dist));
    const qvVec position = qvVec_Scale(qvVec_Add(qvVec_Add(qvVec_Scale(n, rA - rB), wA), wB), 0.5f);
    writeSinglePoint(m, n, position, dist - (rA + rB));
    return;
  }
  // The centre lies on the axis: any perpendicular of the axis will do.
  const qvVec axis = qvVec_Sub(capsule->ends[1], capsule->ends[0]);
  const float axisSq = qvVec_LengthSq3f(axis);
  const qvVec u = axisSq > QV_TINY ? qvVec_Normalize3(axis) : qvVec_Set(0, 0, 1);
  const float ux = qvVec_X(u), uy = qvVec_Y(u), uz = qvVec_Z(u);
  // Both candidates are perpendicular to u, and the choice keeps the length away from zero: the
  // first has a squared length above 0.25, the second, with |uz| at most 0.5, at least 0.75.
  const qvVec perpendicular = std::fabs(uz) > 0.5f ? qvVec_Set(uz, 0, -ux) : qvVec_Set(uy, -ux, 0);
  writeSinglePoint(m, qvVec_Normalize3(perpendicular), wA, -(rA + rB));
}

void qvCollideCapsules(qvManifold* m, const qvCapsule* a, const qvCapsule* b) {
  const float rA = a->radius, rB = b->radius;
  qvCapsule coreA = *a, coreB = *b;
  coreA.radius = coreB.radius = 0.0f;
  qvVec cA, cB;
  const float gap = qvSegmentClosestPoints(&cA, &cB, &coreA, &coreB);
  m->pointCount = 0;
  if (rA + rB < gap) return;
  const qvVec n = gap < QV_EPSILON ? qvVec_Set(1, 0, 0) : qvVec_Normalize3(qvVec_Sub(cB, cA));
  // Halfway between the two surfaces along n. With rA = 2, rB = 1 and gap = 2.5 they lie at 2 and
  // 1.5 from cA, so the point is at 1.75 and the separation is -0.5.
  writeSinglePoint(m, n, qvVec_Add(cA, qvVec_Scale(n, (rA + gap - rB) * 0.5f)), gap - (rA + rB));
}

void qvCollidePolytopeSphere(qvManifold* m, qvSimplexCache* cache, const qvPolytope* polytope, const qvSphere* sphere) {
  // The distance query runs between the unrounded polytope and the sphere's centre, so r adds both
  // radii afterwards. The simplex cache is updated even when the shapes turn out to be apart.
  const float r = polytope->radius + sphere->radius;
  const qvVec c = sphere->center;
  qvDistanceOutput out;
  qvRunDistance(&out, polytope, sphere, cache);
  m->pointCount = 0;
  const float distance = qvVec_X(out.distance);
  if (distance > r) return;

  const qvVec gap = qvVec_Sub(out.pointB, out.pointA);
  if (qvVec_LengthSq3f(gap) > QV_TINY && distance >= SPHERE_NORMAL_MIN_DISTANCE) {
    const qvVec n = qvVec_Normalize3(gap);
    // The point lies a distance r from the sphere's centre, back towards the polytope.
    writeSinglePoint(m, n, qvVec_Sub(c, qvVec_Scale(n, r)), distance - r);
    return;
  }
  // The centre is at or inside the core: push out through the shallowest
  // face. A hull without faces has nothing to push out through.
  if (polytope->faceCount == 0) return;
  int32_t best = 0;
  float bestSeparation = -QV_FLT_MAX;
  for (int32_t k = 0; k < polytope->faceCount; ++k) {
    const qvVec plane = polytope->planes[k];
    const float s = qvVec_Dot3f(plane, c) - qvVec_W(plane);
    // The largest plane distance marks the shallowest way out: of -3 and -0.5 the second wins, and
    // with r = 1 the separation becomes -1.5. A centre barely outside the core also lands here,
    // with a small positive distance.
    if (s > bestSeparation) {
      bestSeparation = s;
      best = k;
    }
  }
  const qvVec n = qvVec_ClearW(polytope->planes[best]);
  writeSinglePoint(m, n, qvVec_Sub(c, qvVec_Scale(n, r)), bestSeparation - r);
}
