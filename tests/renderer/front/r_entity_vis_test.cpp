// Scene-entity visibility marks on the calling thread: the motion-blur
// rule over every anti-aliasing and blur mode, the outside marks of scene
// DObjs, models and brushes against one plane, the frame's clear and the
// single-entity mark.
#include <gtest/gtest.h>

#include <cstring>

#include "core/dvars/dvar.h"
#include "platform/win/sys_threads.h"
#include "renderer/front/r_brush_models.h"
#include "renderer/front/r_dvars.h"
#include "renderer/front/r_entity_cells.h"
#include "renderer/front/r_entity_vis.h"
#include "renderer/front/r_frustum.h"
#include "renderer/front/r_scene.h"
#include "renderer/front/r_scene_ent.h"
#include "renderer/r_public.h"
#include "script/scr_stringlist.h"

namespace {

// Stands in for the opaque DObj behind the hooks. Unlike a constant in the hook, the radius of 10
// lives here and sets where a scene DObj starts to cross the test plane.
struct FakeDObj {
  int32_t models = 1;
  float radius = 10.0f;
};
// Undoes the cast made when a test adds its object, so it is valid only for pointers that began as
// a FakeDObj.
FakeDObj* fake(const DObj* obj) { return reinterpret_cast<FakeDObj*>(const_cast<DObj*>(obj)); }

// Zeroed model bytes: the model code reads its level records.
alignas(16) unsigned char g_fakeModel[0x400];
// Where each entity stands (x) and its yaw, for the placement hook.
float g_x[64];
float g_yaw[64];

// Answers for the animation and client code. The two radii differ on purpose of the cases below:
// 10 from the object for scene DObjs, 5 from modelRadius for scene models.
void installHooks() {
  RSceneDObjHooks d{};
  d.numModels = [](const DObj* o) { return fake(o)->models; };
  d.model = [](const DObj*, int32_t) { return reinterpret_cast<const XModel*>(&g_fakeModel); };
  d.hasTree = [](const DObj*) { return false; };
  d.hasPhysics = [](const DObj*) { return false; };
  d.radius = [](const DObj* o) { return fake(o)->radius; };
  d.fadeFlag = [](const DObj*) -> uint8_t { return 0; };
  d.fadeValue = [](const DObj*) { return 1.0f; };
  d.hasHeadFlag = [](const DObj*) { return false; };
  d.registerMaterialOverrides = [](const DObj*) {};
  d.bounds = [](const DObj*, float* box) { std::memset(box, 0, 6 * sizeof(float)); };
  d.modelRadius = [](const XModel*) { return 5.0f; };
  d.modelLod = [](const XModel*, float, float) { return 0; };
  d.lowerStreamingDistance = [](const XModel*, float) {};
  R_SetSceneDObjHooks(&d);
  RSceneClientHooks c{};
  // Entities stand on the x axis and turn only about the vertical, the second angle. Current and
  // previous placement are equal, and the entity number must stay below 64.
  c.placement = [](const void*, int32_t e, float* origin, float* angles, float* prevOrigin, float* prevAngles) {
    const float at[3] = {g_x[e], 0.0f, 0.0f};
    const float turn[3] = {0.0f, g_yaw[e], 0.0f};
    std::memcpy(origin, at, sizeof(at));
    std::memcpy(prevOrigin, at, sizeof(at));
    std::memcpy(angles, turn, sizeof(turn));
    std::memcpy(prevAngles, turn, sizeof(turn));
  };
  c.headQuat = [](const void*, int32_t, const DObj*, float*) { return false; };
  c.setOutsideCells = [](int32_t, int32_t, bool) {};
  R_SetSceneClientHooks(&c);
}

// Sets up scene buffers, brush models and hooks but no world, since the outside marks need only
// bounds and frustum planes.
class EntityVisTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Models 0-7, each with one surface (one without any is not added).
    GfxBrushModel table[8]{};
    for (GfxBrushModel& b : table) b.surfaceCount = 1;
    R_SetBrushModels(table, 8);
    Sys_InitCriticalSections();
    Sys_InitMainThread();
    ScrString_Init();
    Dvar_Init();
    R_RegisterDvars();
    Dvar_SetIntByName("r_delayAddSceneModels", 0);
    R_InitSceneBuffers(nullptr);
    installHooks();
    R_ResetSceneEntities();
    R_ClearFrustums();
    std::memset(g_x, 0, sizeof(g_x));
    std::memset(g_yaw, 0, sizeof(g_yaw));
    // The buffers have to exist by now, because starting the scene clears the visibility bytes
    // inside them.
    R_BeginScene(0);
    R_ClearScene();
    R_ResetEntityIndexMaps();
  }
  void TearDown() override {
    R_SetBrushModels(nullptr, 0);
    R_ResetSceneEntities();
    R_ClearFrustums();
    R_SetSceneDObjHooks(nullptr);
    R_SetSceneClientHooks(nullptr);
    R_FreeSceneBuffers();
    Dvar_Shutdown();
  }
  // Record 1 of view slot 0 (the first sun partition) keeps x >= 0.
  static void setHalfSpaceRecord() {
    GfxViewParms parms{};
    const DpvsPlane plane{{1.0f, 0.0f, 0.0f}, 0.0f};
    R_SetPartitionFrustum(&parms, &plane, 1, 0, 0);
  }
};

