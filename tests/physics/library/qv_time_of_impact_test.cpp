// Time of impact: sweeps, the four kinds of separating function, and the
// conservative advancement checked against distances sampled along the
// sweeps.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "physics/library/qv_capsule.h"
#include "physics/library/qv_math.h"
#include "physics/library/qv_polytope_builders.h"
#include "physics/library/qv_sphere.h"
#include "physics/library/qv_time_of_impact.h"
#include "qv_test_support.h"

namespace {

using QvSweepTest = QvTest;
using QvTimeOfImpactTest = QvTest;

qvSweep Still(qvVec position, qvVec q = qvVec_Set(0, 0, 0, 1)) {
  return {position, q, qvVec_Zero(), position, q, qvVec_Zero()};
}

qvSweep Moving(qvVec from, qvVec to, qvVec q0 = qvVec_Set(0, 0, 0, 1), qvVec q = qvVec_Set(0, 0, 0, 1)) {
  return {to, q, qvVec_Zero(), from, q0, qvVec_Zero()};
}

qvDistanceProxy ProxyOf(const qvShape& shape) {
  qvDistanceProxy p;
  qvDistanceProxy_Set(&p, &shape);
  return p;
}

qvSphere MakeSphere(float r) {
  qvSphere s;
  qvSphere_Set(&s, qvVec_Zero(), r);
  return s;
}

struct Box {
  qvPolytopeData data;
  qvPolytope shape;
  explicit Box(qvVec half) {
    qvPolytopeData_Init(&data);
    qvPolytopeData_SetBoxIdentity(&data, half);
    qvPolytope_Set(&shape, &data, qvTransform_Identity(), 1.0f, nullptr, false);
  }
  ~Box() { qvPolytopeData_Clear(&data); }
};

float CoreDistance(const qvDistanceProxy& a, const qvDistanceProxy& b, const qvTransform& xa,
                   const qvTransform& xb) {
  qvDistanceInput in;
  in.proxyA = a;
  in.proxyB = b;
  in.transformA = xa;
  in.transformB = xb;
  in.cache = qvSimplexCache_Empty();
  in.useRadii = 0;
  qvDistanceOutput out;
  qvDistance(&out, in);
  return X(out.distance);
}

qvTOIOutput Impact(const qvDistanceProxy& a, const qvSweep& sa, const qvDistanceProxy& b, const qvSweep& sb) {
  qvTOIInput in;
  in.cache = qvSimplexCache_Empty();
  in.proxyA = a;
  in.proxyB = b;
  in.sweepA = sa;
  in.sweepB = sb;
  qvTOIOutput out;
  qvTimeOfImpact(&out, in);
  return out;
}

float Target(const qvDistanceProxy& a, const qvDistanceProxy& b) {
  return std::fmax(QV_TOI_LINEAR_SLOP, X(a.radius) + X(b.radius) - QV_TOI_TARGET_REDUCTION);
}

// ---- sweeps ------------------------------------------------------------------

TEST_F(QvSweepTest, TheEndsOfASweepAreItsTwoPoses) {
  const qvVec q0 = AxisAngle(0, 0, 1, 0.3f);
  const qvVec q1 = AxisAngle(0, 0, 1, 1.1f);
  qvSweep s = {qvVec_Set(4, 0, 0), q1, qvVec_Set(1, 0, 0), qvVec_Set(0, 2, 0), q0, qvVec_Zero()};
  const qvTransform at0 = qvSweep_GetTransform(s, 0.0f);
  EXPECT_VEC3_EQ_VEC(at0.p, qvVec_Sub(s.c0, qvQuat_Rotate(q0, s.localCenter)), 1e-5f);
  EXPECT_NEAR(qvVec_X(qvVec_Dot4(at0.q, q0)), 1.0f, 1e-5f);
  const qvTransform at1 = qvSweep_GetTransform(s, 1.0f);
  EXPECT_VEC3_EQ_VEC(at1.p, qvVec_Sub(s.c, qvQuat_Rotate(q1, s.localCenter)), 1e-5f);
  EXPECT_NEAR(qvVec_X(qvVec_Dot4(at1.q, q1)), 1.0f, 1e-5f);

  // An end rotation stored on the far side of q0 is the same rotation; the
  // blend goes the short way and ends at -q.
  s.q = qvVec_Neg(q1);
  const qvTransform flipped = qvSweep_GetTransform(s, 1.0f);
  EXPECT_NEAR(qvVec_X(qvVec_Dot4(flipped.q, q1)), 1.0f, 1e-5f);
  const qvTransform half = qvSweep_GetTransform(s, 0.5f);
  EXPECT_NEAR(qvVec_X(qvVec_Dot4(half.q, AxisAngle(0, 0, 1, 0.7f))), 1.0f, 1e-4f);
}

TEST_F(QvSweepTest, AdvancingMovesTheStartAndNothingElse) {
  qvSweep s = Moving(qvVec_Set(0, 0, 0), qvVec_Set(10, 0, 0), AxisAngle(1, 0, 0, 0), AxisAngle(1, 0, 0, 1.0f));
  qvSweep_Advance(&s, 0.5f);
  EXPECT_VEC3_NEAR(s.c0, 5, 0, 0, 1e-5f);
  EXPECT_FLOAT_EQ(X(s.alpha0), 0.5f);
  EXPECT_NEAR(qvVec_X(qvVec_Dot4(s.q0, AxisAngle(1, 0, 0, 0.5f))), 1.0f, 1e-4f);
  EXPECT_VEC3_NEAR(s.c, 10, 0, 0, 0);
  // The remaining half is now the whole sweep: its middle is 3/4 of the step.
  EXPECT_VEC3_NEAR(qvSweep_GetTransform(s, 0.5f).p, 7.5f, 0, 0, 1e-5f);

  const qvSweep before = s;
  qvSweep_Advance(&s, 0.25f);  // not beyond alpha0
  qvSweep_Advance(&s, 0.5f);
  EXPECT_VEC3_EQ_VEC(s.c0, before.c0, 0);
  EXPECT_FLOAT_EQ(X(s.alpha0), 0.5f);
  s.alpha0 = qvVec_Splat(1.0f - 0.5f * QV_EPSILON);  // within epsilon of the end
  qvSweep_Advance(&s, 1.0f);
  EXPECT_VEC3_EQ_VEC(s.c0, before.c0, 0);
}

// ---- separating functions ----------------------------------------------------

struct Built {
  qvSeparationFunction f;
  qvDistanceOutput d;
};

Built Build(const qvDistanceProxy& a, const qvSweep& sa, const qvDistanceProxy& b, const qvSweep& sb,
            bool allowEdges) {
  Built r;
  qvDistanceInput in;
  in.proxyA = a;
  in.proxyB = b;
  in.transformA = qvSweep_GetTransform(sa, 0.0f);
  in.transformB = qvSweep_GetTransform(sb, 0.0f);
  in.cache = qvSimplexCache_Empty();
  in.useRadii = 0;
  qvDistance(&r.d, in);
  r.f.type = 99;
  qvSeparationFunction_Initialize(&r.f, r.d, &a, sa, &b, sb, allowEdges, 0.0f);
  return r;
}

TEST_F(QvSweepTest, TheClosestFeaturesChooseTheKindOfFunction) {
  const qvSphere sphere = MakeSphere(0.5f);
  qvCapsule capsule;
  qvCapsule_Set(&capsule, qvVec_Set(-2, 0, 0), qvVec_Set(2, 0, 0), 0.5f);
  const qvDistanceProxy ps = ProxyOf(sphere), pc = ProxyOf(capsule);
  const qvSweep origin = Still(qvVec_Zero());
  const qvSweep above = Moving(qvVec_Set(0.5f, 0, 3), qvVec_Set(0.5f, 0, -3));

  Built points = Build(ps, origin, ps, Moving(qvVec_Set(0, 0, 3), qvVec_Set(0, 0, -3)), true);
  EXPECT_EQ(points.f.type, QV_SEPARATION_POINTS);
  // The capsule's segment against a point: two vertices of A, one of B.
  Built faceA = Build(pc, origin, ps, above, true);
  ASSERT_EQ(faceA.d.cache.indexB[0], faceA.d.cache.indexB[1]);
  EXPECT_EQ(faceA.f.type, QV_SEPARATION_FACE_OF_A);
  Built faceB = Build(ps, above, pc, origin, true);
  EXPECT_EQ(faceB.f.type, QV_SEPARATION_FACE_OF_B);

  // Every function measures the 3 units of clearance at the start and the
  // overlap at the end; the face functions keep their face's own normal.
  for (const Built* b : {&points, &faceA}) {
    float s;
    int32_t ia, ib;
    ASSERT_TRUE(qvSeparationFunction_FindMinSeparation(&b->f, &s, &ia, &ib, 0.0f));
    EXPECT_NEAR(s, 3.0f, 1e-4f);
    ASSERT_TRUE(qvSeparationFunction_Evaluate(&b->f, &s, ia, ib, 1.0f));
    EXPECT_NEAR(s, -3.0f, 1e-4f);
  }
  float s;
  int32_t ia, ib;
  ASSERT_TRUE(qvSeparationFunction_FindMinSeparation(&faceB.f, &s, &ia, &ib, 0.0f));
  EXPECT_NEAR(s, 3.0f, 1e-4f);
  EXPECT_EQ(ib, -1);
}

TEST_F(QvSweepTest, CrossedEdgesMakeAnEdgePairOnlyWhenAllowed) {
  Box a(qvVec_Set(1, 1, 1)), b(qvVec_Set(1, 1, 1));
  const qvDistanceProxy pa = ProxyOf(a.shape), pb = ProxyOf(b.shape);
  // A's top is an edge along x, B's bottom an edge along y, 1 apart.
  const float r2 = std::sqrt(2.0f);
  const qvSweep sa = Still(qvVec_Zero(), AxisAngle(1, 0, 0, QV_PI / 4));
  const qvSweep sb = Moving(qvVec_Set(0.3f, 0.2f, 2 * r2 + 1), qvVec_Set(0.3f, 0.2f, 2 * r2 - 1),
                            AxisAngle(0, 1, 0, QV_PI / 4), AxisAngle(0, 1, 0, QV_PI / 4));
  Built edges = Build(pa, sa, pb, sb, true);
  EXPECT_EQ(edges.f.type, QV_SEPARATION_EDGE_PAIR);
  float s;
  int32_t ia, ib;
  ASSERT_TRUE(qvSeparationFunction_FindMinSeparation(&edges.f, &s, &ia, &ib, 0.0f));
  EXPECT_NEAR(s, 1.0f, 1e-3f);
  ASSERT_TRUE(qvSeparationFunction_Evaluate(&edges.f, &s, ia, ib, 0.5f));
  EXPECT_NEAR(s, 0.0f, 1e-3f);

  Built face = Build(pa, sa, pb, sb, false);
  EXPECT_EQ(face.f.type, QV_SEPARATION_FACE_OF_A);

  // Edges whose cross product has turned against the reference direction
  // (B half a turn about the vertical) leave the function without an answer.
  qvSeparationFunction flipped = edges.f;
  flipped.sweepB.q = flipped.sweepB.q0 = qvQuat_Multiply(AxisAngle(0, 0, 1, QV_PI), sb.q);
  EXPECT_FALSE(qvSeparationFunction_FindMinSeparation(&flipped, &s, &ia, &ib, 0.0f));
  EXPECT_EQ(s, 0.0f);
  EXPECT_EQ(ia, -1);
  EXPECT_EQ(ib, -1);
  EXPECT_FALSE(qvSeparationFunction_Evaluate(&flipped, &s, 0, 0, 0.0f));
}

// ---- time of impact ----------------------------------------------------------

TEST_F(QvTimeOfImpactTest, SpheresMeetingHeadOnStopAtTheTargetDistance) {
  const qvSphere a = MakeSphere(1.0f), b = MakeSphere(1.0f);
  const qvDistanceProxy pa = ProxyOf(a), pb = ProxyOf(b);
  const qvSweep sa = Moving(qvVec_Set(100, 50, 0), qvVec_Set(105, 50, 0));
  const qvSweep sb = Moving(qvVec_Set(120, 50, 0), qvVec_Set(100, 50, 0));
  const qvTOIOutput out = Impact(pa, sa, pb, sb);
  EXPECT_EQ(out.state, QV_TOI_TOUCHING);
  const float t = X(out.t);
  const float gap = X(qvSweep_GetTransform(sb, t).p) - X(qvSweep_GetTransform(sa, t).p);
  EXPECT_NEAR(gap, 1.40944886f, 0.05f);
  EXPECT_NEAR(t, (20.0f - 1.40944886f) / 25.0f, 0.01f);
  // The witness points are the centres, back in world space.
  EXPECT_VEC3_EQ_VEC(out.pointA, qvSweep_GetTransform(sa, t).p, 1e-3f);
  EXPECT_VEC3_EQ_VEC(out.pointB, qvSweep_GetTransform(sb, t).p, 1e-3f);
}

TEST_F(QvTimeOfImpactTest, OverlappingAndDistantPairsAreReportedAsSuch) {
  Box a(qvVec_Set(1, 1, 1)), b(qvVec_Set(1, 1, 1));
  const qvDistanceProxy pa = ProxyOf(a.shape), pb = ProxyOf(b.shape);
  const qvTOIOutput overlap = Impact(pa, Still(qvVec_Zero()), pb,
                                     Moving(qvVec_Set(0.7f, 0.4f, 0.3f), qvVec_Set(9, 0, 0), AxisAngle(0.6f, 0.8f, 0, 0.4f)));
  EXPECT_EQ(overlap.state, QV_TOI_OVERLAPPED);
  EXPECT_EQ(X(overlap.t), 0.0f);

  const qvTOIOutput apart = Impact(pa, Still(qvVec_Zero()), pb, Moving(qvVec_Set(-20, 5, 0), qvVec_Set(20, 5, 0)));
  EXPECT_EQ(apart.state, QV_TOI_SEPARATED);
  EXPECT_EQ(X(apart.t), 1.0f);

  const qvSphere s = MakeSphere(1.0f);
  const qvDistanceProxy ps = ProxyOf(s);
  const qvTOIOutput coincident = Impact(ps, Still(qvVec_Set(3, 3, 3)), ps, Still(qvVec_Set(3, 3, 3)));
  EXPECT_EQ(coincident.state, QV_TOI_OVERLAPPED);
}

// Samples the core distance over [0, end] and returns the smallest.
float SmallestDistance(const qvDistanceProxy& pa, const qvSweep& sa, const qvDistanceProxy& pb, const qvSweep& sb,
                       float end, int32_t samples) {
  float least = QV_FLT_MAX;
  for (int32_t k = 0; k < samples; ++k) {
    const float s = end * static_cast<float>(k) / static_cast<float>(samples);
    least = std::fmin(least, CoreDistance(pa, pb, qvSweep_GetTransform(sa, s), qvSweep_GetTransform(sb, s)));
  }
  return least;
}

// Conservative advancement never passes the first moment the shapes reach
// the target: distances sampled before the reported fraction stay outside
// the band (less the root finder's tolerance), a separated pair never comes
// inside it, and a touching one is inside it at the reported fraction. With
// translation only, every separating function is linear in time, which is
// what makes the search exact.
TEST_F(QvTimeOfImpactTest, NoSampledMomentBeforeTheResultComesInsideTheTarget) {
  Box box(qvVec_Set(2, 1, 0.5f));
  qvCapsule capsule;
  qvCapsule_Set(&capsule, qvVec_Set(0, -1.5f, 0), qvVec_Set(0, 1.5f, 0), 0.8f);
  const qvSphere sphere = MakeSphere(0.6f);
  const qvDistanceProxy proxies[] = {ProxyOf(box.shape), ProxyOf(capsule), ProxyOf(sphere)};
  std::mt19937 rng(29);
  auto uni = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
  auto orientation = [&]() {
    const float x = uni(-1, 1), y = uni(-1, 1), z = uni(-1, 1);
    const float n = std::sqrt(x * x + y * y + z * z) + 1e-6f;
    return AxisAngle(x / n, y / n, z / n, uni(-3, 3));
  };
  int32_t touching = 0, separated = 0;
  for (int32_t trial = 0; trial < 400; ++trial) {
    const qvDistanceProxy& pa = proxies[trial % 3];
    const qvDistanceProxy& pb = proxies[(trial / 3) % 3];
    const qvVec qa = orientation(), qb = orientation();
    const qvSweep sa = Moving(qvVec_Set(uni(-2, 2), uni(-2, 2), uni(-2, 2)), qvVec_Set(uni(-2, 2), uni(-2, 2), uni(-2, 2)),
                              qa, qa);
    const qvVec start = qvVec_Set(uni(-12, 12), uni(-12, 12), uni(-12, 12));
    const qvSweep sb = Moving(start, qvVec_Neg(start), qb, qb);
    const float target = Target(pa, pb);
    if (CoreDistance(pa, pb, qvSweep_GetTransform(sa, 0), qvSweep_GetTransform(sb, 0)) < target + QV_TOI_TOLERANCE)
      continue;
    const qvTOIOutput out = Impact(pa, sa, pb, sb);
    ASSERT_NE(out.state, QV_TOI_OVERLAPPED) << "trial " << trial;
    const float t = X(out.t);
    const float end = out.state == QV_TOI_SEPARATED ? 1.0f : t;
    EXPECT_GT(SmallestDistance(pa, sa, pb, sb, end, 400), target - QV_TOI_TOLERANCE - QV_TOI_ROOT_TOLERANCE)
        << "trial " << trial << " passed the target";
    if (out.state == QV_TOI_TOUCHING) {
      ++touching;
      const float d = CoreDistance(pa, pb, qvSweep_GetTransform(sa, t), qvSweep_GetTransform(sb, t));
      EXPECT_LT(d, target + QV_TOI_TOLERANCE) << "trial " << trial;
    } else {
      ++separated;
    }
  }
  EXPECT_GT(touching, 40);
  EXPECT_GT(separated, 40);
}

// A rod swinging a quarter turn about its centre towards a wall: the
// separating functions turn with it, and the search still stops it at the
// target before it reaches the wall.
TEST_F(QvTimeOfImpactTest, ASwingingRodStopsAtTheWall) {
  Box rod(qvVec_Set(4, 1, 1)), wall(qvVec_Set(10, 1, 10));
  const qvDistanceProxy pr = ProxyOf(rod.shape), pw = ProxyOf(wall.shape);
  const qvSweep swing = Moving(qvVec_Zero(), qvVec_Zero(), AxisAngle(0, 0, 1, 0), AxisAngle(0, 0, 1, QV_PI / 2));
  // The rod's corners reach y = sqrt(17) = 4.12 on the way; the far wall's
  // face is at y = 4.5, the near one's at 2.5.
  const qvSweep still = Still(qvVec_Set(0, 5.5f, 0));
  const qvSweep near = Still(qvVec_Set(0, 3.5f, 0));
  const float target = Target(pr, pw);

  EXPECT_EQ(Impact(pr, swing, pw, still).state, QV_TOI_SEPARATED);
  const qvTOIOutput out = Impact(pr, swing, pw, near);
  ASSERT_EQ(out.state, QV_TOI_TOUCHING);
  const float t = X(out.t);
  EXPECT_GT(t, 0.0f);
  EXPECT_LT(t, 1.0f);
  EXPECT_NEAR(CoreDistance(pr, pw, qvSweep_GetTransform(swing, t), qvSweep_GetTransform(near, t)), target,
              QV_TOI_TOLERANCE);
  EXPECT_GT(SmallestDistance(pr, swing, pw, near, t, 200), target - QV_TOI_TOLERANCE - QV_TOI_ROOT_TOLERANCE);
}

TEST_F(QvTimeOfImpactTest, CallsAndTheirLargestCountsAreKeptForTheProcess) {
  qvTOI_ResetStatistics();
  const qvSphere s = MakeSphere(1.0f);
  const qvDistanceProxy p = ProxyOf(s);
  const qvTOIOutput out = Impact(p, Still(qvVec_Zero()), p, Moving(qvVec_Set(20, 0, 0), qvVec_Set(-20, 0, 0)));
  Impact(p, Still(qvVec_Zero()), p, Still(qvVec_Set(0, 30, 0)));
  const qvTOIStatistics stats = qvTOI_GetStatistics();
  EXPECT_EQ(stats.calls, 2);
  EXPECT_GE(stats.iterations, out.iterations);
  EXPECT_EQ(stats.maxIterations, out.iterations);
  EXPECT_GE(stats.maxRootIterations, out.rootIterations);
  EXPECT_GT(out.rootIterations, 0);
}

}  // namespace
