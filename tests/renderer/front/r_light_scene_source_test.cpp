// The scene's own source of entity surfaces for the light lists: a
// described animated model of the scene reaches an omni light's lit list
// and a spot light's shadow list with only the surfaces whose material has
// a technique of that kind; the technique test at its edges; dynamic
// models of the view's draw list lit by their bounding sphere and dynamic
// brushes by their brush model's bounds.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "core/dvars/dvar.h"
#include "platform/win/sys_threads.h"
#include "renderer/back/draw/r_pass_records.h"
#include "renderer/front/r_brush_models.h"
#include "renderer/front/r_cells_static.h"
#include "renderer/front/r_dlights.h"
#include "renderer/front/r_drawsurf.h"
#include "renderer/front/r_dvars.h"
#include "renderer/front/r_entity_cells.h"
#include "renderer/front/r_light_lists.h"
#include "renderer/front/r_scene.h"
#include "renderer/front/r_scene_ent.h"
#include "renderer/front/r_scene_ent_lists.h"
#include "renderer/front/r_world.h"
#include "renderer/front/r_world_runs.h"
#include "renderer/front/r_xmodel_surfs.h"
#include "renderer/r_backend.h"
#include "renderer/r_public.h"
#include "script/scr_stringlist.h"
#include "test_world.h"

