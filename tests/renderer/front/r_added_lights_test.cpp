// The effects' added lights and particle clouds: the claims and their
// limits, the spot light's radius and cone clamps, and the clouds' draw
// order (groups of three as one entry, in-order materials kept in order).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/dvars/dvar.h"
#include "core/print.h"
#include "platform/win/sys_threads.h"
#include "renderer/back/draw/r_pass_records.h"
#include "renderer/front/r_added_lights.h"
#include "renderer/front/r_codemesh.h"
#include "renderer/front/r_dlights.h"
#include "renderer/front/r_warnings.h"
#include "renderer/front/r_world.h"
#include "r_codemesh_test_materials.h"

namespace {

// The tests add lights and clouds through the renderer's public calls and read the scene's arrays
// back, with no device started. An empty world is enough, because adding an omni light needs a
// world to be set. Lights and clouds gather in state shared by the whole program, so the fixture
// clears both before and after each test. Sort order comes from test controls that give each test
// material a known sorted index, and refusals are seen through captured warnings.
GfxWorldFront g_world{};

const float ORIGIN[3] = {1, 2, 3};
const float DOWN[3] = {0, 0, -1};
const float SIZE[3] = {2, 4, 6};

GfxSpotLightParams spotParams() {
  GfxSpotLightParams p{};
  p.outerAngleScale = 1.0f;
  p.innerAngleScale = 1.0f;
  p.radiusScale = 1.0f;
  p.colorScale = 2.0f;
  p.maxRadius = 1000.0f;
  p.nearDist = 100.0f;
  p.physicalSizeScale = 0.5f;
  return p;
}

class AddedLights : public ::testing::Test {
 protected:
  void SetUp() override {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
    Dvar_Init();
    R_ClearWarningTimes();
    // Emptied before capture begins, so a line printed in an earlier test cannot satisfy warned().
    g_printed.clear();
    Com_SetPrintSink(RTest_CaptureWarning);
    RCodeMeshTestControls c{};
    c.sortedIndexOf = sortedIndexOf;
    R_SetCodeMeshTestControls(&c);
    R_SetWorld(&g_world);
    R_ClearSceneLights();
    R_ClearParticleClouds();
  }
  void TearDown() override {
    Com_SetPrintSink(nullptr);
    R_SetCodeMeshTestControls(nullptr);
    R_SetWorld(nullptr);
    R_ClearSceneLights();
    R_ClearParticleClouds();
    Dvar_Shutdown();
  }
  bool warned(const char* text) {
    for (const std::string& line : g_printed)
      if (line.find(text) != std::string::npos) return true;
    return false;
  }
  // Clears the lights first, so the new light lands in slot 0. The returned reference points into
  // the scene's array: read it before the next call or clear, which reuses that slot.
  const SceneLight& spot(float radius, float inner, float outer, GfxSpotLightParams p = spotParams()) {
    R_ClearSceneLights();
    R_AddSpotLight(ORIGIN, DOWN, SIZE, radius, inner, outer, 1, 2, 3, nullptr, &p);
    EXPECT_EQ(R_GetSceneSpotLightCount(), 1);
    return R_GetSceneLights()->spot[0];
  }
};

TEST_F(AddedLights, TheThirtyThirdOmniLightIsDroppedAndTheCountStaysAtThirtyTwo) {
  const GfxOmniLightParams p{3.0f, 0.5f, {7.0f, 8.0f}};
  for (int32_t i = 0; i < R_MAX_ADDED_OMNI_LIGHTS; ++i) R_AddOmniLight(ORIGIN, SIZE, 0.5f, 1, 2, 3, &p);
  EXPECT_FALSE(warned("MAX_ADDED_DLIGHTS"));
  // The extra light has radius 50 while the first 32 have 0.5, so finding 1.01 in slot 31 below
  // also proves that the refused light did not overwrite the last one.
  R_AddOmniLight(ORIGIN, SIZE, 50.0f, 1, 2, 3, &p);
  EXPECT_TRUE(warned("MAX_ADDED_DLIGHTS(32) exceeded."));
  EXPECT_EQ(R_GetSceneLights()->omniCount.load(), R_MAX_ADDED_OMNI_LIGHTS);
  const SceneLight& l = R_GetSceneLights()->omni[31];
  EXPECT_EQ(l.type, R_LIGHT_OMNI);
  EXPECT_FLOAT_EQ(l.radius, 1.01f) << "a radius below 1.01 is raised";
  EXPECT_FLOAT_EQ(l.physicalSizeW, 3.0f);
  EXPECT_FLOAT_EQ(l.physicalSize[2], 3.0f);
  EXPECT_FLOAT_EQ(l.fadeOffset[1], 8.0f);
  EXPECT_EQ(l.slot, -1);
  EXPECT_EQ(l.inverseSquare, 1);
  // No world or no radius: nothing at all.
  R_ClearSceneLights();
  // A radius of 0 is rejected rather than raised to 1.01; the next light has a valid radius and
  // fails on the world alone.
  R_AddOmniLight(ORIGIN, SIZE, 0.0f, 1, 2, 3, &p);
  R_SetWorld(nullptr);
  R_AddOmniLight(ORIGIN, SIZE, 50.0f, 1, 2, 3, &p);
  EXPECT_EQ(R_GetSceneOmniLightCount(), 0);
}

TEST_F(AddedLights, SpotLightsClampTheirConesAndRadius) {
  struct Case {
    const char* name;
    float radius, inner, outer;
    float wantRadius, wantOuter, wantInner;
  };
  const Case cases[] = {
      {"outer 0: a 1-degree cone, inner 0", 200, 0.0f, 0.0f, 200, R_SPOT_MIN_OUTER_ANGLE, 0.0f},
      {"outer 0, inner 0.3: half a degree inside", 200, 0.3f, 0.0f, 200, R_SPOT_MIN_OUTER_ANGLE,
       R_SPOT_MIN_OUTER_ANGLE - R_SPOT_INNER_ANGLE_GAP},
      {"outer 1.6 rad: 89 degrees", 200, 0.2f, 1.6f, 200, R_SPOT_MAX_OUTER_ANGLE, 0.2f},
      {"inner wider than outer", 200, 1.0f, 0.5f, 200, 0.5f, 0.5f - R_SPOT_INNER_ANGLE_GAP},
      {"radius 5 widened to 12", 5, 0.1f, 0.5f, 12, 0.5f, 0.1f},
      {"radius past the maximum", 5000, 0.1f, 0.5f, 1000, 0.5f, 0.1f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SceneLight& l = spot(c.radius, c.inner, c.outer);
    EXPECT_FLOAT_EQ(l.radius, c.wantRadius);
    // Cosines change little at small angles, but the tolerance still separates them: 1 degree
    // gives about 0.99985 and half a degree about 0.99996, a hundred times further apart than
    // 1e-6.
    EXPECT_NEAR(l.cosOuter, std::cos(c.wantOuter), 1e-6);
    EXPECT_NEAR(l.cosInner, std::cos(c.wantInner), 1e-6);
    // The near distance is held to nine tenths of the final radius. At radius 200 the requested
    // 100 stands and the far length is 100; at radius 12 it drops to 10.8, leaving 1.2.
    EXPECT_LE(l.nearDist, 0.9f * l.radius + 1e-4f);
    EXPECT_FLOAT_EQ(l.farLength, l.radius - l.nearDist);
  }
  const SceneLight& small = spot(5, 0.1f, 0.5f);
  EXPECT_FLOAT_EQ(small.nearDist, 10.8f);
  EXPECT_FLOAT_EQ(small.dir[2], 1.0f) << "towards the light";
  EXPECT_FLOAT_EQ(small.color[2], 6.0f);
  EXPECT_FLOAT_EQ(small.physicalSize[1], 2.0f);
  EXPECT_EQ(small.type, R_LIGHT_SPOT);
  EXPECT_EQ(small.dopl, 0) << "without r_dynamicOPL";
  EXPECT_FLOAT_EQ(small.diffuseW, 1.0f);
  // The radius scale can make nothing of a light; the third spot is dropped.
  GfxSpotLightParams none = spotParams();
  // 100 times 0 is a radius of 0, which drops the light; the widening to 12 does not rescue it.
  none.radiusScale = 0.0f;
  R_ClearSceneLights();
  R_AddSpotLight(ORIGIN, DOWN, SIZE, 100, 0, 0.5f, 1, 1, 1, nullptr, &none);
  EXPECT_EQ(R_GetSceneSpotLightCount(), 0);
  const GfxSpotLightParams p = spotParams();
  for (int32_t i = 0; i < 3; ++i) R_AddSpotLight(ORIGIN, DOWN, SIZE, 100, 0, 0.5f, 1, 1, 1, nullptr, &p);
  EXPECT_EQ(R_GetSceneLights()->spotCount.load(), R_MAX_ADDED_SPOT_LIGHTS);
  EXPECT_TRUE(warned("MAX_ADDED_SPOTLIGHTS(2) exceeded."));
}

// With 255 clouds one place is left. A group needs three, so it is refused whole and the count
// stays at 255; the single then takes index 255, and the next one finds the list full.
TEST_F(AddedLights, AGroupOfThreeIsRefusedAtTwoHundredFiftyFiveWhileASingleFits) {
  for (uint32_t i = 0; i < 255; ++i) ASSERT_NE(R_AddParticleCloud(material(1), 0, 0), nullptr);
  EXPECT_EQ(R_AddParticleCloudGroup(material(1), 0, 0, 0), nullptr);
  EXPECT_TRUE(warned("GFX_PARTICLE_CLOUD_LIMIT(256) exceeded"));
  EXPECT_EQ(R_GetParticleCloudCount(), 255u);
  GfxParticleCloud* last = R_AddParticleCloud(material(2), 0, 0);
  EXPECT_EQ(last, R_GetParticleCloud(255));
  EXPECT_EQ(R_AddParticleCloud(material(2), 0, 0), nullptr);
  EXPECT_EQ(R_GetParticleCloudCount(), 256u);
  const GfxParticleCloudEntry& e = R_GetParticleCloudEntries()[255];
  EXPECT_EQ(e.materialSortedIndex, 2u);
  EXPECT_EQ(e.cloudIndex, 255u);
  EXPECT_EQ(e.kind, R_CLOUD_KIND_SINGLE);
}

TEST_F(AddedLights, CloudsSortByMaterialWithGroupsAsOneEntryAndInOrderMaterialsInOrder) {
  RCodeMeshTestControls c{};
  c.sortedIndexOf = sortedIndexOf;
  // Materials 4 and 5 fall in the in-order range and keep the order in which they were added; the
  // others are sorted by index.
  c.inOrderRangeSet = true;
  c.inOrderLo = 4;
  c.inOrderHi = 6;
  R_SetCodeMeshTestControls(&c);
  GfxParticleCloudStream stream{};
  R_SortFrameParticleClouds(&stream);
  EXPECT_EQ(stream.count, 0u) << "no clouds";

  R_AddParticleCloud(material(5), 0, 0);          // 0: in order
  R_AddParticleCloudGroup(material(9), 0, 0, 0);  // 1-3: higher
  R_AddParticleCloud(material(2), 0, 0);          // 4: lower
  R_AddParticleCloud(material(4), 0, 0);          // 5: in order, lower index, added later
  R_AddParticleCloudGroup(material(2), 0, 0, 0);  // 6-8
  R_SortFrameParticleClouds(&stream);
  // Nine clouds were added, three singles and two groups of three, and each group is represented
  // by the index of its first cloud.
  ASSERT_EQ(stream.count, 5u) << "each group is one entry";
  std::vector<uint32_t> numbers;
  for (uint32_t i = 0; i < stream.count; ++i) numbers.push_back(stream.entries[i].cloudIndex);
  // Material 2 comes first with clouds 4 and 6. Then cloud 0 (material 5) stays ahead of cloud 5
  // (material 4) because both are in order, and the group of material 9 starting at cloud 1 ends
  // the list.
  EXPECT_EQ(numbers, (std::vector<uint32_t>{4, 6, 0, 5, 1}));
  // Groups for the backend: same material and kind.
  GfxParticleCloudCursor cursor{stream.entries, stream.entries + stream.count};
  std::vector<uint32_t> groups;
  while (cursor.current < cursor.end) {
    const GfxParticleCloudEntry* start = cursor.current;
    R_NextParticleCloudGroup(&cursor);
    // The length of a group is how far the call moved the cursor; the loop relies on each call
    // moving it forward.
    groups.push_back(uint32_t(cursor.current - start));
  }
  EXPECT_EQ(groups, (std::vector<uint32_t>{1, 1, 1, 1, 1})) << "a single and a group of one material differ";
  // One material throughout, with kinds 19, 19 and 20: the first two entries form a group although
  // their cloud indices differ, and the change of kind stops the cursor at the third.
  GfxParticleCloudEntry same[3] = {{3, 0, 19, {}}, {3, 1, 19, {}}, {3, 2, 20, {}}};
  GfxParticleCloudCursor two{same, same + 3};
  R_NextParticleCloudGroup(&two);
  EXPECT_EQ(two.current, same + 2);
}

}  // namespace
