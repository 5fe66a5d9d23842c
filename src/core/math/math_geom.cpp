// Geometric queries, culling tests and trajectory formulas.
#include "core/math/math_geom.h"

#include <cmath>

#include "core/math/math_vector.h"

// Nothing here divides by the length of dir, so out is the nearest point only when dir is a unit
// vector. The returned t is then the signed distance from origin, negative behind it.
float ProjectPointOnLine(const float* p, const float* origin, const float* dir, float* out) {
  float d[3];
  Vec3Sub(p, origin, d);
  const float t = Vec3Dot(d, dir);
  Vec3Mad(origin, t, dir, out);
  return t;
}

// Same projection, with the parameter stored through t; the return value is that same pointer, so
// t must not be null.
float* ProjectPointOnLineParam(const float* p, const float* origin, const float* dir, float* out, float* t) {
  *t = ProjectPointOnLine(p, origin, dir, out);
  return t;
}

// Dividing by the squared length of ab lets a and b lie any distance apart, unlike
// ProjectPointOnLine with its unit direction.
void ClosestPointOnLine(const float* p, const float* a, const float* b, float* out) {
  float ab[3];
  Vec3Sub(b, a, ab);
  const float len2 = Vec3Dot(ab, ab);
  if (len2 == 0.0f) {
    Vec3Copy(a, out);
    return;
  }
  float ap[3];
  Vec3Sub(p, a, ap);
  const float t = Vec3Dot(ap, ab) / len2;
  Vec3Mad(a, t, ab, out);
}

void ClosestPointOnSegment(const float* p, const float* a, const float* b, float* out) {
  float ab[3], ap[3];
  Vec3Sub(b, a, ab);
  const float len2 = Vec3Dot(ab, ab);
  if (len2 == 0.0f) {
    Vec3Copy(a, out);
    return;
  }
  Vec3Sub(p, a, ap);
  float t = Vec3Dot(ap, ab) / len2;
  // The parameter is clamped before the point is built. With a = (0,0,0), b = (10,0,0) and p =
  // (15,3,0), t is 150 / 100 = 1.5, which becomes 1 and gives b.
  t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
  Vec3Mad(a, t, ab, out);
}

// Subtracts the part of v along normal. The normal must be unit length, or the amount removed is
// off by its squared length.
void ProjectVectorOnPlane(const float* v, const float* normal, float* out) {
  const float d = Vec3Dot(v, normal);
  Vec3Mad(v, -d, normal, out);
}

float PointToLineDistanceSq2D(const float* p, const float* a, const float* b) {
  const float dx = b[0] - a[0], dy = b[1] - a[1];
  const float px = p[0] - a[0], py = p[1] - a[1];
  const float len2 = dx * dx + dy * dy;
  // Two equal points define no line; the distance to the point is the only
  // meaningful answer and avoids 0/0.
  if (len2 == 0.0f) return px * px + py * py;
  // The cross product is the distance times the length of ab, so squaring it and dividing by len2
  // needs no square root. For a = (0,0), b = (4,0), p = (10,3) it is -12, and 144 / 16 = 9: the
  // line runs on past b.
  const float cross = px * dy - py * dx;
  return cross * cross / len2;
}

float PointToSegmentDistanceSq2D(const float* p, const float* a, const float* b) {
  const float d[2] = {b[0] - a[0], b[1] - a[1]};
  const float ap[2] = {p[0] - a[0], p[1] - a[1]};
  const float s = Vec2Dot(ap, d);
  const float len2 = Vec2Dot(d, d);
  // s is the segment parameter still multiplied by len2, so both ends are tested before any
  // division. For a = (0,0), b = (4,0), p = (10,3), s = 40 exceeds 16 and the answer is the
  // squared distance to b, 45.
  if (s < 0.0f || len2 == 0.0f) return Vec2Dot(ap, ap);
  if (s > len2) return Vec2DistanceSq(p, b);
  const float f = s / len2;
  const float r[2] = {ap[0] - f * d[0], ap[1] - f * d[1]};
  return Vec2Dot(r, r);
}

