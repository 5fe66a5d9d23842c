// Draw lists recorded by eight threads into the eleven deferred contexts
// and joined by the scene in pass order, against the same frame drawn on
// the immediate context; the pool's waits and releases; lists that record
// nothing (threads).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/shim/win32/clock.h"
#include "platform/win/sys_threads.h"
#include "renderer/back/frame/r_code_inputs.h"
#include "renderer/back/frame/r_drawlist_passes.h"
#include "renderer/back/frame/r_rendertargets.h"
#include "renderer/back/frame/rb_thread.h"
#include "renderer/device/r_init.h"
#include "renderer/front/r_deferred_context.h"
#include "renderer/r_backend.h"
#include "support/renderer/test_render_device.h"

namespace {

// Each thread records one list at a time, so at most eight of the eleven contexts are in use and
// these workers need not wait for one.
constexpr int32_t WORKERS = 8;

// Holds a back-end frame whose slots the tests fill as a front end would. The usual course is
// resetFrame(), present() to drop old calls, recordOnWorkers() with a join running beside it, then
// present() again to read what reached the device.
class Recording : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
  }
  void SetUp() override {
    TestStartRenderDevice();
    R_InitCodeInputs();
    frame = std::make_unique<GfxBackEndData>();
    R_SetBackendCurrentFrame(frame.get());
    R_ResetScenePassViews();
  }
  // The scene views and the current frame are detached first, since the views are locals of a test
  // that has already returned and the frame dies with the fixture.
  void TearDown() override {
    R_SetFrameScenePassViews(nullptr, nullptr, 0);
    R_SetBackendCurrentFrame(nullptr);
    R_ShutdownScenePasses();
    TestStopRenderDevice();
  }
  ShimD3DFrame present() {
    EXPECT_EQ(R_GetWindowSwapChain(0)->Present(0, 0), S_OK);
    ShimD3DFrame f;
    EXPECT_TRUE(ShimD3D_LastFrame(&f));
    return f;
  }
  void resetFrame() {
    for (int32_t i = 0; i < R_DRAW_LIST_SLOT_COUNT; ++i) {
      frame->drawListRecorded[i] = 0;
      frame->drawListSlots[i].pending.store(0);
      // The pointer is only cleared, not released, so a recorded list has to be executed or given
      // back before the next reset.
      frame->drawListSlots[i].commandList = nullptr;
    }
    // No front end runs in these tests, so the stages and the frame are marked done in advance;
    // code that waits for them would otherwise never go on.
    for (auto& s : frame->stageDone) s.store(1);
    frame->complete.store(1);
    frame->sunFlags = 1;
  }
  // Marks the lists recorded and records them on eight threads, each taking
  // the next list (the front end queues them; the threads are its workers).
  void recordOnWorkers(const std::vector<int32_t>& ids, const std::function<void()>& meanwhile = {}) {
    // The commands are all in place before the first thread starts, because the workers keep
    // pointers into this vector and a later push_back could move its elements.
    cmds.clear();
    for (int32_t id : ids) {
      frame->drawListRecorded[id] = 1;
      frame->drawListSlots[id].pending.store(1);
      cmds.push_back(GfxDrawListCmd{frame.get(), id, &frame->drawListSlots[id].pending, nullptr});
    }
    std::atomic<size_t> next{0};
    std::vector<std::thread> threads;
    for (int32_t w = 0; w < WORKERS; ++w)
      threads.emplace_back([&] {
        // fetch_add gives each index to exactly one thread, and a thread stops at the first index
        // past the end. With three commands and eight threads the counter ends at 11: three lists
        // and eight misses.
        for (size_t i; (i = next.fetch_add(1)) < cmds.size();) R_RecordDrawList(&cmds[i]);
      });
    // Runs on the calling thread before the threads are joined, so a join passed in here meets
    // lists that are still being recorded.
    if (meanwhile) meanwhile();
    for (std::thread& t : threads) t.join();
  }
  std::unique_ptr<GfxBackEndData> frame;
  std::vector<GfxDrawListCmd> cmds;
};

// The drawing calls of a frame with the marker each follows: what both
// roads must issue alike.
std::vector<std::string> drawnCalls(const ShimD3DFrame& f, uint32_t* deferredMarkers, uint32_t* executes) {
  std::vector<std::string> out;
  *deferredMarkers = 0;
  *executes = 0;
  for (const ShimD3DCallRecord& c : f.calls) {
    switch (c.op) {
      case SHIM_D3D_OP_MARKER:
        // A marker record carries an index into the frame's marker texts in its first operand.
        out.push_back(f.markers[c.a]);
        *deferredMarkers += c.deferred;
        break;
      case SHIM_D3D_OP_CLEAR_RENDER_TARGET:
        out.push_back("clear colour");
        break;
      case SHIM_D3D_OP_CLEAR_DEPTH_STENCIL:
        out.push_back("clear depth");
        break;
      case SHIM_D3D_OP_DRAW:
        out.push_back("draw");
        break;
      // Executes are counted but kept out of the result, since only the recorded road has them and
      // the two results must compare equal.
      case SHIM_D3D_OP_EXECUTE_COMMAND_LIST:
        ++*executes;
        break;
      // Other calls, such as state changes, are left out because the two roads may issue them
      // differently.
      default:
        break;
    }
  }
  return out;
}

