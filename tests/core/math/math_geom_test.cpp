/*
 * Checks projections, closest points, culling tests, trajectories and table lookup against small
 * hand-computed cases. Much of the weight lies on degenerate input, such as zero-length segments,
 * parallel lines, cones of zero angle and unreachable targets, where a plain formula would divide
 * by zero or take the root of a negative number. Boxes passed as six floats hold the centre first
 * and then the half extents. The cone functions take an axis that points away from the opening,
 * while a LightVolume opens along its direction. Culling functions return true when the shape lies
 * outside and can be dropped.
 */
#include "core/math/math_geom.h"

#include <cmath>

#include "core/math/math_test_util.h"
#include "core/math/math_vector.h"

TEST(MathGeom, ProjectionsAndClosestPoints) {
  const float p[3] = {3, 4, 5}, origin[3] = {1, 0, 0}, dir[3] = {1, 0, 0};
  float out[3];
  // The return value is the parameter along dir: (3, 4, 5) - (1, 0, 0) has 2 along x, so the foot
  // is origin + 2 * dir = (3, 0, 0).
  EXPECT_FLOAT_EQ(ProjectPointOnLine(p, origin, dir, out), 2.0f);
  EXPECT_VEC3_NEAR(out, 3.0f, 0.0f, 0.0f, 0.0f);
  float t = 0;
  // This form hands back the caller's own pointer and writes the parameter through it.
  EXPECT_EQ(ProjectPointOnLineParam(p, origin, dir, out, &t), &t);
  EXPECT_FLOAT_EQ(t, 2.0f);
  const float a[3] = {0, 0, 0}, b[3] = {2, 0, 0}, beyond[3] = {5, 1, 0};
  ClosestPointOnLine(beyond, a, b, out);
  EXPECT_VEC3_NEAR(out, 5.0f, 0.0f, 0.0f, 0.0f);  // past b: not clamped
  // With both ends equal there is no direction, and the answer is that single point.
  ClosestPointOnLine(beyond, a, a, out);
  EXPECT_VEC3_NEAR(out, 0.0f, 0.0f, 0.0f, 0.0f);
  // The part along the normal, here 3, is removed and the rest is kept.
  const float v[3] = {1, 2, 3}, n[3] = {0, 0, 1};
  ProjectVectorOnPlane(v, n, out);
  EXPECT_VEC3_NEAR(out, 1.0f, 2.0f, 0.0f, 0.0f);
}

TEST(MathGeom, ClosestPointOnSegmentIsClampedToItsEnds) {
  struct Case {
    float p[3], a[3], b[3], expected[3];
  };
  const Case cases[] = {
      {{1, 5, 0}, {0, 0, 0}, {2, 0, 0}, {1, 0, 0}},     // over the middle
      {{-3, 1, 2}, {0, 0, 0}, {2, 0, 0}, {0, 0, 0}},    // before a: a
      {{9, -1, 0}, {0, 0, 0}, {2, 0, 0}, {2, 0, 0}},    // beyond b: b
      {{4, 4, 4}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}},     // zero length: a
      {{0, 0, 10}, {0, 0, 0}, {0, 0, 4}, {0, 0, 4}},    // vertical, beyond b
  };
  for (const Case& c : cases) {
    float out[3];
    ClosestPointOnSegment(c.p, c.a, c.b, out);
    EXPECT_VEC3_NEAR(out, c.expected[0], c.expected[1], c.expected[2], 1e-6f);
  }
}

