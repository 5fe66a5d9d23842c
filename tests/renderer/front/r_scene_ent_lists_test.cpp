// Scene entities into the camera regions and the shadow lists on the
// calling thread: the dynamic-light masks at their edges, a seen animated
// model's surfaces in regions 0 and 3 with its record and depth key, a model
// whose lighting fails leaving the camera, unseen models skipped, and the
// sun and spot casters with dynamic models that cast no shadow.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "core/dvars/dvar.h"
#include "platform/shim/win32/clock.h"
#include "platform/win/sys_threads.h"
#include "renderer/front/r_cells_static.h"
#include "renderer/front/r_drawsurf.h"
#include "renderer/front/r_dvars.h"
#include "renderer/front/r_brush_models.h"
#include "renderer/front/r_entity_cells.h"
#include "renderer/front/r_entity_merge.h"
#include "renderer/front/r_entity_vis.h"
#include "renderer/front/r_scene.h"
#include "renderer/front/r_scene_ent.h"
#include "renderer/front/r_scene_ent_lists.h"
#include "renderer/front/r_scene_services.h"
#include "renderer/front/r_workers.h"
#include "renderer/front/r_world.h"
#include "renderer/back/material/r_model_services.h"
#include "renderer/back/model/r_model_pose.h"
#include "renderer/front/r_xmodel_surfs.h"
#include "renderer/r_public.h"
#include "script/scr_stringlist.h"
#include "test_world.h"

namespace {

int g_fakeDObj[4];
// Zeroed model bytes: the model code reads its level records.
alignas(16) unsigned char g_fakeModel[0x400];
float g_pos[64][3];

RModelSurfaceMaterial material(const char* name, uint8_t region, uint32_t sortedIndex, uint8_t sortByte) {
  RModelSurfaceMaterial m{};
  m.name = name;
  m.drawTemplate = R_BuildMaterialDrawSurf(sortedIndex, sortByte, 0, 1);
  m.cameraRegion = region;
  m.sortByte = sortByte;
  return m;
}
const RModelSurfaceMaterial g_opaque = material("opaque", 0, 10, 4);
const RModelSurfaceMaterial g_translucent = material("glass", 3, 11, 48);

const std::vector<uint8_t> g_boneList{0};
const float g_basePose[8] = {0, 0, 0, 1, 0, 0, 0, 1};
RDObjSurface surface(const RModelSurfaceMaterial* m) {
  RDObjSurface s{};
  s.material = m;
  s.boneList = g_boneList.data();
  s.boneListCount = 1;
  return s;
}
const RDObjSurface g_surfaces[2] = {surface(&g_opaque), surface(&g_translucent)};

void installHooks() {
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
        if (slot != 0) return false;
        *out = RDObjModelSurfaces{0, 1, g_basePose, g_surfaces, 2, false};
        return true;
      },
      nullptr, nullptr, nullptr};
  R_SetDObjSurfaceHooks(&surfaces);
}

// Lighting fails at x = 666.
bool g_lightingCalled = false;
bool lighting(const float* origin, uint8_t, uint32_t, uint16_t* out) {
  g_lightingCalled = true;
  *out = 33;
  return origin[0] != 666.0f;
}

constexpr int32_t SEEN = 5, UNLIT = 6, UNSEEN = 7;

class SceneEntListsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
    ScrString_Init();
    Dvar_Init();
    R_RegisterDvars();
    Dvar_SetIntByName("r_delayAddSceneModels", 0);
    R_SetWorld(world_.front());
    R_InitSceneBuffers(nullptr);
    R_InitSceneSurfaceLists();
    R_InitWorkerCmdQueues();
    installHooks();
    static const RSceneEntListHooks listHooks{lighting, nullptr, nullptr, nullptr};
    R_SetSceneEntListHooks(&listHooks);
    R_ResetSceneEntities();
    R_ResetEntityIndexMaps();
    const float at[3][3] = {{100, 0, 0}, {666, 0, 0}, {-100, 50, 0}};
    const int32_t ents[3] = {SEEN, UNLIT, UNSEEN};
    for (int i = 0; i < 3; ++i) {
      std::memcpy(g_pos[ents[i]], at[i], sizeof(at[i]));
      R_AddDObjToScene(reinterpret_cast<const DObj*>(&g_fakeDObj[i]), nullptr, ents[i], RF_ALWAYS_SCENE_DOBJ, at[i],
                       0.0f, 0);
    }
    ASSERT_EQ(R_GetSceneDObjCount(), 3u);
    pose_.assign(8, 0.0f);
    pose_[3] = 1.0f;
    for (uint32_t i = 0; i < 3; ++i) {
      // The LODs the visibility merge chooses.
      std::memset(R_GetSceneDObjs()[i].lods, -1, sizeof(R_GetSceneDObjs()[i].lods));
      R_GetSceneDObjs()[i].lods[0] = 0;
      ASSERT_TRUE(R_ClaimSceneDObjPose(i));
      R_MarkSceneDObjPosed(i);
      ASSERT_EQ(R_DescribeSceneDObj(i, pose_.data()), R_DOBJ_STATE_DESCRIBED + 2);
    }
    for (int32_t k = 0; k < 8; ++k) std::memset(R_GetSceneEntVisBytes(k), 0, R_GetSceneBufferParms().entityCount);
    std::memset(&view_, 0, sizeof(view_));
  }
  void TearDown() override {
    R_SetSceneDynLights(nullptr, 0);
    R_SetSceneEntListHooks(nullptr);
    R_SetDObjSurfaceHooks(nullptr);
    R_ResetSceneEntities();
    R_SetSceneDObjHooks(nullptr);
    R_SetSceneClientHooks(nullptr);
    R_FreeSceneBuffers();
    R_SetWorld(nullptr);
    Dvar_Shutdown();
  }

  static TestWorldShape shape() {
    TestWorldShape s;
    s.dynModels = 4;
    return s;
  }
  TestWorld world_{shape()};
  std::vector<float> pose_;
  GfxViewInfo view_;
};

TEST(DynLightMask, BoxAndSphereEdgesAndBitPositions) {
  std::vector<RSceneDynLight> lights(18, RSceneDynLight{{1000, 1000, 1000}, 1.0f});
  lights[0] = {{20, 0, 0}, 10.0f};   // touches the box face x = 10 exactly
  lights[1] = {{20.5f, 0, 0}, 10.0f};  // half a unit short
  lights[17] = {{0, 0, 0}, 1.0f};    // inside: bit (15 + 17) mod 32 = 0
  R_SetSceneDynLights(lights.data(), static_cast<int32_t>(lights.size()));
  const float box[6] = {0, 0, 0, 10, 10, 10};
  uint32_t mask = 0x100;  // kept: the masks are ORed into
  R_DynLightMaskForBox(box, &mask);
  EXPECT_EQ(mask, 0x100u | (1u << 15) | 1u);
  // Spheres: reach = light radius + entity radius.
  const float centre[3] = {0, 0, 0};
  mask = 0;
  R_DynLightMaskForSphere(centre, 10.0f, &mask);
  EXPECT_EQ(mask, (1u << 15) | 1u);
  mask = 0;
  R_DynLightMaskForSphere(centre, 10.5f, &mask);
  EXPECT_EQ(mask, (1u << 15) | (1u << 16) | 1u);
  R_SetSceneDynLights(nullptr, 0);
  mask = 0;
  R_DynLightMaskForBox(box, &mask);
  EXPECT_EQ(mask, 0u);
}

uint32_t listCount(int32_t region) { return R_GetSceneSurfaceListCount(R_SceneListForCameraRegion(region)); }

TEST_F(SceneEntListsTest, SeenModelsReachTheCameraRegionsAndUnlitOnesLeave) {
  uint8_t* vis = R_GetSceneEntVisBytes(0);
  vis[SEEN] = 1;
  vis[UNLIT] = 1;
  vis[UNSEEN] = R_ENTITY_VIS_OUTSIDE;
  const RSceneDynLight light{{100, 0, 20}, 15.0f};
  R_SetSceneDynLights(&light, 1);
  view_.viewParms.origin[0] = 0.0f;
  GfxSceneEntRecord record{};
  record.viewInfo = &view_;
  record.dobjCount = R_GetSceneDObjCount();
  const uint32_t before0 = listCount(0), before3 = listCount(3);
  // The camera job reads the bytes the merge made of the marks.
  R_MergeSceneEntVisibility(0, &record);
  R_AddSceneEntSurfacesCamera(&record);
  EXPECT_TRUE(g_lightingCalled);
  EXPECT_EQ(R_GetSceneDObjVis(0)[1], 0) << "a model whose lighting fails leaves the camera";
  EXPECT_EQ(R_GetSceneDObjVis(0)[0], 1);
  EXPECT_EQ(R_GetSceneDObjVis(0)[2], R_ENTITY_VIS_OUTSIDE);
  ASSERT_EQ(listCount(0), before0 + 1);
  ASSERT_EQ(listCount(3), before3 + 1);
  RModelSurfaceInput inputs[2];
  ASSERT_EQ(R_GetDObjSurfaceInputs(0, inputs, 2), 2);
  const DrawSurf& opaque = R_GetSceneSurfaceList(R_SceneListForCameraRegion(0))[before0];
  EXPECT_EQ(opaque.fields & 0xFFFF, inputs[0].recordIndex);
  const DrawSurf& glass = R_GetSceneSurfaceList(R_SceneListForCameraRegion(3))[before3];
  EXPECT_EQ(glass.fields & 0xFFFF, inputs[1].recordIndex);
  EXPECT_EQ(R_GetSceneDObjLightSet(0), 33);
  EXPECT_EQ(R_GetSceneDObjDynLightMask(0), 1u << 15);
  EXPECT_EQ(R_GetSceneDObjDynLightMask(2), 0u) << "unseen: never looked at";
}