// Starts from scene view 0 and switches on the options that bring in further lists, so that the
// scene reaches all that visitedLists() names.
GfxScenePassView fullView() {
  GfxScenePassView v = *R_GetScenePassView(0);
  v.flags = R_SCENE_VIEW_ALL_LIGHTMAP_PREPASS | R_SCENE_VIEW_LISTS_ON_WORKERS;
  v.hudOutline = 1;
  v.velocityMode = 1;
  v.dofActive = 1;
  v.dofBokeh = 1;
  v.depthHackDof = 1;
  v.shadowFlag = 1;
  return v;
}

// Every list the scene of fullView() visits.
std::vector<int32_t> visitedLists() {
  std::vector<int32_t> ids;
  for (int32_t id = 0; id <= 31; ++id) ids.push_back(id);
  // Ids 32 to 39 are left out. That makes 32 + 44 = 76 lists.
  for (int32_t id = 40; id <= 83; ++id) ids.push_back(id);
  return ids;
}

TEST_F(Recording, WorkerRecordingsRunOnceInPassOrderLikeTheImmediateDraw) {
  GfxScenePassView v = fullView();
  GfxScenePassView* views[1] = {&v};
  frame->viewCount = 1;
  R_SetFrameScenePassViews(frame.get(), views, 1);
  const std::vector<int32_t> ids = visitedLists();

  // Off: nothing recorded, the render thread draws each list.
  resetFrame();
  // Takes away the calls of the set-up, so the frame read below holds the scene alone.
  present();
  R_ExecuteSceneViews(frame.get());
  uint32_t deferredOff = 0, executesOff = 0;
  const std::vector<std::string> off = drawnCalls(present(), &deferredOff, &executesOff);
  EXPECT_EQ(deferredOff, 0u);
  EXPECT_EQ(executesOff, 0u);

  // On: eight threads record while the scene joins in order.
  resetFrame();
  // The view is built anew, so the second run starts from the same values whatever the first one
  // wrote into it.
  v = fullView();
  const uint32_t executedBefore = R_GetDrawListsExecuted();
  present();
  recordOnWorkers(ids, [&] { R_ExecuteSceneViews(frame.get()); });
  uint32_t deferredOn = 0, executesOn = 0;
  const std::vector<std::string> on = drawnCalls(present(), &deferredOn, &executesOn);
  // Two separate counts must agree on 76: the execute calls the device saw and the back end's own
  // counter, which keeps running and is therefore read as a difference.
  EXPECT_EQ(executesOn, ids.size());
  EXPECT_EQ(R_GetDrawListsExecuted() - executedBefore, ids.size());
  for (int32_t id : ids) EXPECT_EQ(frame->drawListSlots[id].commandList, nullptr) << id;
  // Every camera list left its marker, from a command list.
  uint32_t cameraLists = 0;
  // Counts ids 0 to 24, 28 and 67 to 83, which is 25 + 1 + 17 = 43 lists.
  for (int32_t id : ids) cameraLists += id < 25 || id == 28 || id >= 67;
  EXPECT_GT(deferredOn, 0u);
  EXPECT_EQ(deferredOn + 0u, uint32_t(std::count_if(on.begin(), on.end(), [](const std::string& s) {
                                // Searching backwards from position 0 can match only at the start,
                                // so this tests for the prefix. The equality then says that no
                                // list marker came from the immediate context.
                                return s.rfind("list ", 0) == 0;
                              })));
  EXPECT_GE(deferredOn, cameraLists);
  EXPECT_EQ(on, off);
  for (int32_t i = 0; i < R_DEFERRED_CONTEXT_COUNT; ++i) {
    EXPECT_EQ(R_GetDeferredContextPool()->busy[i].load(), 0u) << i;
    EXPECT_EQ(R_GetDeferredContextPool()->claim[i].load(), 0u) << i;
  }
}

TEST_F(Recording, ATwelfthRecordingWaitsForAFreeContext) {
  resetFrame();
  GfxDrawListSlot held[R_DEFERRED_CONTEXT_COUNT] = {};
  // Takes all eleven contexts, so the recording started below has none left.
  for (GfxDrawListSlot& s : held) R_AcquireDeferredContext(&s);
  frame->drawListRecorded[0] = 1;
  frame->drawListSlots[0].pending.store(1);
  GfxDrawListCmd cmd{frame.get(), 0, &frame->drawListSlots[0].pending, nullptr};
  std::thread worker([&] { R_RecordDrawList(&cmd); });
  // With every context taken the recording cannot have finished.
  ShimClock_SleepReal(30);
  // The sleep only gives a wrong recording time to finish. If the worker starts late, pending is
  // still 1, so a slow machine cannot fail this check.
  EXPECT_EQ(frame->drawListSlots[0].pending.load(), 1u);
  // Giving a context back takes two steps: the command list is finished, then the claim is
  // released, and the waiting worker can go on.
  R_FinishDeferredContext(&held[3]);
  R_ReleaseDeferredContextClaim(held[3].poolIndex);
  worker.join();
  EXPECT_EQ(frame->drawListSlots[0].pending.load(), 0u);
  // The only free context was the one just returned, so the worker must have got the same pool
  // index.
  EXPECT_EQ(frame->drawListSlots[0].poolIndex, held[3].poolIndex);
  for (int32_t i = 0; i < R_DEFERRED_CONTEXT_COUNT; ++i) {
    if (i == 3) continue;
    R_FinishDeferredContext(&held[i]);
    R_ReleaseDeferredContextClaim(held[i].poolIndex);
  }
  // These lists are never executed, so their references are released by hand.
  for (GfxDrawListSlot& s : held)
    if (s.commandList) s.commandList->Release();
  EXPECT_FALSE(R_DrawDrawList(frame.get(), 0));
}

