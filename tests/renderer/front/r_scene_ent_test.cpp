// Scene entity submission on the calling thread: the add paths and their
// choice, the constants records, the velocity and outline rules, the
// deferred lists and their flush, overflow, view models, brushes, the
// clear and the material-override slots.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/dvars/dvar.h"
#include "platform/win/sys_threads.h"
#include "renderer/front/r_brush_models.h"
#include "renderer/front/r_dvars.h"
#include "script/scr_stringlist.h"
#include "renderer/front/r_entity_cells.h"
#include "renderer/front/r_frustum.h"
#include "renderer/front/r_entity_merge.h"
#include "renderer/front/r_scene_ent.h"
#include "renderer/front/r_workers.h"
#include "renderer/r_public.h"

namespace {

// What the fake hooks read in place of a DObj.
struct FakeDObj {
  // With these defaults an add takes the scene model path; a second model, a tree or physics each
  // moves it to a scene DObj.
  int32_t models = 1;
  bool tree = false;
  bool physics = false;
  // Ends up in cullHalfSize of a scene DObj. It differs from the 5 of the modelRadius hook, so a
  // test can tell which radius an entry took.
  float radius = 10.0f;
  // Passed on through the fadeFlag hook; once set, the add needs a constants record of its own to
  // carry the fade value.
  uint8_t fadeFlag = 0;
  float fade = 1.0f;
  bool head = false;
  // Counts the calls of the material override hook, which the tests expect once per add on either
  // path.
  int32_t registered = 0;
};
// The pointer only travels through the renderer as an opaque handle until a hook turns it back. A
// deferred add reaches the hooks later, so the fake must outlive the flush.
const DObj* asDObj(FakeDObj* f) { return reinterpret_cast<const DObj*>(f); }
// Dropping const is legal because the fakes in these tests are declared non-const; the
// registration hook needs it to write its counter.
FakeDObj* fake(const DObj* obj) { return reinterpret_cast<FakeDObj*>(const_cast<DObj*>(obj)); }

// Zeroed model bytes: the model code reads its level records.
alignas(16) unsigned char g_fakeModel[0x400];
// Filled by the setOutsideCells hook in call order. It is global because that hook captures
// nothing, so SetUp has to empty it between tests.
std::vector<int32_t> g_outside;

// Replaces the model and client queries with answers read from the fake or fixed here. The fixed
// values (radius 5, LOD 0, half-unit quaternion) are the ones the tests compare against, so
// changing one means changing its expectations.
void installHooks() {
  RSceneDObjHooks d{};
  d.numModels = [](const DObj* o) { return fake(o)->models; };
  d.model = [](const DObj*, int32_t) { return reinterpret_cast<const XModel*>(&g_fakeModel); };
  d.hasTree = [](const DObj* o) { return fake(o)->tree; };
  d.hasPhysics = [](const DObj* o) { return fake(o)->physics; };
  d.radius = [](const DObj* o) { return fake(o)->radius; };
  d.fadeFlag = [](const DObj* o) { return fake(o)->fadeFlag; };
  d.fadeValue = [](const DObj* o) { return fake(o)->fade; };
  d.hasHeadFlag = [](const DObj* o) { return fake(o)->head; };
  d.registerMaterialOverrides = [](const DObj* o) { ++fake(o)->registered; };
  d.bounds = [](const DObj*, float* box) { std::memset(box, 0, 6 * sizeof(float)); };
  d.modelRadius = [](const XModel*) { return 5.0f; };
  d.modelLod = [](const XModel*, float, float) { return 0; };
  d.lowerStreamingDistance = [](const XModel*, float) {};
  R_SetSceneDObjHooks(&d);
  RSceneClientHooks c{};
  // Places each entity at x equal to its number, so entity 12 must show origin[0] == 12. The
  // previous placement equals the current one, so nothing appears to move.
  c.placement = [](const void*, int32_t entityNum, float* origin, float* angles, float* prevOrigin, float* prevAngles) {
    const float at[3] = {float(entityNum), 0.0f, 0.0f};
    std::memcpy(origin, at, sizeof(at));
    std::memcpy(prevOrigin, at, sizeof(at));
    std::memset(angles, 0, 3 * sizeof(float));
    std::memset(prevAngles, 0, 3 * sizeof(float));
  };
  // Four halves form a unit quaternion (4 × 0.25 = 1) and differ from the identity, so a record
  // left at a default would be noticed.
  c.headQuat = [](const void*, int32_t, const DObj*, float* q) {
    q[0] = 0.5f, q[1] = 0.5f, q[2] = 0.5f, q[3] = 0.5f;
    return true;
  };
  // Calls that pass false are not recorded; the list holds just the entities reported as outside.
  c.setOutsideCells = [](int32_t, int32_t entityNum, bool outside) {
    if (outside) g_outside.push_back(entityNum);
  };
  R_SetSceneClientHooks(&c);
}

// Each test starts from empty scene arrays with adds running at once, since SetUp opens no
// deferred section; tests of the deferred lists call R_BeginDeferredSceneAdds themselves.
class SceneEntTest : public ::testing::Test {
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
    // The renderer's dvars need the dvar system from the line above, and the tests set several of
    // them by name.
    R_RegisterDvars();
    R_InitSceneBuffers(nullptr);
    installHooks();
    R_ResetSceneEntities();
    g_outside.clear();
    R_BeginScene(0);
    R_ClearScene();
  }
  // Takes the brush table and both hook sets out again before the buffers go, so that no later
  // test meets this fixture's fakes.
  void TearDown() override {
    R_SetBrushModels(nullptr, 0);
    R_ResetSceneEntities();
    R_SetSceneDObjHooks(nullptr);
    R_SetSceneClientHooks(nullptr);
    R_FreeSceneBuffers();
    Dvar_Shutdown();
  }
  // Goes through the public entry, so the add runs at once or is deferred depending on the current
  // state. A nonzero materialTime makes the entity need a constants record; the third lighting
  // value, 3, is what the path test looks for.
  static void add(FakeDObj* f, int32_t entityNum, uint32_t flags = 0, float materialTime = 0.0f) {
    const float lighting[3] = {1.0f, 2.0f, 3.0f};
    R_AddDObjToScene(asDObj(f), nullptr, entityNum, flags, lighting, materialTime, 0);
  }
};

