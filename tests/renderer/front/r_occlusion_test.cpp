// The occlusion query's dispatch on the calling thread: the skip rule of
// "r_umbra" by the player-view mode, the split into parts (inline for a
// zero product, one part for shadow views), the completion step of the
// last part, and the camera's static geometry under "r_umbraExclusive".
// No map carries occlusion data, so every part opens its masks.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "core/dvars/dvar.h"
#include "renderer/front/r_cells_static.h"
#include "renderer/front/r_dvars.h"
#include "renderer/front/r_occlusion.h"
#include "renderer/front/r_portal.h"
#include "renderer/front/r_view.h"
#include "renderer/front/r_warnings.h"
#include "renderer/front/r_workers.h"
#include "renderer/front/r_world.h"
#include "renderer/front/r_world_runs.h"
#include "test_world.h"

namespace {

// Dispatches occlusion queries over a small test world and checks both the records that reach the
// worker queue and the masks left behind. The fixture installs a handler that stores each record
// here before running it, so a test can inspect parts that have really completed. The view mode
// comes from a global that the hooks read. Queued parts run when a test waits on the queue, so
// captures are checked after that wait. Both globals outlive a test and are reset in SetUp.
std::vector<GfxOcclusionQuery> g_parts;
int32_t g_viewMode = 0;

// Copies the record out first, as raw bytes, because the queue's memory need not stay valid after
// the handler returns. Running the part afterwards matters too: without it no part would complete
// and the masks would not be opened.
void captureAndRun(const void* record) {
  GfxOcclusionQuery q;
  std::memcpy(&q, record, sizeof(q));
  g_parts.push_back(q);
  R_RunOcclusionQueryPart(record);
}

// The lambda captures nothing and reads the global, so a test changes the view mode by assigning
// g_viewMode, with no need to install hooks again. The object has static lifetime, so its address
// stays good.
const ROcclusionHooks HOOKS{[](int32_t) { return g_viewMode; }};

// An empty mask counts as not open: with count 0 the loop does nothing and the result is false, so
// a mask that was never sized cannot pass.
bool allOnes(const uint32_t* words, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i)
    if (words[i] != 0xFFFFFFFFu) return false;
  return count > 0;
}

class Occlusion : public ::testing::Test {
 protected:
  void SetUp() override {
    Dvar_Init();
    R_RegisterWarningDvars();
    R_RegisterOcclusionDvars();
    exclusive_ = Dvar_RegisterBool("r_umbraExclusive", false, 0);
    // The default of 256 is the value each queued record must carry as its threshold.
    Dvar_RegisterFloat("r_umbraAccurateOcclusionThreshold", 256.0f, -1.0f, 100000.0f, 0);
    lockPvs_ = Dvar_RegisterBool("r_lockPvs", false, 0);
    R_InitWorkerCmdQueues();
    // Set after the queues are initialised and before any dispatch, so that every queued part is
    // captured.
    R_SetWorkerCmdHandler(WRKCMD_UMBRA_STATIC, captureAndRun);
    R_SetOcclusionHooks(&HOOKS);
    g_parts.clear();
    g_viewMode = 0;
    TestWorldShape shape;
    shape.staticModelsPerCell = 5;
    world_ = std::make_unique<TestWorld>(shape);
    char error[160];
    // A fatal failure in SetUp makes gtest skip the test body, so no query runs on a world that
    // failed the check.
    ASSERT_TRUE(R_CheckWorld(world_->front(), error, sizeof(error))) << error;
    R_SetWorld(world_->front());
    R_ClearFrameVisibility();
  }
  // Waits first, because queued records hold the address of view_ and need both the handler and
  // the world. The world is withdrawn before the fixture frees it, and the dvars go last.
  void TearDown() override {
    R_WaitAllWorkerCmds();
    R_SetWorkerCmdHandler(WRKCMD_UMBRA_STATIC, nullptr);
    R_SetOcclusionHooks(nullptr);
    R_SetWorld(nullptr);
    Dvar_Shutdown();
  }
  // Takes two numbers as text, parts across then parts down.
  void SetParts(const char* text) { Dvar_SetFromString(rdv.r_umbraQueryParts, text); }
  // Needs both masks of the view, static models and surfaces, to be ones in every word, so nothing
  // at all is hidden.
  static bool ViewOpen(int32_t kind) {
    return allOnes(R_GetOcclusionStaticModelMask(kind), R_GetOcclusionStaticModelMaskWords()) &&
           allOnes(R_GetOcclusionSurfaceMask(kind), R_GetSurfaceVisWordCount());
  }
  std::unique_ptr<TestWorld> world_;
  dvar* exclusive_ = nullptr;
  dvar* lockPvs_ = nullptr;
  // Its address travels in the queued records, so it must outlive them; the wait in TearDown sees
  // to that.
  GfxViewParms view_{};
};

