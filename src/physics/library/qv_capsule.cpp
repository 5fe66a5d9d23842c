// Capsule shape.
#include "physics/library/qv_capsule.h"

#include <cmath>

#include "physics/library/qv_math.h"
#include "physics/library/qv_sphere.h"

namespace {

constexpr float ONE_THIRD = 1.0f / 3.0f;
// Inertia of a hemisphere about its own centre of mass, across the axis, is
// 83/320 m r^2; its centre of mass lies 3r/8 from the flat face.
constexpr float HEMISPHERE_INERTIA = 0.259375f;
constexpr float HEMISPHERE_CENTER = 0.375f;

// Equals 4/3 * pi * r^3, written with two pi.
float sphereVolume(float r) { return ONE_THIRD * 2.0f * QV_TWO_PI * r * r * r; }

}  // namespace

void qvCapsule_Set(qvCapsule* capsule, qvVec a, qvVec b, float radius) {
  capsule->ends[0] = qvVec_ClearW(a);
  capsule->ends[1] = qvVec_ClearW(b);
  capsule->radius = radius;
}

qvAABB qvCapsule::ComputeBounds(const qvFrame& frame) const {
  const qvVec a = qvFrame_Apply(frame, ends[0]);
  const qvVec b = qvFrame_Apply(frame, ends[1]);
  const qvVec r = qvVec_Splat(radius);
  // The box around both end points, widened by the radius, is exact, because a capsule reaches no
  // farther along any axis than its two end spheres.
  return {qvVec_Sub(qvVec_Min(a, b), r), qvVec_Add(qvVec_Max(a, b), r)};
}

qvAABB qvCapsule::ComputeSweptBounds(const qvFrame& start, const qvFrame& end) const {
  const qvVec a0 = qvFrame_Apply(start, ends[0]), b0 = qvFrame_Apply(start, ends[1]);
  const qvVec a1 = qvFrame_Apply(end, ends[0]), b1 = qvFrame_Apply(end, ends[1]);
  const qvVec r = qvVec_Splat(radius);
  const qvVec lo = qvVec_Min(qvVec_Min(a0, b0), qvVec_Min(a1, b1));
  const qvVec hi = qvVec_Max(qvVec_Max(a0, b0), qvVec_Max(a1, b1));
  return {qvVec_Sub(lo, r), qvVec_Add(hi, r)};
}

