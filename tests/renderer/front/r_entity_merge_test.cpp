// The merge of the per-entity marks into per-scene-entity bytes, the
// brushes' draw records, the closest-use tables, effect models and the
// dynamic-entity draw lists, over a small test world with one brush model.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <vector>

#include "core/dvars/dvar.h"
#include "platform/win/sys_threads.h"
#include "renderer/back/material/r_model_services.h"
#include "renderer/back/model/r_model_surface_records.h"
#include "renderer/front/r_brush_models.h"
#include "renderer/front/r_cells_static.h"
#include "renderer/front/r_drawsurf.h"
#include "renderer/front/r_dvars.h"
#include "renderer/front/r_entity_cells.h"
#include "renderer/front/r_entity_merge.h"
#include "renderer/front/r_entity_vis.h"
#include "renderer/front/r_frustum.h"
#include "renderer/front/r_model_surfs.h"
#include "renderer/front/r_scene.h"
#include "renderer/front/r_scene_ent.h"
#include "renderer/front/r_scene_ent_lists.h"
#include "renderer/front/r_scene_services.h"
#include "renderer/front/r_subdiv.h"
#include "renderer/front/r_xmodel_surfs.h"
#include "renderer/r_public.h"
#include "script/scr_stringlist.h"
#include "test_world.h"

namespace {

// Stands in for the opaque DObj. The tests pass its address cast to DObj*, and only the numModels
// hook casts it back, so nothing else may look inside the pointer.
struct FakeDObj {
  int32_t models = 2;
};

// Zeroed static storage handed out wherever a hook has to name an XModel. Every fake model is this
// same object, so the tests tell models apart by entity or list index and not by pointer.
alignas(16) unsigned char g_fakeModel[0x400];
// Position of each entity, indexed by entity number in the placement hook without a range check,
// so the tests must keep entity numbers below 64.
float g_at[64][3];

// Gives the scene code fixed answers in place of the animation and client code. The constants
// matter to the expectations further down, so changing one means recomputing the numbers in the
// tests that rest on it.
void installHooks() {
  RSceneDObjHooks d{};
  d.numModels = [](const DObj* o) { return reinterpret_cast<const FakeDObj*>(o)->models; };
  d.model = [](const DObj*, int32_t) { return reinterpret_cast<const XModel*>(&g_fakeModel); };
  d.hasTree = [](const DObj*) { return false; };
  d.hasPhysics = [](const DObj*) { return false; };
  d.radius = [](const DObj*) { return 4.0f; };
  d.fadeFlag = [](const DObj*) -> uint8_t { return 0; };
  d.fadeValue = [](const DObj*) { return 1.0f; };
  d.hasHeadFlag = [](const DObj*) { return false; };
  d.registerMaterialOverrides = [](const DObj*) {};
  d.bounds = [](const DObj*, float* box) { std::memset(box, 0, 6 * sizeof(float)); };
  // Effect models multiply this by their placement's scale: 5 with a scale of 2 gives the radius
  // of 10 expected further down.
  d.modelRadius = [](const XModel*) { return 5.0f; };
  d.modelLod = [](const XModel*, float, float) { return 0; };
  d.lowerStreamingDistance = [](const XModel*, float) {};
  // Every model reports index 7, which is why the closest-use checks below all read entry 7.
  d.modelIndex = [](const XModel*) -> uint32_t { return 7; };
  R_SetSceneDObjHooks(&d);
  RSceneClientHooks c{};
  // The previous placement equals the current one and all angles are zero, so no entity added
  // through this hook moves or turns between frames.
  c.placement = [](const void*, int32_t e, float* origin, float* angles, float* prevOrigin, float* prevAngles) {
    std::memcpy(origin, g_at[e], sizeof(g_at[e]));
    std::memcpy(prevOrigin, g_at[e], sizeof(g_at[e]));
    std::memset(angles, 0, 3 * sizeof(float));
    std::memset(prevAngles, 0, 3 * sizeof(float));
  };
  c.headQuat = [](const void*, int32_t, const DObj*, float*) { return false; };
  c.setOutsideCells = [](int32_t, int32_t, bool) {};
  R_SetSceneClientHooks(&c);
}

// One brush model besides the world's own, plus four dynamic brushes and four dynamic models. The
// tests index the dynamic visibility bytes up to 3, so these counts must not drop below 4.
TestWorldShape worldShape() {
  TestWorldShape s;
  s.brushModelBoxes.push_back({-4.0f, -4.0f, 0.0f, 4.0f, 4.0f, 8.0f});
  s.dynBrushes = 4;
  s.dynModels = 4;
  return s;
}

constexpr uint32_t BRUSH = 1;  // the world's one brush model past its own

// Builds the whole front-end state anew for each test: world, cell visibility, brush models, scene
// buffers and hooks. A test then adds entities, writes their visibility bytes by hand in place of
// the cell jobs, and calls merge().
class EntityMergeTest : public ::testing::Test {
 protected:
  // Order matters here: the dvars are registered before any is set by name, and the world passes
  // its check before it is installed and the cell visibility is sized from it.
  void SetUp() override {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
    ScrString_Init();
    Dvar_Init();
    R_RegisterDvars();
    Dvar_SetIntByName("r_delayAddSceneModels", 0);
    Dvar_SetIntByName("r_mbEnable", 0);
    char error[160];
    ASSERT_TRUE(R_CheckWorld(world_.front(), error, sizeof(error))) << error;
    R_SetWorld(world_.front());
    R_SizeCellVisibility(world_.front());
    R_SetBrushModels(world_.brushModels().data(), uint32_t(world_.brushModels().size()));
    R_InitSceneBuffers(nullptr);
    installHooks();
    R_ResetSceneEntities();
    R_ClearFrustums();
    R_ClearFrameVisibility();
    R_BeginDObjSurfaceFrame(1);
    std::memset(g_at, 0, sizeof(g_at));
    view_ = GfxViewInfo{};
  }
  // Takes away the sources and hooks before the buffers and the world go, so that no test inherits
  // a callback or a world pointer from the one before it.
  void TearDown() override {
    R_ResetSceneEntities();
    R_ClearFrustums();
    R_SetDynEntSource(nullptr);
    R_SetSceneDObjHooks(nullptr);
    R_SetSceneClientHooks(nullptr);
    R_FreeSceneBuffers();
    R_SetBrushModels(nullptr, 0);
    R_SizeCellVisibility(nullptr);
    R_SetWorld(nullptr);
    Dvar_Shutdown();
  }
  // Takes the scene counts at the moment of the call, so it has to run after the entities are
  // added; a record built earlier would leave them out of the merge.
  GfxSceneEntRecord record() {
    GfxSceneEntRecord r{};
    r.viewInfo = &view_;
    r.dobjCount = R_GetSceneDObjCount();
    r.modelCount = R_GetSceneModelCount();
    r.brushCount = R_GetSceneBrushCount();
    return r;
  }
  void merge() {
    GfxSceneEntRecord r = record();
    R_MergeSceneEntVisibility(0, &r);
  }
  // One bit per entity in 32-bit words: entity 40 is bit 8 of word 1.
  static bool culled(uint32_t e) { return (R_GetSceneEntCulledBits()[e / 32] >> (e % 32)) & 1u; }

