// Capsule shape: bounds, ray casts (side, caps, axis), mass against a
// numerical integration, submerged volume, overlap and scaling.
#include <gtest/gtest.h>

#include <cmath>

#include "physics/library/qv_capsule.h"
#include "physics/library/qv_math.h"
#include "physics/library/qv_sphere.h"
#include "qv_test_support.h"

namespace {

using QvCapsuleTest = QvTest;

constexpr float PI = 3.14159265f;

qvCapsule MakeCapsule(qvVec a, qvVec b, float r) {
  qvCapsule c;
  qvCapsule_Set(&c, a, b, r);
  return c;
}

// Fractions count along p2 - p1, so a limit of 1 stops at p2 and a limit of 2 goes on for the same
// distance again.
qvRayCastInput Ray(qvVec p1, qvVec p2, float maxFraction = 1.0f, float radius = 0.0f) {
  return {p1, p2, qvVec_Splat(maxFraction), qvVec_Splat(radius), 0xFFFFFFFFu};
}

TEST_F(QvCapsuleTest, BoundsCoverBothEndsUnderBothFrames) {
  const qvCapsule c = MakeCapsule(qvVec_Zero(), qvVec_Set(0, 4, 0), 1.0f);
  const qvAABB box = c.ComputeBounds(qvFrame_FromTransform(qvTransform_Identity()));
  EXPECT_VEC3_NEAR(box.lower, -1, -1, -1, 0.0f);
  EXPECT_VEC3_NEAR(box.upper, 1, 5, 1, 0.0f);
  // Turned a quarter about z the segment runs along -x.
  const qvTransform turned = {AxisAngle(0, 0, 1, PI / 2), qvVec_Set(0, 0, 10)};
  const qvAABB t = c.ComputeBounds(qvFrame_FromTransform(turned));
  // The far end (0, 4, 0) turns to (-4, 0, 0) and moves to z = 10, so x runs from -4 - 1 to 0 + 1
  // and z from 9 to 11.
  EXPECT_VEC3_NEAR(t.lower, -5, -1, 9, 1e-5f);
  EXPECT_VEC3_NEAR(t.upper, 1, 1, 11, 1e-5f);
  const qvAABB swept =
      c.ComputeSweptBounds(qvFrame_FromTransform(qvTransform_Identity()), qvFrame_FromTransform(turned));
  // The swept box is the union of the two boxes above: the lower z of -1 comes from the first
  // frame, the upper z of 11 from the second.
  EXPECT_VEC3_NEAR(swept.lower, -5, -1, -1, 1e-5f);
  EXPECT_VEC3_NEAR(swept.upper, 1, 5, 11, 1e-5f);
}

struct RayCase {
  const char* name;
  qvVec p1, p2;
  float rayRadius;
  bool hit;
  float fraction;
  qvVec normal;
};

TEST_F(QvCapsuleTest, RayCastsAgainstAnUprightCapsule) {
  // Segment (0, 0, 0) - (0, 4, 0), radius 1.
  const qvCapsule c = MakeCapsule(qvVec_Zero(), qvVec_Set(0, 4, 0), 1.0f);
  // Half-width of a unit cap 0.5 away from its centre: sqrt(1 - 0.25) = 0.866. Such a ray enters
  // at (3 - 0.866) / 6 = 0.356, later than the 1/3 at which it would cross the endless cylinder.
  const float h = std::sqrt(0.75f);
  // From the side the ray travels 2 of its 6 units, hence 1/3; a ray radius of 0.5 widens the
  // capsule to 1.5 and gives 1.5 / 6 = 0.25. Along the axis it is 10 units long and travels 2 to
  // reach y = -1, or 4 to reach y = 5. A start inside counts as a miss, in the middle part as well
  // as in a cap.
  const RayCase cases[] = {
      {"side", qvVec_Set(-3, 2, 0), qvVec_Set(3, 2, 0), 0, true, 1.0f / 3, qvVec_Set(-1, 0, 0)},
      {"side with a ray radius", qvVec_Set(-3, 2, 0), qvVec_Set(3, 2, 0), 0.5f, true, 0.25f, qvVec_Set(-1, 0, 0)},
      {"entry beyond B switches to its cap", qvVec_Set(-3, 4.5f, 0), qvVec_Set(3, 4.5f, 0), 0, true, (3 - h) / 6,
       qvVec_Set(-h, 0.5f, 0)},
      {"entry below A switches to its cap", qvVec_Set(0, -0.5f, -3), qvVec_Set(0, -0.5f, 3), 0, true, (3 - h) / 6,
       qvVec_Set(0, -0.5f, -h)},
      {"along the axis from below enters A's cap", qvVec_Set(0, -3, 0), qvVec_Set(0, 7, 0), 0, true, 0.2f,
       qvVec_Set(0, -1, 0)},
      {"along the axis from above enters B's cap", qvVec_Set(0, 9, 0), qvVec_Set(0, -1, 0), 0, true, 0.4f,
       qvVec_Set(0, 1, 0)},
      {"starts inside", qvVec_Set(0, 2, 0.5f), qvVec_Set(3, 2, 0.5f), 0, false, 0, qvVec_Zero()},
      {"starts inside a cap", qvVec_Set(0, 4.5f, 0), qvVec_Set(0, 9, 0), 0, false, 0, qvVec_Zero()},
      {"parallel outside", qvVec_Set(2, -3, 0), qvVec_Set(2, 7, 0), 0, false, 0, qvVec_Zero()},
      {"wholly below", qvVec_Set(-3, -5, 0), qvVec_Set(3, -5, 0), 0, false, 0, qvVec_Zero()},
      {"wholly above", qvVec_Set(-3, 6, 0), qvVec_Set(3, 6, 0), 0, false, 0, qvVec_Zero()},
      {"misses beside", qvVec_Set(-3, 2, 1.2f), qvVec_Set(3, 2, 1.2f), 0, false, 0, qvVec_Zero()},
      {"stops before the surface", qvVec_Set(-3, 2, 0), qvVec_Set(-2.5f, 2, 0), 0, false, 0, qvVec_Zero()},
  };
  for (const RayCase& k : cases) {
    SCOPED_TRACE(k.name);
    qvRayCastOutput out{};
    ASSERT_EQ(c.RayCast(&out, Ray(k.p1, k.p2, 1.0f, k.rayRadius), qvTransform_Identity()), k.hit);
    if (!k.hit) continue;
    EXPECT_NEAR(X(out.fraction), k.fraction, 1e-5f);
    EXPECT_VEC3_EQ_VEC(out.normal, k.normal, 1e-5f);
  }
}

TEST_F(QvCapsuleTest, CoincidentEndsCastLikeASphere) {
  const qvVec p = qvVec_Set(1, 1, 1);
  const qvCapsule c = MakeCapsule(p, p, 0.7f);
  qvSphere s;
  qvSphere_Set(&s, p, 0.7f);
  const qvTransform xf = {AxisAngle(0.6f, 0.8f, 0, 0.4f), qvVec_Set(-2, 0, 3)};
  const qvVec starts[] = {qvVec_Set(-5, 1, 4), qvVec_Set(0, -4, 2), qvVec_Set(-1, 1.5f, 4), qvVec_Set(5, 5, 5)};
  for (const qvVec& start : starts) {
    const qvRayCastInput in = Ray(start, qvVec_Set(-1, 1, 4), 2.0f, 0.1f);
    qvRayCastOutput a{}, b{};
    const bool hitC = c.RayCast(&a, in, xf);
    ASSERT_EQ(hitC, s.RayCast(&b, in, xf));
    if (!hitC) continue;
    // Compared exactly: a capsule without an axis has to give the very numbers the sphere gives,
    // not merely close ones.
    EXPECT_EQ(X(a.fraction), X(b.fraction));
    EXPECT_VEC3_EQ_VEC(a.normal, b.normal, 0.0f);
  }
}

// Inertia of the solid capsule about its centre by summing cells of a grid.
qvMat33 IntegrateCapsule(const qvCapsule& c, float density, int32_t n, float* massOut) {
  const qvVec a = c.ends[0], b = c.ends[1];
  const qvVec mid = qvVec_Mul(qvVec_Add(a, b), qvVec_Splat(0.5f));
  const float r = c.radius;
  // No point of the capsule lies farther from its centre, whichever way the axis points, so the
  // cube of this half-width holds the whole solid. Length 3 and radius 1 give 2.5, and n = 120
  // makes cells about 0.042 wide.
  const float reach = 0.5f * X(qvVec_Length3(qvVec_Sub(b, a))) + r;
  const double step = 2.0 * reach / n, cell = step * step * step * density;
  // Doubles, because up to n cubed small terms are added (1728000 for n = 120) and a growing float
  // sum would lose their low digits.
  double m = 0, ixx = 0, iyy = 0, izz = 0, ixy = 0, ixz = 0, iyz = 0;
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = 0; j < n; ++j)
      for (int32_t k = 0; k < n; ++k) {
        const float x = static_cast<float>(-reach + (i + 0.5) * step);
        const float y = static_cast<float>(-reach + (j + 0.5) * step);
        const float z = static_cast<float>(-reach + (k + 0.5) * step);
        // A query radius of 0 makes this a plain inside test, so the mass formula is checked
        // against the solid that TestPoint describes.
        if (!c.TestPoint(qvVec_Add(mid, qvVec_Set(x, y, z)), 0.0f)) continue;
        m += cell;
        ixx += cell * (y * y + z * z);
        iyy += cell * (x * x + z * z);
        izz += cell * (x * x + y * y);
        // Products of inertia enter the tensor with a minus sign, so they are subtracted to match
        // the off-diagonal terms compared later.
        ixy -= cell * x * y;
        ixz -= cell * x * z;
        iyz -= cell * y * z;
      }
  *massOut = static_cast<float>(m);
  return {{qvVec_Set(float(ixx), float(ixy), float(ixz)), qvVec_Set(float(ixy), float(iyy), float(iyz)),
           qvVec_Set(float(ixz), float(iyz), float(izz))}};
}