// The 3D form of PointToSegmentDistanceSq2D, with the same order of end tests before the division.
float PointToSegmentDistanceSq(const float* p, const float* a, const float* b) {
  float d[3], ap[3];
  Vec3Sub(b, a, d);
  Vec3Sub(p, a, ap);
  const float s = Vec3Dot(ap, d);
  const float len2 = Vec3Dot(d, d);
  if (s < 0.0f || len2 == 0.0f) return Vec3Dot(ap, ap);
  if (s > len2) return Vec3DistanceSq(p, b);
  float r[3];
  Vec3Mad(ap, -(s / len2), d, r);
  return Vec3Dot(r, r);
}

// Solves for the closest points of the two infinite lines, then moves the solution back into the
// unit square, s running from p0 to p1 and t from q0 to q1. Each time one parameter is clamped the
// other has to be solved again, since the unclamped pair no longer fits.
void SegmentSegmentClosestParams(const float* p0, const float* p1, const float* q0, const float* q1, float* s,
                                 float* t) {
  float u[3], v[3], r[3];
  Vec3Sub(p1, p0, u);
  Vec3Sub(q1, q0, v);
  Vec3Sub(p0, q0, r);
  const float a = Vec3Dot(u, u), b = Vec3Dot(u, v), e = Vec3Dot(v, v);
  const float c = Vec3Dot(u, r), f = Vec3Dot(v, r);
  const float D = a * e - b * b;
  // Numerators and denominators stay apart until the end, so range checks compare them without
  // dividing. A numerator smaller than 0.0001 in size gives exactly 0, which also avoids 0/0 when
  // q0 equals q1.
  float sN, sD, tN, tD;
  // D is the product of the squared lengths times the squared sine of the angle between the
  // segments, so it vanishes for parallel ones. s is then pinned to 0 and t becomes f / e.
  if (D < 1e-6f) {
    sN = 0.0f;
    sD = 1.0f;
    tN = f;
    tD = e;
  } else {
    sN = b * f - c * e;
    tN = a * f - b * c;
    sD = tD = D;
    // With s held at an end, the best t is (b * s + f) / e, hence f for s = 0 and f + b for s = 1,
    // over e instead of D.
    if (sN < 0.0f) {
      sN = 0.0f;
      tN = f;
      tD = e;
    } else if (sN > D) {
      sN = D;
      tN = f + b;
      tD = e;
    }
  }
  // With t held at an end, the best s is (b * t - c) / a; num is that numerator, -c for t = 0 and
  // b - c for t = 1. Setting sN to sD makes s exactly 1.
  auto clampS = [&](float num) {
    if (num < 0.0f) {
      sN = 0.0f;
    } else if (num > a) {
      sN = sD;
    } else {
      sN = num;
      sD = a;
    }
  };
  if (tN < 0.0f) {
    tN = 0.0f;
    clampS(-c);
  } else if (tN > tD) {
    tN = tD;
    clampS(b - c);
  }
  *s = std::fabs(sN) < 0.0001f ? 0.0f : sN / sD;
  *t = std::fabs(tN) < 0.0001f ? 0.0f : tN / tD;
}

// The comparisons are strict, so rectangles that merely touch count as overlapping.
bool BoundsOverlap2D(const float* minsA, const float* maxsA, const float* minsB, const float* maxsB) {
  if (minsA[0] > maxsB[0] || minsB[0] > maxsA[0]) return false;
  if (minsA[1] > maxsB[1] || minsB[1] > maxsA[1]) return false;
  return true;
}

// Cramer's rule on na.x = da and nb.x = db. The lines x = 2 and y = 3 have determinant 1 and give
// (2, 3). The 0.001 limit bounds the sine of the angle between the lines only if the normals are
// unit length.
bool IntersectLines2D(const float* na, float da, const float* nb, float db, float* out) {
  const float det = na[0] * nb[1] - na[1] * nb[0];
  if (std::fabs(det) < 0.001f) return false;
  out[0] = (nb[1] * da - na[1] * db) / det;
  out[1] = (na[0] * db - nb[0] * da) / det;
  return true;
}

