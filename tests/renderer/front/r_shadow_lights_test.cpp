// Shared light services: the frame pool's append, bit ranges, the OPL
// slots, the spot shadow slots' fading, light sets of shapes with their
// fall-back to the centre point, model light bits, the sun shadow lists and
// the cube-face views.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/dvars/dvar.h"
#include "core/print.h"
#include "renderer/front/r_codemesh.h"
#include "renderer/front/r_dlights.h"
#include "renderer/front/r_drawlists.h"
#include "renderer/front/r_light_sets.h"
#include "renderer/front/r_scene.h"
#include "renderer/front/r_shadow_lights.h"
#include "renderer/front/r_warnings.h"
#include "renderer/front/r_world.h"

namespace {

std::vector<std::string> g_printed;
void capture(int32_t channel, const char* text) {
  if (channel == R_WARNING_CHANNEL) g_printed.emplace_back(text);
}
bool warned(const char* text) {
  for (const std::string& line : g_printed)
    if (line.find(text) != std::string::npos) return true;
  return false;
}

class ShadowLights : public ::testing::Test {
 protected:
  void SetUp() override {
    Dvar_Init();
    R_RegisterWarningDvars();
    R_ClearWarningTimes();
    fadeTime_ = Dvar_RegisterFloat("sm_spotShadowFadeTime", 1.0f, -10000.0f, 10000.0f, 0);
    maxLights_ = Dvar_RegisterInt("sm_maxLightsWithShadows", 4, 0, 4, 0);
    Dvar_RegisterBool("sm_spotEnable", true, 0);
    Dvar_RegisterBool("sm_spotDistCull", true, 0);
    Dvar_RegisterFloat("sm_minSpotLightScore", 0.001f, 0.0f, 1000.0f, 0);
    fastLink_ = Dvar_RegisterBool("r_fastModelPrimaryLightLink", false, 0);
    R_ResetFrameDrawSurfPool();
    g_printed.clear();
    Com_SetPrintSink(capture);
  }
  void TearDown() override {
    Com_SetPrintSink(nullptr);
    R_SetWorld(nullptr);
    Dvar_Shutdown();
  }
  dvar* fadeTime_ = nullptr;
  dvar* maxLights_ = nullptr;
  dvar* fastLink_ = nullptr;
};

TEST_F(ShadowLights, WarningNumbersNameTheirLimits) {
  EXPECT_NE(std::string(R_GetWarningFormat(26)).find("MAX_DRAWSURFS(16384)"), std::string::npos);
  EXPECT_NE(std::string(R_GetWarningFormat(R_WARN_DOPL_LIMIT)).find("DOPL limits"), std::string::npos);
  EXPECT_NE(std::string(R_GetWarningFormat(R_WARN_CODE_MESH_SUN_SHADOW_LIMIT)).find("SUNSHADOW_PER_CASCADE(2048)"),
            std::string::npos);
}

TEST_F(ShadowLights, TheFramePoolTakes16384SurfacesAndNoMore) {
  std::vector<DrawSurf> surfs(R_FRAME_DRAWSURF_POOL + 1);
  for (size_t i = 0; i < surfs.size(); ++i) surfs[i].fields = i;
  GfxDrawList list{};
  ASSERT_TRUE(R_AddDrawSurfsToList(surfs.data(), R_FRAME_DRAWSURF_POOL, &list));
  EXPECT_EQ(list.surfCount, R_FRAME_DRAWSURF_POOL);
  EXPECT_EQ(list.surfs[R_FRAME_DRAWSURF_POOL - 1].fields, R_FRAME_DRAWSURF_POOL - 1);
  R_ResetFrameDrawSurfPool();
  GfxDrawList other{};
  EXPECT_FALSE(R_AddDrawSurfsToList(surfs.data(), R_FRAME_DRAWSURF_POOL + 1, &other));
  EXPECT_EQ(other.surfs, nullptr);
  EXPECT_EQ(other.surfCount, 0u);
  EXPECT_EQ(R_GetFrameDrawSurfCount(), 0u) << "nothing was copied";
  EXPECT_TRUE(warned("MAX_DRAWSURFS(16384) exceeded")) << "warning 26 was raised";
}

TEST_F(ShadowLights, ClearBitRange) {
  struct Case {
    uint32_t first, count;
    uint32_t expected[3];
  } cases[] = {
      {0, 0, {~0u, ~0u, ~0u}},           {0, 32, {0u, ~0u, ~0u}},         {3, 2, {~0x18u, ~0u, ~0u}},
      {30, 4, {0x3FFFFFFFu, ~0x3u, ~0u}}, {16, 64, {0x0000FFFFu, 0u, 0xFFFF0000u}}, {95, 1, {~0u, ~0u, 0x7FFFFFFFu}},
  };
  for (const Case& c : cases) {
    uint32_t bits[3] = {~0u, ~0u, ~0u};
    R_ClearBitRange(bits, c.first, c.count);
    for (int32_t w = 0; w < 3; ++w) EXPECT_EQ(bits[w], c.expected[w]) << c.first << "+" << c.count << " word " << w;
  }
}

SceneLight spot(float x, uint8_t dopl = 0) {
  SceneLight l{};
  l.type = R_LIGHT_SPOT;
  l.dynamicShadow = 1;
  l.dopl = dopl;
  l.origin[0] = x;
  l.origin[2] = 100.0f;
  l.dir[2] = 1.0f;
  l.radius = 200.0f;
  l.cosOuter = 0.5f;
  l.cosInner = 0.7f;
  l.nearDist = 1.0f;
  l.farLength = 199.0f;
  l.color[0] = l.color[1] = l.color[2] = 1.0f;
  return l;
}

TEST_F(ShadowLights, AThirdOplLightWarnsAndIsStillListed) {
  R_BeginViewLights(0, 5);
  for (int32_t i = 0; i < 3; ++i) {
    const SceneLight l = spot(100.0f * float(i), 1);
    EXPECT_EQ(R_AddLightToView(0, &l), 5 + i);
  }
  const GfxViewLights* v = R_GetViewLights(0);
  EXPECT_EQ(v->dynamicCount, 3u);
  ASSERT_EQ(v->oplCount, 2u);
  EXPECT_EQ(v->opl[0].lightIndex, 5);
  EXPECT_EQ(v->opl[1].lightIndex, 6);
  EXPECT_NEAR(v->opl[1].sphere.centre[0], 100.0f, 1e-3f) << "the slot holds its light's sphere";
  EXPECT_TRUE(warned("DOPL limits of 2 exceeded"));
  // A light without the flag takes no slot and raises nothing.
  R_ClearWarningTimes();
  g_printed.clear();
  R_BeginViewLights(0, 0);
  const SceneLight plain = spot(0.0f);
  R_AddLightToView(0, &plain);
  EXPECT_EQ(R_GetViewLights(0)->oplCount, 0u);
  EXPECT_FALSE(warned("DOPL"));
}

// ---- spot shadow slots -----------------------------------------------------

struct LightList {
  std::vector<SceneLight> lights;
  static const SceneLight* get(const void* context, uint32_t i) {
    const auto* l = static_cast<const LightList*>(context);
    return i < l->lights.size() ? &l->lights[i] : nullptr;
  }
};

TEST_F(ShadowLights, ASlotThatLeavesTheCandidatesFadesOut) {
  LightList list;
  for (int32_t i = 0; i < 3; ++i) list.lights.push_back(spot(50.0f * float(i)));
  uint32_t shadowed[8] = {};
  const float eye[3] = {0, 0, 0}, forward[3] = {1, 0, 0}, sun[3] = {0, 0, 1};
  SpotShadowView view{};
  view.eye = eye;
  view.forward = forward;
  view.lightCount = 3;
  view.light = LightList::get;
  view.context = &list;
  view.sunDirection = sun;
  view.limit = 2;
  view.shadowedBits = shadowed;
  view.shadowedWords = 8;
  SpotShadowState state{};
  uint32_t used[R_SPOT_SHADOW_LIGHT_WORDS] = {0xE0000000u};  // lights 0-2, high bit first
  view.time = 100;
  ASSERT_EQ(R_SelectSpotShadowLightsFor(used, nullptr, view, &state), 2u);
  EXPECT_EQ(state.slots[0].light, 0);
  EXPECT_EQ(state.slots[1].light, 1);
  EXPECT_FLOAT_EQ(state.slots[0].fade, 1.0f) << "a light new to the view starts at full strength";
  EXPECT_EQ(shadowed[0], 0x3u);
  // Light 0 can no longer cast: it stays used but leaves the candidates;
  // light 2 waits for a free slot.
  list.lights[0].dynamicShadow = 0;
  std::vector<float> fades;
  for (int32_t frame = 1; frame <= 12 && state.slotCount > 0; ++frame) {
    view.time = 100 + 100 * frame;  // a tenth of the fade time a frame
    R_SelectSpotShadowLightsFor(used, nullptr, view, &state);
    bool found = false;
    for (uint32_t i = 0; i < state.slotCount; ++i)
      if (state.slots[i].light == 0) {
        fades.push_back(state.slots[i].fade);
        found = true;
      }
    if (!found) break;
  }
  // One frame of grace, then a tenth less each frame, gone below 0.01.
  ASSERT_EQ(fades.size(), 10u);
  EXPECT_FLOAT_EQ(fades[0], 1.0f);
  for (size_t i = 1; i < fades.size(); ++i) EXPECT_NEAR(fades[i], 1.0f - 0.1f * float(i), 1e-4f) << i;
  ASSERT_EQ(state.slotCount, 2u) << "light 2 took the freed slot";
  EXPECT_TRUE(state.slots[0].light == 2 || state.slots[1].light == 2);
  // A light whose bit the view clears goes at once.
  used[0] = 0x40000000u;  // light 1
  view.time += 100;
  R_SelectSpotShadowLightsFor(used, nullptr, view, &state);
  ASSERT_EQ(state.slotCount, 1u);
  EXPECT_EQ(state.slots[0].light, 1);
}

TEST_F(ShadowLights, TheSameTimeAgainKeepsTheSlots) {
  LightList list;
  list.lights.push_back(spot(0.0f));
  const float eye[3] = {0, 0, 0}, forward[3] = {1, 0, 0};
  SpotShadowView view{};
  view.eye = eye;
  view.forward = forward;
  view.lightCount = 1;
  view.light = LightList::get;
  view.context = &list;
  view.limit = 4;
  SpotShadowState state{};
  const uint32_t used[R_SPOT_SHADOW_LIGHT_WORDS] = {0x80000000u};
  view.time = 50;
  EXPECT_EQ(R_SelectSpotShadowLightsFor(used, nullptr, view, &state), 1u);
  list.lights[0].dynamicShadow = 0;
  EXPECT_EQ(R_SelectSpotShadowLightsFor(used, nullptr, view, &state), 1u) << "no time passed: nothing rescored";
  view.time = 40;  // time ran backwards: stored, nothing rescored
  EXPECT_EQ(R_SelectSpotShadowLightsFor(used, nullptr, view, &state), 1u);
  EXPECT_EQ(state.lastTime, 40);
}

// ---- light sets of shapes --------------------------------------------------

// Five dynamic lights along x, each reaching the long box; only the middle
// one reaches the box's centre.
class LightSetShapes : public ShadowLights {
 protected:
  void SetUp() override {
    ShadowLights::SetUp();
    lights_.resize(6);
    for (int32_t i = 1; i <= 5; ++i) {
      GfxWorldPrimaryLight& l = lights_[i];
      l.type = R_WORLD_LIGHT_SPOT;
      l.origin[0] = -90.0f + 45.0f * float(i - 1);
      l.radius = 20.0f;
      l.coneCos = -1.0f;
    }
    sets_.resize(3);
    sets_[1].count = 1;
    sets_[1].lights[0] = 3;
    sets_[2].count = 4;
    for (int32_t k = 0; k < 4; ++k) sets_[2].lights[k] = static_cast<uint16_t>(k + 1);
    world_.primaryLights = lights_.data();
    world_.primaryLightCount = 6;
    world_.lightSets = sets_.data();
    world_.lightSetCount = 3;
    R_SetWorld(&world_);
  }
  std::vector<GfxWorldPrimaryLight> lights_;
  std::vector<GfxLightSet> sets_;
  GfxWorldFront world_{};
  const float mins_[3] = {-100, -10, -10}, maxs_[3] = {100, 10, 10};
};

TEST_F(LightSetShapes, AFifthLightFallsBackToTheCentrePoint) {
  EXPECT_EQ(R_LightSetForBox(mins_, maxs_), 1u) << "five lights: the centre's light set";
  const float centre[3] = {0, 0, 0};
  EXPECT_EQ(R_LightSetForPoint(centre), 1u);
  EXPECT_EQ(R_LightSetForSphere(centre, 100.0f), 1u);
  // Four lights reach the box: their record.
  lights_[5].origin[0] = 1000.0f;
  EXPECT_EQ(R_LightSetForBox(mins_, maxs_), 2u);
  // No record of the four: the centre again.
  sets_[2].count = 0;
  R_InvalidateLightSetIndex();
  EXPECT_EQ(R_LightSetForBox(mins_, maxs_), 1u);
}

TEST_F(LightSetShapes, FiveLightsAtAPointGiveNone) {
  for (GfxWorldPrimaryLight& l : lights_) l.radius = 200.0f;
  const float centre[3] = {0, 0, 0};
  EXPECT_EQ(R_LightSetForPoint(centre), 0u);
}

TEST_F(LightSetShapes, ClientsConesAndVolumesLimitTheLights) {
  const float centre[3] = {0, 0, 0};
  lights_[3].clientByte = 2;  // seen by client 1 only
  EXPECT_EQ(R_LightSetForPoint(centre, 0), 0u);
  EXPECT_EQ(R_LightSetForPoint(centre, 1), 1u);
  lights_[3].clientByte = 0;
  // A cone shining along +x from just behind the point.
  lights_[3].origin[0] = -10.0f;
  lights_[3].dir[0] = -1.0f;
  lights_[3].coneCos = 0.9f;
  EXPECT_EQ(R_LightSetForPoint(centre), 1u);
  lights_[3].dir[0] = 1.0f;  // now it shines away
  EXPECT_EQ(R_LightSetForPoint(centre), 0u);
  // An influence volume that does not hold the point.
  lights_[3].dir[0] = -1.0f;
  GfxLightVolume volume{};
  // Centred on x = -50 relative to the light: the projections of that
  // point on the nine axes (x, y, z, x+y, x-y, x+z, x-z, y+z, y-z).
  auto centreOnX = [&volume](float x) {
    const float c[9] = {x, 0, 0, x, x, x, x, 0, 0};
    std::copy(c, c + 9, volume.centres);
  };
  centreOnX(-50.0f);
  for (float& h : volume.halfWidths) h = 5.0f;
  lights_[3].volumes = &volume;
  lights_[3].volumeCount = 1;
  EXPECT_TRUE(R_PointOutsideLightVolumes(&lights_[3], centre));
  EXPECT_EQ(R_LightSetForPoint(centre), 0u);
  centreOnX(10.0f);
  EXPECT_FALSE(R_PointOutsideLightVolumes(&lights_[3], centre));
  EXPECT_EQ(R_LightSetForPoint(centre), 1u);
}

TEST_F(LightSetShapes, StaticModelBitsAndTheirShortenedLightSet) {
  world_.statics.staticModelCount = 2;
  R_ResetModelLightBits();
  R_UpdateStaticModelLightBits(0, 0, mins_, maxs_);
  for (uint32_t light = 1; light <= 5; ++light) EXPECT_TRUE(R_StaticModelLightBit(0, 0, light)) << light;
  // The five lights: four collected, their record found.
  EXPECT_EQ(R_StaticModelLightSet(0), 2u);
  // Only lights 1-3 reach the second model and no record holds them or
  // lights 1-2: none.
  const float small[2][3] = {{-100, -10, -10}, {10, 10, 10}};
  R_UpdateStaticModelLightBits(1, 0, small[0], small[1]);
  EXPECT_TRUE(R_StaticModelLightBit(1, 0, 3));
  EXPECT_FALSE(R_StaticModelLightBit(1, 0, 4));
  EXPECT_EQ(R_StaticModelLightSet(1), 0u);
  R_ClearStaticModelLightBits(0, 0);
  EXPECT_FALSE(R_StaticModelLightBit(0, 0, 1));
  // Models of a view.
  const float centre[3] = {0, 0, 0};
  R_UpdateModelLightBitsSphere(1, 7, centre, 1.0f);
  EXPECT_TRUE(R_ModelLightBit(1, 7, 3));
  EXPECT_FALSE(R_ModelLightBit(1, 7, 2));
  R_ClearModelLightBits(1, 7);
  EXPECT_FALSE(R_ModelLightBit(1, 7, 3));
  EXPECT_FALSE(R_IsWorldPrimaryLight(6));
  EXPECT_TRUE(R_IsWorldPrimaryLight(5));
}

// Under "r_fastModelPrimaryLightLink" a model placed after a view's spot
// shadow choice links only to the lights of that view's slots; without the
// dvar, or without a chosen view, every dynamic light is tested.
TEST_F(LightSetShapes, TheFastLinkTakesOnlyTheChosenViewsShadowedLights) {
  R_ResetModelLightBits();
  R_ClearSpotShadowState(0);
  SpotShadowState* state = R_GetSpotShadowState(0);
  ASSERT_NE(state, nullptr);
  state->slotCount = 2;
  state->slots[0].light = 3;
  state->slots[1].light = 5;
  lights_[5].origin[0] = 1000.0f;  // chosen, but out of the box's reach
  struct Case {
    bool fast;
    int32_t view;
    uint32_t expected;  // bit of light l: 1 << l
  } const cases[] = {
      {true, 0, 1u << 3},
      {false, 0, 0x1Eu},
      {true, -1, 0x1Eu},
  };
  for (const Case& c : cases) {
    Dvar_SetBool(fastLink_, c.fast);
    R_SetLightLinkShadowView(c.view);
    // Every bit starts set so that clearing the row shows.
    R_UpdateModelLightBitsSphere(0, 9, mins_, 1.0e6f);
    R_UpdateModelLightBits(0, 9, mins_, maxs_);
    uint32_t bits = 0;
    for (uint32_t light = 1; light <= 5; ++light)
      if (R_ModelLightBit(0, 9, light)) bits |= 1u << light;
    EXPECT_EQ(bits, c.expected) << c.fast << " " << c.view;
    // The sphere form reads the same lights.
    R_UpdateModelLightBitsSphere(0, 10, maxs_, 500.0f);
    EXPECT_EQ(R_ModelLightBit(0, 10, 2), !(c.fast && c.view >= 0)) << c.fast << " " << c.view;
  }
  R_SetLightLinkShadowView(-1);
  R_ClearSpotShadowState(0);
}

// ---- sun shadow lists and cube faces --------------------------------------

TEST_F(ShadowLights, SunShadowListsOfThePartitions) {
  auto view = std::make_unique<GfxViewInfo>();
  view->viewIndex = 1;
  view->drawLists.cachedSunShadows = 1;
  R_ResetSunShadowLists();
  std::vector<DrawSurf> casters(5);
  std::vector<GfxCodeMeshSurf> meshes(R_SUN_CODE_MESH_PER_CASCADE + 10);
  R_AddSunShadowStaticSurfs(1, casters.data(), 5);
  R_AddSunShadowCodeMeshSurfs(0, meshes.data(), 100);
  R_AddSunShadowCodeMeshSurfs(1, meshes.data(), uint32_t(meshes.size()));
  R_SetupSunShadowLists(view.get(), 2);
  for (int32_t i = 0; i < 2; ++i) {
    const GfxDrawList& c = view->drawLists.lists[25 + i];
    EXPECT_EQ(c.kind, R_SURFACE_LIST_SUN_SHADOW);
    EXPECT_EQ(c.header.viewInfo, view.get());
    EXPECT_EQ(c.surfCount, i == 1 ? 5u : 0u);
    const GfxDrawList& code = view->drawLists.lists[29 + i];
    EXPECT_EQ(code.kind, R_SURFACE_LIST_SUN_SHADOW);
    EXPECT_EQ(code.partitionPlus2, i + 2);
    EXPECT_EQ(code.codeSurfCount, i == 0 ? 100u : R_SUN_CODE_MESH_PER_CASCADE) << "at most 2048 a cascade";
    for (int32_t k = 0; k < 9; ++k) {
      const GfxDrawList* tile = R_GetSunTileList(1, i, k);
      ASSERT_NE(tile, nullptr);
      EXPECT_EQ(tile->kind, R_SURFACE_LIST_SUN_SHADOW);
      EXPECT_EQ(tile->surfCount, 0u);
    }
  }
  EXPECT_EQ(R_GetSunCodeMeshUsed(0), 100u);
  EXPECT_EQ(R_GetSunCodeMeshUsed(1), R_SUN_CODE_MESH_PER_CASCADE);
  EXPECT_TRUE(warned("SUNSHADOW_PER_CASCADE(2048) exceeded"));
  // A second view of the frame: cascade 0 has 1948 entries left.
  R_SetupSunShadowLists(view.get(), 1);
  EXPECT_EQ(view->drawLists.lists[29].codeSurfCount, 100u);
  EXPECT_EQ(R_GetSunCodeMeshUsed(0), 200u);
}

TEST_F(ShadowLights, CubeFaceViews) {
  const float expected[6][3][3] = {
      {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},  {{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}}, {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}},
      {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}, {{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}},  {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}},
  };
  for (int32_t face = 1; face <= 6; ++face) {
    CubeFaceView v;
    std::memset(&v, 0xFF, sizeof(v));
    R_SetupCubeFaceView(&v, face, 128, 4);
    EXPECT_EQ(v.first, 0u);
    EXPECT_EQ(v.last, 0u);
    EXPECT_EQ(v.width, 136);
    EXPECT_EQ(v.height, 136);
    EXPECT_FLOAT_EQ(v.scale[0], 136.0f / 128.0f);
    EXPECT_EQ(std::memcmp(v.axis, expected[face - 1], sizeof(v.axis)), 0) << face;
  }
}

}  // namespace