TEST_F(QvCapsuleTest, MassMatchesTheSolidForAnyAxis) {
  const float rho = 1.5f;
  // About the centre, the first two axes give zero off-diagonal terms; only the slanted one
  // exercises them.
  const qvVec axes[] = {qvVec_Set(0, 1, 0), qvVec_Set(1, 0, 0), qvVec_Normalize3(qvVec_Set(1, 2, -2))};
  for (const qvVec& axis : axes) {
    SCOPED_TRACE(X(axis));
    const qvVec a = qvVec_Set(1, -2, 3);
    const qvCapsule c = MakeCapsule(a, qvVec_Add(a, qvVec_Scale(axis, 3.0f)), 1.0f);
    const qvMassData m = c.ComputeMass(rho);
    // Cylinder plus two half spheres: 1.5 * (3 + 4/3) * pi = 6.5 * pi, about 20.42.
    EXPECT_NEAR(m.mass, rho * (PI * 3.0f + 4.0f / 3.0f * PI), 1e-4f);
    EXPECT_VEC3_EQ_VEC(m.center, c.GetCentroid(), 1e-6f);
    float numericMass;
    const qvMat33 numeric = IntegrateCapsule(c, rho, 120, &numericMass);
    EXPECT_NEAR(numericMass / m.mass, 1.0f, 0.01f);
    // The reported inertia is about the shape origin: shift it back to the
    // centre to compare.
    const qvMat33 aboutCentre = qvInertia_Translate(m.inertia, m.center, -m.mass);
    for (int32_t r = 0; r < 3; ++r)
      for (int32_t k = 0; k < 3; ++k)
        EXPECT_NEAR(qvVec_Lane(aboutCentre.row[r], k), qvVec_Lane(numeric.row[r], k), 0.02f * m.mass)
            << "row " << r << " col " << k;
  }
  // Coincident end points: a sphere's mass and inertia.
  const qvCapsule ball = MakeCapsule(qvVec_Zero(), qvVec_Zero(), 2.0f);
  const qvMassData mb = ball.ComputeMass(1.0f);
  const float ms = 4.0f / 3.0f * PI * 8.0f;
  EXPECT_NEAR(mb.mass, ms, 1e-3f);
  EXPECT_NEAR(X(mb.inertia.row[0]), 0.4f * ms * 4.0f, 1e-2f);
}

