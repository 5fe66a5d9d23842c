// Trigger models: strict hull and slab faces, point contents, area
// triggers, bounds, the addon's trigger models, standing capsules beside
// slabs and faces, and swept capsules, rotated models against an unrotated
// model holding the same volume.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "collision/cm_local.h"
#include "core/error.h"
#include "core/math/math_angles.h"
#include "support/expect_error.h"
#include "test_map_builder.h"

namespace {

const float ZERO[3] = {0.0f, 0.0f, 0.0f};
constexpr uint32_t WATER = 0x20;

class CollisionTriggers : public ::testing::Test {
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

// A box 0..64 on every axis cut by the slab |p . (0.6, 0.8, 0) - 40| < 10.
TestTriggerHull cutHull(uint32_t contents = TEST_CONTENTS_TRIGGER) {
  return {{0.0f, 0.0f, 0.0f}, {64.0f, 64.0f, 64.0f}, contents, {{{0.6f, 0.8f, 0.0f}, 40.0f, 10.0f}}};
}

TEST_F(CollisionTriggers, PointsOnHullAndSlabFacesAreOutside) {
  TestMapBuilder b;
  const int32_t cut = b.addTriggerModel(TEST_CONTENTS_TRIGGER | WATER,
                                        {cutHull(), {{32.0f, 32.0f, 32.0f}, {96.0f, 96.0f, 96.0f}, WATER, {}}});
  b.install();
  struct Case {
    const char* what;
    float point[3];
    uint32_t contents;
  } cases[] = {
      {"in the cut hull", {40.0f, 20.0f, 10.0f}, TEST_CONTENTS_TRIGGER},      // 24 + 16 = 40
      {"in both", {33.0f, 33.0f, 40.0f}, TEST_CONTENTS_TRIGGER | WATER},
      {"on the cut hull's -z face", {40.0f, 20.0f, 0.0f}, 0},
      {"on the slab's far face", {50.0f, 25.0f, 10.0f}, 0},                  // 30 + 20 = 50
      {"just inside the slab", {49.9f, 25.0f, 10.0f}, TEST_CONTENTS_TRIGGER},
      {"in the box, outside the slab", {10.0f, 10.0f, 10.0f}, 0},
      {"on the second hull's +x face", {96.0f, 50.0f, 50.0f}, 0},
      {"in the second hull only", {90.0f, 90.0f, 90.0f}, WATER},
  };
  for (const Case& c : cases) EXPECT_EQ(CM_TriggerModelPointContents(uint32_t(cut), c.point), c.contents) << c.what;
  EXPECT_EQ(CM_GetTriggerModelContents(uint32_t(cut)), TEST_CONTENTS_TRIGGER | WATER);
  CmBounds bounds;
  CM_GetTriggerModelBounds(uint32_t(cut), &bounds);
  for (int i = 0; i < 3; ++i) {
    EXPECT_FLOAT_EQ(bounds.midPoint[i], 48.0f);
    EXPECT_FLOAT_EQ(bounds.halfSize[i], 48.0f);
  }
  EXPECT_EQ(ExpectComError([&] { CM_GetTriggerModel(uint32_t(cut) + 1); }), ERR_DROP);
}

TEST_F(CollisionTriggers, AreaTriggersAndTheAddonsTriggerModels) {
  TestMapBuilder b;
  b.setName("sp_triggers");
  const float tmin[3] = {0.0f, 0.0f, 0.0f}, tmax[3] = {16.0f, 16.0f, 16.0f};
  b.addTriggerBox(tmin, tmax);
  const float origin[3] = {1000.0f, 0.0f, 0.0f};
  b.addArea("default", ZERO, 1.0f, {{{-8.0f, -8.0f, -8.0f}, {8.0f, 8.0f, 8.0f}, 0x1, {}}});
  b.addArea("cave", origin, 2.0f, {cutHull(0x1)});
  b.install();
  const float inCave[3] = {40.0f, 20.0f, 10.0f}, onFace[3] = {8.0f, 0.0f, 0.0f}, inDefault[3] = {7.9f, 0.0f, 0.0f};
  EXPECT_TRUE(CM_PointInAreaTrigger(1, inCave));
  EXPECT_FALSE(CM_PointInAreaTrigger(0, inCave));
  EXPECT_FALSE(CM_PointInAreaTrigger(0, onFace));
  EXPECT_TRUE(CM_PointInAreaTrigger(0, inDefault));
  EXPECT_EQ(ExpectComError([&] { CM_PointInAreaTrigger(2, inCave); }), ERR_DROP);

  // The addon's trigger models follow the map's own, with its own hulls.
  TestMapBuilder addon;
  const float amin[3] = {500.0f, 500.0f, 500.0f}, amax[3] = {600.0f, 600.0f, 600.0f};
  addon.addTriggerBox(amin, amax, WATER);
  CmTest_LoadAddon("sp_triggers", addon.buildAddon(CM_GetModelCount()));
  ASSERT_EQ(CM_GetTriggerModelCount(), 1u);
  const float inAddon[3] = {550.0f, 550.0f, 550.0f}, inMap[3] = {8.0f, 8.0f, 8.0f};
  EXPECT_EQ(CM_TriggerModelPointContents(1, inAddon), WATER);
  EXPECT_EQ(CM_TriggerModelPointContents(1, inMap), 0u);
  EXPECT_EQ(CM_TriggerModelPointContents(0, inMap), TEST_CONTENTS_TRIGGER);
  EXPECT_EQ(CM_GetTriggerSet(1), &CM_GetAddonMapEnts()->triggers);
  EXPECT_EQ(CM_GetTriggerSet(0), &CM_GetColMapGlobalCopy()->mapEnts->triggers);
  const CmBounds player = {{550.0f, 550.0f, 550.0f}, {16.0f, 16.0f, 36.0f}};
  EXPECT_TRUE(CM_CapsuleTouchesTriggerModel(&player, 1, ZERO, ZERO));
  EXPECT_FALSE(CM_CapsuleTouchesTriggerModel(&player, 0, ZERO, ZERO));
  EXPECT_EQ(ExpectComError([&] { CM_GetTriggerModelContents(2); }), ERR_DROP);
}

TEST_F(CollisionTriggers, AStandingCapsuleTouchesOnlyWithinItsReachOfFacesAndSlabs) {
  TestMapBuilder b;
  const int32_t cut = b.addTriggerModel(TEST_CONTENTS_TRIGGER, {cutHull()});
  b.install();
  // Radius 8, cylinder half length 12; the slab's half width is 10, so the
  // capsule's reach along the horizontal slab direction is 18.
  const float r = 8.0f, reach = r + 10.0f;
  struct Case {
    const char* what;
    float along;  // from the slab's midplane along (0.6, 0.8, 0)
    float z;
    bool touches;
  } cases[] = {
      {"at the midplane", 0.0f, 30.0f, true},
      {"just within reach", reach - 0.01f, 30.0f, true},
      {"just beyond reach", reach + 0.01f, 30.0f, false},
      {"just beyond reach on the other side", -(reach + 0.01f), 30.0f, false},
      {"above the hull within the cap's reach", 0.0f, 64.0f + 20.0f - 0.01f, true},
      {"above the hull beyond the cap's reach", 0.0f, 64.0f + 20.0f + 0.01f, false},
  };
  // A point of the midplane over the middle of the box: (24, 32) . (0.6, 0.8) = 40.
  for (const Case& c : cases) {
    const CmBounds capsule = {{24.0f + 0.6f * c.along, 32.0f + 0.8f * c.along, c.z}, {r, r, 20.0f}};
    EXPECT_EQ(CM_CapsuleTouchesTriggerModel(&capsule, uint32_t(cut), ZERO, ZERO), c.touches) << c.what;
    // A zero-length sweep asks the same.
    EXPECT_EQ(CM_SweptCapsuleTouchesTriggerModel(ZERO, ZERO, &capsule, uint32_t(cut), TEST_CONTENTS_TRIGGER, ZERO,
                                                 ZERO),
              c.touches)
        << c.what;
  }
  // Placed elsewhere, and a yaw alone is not applied to the hulls.
  const float origin[3] = {1000.0f, 2000.0f, 0.0f}, yaw[3] = {0.0f, 90.0f, 0.0f};
  const CmBounds there = {{1024.0f, 2032.0f, 30.0f}, {r, r, 20.0f}};
  EXPECT_TRUE(CM_CapsuleTouchesTriggerModel(&there, uint32_t(cut), origin, ZERO));
  EXPECT_TRUE(CM_CapsuleTouchesTriggerModel(&there, uint32_t(cut), origin, yaw));
}

TEST_F(CollisionTriggers, ASweptCapsuleThroughAHullTouchesItWithBothEndsOutside) {
  TestMapBuilder b;
  const int32_t cut = b.addTriggerModel(TEST_CONTENTS_TRIGGER, {cutHull()});
  const int32_t water = b.addTriggerModel(WATER, {{{0.0f, 0.0f, 0.0f}, {64.0f, 64.0f, 64.0f}, WATER, {}}});
  b.install();
  const CmBounds capsule = {{0.0f, 0.0f, 0.0f}, {8.0f, 8.0f, 20.0f}};
  struct Case {
    const char* what;
    float start[3], end[3];
    bool touches;
  } cases[] = {
      {"straight through the slab", {-100.0f, -100.0f, 30.0f}, {148.0f, 164.0f, 30.0f}, true},
      {"beside the slab, parallel to it", {80.0f, -100.0f, 30.0f}, {80.0f + 80.0f, -100.0f - 60.0f, 30.0f}, false},
      {"over the hull", {-100.0f, -100.0f, 100.0f}, {148.0f, 164.0f, 100.0f}, false},
      {"down through the slab", {24.0f, 32.0f, 200.0f}, {24.0f, 32.0f, -200.0f}, true},
      {"through the box but not the slab", {5.0f, 5.0f, -100.0f}, {5.0f, 5.0f, 200.0f}, false},
      {"stopping short of the hull", {-100.0f, -100.0f, 30.0f}, {-20.0f, -20.0f, 30.0f}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CM_SweptCapsuleTouchesTriggerModel(c.start, c.end, &capsule, uint32_t(cut), TEST_CONTENTS_TRIGGER, ZERO,
                                                 ZERO),
              c.touches)
        << c.what;
    // A mask the model's contents do not meet sees nothing.
    EXPECT_FALSE(
        CM_SweptCapsuleTouchesTriggerModel(c.start, c.end, &capsule, uint32_t(cut), WATER, ZERO, ZERO))
        << c.what;
  }
  const float s[3] = {5.0f, 5.0f, -100.0f}, e[3] = {5.0f, 5.0f, 200.0f};
  EXPECT_TRUE(CM_SweptCapsuleTouchesTriggerModel(s, e, &capsule, uint32_t(water), WATER, ZERO, ZERO));
}

// A hull of a rotated model, and the same volume as an unrotated model: its
// box becomes three slabs along the turned axes, its slab a slab along the
// turned direction. The swept test widens each direction it tests by the
// capsule's reach, so the equal tests the same directions: its own box is
// far larger than any sweep and never decides.
TestTriggerHull turnedHull(const TestTriggerHull& local, const Axis axis, const float* origin) {
  TestTriggerHull world{};
  world.contents = local.contents;
  float centre[3], half[3];
  for (int i = 0; i < 3; ++i) {
    centre[i] = (local.mins[i] + local.maxs[i]) * 0.5f;
    half[i] = (local.maxs[i] - local.mins[i]) * 0.5f;
  }
  for (int i = 0; i < 3; ++i) {
    world.mins[i] = origin[i] - 10000.0f;
    world.maxs[i] = origin[i] + 10000.0f;
  }
  auto dot = [](const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
  for (int k = 0; k < 3; ++k)
    world.slabs.push_back({{axis[k][0], axis[k][1], axis[k][2]}, centre[k] + dot(origin, axis[k]), half[k]});
  for (const auto& s : local.slabs) {
    float d[3];
    for (int i = 0; i < 3; ++i) d[i] = s.dir[0] * axis[0][i] + s.dir[1] * axis[1][i] + s.dir[2] * axis[2][i];
    world.slabs.push_back({{d[0], d[1], d[2]}, s.midPoint + dot(origin, d), s.halfWidth});
  }
  return world;
}

TEST_F(CollisionTriggers, ASweepAgainstARotatedModelTouchesWhatItsUnrotatedEqualTouches) {
  Lcg rng{1234};
  int touched = 0, missed = 0;
  for (int round = 0; round < 40; ++round) {
    const TestTriggerHull local = {{-30.0f, -20.0f, -40.0f},
                                   {30.0f, 20.0f, 40.0f},
                                   TEST_CONTENTS_TRIGGER,
                                   {{{0.6f, 0.0f, 0.8f}, rng.next(-10.0f, 10.0f), rng.next(8.0f, 25.0f)}}};
    const float origin[3] = {rng.next(-200.0f, 200.0f), rng.next(-200.0f, 200.0f), rng.next(-50.0f, 50.0f)};
    // Pitched, rolled or both, with any yaw.
    const float angles[3] = {round % 3 == 1 ? 0.0f : rng.next(-89.0f, 89.0f), rng.next(-180.0f, 180.0f),
                             round % 3 == 2 ? 0.0f : rng.next(-180.0f, 180.0f)};
    Axis axis;
    AnglesToAxis(angles, axis);
    TestMapBuilder b;
    const int32_t turned = b.addTriggerModel(TEST_CONTENTS_TRIGGER, {local});
    const int32_t equal = b.addTriggerModel(TEST_CONTENTS_TRIGGER, {turnedHull(local, axis, ZERO)});
    b.install();
    for (int i = 0; i < 100; ++i) {
      const float r = rng.next(0.0f, 16.0f);
      const CmBounds capsule = {{0.0f, 0.0f, rng.next(-20.0f, 20.0f)}, {r, r, r + rng.next(0.0f, 40.0f)}};
      float s[3], e[3];
      for (int k = 0; k < 3; ++k) {
        s[k] = origin[k] + rng.next(-150.0f, 150.0f);
        e[k] = i % 10 == 0 ? s[k] : origin[k] + rng.next(-150.0f, 150.0f);
      }
      const bool rotated = CM_SweptCapsuleTouchesTriggerModel(s, e, &capsule, uint32_t(turned), TEST_CONTENTS_TRIGGER,
                                                              origin, angles);
      // The unrotated equal holds the volume where the rotated model puts
      // it relative to its origin.
      const bool unrotated = CM_SweptCapsuleTouchesTriggerModel(s, e, &capsule, uint32_t(equal),
                                                                TEST_CONTENTS_TRIGGER, origin, ZERO);
      EXPECT_EQ(rotated, unrotated) << "round " << round << " sweep " << i;
      (unrotated ? touched : missed)++;
    }
  }
  EXPECT_GT(touched, 500);
  EXPECT_GT(missed, 500);
}

}  // namespace