namespace {

// Puts entities into a test world and checks which of their materials end up in a light's lit and
// shadow lists. Four materials differ in the technique slots they fill, and each carries its own
// sorted index, which materialsIn reads back from the finished entries. Animated models go through
// the scene itself: hooks supply position and surfaces, addDescribedDObj takes the model through
// posing and description, and the light lists then ask the installed source for its surfaces.
// Dynamic models and brushes come as hand-built draw lists, filtered by the camera's visibility
// bytes and by bounds from the hooks or the brush models. SetUp and TearDown install and remove
// the global state around each test.
int g_fakeDObj[2];
// Zeroed storage whose address serves as the model pointer; the hooks answer for the model without
// reading it.
alignas(16) unsigned char g_fakeModel[0x400];
// Positions by entity number, read by the placement hook. Entity numbers must stay below 64.
float g_pos[64][3];

// Technique storage: the lists only ask whether a slot holds one.
alignas(8) unsigned char g_techniqueBytes[16];
GfxTechnique* technique() { return reinterpret_cast<GfxTechnique*>(g_techniqueBytes); }

GfxTechniqueSet g_litOnly{};     // slot 38
GfxTechniqueSet g_shadowOnly{};  // slot 6
GfxTechniqueSet g_both{};        // slots 38 and 6

RModelSurfaceMaterial material(const char* name, uint32_t sortedIndex, const GfxTechniqueSet* set) {
  RModelSurfaceMaterial m{};
  m.name = name;
  // The sorted index packed in here is the value that materialsIn extracts, so each material needs
  // a number of its own: 11 lit, 12 shadow, 13 plain and 14 for the "_clk" one.
  m.drawTemplate = R_BuildMaterialDrawSurf(sortedIndex, 4, 0, 1);
  m.techniqueSet = set;
  return m;
}
RModelSurfaceMaterial g_litMaterial, g_shadowMaterial, g_plainMaterial, g_clkMaterial;

const std::vector<uint8_t> g_boneList{0};
const float g_basePose[8] = {0, 0, 0, 1, 0, 0, 0, 1};
// Every surface refers to the one-bone list above, a global, so the pointer stays good for the
// whole run.
RDObjSurface surface(const RModelSurfaceMaterial* m) {
  RDObjSurface s{};
  s.material = m;
  s.boneList = g_boneList.data();
  s.boneListCount = 1;
  return s;
}
RDObjSurface g_surfaces[4];

// The material's sorted index of each list entry.
std::multiset<uint32_t> materialsIn(const GfxLightSurfList& list) {
  // A multiset keeps repeats, so a surface listed twice makes the comparison fail.
  std::multiset<uint32_t> out;
  for (uint32_t i = 0; i < list.count; ++i)
    out.insert(static_cast<uint32_t>((list.surfs[i].fields >> drawsurf::MATERIAL_SHIFT) & drawsurf::MATERIAL_MASK));
  return out;
}

// Describes an object with one model, one detail level and four surfaces. The lambdas capture
// nothing and take their answers from constants and the globals above, so a test moves its entity
// by writing g_pos.
void installSceneHooks() {
  RSceneDObjHooks d{};
  d.numModels = [](const DObj*) { return 1; };
  d.model = [](const DObj*, int32_t) { return reinterpret_cast<const XModel*>(&g_fakeModel); };
  d.hasTree = [](const DObj*) { return false; };
  d.hasPhysics = [](const DObj*) { return false; };
  d.radius = [](const DObj*) { return 10.0f; };
  d.fadeFlag = [](const DObj*) -> uint8_t { return 0; };
  d.fadeValue = [](const DObj*) { return 1.0f; };
  d.hasHeadFlag = [](const DObj*) { return false; };
  d.registerMaterialOverrides = [](const DObj*) {};
  d.bounds = [](const DObj*, float* box) {
    const float b[6] = {0, 0, 0, 10, 10, 10};
    std::memcpy(box, b, sizeof(b));
  };
  d.modelRadius = [](const XModel*) { return 5.0f; };
  d.modelLod = [](const XModel*, float, float) { return 0; };
  d.lowerStreamingDistance = [](const XModel*, float) {};
  R_SetSceneDObjHooks(&d);
  RSceneClientHooks c{};
  // The previous origin equals the current one and all angles are zero, so the entity stands still
  // and unturned.
  c.placement = [](const void*, int32_t e, float* origin, float* angles, float* prevOrigin, float* prevAngles) {
    std::memcpy(origin, g_pos[e], sizeof(g_pos[e]));
    std::memcpy(prevOrigin, g_pos[e], sizeof(g_pos[e]));
    std::memset(angles, 0, 3 * sizeof(float));
    std::memset(prevAngles, 0, 3 * sizeof(float));
  };
  c.headQuat = [](const void*, int32_t, const DObj*, float*) { return false; };
  c.setOutsideCells = [](int32_t, int32_t, bool) {};
  R_SetSceneClientHooks(&c);
  static const RDObjSurfaceHooks surfaces{
      [](const DObj*, int32_t slot, int32_t, RDObjModelSurfaces* out) {
        // The object has a single model, so slot 0 is the one with surfaces.
        if (slot != 0) return false;
        *out = RDObjModelSurfaces{0, 1, g_basePose, g_surfaces, 4, false};
        return true;
      },
      nullptr, nullptr, nullptr};
  R_SetDObjSurfaceHooks(&surfaces);
}

SceneLight omni(float x, float y, float z, float radius) {
  SceneLight l{};
  l.type = R_LIGHT_OMNI;
  l.origin[0] = x, l.origin[1] = y, l.origin[2] = z;
  l.radius = radius;
  l.slot = -1;
  return l;
}

SceneLight spotDown(float x, float y, float z, float radius) {
  SceneLight l = omni(x, y, z, radius);
  l.type = R_LIGHT_SPOT;
  // Positive z points back towards the light, which therefore shines down. With an outer cosine of
  // 0.8 the cone is 75 units in radius at 100 units below it.
  l.dir[2] = 1.0f;
  l.cosOuter = 0.8f;
  l.cosInner = 0.95f;
  l.nearDist = 1.0f;
  l.farLength = radius - 1.0f;
  return l;
}

const float EYE[3] = {0, 0, 64};
constexpr int32_t ENTITY = 5;

class LightSceneSource : public ::testing::Test {
 protected:
  // The materials and surfaces are filled again for each test, so changes can't carry over. The
  // world is checked and installed before the visibility storage is sized for it, and the scene
  // buffers exist before entities are reset. A failed assertion here skips the test body, but
  // TearDown still runs.
  void SetUp() override {
    g_litOnly.techniques[TECHNIQUE_LIGHT_OMNI] = technique();
    g_shadowOnly.techniques[TECHNIQUE_SHADOWMAP_CASTER] = technique();
    g_both.techniques[TECHNIQUE_LIGHT_OMNI] = technique();
    g_both.techniques[TECHNIQUE_SHADOWMAP_CASTER] = technique();
    g_litMaterial = material("lit", 11, &g_litOnly);
    g_shadowMaterial = material("shadow", 12, &g_shadowOnly);
    g_plainMaterial = material("plain", 13, nullptr);
    g_clkMaterial = material("body_clk", 14, &g_both);
    g_surfaces[0] = surface(&g_litMaterial);
    g_surfaces[1] = surface(&g_shadowMaterial);
    g_surfaces[2] = surface(&g_plainMaterial);
    g_surfaces[3] = surface(&g_clkMaterial);

    Sys_InitCriticalSections();
    Sys_InitMainThread();
    ScrString_Init();
    Dvar_Init();
    R_RegisterDvars();
    // addDescribedDObj expects its model in the scene array as soon as R_AddDObjToScene returns.
    Dvar_SetIntByName("r_delayAddSceneModels", 0);
    char error[160];
    ASSERT_TRUE(R_CheckWorld(world_.front(), error, sizeof(error))) << error;
    R_SetWorld(world_.front());
    R_SizeCellVisibility(world_.front());
    R_ResetWorldRunPool();
    R_InitSceneBuffers(nullptr);
    R_InitSceneSurfaceLists();
    installSceneHooks();
    // Installs the scene's real source, so these tests cover its filtering by technique as well as
    // the lists.
    R_SetLightSurfaceSource(R_GetSceneLightSurfaceSource());
    R_ResetSceneEntities();
    R_ResetEntityIndexMaps();
    view_ = GfxViewInfo{};
    view_.frame = &frame_;
    for (int32_t s = 0; s < R_MAX_LIGHT_SLOTS; ++s) R_SetLightSlotShadowView(s, nullptr);
  }
  // Lights, source and hooks go first, then the scene's entities and buffers. The world is a
  // member of the fixture and is still alive while the renderer lets go of it.
  void TearDown() override {
    R_ClearSceneLights();
    R_SetLightSurfaceSource(nullptr);
    R_SetDynEntSource(nullptr);
    R_SetDObjSurfaceHooks(nullptr);
    R_ResetSceneEntities();
    R_SetSceneDObjHooks(nullptr);
    R_SetSceneClientHooks(nullptr);
    R_FreeSceneBuffers();
    R_SizeCellVisibility(nullptr);
    R_SetWorld(nullptr);
    Dvar_Shutdown();
  }
  // One animated model of the scene at (x, 0, 20), described.
  void addDescribedDObj(float x) {
    const float at[3] = {x, 0, 20};
    // Written before the model is added, because the placement hook answers from this entry.
    std::memcpy(g_pos[ENTITY], at, sizeof(at));
    R_AddDObjToScene(reinterpret_cast<const DObj*>(&g_fakeDObj[0]), nullptr, ENTITY, RF_ALWAYS_SCENE_DOBJ, at, 0.0f,
                     0);
    // The steps below work on index 0, so the scene must hold this model alone. A test that adds
    // another resets the scene's entities first.
    ASSERT_EQ(R_GetSceneDObjCount(), 1u);
    GfxSceneEntity& e = R_GetSceneDObjs()[0];
    // Filling with -1 leaves every model slot without a detail level; slot 0 then gets level 0.
    std::memset(e.lods, -1, sizeof(e.lods));
    e.lods[0] = 0;
    // The pose has to be claimed and marked as done before the model can be described from it.
    ASSERT_TRUE(R_ClaimSceneDObjPose(0));
    R_MarkSceneDObjPosed(0);
    // The result is the described state plus the surface count, here the four of g_surfaces.
    // Materials aren't filtered at this stage.
    ASSERT_EQ(R_DescribeSceneDObj(0, pose_), R_DOBJ_STATE_DESCRIBED + 4);
    // Replaces the cull box with one of 8 units around the position, so that reach follows from
    // the x passed in and not from the hooks' bounds.
    std::memcpy(e.cullCentre, at, sizeof(at));
    e.cullHalfSize[0] = e.cullHalfSize[1] = e.cullHalfSize[2] = 8.0f;
  }
  void select(const std::vector<SceneLight>& lights) {
    R_ClearSceneLights();
    // Three static lights precede the dynamic ones of this view.
    R_BeginViewLights(0, 3);
    GfxSceneLights* s = R_GetSceneLights();
    for (const SceneLight& l : lights) {
      if (l.type == R_LIGHT_SPOT)
        s->spot[s->spotCount.fetch_add(1)] = l;
      else
        s->omni[s->omniCount.fetch_add(1)] = l;
    }
    // The spot lights are appended before selection, which gives the spot light slot 0 and the
    // omni light slot 1 when a test passes one of each.
    R_AppendVisibleSpotLights(0);
    ASSERT_EQ(R_SelectDynamicLightsFrom(&view_, EYE), int32_t(lights.size()));
  }
  // The dynamic entity counts give the world visibility bytes for four models and four brushes;
  // the tests use the first three of each. Static, so that it can be called while world_ is being
  // initialised.
  static TestWorldShape shape() {
    TestWorldShape s;
    s.dynModels = 4;
    s.dynBrushes = 4;
    return s;
  }
  TestWorld world_{shape()};
  float pose_[8] = {0, 0, 0, 1, 0, 0, 0, 1};
  GfxBackEndData frame_{};
  GfxViewInfo view_{};
};

TEST_F(LightSceneSource, TheTechniqueTestReadsTheSlotOfTheAskedKind) {
  struct Case {
    const RModelSurfaceMaterial* material;
    uint32_t technique;
    bool has;
  };
  // Besides filled and empty slots, the cases cover a material without a set, no material at all,
  // and a technique equal to the slot count, which is one past the last valid index.
  const Case cases[] = {
      {&g_litMaterial, TECHNIQUE_LIGHT_OMNI, true},
      {&g_litMaterial, TECHNIQUE_SHADOWMAP_CASTER, false},
      {&g_litMaterial, TECHNIQUE_LIGHT_SPOT, false},
      {&g_shadowMaterial, TECHNIQUE_SHADOWMAP_CASTER, true},
      {&g_plainMaterial, TECHNIQUE_LIGHT_OMNI, false},  // no technique set
      {nullptr, TECHNIQUE_LIGHT_OMNI, false},
      {&g_litMaterial, R_TECHNIQUE_TYPE_COUNT, false},  // past the set
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.technique);
    EXPECT_EQ(R_ModelMaterialHasTechnique(c.material, c.technique), c.has);
  }
}

