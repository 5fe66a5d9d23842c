// Per-light surface lists on a grid world: the world surfaces a light
// reaches as runs (against a brute-force pass), the may-be-lit bits, the
// static models and their limit, the OPL rules, the spot shadow lists, the
// render-flag and spot-effect-owner rules, the "_clk" filter and the light
// views' techniques.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core/dvars/dvar.h"
#include "core/print.h"
#include "platform/win/sys_threads.h"
#include "renderer/front/r_cells_static.h"
#include "renderer/front/r_dlights.h"
#include "renderer/front/r_drawsurf.h"
#include "renderer/front/r_dvars.h"
#include "renderer/front/r_light_lists.h"
#include "renderer/front/r_scene.h"
#include "renderer/front/r_scene_ent.h"
#include "renderer/front/r_warnings.h"
#include "renderer/front/r_world.h"
#include "renderer/front/r_world_runs.h"
#include "renderer/r_backend.h"
#include "script/scr_stringlist.h"
#include "test_world.h"

namespace {

// Installs a grid world, puts hand-made lights into it and compares the lists the renderer fills
// with expected sets of surface numbers. A test with a world calls use(), fills the fixture's
// entity arrays and calls select(); R_BuildDynamicLightLists then produces the world runs and
// static models, R_AddLightSceneEntitiesFrom the entity surfaces, and the results are read back
// through R_GetLightSlot. Entity surfaces come from the callbacks in SOURCE, which code kind,
// index and technique into a number that idsIn recovers from a finished list. The renderer's state
// is global, so SetUp and TearDown put the hooks, print sink and dvars in place and take them away
// around each test.
std::vector<std::string> g_printed;
// Keeps the warning channel alone, so that other output can't upset the tests that count printed
// lines.
void capture(int32_t channel, const char* text) {
  if (channel == R_WARNING_CHANNEL) g_printed.emplace_back(text);
}

// The stand-in surfaces: each model has one surface per asked technique,
// numbered by its kind, index and technique, and animated models a second
// "_clk" one numbered + 50.
RModelSurfaceMaterial g_material{"mtl_body", {}, 0, 4, 0, false, false, nullptr, nullptr};
RModelSurfaceMaterial g_clkMaterial{"mtl_body_clk", {}, 0, 4, 0, false, false, nullptr, nullptr};
// The callbacks hand out pointers to these shared arrays, so a result holds until the next call
// overwrites it.
RModelSurfaceInput g_inputs[2];
RBModelSurfaceInput g_brushInput;
std::vector<uint32_t> g_staticLightCalls;

enum Kind : uint32_t { DOBJ = 0, MODEL = 1, BRUSH = 2 };
// With the caster technique in slot 6 and the omni light one in slot 38, animated model 1 lit by
// an omni light is 138 and brush 0 as a caster is 20006. Index and technique must stay below 100
// for the numbers to be unique, and techniques below 50 because the "_clk" surface adds 50.
uint16_t idOf(Kind kind, uint32_t index, uint32_t technique) {
  return static_cast<uint16_t>(kind * 10000 + index * 100 + technique);
}

// Each entity callback answers for any index and technique without filtering, so whatever is
// absent from a list was left out by the code that fills it. The last callback records how many
// static models it was given.
const RLightSurfaceSource SOURCE{
    [](uint32_t i, uint32_t technique, const RModelSurfaceInput** out) -> int32_t {
      g_inputs[0] = {&g_material, 0, idOf(DOBJ, i, technique), 0xFFFF, false};
      g_inputs[1] = {&g_clkMaterial, 0, static_cast<uint16_t>(idOf(DOBJ, i, technique) + 50), 0xFFFF, false};
      *out = g_inputs;
      return 2;
    },
    [](uint32_t i, uint32_t technique, RModelSurfaceInfo* info, const RModelSurfaceInput** out) -> int32_t {
      *info = RModelSurfaceInfo{0, 0, 0};
      g_inputs[0] = {&g_material, -4, idOf(MODEL, i, technique), 0xFFFF, false};
      *out = g_inputs;
      return 1;
    },
    [](uint32_t i, uint32_t technique, const RBModelSurfaceInput** out) -> int32_t {
      g_brushInput = {&g_material, idOf(BRUSH, i, technique), 0, 0};
      *out = &g_brushInput;
      return 1;
    },
    [](const GfxViewInfo*, int32_t, const uint16_t*, uint32_t count) { g_staticLightCalls.push_back(count); },
};

void* g_owners[2];
int32_t g_ownerCount = 0;
// Both pointers are written whatever the count is; the returned count says how many of them are
// owners.
const RFxLightHooks OWNERS{[](int32_t, void** models) -> int32_t {
  models[0] = g_owners[0];
  models[1] = g_owners[1];
  return g_ownerCount;
}};

// The low 16 bits of an entry's fields carry the surface number given by idOf. A set drops
// repeats, so this shows which surfaces are listed and not how often.
std::set<uint16_t> idsIn(const GfxLightSurfList& list) {
  std::set<uint16_t> ids;
  for (uint32_t i = 0; i < list.count; ++i) ids.insert(static_cast<uint16_t>(list.surfs[i].fields & 0xFFFF));
  return ids;
}

// A run's first word holds its surface count less one.
std::set<uint32_t> runSurfaces(const WorldSurfRunList& runs) {
  std::set<uint32_t> out;
  if (!runs.runs) return out;
  // Runs are pairs of words, header then first surface, ended by R_RUN_END or by the word count. A
  // header count of 2 with first surface 10 stands for 10, 11 and 12, hence the inclusive inner
  // loop. Testing i + 1 keeps the second word of a pair inside the array.
  for (uint32_t i = 0; i + 1 < runs.wordCount && runs.runs[i] != R_RUN_END; i += 2)
    for (uint32_t k = 0; k <= (runs.runs[i] & R_RUN_COUNT_MASK); ++k) out.insert(runs.runs[i + 1] + k);
  return out;
}

SceneLight omni(float x, float y, float z, float radius) {
  SceneLight l{};
  l.type = R_LIGHT_OMNI;
  l.origin[0] = x, l.origin[1] = y, l.origin[2] = z;
  l.radius = radius;
  l.slot = -1;
  return l;
}

// Shines down from (x, y, z).
SceneLight spotDown(float x, float y, float z, float radius) {
  SceneLight l = omni(x, y, z, radius);
  l.type = R_LIGHT_SPOT;
  // The direction points from the lit area back towards the light, so +1 on z gives a light that
  // shines down.
  l.dir[2] = 1.0f;
  l.cosOuter = std::cos(0.6f);
  l.cosInner = std::cos(0.3f);
  l.nearDist = 1.0f;
  // Measured from the near distance of 1: a radius of 200 gives a length of 199, and the two
  // together give back the radius.
  l.farLength = radius - 1.0f;
  return l;
}

const float EYE[3] = {0, 0, 64};
// Four distinct addresses used as identities. Slots 0 and 1 serve as animated models and slot 3 as
// a light's cookie image; there is no real object behind them.
alignas(8) char g_dobjStorage[4][16];
const DObj* fakeDObj(int i) { return reinterpret_cast<const DObj*>(g_dobjStorage[i]); }

class LightLists : public ::testing::Test {
 protected:
  // Warning times are cleared because a repeat within the warning period isn't printed, and a
  // warning from an earlier test could otherwise hide one that this test expects. The dvar system
  // has to be up before the renderer registers its own dvars.
  void SetUp() override {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
    ScrString_Init();
    Dvar_Init();
    R_RegisterDvars();
    R_ClearWarningTimes();
    g_printed.clear();
    Com_SetPrintSink(capture);
    R_ResetWorldRunPool();
    R_SetLightSurfaceSource(&SOURCE);
    R_SetFxLightHooks(&OWNERS);
    g_ownerCount = 0;
    g_staticLightCalls.clear();
    view_ = GfxViewInfo{};
    view_.frame = &frame_;
    // A slot's shadow view is set by pointer, and a test may pass the address of a local, so every
    // slot starts with none.
    for (int32_t s = 0; s < R_MAX_LIGHT_SLOTS; ++s) R_SetLightSlotShadowView(s, nullptr);
  }
  // The world is a local of the test body and has been destroyed by the time this runs, so the
  // renderer must let go of it before the next test, as it must of the hooks and the print sink.
  void TearDown() override {
    R_ClearSceneLights();
    R_SetLightSurfaceSource(nullptr);
    R_SetFxLightHooks(nullptr);
    R_SizeCellVisibility(nullptr);
    R_SetWorld(nullptr);
    Com_SetPrintSink(nullptr);
    Dvar_Shutdown();
  }
  // Checks the world before installing it, then sizes the visibility storage for it. The world
  // must outlive its use by the renderer. A failed assertion here returns from this helper and not
  // from the calling test.
  void use(TestWorld& world) {
    char error[160];
    ASSERT_TRUE(R_CheckWorld(world.front(), error, sizeof(error))) << error;
    R_SetWorld(world.front());
    R_SizeCellVisibility(world.front());
  }
  // The lights join the view as the frame's selection takes them.
  void select(const std::vector<SceneLight>& lights) {
    R_ClearSceneLights();
    // Three static lights come before the dynamic ones, so the light in slot 0 has index 3 in the
    // view. The view tests rely on that number.
    R_BeginViewLights(0, 3);
    GfxSceneLights* s = R_GetSceneLights();
    for (const SceneLight& l : lights) {
      if (l.type == R_LIGHT_SPOT)
        s->spot[s->spotCount.fetch_add(1)] = l;
      else
        s->omni[s->omniCount.fetch_add(1)] = l;
    }
    // Spot lights join the view before the omni lights are selected. With one of each, the spot
    // light gets slot 0 and the omni light slot 1, whatever their order in the argument.
    R_AppendVisibleSpotLights(0);
    // Every light passed in must be kept; otherwise the slot numbers used by the tests would refer
    // to other lights.
    ASSERT_EQ(R_SelectDynamicLightsFrom(&view_, EYE), int32_t(lights.size()));
  }
  // Scene arrays of the tests: animated models, static models, brushes.
  RLightSceneEntities scene() {
    // Points straight into the fixture's arrays, and adding an entity can move the vectors, so it
    // is built anew for each call. The last two members, the dynamic models and dynamic brushes,
    // stay empty here.
    return {dobjs_.data(), uint32_t(dobjs_.size()), models_, modelCount_, brushes_.data(), uint32_t(brushes_.size()), nullptr,
            nullptr};
  }
  void addDObj(int i, float x, float y, float z, uint32_t flags = 0) {
    GfxSceneEntity e{};
    e.cullCentre[0] = x, e.cullCentre[1] = y, e.cullCentre[2] = z;
    e.cullHalfSize[0] = e.cullHalfSize[1] = e.cullHalfSize[2] = 8.0f;
    e.firstSurfaceRecord = 0;
    e.renderFlags = flags;
    // The address identifies the model when it is compared with the owners of a spot effect.
    e.obj = fakeDObj(i);
    dobjs_.push_back(e);
  }
  void addModel(float x, float y, float z) {
    static const char modelStorage[8] = {};
    // The array holds four models and the index isn't checked, so a test may add at most four.
    GfxSceneModel& m = models_[modelCount_++];
    m.model = reinterpret_cast<const XModel*>(modelStorage);
    m.origin[0] = x, m.origin[1] = y, m.origin[2] = z;
    m.radius = 8.0f;
  }
  void addBrush(float x, float y, float z) {
    // Brush i uses bmodels_[i], since the size is read before the push. The fixed array keeps the
    // stored pointer valid while brushes_ grows, and it limits a test to four brushes.
    GfxBrushModel& b = bmodels_[brushes_.size()];
    for (int i = 0; i < 3; ++i) {
      const float c = i == 0 ? x : (i == 1 ? y : z);
      // Brushes are culled by world bounds instead of centre and half size: x = -384 gives -392 to
      // -376.
      b.worldMins[i] = c - 8.0f;
      b.worldMaxs[i] = c + 8.0f;
    }
    GfxSceneBrush s{};
    s.bmodel = &b;
    brushes_.push_back(s);
  }
  GfxBackEndData frame_{};
  GfxViewInfo view_{};
  std::vector<GfxSceneEntity> dobjs_;
  GfxSceneModel models_[4];
  uint32_t modelCount_ = 0;
  GfxBrushModel bmodels_[4]{};
  std::vector<GfxSceneBrush> brushes_;
};

// Surfaces of the cells the sphere reaches (the grid's BSP planes are
// axis-aligned: the cube around the sphere) whose culling box comes within
// the sphere, by brute force.
std::set<uint32_t> surfacesNear(TestWorld& world, const float* c, float r) {
  // Two passes, first cells and then surfaces. A surface listed by several cells enters the
  // candidate set once. The cell pass matters for the result: a surface whose own box is near
  // enough is still left out when none of its cells is reached.
  const GfxWorldFront* w = world.front();
  std::set<uint32_t> candidates;
  for (uint32_t cell = 0; cell < w->cellCount; ++cell) {
    bool reached = true;
    for (int i = 0; i < 3; ++i)
      reached = reached && std::fabs(c[i] - w->cells[cell].centre[i]) < w->cells[cell].halfSize[i] + r;
    if (reached)
      for (uint32_t s : world.cellSurfaces(int32_t(cell))) candidates.insert(s);
  }
  std::set<uint32_t> out;
  for (uint32_t s : candidates) {
    const GfxCullBox& b = w->statics.surfaceBoxes[s];
    float sum = 0.0f;
    for (int i = 0; i < 3; ++i) {
      // The distance from the sphere's centre to the box along one axis, zero or less when the
      // centre lies within the box's extent on it. Gaps of 3 and 4 on two axes add up to 25, which
      // just touches a sphere of radius 5.
      const float gap = std::fabs(c[i] - b.centre[i]) - b.halfSize[i];
      if (gap > 0.0f) sum += gap * gap;
    }
    if (sum <= r * r) out.insert(s);
  }
  return out;
}

// The first light lies 20 units from a wall and the second stays well inside one cell, so the cell
// walk is tried both with a larger reach and with a small one. The last part hides one reached
// surface through the world's lit bits and expects the others unchanged.
TEST_F(LightLists, AnOmniLightsRunsHoldTheSurfacesItReaches) {
  TestWorld world;
  use(world);
  const GfxWorldFront* w = world.front();
  // Next to the wall at x = 0, and a small one in the middle of a cell.
  for (const SceneLight& l : {omni(20, 60, 64, 60), omni(-384, 0, 40, 30)}) {
    SCOPED_TRACE(l.origin[0]);
    select({l});
    R_BuildDynamicLightLists(&view_);
    const std::set<uint32_t> got = runSurfaces(R_GetLightSlot(0)->view.worldRuns);
    EXPECT_EQ(got, surfacesNear(world, l.origin, l.radius));
    EXPECT_FALSE(got.empty());
    EXPECT_EQ(R_GetLightSlot(0)->lit.count, 0u) << "the references are gone before any draw surface";
  }
  // A surface the world says no light may light is left out.
  const SceneLight l = omni(20, 60, 64, 60);
  const std::set<uint32_t> all = surfacesNear(world, l.origin, l.radius);
  const uint32_t dropped = *all.begin();
  std::vector<uint32_t> litBits((w->surfaceCount + 31) / 32, 0xFFFFFFFFu);
  // Bits count from the top of each word. Surface 37 is in word 1 at position 5, so its mask is
  // 0x80000000 >> 5 = 0x04000000.
  litBits[dropped >> 5] &= ~(0x80000000u >> (dropped & 31));
  world.front()->surfaceLitBits = litBits.data();
  select({l});
  R_BuildDynamicLightLists(&view_);
  std::set<uint32_t> want = all;
  want.erase(dropped);
  EXPECT_EQ(runSurfaces(R_GetLightSlot(0)->view.worldRuns), want);
  // The bits belong to a local vector that is destroyed before the world, so the world must not
  // keep the pointer.
  world.front()->surfaceLitBits = nullptr;
}

TEST_F(LightLists, StaticModelsFollowTheCameraOrEveryModelAndTheLimit) {
  TestWorldShape shape;
  shape.staticModelsPerCell = 300;  // 1,200 models, 17 to a row
  TestWorld world(shape);
  use(world);
  // The radius takes in the whole world, which leaves visibility and the limit to decide the
  // models that are kept.
  const SceneLight big = omni(0, 0, 64, 2000);
  // Only the camera's visible models, unless every model is asked for.
  uint32_t* camera = R_GetStaticModelVisBits(0);
  ASSERT_NE(camera, nullptr);
  // The top hex digit A is 1010 in binary, and bits count from the top, which picks models 0 and
  // 2.
  camera[0] = 0xA0000000u;  // models 0 and 2
  select({big});
  R_BuildDynamicLightLists(&view_);
  ASSERT_EQ(R_GetLightSlot(0)->staticModelCount, 2u);
  EXPECT_EQ(R_GetLightSlot(0)->staticModels[0], 0);
  EXPECT_EQ(R_GetLightSlot(0)->staticModels[1], 2);
  // One light makes one call, with the same count as the slot. The recorded calls aren't cleared
  // between builds, so this has to be checked before the next one.
  ASSERT_EQ(g_staticLightCalls.size(), 1u);
  EXPECT_EQ(g_staticLightCalls[0], 2u);
  EXPECT_TRUE(g_printed.empty());

  // From here the camera's two bits no longer matter: all 1,200 models are candidates, 176 more
  // than the list of 1,024 can take.
  Dvar_SetBoolByName("sm_dynlightAllSModels", true);
  select({big});
  R_BuildDynamicLightLists(&view_);
  const GfxLightSlot* slot = R_GetLightSlot(0);
  ASSERT_EQ(slot->staticModelCount, R_LIGHT_MAX_STATIC_MODELS);
  for (uint32_t i = 0; i < slot->staticModelCount; ++i) ASSERT_EQ(slot->staticModels[i], i) << "the first 1024 in order";
  ASSERT_EQ(g_printed.size(), 1u);
  EXPECT_NE(g_printed[0].find("Max dynamic light static models (1024) potentially exceeded\n"), std::string::npos)
      << g_printed[0];
  // The same overflow happens again, but inside the repeat period, so no second line may appear.
  R_BuildDynamicLightLists(&view_);
  EXPECT_EQ(g_printed.size(), 1u) << "once per repeat period";

  // A spot light keeps the models inside its cone only.
  Dvar_SetBoolByName("sm_dynlightAllSModels", true);
  const SceneLight cone = spotDown(-384, 0, 120, 200);
  select({cone});
  R_BuildDynamicLightLists(&view_);
  LightPlanes planes;
  R_SpotLightPlanes(&cone, &planes);
  uint32_t inside = 0;
  // Counts the expected models by testing every box against the light's planes. The planes come
  // from the renderer's own helper, so this checks which models are kept and not the plane
  // arithmetic.
  for (uint32_t m = 0; m < world.staticModelCount(); ++m) {
    const GfxStaticModelBounds& b = world.staticModelBounds()[m];
    const LightBox box{{b.centre[0], b.centre[1], b.centre[2]}, {b.halfSize[0], b.halfSize[1], b.halfSize[2]}};
    inside += R_BoxInsidePlanes(&planes, &box);
  }
  EXPECT_GT(inside, 0u);
  // Together with the check above, this keeps the comparison meaningful: the cone must hold some
  // models, but fewer than one cell's 300.
  EXPECT_LT(inside, 300u);
  EXPECT_EQ(R_GetLightSlot(0)->staticModelCount, inside);
}

TEST_F(LightLists, OplLightsTakeNoStaticModelsAndLightModelsOnlyThroughShadows) {
  TestWorldShape shape;
  shape.staticModelsPerCell = 9;
  TestWorld world(shape);
  use(world);
  Dvar_SetBoolByName("sm_dynlightAllSModels", true);
  // All three entities lie within 10 units of the lights' axis, so reach can't be the reason that
  // one is missing from a list.
  addDObj(0, -384, 0, 20);
  addModel(-384, 10, 20);
  addBrush(-384, -10, 20);

  // An omni OPL light: runs and brushes, nothing else.
  SceneLight o = omni(-384, 0, 60, 120);
  o.dopl = 1;
  select({o});
  R_BuildDynamicLightLists(&view_);
  R_AddLightSceneEntitiesFrom(&view_, scene());
  const GfxLightSlot* slot = R_GetLightSlot(0);
  EXPECT_FALSE(runSurfaces(slot->view.worldRuns).empty());
  EXPECT_EQ(slot->staticModelCount, 0u);
  EXPECT_EQ(idsIn(slot->lit), (std::set<uint16_t>{idOf(BRUSH, 0, TECHNIQUE_LIGHT_OMNI)})) << "the brush only";
  EXPECT_EQ(slot->shadow.count, 0u);

  // A spot OPL light that casts shadows, with a shadow view: its static
  // models, and its scene models in the shadow list only.
  GfxLightView shadowView{};
  // The slot keeps this pointer across the next select(), and the build writes the world's shadow
  // casters into the view behind it.
  R_SetLightSlotShadowView(0, &shadowView);
  SceneLight s = spotDown(-384, 0, 120, 200);
  s.dopl = 1;
  s.dynamicShadow = 1;
  select({s});
  R_BuildDynamicLightLists(&view_);
  R_AddLightSceneEntitiesFrom(&view_, scene());
  EXPECT_GT(slot->staticModelCount, 0u);
  EXPECT_FALSE(runSurfaces(shadowView.worldRuns).empty()) << "the world's shadow casters";
  EXPECT_EQ(idsIn(slot->lit), (std::set<uint16_t>{idOf(BRUSH, 0, TECHNIQUE_LIGHT_OMNI)})) << "brushes know no OPL";
  // The animated model and the static scene model appear here although they are missing from the
  // lit list: this light affects them through its shadow alone.
  EXPECT_EQ(idsIn(slot->shadow),
            (std::set<uint16_t>{idOf(DOBJ, 0, TECHNIQUE_SHADOWMAP_CASTER), idOf(MODEL, 0, TECHNIQUE_SHADOWMAP_CASTER),
                                idOf(BRUSH, 0, TECHNIQUE_SHADOWMAP_CASTER)}));

  // Without a shadow view: no static models for an OPL spot, no world
  // shadow runs; without dynamicShadow it lights no model at all.
  R_SetLightSlotShadowView(0, nullptr);
  // Wipes the runs of the previous build, so that the empty check below proves this build wrote
  // nothing to the detached view.
  shadowView = GfxLightView{};
  select({s});
  R_BuildDynamicLightLists(&view_);
  EXPECT_EQ(slot->staticModelCount, 0u);
  EXPECT_TRUE(runSurfaces(shadowView.worldRuns).empty());
  s.dynamicShadow = 0;
  select({s});
  R_BuildDynamicLightLists(&view_);
  R_AddLightSceneEntitiesFrom(&view_, scene());
  EXPECT_EQ(idsIn(slot->lit), (std::set<uint16_t>{idOf(BRUSH, 0, TECHNIQUE_LIGHT_OMNI)}));
  // The two models are gone from the shadow list as well, while the brush stays in both lists.
  EXPECT_EQ(idsIn(slot->shadow), (std::set<uint16_t>{idOf(BRUSH, 0, TECHNIQUE_SHADOWMAP_CASTER)}));
}

TEST_F(LightLists, ASpotWithoutAShadowViewStillListsEntityCasters) {
  TestWorld world;
  use(world);
  addDObj(0, -384, 0, 20);
  select({spotDown(-384, 0, 120, 200)});
  R_BuildDynamicLightLists(&view_);
  R_AddLightSceneEntitiesFrom(&view_, scene());
  const GfxLightSlot* slot = R_GetLightSlot(0);
  EXPECT_FALSE(runSurfaces(slot->view.worldRuns).empty());
  // A spot light's lit list is also asked for with the omni technique. The technique it is drawn
  // with is chosen later, by R_SetupLightViews. The "_clk" surface is in neither list.
  EXPECT_EQ(idsIn(slot->lit), (std::set<uint16_t>{idOf(DOBJ, 0, TECHNIQUE_LIGHT_OMNI)}));
  EXPECT_EQ(idsIn(slot->shadow), (std::set<uint16_t>{idOf(DOBJ, 0, TECHNIQUE_SHADOWMAP_CASTER)}));
}

TEST_F(LightLists, RenderFlagsOwnersAndReach) {
  TestWorld world;
  use(world);
  struct Case {
    const char* name;
    uint32_t flags;
    int owners;       // 0, 1 (this model) or 2 (this model first)
    float x;          // the model's x; the lights are at -384
    bool omniLit, spotLit, spotShadow;
  };
  // Refusing spot light also removes the shadow, while refusing the shadow leaves the model lit.
  // An owner is left out of both lists of its own spot light but is still lit by the omni light.
  // At x = 300 the model is 684 units from the lights, beyond both radii.
  const Case cases[] = {
      {"plain", 0, 0, -384, true, true, true},
      {"no spot light", RF_NO_SPOT_LIGHT, 0, -384, true, false, false},
      {"no spot shadow", RF_NO_SPOT_SHADOW, 0, -384, true, true, false},
      {"owner of the only spot effect", 0, 1, -384, true, false, false},
      {"first of two owners, one spot", 0, 2, -384, true, false, false},
      {"out of reach", 0, 0, 300, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dobjs_.clear();
    addDObj(0, c.x, 0, 20, c.flags);
    g_ownerCount = c.owners;
    // Ownership is a match of addresses: this is the same pointer that addDObj stored in the
    // entity.
    g_owners[0] = c.owners ? const_cast<DObj*>(fakeDObj(0)) : nullptr;
    g_owners[1] = c.owners == 2 ? const_cast<DObj*>(fakeDObj(1)) : nullptr;
    select({spotDown(-384, 0, 120, 200), omni(-384, 0, 60, 120)});
    R_BuildDynamicLightLists(&view_);
    R_AddLightSceneEntitiesFrom(&view_, scene());
    // The spot light was appended first: slot 0.
    const GfxLightSlot* spot = R_GetLightSlot(0);
    const GfxLightSlot* o = R_GetLightSlot(1);
    EXPECT_EQ(!idsIn(o->lit).empty(), c.omniLit);
    EXPECT_EQ(!idsIn(spot->lit).empty(), c.spotLit);
    EXPECT_EQ(!idsIn(spot->shadow).empty(), c.spotShadow);
    EXPECT_TRUE(idsIn(o->shadow).empty()) << "omni lights cast no shadow here";
  }
}

// Both models are in reach; the second is 30 units aside and 40 below the light, 50 away in all.
// The source offers 38 and 88 for the first and 138 and 188 for the second, and 88 and 188 must be
// dropped.
TEST_F(LightLists, ClkMaterialsOfAnimatedModelsAreNeverLit) {
  TestWorld world;
  use(world);
  addDObj(0, -384, 0, 20);
  addDObj(1, -384, 30, 20);
  select({omni(-384, 0, 60, 120)});
  R_AddLightSceneEntitiesFrom(&view_, scene());
  const std::set<uint16_t> ids = idsIn(R_GetLightSlot(0)->lit);
  EXPECT_EQ(ids, (std::set<uint16_t>{idOf(DOBJ, 0, TECHNIQUE_LIGHT_OMNI), idOf(DOBJ, 1, TECHNIQUE_LIGHT_OMNI)}));
}

TEST_F(LightLists, LightViewsSortTheirSurfacesAndChooseTheirTechnique) {
  TestWorld world;
  use(world);
  addDObj(0, -384, 0, 20);
  addDObj(1, -384, 30, 20);
  SceneLight cookie = spotDown(-384, 0, 120, 200);
  // A non-null image in the definition is what makes this a light with a cookie. It is static
  // because the light refers to it by pointer.
  static const LightDef withCookie{"cookie", {}, {reinterpret_cast<GfxImage*>(&g_dobjStorage[3]), 0, {}}, {}};
  cookie.def = &withCookie;
  struct Case {
    const char* name;
    SceneLight light;
    bool shadowed;     // the light has a shadow map this frame
    float spotLimit;   // the view allows spot shadows above 0
    uint8_t variant;
    uint32_t technique;
  };
  // A variant of 1 moves the technique up by 6. The shadowed form needs both a shadow map and a
  // spot limit above 0; with the limit at 0 the light falls back to the plain spot technique.
  const Case cases[] = {
      {"omni", omni(-384, 0, 60, 120), false, 1, 0, TECHNIQUE_LIGHT_OMNI},
      {"omni variant", omni(-384, 0, 60, 120), false, 1, 1, TECHNIQUE_LIGHT_OMNI + 6},
      {"spot", spotDown(-384, 0, 120, 200), false, 1, 0, TECHNIQUE_LIGHT_SPOT},
      {"spot with a shadow map", spotDown(-384, 0, 120, 200), true, 1, 0, TECHNIQUE_LIGHT_SPOT_SHADOW},
      {"spot, the view allows no spot shadows", spotDown(-384, 0, 120, 200), true, 0, 0, TECHNIQUE_LIGHT_SPOT},
      {"spot with a cookie", cookie, true, 1, 0, TECHNIQUE_LIGHT_SPOT_SHADOW_CUCOLORIS},
      {"spot with a cookie, variant", cookie, true, 1, 1, TECHNIQUE_LIGHT_SPOT_SHADOW_CUCOLORIS + 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the bit set by the previous case, which would make the next light count as shadowed.
    std::memset(frame_.shadowCastingLights, 0, sizeof(frame_.shadowCastingLights));
    if (c.shadowed) frame_.shadowCastingLights[0] = 1u << 3;  // the first light behind 3 static ones
    view_.setup.sun.block[1] = c.spotLimit;
    view_.setup.altTechnique = c.variant;
    select({c.light});
    R_AddLightSceneEntitiesFrom(&view_, scene());
    const float origin[3] = {1, 2, 3};
    // The frame's count keeps growing from case to case, so the check below compares the increase.
    const uint32_t before = R_GetFrameDrawSurfCount();
    R_SetupLightViews(&view_, origin);
    const GfxLightView& v = R_GetLightSlot(0)->view;
    EXPECT_EQ(v.header.technique, c.technique);
    EXPECT_EQ(v.header.index, 3);
    EXPECT_EQ(v.header.viewInfo, &view_);
    EXPECT_EQ(v.header.origin[2], 3.0f);
    EXPECT_EQ(v.valid, 1);
    // One surface from each of the two animated models; their "_clk" surfaces were dropped when
    // the list was filled.
    ASSERT_EQ(v.surfCount, 2u);
    EXPECT_EQ(R_GetFrameDrawSurfCount(), before + 2);
    // Asks that the second isn't less than the first, so equal keys also count as sorted.
    EXPECT_FALSE(DrawSurf_Less(v.surfs[1], v.surfs[0])) << "sorted";
  }
}

TEST_F(LightLists, AFullSurfaceListWarnsWithTheLightAndKeepsWhatFits) {
  TestWorldShape shape;
  // 32 cells of 64 units make a square 2,048 units wide, centred on the origin, which gives more
  // than twice as many surfaces as a list can hold.
  shape.cellsX = shape.cellsY = 32;
  shape.cellSize = 64.0f;
  shape.origin[0] = shape.origin[1] = -1024.0f;
  shape.translucentPanes = false;
  TestWorld world(shape);
  ASSERT_GT(world.surfaceCount(), 2 * R_LIGHT_LIST_SURFS);
  use(world);
  struct Case {
    SceneLight light;
    const char* text;
  };
  SceneLight wide = spotDown(8, 8, 120, 4000);
  // An outer angle of 1.5 radians is almost flat: 100 units below the light the cone is about
  // 1,410 units in radius, wide enough to overflow the list like the omni light does.
  wide.cosOuter = std::cos(1.5f);
  const Case cases[] = {
      {omni(8, 8, 64, 4000), "Surf list (1024) is full - not drawing geometry - omni light (8,8,64)\n"},
      {wide, "Surf list (1024) is full - not drawing geometry - spot light (8,8,120)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Both cases raise the same kind of warning. Without clearing the times the second could be
    // held back by the repeat period, and the cleared lines make sure it isn't satisfied by the
    // first one's text.
    R_ClearWarningTimes();
    g_printed.clear();
    R_ResetWorldRunPool();
    select({c.light});
    R_BuildDynamicLightLists(&view_);
    bool warned = false;
    for (const std::string& line : g_printed) warned |= line.find(c.text) != std::string::npos;
    EXPECT_TRUE(warned) << (g_printed.empty() ? std::string("nothing printed") : g_printed[0]);
    EXPECT_EQ(runSurfaces(R_GetLightSlot(0)->view.worldRuns).size(), R_LIGHT_LIST_SURFS) << "the first 1024 are drawn";
  }
}

// No world is installed, yet select() still expects the light to be kept. The build must then
// leave the slot's runs and static models empty.
TEST_F(LightLists, WithoutAWorldAKeptLightGetsNothing) {
  select({omni(0, 0, 0, 100)});
  R_BuildDynamicLightLists(&view_);
  EXPECT_EQ(R_GetLightSlot(0)->view.worldRuns.wordCount, 0u);
  EXPECT_EQ(R_GetLightSlot(0)->staticModelCount, 0u);
}

}  // namespace
