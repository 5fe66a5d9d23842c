// Riot-shield hits: the packed grid decoded in front of the view, the queue
// of two hits a frame (a third still shakes, rumbles and sounds), the
// explosions that only shake and rumble, and the frame's processing that
// empties the queue without a view model to trace.
#include "support/effects/fx_pending_requests.h"
#include "cgame/cg_riotshield.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>
#include <string>

#include "bgame_test_env.h"
#include "cgame/cg_camera_shake.h"
#include "cgame/cg_event_standin.h"
#include "cgame/cg_snapshot.h"
#include "anim/dobj.h"
#include "anim/dobj_pool.h"
#include "cgame/cg_media.h"
#include "cgame/cg_viewmodel.h"
#include "cgame/cg_viewmodel_info.h"
#include "core/memory/scratch_stack.h"
#include "effects/fx_standin.h"
#include "xmodel_builder.h"

namespace {

// Sets up client 0 with a view whose axes equal the world axes, so a decoded hit's depth, width
// and height can be read straight from x, y and z. Rumbles are observed through the recorder and
// shakes through the camera-shake set; both are cleared before a test so the counts start at 0.
class RiotShield : public BgameTest {
 protected:
  void SetUp() override {
    BgameTest::SetUp();
    CG_ResetShieldImpacts();
    CG_ClearShakeCamera(0);
    ClientGameState& s = *CG_GetClientGameState(0);
    std::memset(&s.refdef, 0, sizeof(s.refdef));
    // Looking down +x: forward, left, up.
    s.refdef.axis[0][0] = 1.0f;
    s.refdef.axis[1][1] = 1.0f;
    s.refdef.axis[2][2] = 1.0f;
    // The clock stays here for the whole test, and this time reappears in the recorded arguments
    // of the effect played.
    s.time = 5000;
    CG_EventStandInRecorder().clear();
    CG_EventStandInRecorder().enable(true);
  }
  void TearDown() override {
    CG_EventStandInRecorder().enable(false);
    CG_ClearShakeCamera(0);
    BgameTest::TearDown();
  }
  // Counts recorded calls by name and by the shield rumble in their arguments, so a different
  // rumble would not be counted.
  static int32_t rumbles() {
    int32_t n = 0;
    for (const StandInCall& c : CG_EventStandInRecorder().calls())
      n += c.name == "CG_RumbleOp" && c.args.find(CG_RIOTSHIELD_RUMBLE) != std::string::npos ? 1 : 0;
    return n;
  }
  // A slot counts as used when its duration is above 0, which relies on the shake set having been
  // cleared in SetUp.
  static int32_t shakes() {
    int32_t n = 0;
    for (const CameraShake& s : CG_GetCameraShakeSet(0)->shakes) n += s.duration > 0.0f ? 1 : 0;
    return n;
  }
};

// Bit 0 is the damaged flag, bits 1 to 3 the height cell and bits 4 to 7 the width cell. 0xF7 is
// 1111 011 1: width 15, height 3, damaged.
TEST_F(RiotShield, PackedHitF7IsDamagedInFrontAtWidthCell15AndHeightCell3) {
  ClientGameState& s = *CG_GetClientGameState(0);
  // Moving the view off the origin shows that the result is relative to it: depth +1 gives 101 and
  // depth -1 gives 99.
  s.refdef.origin[0] = 100.0f;
  float at[3];
  bool damaged = false;
  CG_ShieldHitToWorld(0, &s, 0xF7, at, &damaged);
  EXPECT_TRUE(damaged);
  // Width -16..16 in 16 cells, height -10..10 in 8 cells (the defaults).
  EXPECT_FLOAT_EQ(at[0], 101.0f) << "depth +1 along the forward row";
  // A cell is 32 / 16 = 2 wide and 20 / 8 = 2.5 high, and the half added to the index picks its
  // centre: 15 across and -1.25 up.
  EXPECT_FLOAT_EQ(at[1], -16.0f + 2.0f * 15.5f);
  EXPECT_FLOAT_EQ(at[2], -10.0f + 2.5f * 3.5f);
  CG_ShieldHitToWorld(0, &s, 0xF6, at, &damaged);
  EXPECT_FALSE(damaged);
  EXPECT_FLOAT_EQ(at[0], 99.0f) << "clear bit 0: depth -1";
}

TEST_F(RiotShield, AThirdHitInOneFrameIsNotQueuedButStillShakesAndRumbles) {
  const uint32_t hits[3] = {0x11, 0xF7, 0x20};
  // No time passes and nothing is processed between the three events, so they count as hits of one
  // frame.
  for (uint32_t h : hits) CG_RiotShieldImpactEvent(0, 5, 0, false, 0, 0, h);
  ASSERT_EQ(CG_GetPendingShieldHitCount(0), CG_MAX_PENDING_SHIELD_HITS);
  EXPECT_EQ(CG_GetPendingShieldHit(0, 0)->packed, 0x11u);
  EXPECT_EQ(CG_GetPendingShieldHit(0, 1)->packed, 0xF7u);
  EXPECT_EQ(CG_GetPendingShieldHit(0, 1)->damaged, 1);
  // Asking past the queued count yields null; the first two hits keep their places and the third
  // does not replace either.
  EXPECT_EQ(CG_GetPendingShieldHit(0, 2), nullptr);
  EXPECT_EQ(rumbles(), 3);
  EXPECT_EQ(shakes(), 3);
  EXPECT_FLOAT_EQ(CG_GetCameraShakeSet(0)->shakes[0].duration, 500.0f);
  // Without a hand-0 view model nothing is traced; the queue empties.
  FX_TestClearPlays();
  CG_ProcessShieldImpacts(0);
  EXPECT_EQ(CG_GetPendingShieldHitCount(0), 0);
  CG_RiotShieldImpactEvent(0, 5, 0, false, 0, 0, 0x30);
  EXPECT_EQ(CG_GetPendingShieldHitCount(0), 1) << "the next frame queues again";
}

TEST_F(RiotShield, TwoSplashEventsShakeAndRumbleTwiceAndQueueNothing) {
  CG_ExplosiveSplashOnShieldEvent(0);
  CG_ExplosiveSplashOnShieldEvent(0);
  EXPECT_EQ(rumbles(), 2);
  EXPECT_EQ(shakes(), 2);
  EXPECT_FLOAT_EQ(CG_GetCameraShakeSet(0)->shakes[0].duration, 1250.0f);
  EXPECT_EQ(CG_GetPendingShieldHitCount(0), 0);
  CG_ExplosiveImpactOnShieldEvent(0);
  EXPECT_EQ(shakes(), 3);
  // The third shake sits in slot 2 behind the two splashes, so a direct impact adds its own shake,
  // 1500 long against their 1250.
  EXPECT_FLOAT_EQ(CG_GetCameraShakeSet(0)->shakes[2].duration, 1500.0f);
}

TEST_F(RiotShield, AQueuedHitIsTracedOntoHandZerosModelAndPlaysTheDamagedEffectThere) {
  // Hand 0: a box 4 deep and 40 wide and high, 30 units in front of the
  // view, its face towards the viewer at x = 32.
  ScratchStack_Init();
  DObjInit();
  Com_InitDObjs();
  XModelBuilder models;
  const float mins[3] = {-2.0f, -20.0f, -20.0f};
  const float maxs[3] = {2.0f, 20.0f, 20.0f};
  XModel* shield = models.boxModel("rs_shield_view", mins, maxs, 0x1);
  const int32_t handNum = CG_GetViewModelHandEntityNum(0, 0);
  DObjModelEntry entry{shield, 0, 0};
  DObj* obj = Com_ClientDObjCreate(&entry, 1, nullptr, handNum);
  ASSERT_NE(obj, nullptr);
  CgViewModelHand* hand = CG_GetViewModelHand(0, 0);
  DObj* savedDObj = hand->dobj;
  hand->dobj = obj;
  const float at[3] = {30.0f, 0.0f, 0.0f};
  const float axis[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  CG_SetViewModelPlacement(obj, 0, 0, at, axis);
  // These two objects just lend distinct addresses to stand for the effects. The test compares the
  // pointer that was played and never reads an effect through it.
  static char plain, damaged;
  CgMedia* media = CG_GetMutableMedia();
  media->riotShieldEffects[CG_RIOTFX_VIEWMODEL_HIT] = reinterpret_cast<const FxEffectDef*>(&plain);
  media->riotShieldEffects[CG_RIOTFX_DAMAGED_VIEWMODEL_HIT] = reinterpret_cast<const FxEffectDef*>(&damaged);
  FX_StandInRecorder().clear();
  FX_TestClearPlays();
  FX_StandInRecorder().enable(true);
  // 0x11: damaged, width cell 1 (-13), height cell 0 (-8.75).
  CG_RiotShieldImpactEvent(0, 5, 0, false, 0, 0, 0x11);
  CG_ProcessShieldImpacts(0);
  std::vector<std::string> played;
  for (const StandInCall& c : FX_TestRecordedCalls())
    if (c.name == "FX_PlayOrientedEffectOwnedMarks") played.push_back(c.args);
  ASSERT_EQ(played.size(), 1u);
  char expected[128];
  // The expected arguments are client 0, the damaged effect, time 5000 and the position. The box
  // is centred at x = 30 and reaches 2 further, so its face is at 32 and the effect at 33; y and z
  // are the decoded cell centres.
  std::snprintf(expected, sizeof(expected), "0 %p 5000 33 -13 -8.75", static_cast<const void*>(&damaged));
  EXPECT_EQ(played[0], expected) << "on the face, one unit out along its normal";
  EXPECT_EQ(CG_GetPendingShieldHitCount(0), 0);
  // With the hand moved 100 units aside the trace misses: no effect.
  FX_StandInRecorder().clear();
  FX_TestClearPlays();
  // The box now covers y 80 to 120, far from the hit's y of -13.
  const float aside[3] = {30.0f, 100.0f, 0.0f};
  CG_SetViewModelPlacement(obj, 0, 0, aside, axis);
  CG_RiotShieldImpactEvent(0, 5, 0, false, 0, 0, 0x11);
  CG_ProcessShieldImpacts(0);
  EXPECT_TRUE(FX_TestRecordedCalls().empty());
  FX_StandInRecorder().enable(false);
  // The hand gets its former object back before the test's own is freed, so it is not left
  // pointing at freed memory. The shutdown calls then undo the set-up in reverse order.
  hand->dobj = savedDObj;
  Com_SafeClientDObjFree(handNum);
  Com_ShutdownDObjs();
  DObjShutdown();
  ScratchStack_Shutdown();
  CG_ClearMedia();
}

}  // namespace
