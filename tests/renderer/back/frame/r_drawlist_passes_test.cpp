// The list routines and the join on the recording device: what each list
// chooses and binds, the prepass routines' skips and velocity fields, the
// depth-hack fog, and the execution of a recorded list (once, flushed when
// asked).
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/dvars/dvar.h"
#include "platform/win/sys_threads.h"
#include "renderer/back/draw/r_batch_services.h"
#include "renderer/back/draw/r_draw_routines.h"
#include "renderer/back/draw/r_state_scope.h"
#include "renderer/back/frame/r_code_inputs.h"
#include "renderer/back/frame/r_drawlist_passes.h"
#include "renderer/back/frame/r_fog_constants.h"
#include "renderer/back/frame/r_rendertargets.h"
#include "renderer/device/r_init.h"
#include "renderer/front/r_deferred_context.h"
#include "renderer/front/r_drawlists.h"
#include "renderer/front/r_dvars.h"
#include "renderer/front/r_scene.h"
#include "renderer/r_backend.h"
#include "support/renderer/test_render_device.h"

namespace {

// Each test gets a fresh render device and a view made from a null view info. A test sets the
// view's flags, runs a list through draw() and compares the settings the routine left behind, or
// reads the device's recorded calls through takeCalls().
class ListRoutines : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
  }
  void SetUp() override {
    TestStartRenderDevice();
    R_InitCodeInputs();
    R_DrawListViewOf(nullptr, &view);
  }
  // The two dvars go back to no flush and scale 1 here and not at the end of each test, because a
  // failed ASSERT leaves the test body early while TearDown still runs.
  void TearDown() override {
    Dvar_SetBool(rdv.r_flushAfterExecute, false);
    Dvar_SetFloat(rdv.r_fog_depthhack_scale, 1.0f);
    TestStopRenderDevice();
  }
  // Presenting closes the frame, so the result holds the calls issued since the previous present.
  // The markers member is overwritten as a side effect. Calling this and ignoring the result
  // starts a clean frame for the next check.
  std::vector<ShimD3DCallRecord> takeCalls() {
    EXPECT_EQ(R_GetWindowSwapChain(0)->Present(0, 0), S_OK);
    ShimD3DFrame f;
    EXPECT_TRUE(ShimD3D_LastFrame(&f));
    markers = f.markers;
    return f.calls;
  }
  // Runs the list's routine on the created context and returns the settings of that draw, so a
  // test must copy them before it draws again. The recorded argument makes the routine behave as
  // it would for a worker's recording.
  GfxListDrawSettings draw(int32_t id, bool recorded = false) {
    R_DrawListWithRoutine(&view, id, R_GetCreatedContext(), recorded);
    return R_LastListDrawSettings();
  }
  GfxDrawListView view{};
  std::vector<std::string> markers;
};

// What boundSuite holds when a list binds a single render target instead of a suite.
constexpr uint32_t NO_SUITE = R_RENDERTARGET_SET_NONE;