TEST_F(QvCapsuleTest, AreasAndVolume) {
  const qvCapsule c = MakeCapsule(qvVec_Zero(), qvVec_Set(0, 4, 0), 1.0f);
  EXPECT_NEAR(X(c.GetSurfaceArea()), 4 * 2 * PI + 4 * PI, 1e-4f);
  EXPECT_NEAR(X(c.GetVolume()), 4 * PI + 4.0f / 3.0f * PI, 1e-4f);
  // Across the axis the segment counts the radius once.
  EXPECT_NEAR(X(c.GetProjectedArea(qvVec_Set(1, 0, 0))), 4.0f + PI, 1e-5f);
  EXPECT_NEAR(X(c.GetProjectedArea(qvVec_Set(0, 1, 0))), PI, 1e-5f);
  EXPECT_VEC3_NEAR(c.GetCentroid(), 0, 2, 0, 0.0f);
}

TEST_F(QvCapsuleTest, SubmergedVolumeFromTheEndSpheres) {
  // Upright capsule (0, 0, 0) - (0, 0, 4), radius 1; the surface is z = s.
  const qvCapsule c = MakeCapsule(qvVec_Zero(), qvVec_Set(0, 0, 4), 1.0f);
  const float whole = X(c.GetVolume());
  const qvTransform xf = {qvVec_Set(0, 0, 0, 1), qvVec_Set(5, 0, 0)};
  qvVec centroid;
  // Wholly below.
  qvVec v = c.ComputeSubmergedVolume(&centroid, xf, qvVec_Set(0, 0, 1), qvVec_Splat(10));
  EXPECT_NEAR(X(v), whole, 1e-4f);
  EXPECT_VEC3_NEAR(centroid, 5, 0, 2, 1e-5f);
  // Surface at mid-height: end A fully under, B clear: half the capsule, at A.
  v = c.ComputeSubmergedVolume(&centroid, xf, qvVec_Set(0, 0, 1), qvVec_Splat(2));
  // Sphere A ends at z = 1 and sphere B starts at z = 3, so a surface at 2 gives them submerged
  // shares of 1 and 0. Their mean, 0.5, scales the volume, and the same shares weight the
  // centroid, which lands on A's centre and not in the middle of the wetted half.
  EXPECT_NEAR(X(v), whole / 2, 1e-4f);
  EXPECT_VEC3_NEAR(centroid, 5, 0, 0, 1e-5f);
  // Wholly above: nothing, and the centroid is the placed mid-point.
  v = c.ComputeSubmergedVolume(&centroid, xf, qvVec_Set(0, 0, 1), qvVec_Splat(-5));
  EXPECT_EQ(X(v), 0.0f);
  EXPECT_VEC3_NEAR(centroid, 5, 0, 2, 1e-5f);
}