// The rule rewrites just the motion-blur bit. Anti-aliasing modes 3 to 5 set it whatever else is
// chosen; otherwise a zero limit or mode 0 clears it, mode 1 keeps the caller's bit, mode 2 sets
// it and mode 3 inverts it.
TEST_F(EntityVisTest, MotionBlurRuleOverEveryMode) {
  struct Case {
    const char* what;
    int32_t postAA, mbLimit, mbEnable;
    uint32_t callerBit;
    bool velocity;
  };
  const Case cases[] = {
      {"no AA, blur off", 0, 2, 0, RF_MOTION_BLUR, false},
      {"script-enabled ents keep the caller's bit", 0, 2, 1, RF_MOTION_BLUR, true},
      {"script-enabled ents, caller without", 0, 2, 1, 0, false},
      {"all ents", 1, 2, 2, 0, true},
      {"all but script-disabled: caller's bit disables", 2, 2, 3, RF_MOTION_BLUR, false},
      {"all but script-disabled: others on", 2, 2, 3, 0, true},
      {"a zero limit means off whatever the mode", 0, 0, 2, RF_MOTION_BLUR, false},
      {"SMAA T2x forces it", 3, 0, 0, 0, true},
      {"Filmic SMAA 1x forces it", 4, 0, 0, 0, true},
      {"Filmic SMAA T2x forces it", 5, 2, 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Dvar_SetIntByName("r_postAA", c.postAA);
    Dvar_SetIntByName("r_mbLimit", c.mbLimit);
    Dvar_SetIntByName("r_mbEnable", c.mbEnable);
    // The blur bit is masked out of the pattern, so the last check can demand that all other bits
    // come through unchanged.
    const uint32_t other = 0x1234 & ~RF_MOTION_BLUR;
    const uint32_t out = R_ApplyMotionBlurRule(other | c.callerBit);
    EXPECT_EQ((out & RF_MOTION_BLUR) != 0, c.velocity);
    EXPECT_EQ(out & ~RF_MOTION_BLUR, other);
  }
}

// The caller passes no blur bit and blur is off, so the bit found on the stored entity can only
// come from the rule being applied while adding.
TEST_F(EntityVisTest, FilmicT2xForcesTheBitOnAddedEntities) {
  Dvar_SetIntByName("r_postAA", 5);
  Dvar_SetIntByName("r_mbEnable", 0);
  FakeDObj f;
  const float lighting[3] = {};
  R_AddDObjToScene(reinterpret_cast<const DObj*>(&f), nullptr, 3, RF_ALWAYS_SCENE_DOBJ, lighting, 0.0f, 0);
  ASSERT_EQ(R_GetSceneDObjCount(), 1u);
  EXPECT_NE(R_GetSceneDObjs()[0].renderFlags & RF_MOTION_BLUR, 0u);
}

// One plane x >= 0: bounds whose far side only touches it are outside
// (the test is "far value <= 0"), bounds reaching past it are not.
TEST_F(EntityVisTest, OutsideMarksOfEachKindOfSceneEntity) {
  struct Case {
    const char* what;
    int32_t kind;  // 0 scene DObj (half size 10), 1 scene model (radius 5), 2 brush (half 4, 1, 1)
    float x, yaw;
    uint8_t expected;
  };
  // The far value is x plus the extent along x. DObj: -10 + 10 = 0 is outside, -9.5 + 10 = 0.5 is
  // not. Model: -5 + 5 = 0 and -4.5 + 5 = 0.5. Brush: -2 + 4 = 2 reaches past, but turned by 90
  // degrees its extent along x is 1, and -2 + 1 = -1 is outside.
  const Case cases[] = {
      {"DObj touching the plane", 0, -10.0f, 0.0f, R_ENTITY_VIS_OUTSIDE},
      {"DObj reaching past it", 0, -9.5f, 0.0f, R_ENTITY_VIS_NONE},
      {"model sphere touching the plane", 1, -5.0f, 0.0f, R_ENTITY_VIS_OUTSIDE},
      {"model sphere reaching past it", 1, -4.5f, 0.0f, R_ENTITY_VIS_NONE},
      {"brush long along x reaches past it", 2, -2.0f, 0.0f, R_ENTITY_VIS_NONE},
      {"the same brush turned 90 degrees is outside", 2, -2.0f, 90.0f, R_ENTITY_VIS_OUTSIDE},
  };
  GfxBrushModel* bmodel = R_GetBrushModel(7);
  ASSERT_NE(bmodel, nullptr);
  std::memset(bmodel, 0, sizeof(*bmodel));
  // The memset also wiped the surface count, and a brush model without surfaces would not be added
  // at all.
  bmodel->surfaceCount = 1;
  bmodel->localHalfSize[0] = 4.0f;
  bmodel->localHalfSize[1] = bmodel->localHalfSize[2] = 1.0f;
  setHalfSpaceRecord();
  GfxViewInfo view{};
  view.viewIndex = 0;
  FakeDObj f;
  const float lighting[3] = {};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    R_ClearScene();
    R_ResetEntityIndexMaps();
    R_ClearEntityVisibility();
    const int32_t e = 20;
    g_x[e] = c.x;
    g_yaw[e] = c.yaw;
    if (c.kind == 2) {
      const float origin[3] = {c.x, 0.0f, 0.0f}, angles[3] = {0.0f, c.yaw, 0.0f};
      // A brush takes its placement from these arguments and not from the placement hook, so the
      // case's position and yaw are passed here as well.
      R_AddBrushModelToScene(7, origin, angles, origin, angles, e, 0);
      ASSERT_EQ(R_GetSceneBrushCount(), 1u);
    } else {
      // The flag chooses the list: with it the object becomes a scene DObj tested by its own
      // radius, without it a scene model tested by the model radius.
      R_AddDObjToScene(reinterpret_cast<const DObj*>(&f), nullptr, e, c.kind == 0 ? RF_ALWAYS_SCENE_DOBJ : 0,
                       lighting, 0.0f, 0);
      ASSERT_EQ(c.kind == 0 ? R_GetSceneDObjCount() : R_GetSceneModelCount(), 1u);
    }
    R_MarkSceneEntsOutsideFrustum(&view, 4);
    EXPECT_EQ(R_GetSceneEntVisBytes(1)[e], c.expected);
    // Record 0 of the slot has no planes: nothing is outside it.
    EXPECT_EQ(R_GetSceneEntVisBytes(0)[e], R_ENTITY_VIS_NONE);
    // Only the records asked for are tested.
    R_ClearEntityVisibility();
    // A count of 1 covers record 0 alone, so the byte of record 1 must stay unmarked even for the
    // cases that were outside before.
    R_MarkSceneEntsOutsideFrustum(&view, 1);
    EXPECT_EQ(R_GetSceneEntVisBytes(1)[e], R_ENTITY_VIS_NONE);
  }
}