TEST_F(ListRoutines, EachCameraListChoosesItsTargetModeAndBinding) {
  // The id and the two flag bytes are the input, the rest is expected. In each row either suite or
  // bound is set and the other holds its none value: a list binds a suite or one target, not both.
  struct Row {
    int32_t id;
    uint8_t codeFlags;
    uint8_t viewFlags;
    uint32_t target;
    int32_t depthStencil;
    uint32_t flags;
    uint32_t suite;
    uint32_t bound;
  };
  const uint32_t S = R_RENDERTARGET_SCENE;
  const uint32_t N = R_RENDERTARGET_NONE;
  // Repeated ids show what the flags change. List 0 goes from depth-stencil mode 0 to 5 with code
  // flag 1. List 12 gets draw flag 0x40 from code flag 2 but not from 1, while list 15 gets it
  // from 1. List 14 moves from mode 1 and the lit suite to mode 6 and the SSS suite once code flag
  // 1 and view flag 0x40 are both set.
  const Row rows[] = {
      {0, 0, 0, S, 0, 0, R_RENDERTARGET_SUITE_LIT, N},
      {0, 1, 0, S, 5, 0, R_RENDERTARGET_SUITE_LIT, N},
      {13, 0, 0, S, 0, 0, R_RENDERTARGET_SUITE_LIT, N},
      {23, 0, 0, S, 0, 0, R_RENDERTARGET_SUITE_LIT, N},
      {24, 0, 0, S, 5, 0, R_RENDERTARGET_SUITE_POST_OPAQUE, N},
      {1, 0, 0, S, 0, 0, R_RENDERTARGET_SUITE_LIT, N},
      {12, 2, 0, S, 0, 0x40, R_RENDERTARGET_SUITE_LIT, N},
      {12, 1, 0, S, 0, 0, R_RENDERTARGET_SUITE_LIT, N},
      {14, 0, 0, S, 1, 0, R_RENDERTARGET_SUITE_LIT, N},
      {14, 1, 0x40, S, 6, 0, R_RENDERTARGET_SUITE_SSS, N},
      {15, 1, 0, S, 0, 0x40, R_RENDERTARGET_SUITE_LIT, N},
      {16, 0, 0, S, 0, 0, R_RENDERTARGET_SUITE_POST_OPAQUE, N},
      {17, 0, 0, S, 0, 0, R_RENDERTARGET_SUITE_MOTIONBLUR, N},
      {18, 0, 0, S, 3, 0, R_RENDERTARGET_SUITE_LIT, N},
      {19, 0, 0, S, 4, 0, R_RENDERTARGET_SUITE_LIT, N},
      {19, 0, 0x40, S, 4, 0, R_RENDERTARGET_SUITE_SSS, N},
      {20, 0, 0, S, 0, 0x80, NO_SUITE, S},
      {21, 0, 0, R_RENDERTARGET_DEPTH_HACK_DOF, 0, 0, NO_SUITE, R_RENDERTARGET_DEPTH_HACK_DOF},
      {22, 0, 0, R_RENDERTARGET_SCENE_VELOCITY, 2, 0, NO_SUITE, R_RENDERTARGET_SCENE_VELOCITY},
      {28, 0, 0, S, 0, 0, R_RENDERTARGET_SUITE_POST_OPAQUE, N},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "list " << r.id << " code " << int(r.codeFlags));
    // The view is shared by all rows, so both flag bytes are written each time; a flag left from
    // the previous row would change the next list's choice.
    view.codeInputFlags = r.codeFlags;
    view.flags = r.viewFlags;
    const GfxListDrawSettings s = draw(r.id);
    EXPECT_TRUE(s.drew);
    EXPECT_EQ(s.target, r.target);
    EXPECT_EQ(s.depthStencilMode, r.depthStencil);
    EXPECT_EQ(s.flags, r.flags);
    EXPECT_EQ(s.boundSuite, r.suite);
    EXPECT_EQ(s.boundTarget, r.bound);
  }
  // The draw leaves the list's marker on the context, once per list.
  takeCalls();
  // The calls of the loop above were just taken, so the next frame holds the marker of list 16
  // alone.
  draw(16);
  takeCalls();
  // This has to be an ASSERT, since the next line reads the first element and an empty vector has
  // none.
  ASSERT_EQ(markers.size(), 1u);
  EXPECT_EQ(markers[0], R_DrawListMarker(16));
}

TEST_F(ListRoutines, ListsWithoutARoutineDrawNothing) {
  // Starts a clean frame, so a marker found after the loop can only come from these ids.
  takeCalls();
  // Ids outside the range, such as -1, must be turned down in the same way as ids that merely have
  // no routine.
  for (int32_t id : {32, 35, 39, 84, 85, -1}) {
    const GfxListDrawSettings s = draw(id);
    EXPECT_FALSE(s.drew) << id;
  }
  takeCalls();
  EXPECT_TRUE(markers.empty());
}

