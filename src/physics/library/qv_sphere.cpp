// Sphere shape.
#include "physics/library/qv_sphere.h"

#include <cmath>

#include "physics/library/qv_math.h"

namespace {

// Answers the sphere's shape queries in closed form from a local centre and the radius inherited
// from qvShape. The class methods move either the query into the local frame or the centre into
// the world, and leave the longer work to qvRayCastSphere and qvSphere_SubmergedVolume. Those two
// take the sphere as plain arguments, so they need no qvSphere object.
constexpr float ONE_THIRD = 1.0f / 3.0f;
// 4 pi / 3.
constexpr float SPHERE_VOLUME_FACTOR = 4.1887903f;

}  // namespace

void qvSphere_Set(qvSphere* sphere, qvVec center, float radius) {
  sphere->center = qvVec_ClearW(center);
  sphere->radius = radius;
}

qvAABB qvSphere::ComputeBounds(const qvFrame& frame) const {
  const qvVec c = qvFrame_Apply(frame, center);
  const qvVec r = qvVec_Splat(radius);
  return {qvVec_Sub(c, r), qvVec_Add(c, r)};
}

// Boxes the centres at both ends and then grows the box by the radius. A box is convex, so a
// centre moving straight from c0 to c1 stays covered.
qvAABB qvSphere::ComputeSweptBounds(const qvFrame& start, const qvFrame& end) const {
  const qvVec c0 = qvFrame_Apply(start, center);
  const qvVec c1 = qvFrame_Apply(end, center);
  const qvVec r = qvVec_Splat(radius);
  return {qvVec_Sub(qvVec_Min(c0, c1), r), qvVec_Add(qvVec_Max(c0, c1), r)};
}

bool qvRayCastSphere(qvRayCastOutput* out, qvVec c, float r, qvVec p1, qvVec p2, qvVec maxFraction,
                     qvVec rayRadius) {
  const qvVec d = qvVec_Sub(p2, p1);
  const qvVec dd = qvVec_Dot3(d, d);
  // A segment this short has no usable direction, and the reciprocal root of dd below would blow
  // up.
  if (qvVec_X(dd) <= QV_TINY) return false;
  const qvVec s = qvVec_Sub(p1, c);
  const float bigR = r + qvVec_X(rayRadius);
  const float rr = bigR * bigR;
  // A start exactly on the surface counts as inside, so a ray leaving the
  // surface inwards never reports a hit at fraction 0.
  if (qvVec_LengthSq3f(s) <= rr) return false;
  const qvVec n = qvVec_Mul(d, qvVec_RsqrtNewton(dd));
  // b is the distance along the ray from p1 to the point nearest the centre, and q is that point
  // relative to the centre. With p1 (-5,0,0), p2 (5,0,0), centre 0 and combined radius 1: b = 5, q
  // = 0, t = 5 - 1 = 4, fraction 4 / 10 = 0.4.
  const qvVec b = qvVec_Neg(qvVec_Dot3(n, s));
  const qvVec q = qvVec_MulAdd(s, n, b);
  const float qq = qvVec_LengthSq3f(q);
  // A miss; leaving here also keeps the root's argument from going negative. A grazing ray, with
  // rr equal to qq, goes on as a hit.
  if (rr < qq) return false;
  const float t = qvVec_X(b) - std::sqrt(rr - qq);
  if (t < 0.0f) return false;
  const qvVec len = qvVec_Sqrt(dd);
  // Compares distances, so the division by the length waits until the hit is certain.
  if (qvVec_X(len) * qvVec_X(maxFraction) < t) return false;
  const qvVec hit = qvVec_MulAdd(s, n, qvVec_Splat(t));
  const qvVec hh = qvVec_Dot3(hit, hit);
  // hit is relative to the centre and so already points along the normal. With a combined radius
  // near zero it has no direction, and the reversed ray stands in.
  out->normal = qvVec_X(hh) > QV_TINY ? qvVec_Mul(hit, qvVec_RsqrtNewton(hh)) : qvVec_Neg(n);
  out->fraction = qvVec_Mul(qvVec_Splat(t), qvVec_RcpNewtonExpanded(len));
  return true;
}

