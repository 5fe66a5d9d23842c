// Sphere shape: bounds, ray casts, mass, areas, submerged volume, overlap
// and scaling.
#include <gtest/gtest.h>

#include <cmath>

#include "physics/library/qv_math.h"
#include "physics/library/qv_sphere.h"
#include "qv_test_support.h"

namespace {

using QvSphereTest = QvTest;

constexpr float PI = 3.14159265f;

qvSphere MakeSphere(qvVec c, float r) {
  qvSphere s;
  qvSphere_Set(&s, c, r);
  return s;
}

// Fractions are measured from p1 to p2, so 0.5 is the midpoint. By default the ray covers its full
// length and has no thickness.
qvRayCastInput Ray(qvVec p1, qvVec p2, float maxFraction = 1.0f, float radius = 0.0f) {
  return {p1, p2, qvVec_Splat(maxFraction), qvVec_Splat(radius), 0xFFFFFFFFu};
}

TEST_F(QvSphereTest, BoundsFollowTheFrame) {
  const qvSphere s = MakeSphere(qvVec_Set(1, 2, 3), 0.5f);
  // The quarter turn takes the centre (1, 2, 3) to (-2, 1, 3) and the shift to (8, 1, 3); half a
  // unit either way gives the expected box.
  const qvTransform a = {AxisAngle(0, 0, 1, PI / 2), qvVec_Set(10, 0, 0)};
  const qvTransform b = {qvVec_Set(0, 0, 0, 1), qvVec_Set(0, 0, -4)};
  const qvAABB box = s.ComputeBounds(qvFrame_FromTransform(a));
  EXPECT_VEC3_NEAR(box.lower, 7.5f, 0.5f, 2.5f, 1e-5f);
  EXPECT_VEC3_NEAR(box.upper, 8.5f, 1.5f, 3.5f, 1e-5f);
  // The second frame puts the centre at (1, 2, -1). The swept box is the union of both end boxes,
  // so x runs from 0.5 at the second frame to 8.5 at the first.
  const qvAABB swept = s.ComputeSweptBounds(qvFrame_FromTransform(a), qvFrame_FromTransform(b));
  EXPECT_VEC3_NEAR(swept.lower, 0.5f, 0.5f, -1.5f, 1e-5f);
  EXPECT_VEC3_NEAR(swept.upper, 8.5f, 2.5f, 3.5f, 1e-5f);
}

// The fraction and normal are compared only for hits; in the other cases they are placeholders.
struct RayCase {
  const char* name;
  qvVec p1, p2;
  float maxFraction, rayRadius;
  bool hit;
  float fraction;
  qvVec normal;
};

TEST_F(QvSphereTest, RayCastsAgainstAUnitSphere) {
  const qvSphere s = MakeSphere(qvVec_Zero(), 1.0f);
  // The swept case adds the radii to 1.5: at y = 1.2 contact is at x = -0.9, so the fraction is
  // 2.1 / 6 = 0.35 and the normal (-0.9, 1.2) / 1.5. The 0.3 limit misses because the surface is
  // met at 1/3. Starting inside or on the surface is no hit, and neither is a ray of no length,
  // which has no direction.
  const RayCase cases[] = {
      {"through the middle", qvVec_Set(-3, 0, 0), qvVec_Set(3, 0, 0), 1, 0, true, 1.0f / 3, qvVec_Set(-1, 0, 0)},
      {"ends inside", qvVec_Set(-3, 0, 0), qvVec_Set(0, 0, 0), 1, 0, true, 2.0f / 3, qvVec_Set(-1, 0, 0)},
      {"starts inside", qvVec_Set(0.5f, 0, 0), qvVec_Set(3, 0, 0), 1, 0, false, 0, qvVec_Zero()},
      {"starts on the surface, inwards", qvVec_Set(1, 0, 0), qvVec_Set(-3, 0, 0), 1, 0, false, 0, qvVec_Zero()},
      {"passes beside", qvVec_Set(-3, 1.01f, 0), qvVec_Set(3, 1.01f, 0), 1, 0, false, 0, qvVec_Zero()},
      {"stops short of the fraction", qvVec_Set(-3, 0, 0), qvVec_Set(3, 0, 0), 0.3f, 0, false, 0, qvVec_Zero()},
      {"swept by a radius", qvVec_Set(-3, 1.2f, 0), qvVec_Set(3, 1.2f, 0), 1, 0.5f, true, 0.35f,
       qvVec_Set(-0.6f, 0.8f, 0)},
      {"away from the sphere", qvVec_Set(-3, 0, 0), qvVec_Set(-6, 0, 0), 1, 0, false, 0, qvVec_Zero()},
      {"no length", qvVec_Set(-3, 0, 0), qvVec_Set(-3, 0, 0), 1, 0, false, 0, qvVec_Zero()},
  };
  for (const RayCase& c : cases) {
    SCOPED_TRACE(c.name);
    qvRayCastOutput out{};
    ASSERT_EQ(s.RayCast(&out, Ray(c.p1, c.p2, c.maxFraction, c.rayRadius), qvTransform_Identity()), c.hit);
    if (!c.hit) continue;
    EXPECT_NEAR(X(out.fraction), c.fraction, 1e-5f);
    EXPECT_VEC3_EQ_VEC(out.normal, c.normal, 1e-5f);
  }
}

TEST_F(QvSphereTest, RayCastWorksInTheShapesFrameAndReturnsAWorldNormal) {
  // Local centre (1, 0, 0), turned a quarter about z and lifted: world (0, 1, 5).
  const qvSphere s = MakeSphere(qvVec_Set(1, 0, 0), 1.0f);
  // The ray meets the sphere at y = 0, halfway along. In the shape's own frame the normal there is
  // (-1, 0, 0), so the expected (0, -1, 0) appears only if it is rotated back into the world.
  const qvTransform xf = {AxisAngle(0, 0, 1, PI / 2), qvVec_Set(0, 0, 5)};
  qvRayCastOutput out{};
  ASSERT_TRUE(s.RayCast(&out, Ray(qvVec_Set(0, -5, 5), qvVec_Set(0, 5, 5)), xf));
  EXPECT_NEAR(X(out.fraction), 0.5f, 1e-5f);
  EXPECT_VEC3_NEAR(out.normal, 0, -1, 0, 1e-5f);
}

TEST_F(QvSphereTest, MassAreaAndVolume) {
  const float r = 1.5f, rho = 2.0f;
  const qvSphere s = MakeSphere(qvVec_Set(1, 2, 3), r);
  const qvMassData m = s.ComputeMass(rho);
  const float mass = rho * 4.0f / 3.0f * PI * r * r * r;
  EXPECT_NEAR(m.mass, mass, 1e-4f);
  EXPECT_VEC3_NEAR(m.center, 1, 2, 3, 0.0f);
  // About the shape origin: 2/5 m r^2 plus the parallel-axis terms.
  const float i0 = 0.4f * mass * r * r;
  // For the centre (1, 2, 3) the added terms are y^2 + z^2 = 13, x^2 + z^2 = 10 and x^2 + y^2 = 5
  // times the mass. Off the diagonal they are -xy = -2 and -yz = -6, so a sign slip shows up
  // there.
  EXPECT_NEAR(X(m.inertia.row[0]), i0 + mass * 13, 1e-3f);
  EXPECT_NEAR(Y(m.inertia.row[1]), i0 + mass * 10, 1e-3f);
  EXPECT_NEAR(Z(m.inertia.row[2]), i0 + mass * 5, 1e-3f);
  EXPECT_NEAR(Y(m.inertia.row[0]), -mass * 2, 1e-3f);
  EXPECT_NEAR(Z(m.inertia.row[1]), -mass * 6, 1e-3f);
  EXPECT_NEAR(X(s.GetSurfaceArea()), 4 * PI * r * r, 1e-4f);
  EXPECT_NEAR(X(s.GetVolume()), 4.0f / 3.0f * PI * r * r * r, 1e-4f);
  // A sphere projects to the same disc from any direction, so one direction is enough here.
  EXPECT_NEAR(X(s.GetProjectedArea(qvVec_Set(0, 0, 1))), PI * r * r, 1e-5f);
  EXPECT_VEC3_NEAR(s.GetCentroid(), 1, 2, 3, 0.0f);
}

struct SubmergedCase {
  const char* name;
  float centerZ;  // world height of the centre; the surface is z = 0
  float volume;
  float centroidZ;
};

TEST_F(QvSphereTest, SubmergedVolumeIsTheCapBelowTheSurface) {
  const qvSphere s = MakeSphere(qvVec_Zero(), 1.0f);
  const float full = 4.0f / 3.0f * PI;
  // In the shallow cap the centre is 0.5 up, so h = 0.5: the volume is about 0.654 and the
  // centroid lies 6.75 / 10 = 0.675 below the centre, at z = -0.175. The cases exactly r away pin
  // the ends of the range, where the cap is empty or the whole sphere.
  const SubmergedCase cases[] = {
      {"centre exactly r above", 1.0f, 0.0f, 0.0f},
      {"far above", 4.0f, 0.0f, 0.0f},
      {"centre exactly r below", -1.0f, full, -1.0f},
      {"far below", -7.0f, full, -7.0f},
      {"half", 0.0f, full / 2, -0.375f},  // hemisphere centroid 3r/8 below
      // Cap of height 0.5: pi h^2 (3r - h) / 3; centroid 3 (2r - h)^2 / (4 (3r - h)) below the centre.
      {"shallow cap", 0.5f, PI * 0.25f * 2.5f / 3, 0.5f - 3 * 2.25f / 10.0f},
  };
  for (const SubmergedCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The sphere is centred on its own origin, so the turn must change nothing, while the shift to
    // (2, -1) must show in the centroid, which is in world space.
    const qvTransform xf = {AxisAngle(1, 0, 0, 0.3f), qvVec_Set(2, -1, c.centerZ)};
    qvVec centroid = qvVec_Splat(99);
    const qvVec v = s.ComputeSubmergedVolume(&centroid, xf, qvVec_Set(0, 0, 1), qvVec_Zero());
    EXPECT_NEAR(X(v), c.volume, 1e-5f);
    // With nothing under the surface the centroid is the zero vector, not the sphere's position;
    // the 99 it starts with shows that it is written.
    if (c.volume == 0.0f)
      EXPECT_VEC3_NEAR(centroid, 0, 0, 0, 0.0f);
    else
      EXPECT_VEC3_NEAR(centroid, 2, -1, c.centroidZ, 1e-5f);
  }
  // A tilted surface: the normal out of the fluid is (1, 1, 0)/sqrt 2 and the
  // sphere sits on it, half under.
  const float k = 1.0f / std::sqrt(2.0f);
  const qvTransform at = {qvVec_Set(0, 0, 0, 1), qvVec_Set(3, 3, 0)};
  qvVec centroid;
  // The last argument is the surface's offset along the normal, repeated in each lane, not a point
  // on it. The centre (3, 3, 0) has the same offset, 3k + 3k = 6k, so exactly half is under and
  // the centroid moves 0.375 against the normal.
  const qvVec v = s.ComputeSubmergedVolume(&centroid, at, qvVec_Set(k, k, 0), qvVec_Splat(6 * k));
  EXPECT_NEAR(X(v), full / 2, 1e-4f);
  EXPECT_VEC3_NEAR(centroid, 3 - 0.375f * k, 3 - 0.375f * k, 0, 1e-4f);
}

TEST_F(QvSphereTest, TouchingSpheresDoNotOverlap) {
  const qvSphere s = MakeSphere(qvVec_Set(1, 0, 0), 1.0f);
  // The centres are 2.5 apart and the radii add up to 2.5, so the comparison must be strict; at
  // 3.49 the gap closes to 2.49 and they overlap.
  EXPECT_FALSE(s.TestPoint(qvVec_Set(3.5f, 0, 0), 1.5f));  // exactly r + rq apart
  EXPECT_TRUE(s.TestPoint(qvVec_Set(3.49f, 0, 0), 1.5f));
  // A query radius of zero is a plain point test: 0.2 from the centre is well inside.
  EXPECT_TRUE(s.TestPoint(qvVec_Set(1, 0.2f, 0), 0.0f));
}

TEST_F(QvSphereTest, ScaleMovesTheCentreAndAveragesTheRadius) {
  qvSphere s = MakeSphere(qvVec_Set(1, -1, 2), 1.0f);
  // The centre scales per axis, but a sphere has only one radius, so it takes the mean factor: (2
  // + 4 + 6) / 3 = 4.
  s.Scale(qvVec_Set(2, 4, 6));
  EXPECT_VEC3_NEAR(s.center, 2, -4, 12, 0.0f);
  EXPECT_FLOAT_EQ(s.radius, 4.0f);
}

}  // namespace