TEST_F(ListRoutines, PrepassRoutinesSkipAndSetTheirVelocityFields) {
  // The recorded flag, the view flags and the velocity prepass mode are the input. The columns
  // after drew matter only for lists that draw.
  struct Row {
    int32_t id;
    bool recorded;
    uint8_t viewFlags;
    uint8_t velocityPrepass;
    bool drew;
    uint8_t velocityOutput, velocityMode;
    int32_t prepassMode;
  };
  // For list 67, view flag 0x01 skips the list, and 0x04 together with velocity prepass 1 gives
  // velocity output 1, state mode 2 and prepass mode 3. List 80 with velocity prepass 2 and no
  // 0x04 still gets state mode 2, but no output and prepass mode 0. List 82 ignores the inputs
  // that change list 83.
  const Row rows[] = {
      {67, false, 0, 0, true, 0, 0, 0},
      {67, false, 0x01, 0, false, 0, 0, -1},
      {67, false, 0x04, 1, true, 1, 2, 3},
      {80, false, 0, 2, true, 0, 2, 0},
      // The render thread draws a lightmap prepass like the opaque one...
      {68, false, 0x04, 1, true, 1, 2, 3},
      {68, false, 0x01, 0, false, 0, 0, -1},
      {68, false, 0x02, 0, true, 0, 0, 0},
      // ...a worker's recording skips on the lightmap bit, never mode 3.
      {68, true, 0x04, 1, true, 0, 0, 0},
      {68, true, 0x01, 0, true, 0, 0, 0},
      {79, true, 0x02, 0, false, 0, 0, -1},
      {82, false, 0x04, 1, true, 0, 0, 0},
      {83, false, 0x04, 1, true, 1, 2, 3},
      {83, false, 0x01, 1, false, 0, 0, -1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "list " << r.id << " flags " << int(r.viewFlags));
    view.flags = r.viewFlags;
    view.velocityPrepassMode = r.velocityPrepass;
    const GfxListDrawSettings s = draw(r.id, r.recorded);
    EXPECT_EQ(s.drew, r.drew);
    // For a skipped list only drew is compared, so the remaining columns of those rows, the -1
    // included, are not read. Skipped rows follow drawn ones, which also shows that drew does not
    // linger from the draw before.
    if (!r.drew) continue;
    EXPECT_EQ(s.velocityOutput, r.velocityOutput);
    EXPECT_EQ(s.velocityStateMode, r.velocityMode);
    EXPECT_EQ(s.prepassMode, r.prepassMode);
    EXPECT_EQ(s.target, uint32_t(R_RENDERTARGET_SCENE));
  }
}

TEST_F(ListRoutines, TheDepthHackFogFollowsItsScale) {
  // List 0 serves as the baseline because it takes the view's fog unscaled; it is drawn before the
  // scale is changed.
  const GfxListDrawSettings plain = draw(0);
  Dvar_SetFloat(rdv.r_fog_depthhack_scale, 1.0f);
  for (int32_t id : {18, 19}) {
    const GfxListDrawSettings s = draw(id);
    // A scale of exactly 1 counts as no scaling at all, so the values can be compared for equality
    // instead of closeness.
    EXPECT_FALSE(s.fogScaled) << id;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(s.fog[i], plain.fog[i]);
  }
  Dvar_SetFloat(rdv.r_fog_depthhack_scale, 0.5f);
  const GfxListDrawSettings s = draw(18);
  EXPECT_TRUE(s.fogScaled);
  const float* f = plain.fog;
  EXPECT_FLOAT_EQ(s.fog[0], f[0] * 0.5f);
  // The second component is scaled around 1 and the others around 0, because 1 is its value
  // without fog. With 0.75 and scale 0.5 it becomes 0.875, where plain scaling would give 0.375
  // and thicken the fog.
  EXPECT_FLOAT_EQ(s.fog[1], (f[1] - 1.0f) * 0.5f + 1.0f);
  EXPECT_FLOAT_EQ(s.fog[2], f[2] * 0.5f);
  EXPECT_FLOAT_EQ(s.fog[3], f[3] * 0.5f);
  // Of the second atmospheric vector the fourth component is scaled, while the first keeps its
  // value.
  EXPECT_FLOAT_EQ(s.atmosFog2[3], plain.atmosFog2[3] * 0.5f);
  EXPECT_FLOAT_EQ(s.atmosFog2[0], plain.atmosFog2[0]);
  // Other lists keep the view's fog.
  EXPECT_FALSE(draw(0).fogScaled);
}