namespace {

// Works in the capsule's own space. A ray with a radius is treated as a thin ray against a capsule
// of radius bigR. The side is solved here as an infinite cylinder, and hits beyond its ends go to
// the sphere test, which receives r and rayRadius separately.
bool rayCastLocal(const qvCapsule& c, qvRayCastOutput* out, qvVec p1, qvVec p2, qvVec maxFraction, qvVec rayRadius) {
  const qvVec a = c.ends[0], b = c.ends[1];
  const float r = c.radius;
  const float bigR = r + qvVec_X(rayRadius);
  const float rr = bigR * bigR;
  const qvVec ab = qvVec_Sub(b, a);
  const qvVec ll = qvVec_Dot3(ab, ab);
  // Coincident ends leave no axis to normalise, so the shape is treated as one sphere.
  if (qvVec_X(ll) <= QV_TINY)
    return qvRayCastSphere(out, qvVec_Mul(qvVec_Add(a, b), qvVec_Splat(0.5f)), r, p1, p2, maxFraction, rayRadius);

  const qvVec d = qvVec_Sub(p2, p1);
  const qvVec dd = qvVec_Dot3(d, d);
  if (qvVec_X(dd) <= QV_TINY) return false;
  const qvVec len = qvVec_Sqrt(ll);
  const float L = qvVec_X(len);
  const qvVec u = qvVec_Mul(ab, qvVec_RsqrtNewton(ll));
  const qvVec n = qvVec_Mul(d, qvVec_RsqrtNewton(dd));
  const qvVec s = qvVec_Sub(p1, a);
  const float f = qvVec_X(maxFraction);

  const float a1 = qvVec_Dot3f(s, u);
  const float a2 = qvVec_Dot3f(qvVec_MulAdd(s, d, maxFraction), u);
  // Both ray ends lie beyond the same cap. With L = 4 and bigR = 1, axial positions -3 and -2 are
  // rejected.
  if ((a1 < -bigR && a2 < -bigR) || (a1 > L + bigR && a2 > L + bigR)) return false;

  const qvVec radial = qvVec_Sub(s, qvVec_Scale(u, a1));
  if (qvVec_LengthSq3f(radial) < rr) {
    // The start lies inside the infinite cylinder: only an end cap can still
    // be entered.
    const float k = std::fmin(std::fmax(a1, 0.0f), L);
    if (qvVec_LengthSq3f(qvVec_Sub(s, qvVec_Scale(u, k))) >= rr)
      return qvRayCastSphere(out, qvVec_Add(a, qvVec_Scale(u, k)), r, p1, p2, maxFraction, rayRadius);
    // The start is already inside the capsule, which is reported as no hit.
    return false;
  }

  const float cosine = qvVec_Dot3f(n, u);
  // The squared sine of the angle between ray and axis, the divisor in the steps below.
  const float k = 1.0f - cosine * cosine;
  if (k < QV_EPSILON) return false;  // parallel to the axis, outside it
  const float e = qvVec_Dot3f(n, s);
  const float invK = qvVec_X(qvVec_RcpNewtonExpanded(qvVec_Splat(k)));
  // Distance along the ray to its closest approach to the axis line; q is the gap between the two
  // lines there, and a gap wider than bigR is a miss.
  const float m = (cosine * a1 - e) * invK;
  const qvVec q = qvVec_Sub(qvVec_MulAdd(s, n, qvVec_Splat(m)), qvVec_Scale(u, (a1 - e * cosine) * invK));
  const float qq = qvVec_LengthSq3f(q);
  if (rr < qq) return false;
  // Steps back from the closest approach to the entry point. A ray crossing the axis at right
  // angles from 5 away with bigR = 1 has m = 5 and q = 0, so t = 4.
  const float t = m - std::sqrt((rr - qq) * invK);
  const float h = t * cosine + a1;
  // h is the entry point's position along the axis; outside 0 to L the cylinder surface does not
  // exist and only that end's cap can be hit.
  if (h < 0.0f) return qvRayCastSphere(out, a, r, p1, p2, maxFraction, rayRadius);
  if (h > L) return qvRayCastSphere(out, b, r, p1, p2, maxFraction, rayRadius);
  const qvVec dLen = qvVec_Sqrt(dd);
  if (t < 0.0f || f * qvVec_X(dLen) < t) return false;
  const qvVec hit = qvVec_Sub(qvVec_MulAdd(s, n, qvVec_Splat(t)), qvVec_Scale(u, h));
  const qvVec hh = qvVec_Dot3(hit, hit);
  // The hit offset is perpendicular to the axis and so gives the normal. When both radii are near
  // zero it has no direction, and the reversed ray is used.
  out->normal = qvVec_X(hh) > QV_TINY ? qvVec_Mul(hit, qvVec_RsqrtNewton(hh)) : qvVec_Neg(n);
  out->fraction = qvVec_Mul(qvVec_Splat(t), qvVec_RcpNewtonExpanded(dLen));
  return true;
}

}  // namespace

bool qvCapsule::RayCast(qvRayCastOutput* out, const qvRayCastInput& in, const qvTransform& xf) const {
  const qvVec p1 = qvTransform_ApplyInverse(xf, in.p1);
  const qvVec p2 = qvTransform_ApplyInverse(xf, in.p2);
  if (!rayCastLocal(*this, out, p1, p2, in.maxFraction, in.radius)) return false;
  // Only the normal needs turning back: a rigid transform keeps lengths, so the fraction holds in
  // world space too.
  out->normal = qvQuat_Rotate(xf.q, out->normal);
  return true;
}

qvMassData qvCapsule::ComputeMass(float density) const {
  const float r = radius;
  const qvVec ab = qvVec_Sub(ends[1], ends[0]);
  const qvVec ll = qvVec_Dot3(ab, ab);
  const float L = std::sqrt(qvVec_X(ll));
  const float mh = density * (2.0f / 3.0f) * QV_PI * r * r * r;
  const float mc = density * QV_PI * r * r * L;
  const float m = 2.0f * mh + mc;
  const float iy = 2.0f * 0.4f * mh * r * r + 0.5f * mc * r * r;
  // Distance from the capsule's middle to a hemisphere's centre of mass: L = 2 and r = 0.8 give 1
  // + 0.3 = 1.3.
  const float dist = 0.5f * L + HEMISPHERE_CENTER * r;
  // Each hemisphere is shifted to the middle by the parallel-axis rule. For L = 0 the sum is 2 *
  // (0.259375 + 0.140625) = 0.8 times mh * r^2, equal to iy, as a sphere requires.
  const float it = 2.0f * (HEMISPHERE_INERTIA * mh * r * r + mh * dist * dist) + mc * (L * L / 12.0f + r * r / 4.0f);
  const qvMat33 diag = {{qvVec_Set(it, 0, 0), qvVec_Set(0, iy, 0), qvVec_Set(0, 0, it)}};
  // Any axis gives the same tensor for coincident end points: keep local y.
  const qvVec axis = qvVec_X(ll) > QV_TINY ? qvVec_Mul(ab, qvVec_RsqrtNewton(ll)) : qvVec_Set(0, 1, 0);
  const qvMat33 rot = qvMat33_FromQuat(qvQuat_ShortestArc(qvVec_Set(0, 1, 0), axis));
  const qvMat33 turned = qvMat33_TransformTensor(rot, diag);
  const qvVec mid = qvVec_Mul(qvVec_Add(ends[0], ends[1]), qvVec_Splat(0.5f));
  qvMassData data;
  // Moves the tensor from the capsule's middle to the body origin, the point about which
  // qvBody_ResetMassData adds up its fixtures.
  data.inertia = qvInertia_Translate(turned, mid, m);
  data.center = mid;
  data.mass = m;
  return data;
}