bool qvSphere::RayCast(qvRayCastOutput* out, const qvRayCastInput& in, const qvTransform& xf) const {
  const qvVec p1 = qvTransform_ApplyInverse(xf, in.p1);
  const qvVec p2 = qvTransform_ApplyInverse(xf, in.p2);
  if (!qvRayCastSphere(out, center, radius, p1, p2, in.maxFraction, in.radius)) return false;
  out->normal = qvQuat_Rotate(xf.q, out->normal);
  return true;
}

qvMassData qvSphere::ComputeMass(float density) const {
  const float r = radius;
  const float m = density * SPHERE_VOLUME_FACTOR * r * r * r;
  // A solid sphere has 2/5 m r^2 about its centre on every axis: density 1 and radius 2 give m =
  // 33.5 and i = 53.6.
  const float i = 0.4f * m * r * r;
  const qvMat33 about = {{qvVec_Set(i, 0, 0), qvVec_Set(0, i, 0), qvVec_Set(0, 0, i)}};
  qvMassData data;
  data.inertia = qvInertia_Translate(about, center, m);
  data.center = center;
  data.mass = m;
  return data;
}

qvVec qvSphere::GetCentroid() const { return center; }

qvVec qvSphere::GetSurfaceArea() const { return qvVec_Splat(2.0f * QV_TWO_PI * radius * radius); }

qvVec qvSphere::GetVolume() const { return qvVec_Splat(ONE_THIRD * 2.0f * QV_TWO_PI * radius * radius * radius); }

qvVec qvSphere::GetProjectedArea(qvVec) const { return qvVec_Splat(QV_PI * radius * radius); }

float qvSphere_SubmergedVolume(qvVec* centroid, qvVec worldCenter, float r, qvVec normal, float offset) {
  const float delta = qvVec_Dot3f(normal, worldCenter) - offset;
  if (delta >= r) {
    *centroid = qvVec_Zero();
    return 0.0f;
  }
  // Depth of the immersed cap, at most the whole diameter. With r = 1 and the centre on the plane:
  // h = 1, k = 2, volume 2 pi / 3, shift 0.75 / 2 = 0.375 against the normal.
  const float h = std::fmin(2.0f * r, r - delta);
  const float k = 3.0f * r - h;
  const float volume = ONE_THIRD * QV_PI * h * h * k;
  // Distance from the centre to the centroid of the immersed cap.
  const float far = 2.0f * r - h;
  // h never exceeds 2r, so k is at least r and the guard matters only for a radius near zero.
  const float shift = k > QV_TINY ? qvVec_X(qvVec_Mul(qvVec_Splat(0.75f * far * far), qvVec_RcpNewtonExpanded(qvVec_Splat(k)))) : 0.0f;
  *centroid = qvVec_ClearW(qvVec_Sub(worldCenter, qvVec_Scale(normal, shift)));
  return volume;
}

qvVec qvSphere::ComputeSubmergedVolume(qvVec* centroid, const qvTransform& xf, qvVec normal, qvVec offset) const {
  const qvVec cw = qvTransform_Apply(xf, center);
  return qvVec_Splat(qvSphere_SubmergedVolume(centroid, cw, radius, normal, qvVec_X(offset)));
}

bool qvSphere::TestPoint(qvVec queryCenter, float queryRadius) const {
  const float sum = radius + queryRadius;
  return sum * sum > qvVec_LengthSq3f(qvVec_Sub(center, queryCenter));
}

void qvSphere::Scale(qvVec s) {
  center = qvVec_ClearW(qvVec_Mul(center, s));
  radius *= (qvVec_X(s) + qvVec_Y(s) + qvVec_Z(s)) / 3.0f;
}