int g_posed = 0;
const float g_localPose[8] = {0, 0, 0, 1, 1, 2, 3, 1};
const RModelServices g_services{
    [](const DObj*, uint32_t* mask) { std::memset(mask, 0xFF, 8 * sizeof(uint32_t)); },
    [](const DObj*) { return 1; },
    nullptr,
    [](DObj*) {},
    [](DObj*) {},
    [](DObj*, uint32_t*) -> const float* {
      ++g_posed;
      return g_localPose;
    },
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr};

TEST_F(SceneEntListsTest, NewSceneModelsArePosedInPlaceAndDescribedOnce) {
  const RModelServices* before = R_GetModelServices();
  R_SetModelServices(&g_services);
  R_BeginDObjSurfaceFrame(99);
  R_PrepareNewSceneDObjs();
  EXPECT_EQ(g_posed, 3);
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(R_GetSceneDObjStateWord(i)->load(), R_DOBJ_STATE_DESCRIBED + 2);
  // The bone's local position (1, 2, 3) in the entity's placement.
  const float* world = R_GetSceneDObjPose(0);
  EXPECT_FLOAT_EQ(world[4], 101.0f);
  EXPECT_FLOAT_EQ(world[5], 2.0f);
  EXPECT_FLOAT_EQ(world[6], 3.0f);
  // One more model: only it is posed; the cell job that sees a described
  // model poses nothing.
  const float at[3] = {0, 0, 0};
  R_AddDObjToScene(reinterpret_cast<const DObj*>(&g_fakeDObj[3]), nullptr, 8, RF_ALWAYS_SCENE_DOBJ, at, 0.0f, 0);
  std::memset(R_GetSceneDObjs()[3].lods, -1, sizeof(R_GetSceneDObjs()[3].lods));
  R_GetSceneDObjs()[3].lods[0] = 0;
  R_PrepareNewSceneDObjs();
  EXPECT_EQ(g_posed, 4);
  EXPECT_EQ(R_PoseAndDescribeSceneDObj(0), R_DOBJ_STATE_DESCRIBED + 2);
  EXPECT_EQ(g_posed, 4);
  R_SetModelServices(before);
}

float g_probePoint[3];
uint8_t probeAt(const float* p) {
  std::memcpy(g_probePoint, p, sizeof(g_probePoint));
  return 9;
}
const RBModelSurfaceInput g_brushSurface{&g_opaque, 6, 0, 3};
int32_t brushSurfaces(const GfxSceneBrush&, const RBModelSurfaceInput** out) {
  *out = &g_brushSurface;
  return 1;
}

TEST_F(SceneEntListsTest, BrushOutsideEveryCellIsLitWithTheProbeForItsOrigin) {
  static const RSceneEntListHooks hooks{lighting, probeAt, nullptr, brushSurfaces};
  R_SetSceneEntListHooks(&hooks);
  // Far outside the test world's cells, and moved since the last frame.
  const float origin[3] = {50000, -40000, 900}, angles[3] = {0, 0, 0}, prevOrigin[3] = {50000, -40000, 800};
  // Brush model 4 draws the world's first surface.
  GfxBrushModel table[5]{};
  table[4].surfaceCount = 1;
  R_SetBrushModels(table, 5);
  R_AddBrushModelToScene(4, origin, angles, prevOrigin, angles, 12, 0);
  ASSERT_EQ(R_GetSceneBrushCount(), 1u);
  R_GetSceneEntVisBytes(0)[12] = 1;
  GfxSceneEntRecord record{};
  record.viewInfo = &view_;
  record.brushCount = 1;
  const uint32_t before0 = listCount(0);
  R_MergeSceneEntVisibility(0, &record);
  R_AddSceneEntSurfacesCamera(&record);
  R_SetBrushModels(nullptr, 0);
  EXPECT_FLOAT_EQ(g_probePoint[0], 50000.0f);
  EXPECT_FLOAT_EQ(g_probePoint[2], 900.0f);
  ASSERT_EQ(listCount(0), before0 + 1);
  const DrawSurf& d = R_GetSceneSurfaceList(R_SceneListForCameraRegion(0))[before0];
  EXPECT_EQ((d.fields >> 16) & 0xFF, 9u) << "the probe goes into the surface's probe bits";
}

