// Part priorities from hand-made streaming tables: the level formulas, the
// forced and low-priority cases, models at their last LOD distance, the
// material links, a tabulation queued and finished as the frame does, and
// the level start's reports of the dynamic entities and the glass.
#include <gtest/gtest.h>

#include <chrono>

#include <array>
#include <atomic>
#include <cmath>
#include <thread>
#include <utility>
#include <vector>

#include "database/db_image_stream.h"
#include "database/db_public.h"
#include "renderer/device/r_image_stream.h"
#include "database/db_stream.h"
#include "database/db_stream_priority.h"
#include "database/db_stream_sched.h"
#include "effects/dynent/fx_dynent.h"
#include "renderer/front/r_brush_models.h"
#include "renderer/r_public.h"
#include "renderer/r_standin.h"
#include "support/effects/glass_map_fixture.h"

namespace {

constexpr uint32_t MATERIAL = 7;
constexpr uint32_t LINKED = 8;
constexpr uint32_t IMAGE = 40;
constexpr uint32_t LOW_IMAGE = 41;
constexpr uint32_t MODEL = 3;

class StreamPriority : public ::testing::Test {
 protected:
  void SetUp() override {
    DB_ResetImageStreamTables();
    DB_StreamInit();
    DB_StreamInitTabulation();
    DB_StreamSetDistanceScale(1.0f);
    DBStreamTables* t = DB_GetStreamTables();
    for (MaterialStreamState& s : t->materialState) s = {16.0f, STREAM_TEXEL_AT_REST, 16.0f, 5.0f};
    for (ModelStreamState& s : t->modelState) s = {STREAM_DISTANCE_FAR, STREAM_DISTANCE_FAR, STREAM_DISTANCE_FAR,
                                                   STREAM_DISTANCE_FAR, 0.0f};
    addMaterial(MATERIAL, images_);
    addMaterial(LINKED, linkedImages_);
    t->diagonal[IMAGE] = 256.0f;
    t->diagonal[LOW_IMAGE] = 128.0f;
    DB_StreamBitSet(t->lowPriority, LOW_IMAGE);
  }
  void TearDown() override {
    DB_ResetImageStreamTables();
    DB_StreamInit();
    DB_StreamInitTabulation();
  }
  // Both images stream at every level: each level's run holds the two.
  static void addMaterial(uint32_t m, uint16_t* list) {
    DBStreamTables* t = DB_GetStreamTables();
    MaterialStreamInfo& info = t->materials[m];
    list[0] = IMAGE;
    list[1] = LOW_IMAGE;
    list[2] = IMAGE;
    list[3] = LOW_IMAGE;
    info.images = list;
    info.imageCount = 2;
    for (int32_t l = 0; l < STREAM_PART_LEVELS; ++l) {
      info.levelRunStart[l] = static_cast<uint16_t>(l < 2 ? 0 : 2);
      info.levelRunLength[l] = 2;
    }
    info.invSmallestDiagonal = 1.0f / 128.0f;
    DB_StreamBitSet(t->streamable, m);
  }
  static float priority(uint32_t image, int32_t level) {
    return DB_GetStreamSchedule()->priority[DB_ImagePartSlot(image, level)];
  }
  static StreamTabulateRequest request(uint32_t msec, bool reset = false, bool noLow = false) {
    return StreamTabulateRequest{msec, nullptr, reset ? 1u : 0u, noLow ? 1u : 0u};
  }
  uint16_t images_[4];
  uint16_t linkedImages_[4];
  ModelStreamMaterial modelMaterials_[1] = {{MATERIAL, 4096}};
  void addModel(float invLastLod) {
    DBStreamTables* t = DB_GetStreamTables();
    t->models[MODEL] = {1, modelMaterials_, invLastLod};
    DB_StreamBitSet(t->hasStreamInfo, MODEL);
  }
};

TEST_F(StreamPriority, AMaterialNothingReportsIsNeitherUrgentNorWantedAtLevelZero) {
  DB_StreamComputePartPriorities(request(16));
  EXPECT_FLOAT_EQ(priority(IMAGE, 0), 8.0f);
  // Level 1: s = 16.001, c = min(32, 127) = 32, s = max(16.001, 12) -> x
  // inv x 0.5 x diagonal = 16.001 x 1.
  EXPECT_NEAR(priority(IMAGE, 1), 16.001f, 1e-3f);
  // The low-priority image pays 127 from level 1 on, not at level 0: its
  // level 1 stays at the unasked 127.
  EXPECT_FLOAT_EQ(priority(LOW_IMAGE, 0), 8.0f);
  EXPECT_FLOAT_EQ(priority(LOW_IMAGE, 1), STREAM_PRIORITY_UNWANTED);
  // The distance rose at the frame's rate but stays at its cap.
  const MaterialStreamState& s = DB_GetStreamTables()->materialState[MATERIAL];
  EXPECT_FLOAT_EQ(s.distance, 16.0f);
  EXPECT_FLOAT_EQ(s.texelValue, STREAM_TEXEL_AT_REST);
}

TEST_F(StreamPriority, TheLevelFormulasFollowDistanceAndTexelValue) {
  struct Case {
    float distance, texel, a0, b0;
    float level0, level1, level2, level3;
  };
  // s0 = D; level 1: c = min(2 a0, T/4), s1 = max(D + .001, min(c, 12));
  // level 2: s2 = max(s1 + .001, min(b0, T/2)); level 3: s3 = max(s2 +
  // .001, T) / 128, p = s3 x 256, (p <= 1 ? .49 p : p - .51) + .51.
  const Case cases[] = {
      {0.5f, 8.0f, 16.0f, 5.0f, 0.0f, 2.0f, 4.0f * 2.0f, (8.0f / 128.0f * 256.0f - 0.51f) + 0.51f},
      {3.0f, 40.0f, 1.0f, 5.0f, 1.5f, 3.001f, 5.0f * 2.0f, 40.0f / 128.0f * 256.0f},
      {0.0f, 0.0f, 16.0f, 5.0f, 0.0f, 0.001f, 0.002f * 2.0f, 0.003f * 2.0f * 0.49f + 0.51f},
  };
  for (const Case& c : cases) {
    DBStreamTables* t = DB_GetStreamTables();
    t->materialState[MATERIAL] = {c.distance, c.texel, c.a0, c.b0};
    DB_StreamComputePartPriorities(request(0));
    EXPECT_NEAR(priority(IMAGE, 0), c.level0, 1e-4f) << c.distance;
    EXPECT_NEAR(priority(IMAGE, 1), c.level1, 1e-3f) << c.distance;
    EXPECT_NEAR(priority(IMAGE, 2), c.level2, 1e-3f) << c.distance;
    EXPECT_NEAR(priority(IMAGE, 3), c.level3, 1e-3f) << c.distance;
  }
}

TEST_F(StreamPriority, AForcedMaterialGetsItsFixedPrioritiesExceptAtLevelThree) {
  // A reset tabulation keeps the previous priorities; forcing assigns.
  DB_GetStreamSchedule()->priority[DB_ImagePartSlot(IMAGE, 0)] = 0.0f;
  DB_StreamForceMaterial(MATERIAL);
  DB_StreamComputePartPriorities(request(16, true));
  EXPECT_FLOAT_EQ(priority(IMAGE, 0), -0.0015f);
  EXPECT_FLOAT_EQ(priority(IMAGE, 1), -0.0005f);
  EXPECT_FLOAT_EQ(priority(IMAGE, 2), 0.0005f);
  // Level 3: distance and texel value 0: s = 0.003 / 128, p = 0.006.
  EXPECT_NEAR(priority(IMAGE, 3), 0.006f * 0.49f + 0.51f, 1e-5f);
  EXPECT_FALSE(DB_StreamBitTest(DB_GetStreamTables()->materialForced, MATERIAL));
  // Quantised, level 0 is exactly the value the reserve answers to.
  DB_StreamQuantizePriorities();
  EXPECT_EQ(DB_GetStreamSchedule()->quantised[DB_ImagePartSlot(IMAGE, 0)], R_STREAM_PRIORITY_OVER_BUDGET);
}

TEST_F(StreamPriority, AModelAtItsLastLodDistanceMakesItsMaterialsUrgent) {
  addModel(1.0f / 1000.0f);
  for (const auto& [d, expected] : {std::pair{1000.0f, 0.0f}, std::pair{1001.0f, 0.5005f}}) {
    DBStreamTables* t = DB_GetStreamTables();
    t->materialState[MATERIAL].distance = 16.0f;
    t->modelState[MODEL].frameDistance = d;
    DB_StreamTabulateModelMaterials(false);
    DB_StreamComputePartPriorities(request(16));
    EXPECT_NEAR(priority(IMAGE, 0), expected, 1e-4f) << d;
    EXPECT_FLOAT_EQ(t->modelState[MODEL].frameDistance, STREAM_DISTANCE_FAR);
  }
}

TEST_F(StreamPriority, AForcedModelForcesItsMaterials) {
  addModel(1.0f / 1000.0f);
  DB_StreamForceModel(MODEL);
  DB_StreamTabulateModelMaterials(false);
  const DBStreamTables* t = DB_GetStreamTables();
  EXPECT_TRUE(DB_StreamBitTest(t->materialForced, MATERIAL));
  EXPECT_FALSE(DB_StreamBitTest(t->modelUsed, MODEL));
  EXPECT_FLOAT_EQ(t->materialState[MATERIAL].distance, 0.0f);
  EXPECT_FLOAT_EQ(t->materialState[MATERIAL].texelValue, 0.0f);
}

TEST_F(StreamPriority, WithTheNoLowPriorityFlagALowPriorityImageIsLikeAnyOther) {
  DBStreamTables* t = DB_GetStreamTables();
  t->diagonal[LOW_IMAGE] = t->diagonal[IMAGE];
  DB_StreamComputePartPriorities(request(16, false, true));
  for (int32_t level = 1; level < STREAM_PART_LEVELS; ++level)
    EXPECT_FLOAT_EQ(priority(LOW_IMAGE, level), priority(IMAGE, level)) << level;
}

TEST_F(StreamPriority, TheLinkedMaterialInheritsAndThe129thLinkIsIgnored) {
  DBStreamTables* t = DB_GetStreamTables();
  t->materialState[MATERIAL].distance = 0.25f;
  for (int32_t i = 0; i < STREAM_MAX_MATERIAL_LINKS; ++i) DB_StreamLinkMaterial(MATERIAL, MATERIAL);
  DB_StreamLinkMaterial(MATERIAL, LINKED);
  EXPECT_EQ(DB_StreamGetMaterialLinkCount(), STREAM_MAX_MATERIAL_LINKS);
  DB_StreamApplyMaterialLinks();
  EXPECT_FALSE(DB_StreamBitTest(t->materialForced, LINKED));
  DB_StreamClearMaterialLinks();
  DB_StreamLinkMaterial(MATERIAL, LINKED);
  DB_StreamApplyMaterialLinks();
  EXPECT_TRUE(DB_StreamBitTest(t->materialForced, LINKED));
  EXPECT_FLOAT_EQ(t->materialState[LINKED].distance, 0.25f);
}

TEST_F(StreamPriority, AFrameQueuesTheTabulationAndFinishingFoldsTheReports) {
  R_StandInReset();
  addModel(1.0f / 2000.0f);
  // No world: nothing is queued.
  DB_StreamBeginTabulation();
  EXPECT_FALSE(DB_StreamIsTabulationPending());
  R_StandInSetWorldSetUp(true);
  DB_StreamReportModelDistance(MODEL, 1744.0f, 1.0f);  // + 256 offset: 2000
  DB_StreamFinishTabulation(0);                        // nothing pending: no fold
  DB_StreamBeginTabulation();
  EXPECT_TRUE(DB_StreamIsTabulationPending());
  DB_StreamFinishTabulation(0);
  EXPECT_FALSE(DB_StreamIsTabulationPending());
  EXPECT_GE(DB_StreamGetPendingUpdates(), 2);
  // The report reached the frame distance at the fold; the next tabulation
  // turns it into m = 1 and an urgent level 0.
  EXPECT_FLOAT_EQ(DB_GetStreamTables()->modelState[MODEL].frameDistance, 2000.0f);
  DB_StreamBeginTabulation();
  DB_StreamFinishTabulation(0);
  EXPECT_FLOAT_EQ(priority(IMAGE, 0), 0.0f);
  R_StandInReset();
}

// ======== view positions, brush models, glass and the world's hooks ========

struct WorldCalls {
  std::vector<std::array<float, 4>> queries;  // origin and radius
  std::vector<std::pair<uint32_t, float>> brushes;
  int32_t seeds = 0;
  bool lockHeldDuringQuery = false;
};
WorldCalls g_world;

constexpr uint32_t STATIC_MODEL = 5;
constexpr uint32_t WEAPON_MODEL = 6;
constexpr uint32_t HELD_MODEL = 9;
constexpr uint16_t SURFACE_MATERIAL = 20;

void queryView(const float* origin, float radius) {
  g_world.queries.push_back({origin[0], origin[1], origin[2], radius});
  // The queued tabulation runs under the stream lock its request carries.
  std::thread([] {
    g_world.lockHeldDuringQuery = !DB_StreamTryLock();
    if (!g_world.lockHeldDuringQuery) DB_StreamUnlock();
  }).join();
  // A static model of scale 2 at 1000 units, radius 44; a surface of
  // radius 256 at 4096 whose material shows at density 4.
  DB_StreamViewStaticModel(STATIC_MODEL, 1000.0f, 2.0f);
  const uint16_t materials[] = {SURFACE_MATERIAL};
  const uint8_t densities[] = {4};
  DB_StreamViewSurface(materials, densities, 1, 4096.0f, 256.0f);
}
void brushSurfaces(uint32_t brush, float value) { g_world.brushes.push_back({brush, value}); }
bool glassDefinition(uint32_t glass, DBStreamGlassDef* out) {
  if (glass != 3) return false;
  *out = {MATERIAL, LINKED, 0.5f, 96.0f};
  return true;
}
void seedWorld() { ++g_world.seeds; }
int32_t weaponModels(int32_t weapon, uint32_t* models, int32_t max) {
  if (weapon != 12 || max < 1) return 0;
  models[0] = WEAPON_MODEL;
  return 1;
}

class StreamWorld : public StreamPriority {
 protected:
  void SetUp() override {
    StreamPriority::SetUp();
    g_world = WorldCalls{};
    R_StandInReset();
    R_StandInSetWorldSetUp(true);
    const DBStreamWorldHooks hooks{queryView, brushSurfaces, glassDefinition, seedWorld, weaponModels};
    DB_StreamSetWorldHooks(&hooks);
    DB_GetStreamTables()->modelState[STATIC_MODEL].radius = 44.0f;
    DB_GetStreamTables()->materialState[SURFACE_MATERIAL].texelValue = STREAM_TEXEL_AT_REST;
  }
  void TearDown() override {
    DB_StreamSetWorldHooks(nullptr);
    R_StandInReset();
    StreamPriority::TearDown();
  }
};

TEST_F(StreamWorld, FlaggedViewSlotsAndThePlayerQueryTheWorldAndTheFrameSlotsClear) {
  const float view0[] = {1, 2, 3};
  const float view1[] = {10, 20, 30};
  const float player[] = {-5, 0, 0};
  DB_StreamSetViewPosition(0, view0);
  DB_StreamSetViewPosition(1, view1);
  DB_StreamSetPlayerView(player, -1, STREAM_MAX_MODELS);
  DB_StreamBeginTabulation();
  DB_StreamFinishTabulation(0);
  ASSERT_EQ(g_world.queries.size(), 3u);
  EXPECT_EQ(g_world.queries[1], (std::array<float, 4>{10, 20, 30, 1024}));
  EXPECT_EQ(g_world.queries[2], (std::array<float, 4>{-5, 0, 0, 1024}));
  EXPECT_TRUE(g_world.lockHeldDuringQuery);
  // Released when the tabulation ended.
  std::thread([] {
    EXPECT_TRUE(DB_StreamTryLock());
    DB_StreamUnlock();
  }).join();
  // Slot 0 lasts, slot 1 was the frame's.
  EXPECT_TRUE(DB_StreamGetViewPosition(0, nullptr));
  EXPECT_FALSE(DB_StreamGetViewPosition(1, nullptr));
  // The surface's texel value at the frame factor 2: (4096 - 256 + 256) x
  // 2 / 16384 x density 4 (a material that does not stream keeps it).
  const DBStreamTables* t = DB_GetStreamTables();
  EXPECT_FLOAT_EQ(t->materialState[SURFACE_MATERIAL].texelValue, 2.0f);
}

TEST_F(StreamWorld, AnInlineTabulationQueriesAtFactorOneAndSeedsOnAResetOnly) {
  // The static model's view distance: (1000 / 2 - 44 + 256) x factor. It
  // has no materials here, so the tabulation leaves the value to read.
  const float view[] = {0, 0, 0};
  DB_StreamSetViewPosition(2, view);
  DB_StreamTabulateNow();
  EXPECT_FLOAT_EQ(DB_GetStreamTables()->modelState[STATIC_MODEL].viewDistance, 712.0f);
  DB_GetStreamTables()->modelState[STATIC_MODEL].viewDistance = STREAM_DISTANCE_FAR;
  DB_StreamSetViewPosition(2, view);
  DB_StreamBeginTabulation();
  // The queued tabulation runs on a worker, or here when waited for.
  R_WaitWorkerCmdQueue(WRKCMD_STREAM_TABULATION);
  EXPECT_FLOAT_EQ(DB_GetStreamTables()->modelState[STATIC_MODEL].viewDistance, 1424.0f);
  DB_StreamFinishTabulation(0);
  // The seed waits for a reset.
  DB_StreamMarkSeed();
  DB_StreamTabulateNow();
  EXPECT_EQ(g_world.seeds, 0);
  DB_StreamReset();
  DB_StreamMarkSeed();
  DB_StreamSetViewPosition(2, view);
  DB_StreamTabulateNow();
  EXPECT_EQ(g_world.seeds, 1);
  EXPECT_FLOAT_EQ(g_world.queries.back()[3], 4096.0f);  // a reset reaches further
  DB_StreamTabulateNow();
  EXPECT_EQ(g_world.seeds, 1);
}

TEST_F(StreamWorld, BrushModelsAndGlassFoldTheirAccumulatorsAndReachTheirMaterials) {
  DB_StreamReportBrushModelDistance(4, 8192.0f);
  DB_StreamAccumulateBrushModelDistance(9, 16384.0f);
  DB_StreamAccumulateGlassDistance(3, 100.0f);
  // The glass accumulators count only once the drawing marked them.
  DB_StreamFoldFrameDistances();
  EXPECT_FLOAT_EQ(DB_StreamGetBrushModelDistance(9), 16384.0f);
  EXPECT_FLOAT_EQ(DB_StreamGetGlassDistance(3), STREAM_DISTANCE_FAR);
  DB_StreamAccumulateGlassDistance(3, 100.0f);
  DB_StreamMarkGlassAccumulated();
  DB_StreamFoldFrameDistances();
  EXPECT_FLOAT_EQ(DB_StreamGetGlassDistance(3), 100.0f);
  DBStreamTables* t = DB_GetStreamTables();
  DB_StreamTabulateBrushModels();
  DB_StreamTabulateGlass();
  EXPECT_EQ(g_world.brushes, (std::vector<std::pair<uint32_t, float>>{{4, 0.5f}, {9, 1.0f}}));
  EXPECT_FLOAT_EQ(DB_StreamGetBrushModelDistance(4), STREAM_DISTANCE_FAR);
  // Intact 100 x 0.5; shattered 100 x 96 / 48 (the divisor's default).
  EXPECT_FLOAT_EQ(t->materialState[MATERIAL].texelValue, 50.0f);
  EXPECT_FLOAT_EQ(t->materialState[LINKED].texelValue, 200.0f);
}

TEST_F(StreamWorld, AFrameWhileTheLockIsHeldElsewhereGoesWithoutATabulation) {
  const float view[] = {0, 0, 0};
  DB_StreamSetViewPosition(0, view);
  std::atomic<bool> held{false};
  std::atomic<bool> release{false};
  std::thread database([&] {
    DB_StreamLock();
    held.store(true);
    while (!release.load()) std::this_thread::yield();
    DB_StreamUnlock();
  });
  while (!held.load()) std::this_thread::yield();
  DB_StreamBeginTabulation();
  EXPECT_FALSE(DB_StreamIsTabulationPending());
  EXPECT_TRUE(g_world.queries.empty());
  release.store(true);
  database.join();
  DB_StreamBeginTabulation();
  EXPECT_TRUE(DB_StreamIsTabulationPending());
  R_WaitWorkerCmdQueue(WRKCMD_STREAM_TABULATION);
  EXPECT_EQ(g_world.queries.size(), 1u);
  DB_StreamFinishTabulation(0);
}

TEST_F(StreamWorld, AQueuedTabulationWaitsForALockTakenAfterItWasQueued) {
  const float view[] = {0, 0, 0};
  DB_StreamSetViewPosition(0, view);
  DB_StreamBeginTabulation();  // the lock was free: queued, not yet taken
  ASSERT_TRUE(DB_StreamIsTabulationPending());
  std::atomic<bool> held{false};
  std::atomic<bool> release{false};
  std::thread database([&] {
    DB_StreamLock();
    held.store(true);
    while (!release.load()) std::this_thread::yield();
    DB_StreamUnlock();
  });
  while (!held.load()) std::this_thread::yield();
  std::atomic<bool> done{false};
  std::thread waiter([&] {
    R_WaitWorkerCmdQueue(WRKCMD_STREAM_TABULATION);
    done.store(true);
  });
  // The command cannot start while the database thread holds the lock.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(done.load());
  EXPECT_TRUE(g_world.queries.empty());
  release.store(true);
  database.join();
  waiter.join();
  ASSERT_EQ(g_world.queries.size(), 1u);
  EXPECT_TRUE(g_world.lockHeldDuringQuery);
  // The tabulation gave the lock back when it ended.
  std::thread([] {
    EXPECT_TRUE(DB_StreamTryLock());
    DB_StreamUnlock();
  }).join();
  DB_StreamFinishTabulation(0);
}

TEST_F(StreamWorld, ThePlayersWeaponAndHeldModelsAreForced) {
  const float player[] = {0, 0, 0};
  DB_StreamSetPlayerView(player, 12, HELD_MODEL);
  DB_StreamMarkPlayerWeaponModels();
  const DBStreamTables* t = DB_GetStreamTables();
  for (uint32_t m : {WEAPON_MODEL, HELD_MODEL}) {
    EXPECT_TRUE(DB_StreamBitTest(t->modelForced, m)) << m;
    EXPECT_TRUE(DB_StreamBitTest(t->modelUsed, m)) << m;
    EXPECT_FLOAT_EQ(t->modelState[m].frameDistance, 0.0f) << m;
  }
  EXPECT_FALSE(DB_StreamBitTest(t->modelForced, STATIC_MODEL));
  // Without the player slot nothing is marked.
  DB_StreamClearPlayerView();
  DB_StreamBitClear(DB_GetStreamTables()->modelForced, HELD_MODEL);
  DB_StreamMarkPlayerWeaponModels();
  EXPECT_FALSE(DB_StreamBitTest(t->modelForced, HELD_MODEL));
}

// ======== the level start's reports of dynamic entities and glass ========

// The client's dynamic entities of the test: one model dynent and two
// brush dynents, of world brush models 1 (with surfaces) and 2 (none).
struct DynEntLists {
  DynEntityDef defs[2][2]{};
  DynEntityPose poses[2][2]{};
  DynEntityClient clients[2][2]{};
  DynEntityLink links[2][2]{};
  uint16_t counts[2] = {1, 2};
};
DynEntLists g_dyn;
alignas(16) uint8_t g_dynModel[64];  // a model no zone holds (never read)

void dynMapList(int32_t list, FxDynEntMapList* out) {
  *out = FxDynEntMapList{g_dyn.counts[list], g_dyn.defs[list], g_dyn.poses[list], g_dyn.clients[list],
                         g_dyn.links[list]};
}

float reported(float distance, float radius, float scale) { return (distance - radius + 256.0f) * scale; }

TEST_F(StreamPriority, TheLevelStartsReportsLowerTheDynamicEntitiesModelsBrushModelsAndLiveGlassDefinitions) {
  constexpr float SCALE = 2.0f;
  // The pools hold no models here: every model's number is 0.
  constexpr uint32_t DYN_MODEL = 0;
  DB_GetStreamTables()->modelState[DYN_MODEL].radius = 30.0f;
  auto place = [](int32_t list, int32_t i, float x, float y) {
    DynEntityDef& d = g_dyn.defs[list][i];
    d.type = DYNENT_TYPE_CLUTTER;
    d.baseQuat[3] = 1.0f;
    d.baseOrigin[0] = x;
    d.baseOrigin[1] = y;
    d.model = list == DYNENT_LIST_MODEL ? reinterpret_cast<const XModel*>(g_dynModel) : nullptr;
    d.brushModel = static_cast<uint16_t>(list == DYNENT_LIST_BRUSH ? i + 1 : 0);
  };
  g_dyn = DynEntLists{};
  place(DYNENT_LIST_MODEL, 0, 1000.0f, 0.0f);
  place(DYNENT_LIST_BRUSH, 0, 0.0f, 500.0f);
  place(DYNENT_LIST_BRUSH, 1, 0.0f, 300.0f);
  GfxBrushModel brushes[3]{};
  brushes[1].surfaceCount = 4;
  brushes[1].radius = 20.0f;
  brushes[2].radius = 20.0f;
  R_SetBrushModels(brushes, 3);
  FxDynEntClientHooks hooks{};
  hooks.mapList = dynMapList;
  DynEnt_SetClientHooks(&hooks);
  DynEnt_InitClient(0);
  ASSERT_EQ(DynEnt_GetCount(DYNENT_LIST_MODEL), 1u);
  ASSERT_EQ(DynEnt_GetCount(DYNENT_LIST_BRUSH), 2u);
  // Two panes of definition 0, at x = 0 and x = 100 (radius 32); the
  // nearer one is gone.
  GlassMapFixture glass(2, 64, 1024);
  Glass_StartWith(&glass.gs, "maps/glass_test");
  Glass_FreePiece(0);
  ASSERT_FALSE(Glass_IsSlotLive(&glass.gs, 0));
  ASSERT_TRUE(Glass_IsSlotLive(&glass.gs, 1));

  const float origin[3] = {0.0f, 0.0f, 400.0f};
  DB_StreamReportDynEntDistances(origin, SCALE);
  const float model = reported(std::sqrt(1000.0f * 1000.0f + 400.0f * 400.0f), 30.0f, SCALE);
  const float brush = reported(std::sqrt(500.0f * 500.0f + 400.0f * 400.0f), 20.0f, SCALE);
  const float pane = reported(std::sqrt(100.0f * 100.0f + 400.0f * 400.0f), glass.gs.places[1].radius, SCALE);
  struct Case {
    const char* what;
    float got, expected;
  };
  auto check = [&](const char* when) {
    const Case cases[] = {
        {"the model dynent's model", DB_GetStreamTables()->modelState[DYN_MODEL].frameDistance, model},
        {"the brush model with surfaces", DB_StreamGetBrushModelDistance(1), brush},
        {"the brush model without surfaces", DB_StreamGetBrushModelDistance(2), STREAM_DISTANCE_FAR},
        {"the live pane's definition, not the gone one's", DB_StreamGetGlassDistance(0), pane},
    };
    for (const Case& c : cases) EXPECT_NEAR(c.got, c.expected, 0.01f) << c.what << " " << when;
  };
  check("from the first position");
  // A farther position lowers nothing: the reports are minima.
  const float farther[3] = {-3000.0f, 0.0f, 400.0f};
  DB_StreamReportDynEntDistances(farther, SCALE);
  check("after a farther one");

  Glass_Shutdown();
  DynEnt_SetClientHooks(nullptr);
  DynEnt_InitClient(0);
  R_SetBrushModels(nullptr, 0);
  // Without dynamic entities, brush models or glass nothing is reported.
  DB_StreamInitTabulation();
  DB_GetStreamTables()->modelState[DYN_MODEL].frameDistance = STREAM_DISTANCE_FAR;
  DB_StreamReportDynEntDistances(origin, SCALE);
  EXPECT_EQ(DB_GetStreamTables()->modelState[DYN_MODEL].frameDistance, STREAM_DISTANCE_FAR);
  EXPECT_EQ(DB_StreamGetBrushModelDistance(1), STREAM_DISTANCE_FAR);
  EXPECT_EQ(DB_StreamGetGlassDistance(0), STREAM_DISTANCE_FAR);
}

}  // namespace