TEST_F(QvCapsuleTest, OverlapIsStrict) {
  const qvCapsule c = MakeCapsule(qvVec_Zero(), qvVec_Set(0, 4, 0), 1.0f);
  // The distance must be less than the sum of the radii: 1.5 against 1 + 0.5 fails and 1.49
  // passes. These values are exact in binary, so rounding does not decide the contact case.
  EXPECT_FALSE(c.TestPoint(qvVec_Set(1.5f, 2, 0), 0.5f)) << "exact contact beside the segment";
  EXPECT_TRUE(c.TestPoint(qvVec_Set(1.49f, 2, 0), 0.5f));
  EXPECT_FALSE(c.TestPoint(qvVec_Set(0, 5.5f, 0), 0.5f)) << "exact contact beyond B";
  EXPECT_TRUE(c.TestPoint(qvVec_Set(0, -1.4f, 0), 0.5f));
  // Equal ends leave no segment to project onto; the answer must come from the distance to the
  // single point, 0.5 against 1.
  const qvCapsule dot = MakeCapsule(qvVec_Set(1, 1, 1), qvVec_Set(1, 1, 1), 1.0f);
  EXPECT_TRUE(dot.TestPoint(qvVec_Set(1.5f, 1, 1), 0.0f));
}

TEST_F(QvCapsuleTest, ScaleMovesTheEndsAndAveragesTheRadius) {
  qvCapsule c = MakeCapsule(qvVec_Set(1, 1, 1), qvVec_Set(-1, 2, 0), 3.0f);
  // The radius takes the mean of the factors, (1 + 2 + 3) / 3 = 2, hence 3 * 2 = 6, where the
  // largest factor would have given 9. The ends scale lane by lane about the shape origin.
  c.Scale(qvVec_Set(1, 2, 3));
  EXPECT_VEC3_NEAR(c.ends[0], 1, 2, 3, 0.0f);
  EXPECT_VEC3_NEAR(c.ends[1], -1, 4, 0, 0.0f);
  EXPECT_FLOAT_EQ(c.radius, 6.0f);
}

}  // namespace