TEST(MathGeom, DistancesToLinesAndSegments) {
  const float a2[2] = {0, 0}, b2[2] = {4, 0};
  // Distances are squared. For (-3, 4) the line lies 4 away, giving 16, but the nearest segment
  // point is the end at the origin, giving 9 + 16 = 25.
  struct Case {
    float p[2];
    float line, seg;
  } cases[] = {
      {{2, 3}, 9, 9}, {{-3, 4}, 16, 25}, {{7, -4}, 16, 25}, {{1, 0}, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(PointToLineDistanceSq2D(c.p, a2, b2), c.line);
    EXPECT_FLOAT_EQ(PointToSegmentDistanceSq2D(c.p, a2, b2), c.seg);
    // The 3D form must give the same answer for the same points at z = 0.
    const float p3[3] = {c.p[0], c.p[1], 0}, a3[3] = {0, 0, 0}, b3[3] = {4, 0, 0};
    EXPECT_FLOAT_EQ(PointToSegmentDistanceSq(p3, a3, b3), c.seg);
  }
}

TEST(MathGeom, DegenerateLinesAndSegmentsGiveThePointDistance) {
  // A zero-length line or segment would divide 0 by 0; the distance to the
  // single point is the meaningful answer.
  const float p2[2] = {3, 4}, a2[2] = {0, 0};
  EXPECT_FLOAT_EQ(PointToLineDistanceSq2D(p2, a2, a2), 25.0f);
  EXPECT_FLOAT_EQ(PointToSegmentDistanceSq2D(p2, a2, a2), 25.0f);
  const float p3[3] = {1, 2, 2}, a3[3] = {0, 0, 0};
  EXPECT_FLOAT_EQ(PointToSegmentDistanceSq(p3, a3, a3), 9.0f);
  // Here the numerator is zero as well, and the result must still be 0.
  const float onPoint[3] = {0, 0, 0};
  EXPECT_FLOAT_EQ(PointToSegmentDistanceSq(onPoint, a3, a3), 0.0f);
}

// s runs along p0-p1 and t along q0-q1, both from 0 to 1. Clamping one can move the other: in the
// second case p0 projects before q0, so t becomes 0, and s is then found again as 0.25, the point
// facing q0. For parallel segments many pairs are equally close, and the expected values fix which
// pair is returned.
TEST(MathGeom, SegmentSegmentClosestParams) {
  struct Case {
    float p0[3], p1[3], q0[3], q1[3];
    float s, t;
  } cases[] = {
      {{0, 0, 0}, {2, 0, 0}, {1, -1, 1}, {1, 1, 1}, 0.5f, 0.5f},     // crossing
      {{0, 0, 0}, {1, 0, 0}, {0.25f, 1, 0}, {2, 1, 0}, 0.25f, 0.0f}, // parallel; p0 before q0: t 0, s recomputed
      {{0, 0, 0}, {4, 0, 0}, {-2, 1, 0}, {2, 1, 0}, 0.0f, 0.5f},     // parallel; projection 0.5
      {{0, 0, 0}, {1, 0, 0}, {3, -1, 0}, {3, 1, 0}, 1.0f, 0.5f},     // s clamped to 1
      {{0, 0, 0}, {1, 0, 0}, {0.5f, 2, 0}, {0.5f, 3, 1}, 0.5f, 0.0f},// t clamped to 0
      {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, 0.0f, 0.0f},      // both points
      {{0, 0, 0}, {0, 0, 0}, {-1, 1, 0}, {1, 1, 0}, 0.0f, 0.5f},     // first is a point
  };
  for (const Case& c : cases) {
    // Starting outside the range 0 to 1 makes an output that was not written show up.
    float s = -1, t = -1;
    SegmentSegmentClosestParams(c.p0, c.p1, c.q0, c.q1, &s, &t);
    EXPECT_NEAR(s, c.s, 1e-5f) << c.p0[0] << " " << c.q0[0];
    EXPECT_NEAR(t, c.t, 1e-5f);
    EXPECT_FALSE(std::isnan(s) || std::isnan(t));
  }
}

TEST(MathGeom, Bounds2DAndLineIntersection) {
  // cMin is paired with bMax below, giving a box that starts 0.01 past the first one.
  const float aMin[2] = {0, 0}, aMax[2] = {1, 1}, bMin[2] = {1, 0}, bMax[2] = {2, 1}, cMin[2] = {1.01f, 0};
  EXPECT_TRUE(BoundsOverlap2D(aMin, aMax, bMin, bMax));  // shared edge
  EXPECT_FALSE(BoundsOverlap2D(aMin, aMax, cMin, bMax));
  // Each line is the set of points whose dot product with the normal equals the given distance, so
  // these two are x = 3 and y = 4.
  const float na[2] = {1, 0}, nb[2] = {0, 1}, nc[2] = {2, 0};
  float out[2] = {-7, -7};
  ASSERT_TRUE(IntersectLines2D(na, 3, nb, 4, out));
  EXPECT_FLOAT_EQ(out[0], 3.0f);
  EXPECT_FLOAT_EQ(out[1], 4.0f);
  // na and nc are parallel, so no single crossing exists. The output is reset first so that a
  // write on failure would be noticed.
  out[0] = out[1] = -7;
  EXPECT_FALSE(IntersectLines2D(na, 3, nc, 4, out));
  EXPECT_EQ(out[0], -7.0f);  // left unwritten
}

TEST(MathGeom, PointInConvexPolygon) {
  // Clockwise in the (x, y) plane.
  const float square[4][3] = {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}};
  // The arguments 0 and 1 choose the coordinates to compare, so the height of 9 does not matter. A
  // point on an edge counts as inside.
  const float inside[3] = {0.5f, 0.5f, 9}, edge[3] = {0.5f, 0, 0}, outside[3] = {1.5f, 0.5f, 0};
  EXPECT_TRUE(PointInConvexPolygon2D(square, 4, 0, 1, inside));
  EXPECT_TRUE(PointInConvexPolygon2D(square, 4, 0, 1, edge));
  EXPECT_FALSE(PointInConvexPolygon2D(square, 4, 0, 1, outside));
  // With no vertices there is no edge to reject the point, so the answer is true.
  EXPECT_TRUE(PointInConvexPolygon2D(square, 0, 0, 1, outside));
}