// The cell mark is written first and the frustum test second, and the outside answer replaces it.
// Starting a scene then resets the bytes of every view checked here.
TEST_F(EntityVisTest, AnOutsideMarkOverridesACellMarkAndTheFrameStartClearsBoth) {
  setHalfSpaceRecord();
  FakeDObj f;
  const float lighting[3] = {};
  // The sphere of radius 5 reaches only x = -45, far outside the half space x >= 0.
  g_x[9] = -50.0f;
  R_AddDObjToScene(reinterpret_cast<const DObj*>(&f), nullptr, 9, 0, lighting, 0.0f, 0);
  R_MarkEntityVisibleForView(9, 1);
  // Entity 10 is not in the scene and view 6 is past the four records tested, so this mark has to
  // survive the outside pass.
  R_MarkEntityVisibleForView(10, 6);
  EXPECT_EQ(R_GetSceneEntVisBytes(1)[9], R_ENTITY_VIS_SEEN);
  GfxViewInfo view{};
  R_MarkSceneEntsOutsideFrustum(&view, 4);
  EXPECT_EQ(R_GetSceneEntVisBytes(1)[9], R_ENTITY_VIS_OUTSIDE);
  EXPECT_EQ(R_GetSceneEntVisBytes(6)[10], R_ENTITY_VIS_SEEN);
  R_BeginScene(0);
  EXPECT_EQ(R_GetSceneEntVisBytes(1)[9], R_ENTITY_VIS_NONE);
  EXPECT_EQ(R_GetSceneEntVisBytes(6)[10], R_ENTITY_VIS_NONE);
}

// Tries one step past each end: entity -1, entity count and view 8. The last valid pair, entity
// count - 1 in view 7, must still be written.
TEST_F(EntityVisTest, MarksOutsideTheBuffersAreIgnored) {
  const int32_t count = R_GetSceneBufferParms().entityCount;
  R_MarkEntityVisibleForView(count, 0);
  R_MarkEntityVisibleForView(-1, 0);
  R_MarkEntityVisibleForView(0, 8);
  R_MarkEntityVisibleForView(count - 1, 7);
  EXPECT_EQ(R_GetSceneEntVisBytes(7)[count - 1], R_ENTITY_VIS_SEEN);
  EXPECT_EQ(R_GetSceneEntVisBytes(0)[0], R_ENTITY_VIS_NONE);
  // A view slot outside the four is left alone.
  GfxViewInfo view{};
  // The first slot index past the valid range of 0 to CULL_VIEW_SLOTS - 1.
  view.viewIndex = CULL_VIEW_SLOTS;
  R_MarkSceneEntsOutsideFrustum(&view, 4);
}

}  // namespace