TEST_F(Occlusion, TheDvarsAsRegistered) {
  EXPECT_EQ(Dvar_GetInt(rdv.r_umbra), 1);
  EXPECT_STREQ(Dvar_EnumCurrentName(rdv.r_umbra), "gameplay only");
  EXPECT_EQ(rdv.r_umbra->flags, 4u);
  EXPECT_EQ(rdv.r_umbraQueryParts->current.vector[0], 4.0f);
  EXPECT_EQ(rdv.r_umbraQueryParts->current.vector[1], 1.0f);
  EXPECT_EQ(rdv.r_umbraQueryParts->domain.vector.max, 4.0f);
  EXPECT_FALSE(Dvar_GetBool(rdv.r_umbraUseDpvsCullDist));
}

TEST_F(Occlusion, TheSkipRuleAndThePartsOfEachDispatch) {
  struct Case {
    const char* name;
    int32_t umbra;  // 0 off, 1 gameplay only, 2 always on
    int32_t viewMode;
    bool lockPvs;
    const char* parts;
    int32_t viewIndex;
    uint32_t expectParts;  // queued; 0: run inline
    uint32_t expectAcross, expectDown;
    uint32_t expectSkip;
  };
  // A skipped query is still dispatched in full: the skip cases queue four parts that carry the
  // mark. Mode 2 is skipped unless r_lockPvs is on. "2.9 1.5" becomes 2 x 1 = 2 parts, and view 2
  // ignores "4 1" and takes one.
  const Case cases[] = {
      {"gameplay, playing", 1, 0, false, "4 1", 0, 4, 4, 1, 0},
      {"gameplay, view mode 3", 1, 3, false, "4 1", 0, 4, 4, 1, 1},
      {"gameplay, view mode 2", 1, 2, false, "4 1", 0, 4, 4, 1, 1},
      {"gameplay, view mode 2 with r_lockPvs", 1, 2, true, "4 1", 0, 4, 4, 1, 0},
      {"off", 0, 0, false, "4 1", 0, 4, 4, 1, 1},
      {"always on, view mode 3", 2, 3, false, "4 1", 0, 4, 4, 1, 0},
      {"a shadow view takes one part", 1, 0, false, "4 1", 2, 1, 1, 1, 0},
      {"2 x 2 parts", 1, 0, false, "2 2", 0, 4, 2, 2, 0},
      {"fractions are truncated", 1, 0, false, "2.9 1.5", 0, 2, 2, 1, 0},
  };
  for (const Case& c : cases) {
    g_parts.clear();
    R_ClearFrameVisibility();
    Dvar_SetInt(rdv.r_umbra, c.umbra);
    Dvar_SetBool(lockPvs_, c.lockPvs);
    g_viewMode = c.viewMode;
    SetParts(c.parts);
    // The completion count runs on from case to case, so it is read before the dispatch. It must
    // rise by exactly 1 whether the query had one part or four.
    const uint32_t completions = R_GetOcclusionCompletionCount(c.viewIndex);
    R_DispatchOcclusionQuery(&view_, c.viewIndex, 0);
    EXPECT_EQ(R_GetOcclusionDispatchedParts(c.viewIndex), c.expectParts) << c.name;
    // Runs what is queued; before this the captures are not complete.
    R_WaitWorkerCmdQueueMainThread(WRKCMD_UMBRA_STATIC);
    ASSERT_EQ(g_parts.size(), c.expectParts) << c.name;
    for (uint32_t i = 0; i < g_parts.size(); ++i) {
      const GfxOcclusionQuery& q = g_parts[i];
      EXPECT_EQ(q.partIndex, i) << c.name;
      EXPECT_EQ(q.partsAcross, c.expectAcross) << c.name;
      EXPECT_EQ(q.partsDown, c.expectDown) << c.name;
      EXPECT_EQ(q.skip, c.expectSkip) << c.name;
      EXPECT_EQ(q.viewIndex, static_cast<uint32_t>(c.viewIndex)) << c.name;
      // The record is packed to 4: the 8-byte field is read into a local,
      // not bound to a reference.
      const uint64_t viewParms = q.viewParms;
      EXPECT_EQ(viewParms, reinterpret_cast<uintptr_t>(&view_)) << c.name;
      EXPECT_EQ(q.accurateThreshold, 256.0f) << c.name;
    }
    EXPECT_EQ(R_GetOcclusionCompletedParts(c.viewIndex), c.expectParts) << c.name;
    EXPECT_EQ(R_GetOcclusionCompletionCount(c.viewIndex), completions + 1) << c.name << ": one completion step";
    EXPECT_TRUE(ViewOpen(c.viewIndex)) << c.name << ": no occlusion data, nothing hidden";
    // A dispatch for one view must leave the later ones open as well: after view 0 this checks 1
    // to 3, after view 2 only 3.
    for (int32_t further = c.viewIndex + 1; further < 4; ++further)
      EXPECT_TRUE(ViewOpen(further)) << c.name << ": view " << further;
  }
  EXPECT_EQ(R_GetOcclusionQueriesRun(), 0u) << "no map carries occlusion data";
}