TEST_F(ListRoutines, AViewsListsReadTheViewsFogAndTheDepthHackScalesIt) {
  auto info = std::make_unique<GfxViewInfo>();
  // The view's fog array begins at the first fog constant, so a shader constant id is turned into
  // a row by subtracting R_FOG_CONST_FIRST.
  float* fog = info->setup.fogConstants[CONST_SRC_CODE_FOG - R_FOG_CONST_FIRST];
  fog[0] = 0.0f;
  fog[1] = 0.75f;
  fog[2] = -0.002f;
  fog[3] = 0.2f;
  info->setup.fogConstants[CONST_SRC_CODE_ATMOS_FOG_PARMS_2 - R_FOG_CONST_FIRST][3] = 3.0f;
  // Replaces the view SetUp made from null. It comes after the constants are written, so the draws
  // below can find them.
  R_DrawListViewOf(info.get(), &view);
  const GfxListDrawSettings s = draw(0);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(s.fog[i], fog[i]) << i;
  Dvar_SetFloat(rdv.r_fog_depthhack_scale, 0.5f);
  const GfxListDrawSettings hack = draw(18);
  // Worked through: -0.25 * 0.5 + 1 = 0.875 for the second component, 0.2 * 0.5 = 0.1 for the
  // fourth and 3 * 0.5 = 1.5 for the atmospheric one.
  EXPECT_FLOAT_EQ(hack.fog[1], (0.75f - 1.0f) * 0.5f + 1.0f);
  EXPECT_FLOAT_EQ(hack.fog[3], 0.1f);
  EXPECT_FLOAT_EQ(hack.atmosFog2[3], 1.5f);
}

TEST_F(ListRoutines, ARecordedListExecutesOnceAndFlushesWhenAsked) {
  auto frame = std::make_unique<GfxBackEndData>();
  // Both rounds use the same frame and slot, so the second also shows that a slot can be recorded
  // again after its list was executed.
  for (bool flush : {false, true}) {
    SCOPED_TRACE(flush);
    Dvar_SetBool(rdv.r_flushAfterExecute, flush);
    // A recording as a worker leaves it.
    GfxDrawListCmd cmd{frame.get(), 16, &frame->drawListSlots[16].pending, nullptr};
    // The recorded mark tells the join that a command list is coming, and pending stays at 1 until
    // the recording ends. Both must be set before R_RecordDrawList, which brings pending down to
    // 0.
    frame->drawListRecorded[16] = 1;
    frame->drawListSlots[16].pending.store(1);
    R_RecordDrawList(&cmd);
    EXPECT_EQ(frame->drawListSlots[16].pending.load(), 0u);
    ASSERT_NE(frame->drawListSlots[16].commandList, nullptr);
    // Drops what was issued so far, so that the calls counted below belong to the execution.
    takeCalls();
    // False means the list has been dealt with and the caller must not draw it; true would ask the
    // caller to draw it directly.
    EXPECT_FALSE(R_DrawDrawList(frame.get(), 16));
    EXPECT_EQ(frame->drawListSlots[16].commandList, nullptr);
    // Nothing is executed twice.
    EXPECT_FALSE(R_DrawDrawList(frame.get(), 16));
    const auto calls = takeCalls();
    // The list's own calls follow its execute record; the flush comes last.
    uint32_t executes = 0, flushes = 0;
    bool flushFollows = false;
    for (size_t i = 0; i < calls.size(); ++i) {
      executes += calls[i].op == SHIM_D3D_OP_EXECUTE_COMMAND_LIST;
      if (calls[i].op == SHIM_D3D_OP_FLUSH) {
        ++flushes;
        // Holds only if the flush comes after the single execute and is the last call of the
        // frame. A flush before the execute leaves it false.
        flushFollows = executes == 1 && i + 1 == calls.size();
      }
    }
    EXPECT_EQ(executes, 1u);
    EXPECT_EQ(flushes, flush ? 1u : 0u);
    EXPECT_EQ(flushFollows, flush);
  }
  // An unrecorded list is the caller's to draw.
  EXPECT_TRUE(R_DrawDrawList(frame.get(), 15));
  // Recording and executing must leave no context busy or claimed, or later recordings would find
  // fewer free ones.
  for (int32_t i = 0; i < R_DEFERRED_CONTEXT_COUNT; ++i) {
    EXPECT_EQ(R_GetDeferredContextPool()->busy[i].load(), 0u) << i;
    EXPECT_EQ(R_GetDeferredContextPool()->claim[i].load(), 0u) << i;
  }
}