  TestWorld world_{worldShape()};
  GfxViewInfo view_{};
};

// A cell of the test world around the origin: the box links into it.
const float IN_CELL_BOX[6] = {0.0f, 0.0f, 4.0f, 4.0f, 4.0f, 4.0f};

// Runs one brush through the combinations of link state, mark and flags. Without a link no cell
// could have found the entity, so a missing mark counts as visible; with a link the same missing
// mark means that no visible cell reached it.
TEST_F(EntityMergeTest, BrushCameraBytesFromMarksLinksAndSpecialBits) {
  struct Case {
    const char* what;
    bool linked;
    uint32_t flags;
    uint8_t mark;  // the cell jobs' byte of view kinds 0-3
    uint8_t expected;
  };
  const Case cases[] = {
      {"unlinked and unmarked: visible by default", false, 0, R_ENTITY_VIS_NONE, 1},
      {"unlinked but outside the frustum", false, 0, R_ENTITY_VIS_OUTSIDE, R_ENTITY_VIS_OUTSIDE},
      {"linked and no visible cell found it", true, 0, R_ENTITY_VIS_NONE, 0},
      {"linked and seen through a cell", true, 0, R_ENTITY_VIS_SEEN, 1},
      {"linked with a special bit: visible by default", true, 0x2, R_ENTITY_VIS_NONE, 1},
  };
  Dvar_SetBoolByName("r_hudOutlineEnable", true);
  const float origin[3] = {0.0f, 0.0f, 0.0f};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    R_ClearScene();
    R_ClearEntityVisibility();
    // The closest use is only ever compared with FLT_MAX below, so a value lowered by an earlier
    // visible case would make the next hidden case fail without this reset.
    R_ResetClosestUse();
    const int32_t e = 30;
    R_UnlinkEntity(0, e);
    if (c.linked) R_LinkEntityBox(0, e, IN_CELL_BOX);
    ASSERT_EQ(R_IsEntityLinked(0, e), c.linked);
    // The camera and its three sun partitions alike.
    for (int32_t k = 0; k < 4; ++k) R_GetSceneEntVisBytes(k)[e] = c.mark;
    R_AddBrushModelToScene(BRUSH, origin, nullptr, nullptr, nullptr, e, c.flags);
    ASSERT_EQ(R_GetSceneBrushCount(), 1u);
    merge();
    EXPECT_EQ(R_GetSceneBrushVis(0)[0], c.expected);
    // Only a byte of exactly 1 counts as visible. The outside mark survives the merge in the byte,
    // yet the query must answer false for it.
    EXPECT_EQ(R_IsSceneBrushVisible(0, 0), c.expected == 1);
    // A visible brush has its draw record: one record a surface of its own.
    if (c.expected == 1) {
      const GfxBrushDrawSurface* s = R_GetBrushDrawSurfaces(R_GetSceneBrushes()[0].firstSurfaceRecord);
      ASSERT_NE(s, nullptr);
      // The record points into the world's own surface array, starting at the brush model's first
      // surface, and is not a copy of the surface.
      EXPECT_EQ(s[0].surface, world_.front()->surfaces + world_.brushModels()[BRUSH].firstSurface);
      EXPECT_LT(R_GetBrushModelClosestUse(BRUSH), FLT_MAX);
    } else {
      EXPECT_EQ(R_GetBrushModelClosestUse(BRUSH), FLT_MAX) << "only visible brushes are considered";
    }
    // The link is not part of what R_ClearScene is relied on to undo, so each case removes its
    // own.
    R_UnlinkEntity(0, e);
  }
}