TEST(MathGeom, CylinderSector) {
  const float centre[3] = {0, 0, 0};
  // Places a point by heading, distance and height around the centre. The sector has radius 10, a
  // radius tolerance of 2 and a half height of 5, so 11.5 passes and 12.5 does not.
  auto at = [&](float yawDeg, float dist, float z, float minYaw, float maxYaw) {
    const float p[3] = {std::cos(yawDeg * DEG2RAD) * dist, std::sin(yawDeg * DEG2RAD) * dist, z};
    return PointInCylinderSector(p, 10.0f, centre, 2.0f, minYaw, maxYaw, 5.0f);
  };
  // The range from 350 to 10 runs through 0: 5 and 355 are inside, 180 is not.
  EXPECT_TRUE(at(5, 10, 0, 350, 10));
  EXPECT_TRUE(at(355, 10, 0, 350, 10));
  EXPECT_FALSE(at(180, 10, 0, 350, 10));
  // Equal bounds mean the full circle, not an empty sector.
  for (float y = 0; y < 360; y += 45) EXPECT_TRUE(at(y, 10, 0, 30, 30));  // equal bounds
  EXPECT_TRUE(at(45, 11.5f, 0, 0, 90));
  EXPECT_FALSE(at(45, 12.5f, 0, 0, 90));  // outside the radius tolerance
  EXPECT_FALSE(at(45, 10, 5.5f, 0, 90));  // above the half height
  EXPECT_FALSE(at(135, 10, 0, 0, 90));
}

TEST(MathGeom, CullBoxFromSphere) {
  const float box[6] = {10, 0, 0, 1, 1, 1};
  const float c[3] = {0, 0, 0};
  // The nearest face is at x = 9. Touching counts as visible, so culling needs a distance strictly
  // greater than the radius.
  EXPECT_FALSE(CullBoxFromSphere(c, 9.0f, box));  // touches the surface
  EXPECT_TRUE(CullBoxFromSphere(c, 8.99f, box));
  // With the centre inside the box the distance is 0, so even a sphere of radius 0 is kept.
  const float inside[3] = {10, 0.5f, 0};
  EXPECT_FALSE(CullBoxFromSphere(inside, 0.0f, box));
}

