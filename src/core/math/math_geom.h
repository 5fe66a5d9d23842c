// Geometric queries: closest points and distances, 2D tests, conservative
// culling tests (true = wholly outside), projectile trajectory formulas and
// the piecewise-linear curve lookup. Box = centre Vec3 then half sizes Vec3.
// A cone (apex, unit axis, cos of half angle) opens opposite to its axis.
#pragma once

#include "core/math/math_types.h"

float ProjectPointOnLine(const float* p, const float* origin, const float* dir, float* out);
float* ProjectPointOnLineParam(const float* p, const float* origin, const float* dir, float* out, float* t);
// Not clamped to the segment; a == b gives a.
void ClosestPointOnLine(const float* p, const float* a, const float* b, float* out);
void ProjectVectorOnPlane(const float* v, const float* normal, float* out);
// a == b is treated as the point a.
float PointToLineDistanceSq2D(const float* p, const float* a, const float* b);
float PointToSegmentDistanceSq2D(const float* p, const float* a, const float* b);
float PointToSegmentDistanceSq(const float* p, const float* a, const float* b);
void SegmentSegmentClosestParams(const float* p0, const float* p1, const float* q0, const float* q1, float* s,
                                 float* t);
// The point of the segment a-b nearest to p, clamped to the segment's ends;
// a zero-length segment gives a.
void ClosestPointOnSegment(const float* p, const float* a, const float* b, float* out);
// The squared horizontal distance from p to the segment a-b (to the nearer
// end beyond either end); the names the vehicle and AI code use.
inline float PointSegmentDistSq2D(const float* p, const float* a, const float* b) {
  return PointToSegmentDistanceSq2D(p, a, b);
}

bool BoundsOverlap2D(const float* minsA, const float* maxsA, const float* minsB, const float* maxsB);
// False (out untouched) for nearly parallel lines.
bool IntersectLines2D(const float* na, float da, const float* nb, float db, float* out);
bool PointInConvexPolygon2D(const float (*points)[3], int count, int axisI, int axisJ, const float* p);
bool PointInCylinderSector(const float* p, float radius, const float* centre, float radiusTolerance, float minYaw,
                           float maxYaw, float halfHeight);
// A circle (centre, radius) against an arc of a cylinder's wall (centre,
// radius, half height, arc from start to end yaw in [0, 360), wrapping when
// start > end): true when the circle meets the wall (its horizontal distance
// from the axis within the circle's radius of the cylinder's), its centre
// lies within the height and its yaw about the axis within the arc.
inline bool CylinderArcContains(const float* circleCentre, float circleRadius, const float* cylinderCentre,
                                float cylinderRadius, float halfHeight, float arcStartYaw, float arcEndYaw) {
  return PointInCylinderSector(circleCentre, cylinderRadius, cylinderCentre, circleRadius, arcStartYaw, arcEndYaw,
                               halfHeight);
}
// The intersection of the 2D lines u.x = g and w.x = h; false (out left as
// it was) when they are nearly parallel (|determinant| < 0.001).
inline bool Vec2IntersectLines(const float* u, float g, const float* w, float h, float* out) {
  return IntersectLines2D(u, g, w, h, out);
}

bool CullBoxFromSphere(const float* centre, float radius, const float* box);
bool CullBoxFromConeUnbounded(const float* apex, const float* axis, float cosHalf, const float* box);
bool CullBoxFromCone(const float* apex, const float* axis, float cosHalf, float range, const float* box);
// The same cone test for a box given as its centre and half extents apart.
bool CullBoxAgainstCone(const float* origin, const float* axis, float cosHalf, const float* centre,
                        const float* halfExtents);
bool CullSphereFromCone(const float* apex, const float* axis, float cosHalf, const float* centre, float radius);
// True means inside.
bool PointInCone(const float* apex, const float* axis, float cosHalf, float limit, const float* p);
float PointToConeDistance(const float* apex, const float* axis, float cosHalf, const float* p);

// The volume a light reaches, for point tests. A spot light's cone opens
// along dir (the way it shines) with the cosine of its half angle; its
// roundness widens the cone by that distance all round (a cone swept by a
// sphere of that radius), so points just off the cone near the light still
// count. A cosine of -1 or less covers every direction.
inline constexpr int32_t LIGHT_VOLUME_SPOT = 2;
inline constexpr int32_t LIGHT_VOLUME_OMNI = 3;
struct LightVolume {
  int32_t type;  // LIGHT_VOLUME_SPOT or LIGHT_VOLUME_OMNI
  float origin[3];
  float dir[3];  // unit
  float radius;
  float cosHalfAngle;
  float roundness;
};
// False at or beyond the radius from the origin; inside it true for an omni
// light, and for a spot light when the point lies in its rounded cone.
bool PointInLightVolume(const LightVolume* light, const float* p);

// Gravity g > 0 along -z; degrees. For a target out of reach LaunchPitch
// gives the angle of farthest reach toward it instead of NaN.
float LaunchPitch(float speed, float gravity, float horizontalDistance, float height);
// A zero time gives a zero velocity.
void VelocityToReachPoint(const float* start, const float* end, const float* acceleration, float time, float* out);
float MinLaunchSpeed(const float* start, const float* end, float gravity);
float TrajectoryHeightAtTime(float upSpeed, float gravity, float t);
float LaunchFlightTime(const float* start, const float* end, float speed, float gravity);

// knots: count (x, y) pairs in increasing x. -1 for count < 2 or x beyond
// the last knot.
float PiecewiseLinearLookup(int count, const float (*knots)[2], float x);