TEST_F(LightSceneSource, ADescribedModelReachesTheListsWithTheSurfacesOfTheirTechnique) {
  // A fatal failure inside the helper merely returns from the helper. This wrapper ends the test
  // as well.
  ASSERT_NO_FATAL_FAILURE(addDescribedDObj(-384));
  const RLightSurfaceSource* source = R_GetLightSurfaceSource();
  ASSERT_EQ(source, R_GetSceneLightSurfaceSource());
  const RModelSurfaceInput* surfs = nullptr;
  // The lit kind: the lit material and the "_clk" one (the adder drops it).
  ASSERT_EQ(source->dobjSurfaces(0, TECHNIQUE_LIGHT_OMNI, &surfs), 2);
  EXPECT_EQ(surfs[0].material, &g_litMaterial);
  EXPECT_EQ(surfs[1].material, &g_clkMaterial);
  EXPECT_EQ(source->dobjSurfaces(0, TECHNIQUE_LIGHT_SPOT, &surfs), 0);
  EXPECT_EQ(source->dobjSurfaces(1, TECHNIQUE_LIGHT_OMNI, &surfs), 0) << "no such scene model";

  // An omni light over the model, then a spot light shining down on it.
  select({spotDown(-384, 0, 120, 200), omni(-384, 0, 60, 120)});
  R_BuildDynamicLightLists(&view_);
  R_AddLightSceneEntities(&view_);
  const GfxLightSlot* spot = R_GetLightSlot(0);
  const GfxLightSlot* o = R_GetLightSlot(1);
  EXPECT_EQ(materialsIn(o->lit), std::multiset<uint32_t>{11});
  // The source has nothing for the spot technique, as checked above, yet the spot light lists
  // material 11: its lit list is asked for with the omni technique.
  EXPECT_EQ(materialsIn(spot->lit), std::multiset<uint32_t>{11});
  // Material 14 also has a caster technique but is missing because of its "_clk" name, so the name
  // rule holds for shadows too.
  EXPECT_EQ(materialsIn(spot->shadow), std::multiset<uint32_t>{12}) << "the caster form of the shadow material";
  EXPECT_EQ(o->shadow.count, 0u);
  // The records the backend reads: the model's own surface records.
  ASSERT_EQ(o->lit.count, 1u);
  RDObjSurfaceRecords records{};
  ASSERT_TRUE(R_GetDObjSurfaceRecords(0, &records));
  // An entry's low 16 bits count in units of four bytes: a stream offset of 64 would be stored as
  // 16. The lit surface is the first of the model's four, so its entry equals the start of the
  // records.
  EXPECT_EQ(o->lit.surfs[0].fields & 0xFFFF, records.streamOffset / 4) << "the first record";

  // Out of both lights' reach: nothing.
  R_ResetSceneEntities();
  // At x = 300 the model is 684 units from both lights, whose radii are 200 and 120.
  ASSERT_NO_FATAL_FAILURE(addDescribedDObj(300));
  select({spotDown(-384, 0, 120, 200), omni(-384, 0, 60, 120)});
  R_BuildDynamicLightLists(&view_);
  R_AddLightSceneEntities(&view_);
  EXPECT_EQ(R_GetLightSlot(1)->lit.count, 0u);
  EXPECT_EQ(R_GetLightSlot(0)->shadow.count, 0u);
}