bool PointInConvexPolygon2D(const float (*points)[3], int count, int axisI, int axisJ, const float* p) {
  if (count < 1) return true;
  // Starting from the last point makes the first pass test the closing edge.
  const float* a = points[count - 1];
  for (int k = 0; k < count; ++k) {
    const float* b = points[k];
    const float side = (p[axisI] - a[axisI]) * (b[axisJ] - a[axisJ]) - (p[axisJ] - a[axisJ]) * (b[axisI] - a[axisI]);
    // Inside means on the right of each edge or on it, so the points must run clockwise as seen
    // with axisI to the right and axisJ up. Swapping the two axes reverses the winding that is
    // accepted.
    if (side < 0.0f) return false;
    a = b;
  }
  return true;
}

bool PointInCylinderSector(const float* p, float radius, const float* centre, float radiusTolerance, float minYaw,
                           float maxYaw, float halfHeight) {
  const float dx = p[0] - centre[0], dy = p[1] - centre[1];
  const float dist = std::sqrt(dx * dx + dy * dy);
  const float off = dist - radius;
  // Squaring both sides tests the distance to the wall from inside and outside alike.
  if (off * off > radiusTolerance * radiusTolerance) return false;
  if (p[2] < centre[2] - halfHeight || p[2] > centre[2] + halfHeight) return false;
  float yaw = 0.0f;
  if (dx != 0.0f || dy != 0.0f) {
    yaw = std::atan2(dy, dx) * RAD2DEG;
    // Adding 360 to a tiny negative yaw can round to 360 itself; the steps below bring that back
    // to 0.
    if (yaw < 0.0f) yaw += 360.0f;
    yaw = (yaw / 360.0f - std::floor(yaw / 360.0f)) * 360.0f;
    if (yaw >= 360.0f) yaw -= 360.0f;
  }
  if (maxYaw > minYaw) return minYaw <= yaw && yaw <= maxYaw;
  // The arc passes through yaw 0: from 350 to 10, both 355 and 5 are accepted. Equal limits also
  // come here and accept the full circle.
  return yaw <= maxYaw || yaw >= minYaw;
}

bool CullBoxFromSphere(const float* centre, float radius, const float* box) {
  float distSq = 0.0f;
  for (int k = 0; k < 3; ++k) {
    // The distance by which the sphere's centre lies beyond the box on this axis, or 0 when it is
    // within the box's span.
    float e = std::fabs(box[k] - centre[k]) - box[3 + k];
    if (e < 0.0f) e = 0.0f;
    distSq += e * e;
  }
  return distSq > radius * radius;
}

bool CullBoxFromConeUnbounded(const float* apex, const float* axis, float cosHalf, const float* box) {
  float rel[3];
  Vec3Sub(box, apex, rel);
  const float d = Vec3Dot(rel, axis);
  const float extent = std::fabs(axis[0]) * box[3] + std::fabs(axis[1]) * box[4] + std::fabs(axis[2]) * box[5];
  // The whole box lies on the side of the apex the cone opens away from. This holds for half
  // angles up to 90 degrees.
  if (d >= extent) return true;
  float w[3];
  Vec3Mad(rel, -d, axis, w);
  const float w2 = Vec3Dot(w, w);
  const float sin2 = 1.0f - cosHalf * cosHalf;
  // The box's centre is within the cone's angle, so the box is kept. A centre on the axis, where w
  // is zero and gives no direction for a plane, normally leaves here too.
  if (d * d * sin2 >= cosHalf * cosHalf * w2) return false;
  float n[3];
  const float denom = std::sqrt((sin2 > 0.0f ? sin2 : 0.0f) * w2);
  if (denom > 0.0f) {
    Vec3Mad(axis, cosHalf / denom, w, n);
  } else {
    // A degenerate cone (half angle 0 or 180 degrees): the touching plane's
    // normal tends to +-w as the angle closes, so use that limit.
    Vec3Scale(w, cosHalf, n);
  }
  // n is normal to the plane touching the cone on the box's side, and the box is outside when even
  // its nearest corner is beyond that plane. Its length cancels, as both terms scale with it. With
  // apex 0, axis +z, cosine 0.8 and a box at (5,0,-4) of half size 1, n is (1.33,0,1): 2.67 - 2.33
  // is positive, so it is culled.
  const float reach = std::fabs(n[0] * box[3]) + std::fabs(n[1] * box[4]) + std::fabs(n[2] * box[5]);
  return Vec3Dot(n, rel) - reach >= 0.0f;
}

