// The client-game frame's own steps: the lighting-state lookup, the
// streaming view position's camera cut, the dropped selected weapon, the
// hands model, the order of the frame's steps and its sound step.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bgame/bg_events.h"
#include "cgame/cg_event_standin.h"
#include "cgame/cg_frame.h"
#include "weapon_def_builder.h"
#include "cgame/cg_public.h"
#include "cgame/cg_snapshot.h"
#include "core/calllog.h"
#include "bgame/bg_dvars.h"
#include "script/scr_stringlist.h"

namespace {

// Global because the step trace callback that fills it captures nothing.
std::vector<std::string> g_steps;

// Runs frames for client 0 without client hooks and watches them through the call log and the step
// trace. Both are process-wide, as are the test weapons, so TearDown switches them off or resets
// them to keep them out of later tests.
class Frame : public ::testing::Test {
 protected:
  void SetUp() override {
    // The view weapon's step runs the shared weapon sway, which reads the
    // shared movement dvars.
    static const bool dvars = [] {
      // Inside a static initialiser, so the string list and the movement dvars are set up once per
      // process, not once per test.
      if (!ScrString_IsInitialized()) ScrString_Init();
      BG_RegisterDvars();
      return true;
    }();
    (void)dvars;
    CG_SetClientHooks(nullptr);
    CG_ResetSnapshotState();
    CG_ResetFrameState();
    g_steps.clear();
    CallLog_Clear();
    CallLog_Enable(true);
  }
  void TearDown() override {
    CallLog_Enable(false);
    CG_SetFrameStepTrace(nullptr);
    BgTest_ResetWeapons();
  }
  ClientGameState& cgs() { return *CG_GetClientGameState(0); }
  // Counts the entries that begin with the given text, so a call is found whatever arguments
  // follow its name.
  int32_t logged(const std::string& entry) {
    int32_t n = 0;
    for (const std::string& e : CallLog_Entries())
      if (e.rfind(entry, 0) == 0) ++n;
    return n;
  }
};

TEST_F(Frame, AMapWithoutTheLightingStateOmnvarSetsStateZeroAndLooksItUpOnce) {
  // The counter is compared with its earlier value because a lookup may predate this test.
  const int32_t before = CG_GetFrameState()->lightingStateLookups;
  for (int32_t i = 0; i < 3; ++i) CG_BeginFrame(3, 1000 + 50 * i, 0, 0);
  // Looked up at most once for the life of the program (this process may
  // have looked already).
  EXPECT_LE(CG_GetFrameState()->lightingStateLookups - before, 1);
  // -1 stands for an omnvar that was not found; the state then falls back to 0.
  EXPECT_EQ(CG_GetFrameState()->lightingStateOmnvar, -1);
  EXPECT_EQ(CG_GetFrameState()->lightingState, 0);
}

TEST_F(Frame, AViewMoveOfMoreThan2048UnitsMarksACameraCut) {
  struct Case {
    float distance;
    bool cut;
  };
  // The limit is exclusive: a move of exactly 2048 is no cut, 2049 is one.
  const Case cases[] = {{0.0f, false}, {2048.0f, false}, {2049.0f, true}, {5000.0f, true}};
  for (const Case& c : cases) {
    CG_ResetFrameState();
    std::memset(cgs().refdef.origin, 0, sizeof(cgs().refdef.origin));
    // The reset leaves no valid earlier position, so this first call stores the origin as the one
    // the second call measures from.
    CG_UpdateStreamingViewPos(0);
    cgs().refdef.origin[1] = c.distance;
    CG_UpdateStreamingViewPos(0);
    EXPECT_EQ(CG_GetFrameState()->cameraCut, c.cut) << c.distance;
    EXPECT_TRUE(CG_GetFrameState()->streamingViewPosValid);
    // The new position is stored on a cut as well, so the next frame measures from there.
    EXPECT_FLOAT_EQ(CG_GetFrameState()->streamingViewPos[1], c.distance);
  }
}

TEST_F(Frame, ADroppedSelectedWeaponMovesToTheCurrentOneOrIsCleared) {
  struct Case {
    const char* what;
    uint32_t selected;
    bool held;
    bool selectable;
    uint32_t expected;
  };
  constexpr uint32_t CURRENT = 0x22;
  // The first row's 0x200 has index 0 with a higher bit set; it is kept as it is although no such
  // weapon is held.
  const Case cases[] = {
      {"no selection (index 0)", 0x200, false, true, 0x200},
      {"still held", 0x11, true, true, 0x11},
      {"dropped, current selectable", 0x11, false, true, CURRENT},
      {"dropped, current not selectable", 0x11, false, false, 0},
  };
  for (const Case& c : cases) {
    CG_ResetFrameState();
    std::memset(&cgs().predictedPlayerState, 0, sizeof(PlayerState));
    cgs().predictedPlayerState.weapon = CURRENT;
    // Slot 3 rather than slot 0, so the weapon is found only if the search goes past the first
    // slot.
    if (c.held) cgs().predictedPlayerState.heldWeapons[3] = c.selected;
    CG_GetFrameState()->selectedWeapon = c.selected;
    // A nonzero marker, so the check below can tell that clearing the selection clears this field
    // too.
    CG_GetFrameState()->selectedWeaponNext = 7;
    // A current weapon flagged unusable when empty, with no ammunition,
    // cannot be selected.
    BgTest_ResetWeapons();
    // The zeroed player state holds no ammunition, so this flag alone makes the current weapon
    // unselectable.
    if (!c.selectable) BgTest_SetWeaponByteField(CURRENT, WEAPON_FIELD_UNUSABLE_WHEN_EMPTY, 1);
    CG_RunFrame(0, 1, 3, 0, 0, 3);
    EXPECT_EQ(CG_GetFrameState()->selectedWeapon, c.expected) << c.what;
    if (c.expected == 0) {
      EXPECT_EQ(CG_GetFrameState()->selectedWeaponNext, 0u) << c.what;
    }
  }
}

TEST_F(Frame, TheHandsModelIsSetOnlyForAValidIndex) {
  struct Case {
    uint16_t index;
    int32_t sets;
  };
  // Valid indices are 1 to 1023. 0 sets no model, and 1024 and 40000 lie past the end, so they
  // must be dropped before any lookup.
  const Case cases[] = {{0, 0}, {5, 1}, {1023, 1}, {1024, 0}, {40000, 0}};
  for (const Case& c : cases) {
    CallLog_Clear();
    cgs().predictedPlayerState.handsModelIndex = c.index;
    CG_RunFrame(0, 1, 3, 0, 0, 3);
    EXPECT_EQ(logged("R_RegisterModel"), c.sets) << c.index;
  }
}

TEST_F(Frame, TheFrameRunsItsStepsInTableOrderAndViewLinkedBitsAreSetAndCleared) {
  CG_SetFrameStepTrace([](const char* step) { g_steps.emplace_back(step); });
  CG_RunFrame(0, 1, 3, 0, 0, 3);
  // Fatal on a mismatch, because the loop below indexes the recorded steps up to this count.
  ASSERT_EQ(g_steps.size(), size_t(CG_RUN_FRAME_STEP_COUNT));
  for (int32_t i = 0; i < CG_RUN_FRAME_STEP_COUNT; ++i) EXPECT_EQ(g_steps[i], CG_GetRunFrameStepName(i));
  EXPECT_EQ(g_steps.front(), "CG_StoreFrameValues");
  EXPECT_EQ(g_steps.back(), "CG_EndFrame");

  PlayerState& ps = cgs().predictedPlayerState;
  ps.viewLinkedEntityCount = 2;
  ps.viewLinkedEntities[0].entityNum = 30;
  // A linkFlags value of 1 adds the tag bit to the linked bit; the second entity's 0 gives the
  // linked bit alone.
  ps.viewLinkedEntities[0].linkFlags = 1;
  ps.viewLinkedEntities[1].entityNum = 31;
  ps.viewLinkedEntities[1].linkFlags = 0;
  CG_UpdateTimeAndSnapshots(0);
  EXPECT_EQ(CG_GetEntity(30)->flags & (CG_ENT_VIEW_LINKED | CG_ENT_VIEW_LINKED_TAG),
            CG_ENT_VIEW_LINKED | CG_ENT_VIEW_LINKED_TAG);
  EXPECT_EQ(CG_GetEntity(31)->flags & (CG_ENT_VIEW_LINKED | CG_ENT_VIEW_LINKED_TAG), CG_ENT_VIEW_LINKED);
  // Both bits must go, or an entity no longer linked to the view would still be marked as linked.
  CG_ClearViewLinkedFlags(0);
  EXPECT_EQ(CG_GetEntity(30)->flags & (CG_ENT_VIEW_LINKED | CG_ENT_VIEW_LINKED_TAG), 0u);
}

TEST_F(Frame, TheSoundStepRunsTheClientsUpdateThenSettlesThePendingVoicesOncePerFrame) {
  // Static so that the hooks' lambdas can reach it without captures; it therefore outlives the
  // test and is emptied first.
  static std::vector<std::string> calls;
  calls.clear();
  static const CgClientSoundHooks sound{
      .updateSound = [](int32_t localClientNum) { calls.push_back("update " + std::to_string(localClientNum)); },
      .soundFlushPending = [] { calls.emplace_back("flush"); },
  };
  CG_SetClientSoundHooks(&sound);
  CG_RunFrame(0, 1, 3, 0, 0, 3);
  // TearDown does not remove the sound hooks, so they are taken out here, before the check.
  CG_SetClientSoundHooks(nullptr);
  // Comparing the whole list checks the order and also that each hook ran exactly once.
  EXPECT_EQ(calls, (std::vector<std::string>{"update 0", "flush"}));
}

}  // namespace