// The dynamic entities' spheres: model 0 at the light, model 1 far away.
bool dynSphere(uint32_t model, float* out) {
  // Three coordinates of the centre, then the radius. Model 0 is about 36 units from the omni
  // light at (-384, 0, 60), since the offsets are 20 and 30.
  const float spheres[2][4] = {{-384, 20, 30, 10}, {300, 0, 30, 10}};
  // Model 2 is in the draw list and marked as seen but has no sphere, so it must not be lit.
  if (model > 1) return false;
  std::memcpy(out, spheres[model], sizeof(spheres[model]));
  return true;
}

TEST_F(LightSceneSource, DynamicModelsTheCameraSeesAreLitByTheirSphere) {
  static const RDynEntSource dyn{dynSphere, nullptr, nullptr};
  R_SetDynEntSource(&dyn);
  // The draw list carries all three materials unfiltered, unlike the scene's source, so the
  // technique test has to happen while the lists are filled.
  const RModelSurfaceInput inputs[3] = {{&g_litMaterial, MODEL_SURF_KIND_HIDDEN - 1, 40, 0xFFFF, false},
                                        {&g_shadowMaterial, MODEL_SURF_KIND_HIDDEN - 1, 41, 0xFFFF, false},
                                        {&g_plainMaterial, MODEL_SURF_KIND_HIDDEN - 1, 42, 0xFFFF, false}};
  // The first number of an entry is the dynamic model's index, which selects its visibility byte
  // and its sphere. All three share the same surfaces, so a model lit by mistake would show up as
  // a repeated material.
  const RDynModelDrawEntry entries[3] = {{0, 0, {0, 0, 40}, inputs, 3},
                                         {1, 0, {0, 0, 40}, inputs, 3},
                                         {2, 0, {0, 0, 40}, inputs, 3}};
  const RDynModelDrawList list{entries, 3};
  struct Case {
    const char* name;
    uint8_t seen0;
    bool oplLight;
    std::multiset<uint32_t> omniLit, spotLit, spotShadow;
  };
  const Case cases[] = {
      {"seen", 1, false, {11}, {11}, {12}},
      {"not seen by the camera", 0, false, {}, {}, {}},
      {"OPL lights with shadows: casters only", 1, true, {}, {}, {12}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One byte per dynamic model for view 0. Setting them here stands for the camera's culling
    // pass.
    uint8_t* vis = R_GetDynModelVisBytes(0);
    ASSERT_NE(vis, nullptr);
    vis[0] = c.seen0;
    vis[1] = 1;  // seen, out of reach
    vis[2] = 1;  // seen, no pose
    SceneLight s = spotDown(-384, 0, 120, 200), o = omni(-384, 0, 60, 120);
    s.dopl = o.dopl = c.oplLight;
    // Both lights may cast shadows, yet in the OPL case the omni light gets nothing at all while
    // the spot light keeps its caster.
    s.dynamicShadow = o.dynamicShadow = 1;
    select({s, o});
    R_BuildDynamicLightLists(&view_);
    const RLightSceneEntities scene{nullptr, 0, nullptr, 0, nullptr, 0, &list, nullptr};
    R_AddLightSceneEntitiesFrom(&view_, scene);
    EXPECT_EQ(materialsIn(R_GetLightSlot(1)->lit), c.omniLit);
    EXPECT_EQ(materialsIn(R_GetLightSlot(0)->lit), c.spotLit);
    EXPECT_EQ(materialsIn(R_GetLightSlot(0)->shadow), c.spotShadow);
  }
}

// Dynamic brush 0 uses brush model 7 (at the lights), 1 model 8 (far), 2
// none.
int32_t dynBrushModel(uint32_t brush) { return brush == 0 ? 7 : brush == 1 ? 8 : -1; }

TEST_F(LightSceneSource, DynamicBrushesTheCameraSeesAreLitByTheirBrushModelsBounds) {
  static const RDynEntSource dyn{dynSphere, dynBrushModel, nullptr};
  R_SetDynEntSource(&dyn);
  // A world's table of zeroed models 0-8; its bounds are set below.
  static const GfxBrushModel table[9] = {};
  R_SetBrushModels(table, 9);
  const float at[2][3] = {{-384, 0, 30}, {300, 0, 30}};
  for (int32_t m = 0; m < 2; ++m) {
    // The bounds are written through R_GetBrushModel, after the table is installed, because the
    // table itself is const.
    GfxBrushModel* b = R_GetBrushModel(7 + uint32_t(m));
    ASSERT_NE(b, nullptr);
    for (int32_t k = 0; k < 3; ++k) {
      // Brush model 7 spans -392 to -376 in x, -8 to 8 in y and 22 to 38 in z, right below the
      // lights.
      b->worldMins[k] = at[m][k] - 8.0f;
      b->worldMaxs[k] = at[m][k] + 8.0f;
    }
  }
  const RBModelSurfaceInput inputs[3] = {{&g_litMaterial, 4, 0, 0}, {&g_shadowMaterial, 5, 0, 0},
                                         {&g_plainMaterial, 6, 0, 0}};
  // Brush 1 resolves to the far brush model and brush 2 to none (-1), so brush 0 is the one that
  // can add surfaces.
  const RLightDynBrushEntry entries[3] = {{0, inputs, 3}, {1, inputs, 3}, {2, inputs, 3}};
  const RLightDynBrushList list{entries, 3};
  struct Case {
    const char* name;
    uint8_t seen0;
    bool oplLight;
    std::multiset<uint32_t> omniLit, spotLit, spotShadow;
  };
  // OPL lights take brushes as any other light.
  const Case cases[] = {
      {"seen", 1, false, {11}, {11}, {12}},
      {"not seen by the camera", 0, false, {}, {}, {}},
      {"OPL lights", 1, true, {11}, {11}, {12}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint8_t* vis = R_GetDynBrushVisBytes(0);
    ASSERT_NE(vis, nullptr);
    vis[0] = c.seen0;
    // Both are marked as seen in every case, so they must be left out for their distance and their
    // missing brush model and not for visibility.
    vis[1] = 1;
    vis[2] = 1;
    SceneLight s = spotDown(-384, 0, 120, 200), o = omni(-384, 0, 60, 120);
    // The shadow flag isn't set here, unlike in the dynamic model test, and the OPL case still
    // expects the brush in all three lists.
    s.dopl = o.dopl = c.oplLight;
    select({s, o});
    R_BuildDynamicLightLists(&view_);
    const RLightSceneEntities scene{nullptr, 0, nullptr, 0, nullptr, 0, nullptr, &list};
    R_AddLightSceneEntitiesFrom(&view_, scene);
    EXPECT_EQ(materialsIn(R_GetLightSlot(1)->lit), c.omniLit);
    EXPECT_EQ(materialsIn(R_GetLightSlot(0)->lit), c.spotLit);
    EXPECT_EQ(materialsIn(R_GetLightSlot(0)->shadow), c.spotShadow);
  }
  // TearDown doesn't clear the brush model table, so the test removes it itself.
  R_SetBrushModels(nullptr, 0);
}

}  // namespace