bool CullBoxFromCone(const float* apex, const float* axis, float cosHalf, float range, const float* box) {
  // Either test alone proves the box outside. A box that passes both may still miss the capped
  // cone.
  if (CullBoxFromSphere(apex, range, box)) return true;
  return CullBoxFromConeUnbounded(apex, axis, cosHalf, box);
}

namespace {

// sin of the half angle; rounding can push 1 - c^2 a hair below zero.
float sinFromCos(float c) {
  const float s2 = 1.0f - c * c;
  return s2 > 0.0f ? std::sqrt(s2) : 0.0f;
}

}  // namespace

bool CullSphereFromCone(const float* apex, const float* axis, float cosHalf, const float* centre, float radius) {
  float rel[3];
  Vec3Sub(centre, apex, rel);
  const float d = Vec3Dot(rel, axis);
  if (d >= radius) return true;
  float w[3];
  Vec3Mad(rel, -d, axis, w);
  const float s = sinFromCos(cosHalf);
  // The sphere is outside when cosHalf * |w| is at least radius - s * d. The early return above
  // keeps d below radius, so that side is positive and both can be squared without a root.
  const float k = s * d - radius;
  return Vec3Dot(w, w) * cosHalf * cosHalf >= k * k;
}

bool PointInCone(const float* apex, const float* axis, float cosHalf, float limit, const float* p) {
  float v[3];
  Vec3Sub(p, apex, v);
  const float d = Vec3Dot(v, axis);
  if (d > limit) return false;
  // Squaring drops the sign of d, so the mirrored cone on the axis side would pass as well; a
  // limit of 0 or less is what rejects it.
  return d * d > Vec3Dot(v, v) * cosHalf * cosHalf;
}

float PointToConeDistance(const float* apex, const float* axis, float cosHalf, const float* p) {
  float v[3];
  Vec3Sub(p, apex, v);
  const float d = Vec3Dot(v, axis);
  float w[3];
  Vec3Mad(v, -d, axis, w);
  const float wl = Vec3Length(w);
  const float s = sinFromCos(cosHalf);
  // The point projects behind the start of the cone's surface line, so the apex is nearest.
  if (d * cosHalf > s * wl) return Vec3Length(v);
  // Signed distance to the surface, negative inside. With cosine 0.8 and a point 5 straight out
  // from the apex, d = 0 and the result is 4.
  const float r = s * d + wl * cosHalf;
  return r > 0.0f ? r : 0.0f;
}

bool CullBoxAgainstCone(const float* origin, const float* axis, float cosHalf, const float* centre,
                        const float* halfExtents) {
  const float box[6] = {centre[0],      centre[1],      centre[2],
                        halfExtents[0], halfExtents[1], halfExtents[2]};
  return CullBoxFromConeUnbounded(origin, axis, cosHalf, box);
}

bool PointInLightVolume(const LightVolume* light, const float* p) {
  float v[3];
  Vec3Sub(p, light->origin, v);
  const float lengthSq = Vec3Dot(v, v);
  // Written as a negated less-than so that a NaN distance is rejected too. Roundness is applied
  // later and so never extends the light past its radius.
  if (!(lengthSq < light->radius * light->radius)) return false;
  if (light->type == LIGHT_VOLUME_OMNI) return true;
  const float c = light->cosHalfAngle;
  if (c <= -1.0f) return true;
  const float length = std::sqrt(lengthSq);
  const float d = Vec3Dot(v, light->dir);
  if (d >= length * c) return true;  // inside the sharp cone (the origin too)
  if (light->roundness <= 0.0f) return false;
  // Distance to the cone in the plane of the axis and the point: (d, w)
  // against the surface ray (c, s) from the origin.
  float off[3];
  Vec3Mad(v, -d, light->dir, off);
  const float w = Vec3Length(off);
  const float s = sinFromCos(c);
  // Position along the surface ray; at or below 0 the origin is the nearest part of the cone.
  const float along = d * c + w * s;
  const float distance = along <= 0.0f ? length : w * c - d * s;
  return distance < light->roundness;
}

