// Trace records, extents and the shared routines: the result's clear and
// readers, segment extents, the separating-axis miss test, the capsule a box
// stands for and the point-to-sweep distance test.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "collision/cm_local.h"
#include "test_map_builder.h"

namespace {

// Checks the shared trace routines mostly through numbers small enough to work out by hand.
// Extents and sweep states are filled from a start and an end, then handed to the miss, capsule
// and distance tests, while results are cleared before the hit readers use them. Each test runs
// between its own engine start and stop, so a map installed by one is not meant to carry into the
// next. Only the zero-length sweep installs a map; the others work on local records alone.
class CollisionShared : public ::testing::Test {
 protected:
  void SetUp() override { CmTest_StartEngine(); }
  void TearDown() override { CmTest_StopEngine(); }
};

TEST_F(CollisionShared, ExtentsOfASegment) {
  TraceExtents e{};
  const float s[3] = {10.0f, -4.0f, 7.0f}, t[3] = {30.0f, -4.0f, -1.0f};
  for (int i = 0; i < 3; ++i) {
    e.start[i] = s[i];
    e.end[i] = t[i];
  }
  CM_CalcTraceExtents(&e);
  // The half delta keeps its sign: z runs from 7 to -1, giving midpoint 3 and half delta -4. Only
  // halfDeltaAbs drops the sign.
  const float mid[3] = {20.0f, -4.0f, 3.0f}, half[3] = {10.0f, 0.0f, -4.0f};
  for (int i = 0; i < 3; ++i) {
    EXPECT_FLOAT_EQ(e.midPoint[i], mid[i]) << i;
    EXPECT_FLOAT_EQ(e.halfDelta[i], half[i]) << i;
    EXPECT_FLOAT_EQ(e.halfDeltaAbs[i], std::fabs(half[i])) << i;
  }
  // The inverse is of the whole delta, not the half: x covers 20 units, so 1/20 although halfDelta
  // is 10.
  EXPECT_FLOAT_EQ(e.invDeltaAbs[0], 1.0f / 20.0f);
  EXPECT_FLOAT_EQ(e.invDeltaAbs[1], 1e6f);  // below 1e-6
  EXPECT_FLOAT_EQ(e.invDeltaAbs[2], 1.0f / 8.0f);
  // The fourth components must still be 0 after the calculation, as in the zeroed record it began
  // with.
  EXPECT_EQ(e.midPoint[3], 0.0f);
  EXPECT_EQ(e.halfDelta[3], 0.0f);
}

TEST_F(CollisionShared, APlayerBoxStandsForAnUprightCapsule) {
  // The first triple is the midpoint and the second the half sizes, so this box spans z -28 to 44.
  const CmBounds box = {{0.0f, 0.0f, 8.0f}, {16.0f, 16.0f, 36.0f}};
  const float s[3] = {0.0f, 0.0f, 0.0f}, e[3] = {100.0f, 0.0f, 0.0f};
  CmSweepState work;
  CM_InitSweepState(&work, s, e, &box, 1, nullptr);
  CM_SetUprightCapsule(&work);
  EXPECT_FLOAT_EQ(work.radius, 16.0f);
  // The capsule's half height of 36 includes its round cap, so the inner segment's half length is
  // 36 - 16 = 20.
  EXPECT_FLOAT_EQ(work.halfSegment[2], 20.0f);
  EXPECT_FLOAT_EQ(work.extents.start[2], 8.0f);  // the bounds midpoint moves the sweep
  // Half the 100-unit sweep plus the radius. In z there is no travel, which leaves radius plus
  // half segment, 36.
  EXPECT_FLOAT_EQ(work.sweptHalf[0], 50.0f + 16.0f);
  EXPECT_FLOAT_EQ(work.sweptHalf[2], 16.0f + 20.0f);
  EXPECT_FLOAT_EQ(work.boundingRadius, std::sqrt(16.0f * 16.0f * 2.0f + 36.0f * 36.0f));
  TraceResult r;
  CM_ClearTraceResult(&r, nullptr);
  CM_Trace(&work, &r, 0);  // no map: only the set-up runs
  const float capsuleBox[3] = {16.0f, 16.0f, 36.0f};
  for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(work.capsuleBoxHalf[i], capsuleBox[i]) << i;
  EXPECT_FALSE(work.isPoint);
  EXPECT_EQ(r.fraction, 1.0f);
}

TEST_F(CollisionShared, AZeroLengthSweepIsAPositionTest) {
  TestMapBuilder b;
  const float mins[3] = {-32.0f, -32.0f, -32.0f}, maxs[3] = {32.0f, 32.0f, 32.0f};
  b.addBox(mins, maxs);
  b.install();
  const CmBounds box = {{0.0f, 0.0f, 0.0f}, {16.0f, 16.0f, 36.0f}};
  // The block's face is at x = 32 and the box reaches back to 40 - 16 = 24, so they overlap by 8.
  const float p[3] = {40.0f, 0.0f, 0.0f};
  CmSweepState work;
  CM_InitSweepState(&work, p, p, &box, 1, nullptr);
  for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(work.extents.invDeltaAbs[i], 1e6f) << i;
  TraceResult r;
  CM_BoxTrace(&r, p, p, &box, 1, nullptr);
  EXPECT_TRUE(r.allSolid);
  EXPECT_TRUE(r.startSolid);
  EXPECT_EQ(r.fraction, 0.0f);
  // Without the position-test option no push-out vector is written.
  EXPECT_EQ(r.normal[0], 0.0f);
  // Here the box reaches back to 49 - 16 = 33, one unit clear of the face.
  const float away[3] = {49.0f, 0.0f, 0.0f};
  CM_BoxTrace(&r, away, away, &box, 1, nullptr);
  EXPECT_FALSE(r.startSolid);
  EXPECT_EQ(r.fraction, 1.0f);
}

// The fraction cuts the sweep short before testing: at 0.39 it ends at x = -11, outside the face
// at -10, and at 0.4 it ends exactly on it. Touching counts as not missing. For the corner cases
// the line's offset along (1, -1) is compared with the box's reach of 10 + 10 = 20: 30 misses, 15
// does not.
TEST_F(CollisionShared, TheMissTestSeparatesOnTheAxesAndTheCrossAxes) {
  const CmBounds box = {{0.0f, 0.0f, 0.0f}, {10.0f, 10.0f, 10.0f}};
  struct Case {
    const char* what;
    float start[3], end[3];
    float fraction;
    bool misses;
  } cases[] = {
      {"through the box", {-50.0f, 0.0f, 0.0f}, {50.0f, 0.0f, 0.0f}, 1.0f, false},
      {"fraction 0 tests the start only", {-50.0f, 0.0f, 0.0f}, {50.0f, 0.0f, 0.0f}, 0.0f, true},
      {"stopping short of the box", {-50.0f, 0.0f, 0.0f}, {50.0f, 0.0f, 0.0f}, 0.39f, true},
      {"reaching its face", {-50.0f, 0.0f, 0.0f}, {50.0f, 0.0f, 0.0f}, 0.4f, false},
      {"starting inside at fraction 0", {5.0f, 5.0f, 5.0f}, {50.0f, 50.0f, 50.0f}, 0.0f, false},
      {"beside the box", {-50.0f, 11.0f, 0.0f}, {50.0f, 11.0f, 0.0f}, 1.0f, true},
      {"touching a face", {-50.0f, 10.0f, 0.0f}, {50.0f, 10.0f, 0.0f}, 1.0f, false},
      // Inside every axis slab of the swept box, but past the corner.
      {"past a corner", {-30.0f, 0.0f, 0.0f}, {0.0f, 30.0f, 0.0f}, 1.0f, true},
      {"clipping the corner", {-15.0f, 0.0f, 0.0f}, {0.0f, 15.0f, 0.0f}, 1.0f, false},
  };
  for (const Case& c : cases) {
    TraceExtents e{};
    for (int i = 0; i < 3; ++i) {
      e.start[i] = c.start[i];
      e.end[i] = c.end[i];
    }
    CM_CalcTraceExtents(&e);
    EXPECT_EQ(CM_TraceMissesBox(&e, &box, c.fraction), c.misses) << c.what;
  }
}

// With no hit the entity reader returns CM_ENTITYNUM_NONE, but glass and dynamic entity hits read
// as the world. Without a match the glass reader gives 0 and the dynamic entity reader 0xFFFF.
TEST_F(CollisionShared, HitIdsByHitKind) {
  struct Case {
    uint32_t kind;
    uint16_t id;
    uint16_t entity, glass, dynEnt;
    int32_t dynKind;
  } cases[] = {
      {TRACE_HITTYPE_NONE, 0, CM_ENTITYNUM_NONE, 0, 0xFFFF, -7},
      {TRACE_HITTYPE_ENTITY, 17, 17, 0, 0xFFFF, -7},
      {TRACE_HITTYPE_ENTITY, CM_ENTITYNUM_WORLD, CM_ENTITYNUM_WORLD, 0, 0xFFFF, -7},
      {TRACE_HITTYPE_DYNENT_MODEL, 5, CM_ENTITYNUM_WORLD, 0, 5, 0},
      {TRACE_HITTYPE_DYNENT_BRUSH, 6, CM_ENTITYNUM_WORLD, 0, 6, 1},
      {TRACE_HITTYPE_GLASS, 9, CM_ENTITYNUM_WORLD, 9, 0xFFFF, -7},
  };
  for (const Case& c : cases) {
    TraceResult r;
    CM_ClearTraceResult(&r, nullptr);
    r.hitType = c.kind;
    r.hitId = c.id;
    EXPECT_EQ(Trace_GetEntityHitId(&r), c.entity) << c.kind;
    EXPECT_EQ(Trace_GetGlassHitId(&r), c.glass) << c.kind;
    // -7 is a marker no reader returns: it must survive unless the hit is a dynamic entity, when 0
    // means model and 1 brush.
    int32_t kind = -7;
    EXPECT_EQ(Trace_GetDynEntHitId(&r, &kind), c.dynEnt) << c.kind;
    EXPECT_EQ(kind, c.dynKind) << c.kind;
  }
}

TEST_F(CollisionShared, TheClearKeepsTheOptionBytesTheResultHolds) {
  TraceResult r;
  // Filling the record with junk first makes any checked field that the clear leaves alone show
  // up.
  std::memset(&r, 0xAB, sizeof(r));
  const TraceOptions options = {1, 1, 1, 1};
  CM_ClearTraceResult(&r, &options);
  EXPECT_EQ(r.fraction, 1.0f);
  EXPECT_EQ(r.hitType, 0u);
  EXPECT_EQ(r.startSolid, 0);
  EXPECT_EQ(r.optPositionTest, 1);
  EXPECT_EQ(r.optCapsuleFollowsModel, 1);
  EXPECT_EQ(r.optParallelTriangles, 1);
  // Null options zero the option bytes instead of keeping the ones set just before.
  CM_ClearTraceResult(&r, nullptr);
  EXPECT_EQ(r.optPositionTest, 0);
  EXPECT_EQ(r.optParallelTriangles, 0);
}

// The limit is a fraction of the sweep: at 0.5 it ends at x = 50, so x = 80 lies 30 away and
// outside, while x = 55 lies 5 away and inside radius 10.
TEST_F(CollisionShared, PointsOutsideTheSweptCapsule) {
  const CmBounds box = {};
  const float s[3] = {0.0f, 0.0f, 0.0f}, e[3] = {100.0f, 0.0f, 0.0f};
  CmSweepState work;
  CM_InitSweepState(&work, s, e, &box, 1, nullptr);
  struct Case {
    float point[3];
    float radius, limit;
    bool outside;
  } cases[] = {
      {{50.0f, 9.0f, 0.0f}, 10.0f, 1.0f, false},
      {{50.0f, 10.0f, 0.0f}, 10.0f, 1.0f, true},   // exactly at the radius
      {{-9.0f, 0.0f, 0.0f}, 10.0f, 1.0f, false},   // behind the start, clamped to it
      {{80.0f, 0.0f, 0.0f}, 10.0f, 0.5f, true},    // beyond the limit
      {{55.0f, 0.0f, 0.0f}, 10.0f, 0.5f, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CM_PointOutsideTraceCapsule(&work, c.point, c.radius, c.limit), c.outside)
        << c.point[0] << " " << c.point[1] << " limit " << c.limit;
  // A zero-length sweep measures from its start.
  CmSweepState still;
  CM_InitSweepState(&still, s, s, &box, 1, nullptr);
  // A 3-4-5 triangle puts this point exactly 5 from the start, so radius 5 leaves it outside and
  // 5.01 takes it in.
  const float p[3] = {3.0f, 4.0f, 0.0f};
  EXPECT_TRUE(CM_PointOutsideTraceCapsule(&still, p, 5.0f, 1.0f));
  EXPECT_FALSE(CM_PointOutsideTraceCapsule(&still, p, 5.01f, 1.0f));
}

}  // namespace