TEST(MathGeom, ConeTests) {
  // Cone at the origin opening along -x (axis +x), half angle 45 degrees.
  const float apex[3] = {0, 0, 0}, axis[3] = {1, 0, 0};
  const float c45 = 0.70710677f;
  const float ahead[3] = {-10, 1, 0}, behind[3] = {10, 0, 0}, wide[3] = {-1, 5, 0};
  EXPECT_TRUE(PointInCone(apex, axis, c45, 0.0f, ahead));
  EXPECT_FALSE(PointInCone(apex, axis, c45, 0.0f, behind));  // limit 0: closed side only
  EXPECT_FALSE(PointInCone(apex, axis, c45, 0.0f, wide));
  EXPECT_FALSE(PointInCone(apex, axis, c45, 0.0f, apex));    // v = 0
  EXPECT_EQ(PointToConeDistance(apex, axis, c45, ahead), 0.0f);
  // Behind the cone the nearest point is the apex, 10 away.
  EXPECT_NEAR(PointToConeDistance(apex, axis, c45, behind), 10.0f, 1e-5f);
  // At x = -1 the side is 1 from the axis and the point 5, a gap of 4, and the perpendicular
  // distance is 4 * cos 45, about 2.83.
  EXPECT_NEAR(PointToConeDistance(apex, axis, c45, wide), 4.0f * c45, 1e-4f);

  const float boxAhead[6] = {-10, 0, 0, 1, 1, 1}, boxBehind[6] = {10, 0, 0, 1, 1, 1}, boxSide[6] = {-1, 10, 0, 1, 1, 1};
  EXPECT_FALSE(CullBoxFromConeUnbounded(apex, axis, c45, boxAhead));
  EXPECT_TRUE(CullBoxFromConeUnbounded(apex, axis, c45, boxBehind));
  EXPECT_TRUE(CullBoxFromConeUnbounded(apex, axis, c45, boxSide));
  // The box's near face is 9 from the apex, past the range of 5 but well within 20.
  EXPECT_TRUE(CullBoxFromCone(apex, axis, c45, 5.0f, boxAhead));    // beyond range
  EXPECT_FALSE(CullBoxFromCone(apex, axis, c45, 20.0f, boxAhead));

  const float sAhead[3] = {-10, 0, 0}, sBehind[3] = {10, 0, 0}, sSide[3] = {-1, 10, 0};
  EXPECT_FALSE(CullSphereFromCone(apex, axis, c45, sAhead, 1.0f));
  EXPECT_TRUE(CullSphereFromCone(apex, axis, c45, sBehind, 1.0f));
  EXPECT_TRUE(CullSphereFromCone(apex, axis, c45, sSide, 1.0f));
  // The centre is 9 * 0.707, about 6.4, from the cone's side, so a radius of 1 misses and 20
  // reaches.
  EXPECT_FALSE(CullSphereFromCone(apex, axis, c45, sSide, 20.0f));
}

TEST(MathGeom, DegenerateConesGiveNoNaNDecisions) {
  // Half angle 0 (a ray) and 180 (everything): the touching-plane normal
  // would divide by zero.
  const float apex[3] = {0, 0, 0}, axis[3] = {1, 0, 0};
  // The first box covers y from 4 to 6 and misses the ray along -x; the second covers -0.5 to 1.5
  // and is crossed by it.
  const float offAxis[6] = {-10, 5, 0, 1, 1, 1}, onAxis[6] = {-10, 0.5f, 0, 1, 1, 1};
  EXPECT_TRUE(CullBoxFromConeUnbounded(apex, axis, 1.0f, offAxis));
  EXPECT_FALSE(CullBoxFromConeUnbounded(apex, axis, 1.0f, onAxis));
  EXPECT_FALSE(CullBoxFromConeUnbounded(apex, axis, -1.0f, offAxis));
  const float p[3] = {-3, 4, 0};
  // Rounding can push a cosine slightly above 1, which makes 1 - c * c negative and its square
  // root NaN. The point is 4 from the ray, so the sphere of radius 5 below still touches it.
  EXPECT_FALSE(std::isnan(PointToConeDistance(apex, axis, 1.0000001f, p)));
  EXPECT_FALSE(CullSphereFromCone(apex, axis, 1.0000001f, p, 5.0f));
}

TEST(MathGeom, TrajectoryFormulas) {
  EXPECT_EQ(TrajectoryHeightAtTime(10, 800, 0), 0.0f);
  // 400 * 0.5 - 0.5 * 800 * 0.5^2 = 200 - 100 = 100.
  EXPECT_FLOAT_EQ(TrajectoryHeightAtTime(400, 800, 0.5f), 100.0f);
  // Flat ground: the lower angle satisfies x = v^2 sin(2 theta) / g.
  const float v = 1000, g = 800, x = 1000;
  // Here sin(2 theta) = 0.8, solved by about 26.6 and 63.4 degrees; the check against 45 below
  // pins the lower one.
  const float pitch = LaunchPitch(v, g, x, 0);
  EXPECT_NEAR(v * v * std::sin(2 * pitch * DEG2RAD) / g, x, 0.5f);
  EXPECT_LT(pitch, 45.0f);
  // The end is 1000 away on the ground (600, 800, 0), which lets the one-dimensional results be
  // reused.
  const float start[3] = {0, 0, 0}, end[3] = {600, 800, 0};
  const float minSpeed = MinLaunchSpeed(start, end, g);
  EXPECT_NEAR(minSpeed, std::sqrt(g * 1000.0f), 0.01f);  // 45 degrees on flat ground
  const float tFlight = LaunchFlightTime(start, end, v, g);
  EXPECT_NEAR(tFlight, 1000.0f / (std::cos(LaunchPitch(v, g, 1000, 0) * DEG2RAD) * v), 1e-4f);
  const float acc[3] = {0, 0, -800};
  float vel[3];
  // In 2 s the x and y speeds are 600 / 2 and 800 / 2, and the upward speed must cancel the fall
  // of 0.5 * 800 * 4 = 1600, so it is 800.
  VelocityToReachPoint(start, end, acc, 2.0f, vel);
  EXPECT_VEC3_NEAR(vel, 300.0f, 400.0f, 800.0f, 1e-3f);
  // Following that velocity for 2 s lands on the end point.
  EXPECT_NEAR(TrajectoryHeightAtTime(vel[2], 800, 2.0f), 0.0f, 1e-2f);
}

