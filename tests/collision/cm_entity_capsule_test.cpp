// Traces against entity capsules: position tests, the end caps and the
// cylinder, the contact epsilon, rotated entities, and random sweeps checked
// against the distance between the two capsules along the way.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "collision/cm_local.h"
#include "core/math/math_angles.h"
#include "test_map_builder.h"

namespace {

const float ZERO[3] = {0.0f, 0.0f, 0.0f};
// An actor: capsule radius 15, cylinder half length 21.
const CmBounds ACTOR = {{0.0f, 0.0f, 36.0f}, {15.0f, 15.0f, 36.0f}};
const CmBounds PLAYER_BOX = {{0.0f, 0.0f, 0.0f}, {16.0f, 16.0f, 36.0f}};
const CmBounds POINT = {};
constexpr uint32_t BODY = 0x2000000;

class CollisionEntityCapsule : public ::testing::Test {
 protected:
  void SetUp() override { CmTest_StartEngine(); }
  void TearDown() override { CmTest_StopEngine(); }
};

struct Lcg {
  uint32_t state;
  float next(float lo, float hi) {
    state = state * 1664525u + 1013904223u;
    return lo + (hi - lo) * float(state >> 8) / float(1u << 24);
  }
};

TraceResult entityTrace(const float* s, const float* e, const CmBounds& box, const CmBounds& ent,
                        const float* origin = ZERO, const float* angles = ZERO) {
  TraceResult r;
  CM_TransformedEntityBoxTraceInit(&r, s, e, &box, &ent, BODY, origin, angles);
  return r;
}

// Distance between the two capsules' segments when the tracer's box centre
// is at p (no rotation).
double capsuleGap(const double* p, const CmBounds& box, const CmBounds& ent, const float* origin) {
  const double rt = box.halfSize[0], ht = double(box.halfSize[2]) - box.halfSize[0];
  const double re = std::min(ent.halfSize[0], ent.halfSize[2]), he = ent.halfSize[2] - re;
  const double c[3] = {p[0] + box.midPoint[0], p[1] + box.midPoint[1], p[2] + box.midPoint[2]};
  const double e[3] = {double(origin[0]) + ent.midPoint[0], double(origin[1]) + ent.midPoint[1],
                       double(origin[2]) + ent.midPoint[2]};
  const double flat = std::hypot(c[0] - e[0], c[1] - e[1]);
  const double vertical = std::max(0.0, std::fabs(c[2] - e[2]) - (ht + he));
  return std::hypot(flat, vertical) - (rt + re);
}

TEST_F(CollisionEntityCapsule, AZeroLengthSweepInTheCapsuleIsAllSolid) {
  struct Case {
    const char* what;
    float at[3];
    bool solid;
  } cases[] = {
      {"side by side", {30.0f, 0.0f, 0.0f}, true},
      {"side by side, apart", {31.5f, 0.0f, 0.0f}, false},
      {"standing on its head", {0.0f, 0.0f, 72.0f + 29.0f}, true},
      {"above its head", {0.0f, 0.0f, 72.0f + 42.5f}, false},
      {"beside its head, diagonally", {22.0f, 0.0f, 72.0f + 14.0f}, true},
      {"beside its head, diagonally apart", {28.0f, 0.0f, 72.0f + 20.0f}, false},
      {"below its feet", {0.0f, 0.0f, -42.5f}, false},
  };
  for (const Case& c : cases) {
    const TraceResult r = entityTrace(c.at, c.at, PLAYER_BOX, ACTOR);
    EXPECT_EQ(r.allSolid != 0, c.solid) << c.what;
    EXPECT_EQ(r.startSolid != 0, c.solid) << c.what;
    EXPECT_EQ(r.fraction, c.solid ? 0.0f : 1.0f) << c.what;
    const double p[3] = {c.at[0], c.at[1], c.at[2]};
    EXPECT_EQ(capsuleGap(p, PLAYER_BOX, ACTOR, ZERO) < 0.0, c.solid) << c.what;
  }
}

TEST_F(CollisionEntityCapsule, FallingOntoAnEntityHitsItsTopCapFacingTheStartingSphere) {
  // The tracer's bottom sphere starts at (10, 5, 200 - 20) over the
  // entity's top sphere centre (0, 0, 36 + 21).
  const float s[3] = {10.0f, 5.0f, 200.0f}, e[3] = {10.0f, 5.0f, 0.0f};
  const TraceResult r = entityTrace(s, e, PLAYER_BOX, ACTOR);
  const float m[3] = {10.0f, 5.0f, 180.0f - 57.0f};
  const float len = std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(r.normal[i], m[i] / len, 1e-6f) << i;
  // Contact where the sphere centres are 31 apart, less 0.125 along m.
  const float drop = m[2] - std::sqrt(31.0f * 31.0f - 125.0f);
  const float expected = (drop - 0.125f * len / m[2]) / 200.0f;
  EXPECT_NEAR(r.fraction, expected, 1e-5f);
  EXPECT_FALSE(r.startSolid);
  EXPECT_TRUE(r.walkable);
  EXPECT_EQ(r.contents, BODY);
  EXPECT_EQ(r.surfaceFlags, 0u);
}

TEST_F(CollisionEntityCapsule, HorizontalSweepsMeetTheCylinderOnlyWithinReach) {
  struct Case {
    const char* what;
    float y;  // the sweep along x passes the entity's axis this far aside
    float z;
    bool hits;
  } cases[] = {
      {"head on", 0.0f, 36.0f, true},
      {"just within both radii", 30.9f, 36.0f, true},
      {"just beyond both radii", 31.1f, 36.0f, false},
      {"over its head", 0.0f, 36.0f + 72.5f, false},
      {"at its head's height", 0.0f, 36.0f + 70.0f, true},
  };
  for (const Case& c : cases) {
    const float s[3] = {-200.0f, c.y, c.z}, e[3] = {200.0f, c.y, c.z};
    const TraceResult r = entityTrace(s, e, PLAYER_BOX, ACTOR);
    EXPECT_EQ(r.fraction < 1.0f, c.hits) << c.what;
    if (c.hits && c.y == 0.0f && c.z == 36.0f) {
      EXPECT_NEAR(r.fraction, (200.0f - 31.0f - 0.125f) / 400.0f, 1e-6f);
      EXPECT_NEAR(r.normal[0], -1.0f, 1e-6f);
      EXPECT_EQ(r.normal[2], 0.0f);
      EXPECT_FALSE(r.walkable);
    }
  }
}

// The tracer's top cap starts level with the entity's bottom cap and sinks
// below it while closing in: by the time the cylinders are near enough they
// no longer share a height, and only the caps meet.
TEST_F(CollisionEntityCapsule, ACapsuleSinkingPastAnEntitysFeetMeetsItsBottomCap) {
  const float s[3] = {-60.0f, 0.0f, 0.0f}, e[3] = {0.0f, 0.0f, -30.0f};
  const TraceResult r = entityTrace(s, e, PLAYER_BOX, ACTOR);
  ASSERT_LT(r.fraction, 1.0f) << "the sweep passes through the entity's feet";
  // The top sphere from (-60, 0, 20) against the bottom sphere at (0, 0, 15).
  const double m[3] = {-60.0, 0.0, 5.0}, d[3] = {60.0, 0.0, -30.0};
  const double b = m[0] * d[0] + m[2] * d[2], dd = d[0] * d[0] + d[2] * d[2], mm = m[0] * m[0] + m[2] * m[2];
  const double contact = (-b - std::sqrt(b * b - dd * (mm - 31.0 * 31.0))) / dd;
  EXPECT_NEAR(r.fraction, contact + std::sqrt(mm) * 0.125 / b, 1e-5);
  EXPECT_NEAR(r.normal[0], m[0] / std::sqrt(mm), 1e-5);
  EXPECT_NEAR(r.normal[2], m[2] / std::sqrt(mm), 1e-5);
  EXPECT_FALSE(r.startSolid);
  EXPECT_TRUE(CM_TransformedEntitySightTrace(s, e, &PLAYER_BOX, &ACTOR, ZERO, ZERO));
}

TEST_F(CollisionEntityCapsule, WithZeroBoundsTheTracerIsAPoint) {
  // A ray down the entity's axis meets its top at 72, a ray from the side
  // its cylinder at radius 15.
  const float s[3] = {0.0f, 0.0f, 172.0f}, e[3] = {0.0f, 0.0f, 72.0f - 100.0f};
  TraceResult r = entityTrace(s, e, POINT, ACTOR);
  EXPECT_NEAR(r.fraction, (100.0f - 0.125f) / 200.0f, 1e-6f);
  EXPECT_NEAR(r.normal[2], 1.0f, 1e-6f);
  const float side[3] = {100.0f, 0.0f, 30.0f}, through[3] = {-100.0f, 0.0f, 30.0f};
  r = entityTrace(side, through, POINT, ACTOR);
  EXPECT_NEAR(r.fraction, (85.0f - 0.125f) / 200.0f, 1e-6f);
  EXPECT_NEAR(r.normal[0], 1.0f, 1e-6f);
  // Inside: start solid; still inside at the end: all solid.
  const float in[3] = {5.0f, 0.0f, 30.0f}, out[3] = {5.0f, 0.0f, 300.0f};
  r = entityTrace(in, out, POINT, ACTOR);
  EXPECT_TRUE(r.startSolid);
  EXPECT_FALSE(r.allSolid);
  EXPECT_EQ(r.fraction, 0.0f);
  const float stillIn[3] = {-5.0f, 0.0f, 40.0f};
  r = entityTrace(in, stillIn, POINT, ACTOR);
  EXPECT_TRUE(r.allSolid);
}

TEST_F(CollisionEntityCapsule, ARotatedEntityMatchesItsUnrotatedPlacementAndTurnsTheNormalBack) {
  // The capsule sits 40 units ahead of the entity's origin in its frame;
  // turned 90 degrees of yaw it stands 40 units along the world's y.
  const CmBounds ahead = {{40.0f, 0.0f, 36.0f}, {15.0f, 15.0f, 36.0f}};
  const CmBounds aside = {{0.0f, 40.0f, 36.0f}, {15.0f, 15.0f, 36.0f}};
  const float origin[3] = {100.0f, -50.0f, 8.0f};
  const float yaw[3] = {0.0f, 90.0f, 0.0f};
  Lcg rng{9};
  int hits = 0;
  for (int i = 0; i < 300; ++i) {
    float s[3], e[3];
    for (int k = 0; k < 3; ++k) {
      s[k] = origin[k] + rng.next(-120.0f, 120.0f);
      e[k] = origin[k] + rng.next(-120.0f, 120.0f);
    }
    const TraceResult turned = entityTrace(s, e, PLAYER_BOX, ahead, origin, yaw);
    const TraceResult placed = entityTrace(s, e, PLAYER_BOX, aside, origin, ZERO);
    EXPECT_NEAR(turned.fraction, placed.fraction, 1e-4f) << i;
    EXPECT_EQ(turned.startSolid, placed.startSolid) << i;
    if (placed.fraction < 1.0f && !placed.startSolid) {
      ++hits;
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(turned.normal[k], placed.normal[k], 1e-4f) << i << " " << k;
    }
  }
  EXPECT_GT(hits, 30);
}

// The sweep stops short of contact and never passes through: against the
// exact distance of the two capsules along the way.
TEST_F(CollisionEntityCapsule, SweepsStopShortOfTheFirstContactAndMissOnlyWhatTheyNeverReach) {
  Lcg rng{2718};
  int hits = 0, misses = 0;
  for (int i = 0; i < 3000; ++i) {
    const float rt = rng.next(0.0f, 20.0f);
    const CmBounds box = {{0.0f, 0.0f, rng.next(-10.0f, 10.0f)}, {rt, rt, rt + rng.next(0.0f, 30.0f)}};
    const float re = rng.next(2.0f, 20.0f);
    const CmBounds ent = {{rng.next(-5.0f, 5.0f), rng.next(-5.0f, 5.0f), rng.next(0.0f, 40.0f)},
                          {re, re, re + rng.next(0.0f, 40.0f)}};
    const float origin[3] = {rng.next(-20.0f, 20.0f), rng.next(-20.0f, 20.0f), rng.next(-20.0f, 20.0f)};
    float s[3], e[3];
    for (int k = 0; k < 3; ++k) {
      s[k] = rng.next(-150.0f, 150.0f);
      e[k] = rng.next(-150.0f, 150.0f);
    }
    if (i % 4 == 0) e[2] = s[2];  // horizontal
    if (i % 7 == 0) e[0] = s[0], e[1] = s[1];  // vertical
    const double ds[3] = {s[0], s[1], s[2]};
    if (capsuleGap(ds, box, ent, origin) <= 0.01) continue;  // starting in or on it
    const TraceResult r = entityTrace(s, e, box, ent, origin);
    EXPECT_FALSE(r.startSolid) << i;
    // The smallest gap over [from, 1], sampled finely enough for 0.25 units.
    auto minGap = [&](double from) {
      double best = 1e30;
      const int steps = 4000;
      for (int k = 0; k <= steps; ++k) {
        const double t = from + (1.0 - from) * k / steps;
        const double p[3] = {s[0] + t * (e[0] - s[0]), s[1] + t * (e[1] - s[1]), s[2] + t * (e[2] - s[2])};
        best = std::min(best, capsuleGap(p, box, ent, origin));
      }
      return best;
    };
    if (r.fraction == 1.0f) {
      ++misses;
      EXPECT_GT(minGap(0.0), -0.25) << "sweep " << i << " passes through the entity";
      continue;
    }
    ++hits;
    const double f = r.fraction;
    const double at[3] = {s[0] + f * (e[0] - s[0]), s[1] + f * (e[1] - s[1]), s[2] + f * (e[2] - s[2])};
    EXPECT_GT(capsuleGap(at, box, ent, origin), -1e-3) << "sweep " << i << " stops inside the entity";
    EXPECT_LT(minGap(f), 0.25) << "sweep " << i << " stops at " << f << " before nothing";
  }
  EXPECT_GT(hits, 150);
  EXPECT_GT(misses, 300);
}

TEST_F(CollisionEntityCapsule, SightIsBlockedExactlyWhenTheSweepHits) {
  Lcg rng{61};
  int blocked = 0;
  for (int i = 0; i < 1000; ++i) {
    float s[3], e[3];
    for (int k = 0; k < 3; ++k) {
      s[k] = rng.next(-100.0f, 100.0f);
      e[k] = rng.next(-100.0f, 100.0f);
    }
    const float angles[3] = {0.0f, rng.next(0.0f, 360.0f), 0.0f};
    const TraceResult r = entityTrace(s, e, PLAYER_BOX, ACTOR, ZERO, angles);
    const bool sight = CM_TransformedEntitySightTrace(s, e, &PLAYER_BOX, &ACTOR, ZERO, angles);
    EXPECT_EQ(sight, r.fraction < 1.0f || r.startSolid) << i;
    blocked += sight;
  }
  EXPECT_GT(blocked, 100);
}

TEST_F(CollisionEntityCapsule, PointsInCapsulesAndPointsToLocal) {
  const CmBounds capsule = {{10.0f, 0.0f, 50.0f}, {10.0f, 10.0f, 30.0f}};  // cylinder from z 30 to 70
  struct Case {
    const char* what;
    float point[3];
    bool inside;
  } cases[] = {
      {"centre", {10.0f, 0.0f, 50.0f}, true},
      {"on the cylinder's side", {20.0f, 0.0f, 40.0f}, true},
      {"beside the cylinder", {20.1f, 0.0f, 40.0f}, false},
      {"on the top", {10.0f, 0.0f, 80.0f}, true},
      {"above the top", {10.0f, 0.0f, 80.1f}, false},
      {"in the box's corner, outside the cap", {19.0f, 9.0f, 79.0f}, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CM_PointInCapsuleContents(&capsule, BODY, c.point), c.inside ? BODY : 0u) << c.what;

  const float p[3] = {30.0f, 40.0f, 50.0f}, origin[3] = {10.0f, 10.0f, 10.0f};
  float local[3];
  CM_PointToLocal(p, origin, ZERO, local);
  EXPECT_EQ(local[0], 20.0f);
  EXPECT_EQ(local[1], 30.0f);
  EXPECT_EQ(local[2], 40.0f);
  const float angles[3] = {30.0f, 45.0f, 10.0f};
  CM_PointToLocal(p, origin, angles, local);
  Axis axis;
  AnglesToAxis(angles, axis);
  // Back into the world: origin + local along the axis rows.
  for (int i = 0; i < 3; ++i)
    EXPECT_NEAR(origin[i] + local[0] * axis[0][i] + local[1] * axis[1][i] + local[2] * axis[2][i], p[i], 1e-4f);
}

}  // namespace
