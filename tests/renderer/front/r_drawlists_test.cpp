// Draw-list submission on the calling thread: the clear order, the passes
// each stage queues under the view's flags, the list headers and their
// techniques, the frame pool's limit, the held frame's hand-off, the merge
// key of static-model streams and the light-usage merge.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "core/dvars/dvar.h"
#include "platform/win/sys_threads.h"
#include "renderer/front/r_drawlists.h"
#include "renderer/front/r_model_surfs.h"
#include "renderer/front/r_scene.h"
#include "renderer/front/r_drawsurf.h"
#include "renderer/front/r_workers.h"
#include "renderer/front/r_world.h"
#include "renderer/front/r_world_runs.h"
#include "renderer/r_backend.h"
#include "renderer/r_public.h"

namespace {

// Drives the draw-list stages of one view and checks what they leave in the frame: the queued
// passes, the list headers, and the surfaces copied into the frame's pool. The fixture builds a
// new frame and view and installs a draw handler that notes the pass number and clears the job's
// progress word, so nothing is drawn. runStages calls the six stage functions in a fixed order,
// waits for the jobs and returns the passes the frame recorded. These vectors are globals because
// the callbacks that fill them are lambdas without captures.
std::vector<int32_t> g_drawn;
std::vector<int32_t> g_cleared;

class DrawListSubmission : public ::testing::Test {
 protected:
  // The worker threads are shut down before the queues are set up, so queued jobs run on the
  // test's own thread in R_WaitWorkerCmdQueueMainThread. With live workers g_drawn would be
  // written from several threads and its order would not be fixed.
  void SetUp() override {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
    Dvar_Init();
    R_ShutdownWorkerThreads();
    R_InitWorkerCmdQueues();
    R_SetWorkerCmdHandler(WRKCMD_DRAW, [](const void* r) {
      const auto* cmd = static_cast<const GfxDrawListCmd*>(r);
      g_drawn.push_back(cmd->pass);
      // Writes the zero that the pending check on drawListSlots reads later; a handler that left
      // this out would leave the pass looking unfinished.
      cmd->inProgress->store(0);
    });
    R_InitSceneSurfaceLists();
    R_ResetSceneSurfaceListCounts();
    g_drawn.clear();
    g_cleared.clear();
    frame_ = std::make_unique<GfxBackEndData>();
    view_ = std::make_unique<GfxViewInfo>();
    view_->frame = frame_.get();
    // One of two conditions for queueing, the other being r_smp_backend. A test that replaces
    // viewFlags has to include this bit again or its queue stays empty.
    view_->viewFlags = GFX_VIEW_LISTS_ON_WORKERS;
    view_->viewParms.origin[0] = 10.0f;
    view_->viewParms.origin[2] = -3.0f;
    R_SetBackendHeldFrame(nullptr);
  }
  // The trace, the held frame and the handler belong to the renderer and outlive the fixture. A
  // held frame left set would point at a frame_ that has been freed.
  void TearDown() override {
    R_SetDrawListInitTrace(nullptr);
    R_SetBackendHeldFrame(nullptr);
    R_SetWorkerCmdHandler(WRKCMD_DRAW, nullptr);
    R_ResetSceneSurfaceListCounts();
    Dvar_Shutdown();
  }
  // Marks each surface with its scene list from bit 40 up, so a copy shows where it came from:
  // surfaces of list 5 carry sort key 5 << 40. The caller keeps count within the list's capacity.
  void fill(int32_t sceneList, uint32_t count) {
    DrawSurf* surfs = R_GetSceneSurfaceList(sceneList);
    for (uint32_t i = 0; i < count; ++i) surfs[i] = DrawSurf{i, uint64_t(sceneList) << 40};
    R_SetSceneSurfaceListCount(sceneList, count);
  }
  std::vector<int32_t> runStages() {
    R_InitViewDrawLists(view_.get());
    R_SubmitLitLists(view_.get());
    R_SubmitEmissiveLists(view_.get());
    R_SetupCodeMeshLists(view_.get());
    R_SubmitPostOpaqueLists(view_.get());
    R_SubmitPostEffectList(view_.get());
    // The jobs have to finish before the callers compare g_drawn and the pending words.
    R_WaitWorkerCmdQueueMainThread(WRKCMD_DRAW);
    return {frame_->queuedPasses, frame_->queuedPasses + frame_->queuedPassCount};
  }
  std::unique_ptr<GfxBackEndData> frame_;
  std::unique_ptr<GfxViewInfo> view_;
};

TEST_F(DrawListSubmission, ListsAreClearedInTheirOrderAndOthersLeftAlone) {
  R_SetDrawListInitTrace([](int32_t list) { g_cleared.push_back(list); });
  // Three lists start with a stale count of 9. List 18 is part of the clear order and must drop to
  // 0; the other two must keep theirs.
  view_->drawLists.lists[5].surfCount = 9;
  view_->drawLists.lists[26].surfCount = 9;
  view_->drawLists.lists[18].surfCount = 9;
  R_InitViewDrawLists(view_.get());
  EXPECT_EQ(g_cleared, std::vector<int32_t>(std::begin(R_INIT_DRAW_LIST_ORDER), std::end(R_INIT_DRAW_LIST_ORDER)));
  EXPECT_EQ(view_->drawLists.lists[18].surfCount, 0u);
  EXPECT_EQ(view_->drawLists.lists[5].surfCount, 9u) << "lists 2-12 are stage 1's";
  EXPECT_EQ(view_->drawLists.lists[26].surfCount, 9u) << "lists 25-27 are not this view's";
}

TEST_F(DrawListSubmission, EachStageQueuesItsPassesInOrder) {
  const char* const prepassNames[] = {"None", "Near", "All", nullptr};
  (void)prepassNames;
  struct Case {
    const char* name;
    uint8_t flags;
    bool hudOutline, list18, list9, velocity;
    std::vector<int32_t> passes;
  };
  // The first case is the base: the near prepass loses 68, no prepass loses 67, 68 and 80 to 83,
  // and balanced lists gain 69 to 79 and 2 to 12. Subsurface debug, set against the case without
  // prepass, loses 19 and 14.
  const std::vector<Case> cases = {
      {"prepass, nothing extra", 0, false, false, false, false,
       {18, 19, 67, 68, 80, 81, 82, 83, 0, 14, 1, 13, 23, 15, 16, 28, 17}},
      {"no depth prepass", GFX_VIEW_NO_DEPTH_PREPASS | GFX_VIEW_NEAR_DEPTH_PREPASS, false, false, false, false,
       {18, 19, 0, 14, 1, 13, 23, 15, 16, 28, 17}},
      {"near prepass", GFX_VIEW_NEAR_DEPTH_PREPASS, false, false, false, false,
       {18, 19, 67, 80, 81, 82, 83, 0, 14, 1, 13, 23, 15, 16, 28, 17}},
      {"balanced lists", GFX_VIEW_BALANCED_OPAQUE_LISTS, false, false, false, false,
       {18, 19, 67, 68, 69, 70, 71, 72, 73, 74, 75, 76, 77, 78, 79, 80, 81, 82, 83, 0, 14, 1, 2, 3, 4, 5, 6, 7, 8,
        9, 10, 11, 12, 13, 23, 15, 16, 28, 17}},
      {"subsurface debug", GFX_VIEW_SSS_DEBUG | GFX_VIEW_NO_DEPTH_PREPASS | GFX_VIEW_NEAR_DEPTH_PREPASS, false, false,
       false, false, {18, 0, 1, 13, 23, 15, 16, 28, 17}},
      {"every optional pass", GFX_VIEW_NO_DEPTH_PREPASS | GFX_VIEW_NEAR_DEPTH_PREPASS, true, true, true, true,
       {18, 19, 0, 14, 1, 13, 23, 15, 16, 24, 20, 21, 22, 28, 17}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new frame per case, because the queue and the drawListRecorded counts add up over a frame
    // and the check below wants exactly 1.
    frame_ = std::make_unique<GfxBackEndData>();
    view_->frame = frame_.get();
    view_->viewFlags = c.flags | GFX_VIEW_LISTS_ON_WORKERS;
    view_->setup.hudOutline.enabled = c.hudOutline ? 1 : 0;
    view_->setup.velocityNeeded = c.velocity ? 1 : 0;
    R_ResetSceneSurfaceListCounts();
    // The outline needs its switch and also surfaces in scene list 8; the switch alone queues no
    // pass 20.
    if (c.hudOutline) fill(8, 2);
    if (c.list18) fill(18, 2);
    if (c.list9) fill(9, 2);
    g_drawn.clear();
    EXPECT_EQ(runStages(), c.passes);
    EXPECT_EQ(g_drawn, c.passes) << "one \"draw\" job per pass, run in queue order here";
    for (int32_t pass : c.passes) {
      EXPECT_EQ(frame_->drawListRecorded[pass], 1u) << pass;
      EXPECT_EQ(frame_->drawListSlots[pass].pending.load(), 0u) << "the job cleared it";
    }
  }
}

TEST_F(DrawListSubmission, NothingIsQueuedWhenTheBackendDrawsItself) {
  dvar* smp = Dvar_RegisterBool("r_smp_backend", false, 0);
  EXPECT_TRUE(runStages().empty());
  EXPECT_TRUE(g_drawn.empty());
  EXPECT_EQ(view_->drawLists.lists[18].header.technique, TECHNIQUE_LIST_LIT) << "the lists are still filled";
  // Turned on again so that the missing view flag is the one reason left for an empty queue.
  Dvar_SetBool(smp, true);
  view_->viewFlags = 0;  // lists not recorded on workers
  EXPECT_TRUE(runStages().empty());
  EXPECT_TRUE(g_drawn.empty());
}

TEST_F(DrawListSubmission, HudOutlineWithoutSurfacesQueuesNoPass20) {
  view_->setup.hudOutline.enabled = 1;
  const std::vector<int32_t> passes = runStages();
  EXPECT_EQ(std::count(passes.begin(), passes.end(), 20), 0);
  EXPECT_EQ(view_->drawLists.hudOutlineEnabled, 0);
}

TEST_F(DrawListSubmission, HeadersCarryTechniqueViewAndOrigin) {
  // Four different counts tell the sources apart below: list 18 takes 3 from scene list 6,
  // post-opaque 2 from list 4, list 17 takes 1 from list 5 and list 22 takes 4 from list 17.
  fill(6, 3);
  fill(4, 2);
  fill(5, 1);
  fill(17, 4);
  for (uint8_t noDynamicLights : {0, 1}) {
    SCOPED_TRACE(int(noDynamicLights));
    view_->setup.noDynamicLights = noDynamicLights;
    runStages();
    const uint32_t t = noDynamicLights ? TECHNIQUE_LIST_NO_DLIGHTS : TECHNIQUE_LIST_LIT;
    const GfxViewDrawLists& d = view_->drawLists;
    struct Row {
      int32_t list;
      uint32_t technique, flag;
      int32_t index;
    };
    // Seven of these lists follow the view's lit technique t; the other eight keep the same
    // technique in both rounds.
    for (const Row& r : {Row{18, t, 0, 0}, Row{19, t, 0, 0}, Row{0, t, 0, -1}, Row{1, t, 1, 0}, Row{7, t, 1, 0},
                         Row{13, t, 0, -1}, Row{14, t, 0, -1}, Row{24, 13, 0, -1}, Row{20, 8, 0, -1},
                         Row{21, 8, 1, -1}, Row{23, 13, 0, -1}, Row{15, 13, 0, -1}, Row{16, 13, 0, 0},
                         Row{22, 57, 0, -1}, Row{17, 13, 0, -1}}) {
      SCOPED_TRACE(r.list);
      const GfxDrawListHeader& h = d.lists[r.list].header;
      EXPECT_EQ(h.technique, r.technique);
      EXPECT_EQ(h.flag, r.flag);
      EXPECT_EQ(h.index, r.index);
      EXPECT_EQ(h.viewInfo, view_.get());
      EXPECT_EQ(h.one, 1u);
      EXPECT_EQ(h.origin[0], 10.0f);
      EXPECT_EQ(h.origin[2], -3.0f);
    }
    EXPECT_EQ(d.postOpaque.list.header.technique, noDynamicLights ? 8u : TECHNIQUE_POST_OPAQUE);
    EXPECT_EQ(d.postOpaque.list.header.flag, 1u);
    // The copies point into the frame pool, in stage order.
    EXPECT_EQ(d.lists[18].surfCount, 3u);
    EXPECT_EQ(d.lists[22].surfCount, 4u);
    EXPECT_EQ(d.postOpaque.list.surfCount, 2u);
    EXPECT_EQ(d.lists[17].surfCount, 1u);
    EXPECT_EQ(d.lists[18].surfs, R_GetFrameDrawSurfPool());
    EXPECT_EQ(d.lists[22].surfs, R_GetFrameDrawSurfPool() + 3);
    EXPECT_EQ(d.lists[17].surfs[0].sortKey, uint64_t(5) << 40);
    // 3 + 4 + 2 + 1 surfaces. The sum is 10 in the second round as well, because
    // R_InitViewDrawLists starts this view with an empty pool.
    EXPECT_EQ(R_GetFrameDrawSurfCount(), 10u);
  }
}

TEST_F(DrawListSubmission, AFullFramePoolLeavesTheListEmpty) {
  const uint32_t capacity = R_GetSceneSurfaceListCapacity(4);
  ASSERT_GT(capacity, 0u);
  fill(4, capacity);
  R_ResetFrameDrawSurfPool();
  GfxDrawList list{};
  uint32_t copied = 0;
  // Stops when another full copy would not fit. Were the capacity 5000, three copies would take
  // 15000 slots, and the fourth, below, would be refused whole although 1384 slots are left.
  while (copied + capacity <= R_FRAME_DRAWSURF_POOL) {
    R_CopySceneListToDrawList(&list, 4);
    ASSERT_EQ(list.surfCount, capacity);
    copied += capacity;
  }
  // The list still holds the count of the last good copy, so the refused copy has to set it to 0
  // rather than leave it as it was.
  R_CopySceneListToDrawList(&list, 4);
  EXPECT_EQ(list.surfCount, 0u) << "past 16384 nothing is copied";
  EXPECT_EQ(R_GetFrameDrawSurfCount(), copied);
  // A view of the next frame starts from an empty pool.
  view_->viewIndex = 0;
  R_InitViewDrawLists(view_.get());
  EXPECT_EQ(R_GetFrameDrawSurfCount(), 0u);
}

TEST_F(DrawListSubmission, QueueingForTheHeldFrameReleasesIt) {
  GfxBackEndData other{};
  R_SetBackendHeldFrame(&other);
  R_QueueDrawPass(view_.get(), 18);
  EXPECT_EQ(R_GetBackendHeldFrame(), &other) << "another frame stays held";
  R_SetBackendHeldFrame(frame_.get());
  R_QueueDrawPass(view_.get(), 18);
  EXPECT_EQ(R_GetBackendHeldFrame(), nullptr);
  EXPECT_EQ(R_GetBackendHandOffFlag()->load(), 0u) << "the flag is given back";
  // Runs the two queued jobs while frame_ still exists, since their progress words lie in it.
  R_WaitWorkerCmdQueueMainThread(WRKCMD_DRAW);
}

TEST_F(DrawListSubmission, SunShadowPassesPerPartitionWithCachedTiles) {
  view_->drawLists.cachedSunShadows = 1;
  const uint32_t tiles[4] = {0x5, 0, 0x100, 0};
  R_QueueSunShadowPasses(view_.get(), 3, tiles);
  R_WaitWorkerCmdQueueMainThread(WRKCMD_DRAW);
  // A partition queues its own pass (25, 26, 27), then a pass per set tile bit, then a closing
  // pass (29, 30, 31). Mask 0x5 has bits 0 and 2, giving 40 and 42; 0x100 has bit 8, giving 58 + 8
  // = 66; partition 1 has no tiles.
  EXPECT_EQ(g_drawn, (std::vector<int32_t>{25, 40, 42, 29, 26, 30, 27, 58 + 8, 31}));
}

TEST_F(DrawListSubmission, FixedWorldSurfacesBecomeThePostOpaqueRuns) {
  R_AddFixedWorldSurfaces(view_.get());
  EXPECT_EQ(view_->drawLists.postOpaque.worldRuns, nullptr) << "no world";
  // Eight surfaces, the last four the fixed range; the camera sees 1 and 5.
  constexpr uint32_t N = 8;
  std::vector<GfxSurface> surfaces(N);
  std::vector<GfxSurfaceBounds> bounds(N);
  std::vector<DrawSurf> drawSurfs(N);
  std::vector<RSortedMaterialInfo> materials(1);
  std::memset(materials[0].images, 0xFF, sizeof(materials[0].images));
  for (uint32_t i = 0; i < N; ++i) {
    surfaces[i].triCount = 1;
    surfaces[i].firstIndex = 3 * i;
    drawSurfs[i] = R_BuildWorldDrawSurf(R_BuildMaterialDrawSurf(0, 4, 0, 1), 0);
  }
  GfxWorldFront w{};
  w.surfaces = surfaces.data();
  w.surfaceCount = N;
  w.bounds = bounds.data();
  w.drawSurfs = drawSurfs.data();
  // Starts with every range empty at 4; the next two lines open the first to [0, 4) and the last
  // to [4, 8). The end is exclusive.
  for (int32_t r = 0; r < WORLD_RANGE_COUNT; ++r) w.rangeFirst[r] = w.rangeEnd[r] = 4;
  w.rangeFirst[WORLD_RANGE_R1] = 0;
  w.rangeEnd[WORLD_RANGE_R5] = N;
  w.materials = materials.data();
  w.materialCount = 1;
  R_SetWorld(&w);
  R_ResetWorldRunPool();
  R_SizeSurfaceVisBits(N);
  R_ClearSurfaceVisBits();
  // Visibility bits count from the top of the word, so surface 1 is 0x40000000 and surface 5,
  // added below, is 0x04000000. Surface 1 lies outside the fixed range and must add no run.
  R_GetSurfaceVisBits(0)[0] = 0x80000000u >> 1;
  R_AddFixedWorldSurfaces(view_.get());
  ASSERT_NE(view_->drawLists.postOpaque.worldRuns, nullptr);
  const uint32_t empty = view_->drawLists.postOpaque.worldRunCount;
  EXPECT_LE(empty, 1u) << "nothing of the fixed range is visible: at most the terminator";
  R_GetSurfaceVisBits(0)[0] |= 0x80000000u >> 5;
  R_AddFixedWorldSurfaces(view_.get());
  EXPECT_GT(view_->drawLists.postOpaque.worldRunCount, empty);
  EXPECT_EQ(view_->drawLists.postOpaque.worldRuns->wordCount, view_->drawLists.postOpaque.worldRunCount);
  // The world and its arrays are locals of this test, so the renderer must let go of them before
  // they are destroyed.
  R_SetWorld(nullptr);
}

TEST_F(DrawListSubmission, StaticModelMergeKeys) {
  auto key = [](uint64_t lightingByte, uint64_t lightField, uint64_t material, uint64_t sizeBits, uint64_t sort) {
    // Packs the input fields at bits 0, 8, 26, 39 and 43. In the merge key the light field moves
    // to bit 13, the material to 34 and the sort value to 48, while the stream takes the six bits
    // from 7: 0x47 & 0x3F = 7.
    return lightingByte | lightField << 8 | material << 26 | sizeBits << 39 | sort << 43;
  };
  struct Case {
    const char* name;
    uint64_t k;
    uint32_t stream;
    uint64_t expected;
  };
  const Case cases[] = {
      {"stream only", 0, 5, uint64_t(5) << 7},
      {"stream keeps its low 6 bits", 0, 0x47, uint64_t(7) << 7},
      {"light field", key(3, 0x2ABCD, 0, 0, 0), 0, uint64_t(0x2ABCD) << 13},
      {"material index", key(0, 0, 0x1234, 0, 0), 1, uint64_t(0x1234) << 34 | uint64_t(1) << 7},
      {"sort value", key(0, 0, 0, 0, 0xBEEF), 0, uint64_t(0xBEEF) << 48},
      {"lighting byte and group size do not count", key(0x55, 0, 0, 0xF, 0), 0, 0},
      {"heat-map marker", key(127, 0xFF, 0x10, 0, 0x22), 2,
       uint64_t(1) << 32 | uint64_t(0x10) << 34 | uint64_t(0x22) << 48 | uint64_t(2) << 7},
      {"lighting 127 alone is no marker", key(127, 0xFE, 0, 0, 0), 0, uint64_t(0xFE) << 13},
  };
  // In the heat-map case lighting 127 together with light field 0xFF sets bit 32, and the field
  // itself is left out of the key. With 0xFE the field is kept as usual.
  for (const Case& c : cases) EXPECT_EQ(R_StaticModelMergeKey(c.k, c.stream), c.expected) << c.name;
}

TEST_F(DrawListSubmission, LightUsageMergesWorldAndModels) {
  R_ClearLightUsageBits();
  R_GetLightUsageBits(0)[0] = 0x1;  // static world
  R_GetLightUsageBits(1)[0] = 0x2;  // added lights
  R_GetLightUsageBits(2)[0] = 0x3;  // DObjs, one shared with the world
  R_GetLightUsageBits(3)[64] = 0x80000000u;
  R_GetLightUsageBits(4)[1] = 0x10;
  R_GetLightUsageBits(5)[1] = 0x20;
  R_MergeLightUsage(view_.get());
  const GfxViewDrawLists& d = view_->drawLists;
  EXPECT_EQ(d.lightUsed[0], 0x3u);
  // Models use lights 0x3, but the world and the added lights already cover 0x1 | 0x2, so no light
  // is left to entities alone. In word 1 the world has none and both model bits stay.
  EXPECT_EQ(d.lightUsedByEntitiesOnly[0], 0x0u);
  EXPECT_EQ(d.lightUsed[1], 0x30u);
  EXPECT_EQ(d.lightUsedByEntitiesOnly[1], 0x30u);
  EXPECT_EQ(d.lightUsedByEntitiesOnly[64], 0x80000000u);
  R_ClearLightUsageBits();
  // A second merge into the same view must replace the earlier result, not add to it.
  R_MergeLightUsage(view_.get());
  EXPECT_EQ(view_->drawLists.lightUsed[0], 0u);
}

TEST_F(DrawListSubmission, PostOpaqueTechniqueChoice) {
  // Bit 5 marks light set 5 as casting shadows, which is why set 6 below falls back to the plain
  // technique.
  frame_->shadowCastingLights[0] = 1u << 5;
  struct Case {
    const char* name;
    uint8_t noDlights, sun, alt;
    int32_t spot, lightSet;
    uint32_t requested, expected;
  };
  const Case cases[] = {
      {"no dynamic lights", 1, 1, 0, 3, 5, 9, 8},
      {"another request", 0, 0, 0, -1, -1, 14, 14},
      {"plain", 0, 0, 0, -1, -1, 9, 9},
      {"alternate", 0, 0, 1, -1, -1, 9, 10},
      {"shadowed spot", 0, 1, 0, 3, 5, 9, 11},
      {"shadowed spot alternate", 0, 1, 1, 3, 5, 9, 12},
      {"spot light casts no shadow", 0, 1, 0, 3, 6, 9, 9},
      {"no sun shadows", 0, 0, 0, 3, 5, 9, 9},
  };
  // No dynamic lights wins over everything and gives 8, and a request other than 9 passes through.
  // For 9, a selected spot with sun shadows and a casting light set gives 11, otherwise 9; the
  // alternate adds 1 to either.
  for (const Case& c : cases) {
    view_->setup.noDynamicLights = c.noDlights;
    view_->setup.sunShadowsActive = c.sun;
    view_->setup.altTechnique = c.alt;
    view_->drawLists.selectedSpotLight = c.spot;
    EXPECT_EQ(R_ChoosePostOpaqueTechnique(view_.get(), c.lightSet, c.requested), c.expected) << c.name;
  }
}

}  // namespace