// Returns the lower of the two arcs that hit, positive upward, the opposite sign to the pitch of
// math_angles.h. Speed 10, gravity 10 and distance 8 at equal height give disc 3600, then
// atan((100 - 60) / 80), about 26.6 degrees.
float LaunchPitch(float speed, float gravity, float horizontalDistance, float height) {
  const float v2 = speed * speed;
  const float gx = gravity * horizontalDistance;
  // Straight up or down, or no gravity: the line of sight is the answer and
  // the formula below would divide by zero.
  if (gx == 0.0f) return std::atan2(height, horizontalDistance) * RAD2DEG;
  const float disc = v2 * v2 - gravity * (gravity * horizontalDistance * horizontalDistance + 2.0f * height * v2);
  // Out of reach, where the square root would give NaN: no angle hits the
  // target, so give the one that reaches farthest along the line of sight
  // (45 degrees plus half its elevation). It meets the formula's value at
  // the edge of the reachable region.
  if (!(disc >= 0.0f)) return 45.0f + 0.5f * std::atan2(height, horizontalDistance) * RAD2DEG;
  return std::atan((v2 - std::sqrt(disc)) / gx) * RAD2DEG;
}

// Solves end = start + v * t + a * t * t / 2 for v on each axis.
void VelocityToReachPoint(const float* start, const float* end, const float* acceleration, float time, float* out) {
  if (time == 0.0f) {
    Vec3Clear(out);
    return;
  }
  const float half = 0.5f * time * time;
  for (int k = 0; k < 3; ++k) out[k] = (end[k] - start[k] - half * acceleration[k]) / time;
}

// Evaluates sqrt(g * (h + sqrt(x * x + h * h))), the speed at which LaunchPitch's disc reaches 0.
// For a target far below, the two terms nearly cancel, which is why the sums are in double.
float MinLaunchSpeed(const float* start, const float* end, float gravity) {
  const double dx = static_cast<double>(end[0]) - start[0];
  const double dy = static_cast<double>(end[1]) - start[1];
  const double x = std::sqrt(dx * dx + dy * dy);
  const double h = static_cast<double>(end[2]) - start[2];
  const double g = gravity;
  const double gh2 = 2.0 * g * h;
  return static_cast<float>(std::sqrt((std::sqrt(4.0 * g * g * x * x + gh2 * gh2) + gh2) / 2.0));
}

float TrajectoryHeightAtTime(float upSpeed, float gravity, float t) {
  return upSpeed * t - 0.5f * gravity * t * t;
}

float LaunchFlightTime(const float* start, const float* end, float speed, float gravity) {
  const float dx = end[0] - start[0], dy = end[1] - start[1];
  const float x = std::sqrt(dx * dx + dy * dy);
  if (x == 0.0f) return 0.0f;  // no horizontal travel; avoids 0/0 for a zero speed
  const float theta = LaunchPitch(speed, gravity, x, end[2] - start[2]) * DEG2RAD;
  // Horizontal speed is constant, so time is distance over it. For a target out of reach this is
  // the time to cover the distance at LaunchPitch's fallback angle, not a hit.
  return x / (std::cos(theta) * speed);
}

float PiecewiseLinearLookup(int count, const float (*knots)[2], float x) {
  if (count < 2) return -1.0f;
  for (int i = 1; i < count; ++i) {
    const float span = knots[i][0] - knots[i - 1][0];
    // Knots sharing an x form a step with no slope to divide by; at that x the segment before the
    // step answers.
    if (span == 0.0f || std::isnan(span)) continue;
    if (knots[i][0] >= x) {
      // An x before the first knot extends the first segment backward: with knots (0,1) and
      // (10,6), x = 4 gives 3 and x = -2 gives 0.
      return knots[i - 1][1] + (x - knots[i - 1][0]) / span * (knots[i][1] - knots[i - 1][1]);
    }
  }
  return -1.0f;
}