TEST_F(Recording, ListsThatRecordNothingStillGiveTheirContextBack) {
  struct Row {
    int32_t id;
    const char* why;
  };
  const Row rows[] = {{84, "no routine"}, {85, "past the ids"}, {40, "an empty sun cache cell"}, {33, "spot shadow"}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.why);
    resetFrame();
    present();
    recordOnWorkers({r.id});
    GfxDrawListSlot& slot = frame->drawListSlots[r.id];
    EXPECT_EQ(slot.pending.load(), 0u);
    // Even an empty recording has to deliver a command list and bring pending to 0, since the join
    // waits for the slot without knowing whether anything was drawn.
    ASSERT_NE(slot.commandList, nullptr);
    EXPECT_LT(slot.poolIndex, uint32_t(R_DEFERRED_CONTEXT_COUNT));
    for (int32_t i = 0; i < R_DEFERRED_CONTEXT_COUNT; ++i) {
      EXPECT_EQ(R_GetDeferredContextPool()->busy[i].load(), 0u) << i;
      EXPECT_EQ(R_GetDeferredContextPool()->claim[i].load(), 0u) << i;
    }
    EXPECT_FALSE(R_DrawDrawList(frame.get(), r.id));
    // The command list holds the state set-up only: no draw, clear or list.
    const ShimD3DFrame f = present();
    uint32_t executed = 0, drawn = 0;
    for (const ShimD3DCallRecord& c : f.calls) {
      executed += c.op == SHIM_D3D_OP_EXECUTE_COMMAND_LIST;
      // Only calls made on a deferred context count here, as the immediate context may issue its
      // own around the execute.
      drawn += c.deferred && (c.op == SHIM_D3D_OP_DRAW || c.op == SHIM_D3D_OP_MARKER ||
                              c.op == SHIM_D3D_OP_CLEAR_RENDER_TARGET || c.op == SHIM_D3D_OP_CLEAR_DEPTH_STENCIL);
    }
    EXPECT_EQ(executed, 1u);
    EXPECT_EQ(drawn, 0u);
  }
}

TEST_F(Recording, RecordingsNoPassReachesAreGivenBackAtTheFramesEnd) {
  resetFrame();
  GfxScenePassView v = *R_GetScenePassView(0);
  v.flags = R_SCENE_VIEW_NO_SSS;  // list 19 has no place
  GfxScenePassView* views[1] = {&v};
  frame->viewCount = 1;
  R_SetFrameScenePassViews(frame.get(), views, 1);
  // List 18 is executed at its place in the prepass. List 19 is ruled out by the view's flag and
  // 84 belongs to no pass, so these two must be released at the frame's end.
  recordOnWorkers({19, 84, 18});
  const uint32_t released = R_GetDrawListsReleasedUnexecuted();
  const uint32_t executed = R_GetDrawListsExecuted();
  R_ExecuteSceneViews(frame.get());
  EXPECT_EQ(R_GetDrawListsExecuted() - executed, 1u) << "list 18 at its place";
  EXPECT_EQ(R_GetDrawListsReleasedUnexecuted() - released, 2u);
  for (int32_t id : {18, 19, 84}) EXPECT_EQ(frame->drawListSlots[id].commandList, nullptr) << id;
  present();
}

TEST_F(Recording, AThousandFramesOfSixtySixListsOnEightThreads) {
  std::vector<int32_t> ids;
  for (int32_t id = 0; id < 66; ++id) ids.push_back(id);
  const uint32_t executedBefore = R_GetDrawListsExecuted();
  constexpr int32_t FRAMES = 1000;
  for (int32_t n = 0; n < FRAMES; ++n) {
    resetFrame();
    recordOnWorkers(ids, [&] {
      // Joins the lists in id order while the workers are still recording, without going through
      // the scene.
      for (int32_t id : ids) R_DrawDrawList(frame.get(), id);
    });
    // Presents every hundredth frame, ten times in all, so the device's recorded calls do not pile
    // up over the whole run.
    if (n % 100 == 99) present();
  }
  // Comes to 1000 * 66 = 66000 executions; one list lost or executed twice in any frame would
  // show.
  EXPECT_EQ(R_GetDrawListsExecuted() - executedBefore, uint32_t(FRAMES * ids.size()));
}

}  // namespace