TEST_F(SceneEntListsTest, ShadowCastersByViewKindWithoutNoShadowDynamicModels) {
  R_GetSceneEntVisBytes(1)[SEEN] = 1;
  R_GetSceneEntVisBytes(2)[UNSEEN] = 1;
  R_GetSceneEntVisBytes(5)[UNLIT] = 1;  // spot shadow view 1
  const RModelSurfaceInput dynSurface{&g_opaque, MODEL_SURF_KIND_HIDDEN - 1, 40, 0xFFFF, false};
  const RDynModelDrawEntry dyn[2] = {{0, 0, {0, 0, 40}, &dynSurface, 1},
                                     {1, R_DYN_MODEL_NO_SHADOW, {0, 0, 40}, &dynSurface, 1}};
  R_GetDynModelVisBytes(1)[0] = 1;
  R_GetDynModelVisBytes(1)[1] = 1;
  const RDynModelDrawList dynList{dyn, 2};
  std::vector<DrawSurf> storage(3 * 16);
  RShadowCasterList lists[3] = {{storage.data(), 16, 0}, {storage.data() + 16, 16, 0}, {storage.data() + 32, 16, 0}};
  // The partitions read the bytes the merge made of the marks (scene
  // models 0 and 2 are SEEN's and UNSEEN's); the entities' own marks of
  // those kinds are not theirs.
  R_GetSceneEntVisBytes(3)[SEEN] = 1;
  R_GetSceneDObjVis(1)[0] = 1;
  R_GetSceneDObjVis(2)[2] = 1;
  R_AddSunPartitionCasters(lists, 3, &dynList);
  // Kind 1: the seen model's two surfaces and the dynamic model that casts.
  EXPECT_EQ(lists[0].count, 3u);
  EXPECT_EQ(lists[1].count, 2u);
  EXPECT_EQ(lists[2].count, 0u);
  RShadowCasterList spot{storage.data(), 16, 0};
  R_AddSpotShadowCasters(1, 0, &spot, &dynList);
  EXPECT_EQ(spot.count, 2u);
  // A full list keeps what fits.
  RShadowCasterList small{storage.data(), 1, 0};
  R_AddSpotShadowCasters(1, 0, &small, nullptr);
  EXPECT_EQ(small.count, 1u);
}

// What the model code answers the shadow's pose: one bone, a pose unless
// told to fail, and the pose hold counted.
struct PoseServices {
  static inline int uses = 0, releases = 0, computes = 0;
  static inline bool fail = false;
  static inline float pose[8] = {0, 0, 0, 1, 0, 0, 0, 1};
};
const RModelServices SHADOW_POSE_SERVICES{
    [](const DObj*, uint32_t* mask) {
      std::memset(mask, 0, sizeof(uint32_t) * R_MODEL_BONE_MASK_WORDS);
      mask[0] = 0x80000000u;
    },
    [](const DObj*) { return 1; },
    [](const DObj*, float* boxes) { std::memset(boxes, 0, 6 * sizeof(float)); },
    [](DObj*) {},
    [](DObj*) {},
    [](DObj*, uint32_t*) -> const float* {
      ++PoseServices::computes;
      return PoseServices::fail ? nullptr : PoseServices::pose;
    },
    [](const DObj*, const uint32_t*) -> const float* { return nullptr; },
    [](DObj*) { ++PoseServices::uses; },
    [](DObj*) { ++PoseServices::releases; },
    nullptr,
    nullptr,
    nullptr};