TEST(MathGeom, TrajectoryFormulasGiveNoNaNOnEdgeInput) {
  // Out of reach: the angle of farthest reach toward the target.
  const float g = 800;
  const float farPitch = LaunchPitch(100, g, 100000, 0);
  EXPECT_FALSE(std::isnan(farPitch));
  EXPECT_NEAR(farPitch, 45.0f, 0.01f);  // flat ground: 45 degrees reaches farthest
  // The target lies 45 degrees up, and the farthest reach along a slope is halfway between the
  // slope and vertical: 67.5.
  EXPECT_NEAR(LaunchPitch(100, g, 100000, 100000), 67.5f, 0.01f);
  // Continuous at the edge of reach: just inside, the formula gives nearly
  // the same angle.
  const float edge = 100.0f * 100.0f / g;  // flat-ground maximum range
  EXPECT_NEAR(LaunchPitch(100, g, edge * 0.9999f, 0), 45.0f, 1.0f);
  // Straight up, straight down, on the spot.
  EXPECT_FLOAT_EQ(LaunchPitch(100, g, 0, 50), 90.0f);
  EXPECT_FLOAT_EQ(LaunchPitch(100, g, 0, -50), -90.0f);
  EXPECT_EQ(LaunchPitch(100, g, 0, 0), 0.0f);
  const float a[3] = {0, 0, 0}, above[3] = {0, 0, 50}, side[3] = {100, 0, 0};
  // A speed of 0 would put zero in the divisor of distance over speed; the time is defined as 0.
  EXPECT_EQ(LaunchFlightTime(a, above, 0, g), 0.0f);
  EXPECT_FALSE(std::isnan(LaunchFlightTime(a, side, 0, g)));
  EXPECT_FALSE(std::isnan(LaunchFlightTime(a, side, 10, g)));
  const float acc[3] = {0, 0, -800};
  // The nines must be overwritten: a flight time of 0 gives the zero velocity.
  float vel[3] = {9, 9, 9};
  VelocityToReachPoint(a, side, acc, 0.0f, vel);
  EXPECT_FALSE(Vec3IsNonZero(vel));
  EXPECT_EQ(MinLaunchSpeed(a, a, g), 0.0f);
  EXPECT_FALSE(std::isnan(MinLaunchSpeed(a, above, g)));
}

// Arguments are the knot count, the (x, y) pairs and the x to look up. The result -1 stands for no
// answer, either because fewer than two knots form no segment or because x lies past the last one.
// Other negative results are real values, as the extrapolated -50 shows.
TEST(MathGeom, PiecewiseLinearLookup) {
  const float knots[4][2] = {{0, 0}, {10, 100}, {10, 500}, {20, 0}};
  EXPECT_EQ(PiecewiseLinearLookup(1, knots, 5), -1.0f);
  EXPECT_FLOAT_EQ(PiecewiseLinearLookup(2, knots, 5), 50.0f);
  EXPECT_FLOAT_EQ(PiecewiseLinearLookup(2, knots, -5), -50.0f);  // extrapolates the first segment
  EXPECT_EQ(PiecewiseLinearLookup(2, knots, 10.5f), -1.0f);       // beyond the last knot
  // The degenerate segment (10 -> 10) is skipped.
  EXPECT_FLOAT_EQ(PiecewiseLinearLookup(4, knots, 15), 250.0f);
  // At the repeated x the earlier segment answers, so the result is 100 and not the 500 stored for
  // the same x.
  EXPECT_FLOAT_EQ(PiecewiseLinearLookup(4, knots, 10), 100.0f);
  // The first two knots form a segment of zero width; the next runs from (1, 9) to (3, 13), giving
  // 11 at its middle.
  const float leadingDup[3][2] = {{1, 7}, {1, 9}, {3, 13}};
  EXPECT_FLOAT_EQ(PiecewiseLinearLookup(3, leadingDup, 2), 11.0f);
  const float nanKnots[3][2] = {{0, 0}, {NAN, 1}, {4, 4}};
  EXPECT_FALSE(std::isnan(PiecewiseLinearLookup(3, nanKnots, 2)));
}