// A sun partition refuses an entity when any of its excluded bits is set in the entity's render
// flags, even if the cell marks say it was seen. The camera's record and a spot shadow view given
// the same mark keep it.
TEST_F(EntityMergeTest, SunPartitionsNeverSeeShadowExcludedEntities) {
  // Record 1 (the first partition) sees everything but excludes 0x1040.
  GfxViewParms parms{};
  // The plane keeps points with x + 1000000 above zero, which holds for everything near the
  // origin, so only the flags can hide the entity here.
  const DpvsPlane everything{{1.0f, 0.0f, 0.0f}, 1.0e6f};
  R_SetPartitionFrustum(&parms, &everything, 1, 0, 0);
  struct Case {
    const char* what;
    uint32_t flags;
    uint8_t partitionByte;
  };
  // 0x1040 is 0x1000 and 0x40 together. Each bit is tried alone to show that one of them is
  // enough.
  const Case cases[] = {
      {"no exclusion bits", 0, 1},
      {"bit 0x40", 0x40, 0},
      {"bit 0x1000", 0x1000, 0},
  };
  FakeDObj f;
  const float lighting[3] = {};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    R_ClearScene();
    R_BeginDObjSurfaceFrame(2);
    R_ClearEntityVisibility();
    const int32_t e = 12;
    R_LinkEntityBox(0, e, IN_CELL_BOX);
    // RF_ALWAYS_SCENE_DOBJ makes the entity land in the scene DObj list, which the following count
    // and pose calls depend on.
    R_AddDObjToSceneNow(reinterpret_cast<const DObj*>(&f), nullptr, e, RF_ALWAYS_SCENE_DOBJ | c.flags, lighting, 0.0f,
                        0);
    ASSERT_EQ(R_GetSceneDObjCount(), 1u);
    // The merge shows only DObjs whose pose is done, so the pose is claimed and then marked as
    // posed before merge() runs. Without these two calls every byte below would be 0.
    ASSERT_TRUE(R_ClaimSceneDObjPose(0));
    R_MarkSceneDObjPosed(0);
    R_GetSceneEntVisBytes(0)[e] = R_ENTITY_VIS_SEEN;
    R_GetSceneEntVisBytes(1)[e] = R_ENTITY_VIS_SEEN;
    R_GetSceneEntVisBytes(5)[e] = R_ENTITY_VIS_SEEN;  // a spot shadow view: copied as it is
    merge();
    EXPECT_EQ(R_GetSceneDObjVis(0)[0], 1) << "record 0 excludes nothing";
    EXPECT_EQ(R_GetSceneDObjVis(1)[0], c.partitionByte);
    EXPECT_EQ(R_GetSceneDObjVis(5)[0], 1);
    // A linked, seen DObj's models were considered for streaming.
    EXPECT_LT(R_GetXModelClosestUse(7), FLT_MAX);
    R_UnlinkEntity(0, e);
  }
}

