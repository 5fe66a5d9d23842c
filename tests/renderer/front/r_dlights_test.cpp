// Dynamic lights: the frame's arrays and their culling by the view, the
// selection within the budget and its partial sort against a full sort,
// the effects' light list, the colour of a light at a point, and the light
// definitions by name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/dvars/dvar.h"
#include "platform/win/sys_threads.h"
#include "renderer/front/r_dlights.h"
#include "renderer/front/r_dvars.h"
#include "renderer/front/r_entity_cells.h"
#include "renderer/front/r_frustum.h"
#include "renderer/front/r_light_lists.h"
#include "renderer/front/r_scene.h"
#include "renderer/front/r_scene_ent.h"
#include "renderer/front/r_services.h"
#include "renderer/front/r_view.h"
#include "renderer/r_public.h"
#include "script/scr_stringlist.h"

namespace {

// Fills the scene's light arrays by hand and runs the front end's light steps on them one at a
// time. A frame begins with a budget, lights are claimed into the omni and spot arrays with an
// outside flag, visible spots are appended to view 0, and selection then adds the best omni lights
// within what the budget leaves. The effects' list is built separately from the same arrays. The
// steps share global scene state, so the frame and the view's light list must be begun before
// lights are added, and spots appended before selection runs.
SceneLight omni(float x, float y, float z, float radius) {
  SceneLight l{};
  l.type = R_LIGHT_OMNI;
  l.origin[0] = x, l.origin[1] = y, l.origin[2] = z;
  l.radius = radius;
  l.color[0] = l.color[1] = l.color[2] = 1000.0f;
  l.slot = -1;
  return l;
}

SceneLight spotAt(float x, float y, float z, float radius) {
  SceneLight l = omni(x, y, z, radius);
  l.type = R_LIGHT_SPOT;
  // The vector points against the light's travel: in ColourAtAPoint a cone at z 100 lights z 50
  // and leaves z 150 dark.
  l.dir[2] = 1.0f;  // shines down
  // Half angles in radians. The outer cone is the wider one, so its cosine is the smaller: about
  // 0.878 against 0.969 for the inner.
  l.cosOuter = std::cos(0.5f);
  l.cosInner = std::cos(0.25f);
  l.exponent = 2;
  l.nearDist = 1.0f;
  // Measured from the near distance, so that nearDist + farLength equals the radius.
  l.farLength = radius - 1.0f;
  return l;
}

const float EYE[3] = {0.0f, 0.0f, 0.0f};

class DynamicLights : public ::testing::Test {
 protected:
  void SetUp() override {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
    ScrString_Init();
    Dvar_Init();
    R_RegisterDvars();
    R_InitSceneBuffers(nullptr);
    R_ResetSceneEntities();
    // Needs the variables registered and the scene buffers in place, as it sets a variable and
    // begins a scene.
    beginFrame(8);
    view_ = GfxViewInfo{};
    view_.viewIndex = 0;
    // View 0 starts with 5 static lights, so the first dynamic light added to it gets index 5.
    R_BeginViewLights(0, 5);
  }
  void TearDown() override {
    R_ClearSceneLights();
    R_ResetSceneEntities();
    R_FreeSceneBuffers();
    Dvar_Shutdown();
  }
  // The limit is set before R_BeginScene because the budget is taken when the scene begins.
  // Beginning the scene also empties the light arrays, so lights are added after this call.
  static void beginFrame(int32_t limit) {
    Dvar_SetIntByName("r_dlightLimit", limit);
    R_BeginScene(0);
  }
  static void addOmni(const SceneLight& l, bool outside = false) {
    GfxSceneLights* s = R_GetSceneLights();
    // Claims the entry by raising the count. There is no bounds check here, so a test must stay
    // within the array.
    const int32_t i = s->omniCount.fetch_add(1);
    s->omni[i] = l;
    s->omniOutside[i] = outside ? 1 : 0;
  }
  static void addSpot(const SceneLight& l, bool outside = false) {
    GfxSceneLights* s = R_GetSceneLights();
    const int32_t i = s->spotCount.fetch_add(1);
    s->spot[i] = l;
    s->spotOutside[i] = outside ? 1u : 0u;
  }
  // The view's dynamic lights by their x (lights are placed apart in x).
  std::multiset<float> viewLightXs() const {
    // A multiset, because selection promises which lights are kept but not their order, and equal
    // positions must still be counted separately.
    std::multiset<float> xs;
    const GfxViewLights* v = R_GetViewLights(0);
    for (uint32_t i = 0; i < v->dynamicCount; ++i) xs.insert(v->dynamic[i].origin[0]);
    return xs;
  }
  GfxViewInfo view_{};
};

TEST_F(DynamicLights, SelectionKeepsTheBestWithinTheBudget) {
  struct Case {
    const char* name;
    int32_t budget;
    int32_t spots;  // visible spot lights, at x = 1000 + i
    std::vector<SceneLight> omnis;
    std::multiset<float> kept;  // x of the view's dynamic lights afterwards
  };
  std::vector<SceneLight> nine;
  // Distance over radius runs from 1 to 9. With one spot and a budget of 8, seven places remain,
  // so x 100 to 700 stay and 800 and 900 drop out.
  for (int32_t i = 0; i < 9; ++i) nine.push_back(omni(100.0f * float(i + 1), 0, 0, 100.0f));
  const Case cases[] = {
      {"budget 0", 0, 0, {omni(10, 0, 0, 50)}, {}},
      // distance / radius: 2, 1, 4
      {"three omni, budget 2", 2, 0, {omni(200, 0, 0, 100), omni(300, 0, 0, 300), omni(400, 0, 0, 100)}, {200, 300}},
      {"one spot, nine omni, budget 8", 8, 1, nine, {1000, 100, 200, 300, 400, 500, 600, 700}},
      {"room for all", 8, 0, {omni(5, 0, 0, 1), omni(6, 0, 0, 1)}, {5, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new frame for each case, so the lights of the case before are gone.
    beginFrame(c.budget);
    R_BeginViewLights(0, 5);
    for (int32_t s = 0; s < c.spots; ++s) addSpot(spotAt(1000.0f + float(s), 0, 0, 100));
    for (const SceneLight& l : c.omnis) addOmni(l);
    // Must precede the selection, whose result counts the spots already in the view: 1 spot and 7
    // omni lights give 8.
    R_AppendVisibleSpotLights(0);
    const int32_t kept = R_SelectDynamicLightsFrom(&view_, EYE);
    EXPECT_EQ(kept, int32_t(c.kept.size()));
    EXPECT_EQ(viewLightXs(), c.kept) << "the spot light is not appended a second time";
    EXPECT_EQ(R_GetViewLights(0)->staticCount, 5u);
    R_BuildFxLightListFrom(EYE);
    EXPECT_EQ(R_GetFxLightCount(), c.kept.size()) << "the effects see the same cut";
  }
}

TEST_F(DynamicLights, AFlaggedLightIsNeverACandidate) {
  // Nearest of the three, so it would win on distance; only its flag keeps it out. The flagged
  // spot is likewise left out, and x 20 alone remains.
  addOmni(omni(10, 0, 0, 100), true);
  addOmni(omni(20, 0, 0, 100));
  addSpot(spotAt(30, 0, 0, 100), true);
  R_AppendVisibleSpotLights(0);
  EXPECT_EQ(R_SelectDynamicLightsFrom(&view_, EYE), 1);
  EXPECT_EQ(viewLightXs(), std::multiset<float>{20.0f});
  R_BuildFxLightListFrom(EYE);
  ASSERT_EQ(R_GetFxLightCount(), 1u);
  EXPECT_EQ(R_GetFxLight(0)->origin[0], 20.0f);
  // The effects' jobs of this frame still light with the list after the
  // next scene empties and refills the arrays it was built from.
  R_ClearSceneLights();
  addOmni(omni(90, 0, 0, 100));
  EXPECT_EQ(R_GetFxLight(0)->origin[0], 20.0f);
  // Only a rebuild replaces the effects' list: it answered 20 up to here and answers 90
  // afterwards.
  R_BuildFxLightListFrom(EYE);
  ASSERT_EQ(R_GetFxLightCount(), 1u);
  EXPECT_EQ(R_GetFxLight(0)->origin[0], 90.0f);
}

TEST_F(DynamicLights, AViewWithoutDynamicLightsKeepsNone) {
  addOmni(omni(10, 0, 0, 100));
  // The light is in range and the budget is 8, so the zero below comes from this setting alone.
  view_.setup.noDynamicLights = 1;
  EXPECT_EQ(R_SelectDynamicLightsFrom(&view_, EYE), 0);
  EXPECT_EQ(R_GetViewLights(0)->dynamicCount, 0u);
}

TEST_F(DynamicLights, SelectionEmptiesTheKeptLightsSlots) {
  GfxLightSlot* slot = R_GetLightSlot(0);
  // Stale contents as an earlier frame might leave them. The light kept now takes slot 0 and must
  // not inherit a count of 77 or a view still marked valid.
  slot->lit.count = 77;
  slot->view.valid = 1;
  addOmni(omni(10, 0, 0, 100));
  EXPECT_EQ(R_SelectDynamicLightsFrom(&view_, EYE), 1);
  EXPECT_EQ(slot->lit.count, 0u);
  EXPECT_EQ(slot->view.valid, 0);
}

TEST_F(DynamicLights, PriorityPutsSpotsFirstThenTheNearerInRadii) {
  // Distance over radius is 1 for a (100/100), 1 for b (300/300) and 1.5 for c (150/100). The spot
  // below is 500 radii away and still ranks first.
  const SceneLight a = omni(100, 0, 0, 100), b = omni(0, 300, 0, 300), c = omni(0, 0, 150, 100);
  const SceneLight s = spotAt(5000, 0, 0, 10);
  EXPECT_TRUE(R_CompareLightPriority(&s, &a, EYE));
  EXPECT_FALSE(R_CompareLightPriority(&a, &s, EYE));
  EXPECT_TRUE(R_CompareLightPriority(&a, &b, EYE)) << "a tie ranks a first";
  // A tie is true in both directions, so the comparison is not a strict ordering and must not be
  // handed to std::sort as it stands.
  EXPECT_TRUE(R_CompareLightPriority(&b, &a, EYE));
  EXPECT_TRUE(R_CompareLightPriority(&a, &c, EYE));
  EXPECT_FALSE(R_CompareLightPriority(&c, &a, EYE));
}

TEST(DynamicLightSelect, PartialSelectionAgreesWithAFullSort) {
  // The fixed seed repeats the same lights on each run, so a reported trial number can be
  // reproduced.
  std::mt19937 rng(131);
  std::uniform_int_distribution<int32_t> count(2, 34);
  std::uniform_real_distribution<float> pos(-1000.0f, 1000.0f);
  std::uniform_int_distribution<int32_t> radius(1, 8);  // few values: many ties
  std::uniform_int_distribution<int32_t> kind(0, 9);
  const float eye[3] = {10.0f, -20.0f, 5.0f};
  for (int32_t trial = 0; trial < 10000; ++trial) {
    const int32_t n = count(rng);
    // With n at least 2, k lies between 1 and n - 1, so there is something both to pick and to
    // leave out.
    std::uniform_int_distribution<int32_t> kPick(1, n - 1);
    const int32_t k = kPick(rng);
    std::vector<SceneLight> lights(n);
    for (SceneLight& l : lights) {
      // Positions are rounded to steps of 100 and radii are multiples of 100, which makes equal
      // ranks frequent.
      l = omni(std::round(pos(rng) / 100.0f) * 100.0f, std::round(pos(rng) / 100.0f) * 100.0f, 0,
               100.0f * float(radius(rng)));
      if (kind(rng) == 0) l.type = R_LIGHT_SPOT;
    }
    // Pointers into lights, which must not be resized from here on. The selection rearranges
    // pointers and the lights themselves stay put.
    std::vector<const SceneLight*> order;
    for (const SceneLight& l : lights) order.push_back(&l);
    std::vector<const SceneLight*> picked = order;
    R_PartialSelectLights(picked.data(), n, k, eye);
    // A permutation, whose first k are none worse than any of the rest.
    std::vector<const SceneLight*> a = picked, b = order;
    // Sorted by address, so the comparison shows that no pointer was lost or doubled.
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    ASSERT_EQ(a, b) << trial;
    // Strictly better: b ranks before a and a does not rank before b.
    auto strictlyBefore = [&](const SceneLight* x, const SceneLight* y) {
      // Turns the tie-is-true comparison into the strict one std::stable_sort requires: lights of
      // equal rank come out as neither before the other.
      return R_CompareLightPriority(x, y, eye) && !R_CompareLightPriority(y, x, eye);
    };
    std::vector<const SceneLight*> sorted = order;
    std::stable_sort(sorted.begin(), sorted.end(), strictlyBefore);
    for (int32_t i = 0; i < k; ++i)
      for (int32_t j = k; j < n; ++j)
        ASSERT_FALSE(strictlyBefore(picked[j], picked[i])) << "trial " << trial << " n " << n << " k " << k;
    // The same multiset of ranks as the full sort's first k.
    auto rank = [&](const SceneLight* l) {
      // Distances over radii are never negative, so -1 places the spots ahead of them. All lights
      // have z 0, which leaves eye[2] as the whole z difference.
      return l->type == R_LIGHT_SPOT ? -1.0 : std::sqrt(double((l->origin[0] - eye[0]) * (l->origin[0] - eye[0]) +
                                                               (l->origin[1] - eye[1]) * (l->origin[1] - eye[1]) +
                                                               eye[2] * eye[2])) /
                                                  l->radius;
    };
    std::multiset<double> want, got;
    for (int32_t i = 0; i < k; ++i) {
      // Ranks are compared rather than pointers, since either method may choose a different light
      // among equals. Rounding to four decimals absorbs the difference between float and double
      // arithmetic.
      want.insert(std::round(rank(sorted[i]) * 1e4));
      got.insert(std::round(rank(picked[i]) * 1e4));
    }
    ASSERT_EQ(got, want) << trial;
  }
}

TEST_F(DynamicLights, ColourAtAPoint) {
  const float scale = 2.0f;
  struct Case {
    const char* name;
    SceneLight light;
    float point[3];
    float expect;  // of the red channel
  };
  SceneLight linear = omni(0, 0, 0, 100);
  linear.inverseSquare = 0;
  SceneLight square = omni(0, 0, 0, 100);
  square.inverseSquare = 1;
  SceneLight cone = spotAt(0, 0, 100, 200);
  cone.inverseSquare = 0;
  SceneLight directional = omni(0, 0, 0, 1);
  directional.type = R_LIGHT_DIRECTIONAL;
  // Undoes the light colour of 1000: linear at half the radius expects 1000 * 0.5 * 2 * 0.001 = 1.
  const float k = scale * 0.001f;
  // The cone's edge between the inner and outer cones: t^2.
  const float edgeAngle = 0.375f;
  // 0.375 lies midway between the two half angles, but t is taken on cosines: about 0.053 / 0.091
  // = 0.58. The spot's exponent of 2 squares it to about 0.34.
  const float t = (std::cos(edgeAngle) - std::cos(0.5f)) / (std::cos(0.25f) - std::cos(0.5f));
  // The point is 50 below the light and off the axis, so the falloff uses the slanted distance,
  // about 53.7, giving 1 - 53.7 / 200 = 0.73.
  const float edgeDist = 50.0f / std::cos(edgeAngle);
  const Case cases[] = {
      {"linear at half the radius", linear, {50, 0, 0}, 1000.0f * 0.5f * k},
      {"past the radius", linear, {100.5f, 0, 0}, 0.0f},
      {"at the origin", linear, {0.0005f, 0, 0}, 0.0f},
      {"inverse square", square, {30, 0, 0}, 1000.0f * R_InverseSquareFalloff(30.0f, 100.0f) * k},
      {"on the cone's axis", cone, {0, 0, 50}, 1000.0f * 0.75f * k},
      {"on the outer cone", cone, {50.0f * std::tan(0.5f), 0, 50}, 0.0f},
      {"on the cone's edge", cone, {50.0f * std::tan(edgeAngle), 0, 50},
       1000.0f * (1.0f - edgeDist / 200.0f) * t * t * k},
      {"behind the spot", cone, {0, 0, 150}, 0.0f},
      {"directional", directional, {5000, 0, 0}, 1000.0f},
  };
  for (const Case& c : cases) {
    // Starts at -1 so that a point no light reaches must have its zero written, not merely left
    // alone.
    float rgb[3] = {-1, -1, -1};
    R_LightColorAtPoint(&c.light, c.point, scale, rgb);
    // Part absolute, part relative: 0.001 where zero is expected, about 1 for the directional
    // light's 1000, which takes neither scale nor falloff.
    EXPECT_NEAR(rgb[0], c.expect, 1e-3f + std::fabs(c.expect) * 1e-3f) << c.name;
    EXPECT_FLOAT_EQ(rgb[1], rgb[0]) << c.name;
  }
}

TEST_F(DynamicLights, EffectsAddAQuarterOfEachListedLight) {
  SceneLight a = omni(0, 0, 0, 100), b = omni(0, 0, 20, 100);
  a.inverseSquare = b.inverseSquare = 0;
  // With no red in b, the red channel shows a's share alone and the green channel the sum of both.
  b.color[0] = 0.0f;
  addOmni(a);
  addOmni(b);
  R_BuildFxLightListFrom(EYE);
  ASSERT_EQ(R_GetFxLightCount(), 2u);
  // Starting values other than zero show that the light is added to the colour and does not
  // replace it.
  float rgb[3] = {1.0f, 2.0f, 3.0f};
  const float p[3] = {50, 0, 0};
  R_AddFxLightingAtPoint(p, 1.0f, rgb);
  const float fromA = 0.25f * 1000.0f * 0.5f * 0.001f;
  // b is sqrt(2500 + 400) = 53.9 from the point, so it adds 0.25 * 0.46 = 0.115, and green ends
  // near 2 + 0.125 + 0.115 = 2.24.
  const float fromB = 0.25f * 1000.0f * (1.0f - std::sqrt(50.0f * 50.0f + 400.0f) / 100.0f) * 0.001f;
  EXPECT_NEAR(rgb[0], 1.0f + fromA, 1e-5f);
  EXPECT_NEAR(rgb[1], 2.0f + fromA + fromB, 1e-5f);
  beginFrame(0);
  addOmni(a);
  R_BuildFxLightListFrom(EYE);
  EXPECT_EQ(R_GetFxLightCount(), 0u) << "budget 0: no light for the effects either";
}

TEST_F(DynamicLights, TheViewCullsLightsBehindItAndBeyondItsSides) {
  RefDef refdef{};
  refdef.width = 640;
  refdef.height = 480;
  // A half-width tangent of 1 puts the left side at y = x. The centre (100, 400) is 300 / sqrt(2)
  // = 212 beyond it, so radius 10 stays outside and radius 350 reaches in.
  refdef.view.tanHalfFovX = 1.0f;
  refdef.view.tanHalfFovY = 0.75f;
  refdef.view.axis[0][0] = 1.0f;  // forward +x
  refdef.view.axis[1][1] = 1.0f;  // left +y
  refdef.view.axis[2][2] = 1.0f;
  GfxViewParms parms{};
  R_BuildViewParms(&refdef, &parms);
  // Sets up the frustum of view 0 that both culls below test against, so it has to come first.
  R_SetupViewFrustum(&parms, 0);
  addOmni(omni(200, 0, 0, 10));      // ahead
  addOmni(omni(-200, 0, 0, 10));     // behind
  addOmni(omni(-5, 0, 0, 10));       // behind, reaching past the eye
  addOmni(omni(100, 400, 0, 10));    // beyond the left side
  addOmni(omni(100, 400, 0, 350));   // reaching in from the left
  addSpot(spotAt(300, 0, 0, 50));
  addSpot(spotAt(-300, 0, 0, 50));
  R_CullOmniLightsForView(0);
  R_CullSpotLightsForView(0);
  const GfxSceneLights* s = R_GetSceneLights();
  const uint8_t expectOmni[] = {0, 1, 0, 1, 0};
  // Compared as zero or non-zero, since the flag's exact value does not matter.
  for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(s->omniOutside[i] != 0, expectOmni[i] != 0) << i;
  EXPECT_EQ(s->spotOutside[0], 0u);
  EXPECT_NE(s->spotOutside[1], 0u);
  // TearDown does not clear the frustums, so this test removes the one it set up.
  R_ClearFrustums();
}

TEST_F(DynamicLights, FrameStartEmptiesTheArraysAndTakesTheBudget) {
  addOmni(omni(1, 0, 0, 10));
  addSpot(spotAt(1, 0, 0, 10));
  // Set before the frame begins, where it takes precedence over the limit of 6: the budget becomes
  // 3.
  Dvar_SetIntByName("r_dlightForceLimit", 3);
  beginFrame(6);
  EXPECT_EQ(R_GetSceneOmniLightCount(), 0);
  EXPECT_EQ(R_GetSceneSpotLightCount(), 0);
  EXPECT_EQ(R_GetDynamicLightBudget(), 3u);
  R_ClearFrameLightBits(1);
  // An entry away from the start, so clearing only the first few would be noticed.
  R_GetFrameLightBits(1)->lit[64] = 5;
  R_ClearFrameLightBits(1);
  EXPECT_EQ(R_GetFrameLightBits(1)->lit[64], 0u);
  EXPECT_EQ(R_GetFrameLightBits(2), nullptr);
}

TEST_F(DynamicLights, TheViewListTakesNoMoreThanItHolds) {
  const SceneLight l = omni(1, 0, 0, 10);
  // Indices continue after the 5 static lights from SetUp. The same light is accepted again and
  // again, as nothing filters duplicates.
  for (int32_t i = 0; i < R_MAX_VIEW_DYNAMIC_LIGHTS; ++i) EXPECT_EQ(R_AddLightToView(0, &l), 5 + i);
  EXPECT_EQ(R_AddLightToView(0, &l), -1);
  // A view number out of range gets the same -1 as a full list.
  EXPECT_EQ(R_AddLightToView(7, &l), -1);
}

const LightDef g_found{"light_found", {}, {}, {}};

TEST(LightDefs, ByNameThroughTheSourceAndTheDefaultWithout) {
  // The source and the default are global and no fixture resets them, so the test starts from a
  // known state.
  R_SetLightDefSource(nullptr);
  R_RegisterDefaultLightDef();
  ASSERT_NE(R_GetDefaultLightDef(), nullptr) << "the renderer's own default";
  EXPECT_STREQ(R_GetDefaultLightDef()->name, R_DEFAULT_LIGHT_DEF);
  EXPECT_EQ(R_RegisterLightDef("light_found"), nullptr);
  static constexpr RLightDefSource SOURCE{[](const char* name) -> const LightDef* {
    return std::string(name) == "light_dynamic" || std::string(name) == "light_found" ? &g_found : nullptr;
  }};
  R_SetLightDefSource(&SOURCE);
  // Compared by address: the source's own object is handed on.
  EXPECT_EQ(R_RegisterLightDef("light_found"), &g_found);
  EXPECT_EQ(R_RegisterLightDef("light_missing"), nullptr);
  EXPECT_EQ(R_RegisterLightDef(""), nullptr);
  // The default was taken before this source was set, so it is registered again to come from it.
  R_RegisterDefaultLightDef();
  EXPECT_EQ(R_GetDefaultLightDef(), &g_found);
  R_SetLightDefSource(nullptr);
  // Replaces g_found as the default, so that later tests in the process do not inherit this test's
  // definition.
  R_RegisterDefaultLightDef();
}

}  // namespace
