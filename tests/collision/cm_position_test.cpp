// Position tests: whether a capsule at a point lies in brushes or touches
// triangles, the push-out vector, the leaf limit of the world test, and the
// geometry they rest on.
#include <gtest/gtest.h>

#include <cmath>

#include "collision/cm_local.h"
#include "test_map_builder.h"

namespace {

// Bounds are a midpoint followed by half sizes. As a capsule this has radius 16 and half height
// 36, so its inner segment reaches 36 - 16 = 20 to either side of the midpoint.
const CmBounds PLAYER_BOX = {{0.0f, 0.0f, 0.0f}, {16.0f, 16.0f, 36.0f}};
// Half height equals radius, so the inner segment shrinks to a point and the capsule is a sphere.
const CmBounds SPHERE_8 = {{0.0f, 0.0f, 0.0f}, {8.0f, 8.0f, 8.0f}};
const CmBounds POINT = {};
const float ZERO[3] = {0.0f, 0.0f, 0.0f};
// With the first option set, a solid result carries the push-out vector in its normal; without it
// the normal stays zero.
const TraceOptions PUSH_OUT = {1, 0, 0, 0};

// gtest builds a new fixture for each test, so the engine is started and stopped around every one
// and no map carries over.
class CollisionPosition : public ::testing::Test {
 protected:
  void SetUp() override { CmTest_StartEngine(); }
  void TearDown() override { CmTest_StopEngine(); }
};

TraceResult testAt(const float* p, const CmBounds& box, uint32_t mask = TEST_CONTENTS_SOLID,
                   const TraceOptions* options = nullptr) {
  TraceResult r;
  // Equal start and end points make the trace a position test: nothing moves, so the fraction can
  // only come out as 0 (in solid) or 1 (free).
  CM_BoxTrace(&r, p, p, &box, mask, nullptr, options);
  return r;
}

TEST_F(CollisionPosition, ACapsuleRestingExactlyOnAFaceIsNotInSolid) {
  TestMapBuilder b;
  const float mins[3] = {-32.0f, -32.0f, -32.0f}, maxs[3] = {32.0f, 32.0f, 32.0f};
  b.addBox(mins, maxs);
  b.install();
  // Contact starts where the half sizes add up: 32 + 36 = 68 along z and 32 + 16 = 48 along x and
  // y. Exactly there the capsule is free; 0.1 closer it is in solid.
  struct Case {
    float p[3];
    bool solid;
  } cases[] = {
      {{0.0f, 0.0f, 68.0f}, false}, {{0.0f, 0.0f, 67.9f}, true},  {{48.0f, 0.0f, 0.0f}, false},
      {{47.9f, 0.0f, 0.0f}, true},  {{0.0f, -48.0f, 0.0f}, false}, {{0.0f, 0.0f, -68.0f}, false},
  };
  for (const Case& c : cases) {
    const TraceResult r = testAt(c.p, PLAYER_BOX);
    EXPECT_EQ(r.allSolid, c.solid) << c.p[0] << " " << c.p[1] << " " << c.p[2];
    EXPECT_EQ(r.startSolid, c.solid);
    EXPECT_EQ(r.fraction, c.solid ? 0.0f : 1.0f);
    if (c.solid) {
      EXPECT_EQ(r.hitType, TRACE_HITTYPE_ENTITY);
      EXPECT_EQ(r.hitId, CM_ENTITYNUM_WORLD);
      EXPECT_EQ(r.surfaceFlags, 0u);
      EXPECT_EQ(r.normal[0], 0.0f);  // no push-out was asked for
    }
  }
}

TEST_F(CollisionPosition, ThePushOutTakesTheShallowestWayOut) {
  TestMapBuilder b;
  const float mins[3] = {-32.0f, -32.0f, -32.0f}, maxs[3] = {32.0f, 32.0f, 32.0f};
  b.addBox(mins, maxs);
  b.install();
  // The capsule's swept half extents are (16, 16, 36): overlaps of 2 along
  // x, 3 along y and 5 along z put its midpoint at (46, 45, 63).
  struct Case {
    // Depth per axis is brush half size plus capsule half extent minus the midpoint's distance.
    // For the first case that is 48 - 46 = 2, 48 - 45 = 3 and 68 - 63 = 5, so x wins.
    float p[3];
    // The winning depth plus a margin of 0.125, on that axis alone. At the brush's middle x and y
    // tie at 48, which gives 48.125 along +x.
    float out[3];
  } cases[] = {
      {{46.0f, 45.0f, 63.0f}, {2.125f, 0.0f, 0.0f}},
      {{46.0f, 46.0f, 63.0f}, {2.125f, 0.0f, 0.0f}},    // equal depths: the first axis wins
      {{-46.0f, 45.0f, 63.0f}, {-2.125f, 0.0f, 0.0f}},  // signed away from the brush
      {{10.0f, -45.0f, 0.0f}, {0.0f, -3.125f, 0.0f}},
      {{0.0f, 0.0f, 0.0f}, {48.125f, 0.0f, 0.0f}},      // at the middle: + along x
  };
  for (const Case& c : cases) {
    const TraceResult r = testAt(c.p, PLAYER_BOX, TEST_CONTENTS_SOLID, &PUSH_OUT);
    ASSERT_TRUE(r.allSolid);
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(r.normal[i], c.out[i]) << c.p[0] << " " << c.p[1] << " axis " << i;
  }
}

TEST_F(CollisionPosition, APushOutThroughASlantedSideFollowsItsNormal) {
  TestMapBuilder b;
  // A ramp brush whose top rises 1 in 2 along +x.
  b.addSlope(-100.0f, 100.0f, -100.0f, 100.0f, -200.0f, 0.0f, 100.0f);
  b.install();
  // Rising 1 in 2 along +x gives the unnormalized normal (-1, 0, 2), whose length is sqrt(5).
  const float n[3] = {-1.0f / std::sqrt(5.0f), 0.0f, 2.0f / std::sqrt(5.0f)};
  const float planeDist = n[0] * -100.0f;  // through (-100, 0, 0)
  // A capsule sunk 1.5 units into the slope along its normal.
  const float surface[3] = {0.0f, 0.0f, 50.0f};
  // How far the capsule extends against the normal: about 17.89 from the segment plus 16, or
  // 33.89. Placing the midpoint this far from the surface, less 1.5, gives a known depth.
  const float reach = std::fabs(n[2] * 20.0f) + 16.0f;  // |n . half segment| + radius
  float p[3];
  for (int i = 0; i < 3; ++i) p[i] = surface[i] + n[i] * (reach - 1.5f);
  const TraceResult r = testAt(p, PLAYER_BOX, TEST_CONTENTS_SOLID, &PUSH_OUT);
  ASSERT_TRUE(r.allSolid);
  // Depth worked out again from the plane equation, so that float rounding in p is carried into
  // the expected push-out below.
  const float depth = reach + planeDist - (p[0] * n[0] + p[1] * n[1] + p[2] * n[2]);
  EXPECT_NEAR(depth, 1.5f, 1e-4f);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(r.normal[i], n[i] * (depth + 0.125f), 1e-4f) << i;
  // Lifted clear of the plane it is free.
  for (int i = 0; i < 3; ++i) p[i] += n[i] * 1.6f;
  EXPECT_FALSE(testAt(p, PLAYER_BOX).startSolid);
}

TEST_F(CollisionPosition, OverlappingBrushesReportTheFirstInTheLeaf) {
  TestMapBuilder b;
  const float aMin[3] = {-32.0f, -32.0f, -32.0f}, aMax[3] = {32.0f, 32.0f, 32.0f};
  const float bMin[3] = {0.0f, -32.0f, -32.0f}, bMax[3] = {200.0f, 32.0f, 32.0f};
  // The contents share bit 0x1 but differ in the other, so the reported value tells which brush
  // was found.
  b.addBox(aMin, aMax, 0x1 | 0x2);
  b.addBox(bMin, bMax, 0x1 | 0x4);
  b.install();
  const float p[3] = {20.0f, 0.0f, 0.0f};
  const TraceResult r = testAt(p, POINT, 0x1, &PUSH_OUT);
  ASSERT_TRUE(r.allSolid);
  // The whole contents of the first brush, not just the bits the mask asked for, and not merged
  // with the second brush's 0x5.
  EXPECT_EQ(r.contents, 0x3u);
  // The first brush's way out: 12.125 along +x.
  EXPECT_FLOAT_EQ(r.normal[0], 12.125f);
  // Where only the second brush holds the point.
  const float q[3] = {100.0f, 0.0f, 0.0f};
  EXPECT_EQ(testAt(q, POINT, 0x1).contents, 0x5u);
  // Mask 0x2 is met only by the first brush, which ends at x = 32, so the point at x = 100 is
  // free.
  EXPECT_EQ(testAt(q, POINT, 0x2).startSolid, 0);
}

TEST_F(CollisionPosition, APointOnAnAxialFaceIsOutsideAndOnASlantedSideInside) {
  TestMapBuilder b;
  const float n = std::sqrt(0.5f);
  const float mins[3] = {0.0f, -32.0f, 0.0f}, maxs[3] = {64.0f, 32.0f, 64.0f};
  // The cut is given as a unit normal and a distance. 32 * n + 32 * n equals 64 * n exactly in
  // floats, because scaling by a power of two does not round, so the point (32, 0, 32) lies on the
  // plane itself.
  b.addCutBox(mins, maxs, {{{n, 0.0f, n}, n * 64.0f}});  // x + z <= 64
  b.install();
  struct Case {
    float p[3];
    bool solid;
  } cases[] = {
      {{0.0f, 0.0f, 10.0f}, false},    // on the -x face
      {{10.0f, 32.0f, 10.0f}, false},  // on the +y face
      {{32.0f, 0.0f, 32.0f}, true},    // on the slanted side
      {{32.1f, 0.0f, 32.0f}, false},
      {{10.0f, 0.0f, 10.0f}, true},
  };
  for (const Case& c : cases) EXPECT_EQ(testAt(c.p, POINT).allSolid, c.solid) << c.p[0] << " " << c.p[1] << " " << c.p[2];
}

// `fillers` brushes of other contents in their own leafs along +x, and the
// solid brush the test looks for at the far -x end, visited last.
void buildManyLeafs(TestMapBuilder& b, int fillers) {
  // One brush per leaf makes the leaf count grow with the number of fillers.
  b.setLeafItemLimit(1);
  for (int i = 0; i < fillers; ++i) {
    const float mins[3] = {10.0f * float(i), 0.0f, 0.0f}, maxs[3] = {10.0f * float(i) + 4.0f, 4.0f, 4.0f};
    b.addBox(mins, maxs, 0x2);
  }
  // The fillers start at x = 0, so this brush lies beyond all of them on the low side. Being
  // visited last, it is the one lost when the leaf list runs full.
  const float mins[3] = {-20.0f, 0.0f, 0.0f}, maxs[3] = {-16.0f, 4.0f, 4.0f};
  b.addBox(mins, maxs, 0x1);
}

TEST_F(CollisionPosition, LeafsBeyondTheFirst1024AreNotTested) {
  const CmBounds everything = {{0.0f, 0.0f, 0.0f}, {20000.0f, 20000.0f, 10.0f}};
  const float p[3] = {0.0f, 2.0f, 2.0f};
  // 300 fillers and the solid brush fit in the leaf list; 1100 fillers need at least 1101 leafs
  // and do not.
  for (int fillers : {300, 1100}) {
    TestMapBuilder b;
    buildManyLeafs(b, fillers);
    b.install();
    CmLeafQuery query;
    uint16_t list[CM_MAX_POSITION_TEST_LEAFS];
    query.count = 0;
    query.maxCount = CM_MAX_POSITION_TEST_LEAFS;
    query.overflowed = false;
    query.list = list;
    // The test box placed at p and grown by 1 on each axis, so the query made here by hand can be
    // set against the trace's own result.
    query.box = {{0.0f, 2.0f, 2.0f}, {20001.0f, 20001.0f, 11.0f}};
    CM_BoxLeafnums_r(&query, 0);
    const bool overflows = fillers > 1000;
    EXPECT_EQ(query.overflowed, overflows) << fillers;
    // Fillers do not meet mask 0x1, so only the last leaf can make the trace solid. Once the list
    // overflows, that leaf is dropped and the box counts as free although it covers the brush.
    EXPECT_EQ(testAt(p, everything, 0x1).allSolid, !overflows) << fillers;
    // SetUp and TearDown run once per test, not per pass, so this pass has to release its own map
    // before the next one installs another.
    CM_Shutdown();
  }
}

// ---- triangles -------------------------------------------------------------------

// One floor triangle: (0, 0, 0), (0, 100, 0), (100, 0, 0).
void buildOneTriangle(TestMapBuilder& b) {
  // The legs lie on the x and y axes and the long edge on x + y = 100, which keeps the distances
  // in the cases easy to check by hand.
  const float A[3] = {0.0f, 0.0f, 0.0f}, B[3] = {0.0f, 100.0f, 0.0f}, C[3] = {100.0f, 0.0f, 0.0f};
  b.beginPatch(b.addMaterial("mud", 0x400, 0x1 | 0x20));
  b.addTriangle(A, B, C);
}

TEST_F(CollisionPosition, CapsulesAndSpheresTouchingATriangleAreInSolid) {
  TestMapBuilder b;
  buildOneTriangle(b);
  b.install();
  // Touching means nearer than the radius, strictly: the sphere at height 8 is free. Past the long
  // edge, (60, 60) is 20 / sqrt(2) = 14.1 away and touches with radius 16, while (62, 62) is 17.0
  // away. Near vertex C the distances are 7.1 and 8.5 against 8.
  struct Case {
    const char* what;
    float p[3];
    const CmBounds* box;
    bool solid;
  } cases[] = {
      {"capsule sunk 1 into the face", {20.0f, 20.0f, 35.0f}, &PLAYER_BOX, true},
      {"capsule 1 above the face", {20.0f, 20.0f, 37.0f}, &PLAYER_BOX, false},
      {"capsule through the face", {20.0f, 20.0f, 0.0f}, &PLAYER_BOX, true},
      {"capsule beside edge AC", {50.0f, -15.0f, 10.0f}, &PLAYER_BOX, true},
      {"capsule clear of edge AC", {50.0f, -17.0f, 10.0f}, &PLAYER_BOX, false},
      {"capsule past the long edge", {60.0f, 60.0f, 10.0f}, &PLAYER_BOX, true},
      {"capsule clear of the long edge", {62.0f, 62.0f, 10.0f}, &PLAYER_BOX, false},
      {"sphere 7 above", {20.0f, 20.0f, 7.0f}, &SPHERE_8, true},
      {"sphere 8 above", {20.0f, 20.0f, 8.0f}, &SPHERE_8, false},
      {"sphere below the face", {20.0f, 20.0f, -7.0f}, &SPHERE_8, true},
      {"sphere near vertex C", {105.0f, -5.0f, 0.0f}, &SPHERE_8, true},
      {"sphere clear of vertex C", {106.0f, -6.0f, 0.0f}, &SPHERE_8, false},
  };
  for (const Case& c : cases) {
    const TraceResult r = testAt(c.p, *c.box);
    EXPECT_EQ(r.allSolid, c.solid) << c.what;
    EXPECT_EQ(r.startSolid, c.solid) << c.what;
    if (c.solid) {
      // Unlike the brush hits above, which expect surface flags of 0, a triangle hit reports the
      // flags and contents of its material.
      EXPECT_EQ(r.surfaceFlags, 0x400u) << c.what;
      EXPECT_EQ(r.contents, 0x21u) << c.what;
      EXPECT_EQ(r.hitId, CM_ENTITYNUM_WORLD);
    }
  }
  // A mask the material does not meet sees nothing.
  const float p[3] = {20.0f, 20.0f, 0.0f};
  EXPECT_FALSE(testAt(p, PLAYER_BOX, 0x4).startSolid);
}

TEST_F(CollisionPosition, ModelsAreTestedInTheirOwnFrame) {
  TestMapBuilder b;
  b.beginModel();
  // The box is built around the model's own origin; the traces below place it in the world by
  // origin and angles, naming it as model 1.
  const float mins[3] = {0.0f, -4.0f, 0.0f}, maxs[3] = {64.0f, 4.0f, 96.0f};
  b.addBox(mins, maxs);
  b.endModel();
  b.install();
  const float origin[3] = {100.0f, 0.0f, 0.0f};
  const float yaw90[3] = {0.0f, 90.0f, 0.0f};
  // Turned, the door covers x 96..104, y 0..64; a point at (103, 10, 40) is
  // 1 unit inside its +x face.
  const float p[3] = {103.0f, 10.0f, 40.0f};
  TraceResult r;
  CM_TransformedBoxTraceInit(&r, p, p, &POINT, 1, TEST_CONTENTS_SOLID, origin, yaw90, &PUSH_OUT, nullptr);
  ASSERT_TRUE(r.allSolid);
  // In the model's frame p is (10, -3, 40), 1 unit inside the -y face. The push-out found there
  // points along -y and has to be turned back by the yaw to come out as 1.125 along world +x.
  EXPECT_NEAR(r.normal[0], 1.125f, 1e-4f);
  EXPECT_NEAR(r.normal[1], 0.0f, 1e-4f);
  EXPECT_NEAR(r.normal[2], 0.0f, 1e-4f);
  // Turned back into the model's frame this is x = -10, before the door's start at 0.
  const float q[3] = {103.0f, -10.0f, 40.0f};
  CM_TransformedBoxTraceInit(&r, q, q, &POINT, 1, TEST_CONTENTS_SOLID, origin, yaw90, nullptr, nullptr);
  EXPECT_FALSE(r.startSolid);
  // Unturned, the door covers x 100..164 and y -4..4.
  CM_TransformedBoxTraceInit(&r, p, p, &POINT, 1, TEST_CONTENTS_SOLID, origin, ZERO, nullptr, nullptr);
  EXPECT_FALSE(r.startSolid);
  const float inside[3] = {103.0f, 0.0f, 40.0f};
  CM_TransformedBoxTraceInit(&r, inside, inside, &POINT, 1, TEST_CONTENTS_SOLID, origin, ZERO, nullptr, nullptr);
  EXPECT_TRUE(r.allSolid);
  // An all-solid result is not tested again.
  TraceResult solid;
  CM_ClearTraceResult(&solid, nullptr);
  // The variant without Init continues from the result passed in. The point is inside the door, so
  // a second test would replace the marker 0x77 with the brush's contents.
  solid.allSolid = 1;
  solid.contents = 0x77;
  CM_TransformedBoxTrace(&solid, inside, inside, &POINT, 1, TEST_CONTENTS_SOLID, origin, ZERO, nullptr);
  EXPECT_EQ(solid.contents, 0x77u);
}

// ---- geometry ----------------------------------------------------------------------

TEST_F(CollisionPosition, ClosestPointsOnATriangleByRegion) {
  const float a[3] = {0.0f, 0.0f, 0.0f}, b[3] = {10.0f, 0.0f, 0.0f}, c[3] = {0.0f, 10.0f, 0.0f};
  // One point for each region that can hold the closest point: three vertices, three edges and the
  // face. For edge bc, (8, 8) drops onto x + y = 10 at (5, 5).
  struct Case {
    const char* region;
    float p[3];
    float closest[3];
  } cases[] = {
      {"vertex a", {-3.0f, -4.0f, 1.0f}, {0.0f, 0.0f, 0.0f}},
      {"vertex b", {13.0f, -1.0f, 0.0f}, {10.0f, 0.0f, 0.0f}},
      {"vertex c", {-1.0f, 14.0f, 2.0f}, {0.0f, 10.0f, 0.0f}},
      {"edge ab", {4.0f, -5.0f, 0.0f}, {4.0f, 0.0f, 0.0f}},
      {"edge ac", {-2.0f, 6.0f, 3.0f}, {0.0f, 6.0f, 0.0f}},
      {"edge bc", {8.0f, 8.0f, 0.0f}, {5.0f, 5.0f, 0.0f}},
      {"face", {2.0f, 3.0f, -7.0f}, {2.0f, 3.0f, 0.0f}},
  };
  for (const Case& k : cases) {
    float q[3];
    CM_ClosestPointOnTriangle(k.p, a, b, c, q);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(q[i], k.closest[i], 1e-5f) << k.region << " " << i;
    float d = 0.0f;
    // The expected distance uses the table's closest point rather than q, so an error in one
    // function cannot hide an error in the other. Edge bc gives 9 + 9 = 18.
    for (int i = 0; i < 3; ++i) d += (k.p[i] - k.closest[i]) * (k.p[i] - k.closest[i]);
    EXPECT_NEAR(CM_PointTriangleDistSq(k.p, a, b, c), d, 1e-4f) << k.region;
  }
}

TEST_F(CollisionPosition, DistancesBetweenSegments) {
  // Besides general positions, the cases cover parallel segments and segments of zero length,
  // where the usual solution for two lines would divide by zero.
  struct Case {
    const char* what;
    double p0[3], p1[3], q0[3], q1[3];
    double distSq;
  } cases[] = {
      {"crossing", {-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, 0.0},
      {"skew", {-1, 0, 0}, {1, 0, 0}, {0, -1, 2}, {0, 1, 2}, 4.0},
      {"parallel", {0, 0, 0}, {4, 0, 0}, {1, 3, 0}, {2, 3, 0}, 9.0},
      {"end to end", {0, 0, 0}, {1, 0, 0}, {3, 0, 0}, {5, 0, 0}, 4.0},
      {"end to middle", {0, 0, 0}, {0, 0, 1}, {-1, 2, 3}, {1, 2, 3}, 8.0},
      {"points", {1, 1, 1}, {1, 1, 1}, {1, 1, 3}, {1, 1, 3}, 4.0},
      {"point and segment", {0, 5, 0}, {0, 5, 0}, {-2, 0, 0}, {2, 0, 0}, 25.0},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(CM_SegmentSegmentDistSq(c.p0, c.p1, c.q0, c.q1), c.distSq, 1e-9) << c.what;
    // Swapping the arguments must not change the distance, and it puts the zero-length segment of
    // the mixed case second as well as first.
    EXPECT_NEAR(CM_SegmentSegmentDistSq(c.q0, c.q1, c.p0, c.p1), c.distSq, 1e-9) << c.what << " swapped";
  }
}

TEST_F(CollisionPosition, SegmentsWithARadiusAgainstATriangle) {
  const float a[3] = {0.0f, 0.0f, 0.0f}, b[3] = {10.0f, 0.0f, 0.0f}, c[3] = {0.0f, 10.0f, 0.0f};
  // Each case isolates one way to touch. Crossing inside with radius 0.1 is found only by the
  // segment piercing the face, as its ends are 5 away and the edges at least 2. Beside an edge,
  // both ends are over 5 away, and only the segment-to-edge distance of 0.9 is within the radius.
  struct Case {
    const char* what;
    float p0[3], p1[3];
    float radius;
    bool touches;
  } cases[] = {
      {"crossing inside", {2.0f, 2.0f, 5.0f}, {2.0f, 2.0f, -5.0f}, 0.1f, true},
      {"crossing outside, far from the edges", {20.0f, 20.0f, 5.0f}, {20.0f, 20.0f, -5.0f}, 1.0f, false},
      {"crossing outside, near an edge", {-0.5f, 3.0f, 5.0f}, {-0.5f, 3.0f, -5.0f}, 1.0f, true},
      {"end just above the face", {2.0f, 2.0f, 0.9f}, {2.0f, 2.0f, 5.0f}, 1.0f, true},
      {"end clear above the face", {2.0f, 2.0f, 1.1f}, {2.0f, 2.0f, 5.0f}, 1.0f, false},
      {"beside an edge, both ends far", {5.0f, -0.9f, -5.0f}, {5.0f, -0.9f, 5.0f}, 1.0f, true},
      {"level with the face, past an edge", {5.0f, -1.5f, 0.0f}, {5.0f, -5.0f, 0.0f}, 1.0f, false},
  };
  for (const Case& k : cases) EXPECT_EQ(CM_CapsuleTouchesTriangle(k.p0, k.p1, k.radius, a, b, c), k.touches) << k.what;
}

}  // namespace