// Same seen mark as a visible DObj, but the pose is never claimed or marked as done. The merge
// must hide it and also leave its models out of the streaming distances.
TEST_F(EntityMergeTest, AnUnposedDObjIsNeverVisible) {
  FakeDObj f;
  const float lighting[3] = {};
  R_AddDObjToSceneNow(reinterpret_cast<const DObj*>(&f), nullptr, 3, RF_ALWAYS_SCENE_DOBJ, lighting, 0.0f, 0);
  R_GetSceneEntVisBytes(0)[3] = R_ENTITY_VIS_SEEN;
  merge();
  EXPECT_EQ(R_GetSceneDObjVis(0)[0], 0) << "state word 0: no pose, nothing to draw";
  EXPECT_EQ(R_GetXModelClosestUse(7), FLT_MAX);
}

// This brush is unlinked and unmarked, so by default it would be visible. The only thing that can
// hide it is the failed reservation of its draw records.
TEST_F(EntityMergeTest, SceneSurfaceBufferExhaustionDropsTheBrushAndMarksItCulled) {
  const float origin[3] = {0.0f, 0.0f, 0.0f};
  const int32_t e = 40;
  R_AddBrushModelToScene(BRUSH, origin, nullptr, nullptr, nullptr, e, 0);
  uint32_t start = 0;
  // Room for less than the brush's pose and five surface records.
  ASSERT_NE(R_ReserveSceneSurfaceBytes(R_MAX_SCENE_SURFS_SIZE - 64, &start), nullptr);
  // The bit has to start clear, or the check after the merge would not show that the merge set it.
  ASSERT_FALSE(culled(e));
  merge();
  EXPECT_EQ(R_GetSceneBrushVis(0)[0], 0);
  EXPECT_TRUE(culled(e));
}

// Builds the records directly, without a merge, to check their layout: one pose, an optional
// previous pose, then one record for each surface.
TEST_F(EntityMergeTest, BrushDrawRecordsPointAtTheBrushSurfacesAndPoses) {
  const GfxBrushModel* brush = R_GetBrushModel(BRUSH);
  ASSERT_NE(brush, nullptr);
  ASSERT_EQ(brush->surfaceCount, 5u);
  // The two poses differ only in z, 30 now and 20 before, so a mix-up of the pointers shows in a
  // single comparison.
  const GfxBrushDrawPose pose{{0.0f, 0.0f, 0.0f, 1.0f}, {10.0f, 20.0f, 30.0f}};
  const GfxBrushDrawPose before{{0.0f, 0.0f, 0.0f, 1.0f}, {10.0f, 20.0f, 20.0f}};
  // An odd cursor: the records still land on 8-byte boundaries.
  uint32_t start = 0;
  // 12 is not a multiple of 8, so the next block cannot start right at the cursor; the nearest
  // 8-byte boundary is 16.
  ASSERT_NE(R_ReserveSceneSurfaceBytes(12, &start), nullptr);
  // The cast gives both list entries the same pointer type; a bare nullptr would leave the braced
  // list without a single type to deduce.
  for (const GfxBrushDrawPose* previous : {&before, static_cast<const GfxBrushDrawPose*>(nullptr)}) {
    SCOPED_TRACE(previous ? "with a previous pose" : "without");
    uint16_t offset = 0;
    ASSERT_TRUE(R_AddBrushDrawRecord(&offset, brush, &pose, previous));
    const GfxBrushDrawSurface* s = R_GetBrushDrawSurfaces(offset);
    ASSERT_NE(s, nullptr);
    for (uint32_t k = 0; k < brush->surfaceCount; ++k) {
      EXPECT_EQ(s[k].surface, world_.front()->surfaces + brush->firstSurface + k);
      // All surfaces of a brush share one stored pose, so the pointers must be equal and not
      // merely the values.
      ASSERT_EQ(s[k].pose, s[0].pose);
      EXPECT_EQ(s[k].previousPose, s[0].previousPose);
    }
    EXPECT_FLOAT_EQ(s[0].pose->origin[2], 30.0f);
    // The current pose sits directly in front of the first surface record, R_BRUSH_POSE_BYTES
    // before it, whether or not a previous pose was given.
    EXPECT_EQ(reinterpret_cast<const unsigned char*>(s[0].pose) + R_BRUSH_POSE_BYTES,
              reinterpret_cast<const unsigned char*>(s));
    if (previous) {
      ASSERT_NE(s[0].previousPose, nullptr);
      EXPECT_FLOAT_EQ(s[0].previousPose->origin[2], 20.0f);
    } else {
      EXPECT_EQ(s[0].previousPose, nullptr);
    }
  }
  // A brush model whose run lies outside the world's surfaces has none.
  GfxBrushModel stray = *brush;
  // The first index past the world's surfaces. The rest of the copy stays valid, so the run's
  // position is the only reason to refuse it.
  stray.firstSurface = world_.front()->surfaceCount;
  uint16_t offset = 0;
  EXPECT_FALSE(R_AddBrushDrawRecord(&offset, &stray, &pose, nullptr));
}