// A model only spot shadow 0 sees has no pose when its casters are added:
// the shadow poses it (holding the pose through the model code's hooks),
// describes it and adds its surfaces; once described it is not posed
// again; a pose that cannot be computed hands the model back and adds
// nothing.
TEST_F(SceneEntListsTest, ASpotShadowPosesAndDescribesAModelNothingElseSaw) {
  constexpr int32_t SHADOW_ONLY = 8, FAILS = 9;
  const float at[2][3] = {{0, 300, 0}, {0, -300, 0}};
  const int32_t ents[2] = {SHADOW_ONLY, FAILS};
  for (int i = 0; i < 2; ++i) {
    std::memcpy(g_pos[ents[i]], at[i], sizeof(at[i]));
    R_AddDObjToScene(reinterpret_cast<const DObj*>(&g_fakeDObj[3]), nullptr, ents[i], RF_ALWAYS_SCENE_DOBJ, at[i],
                     0.0f, 0);
    R_GetSceneDObjs()[3 + i].lods[0] = 0;
  }
  ASSERT_EQ(R_GetSceneDObjCount(), 5u);
  R_SetModelServices(&SHADOW_POSE_SERVICES);
  PoseServices::uses = PoseServices::releases = PoseServices::computes = 0;
  PoseServices::fail = false;
  R_GetSceneEntVisBytes(4)[SHADOW_ONLY] = 1;
  std::vector<DrawSurf> storage(16);
  RShadowCasterList spot{storage.data(), 16, 0};
  ASSERT_EQ(R_GetSceneDObjStateWord(3)->load(), R_DOBJ_STATE_NONE);
  R_AddSpotShadowCasters(0, 0, &spot, nullptr);
  EXPECT_EQ(R_GetSceneDObjStateWord(3)->load(), R_DOBJ_STATE_DESCRIBED + 2);
  EXPECT_EQ(spot.count, 2u) << "its two surfaces";
  EXPECT_EQ(PoseServices::computes, 1);
  EXPECT_EQ(PoseServices::uses, 1);
  EXPECT_EQ(PoseServices::releases, 1) << "the hold is given back";
  // The model at its place: the pose in the entity's placement.
  EXPECT_FLOAT_EQ(R_GetSceneDObjPose(3)[5], 300.0f);

  RShadowCasterList again{storage.data(), 16, 0};
  R_AddSpotShadowCasters(0, 0, &again, nullptr);
  EXPECT_EQ(again.count, 2u);
  EXPECT_EQ(PoseServices::computes, 1) << "posed once a frame";

  PoseServices::fail = true;
  PoseServices::uses = PoseServices::releases = 0;
  R_GetSceneEntVisBytes(4)[FAILS] = 1;
  RShadowCasterList failing{storage.data(), 16, 0};
  R_AddSpotShadowCasters(0, 0, &failing, nullptr);
  EXPECT_EQ(R_GetSceneDObjStateWord(4)->load(), R_SKIN_STATE_NO_POSE);
  EXPECT_EQ(failing.count, 2u) << "only the model described before";
  EXPECT_EQ(PoseServices::uses, 0);
  EXPECT_EQ(PoseServices::releases, 1) << "the model is handed back";
  R_SetModelServices(nullptr);
}

// A model another thread is posing when the spot shadow reaches it: the
// shadow waits for that thread's description and adds its surfaces, rather
// than reading a model with no records yet.
TEST_F(SceneEntListsTest, ASpotShadowWaitsForTheDescriptionAnotherThreadIsMaking) {
  constexpr int32_t ENT = 8;
  const float at[3] = {0, 300, 0};
  std::memcpy(g_pos[ENT], at, sizeof(at));
  R_AddDObjToScene(reinterpret_cast<const DObj*>(&g_fakeDObj[3]), nullptr, ENT, RF_ALWAYS_SCENE_DOBJ, at, 0.0f, 0);
  R_GetSceneDObjs()[3].lods[0] = 0;
  R_SetModelServices(&SHADOW_POSE_SERVICES);
  PoseServices::computes = 0;
  R_GetSceneEntVisBytes(4)[ENT] = 1;
  std::atomic<uint32_t>* word = R_GetSceneDObjStateWord(3);
  // The other caller holds the pose guard.
  word->store(R_DOBJ_STATE_POSING);
  std::atomic<bool> started{false};
  std::thread poser([&] {
    started.store(true);
    ShimClock_SleepReal(20);
    static const float pose[8] = {0, 0, 0, 1, 0, 300, 0, 1};
    word->store(R_DOBJ_STATE_POSED, std::memory_order_release);
    R_DescribeSceneDObj(3, pose);
  });
  while (!started.load()) ShimClock_SleepReal(0);
  std::vector<DrawSurf> storage(16);
  RShadowCasterList spot{storage.data(), 16, 0};
  R_AddSpotShadowCasters(0, 0, &spot, nullptr);
  poser.join();
  EXPECT_EQ(word->load(), R_DOBJ_STATE_DESCRIBED + 2);
  EXPECT_EQ(spot.count, 2u) << "the surfaces of the other thread's description";
  EXPECT_EQ(PoseServices::computes, 0) << "the shadow posed nothing itself";
  R_SetModelServices(nullptr);
}

}  // namespace