// Each case runs through both functions, which must agree whether the box comes as two arrays or
// packed in six floats. The long flat box has its centre far outside the cone, but its lower end
// reaches y = 5 at x = 9 to 11, where the cone is that wide or wider.
TEST(MathGeom, CullBoxAgainstConeTakesCentreAndHalfExtentsApart) {
  // Opens along +x (opposite to its axis, as every cone test here).
  const float origin[3] = {0, 0, 0};
  const float axis[3] = {-1, 0, 0};
  const float c45 = std::cos(0.25f * 3.14159265f);
  struct Case {
    const char* what;
    float centre[3];
    float half[3];
    bool culled;
  };
  const Case cases[] = {
      {"ahead on the axis", {50, 0, 0}, {1, 1, 1}, false},
      {"behind the origin", {-50, 0, 0}, {1, 1, 1}, true},
      {"wide of the cone", {10, 50, 0}, {1, 1, 1}, true},
      {"straddling the cone's side", {10, 12, 0}, {3, 3, 3}, false},
      {"containing the origin", {0, 0, 0}, {2, 2, 2}, false},
      {"long flat box reaching into the cone", {10, 40, 0}, {1, 35, 1}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CullBoxAgainstCone(origin, axis, c45, c.centre, c.half), c.culled) << c.what;
    const float box[6] = {c.centre[0], c.centre[1], c.centre[2], c.half[0], c.half[1], c.half[2]};
    EXPECT_EQ(CullBoxFromConeUnbounded(origin, axis, c45, box), c.culled) << c.what;
  }
}

// The radius is exclusive: a point at exactly 100 is outside. An omni light ignores direction and
// angle. The last field of a spot widens its cone by that distance: (50, 60, 0) is 10 * 0.707 =
// 7.07 off the cone and passes with 10, while (50, 70, 0) at 14.1 does not.
TEST(MathGeom, PointInLightVolumeAtAndBeyondTheRadiusOmniAndSpot) {
  const float c45 = std::cos(0.25f * 3.14159265f);
  const LightVolume omni{LIGHT_VOLUME_OMNI, {10, 0, 0}, {1, 0, 0}, 100, c45, 0};
  const LightVolume spot{LIGHT_VOLUME_SPOT, {0, 0, 0}, {1, 0, 0}, 100, c45, 0};
  const LightVolume rounded{LIGHT_VOLUME_SPOT, {0, 0, 0}, {1, 0, 0}, 100, c45, 10};
  // A cosine of -1 is a half angle of 180 degrees, which leaves the radius as the sole limit.
  const LightVolume everyWay{LIGHT_VOLUME_SPOT, {0, 0, 0}, {1, 0, 0}, 100, -1, 0};
  struct Case {
    const char* what;
    const LightVolume* light;
    float p[3];
    bool inside;
  };
  const Case cases[] = {
      {"omni inside", &omni, {10, 0, 99}, true},
      {"omni behind its direction", &omni, {-80, 0, 0}, true},
      {"omni at the radius", &omni, {110, 0, 0}, false},
      {"omni beyond the radius", &omni, {10, 100.5f, 0}, false},
      {"omni at its origin", &omni, {10, 0, 0}, true},
      {"spot on the axis", &spot, {50, 0, 0}, true},
      {"spot at the radius on the axis", &spot, {100, 0, 0}, false},
      {"spot beyond the radius", &spot, {101, 0, 0}, false},
      {"spot just inside its half angle", &spot, {50, 49, 0}, true},
      {"spot outside its half angle", &spot, {50, 60, 0}, false},
      {"spot behind", &spot, {-3, 0, 0}, false},
      {"rounded: 7.07 off the cone", &rounded, {50, 60, 0}, true},
      {"rounded: 14 off the cone", &rounded, {50, 70, 0}, false},
      {"rounded: just behind the origin", &rounded, {-3, 0, 0}, true},
      {"rounded: far behind", &rounded, {-30, 0, 0}, false},
      {"rounded: still bound by the radius", &rounded, {0, 99, 20}, false},
      {"every direction: behind", &everyWay, {-50, 0, 0}, true},
      {"every direction: at the radius", &everyWay, {-100, 0, 0}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(PointInLightVolume(c.light, c.p), c.inside) << c.what;
}