// The check covers the end of the surface run, the sign of the half sizes, a null table and the
// number of models.
TEST_F(EntityMergeTest, TheLoadRefusesBrushModelsPastTheSurfaces) {
  GfxBrushModel b{};
  b.firstSurface = 10;
  b.surfaceCount = 6;
  char error[128] = "";
  // The run covers surfaces 10 to 15, so its end is 16: it just fits a world of 16 surfaces and is
  // one too long for a world of 15.
  EXPECT_TRUE(R_CheckBrushModels(&b, 1, 16, error, sizeof(error)));
  EXPECT_FALSE(R_CheckBrushModels(&b, 1, 15, error, sizeof(error)));
  EXPECT_NE(std::strstr(error, "brush model 0"), nullptr) << error;
  // Shortens the run to end at 11, well inside 16, so that the negative half size is the only
  // reason for the refusal.
  b.surfaceCount = 1;
  b.localHalfSize[1] = -1.0f;
  EXPECT_FALSE(R_CheckBrushModels(&b, 1, 16, error, sizeof(error)));
  EXPECT_FALSE(R_CheckBrushModels(nullptr, 2, 16, error, sizeof(error)));
  EXPECT_FALSE(R_CheckBrushModels(&b, R_MAX_BRUSH_MODELS + 1, 16, error, sizeof(error)));
}

// An effect model is culled when it is added, not by the merge. One outside every record takes no
// scene slot but still lowers its closest use, so its streaming distance is kept up while it is
// out of sight.
TEST_F(EntityMergeTest, EffectModelsOutsideEveryRecordOnlyLowerTheirClosestUse) {
  // Records that keep x >= 0 only.
  CullFrustum records[CULL_FRUSTUMS_PER_VIEW]{};
  for (CullFrustum& r : records) {
    r.planes[0] = DpvsPlane{{1.0f, 0.0f, 0.0f}, 0.0f};
    r.planeCount = 1;
  }
  R_SetFxModelViewFrustums(records);
  const XModel* model = reinterpret_cast<const XModel*>(&g_fakeModel);
  // The values run from 1 to 11 without a repeat, so each constant checked below can be traced to
  // one input.
  const float a[3] = {1, 2, 3}, b[4] = {4, 5, 6, 7}, c[4] = {8, 9, 10, 11};
  // The model radius 5 times the scale 2 gives 10, so the sphere reaches only x = -90 and stays
  // outside the plane x >= 0. The second placement at x = 100 is well inside.
  const GfxFxModelPlacement behind{{0, 0, 0, 1}, {-100.0f, 0.0f, 0.0f}, 2.0f};
  R_AddEffectModel(model, &behind, 0, nullptr, a, b, c, nullptr);
  EXPECT_EQ(R_GetSceneModelCount(), 0u);
  EXPECT_LT(R_GetEffectModelClosestUse(7), FLT_MAX);
  const GfxFxModelPlacement ahead{{0, 0, 0, 1}, {100.0f, 0.0f, 8.0f}, 2.0f};
  R_AddEffectModel(model, &ahead, R_EFFECT_OWN_LIGHTING, nullptr, a, b, c, nullptr);
  ASSERT_EQ(R_GetSceneModelCount(), 1u);
  const GfxSceneModel& m = R_GetSceneModels()[0];
  // Effect models belong to no entity and carry the reserved number, so the per-entity marks
  // cannot apply to them.
  EXPECT_EQ(R_SceneEntityNum(m.packed), uint32_t(R_GetSceneBufferParms().noEntityNum));
  EXPECT_FLOAT_EQ(m.radius, 10.0f);
  // The placement stands at z = 8, and 8 + 4 = 12.
  EXPECT_FLOAT_EQ(m.lightingOrigin[2], 12.0f) << "the placement raised by 4 units";
  EXPECT_EQ(m.viewVisible[0], 1);
  const uint32_t constants = R_SceneConstantsIndex(m.packed);
  ASSERT_GT(constants, 0u);
  const GfxSpecialModelConstants& k = R_GetSpecialModelConstants()[constants];
  // The first array fills backend[0] to backend[2] and the second fills backend[4] to backend[7],
  // so index 7 holds the second array's last value, 7. The third array goes to headQuat.
  EXPECT_FLOAT_EQ(k.backend[2], 3.0f);
  EXPECT_FLOAT_EQ(k.backend[7], 7.0f);
  EXPECT_FLOAT_EQ(k.headQuat[3], 11.0f);
  // The merge keeps an effect model's own view answers.
  merge();
  EXPECT_TRUE(R_IsSceneModelVisible(0, 0));
  // TearDown has no call for these frustums, so the test clears them itself.
  R_SetFxModelViewFrustums(nullptr);
}