TEST_F(SceneEntTest, WithDelayedAddsOffEveryAddRunsAtOnce) {
  Dvar_SetBoolByName("r_delayAddSceneModels", false);
  R_BeginDeferredSceneAdds();
  EXPECT_FALSE(R_AreSceneAddsDelayed());
  FakeDObj f;
  add(&f, 7);
  EXPECT_EQ(R_GetSceneModelCount(), 1u);
  EXPECT_EQ(R_GetDeferredDObjCount(), 0u);
  // With nothing deferred, queueing and ending must add nothing: the count stays at 1 and does not
  // become 2.
  R_QueueDeferredSceneAdds();
  R_EndDeferredSceneAdds();
  EXPECT_EQ(R_GetSceneModelCount(), 1u);
}

// Any one of the flag, a tree, a second model or physics is enough for a scene DObj; the first
// case has none of them and becomes a scene model. Each case also checks that the other array
// stays empty and that the entity maps agree.
TEST_F(SceneEntTest, PathChoiceBetweenSceneModelAndSceneDObj) {
  struct Case {
    const char* what;
    int32_t models;
    bool tree, physics;
    uint32_t flags;
    bool sceneDObj;
  };
  const Case cases[] = {
      {"one model, no tree, no physics", 1, false, false, 0, false},
      {"with 0x2000", 1, false, false, RF_ALWAYS_SCENE_DOBJ, true},
      {"with a tree", 1, true, false, 0, true},
      {"two models", 2, false, false, 0, true},
      {"with physics", 1, false, true, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    R_ClearScene();
    R_ResetEntityIndexMaps();  // the clear does it only with a world loaded
    FakeDObj f;
    f.models = c.models;
    f.tree = c.tree;
    f.physics = c.physics;
    add(&f, 12, c.flags);
    EXPECT_EQ(R_GetSceneDObjCount(), c.sceneDObj ? 1u : 0u);
    EXPECT_EQ(R_GetSceneModelCount(), c.sceneDObj ? 0u : 1u);
    EXPECT_EQ(R_EntityHasSceneDObj(12), c.sceneDObj);
    // Index 0 is a valid entry, the first of the array, so absence is told by R_NO_SCENE_INDEX and
    // not by zero.
    EXPECT_EQ(R_GetEntitySceneModelMap()[12], c.sceneDObj ? R_NO_SCENE_INDEX : 0);
    EXPECT_EQ(f.registered, 1);
    if (c.sceneDObj) {
      const GfxSceneEntity& e = R_GetSceneDObjs()[0];
      EXPECT_EQ(R_SceneEntityNum(e.packed), 12u);
      EXPECT_FLOAT_EQ(e.origin[0], 12.0f);
      // A scene DObj takes the DObj's own radius of 10, while the scene model branch below expects
      // the model's radius of 5.
      EXPECT_FLOAT_EQ(e.cullHalfSize[1], 10.0f);
      EXPECT_FLOAT_EQ(e.lightingOrigin[2], 3.0f);
    } else {
      const GfxSceneModel& m = R_GetSceneModels()[0];
      EXPECT_FLOAT_EQ(m.scale, 1.0f);
      EXPECT_FLOAT_EQ(m.radius, 5.0f);
      EXPECT_EQ(m.lod, 0);
    }
  }
}

// Record 0 is shared by the entities that need no constants, so plain ones never run out of
// records. The others take one each from 1 up, and when none is left the whole entity is dropped
// rather than drawn with wrong constants.
TEST_F(SceneEntTest, ConstantsRecordsAndTheirExhaustionDropTheEntity) {
  FakeDObj plain, timed;
  add(&plain, 1);
  EXPECT_EQ(R_SceneConstantsIndex(R_GetSceneModels()[0].packed), 0u);
  // Records 1 to 255 are taken; the next entity that needs one is not drawn.
  for (int32_t i = 0; i < 255; ++i) add(&timed, 2 + i, 0, 1.5f);
  EXPECT_EQ(R_GetSpecialModelCount(), 256u);
  // Model 0 is the plain entity, so model n holds the nth timed one and its record n: the last of
  // the 255 sits at index 255 with record 255.
  EXPECT_EQ(R_SceneConstantsIndex(R_GetSceneModels()[255].packed), 255u);
  EXPECT_FLOAT_EQ(R_GetSpecialModelConstants()[1].materialTime, 1.5f);
  const uint32_t models = R_GetSceneModelCount();
  add(&timed, 400, 0, 1.5f);
  EXPECT_EQ(R_GetSceneModelCount(), models);
  // A dropped entity must not stay in the index map either, or a lookup would lead to an entry
  // that was never written.
  EXPECT_EQ(R_GetEntitySceneModelMap()[400], R_NO_SCENE_INDEX);
  add(&plain, 401);  // one without a need still goes in
  EXPECT_EQ(R_GetSceneModelCount(), models + 1);
}

TEST_F(SceneEntTest, FadeAndHeadFlagsFillTheirRecord) {
  FakeDObj f;
  f.fadeFlag = 1;
  f.fade = 0.25f;
  f.head = true;
  add(&f, 3);
  // Two records means the shared record 0 and one more: fade and head orientation of one entity go
  // into the same record.
  ASSERT_EQ(R_GetSpecialModelCount(), 2u);
  const GfxSpecialModelConstants& c = R_GetSpecialModelConstants()[1];
  EXPECT_FLOAT_EQ(c.fadeValue, 0.25f);
  EXPECT_FLOAT_EQ(c.headQuat[0], 0.5f);
  EXPECT_FLOAT_EQ(c.headQuat[3], 0.5f);
}

TEST_F(SceneEntTest, MotionBlurModes) {
  struct Case {
    int32_t mode;
    uint32_t callerFlags;
    bool velocity;
  };
  // Mode 0 clears the flag, mode 1 keeps the caller's choice, mode 2 sets it without being asked
  // and mode 3 inverts it.
  const Case cases[] = {{0, RF_MOTION_BLUR, false}, {1, RF_MOTION_BLUR, true}, {1, 0, false},
                        {2, 0, true},               {3, RF_MOTION_BLUR, false}, {3, 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    SCOPED_TRACE(c.callerFlags);
    R_ClearScene();
    Dvar_SetIntByName("r_mbEnable", c.mode);
    FakeDObj f;
    // Forcing the scene DObj path makes the resulting flags readable at index 0, which the clear
    // at the top of the loop frees for each case.
    add(&f, 5, c.callerFlags | RF_ALWAYS_SCENE_DOBJ);
    ASSERT_EQ(R_GetSceneDObjCount(), 1u);
    EXPECT_EQ((R_GetSceneDObjs()[0].renderFlags & RF_MOTION_BLUR) != 0, c.velocity);
  }
}

TEST_F(SceneEntTest, HudOutlineBitsNeedAColour) {
  // The outline is off by default; the bits are kept only while it is on.
  Dvar_SetBoolByName("r_hudOutlineEnable", true);
  FakeDObj f;
  // Neither bit carries a colour, so both are stripped. The next add has the colour value 3 in the
  // bits from bit 1 up and keeps everything it passed.
  add(&f, 5, RF_ALWAYS_SCENE_DOBJ | RF_HUD_OBSTRUCT | RF_HUD_OUTLINE_VARIANT);
  EXPECT_EQ(R_GetSceneDObjs()[0].renderFlags & RF_HUD_OUTLINE_BITS, 0u);
  add(&f, 6, RF_ALWAYS_SCENE_DOBJ | RF_HUD_OBSTRUCT | (3u << 1));
  EXPECT_EQ(R_GetSceneDObjs()[1].renderFlags & RF_HUD_OUTLINE_BITS, RF_HUD_OBSTRUCT | (3u << 1));
  Dvar_SetBoolByName("r_hudOutlineEnable", false);
  add(&f, 7, RF_ALWAYS_SCENE_DOBJ | (3u << 1));
  // There is no clear between the three adds, so they sit at indices 0, 1 and 2. With the dvar off
  // even a valid colour is removed.
  EXPECT_EQ(R_GetSceneDObjs()[2].renderFlags & RF_HUD_OUTLINE_BITS, 0u);
}

TEST_F(SceneEntTest, The1537thDeferredRequestFlushesTheList) {
  R_BeginDeferredSceneAdds();
  ASSERT_TRUE(R_AreSceneAddsDelayed());
  FakeDObj f;
  for (uint32_t i = 0; i < R_MAX_DEFERRED_DOBJS; ++i) add(&f, int32_t(i % 4000));
  EXPECT_EQ(R_GetDeferredDObjCount(), R_MAX_DEFERRED_DOBJS);
  EXPECT_EQ(R_GetSceneModelCount(), 0u);
  // The list is full, so this add first carries out the 1536 waiting requests, which fill the
  // scene model array, and then becomes the only entry of the emptied list.
  add(&f, 4001 % 4096);
  EXPECT_EQ(R_GetSceneModelCount(), R_MAX_SCENE_MODELS);
  EXPECT_EQ(R_GetDeferredDObjCount(), 1u);
  R_EndDeferredSceneAdds();
  EXPECT_FALSE(R_AreSceneAddsDelayed());
  EXPECT_EQ(R_GetDeferredDObjCount(), 0u);
  // The arrays were full: the last one warned and was dropped.
  EXPECT_EQ(R_GetSceneModelCount(), R_MAX_SCENE_MODELS);
}

// The fixture starts no worker threads, so the queued command stays pending until
// R_EndDeferredSceneAdds has it carried out. That makes the pending counts of 1 and then 0
// predictable.
TEST_F(SceneEntTest, QueuedRequestsRunThroughQueue36) {
  R_BeginDeferredSceneAdds();
  FakeDObj f, g;
  g.tree = true;
  add(&f, 1);
  add(&g, 2);
  const float origin[3] = {1, 2, 3}, angles[3] = {0, 90, 0};
  R_AddBrushModelToScene(4, origin, angles, nullptr, nullptr, 9, 0);
  R_QueueDeferredSceneAdds();
  // Two DObj requests and one brush request travel in a single command.
  EXPECT_EQ(R_GetWorkerCmdQueue(WRKCMD_ADD_MODELS_TO_SCENE)->pendingCount.load(), 1);
  // Added after the queueing: carried out by the end's flush.
  add(&f, 3);
  R_EndDeferredSceneAdds();
  EXPECT_EQ(R_GetWorkerCmdQueue(WRKCMD_ADD_MODELS_TO_SCENE)->pendingCount.load(), 0);
  // Entities 1 and 3 become scene models, one from the command and one from the final flush;
  // entity 2 has a tree and is the scene DObj.
  EXPECT_EQ(R_GetSceneModelCount(), 2u);
  EXPECT_EQ(R_GetSceneDObjCount(), 1u);
  ASSERT_EQ(R_GetSceneBrushCount(), 1u);
  const GfxSceneBrush& b = R_GetSceneBrushes()[0];
  EXPECT_EQ(b.entityNum, 9);
  EXPECT_EQ(b.bmodel, R_GetBrushModel(4));
  // No previous origin was passed, so the current one stands in for it and its z of 3 appears
  // here.
  EXPECT_FLOAT_EQ(b.prevOrigin[2], 3.0f);
}

TEST_F(SceneEntTest, OverflowOfEachArrayDropsTheEntity) {
  FakeDObj f;
  // The <= makes one add too many. Entity numbers follow the index, so the dropped entity is
  // number R_MAX_SCENE_DOBJS, whose map entry must stay empty.
  for (uint32_t i = 0; i <= R_MAX_SCENE_DOBJS; ++i) add(&f, int32_t(i), RF_ALWAYS_SCENE_DOBJ);
  EXPECT_EQ(R_GetSceneDObjCount(), R_MAX_SCENE_DOBJS);
  EXPECT_EQ(R_GetEntitySceneDObjMap()[R_MAX_SCENE_DOBJS], R_NO_SCENE_INDEX);
  // All of these use entity 5: a repeated entity number takes a new entry each time and replaces
  // nothing.
  for (uint32_t i = 0; i <= R_MAX_SCENE_BRUSHES; ++i) R_AddBrushModelToScene(1, nullptr, nullptr, nullptr, nullptr, 5, 0);
  EXPECT_EQ(R_GetSceneBrushCount(), R_MAX_SCENE_BRUSHES);
  // A brush model outside the table, or one without surfaces, is ignored.
  R_ClearScene();
  // The table holds models 0 to 7, so 8 is the first index past its end.
  R_AddBrushModelToScene(8, nullptr, nullptr, nullptr, nullptr, 5, 0);
  EXPECT_EQ(R_GetSceneBrushCount(), 0u);
  R_GetBrushModel(2)->surfaceCount = 0;
  R_AddBrushModelToScene(2, nullptr, nullptr, nullptr, nullptr, 5, 0);
  EXPECT_EQ(R_GetSceneBrushCount(), 0u);
}

TEST_F(SceneEntTest, ViewModelsAreTrackedAndLieOutsideCells) {
  FakeDObj a, b;
  // This dvar decides motion blur for view models in both directions: while on, the first add gets
  // the flag without asking; once off, the third add loses the flag it passed.
  Dvar_SetBoolByName("r_mbDebugViewModelEnable", true);
  R_AddViewModelDObjToScene(asDObj(&a), nullptr, 3999, 0, nullptr, 0.0f, 0, 0);
  R_AddViewModelDObjToScene(asDObj(&b), nullptr, 3998, RF_MOTION_BLUR, nullptr, 0.0f, 0, 1);
  EXPECT_EQ(R_GetSceneDObjCount(), 2u);
  EXPECT_EQ(R_GetFirstViewModel(), 0);
  // Only the second add passes 1 as its last argument, which makes its index the primary one; the
  // first view model stays at index 0.
  EXPECT_EQ(R_GetPrimaryViewModel(), 1);
  EXPECT_EQ(R_GetViewModelCount(), 2u);
  EXPECT_NE(R_GetSceneDObjs()[0].renderFlags & RF_MOTION_BLUR, 0u);
  EXPECT_EQ(g_outside, (std::vector<int32_t>{3999, 3998}));
  Dvar_SetBoolByName("r_mbDebugViewModelEnable", false);
  R_AddViewModelDObjToScene(asDObj(&a), nullptr, 3999, RF_MOTION_BLUR, nullptr, 0.0f, 0, 0);
  EXPECT_EQ(R_GetSceneDObjs()[2].renderFlags & RF_MOTION_BLUR, 0u);
  // Beginning a scene resets the view model tracking by itself, without a clear of the arrays.
  R_BeginScene(0);
  EXPECT_EQ(R_GetPrimaryViewModel(), -1);
  EXPECT_EQ(R_GetViewModelCount(), 0u);
}

TEST_F(SceneEntTest, ClearEmptiesTheArraysAndTheMarkerStays) {
  FakeDObj f;
  add(&f, 1, 0, 2.0f);
  add(&f, 2, RF_ALWAYS_SCENE_DOBJ);
  R_MarkLateModels();
  EXPECT_EQ(R_GetLateModelMarker(), 1u);
  *R_GetSceneEffectSlot(5) = 77;
  R_ClearScene();
  EXPECT_EQ(R_GetSceneDObjCount(), 0u);
  EXPECT_EQ(R_GetSceneModelCount(), 0u);
  // Record 0 survives the clear because the entities without constants refer to it, so an empty
  // scene counts 1 and not 0.
  EXPECT_EQ(R_GetSpecialModelCount(), 1u);
  EXPECT_EQ(*R_GetSceneEffectSlot(5), 0u);
  // The block is addressed in four-byte slots, so this index is the first one past the end and
  // yields null.
  EXPECT_EQ(R_GetSceneEffectSlot(R_SCENE_EFFECT_BLOCK_BYTES / 4), nullptr);
  EXPECT_EQ(R_GetSceneDObjs()[0].obj, nullptr);
  EXPECT_EQ(R_GetLateModelMarker(), 1u);
}

TEST_F(SceneEntTest, BeginSceneTakesTheLightLimitAndMarksLastFramesModelsSeen) {
  Dvar_SetIntByName("r_dlightLimit", 6);
  Dvar_SetIntByName("r_dlightForceLimit", 3);
  FakeDObj f;
  add(&f, 1);
  R_BeginScene(1);
  // Of the limit 6 and the force limit 3, the scene takes 3.
  EXPECT_EQ(R_GetSceneDynamicLightLimit(), 3);
  EXPECT_EQ(R_GetSceneLocalClient(), 1);
  // R_BeginScene runs here without R_ClearScene, so the entry of the earlier add is still in place
  // and can be seen marked 1 in each view.
  for (uint8_t v : R_GetSceneModels()[0].viewVisible) EXPECT_EQ(v, 1);
}

TEST_F(SceneEntTest, MaterialOverrideSlotsAreTakenOncePerFrame) {
  // Only the addresses serve as material identities; the values are never set or read here.
  int base, replacement;
  const float constants[2][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}};
  MaterialOverrideEntry e{reinterpret_cast<const Material*>(&base), reinterpret_cast<const Material*>(&replacement),
                          constants, 2, R_NO_MATERIAL_OVERRIDE};
  const uint32_t slot = R_GetMaterialOverride(&e);
  EXPECT_EQ(slot, 0u);
  // The entry keeps its slot in frameSlot, so asking again in the same frame returns that slot and
  // uses up no other.
  EXPECT_EQ(R_GetMaterialOverride(&e), slot);
  EXPECT_EQ(R_GetMaterialOverrideSlot(slot), e.replacement);
  // The rows are stored one after the other: float 5 is row 1, column 1, which is 6.
  EXPECT_FLOAT_EQ(R_GetMaterialOverrideConstants(slot)[5], 6.0f);
  for (uint32_t i = 1; i < R_MAX_MATERIAL_OVERRIDES; ++i) {
    MaterialOverrideEntry other = e;
    // A copy with frameSlot reset gets a new slot although its materials are the same, so reuse
    // hangs on the entry's frameSlot and not on the material pair.
    other.frameSlot = R_NO_MATERIAL_OVERRIDE;
    EXPECT_EQ(R_GetMaterialOverride(&other), i);
  }
  MaterialOverrideEntry late = e;
  late.frameSlot = R_NO_MATERIAL_OVERRIDE;
  EXPECT_EQ(R_GetMaterialOverride(&late), R_NO_MATERIAL_OVERRIDE);
}

// Effect models pass the view tests of the effects' four culling records
// (model radius 5 × scale): a sphere wholly behind a plane of a record is
// outside it, one touching the plane still inside; outside all four,
// nothing is added. A record's exclusion mask is the merge's: the add
// tests the planes alone.
TEST_F(SceneEntTest, EffectModelsAreAddedOnlyWhereAViewRecordSeesThem) {
  // Record 0 sees x >= 0, record 1 x <= 100, records 2 and 3 nothing
  // (a plane no point passes).
  CullFrustum records[CULL_FRUSTUMS_PER_VIEW]{};
  records[0].planeCount = 1;
  // A point is seen when normal · point + distance is not negative. For record 1 that is 100 - x,
  // so x = 106 gives -6, beyond a radius of 5.
  records[0].planes[0] = DpvsPlane{{1, 0, 0}, 0};
  records[1].planeCount = 1;
  records[1].planes[0] = DpvsPlane{{-1, 0, 0}, 100};
  records[1].exclusionMask = 0x40;
  for (int32_t k = 2; k < 4; ++k) {
    records[k].planeCount = 1;
    records[k].planes[0] = DpvsPlane{{0, 0, 1}, -1e9f};
  }
  R_SetFxModelViewFrustums(records);
  const struct {
    const char* what;
    float x, scale;
    uint32_t flags;
    bool added;
    // Expected marks: 1 where the record sees the sphere, 2 where it is outside. At x = -5 with
    // radius 5 the distance equals -radius and already counts as outside; at -4.9 it does not.
    // Scale 2 makes the radius 10, so x = -6 is inside again.
    uint8_t view0, view1;
  } cases[] = {
      {"inside both", 50, 1, 0, true, 1, 1},
      {"wholly behind record 0", -6, 1, 0, true, 2, 1},
      {"behind record 0 by exactly its radius", -5, 1, 0, true, 2, 1},
      {"touching record 0's plane", -4.9f, 1, 0, true, 1, 1},
      {"the scale widens the sphere back in", -6, 2, 0, true, 1, 1},
      {"record 1's exclusion mask is left to the merge", -6, 1, 0x40, true, 2, 1},
      {"past record 1 only", 106, 1, 0, true, 1, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    R_ClearScene();
    const GfxFxModelPlacement at{{0, 0, 0, 1}, {c.x, 0, 0}, c.scale};
    R_AddEffectModel(reinterpret_cast<const XModel*>(&g_fakeModel), &at, c.flags, nullptr, nullptr, nullptr, nullptr,
                     nullptr);
    ASSERT_EQ(R_GetSceneModelCount(), c.added ? 1u : 0u);
    if (!c.added) continue;
    const GfxSceneModel& m = R_GetSceneModels()[0];
    EXPECT_EQ(m.viewVisible[0], c.view0);
    EXPECT_EQ(m.viewVisible[1], c.view1);
    EXPECT_EQ(m.viewVisible[2], 2);
    EXPECT_EQ(m.viewVisible[3], 2);
    EXPECT_EQ(m.viewVisible[4], 0) << "the other view kinds are the merge's";
    EXPECT_FLOAT_EQ(m.radius, 5.0f * c.scale);
  }
  // Without a view every record sees everything.
  R_SetFxModelViewFrustums(nullptr);
  R_ClearScene();
  // Far behind record 0's plane, so the model would be marked outside there if the old records
  // were still in use.
  const GfxFxModelPlacement far{{0, 0, 0, 1}, {-1e6f, 0, 0}, 1};
  R_AddEffectModel(reinterpret_cast<const XModel*>(&g_fakeModel), &far, 0, nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(R_GetSceneModelCount(), 1u);
}

}  // namespace
