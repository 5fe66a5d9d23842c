// Static models: layers and the current layer, the contents word of the
// model, turning the model's normal into the world, skipping models beyond
// a nearer hit, and the tree walk against every instance one by one.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "anim/anim_public.h"
#include "collision/cm_local.h"
#include "test_map_builder.h"

namespace {

class CollisionStaticModels : public ::testing::Test {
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

const float CRATE_MIN[3] = {-8.0f, -8.0f, -8.0f}, CRATE_MAX[3] = {8.0f, 8.0f, 8.0f};

TraceResult staticTrace(const float* s, const float* e, uint32_t mask = TEST_CONTENTS_SOLID) {
  TraceResult r;
  CM_ClearTraceResult(&r, nullptr);
  CM_TraceStaticModels(&r, s, e, mask);
  return r;
}

TEST_F(CollisionStaticModels, OnlyLayerZeroAndTheCurrentLayerAreHit) {
  TestMapBuilder b;
  b.addFloor(-64.0f, -512.0f, -512.0f, 512.0f, 512.0f);
  // Along +x: layer 3 at 50, layer 2 at 100, layer 0 at 200.
  const float at50[3] = {50.0f, 0.0f, 0.0f}, at100[3] = {100.0f, 0.0f, 0.0f}, at200[3] = {200.0f, 0.0f, 0.0f};
  b.addStaticModel(at50, nullptr, CRATE_MIN, CRATE_MAX, 3);
  b.addStaticModel(at100, nullptr, CRATE_MIN, CRATE_MAX, 2);
  b.addStaticModel(at200, nullptr, CRATE_MIN, CRATE_MAX, 0);
  b.install();
  const float s[3] = {0.0f, 0.0f, 0.0f}, e[3] = {400.0f, 0.0f, 0.0f};
  struct Case {
    uint32_t layer;
    float hitX;
  } cases[] = {{0, 192.0f}, {2, 92.0f}, {3, 42.0f}, {7, 192.0f}};
  for (const Case& c : cases) {
    CM_SetStaticModelLayer(c.layer);
    EXPECT_EQ(CM_GetStaticModelLayer(), c.layer);
    const TraceResult r = staticTrace(s, e);
    EXPECT_FLOAT_EQ(r.fraction, c.hitX / 400.0f) << "layer " << c.layer;
    EXPECT_EQ(r.hitType, TRACE_HITTYPE_ENTITY);
    EXPECT_EQ(r.hitId, CM_ENTITYNUM_WORLD);
    EXPECT_FLOAT_EQ(r.normal[0], -1.0f);
    EXPECT_FALSE(CM_SightTraceStaticModels(s, e, TEST_CONTENTS_SOLID));
    const float short2[3] = {150.0f, 0.0f, 0.0f};
    EXPECT_EQ(CM_SightTraceStaticModels(s, short2, TEST_CONTENTS_SOLID), c.layer != 2 && c.layer != 3)
        << "layer " << c.layer;
  }
  // Clearing the entity sectors for a new map returns to layer 0.
  CM_SetStaticModelLayer(2);
  CM_ClearWorld();
  EXPECT_EQ(CM_GetStaticModelLayer(), 0u);
  EXPECT_FLOAT_EQ(staticTrace(s, e).fraction, 192.0f / 400.0f);
}

TEST_F(CollisionStaticModels, TheModelsContentsWordDecidesWhichMasksSeeIt) {
  TestMapBuilder b;
  const float at[3] = {100.0f, 0.0f, 0.0f}, farther[3] = {200.0f, 0.0f, 0.0f};
  b.addStaticModel(at, nullptr, CRATE_MIN, CRATE_MAX, 0, TEST_CONTENTS_LADDER);
  b.addStaticModel(farther, nullptr, CRATE_MIN, CRATE_MAX, 0, TEST_CONTENTS_SOLID);
  b.install();
  const float s[3] = {0.0f, 0.0f, 0.0f}, e[3] = {400.0f, 0.0f, 0.0f};
  EXPECT_FLOAT_EQ(staticTrace(s, e, TEST_CONTENTS_SOLID).fraction, 192.0f / 400.0f);
  EXPECT_FLOAT_EQ(staticTrace(s, e, TEST_CONTENTS_LADDER).fraction, 92.0f / 400.0f);
  EXPECT_FLOAT_EQ(staticTrace(s, e, TEST_CONTENTS_LADDER | TEST_CONTENTS_SOLID).fraction, 92.0f / 400.0f);
  EXPECT_EQ(staticTrace(s, e, TEST_CONTENTS_GLASS).fraction, 1.0f);
  EXPECT_TRUE(CM_SightTraceStaticModels(s, e, TEST_CONTENTS_GLASS));
}

TEST_F(CollisionStaticModels, AHitsNormalIsTurnedIntoTheWorld) {
  TestMapBuilder b;
  // A plank 40 long along its own x, turned so that its x points along
  // the world's (0.6, 0.8, 0) and its y along (-0.8, 0.6, 0): M's columns.
  const float axis[9] = {0.6f, -0.8f, 0.0f, 0.8f, 0.6f, 0.0f, 0.0f, 0.0f, 1.0f};
  const float origin[3] = {100.0f, 50.0f, 0.0f};
  const float mins[3] = {-20.0f, -4.0f, -30.0f}, maxs[3] = {20.0f, 4.0f, 30.0f};
  const int32_t plank = b.addStaticModel(origin, axis, mins, maxs);
  b.install();
  // Come at its +y face (world direction (-0.8, 0.6, 0)) head on.
  const float face[3] = {origin[0] - 0.8f * 4.0f, origin[1] + 0.6f * 4.0f, 0.0f};
  const float s[3] = {face[0] - 0.8f * 50.0f, face[1] + 0.6f * 50.0f, 0.0f};
  const float e[3] = {face[0] + 0.8f * 50.0f, face[1] - 0.6f * 50.0f, 0.0f};
  const TraceResult r = staticTrace(s, e);
  EXPECT_NEAR(r.fraction, 0.5f, 1e-5f);
  EXPECT_NEAR(r.normal[0], -0.8f, 1e-5f);
  EXPECT_NEAR(r.normal[1], 0.6f, 1e-5f);
  EXPECT_NEAR(r.normal[2], 0.0f, 1e-6f);
  EXPECT_NEAR(r.normal[0] * r.normal[0] + r.normal[1] * r.normal[1] + r.normal[2] * r.normal[2], 1.0f, 1e-5f);
  // The one-instance entries agree with the walk.
  TraceResult one;
  CM_ClearTraceResult(&one, nullptr);
  CM_TraceStaticModel(&b.staticModel(plank), &one, s, e, TEST_CONTENTS_SOLID);
  EXPECT_EQ(one.fraction, r.fraction);
  EXPECT_FALSE(CM_SightTraceStaticModel(&b.staticModel(plank), s, e, TEST_CONTENTS_SOLID));
  // Beside the plank's end: its world box is crossed, the plank is not.
  const float past[3] = {origin[0] + 0.6f * 30.0f, origin[1] + 0.8f * 30.0f, 0.0f};
  const float ps[3] = {past[0] - 0.8f * 50.0f, past[1] + 0.6f * 50.0f, 0.0f};
  const float pe[3] = {past[0] + 0.8f * 50.0f, past[1] - 0.6f * 50.0f, 0.0f};
  EXPECT_EQ(staticTrace(ps, pe).fraction, 1.0f);
  EXPECT_TRUE(CM_SightTraceStaticModel(&b.staticModel(plank), ps, pe, TEST_CONTENTS_SOLID));
}

TEST_F(CollisionStaticModels, ASweepHoldingANearerHitSkipsTheModelsBeyondIt) {
  TestMapBuilder b;
  Lcg rng{12};
  // More than one tree node's worth of crates in a row along +x.
  for (int i = 0; i < 600; ++i) {
    const float at[3] = {100.0f + 2.0f * float(i), rng.next(-4.0f, 4.0f), rng.next(-4.0f, 4.0f)};
    b.addStaticModel(at, nullptr, CRATE_MIN, CRATE_MAX);
  }
  b.install();
  const float s[3] = {0.0f, 0.0f, 0.0f}, e[3] = {2000.0f, 0.0f, 0.0f};
  TraceResult r;
  CM_ClearTraceResult(&r, nullptr);
  r.fraction = 0.04f;  // a hit at x = 80, before every crate
  const uint32_t before = XModel_GetCollisionTraceCount();
  CM_TraceStaticModels(&r, s, e, TEST_CONTENTS_SOLID);
  EXPECT_EQ(XModel_GetCollisionTraceCount(), before);
  EXPECT_EQ(r.fraction, 0.04f);
  // Without it the first crates are traced and the nearest wins.
  r.fraction = 1.0f;
  CM_TraceStaticModels(&r, s, e, TEST_CONTENTS_SOLID);
  EXPECT_GT(XModel_GetCollisionTraceCount(), before);
  EXPECT_FLOAT_EQ(r.fraction, 92.0f / 2000.0f);
}

// The walk finds what tracing every instance one by one finds.
TEST_F(CollisionStaticModels, TheTreeWalkFindsTheNearestOfEveryPresentInstance) {
  TestMapBuilder b;
  Lcg rng{404};
  struct Placed {
    int32_t index;
    uint8_t layer;
  };
  std::vector<Placed> placed;
  for (int i = 0; i < 700; ++i) {
    const float yaw = rng.next(0.0f, 6.2831853f), tilt = rng.next(-0.5f, 0.5f);
    // A yaw then a tilt about the model's x: an orthonormal M by rows.
    const float c = std::cos(yaw), s = std::sin(yaw), ct = std::cos(tilt), st = std::sin(tilt);
    const float axis[9] = {c, -s * ct, s * st, s, c * ct, -c * st, 0.0f, st, ct};
    const float origin[3] = {rng.next(-1000.0f, 1000.0f), rng.next(-1000.0f, 1000.0f), rng.next(-100.0f, 100.0f)};
    const float mins[3] = {-rng.next(4.0f, 40.0f), -rng.next(4.0f, 40.0f), -rng.next(4.0f, 40.0f)};
    const float maxs[3] = {rng.next(4.0f, 40.0f), rng.next(4.0f, 40.0f), rng.next(4.0f, 40.0f)};
    const uint8_t layer = i % 5 == 0 ? uint8_t(1 + i % 3) : 0;
    placed.push_back({b.addStaticModel(origin, axis, mins, maxs, layer), layer});
  }
  b.install();
  CM_SetStaticModelLayer(2);
  int hits = 0;
  for (int i = 0; i < 500; ++i) {
    float s[3], e[3];
    for (int k = 0; k < 3; ++k) {
      s[k] = rng.next(-1000.0f, 1000.0f);
      e[k] = rng.next(-1000.0f, 1000.0f);
    }
    s[2] = rng.next(-120.0f, 120.0f);
    e[2] = rng.next(-120.0f, 120.0f);
    const TraceResult walked = staticTrace(s, e);
    TraceResult each;
    CM_ClearTraceResult(&each, nullptr);
    bool blocked = false;
    for (const Placed& p : placed) {
      if (p.layer != 0 && p.layer != 2) continue;
      CM_TraceStaticModel(&b.staticModel(p.index), &each, s, e, TEST_CONTENTS_SOLID);
      blocked = blocked || !CM_SightTraceStaticModel(&b.staticModel(p.index), s, e, TEST_CONTENTS_SOLID);
    }
    EXPECT_EQ(walked.fraction, each.fraction) << "sweep " << i;
    EXPECT_EQ(CM_SightTraceStaticModels(s, e, TEST_CONTENTS_SOLID), !blocked) << "sweep " << i;
    hits += walked.fraction < 1.0f;
  }
  EXPECT_GT(hits, 50);
}

}  // namespace