// A dynamic brush needs both a set visibility byte and a brush model behind it. The source answers
// -1 for every index but 2, so the seen brush 1 gets no entry.
TEST_F(EntityMergeTest, DynamicBrushesSeenGetDrawEntries) {
  static const RDynEntSource source{[](uint32_t, float*) { return false; },
                                    [](uint32_t b) { return b == 2 ? int32_t(BRUSH) : -1; }, nullptr};
  R_SetDynEntSource(&source);
  uint8_t* vis = R_GetDynBrushVisBytes(0);
  ASSERT_NE(vis, nullptr);
  vis[1] = 1;  // no brush model: skipped
  vis[2] = 1;
  GfxSceneEntRecord out{};
  R_BuildDynEntDrawLists(&view_, &out);
  ASSERT_EQ(out.dynBrushCount, 1u);
  EXPECT_EQ(R_GetDynBrushDrawList()[0].dynBrush, 2u);
  const GfxBrushDrawSurface* s = R_GetBrushDrawSurfaces(R_GetDynBrushDrawList()[0].surfaceOffset);
  ASSERT_NE(s, nullptr);
  // The list is built without a previous pose for dynamic brushes, so the records hold null there.
  EXPECT_EQ(s[0].previousPose, nullptr);
  EXPECT_EQ(*R_GetDynBrushDrawCount(), 1u);
}

// The sphere callback decides whether a dynamic model is listed; the model callback only adds its
// streaming distance. Model 2 answers the first but not the second and is still listed, while
// model 3 fails the first and loses its byte.
TEST_F(EntityMergeTest, DynamicModelsSeenGetDrawEntriesAndTheirClosestUse) {
  static const RDynEntSource source{
      [](uint32_t d, float* sphere) {
        sphere[0] = sphere[1] = sphere[2] = 0.0f;
        sphere[3] = 4.0f;
        return d != 3;  // 3 has no pose
      },
      [](uint32_t) { return -1; },
      [](uint32_t d, const XModel** model, float* origin, float* quat) {
        *model = reinterpret_cast<const XModel*>(&g_fakeModel);
        origin[0] = 50.0f;
        origin[1] = origin[2] = 0.0f;
        quat[0] = quat[1] = quat[2] = 0.0f;
        quat[3] = 1.0f;
        // Only model 1 gives a placement, so the lowered closest use at the end comes from it
        // alone.
        return d == 1;
      }};
  R_SetDynEntSource(&source);
  uint8_t* vis = R_GetDynModelVisBytes(0);
  ASSERT_NE(vis, nullptr);
  vis[1] = vis[2] = vis[3] = 1;
  GfxSceneEntRecord out{};
  R_BuildDynEntDrawLists(&view_, &out);
  ASSERT_EQ(out.dynModelCount, 2u);
  EXPECT_EQ(R_GetDynModelDrawList()[0].dynModel, 1u);
  EXPECT_EQ(R_GetDynModelDrawList()[1].dynModel, 2u);
  EXPECT_EQ(vis[3], 0) << "a model without a pose leaves the view";
  EXPECT_LT(R_GetXModelClosestUse(7), FLT_MAX) << "the posed model was considered for streaming";
}