qvVec qvCapsule::GetCentroid() const { return qvVec_Mul(qvVec_Add(ends[0], ends[1]), qvVec_Splat(0.5f)); }

qvVec qvCapsule::GetSurfaceArea() const {
  const float L = qvVec_X(qvVec_Length3(qvVec_Sub(ends[1], ends[0])));
  return qvVec_Splat(L * (QV_TWO_PI * radius) + 2.0f * QV_TWO_PI * radius * radius);
}

qvVec qvCapsule::GetVolume() const {
  const float L = qvVec_X(qvVec_Length3(qvVec_Sub(ends[1], ends[0])));
  return qvVec_Splat(L * (QV_PI * radius * radius) + sphereVolume(radius));
}

qvVec qvCapsule::GetProjectedArea(qvVec direction) const {
  const qvVec c = qvVec_Cross(direction, qvVec_Sub(ends[1], ends[0]));
  return qvVec_Splat(radius * qvVec_X(qvVec_Length3(c)) + QV_PI * radius * radius);
}

qvVec qvCapsule::ComputeSubmergedVolume(qvVec* centroid, const qvTransform& xf, qvVec normal, qvVec offset) const {
  qvVec c1, c2;
  const float o = qvVec_X(offset);
  const float v1 = qvSphere_SubmergedVolume(&c1, qvTransform_Apply(xf, ends[0]), radius, normal, o);
  const float v2 = qvSphere_SubmergedVolume(&c2, qvTransform_Apply(xf, ends[1]), radius, normal, o);
  const float sum = v1 + v2;
  // Also guards the divisions. Two fully immersed ends give a fraction of 1 and the full volume;
  // one immersed and one dry end give half.
  if (sum > 0.0f) {
    *centroid = qvVec_Scale(qvVec_Add(qvVec_Scale(c1, v1), qvVec_Scale(c2, v2)), 1.0f / sum);
    // The mean immersed fraction of the two end spheres, applied to the
    // whole capsule.
    return qvVec_Splat(0.5f * sum / sphereVolume(radius) * qvVec_X(GetVolume()));
  }
  *centroid = qvVec_ClearW(qvTransform_Apply(xf, GetCentroid()));
  // With nothing immersed the centroid is still set, to the capsule's own centre in world space.
  return qvVec_Zero();
}

bool qvCapsule::TestPoint(qvVec q, float queryRadius) const {
  const qvVec a = ends[0], b = ends[1];
  const qvVec ab = qvVec_Sub(b, a);
  // Left unnormalised and compared with the squared length, so the division happens only for
  // points between the ends and never by a near-zero length.
  const float t = qvVec_Dot3f(qvVec_Sub(q, a), ab);
  const float ll = qvVec_LengthSq3f(ab);
  qvVec closest;
  if (t <= 0.0f || ll <= QV_TINY)
    closest = a;
  else if (t >= ll)
    closest = b;
  else
    closest = qvVec_Add(a, qvVec_Scale(ab, t / ll));
  const float sum = queryRadius + radius;
  // Strict, so a query sphere that merely touches the surface is outside.
  return qvVec_LengthSq3f(qvVec_Sub(q, closest)) < sum * sum;
}

void qvCapsule::Scale(qvVec s) {
  ends[0] = qvVec_ClearW(qvVec_Mul(ends[0], s));
  ends[1] = qvVec_ClearW(qvVec_Mul(ends[1], s));
  // A capsule has one radius, so uneven scaling uses the mean factor: (2, 1, 3) doubles the
  // radius, while the ends follow each axis exactly.
  radius *= (qvVec_X(s) + qvVec_Y(s) + qvVec_Z(s)) / 3.0f;
}