TEST_F(Occlusion, AZeroProductRunsOnePartInline) {
  // 0 x 4 = 0 parts, which turns into one part run inside the dispatch call. It bypasses the queue
  // and so the capturing handler, yet it counts as dispatched and completed.
  SetParts("0 4");
  R_DispatchOcclusionQuery(&view_, 0, 0);
  // Done before any worker command ran.
  EXPECT_TRUE(g_parts.empty());
  EXPECT_EQ(R_GetWorkerCmdQueue(WRKCMD_UMBRA_STATIC)->pendingCount.load(), 0);
  EXPECT_EQ(R_GetOcclusionDispatchedParts(0), 1u);
  EXPECT_EQ(R_GetOcclusionCompletedParts(0), 1u);
  EXPECT_TRUE(ViewOpen(0));
}

TEST_F(Occlusion, TheCameraCullsNoStaticGeometryWhileTheQueryOwnsIt) {
  EXPECT_FALSE(R_OcclusionOwnsStaticGeometry(0));
  // Ownership covers view 0 only; view 1 keeps its static jobs. The setting stays on for the rest
  // of this test.
  Dvar_SetBool(exclusive_, true);
  EXPECT_TRUE(R_OcclusionOwnsStaticGeometry(0));
  EXPECT_FALSE(R_OcclusionOwnsStaticGeometry(1));
  // An empty handler lets the queued static job drain without culling anything.
  R_SetWorkerCmdHandler(WRKCMD_CELL_STATIC, [](const void*) {});
  const int32_t before = R_GetWorkerCmdQueue(WRKCMD_CELL_STATIC)->pendingCount.load();
  const DpvsPlane plane{{1, 0, 0}, 0};
  R_AddCellToView(0, 0, &plane, 1, 1);
  EXPECT_EQ(R_GetWorkerCmdQueue(WRKCMD_CELL_STATIC)->pendingCount.load(), before) << "none for the camera";
  R_AddCellToView(1, 0, &plane, 1, 1);
  EXPECT_EQ(R_GetWorkerCmdQueue(WRKCMD_CELL_STATIC)->pendingCount.load(), before + 1) << "one for a sun partition";
  R_WaitAllWorkerCmds();
  R_SetWorkerCmdHandler(WRKCMD_CELL_STATIC, nullptr);
  // Without occlusion data the query never ran: the camera's bits stay as
  // the cells left them (the exclusive copy needs a query that ran).
  SetParts("1 1");
  R_ClearFrameVisibility();
  R_DispatchOcclusionQuery(&view_, 0, 0);
  R_WaitAllWorkerCmds();
  // The camera's surface bits are still 0 while its occlusion masks are all ones, so a copy from
  // mask to bits would show in this word.
  EXPECT_EQ(R_GetSurfaceVisBits(0)[0], 0u);
  EXPECT_TRUE(ViewOpen(0));
}

TEST_F(Occlusion, TheWarningsOfFailedQueriesAreTheOcclusionOnes) {
  // Searches for one telling word in each format, so the rest of the wording may change. A swapped
  // pair of warnings would fail.
  EXPECT_NE(std::strstr(R_GetWarningFormat(R_WARN_OCCLUSION_OUTSIDE), "outside"), nullptr);
  EXPECT_NE(std::strstr(R_GetWarningFormat(R_WARN_OCCLUSION_MEMORY), "out of memory"), nullptr);
  EXPECT_NE(std::strstr(R_GetWarningFormat(R_WARN_OCCLUSION_FAILURE), "failure"), nullptr);
}

}  // namespace