// A model of two surfaces at level 0, as the records and the animation
// code's level tables give it: two rigid records, two described materials.
std::vector<unsigned char> g_modelSurfaces(2 * R_XSURFACE_BYTES, 0);
// Only the draw template is filled in. The sorted index is the sole difference between the two
// materials built from this.
RModelSurfaceMaterial lodMaterial(uint32_t sortedIndex) {
  RModelSurfaceMaterial m{};
  m.drawTemplate = R_BuildMaterialDrawSurf(sortedIndex, 4, 0, 1);
  return m;
}
// Must stay above g_lodSurfaces, which takes the addresses of these entries. The tests compare
// those addresses to prove that a surface carries the material of its level.
const RModelSurfaceMaterial g_lodMaterials[2] = {lodMaterial(12), lodMaterial(13)};
RDObjSurface lodSurface(const RModelSurfaceMaterial* m) {
  RDObjSurface s{};
  s.material = m;
  return s;
}
const RDObjSurface g_lodSurfaces[2] = {lodSurface(&g_lodMaterials[0]), lodSurface(&g_lodMaterials[1])};

// Installs the two-surface model for one scope and puts the previous services back at its end. Its
// services member is what gets installed, so the object has to live as long as any call that may
// reach the hooks.
struct TwoSurfaceModel {
  TwoSurfaceModel() {
    // Has to be read before the new services are set, or the destructor would restore this
    // object's own table.
    before = R_GetModelServices();
    services.lodSurfaces = [](const XModel*, const XSurface** out, int32_t) {
      *out = reinterpret_cast<const XSurface*>(g_modelSurfaces.data());
      return 2;
    };
    R_SetModelServices(&services);
    // Answers for level 0 only and reports failure for any other, matching the modelLod hook,
    // which picks level 0 at every distance.
    static const RModelLodSurfaceHooks lods{[](const XModel*, int32_t lod, RDObjModelSurfaces* out) {
      if (lod != 0) return false;
      out->surfaces = g_lodSurfaces;
      out->surfaceCount = 2;
      return true;
    }};
    R_SetModelLodSurfaceHooks(&lods);
  }
  ~TwoSurfaceModel() {
    R_SetModelLodSurfaceHooks(nullptr);
    R_SetModelServices(before);
  }
  RModelServices services{};
  const RModelServices* before = nullptr;
};

// Every index is posed and has a placement at x = 50, so which models are drawn depends on the
// visibility bytes alone.
const RDynEntSource& twoSurfaceDynModels() {
  static const RDynEntSource source{
      [](uint32_t, float* sphere) {
        sphere[0] = 50.0f;
        sphere[1] = sphere[2] = 0.0f;
        sphere[3] = 4.0f;
        return true;
      },
      [](uint32_t) { return -1; },
      [](uint32_t, const XModel** model, float* origin, float* quat) {
        *model = reinterpret_cast<const XModel*>(&g_fakeModel);
        origin[0] = 50.0f;
        origin[1] = origin[2] = 0.0f;
        quat[0] = quat[1] = quat[2] = 0.0f;
        quat[3] = 1.0f;
        return true;
      }};
  return source;
}