TEST_F(ListRoutines, GroupsVisitTheirListsInOrder) {
  auto frame = std::make_unique<GfxBackEndData>();
  // The trace gathers the markers of visited lists in order. It is shared state, so it is switched
  // off and emptied again at the end of the test.
  R_TraceScenePasses(true);
  struct Row {
    uint8_t flags;
    uint8_t hud;
    std::vector<int32_t> prepass, opaque;
  };
  // Compared with the first row, the second loses lists 19 and 81 from the prepass and 14 from the
  // opaque group, and ends the opaque group with list 20. The third adds prepass lists 69 to 79
  // between 68 and 80 and leaves the opaque group alone. List 23 comes before 15, so the order is
  // not by id.
  const Row rows[] = {
      {0, 0, {18, 19, 67, 68, 80, 81, 82, 83}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 23, 15}},
      {0x20, 1, {18, 67, 68, 80, 82, 83}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 23, 15, 20}},
      {0x10, 0,
       {18, 19, 67, 68, 69, 70, 71, 72, 73, 74, 75, 76, 77, 78, 79, 80, 81, 82, 83},
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 23, 15}},
  };
  for (const Row& r : rows) {
    view.flags = r.flags;
    view.hudOutline = r.hud;
    // Each group is compared on its own, so the trace is emptied before both of them.
    R_ClearScenePassTrace();
    R_DrawPrepassLists(&view, frame.get());
    std::vector<std::string> want;
    for (int32_t id : r.prepass) want.push_back(R_DrawListMarker(id));
    EXPECT_EQ(R_ScenePassTrace(), want) << int(r.flags);
    R_ClearScenePassTrace();
    R_DrawOpaqueLists(&view, frame.get());
    want.clear();
    for (int32_t id : r.opaque) want.push_back(R_DrawListMarker(id));
    EXPECT_EQ(R_ScenePassTrace(), want) << int(r.flags);
  }
  R_TraceScenePasses(false);
  R_ClearScenePassTrace();
}

// A list's draw surfaces reach the merge: the instance routine's path
// takes the run of each opened batch, whichever list and variant draws it
// (camera and prepass merges, the lit merge, the sequential shadow maps).
// A lightmap list's kinds read no typed draw surface: it opens none.
std::vector<uint64_t> g_opened;
// The hooks below are lambdas without captures, so they report through variables at namespace
// scope.
uint32_t g_instanceRuns = 0;

TEST_F(ListRoutines, AListsSurfacesAreDrawnThroughItsMergeVariant) {
  // Notes the key of each batch and returns true so that the batch goes on to its draw; the
  // instance count below depends on that.
  R_SetSurfaceTechniqueSelector([](GfxDrawContext, uint64_t key) {
    g_opened.push_back(key);
    return true;
  });
  R_SetRoutineDrawTrace([](const GfxRoutineDraw& d) {
    if (std::string(d.routine) == "instances plain") ++g_instanceRuns;
  });
  // Two batches of type-9 surfaces (two materials), one surface a batch.
  const DrawSurf surfs[2] = {{uint64_t(3) << 30, 9ull << 1 | 1ull << 6}, {uint64_t(4) << 30, 9ull << 1 | 2ull << 6}};
  GfxDrawList list{};
  list.surfs = surfs;
  list.surfCount = 2;
  // The view points at the local list, so lowering surfCount further down is seen by the next draw
  // without setting the view again.
  view.list = &list;
  for (int32_t id : {int32_t(R_DRAWLIST_OPAQUE), int32_t(R_DRAWLIST_LIGHTMAP_FIRST), int32_t(R_DRAWLIST_DECAL),
                     int32_t(R_DRAWLIST_TRANS), int32_t(R_DRAWLIST_OPAQUE_PREPASS),
                     int32_t(R_DRAWLIST_DECAL_PREPASS), int32_t(R_DRAWLIST_SHADOW_MAP_0)}) {
    g_opened.clear();
    g_instanceRuns = 0;
    draw(id);
    const uint32_t batches = id == R_DRAWLIST_LIGHTMAP_FIRST ? 0u : 2u;
    EXPECT_EQ(g_opened.size(), batches) << R_DrawListName(id);
    EXPECT_EQ(g_instanceRuns, batches) << R_DrawListName(id);
  }
  // Without surfaces nothing opens.
  list.surfCount = 0;
  g_opened.clear();
  draw(R_DRAWLIST_OPAQUE);
  EXPECT_TRUE(g_opened.empty());
  // The hooks outlive the test, so they are removed; otherwise draws of later tests would go on
  // filling these counters.
  R_SetSurfaceTechniqueSelector(nullptr);
  R_SetRoutineDrawTrace(nullptr);
}

}  // namespace