// A dynamic model's draw entry holds the header of its level's records;
// its surfaces are those records with the level's materials, and the camera
// lists them in the material's region, the sun's partitions as casters.
TEST_F(EntityMergeTest, DynamicModelDrawEntriesHoldTheirLevelsRecords) {
  // Declared first so that its destructor runs last, after every lookup in the test has used the
  // hooks.
  TwoSurfaceModel model;
  R_SetDynEntSource(&twoSurfaceDynModels());
  R_InitSceneSurfaceLists();
  R_ResetSceneSurfaceListCounts();
  // Some scene data in use before: the header names where this model starts.
  uint32_t start = 0;
  ASSERT_NE(R_ReserveSceneSurfaceBytes(40, &start), nullptr);
  uint8_t* vis = R_GetDynModelVisBytes(0);
  ASSERT_NE(vis, nullptr);
  vis[2] = 1;
  GfxSceneEntRecord out{};
  R_BuildDynEntDrawLists(&view_, &out);
  ASSERT_EQ(out.dynModelCount, 1u);
  GfxModelSurfaceHeader header;
  std::memcpy(&header, R_GetDynModelDrawList()[out.firstDynModel].record, sizeof(header));
  EXPECT_EQ(header.lod, 0);
  // The header counts in 4-byte units: 40 bytes in use put the first record at unit 10.
  EXPECT_EQ(header.firstRecord, 40 / 4);

  RDynModelDrawEntry entry{};
  ASSERT_TRUE(R_GetDynModelDrawSurfaces(out.firstDynModel, &entry));
  EXPECT_EQ(entry.dynEntIndex, 2u);
  EXPECT_EQ(entry.info.lod, 0);
  ASSERT_EQ(entry.surfaceCount, 2);
  for (int32_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(entry.surfaces[i].material, &g_lodMaterials[i]);
    EXPECT_NE(entry.surfaces[i].kind, MODEL_SURF_KIND_HIDDEN);
    // Records lie back to back, so each surface is one record size further on, again in units of 4
    // bytes.
    EXPECT_EQ(entry.surfaces[i].recordIndex, header.firstRecord + i * sizeof(GfxModelSurfaceRecord) / 4);
  }
  EXPECT_FALSE(R_GetDynModelDrawSurfaces(out.firstDynModel + 1, &entry)) << "past the list";

  GfxSceneEntRecord camera = out;
  R_AddSceneEntSurfacesCamera(&camera);
  const int32_t list = R_SceneListForCameraRegion(0);
  ASSERT_EQ(R_GetSceneSurfaceListCount(list), 2u) << "both surfaces in the opaque region";
  // The low 16 bits of a list entry's fields carry the record index, which is how a drawn surface
  // finds its record again.
  EXPECT_EQ(R_GetSceneSurfaceList(list)[0].fields & 0xFFFF, header.firstRecord);

  // The sun's first partition casts it once its byte of that view is 1.
  DrawSurf casts[8];
  // Room for eight casters and none used yet; the calls below add to the count.
  RShadowCasterList partition{casts, 8, 0};
  R_AddSunPartitionCasters(&partition, 1, nullptr);
  EXPECT_EQ(partition.count, 0u) << "not seen by the partition";
  // Byte 1 belongs to the first sun partition, while the camera's byte 0 was set above. The
  // partition reads its own byte, so being seen by the camera did not make the model a caster.
  R_GetDynModelVisBytes(1)[2] = 1;
  R_AddSunPartitionCasters(&partition, 1, nullptr);
  ASSERT_EQ(partition.count, 2u);
  EXPECT_EQ(casts[1].fields & 0xFFFF, header.firstRecord + sizeof(GfxModelSurfaceRecord) / 4);
}

// Records that do not fit the frame's scene data leave the dynamic model
// out of the draw list and of the view.
TEST_F(EntityMergeTest, ADynamicModelWhoseRecordsDoNotFitLeavesTheView) {
  TwoSurfaceModel model;
  R_SetDynEntSource(&twoSurfaceDynModels());
  uint32_t start = 0;
  // Leaves 100 bytes, too few for the model's two records.
  ASSERT_NE(R_ReserveSceneSurfaceBytes(R_MAX_SCENE_SURFS_SIZE - 100, &start), nullptr);
  uint8_t* vis = R_GetDynModelVisBytes(0);
  vis[1] = 1;
  GfxSceneEntRecord out{};
  R_BuildDynEntDrawLists(&view_, &out);
  EXPECT_EQ(out.dynModelCount, 0u);
  EXPECT_EQ(vis[1], 0);
}

// An effect's model keeps the header of its level's records like any scene
// model, so its surfaces are found the same way.
TEST_F(EntityMergeTest, EffectModelsKeepTheirLevelsRecords) {
  TwoSurfaceModel model;
  // With no view frustums set there is nothing to cull against, so the model is added wherever it
  // stands.
  R_SetFxModelViewFrustums(nullptr);
  const GfxFxModelPlacement at{{0, 0, 0, 1}, {8, 16, 32}, 1.0f};
  R_AddEffectModel(reinterpret_cast<const XModel*>(&g_fakeModel), &at, 0, at.origin, nullptr, nullptr, nullptr, nullptr);
  ASSERT_EQ(R_GetSceneModelCount(), 1u);
  RModelSurfaceInfo info{};
  const RModelSurfaceInput* surfs = nullptr;
  ASSERT_EQ(R_GetSceneModelSurfaces(0, &info, &surfs), 2);
  GfxModelSurfaceHeader header;
  // A scene model stores its record header in the reserved bytes, so it is copied out as raw
  // bytes.
  std::memcpy(&header, &R_GetSceneModels()[0].reserved, sizeof(header));
  EXPECT_EQ(surfs[0].recordIndex, header.firstRecord);
  EXPECT_EQ(surfs[1].material, &g_lodMaterials[1]);
  // Without the animation code's level tables a model has no surfaces.
  R_SetModelLodSurfaceHooks(nullptr);
  EXPECT_EQ(R_GetSceneModelSurfaces(0, &info, &surfs), 0);
}

}  // namespace
