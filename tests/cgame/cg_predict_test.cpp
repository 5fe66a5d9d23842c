// The player-state transition of the frame (hits, events, pain vision) and
// the view height's step smoothing, on the client-game state alone.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "bgame/bg_dvars.h"
#include "bgame/bg_events.h"
#include "bgame/bg_player_state.h"
#include "cgame/cg_dvars.h"
#include "cgame/cg_event_standin.h"
#include "cgame/cg_frame.h"
#include "cgame/cg_indicators.h"
#include "cgame/cg_predict.h"
#include "cgame/cg_public.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_view.h"
#include "core/calllog.h"
#include "core/dvars/dvar.h"
#include "platform/win/sys_threads.h"
#include "script/scr_stringlist.h"

namespace {

// Runs the player-state transition, the prediction and the view smoothing by writing the
// client-game state directly, then reads the outcome from the prediction, indicator and view
// states. That state belongs to the process, so the fixture resets it before each test and puts
// one snapshot and the clock at 1000 ms. A hit enters through CG_DamageFeedback, or through a
// transition that compares the player state with an earlier event snapshot. Tests of events and of
// the mover pass save the old state first, then change the sequences and look at what is replayed
// or kept.
class Predict : public ::testing::Test {
 protected:
  void SetUp() override {
    // A static local, so registration happens once per process; the values themselves are set
    // again for each test further down.
    static const bool dvars = [] {
      // The kick dvars are shared with the server: set on the main thread.
      Sys_InitMainThread();
      if (!ScrString_IsInitialized()) ScrString_Init();
      BG_RegisterDvars();
      CG_RegisterDvars();
      return true;
    }();
    (void)dvars;
    CG_SetClientHooks(nullptr);
    CG_ResetSnapshotState();
    CG_ResetFrameState();
    CG_ResetIndicators(0);
    CG_ResetViewState(0);
    CG_ResetLevelState(0);
    std::memset(&cgs().predictedPlayerState, 0, sizeof(PlayerState));
    // Clearing the state leaves this scale at 0. At 1 the kick equals the damage before it is
    // clamped, which the expected numbers rely on.
    cgs().predictedPlayerState.damageViewKickScale = 1.0f;
    snap = ServerSnapshot{};
    snap.serverTime = 1000;
    // The shared state now points into the fixture object, so TearDown has to clear the pointer
    // before the object is gone.
    cgs().snap = &snap;
    cgs().prevSnap = nullptr;
    cgs().time = 1000;
    // The view looks down +x.
    float(&axis)[3][3] = cgs().refdef.axis;
    std::memset(axis, 0, sizeof(axis));
    // With identity axes a hit's yaw in the world is also its yaw relative to the view.
    axis[0][0] = axis[1][1] = axis[2][2] = 1.0f;
    setFloat("bg_viewKickMin", 5.0f);
    setFloat("bg_viewKickMax", 90.0f);
    setFloat("bg_viewKickScale", 1.0f);
    // No random part, so the kicks can be compared exactly.
    setFloat("bg_viewKickRandom", 0.0f);
  }
  void TearDown() override {
    // The dvar outlives the fixture, and a 0 left behind would take the randomness out of kicks in
    // whatever runs next.
    setFloat("bg_viewKickRandom", 0.4f);
    cgs().snap = nullptr;
  }
  static void setFloat(const char* name, float v) {
    dvar* d = Dvar_FindVar(name);
    // A failed assertion leaves this helper before the null pointer is used, but the calling test
    // goes on.
    ASSERT_NE(d, nullptr) << name;
    Dvar_SetFloat(d, v);
  }
  ClientGameState& cgs() { return *CG_GetClientGameState(0); }
  CgPredictionState& pred() { return *CG_GetPredictionState(0); }
  int32_t usedRecords() {
    int32_t n = 0;
    // A start time of 0 means a free record, so the hits here need a snapshot time above 0 to be
    // counted.
    for (const DamageDirectionRecord& r : CG_GetIndicatorState(0)->damage) n += r.startTime != 0 ? 1 : 0;
    return n;
  }
  ServerSnapshot snap;
};

TEST_F(Predict, TheKickIsTheDamageClampedWithTheMinimumWinningAndAHitFromNowhereKicksStraightUp) {
  struct Case {
    float min, max;
    int32_t damage;
    float kick;
  };
  // The minimum is applied first and the maximum only to damage that is not below it. With 30 and
  // 10 swapped round, damage 1 becomes 30 and stays there, while damage 50 becomes 10.
  const Case cases[] = {
      {5, 90, 1, 5},    // below the minimum
      {5, 90, 40, 40},  // between
      {5, 90, 200, 90}, // above the maximum
      {30, 10, 1, 30},  // the minimum above the maximum: the minimum
      {30, 10, 50, 10}, // above both: the maximum
  };
  for (const Case& c : cases) {
    setFloat("bg_viewKickMin", c.min);

    setFloat("bg_viewKickMax", c.max);
    // Yaw and pitch both at 255 mean that the hit has no direction: the kick goes into pitch
    // alone, negative for up, and no record is written.
    CG_DamageFeedback(0, 255, 255, c.damage, 0, false, false);
    EXPECT_FLOAT_EQ(pred().kickPitch, -c.kick) << c.min << " " << c.max << " " << c.damage;
    EXPECT_FLOAT_EQ(pred().kickRoll, 0.0f);
  }
  EXPECT_EQ(usedRecords(), 0) << "a hit from nowhere has no direction to show";
  EXPECT_EQ(pred().lastDamageTime, 1000);
  EXPECT_EQ(CG_GetIndicatorState(0)->flash.damageEndTime, 1000 + CG_DAMAGE_FEEDBACK_FLASH_MS);
}

TEST_F(Predict, AHitFromAheadKicksPitchAndFromTheSideRollsAndLeavesADirectionRecord) {
  // Yaw byte 0: from straight ahead (+x); 64: a quarter turn, from the left.
  CG_DamageFeedback(0, 0, 0, 20, 0, false, false);
  EXPECT_NEAR(pred().kickPitch, 20.0f, 1e-4f);
  EXPECT_NEAR(pred().kickRoll, 0.0f, 1e-4f);
  // Only the snapshot's time moves, while the client's clock stays at 1000. The record's start of
  // 2000 and the flash's end counted from 1000 show which of the two times each one uses.
  snap.serverTime = 2000;
  CG_DamageFeedback(0, 64, 0, 20, 0, false, true);
  // A yaw byte spans the full turn in 255 steps, not 256, so 64 is 64 * 360 / 255 = 90.35 degrees
  // and the roll comes to just under 20.
  const float side = std::sin(64.0f * 360.0f / 255.0f * 3.14159265f / 180.0f);
  EXPECT_NEAR(pred().kickRoll, -side * 20.0f, 1e-3f);
  ASSERT_EQ(usedRecords(), 2);
  // The first hit took record 0, so the second is in record 1.
  const DamageDirectionRecord& r = CG_GetIndicatorState(0)->damage[1];
  EXPECT_EQ(r.startTime, 2000);
  // The last argument of true made this a stun, which also moves stunEndTime where a plain hit
  // moves damageEndTime.
  EXPECT_EQ(r.kind, CG_DAMAGE_KIND_STUN);
  EXPECT_EQ(r.duration, 6000);
  // The jitter may push a yaw past either end of the circle, so the stored value has to be wrapped
  // into 0 to 360, with 360 itself left out.
  EXPECT_GE(r.yaw, 0.0f);
  EXPECT_LT(r.yaw, 360.0f);
  EXPECT_NEAR(r.yaw, 64.0f * 360.0f / 255.0f, 10.0f) << "within the jitter";
  EXPECT_FLOAT_EQ(r.viewAxis[0][0], 1.0f);
  EXPECT_FLOAT_EQ(r.viewYaw, 0.0f);
  EXPECT_EQ(CG_GetIndicatorState(0)->flash.stunEndTime, 1000 + CG_DAMAGE_FEEDBACK_FLASH_MS);
}

TEST_F(Predict, TheViewTakesTheWholeKickAtTheHitAndLessUntilItIsGone) {
  CG_DamageFeedback(0, 255, 255, 40, 0, false, false);
  struct Case {
    int32_t after;
    float share;
  };
  // The kick fades in a straight line over 500 ms: after 125 ms, 375 / 500 = 0.75 of it is left,
  // or -30 of -40. At 500 ms it is exactly gone, and later it stays 0 and does not change sign.
  const Case cases[] = {{0, 1.0f}, {125, 0.75f}, {250, 0.5f}, {499, 1.0f / 500.0f}, {500, 0.0f}, {2000, 0.0f}};
  for (const Case& c : cases) {
    cgs().time = 1000 + c.after;
    float pitch, roll;
    CG_GetDamageKickAngles(0, &pitch, &roll);
    EXPECT_NEAR(pitch, -40.0f * c.share, 1e-4f) << c.after;
    EXPECT_FLOAT_EQ(roll, 0.0f);
  }
}

TEST_F(Predict, ThirteenHitsReuseTheOldestOfTheTwelveRecords) {
  for (int32_t i = 0; i < 13; ++i) {
    // Each hit gets its own snapshot time, from 1000 to 13000, since the start times decide which
    // record is the oldest.
    snap.serverTime = uint32_t(1000 * (i + 1));
    CG_DamageFeedback(0, 10, 0, 10, 0, false, false);
  }
  const DamageDirectionRecord* records = CG_GetIndicatorState(0)->damage;
  EXPECT_EQ(records[0].startTime, 13000) << "the first record was the oldest";
  // The other eleven keep their times, 2000 to 12000, so the thirteenth hit replaced one record
  // and moved none.
  for (int32_t i = 1; i < CG_DAMAGE_DIRECTION_COUNT; ++i) EXPECT_EQ(records[i].startTime, 1000 * (i + 1));
}

TEST_F(Predict, TheTransitionGivesFeedbackOnlyForANewHitWithDamage) {
  PlayerState& ps = cgs().predictedPlayerState;
  ps.damageYaw = ps.damagePitch = 255;
  ps.damageCount = 30;
  ps.damageEvent = 4;
  PlayerStateEventSnapshot old{};
  // The old snapshot holds the hit counter as it was. A hit is new when the counters differ, here
  // 4 against 4 and later 3 against 4, not when the damage is above 0.
  old.words[PS_SNAPSHOT_DAMAGE_EVENT] = 4;
  CG_TransitionPlayerState(0, &ps, &old);
  EXPECT_FLOAT_EQ(pred().kickPitch, 0.0f) << "the same counter: no new hit";
  old.words[PS_SNAPSHOT_DAMAGE_EVENT] = 3;
  ps.damageCount = 0;
  CG_TransitionPlayerState(0, &ps, &old);
  EXPECT_FLOAT_EQ(pred().kickPitch, 0.0f) << "no damage: nothing";
  ps.damageCount = 30;
  // The old counter is still 3, so restoring the damage is the only change from the call before.
  // The kick of 30 lies between the limits of 5 and 90 and comes through whole.
  CG_TransitionPlayerState(0, &ps, &old);
  EXPECT_FLOAT_EQ(pred().kickPitch, -30.0f);
}

// Every slot holds the player's own "reset ADS", which the event code answers
// through its services: one answer per replayed event.
class PredictEvents : public Predict {
 protected:
  void SetUp() override {
    Predict::SetUp();
    CG_EventStandInRecorder().enable(true);
    // Cleared after the base fixture's setup, so calls recorded earlier do not count as replays.
    CG_EventStandInRecorder().clear();
  }
  void TearDown() override {
    CG_EventStandInRecorder().enable(false);
    Predict::TearDown();
  }
  int32_t replayed() {
    int32_t n = 0;
    for (const std::string& name : CG_EventStandInRecorder().names()) n += name == "CG_ClearClientAdsToggle" ? 1 : 0;
    // Reading also empties the recorder, so each row starts its count at zero.
    CG_EventStandInRecorder().clear();
    return n;
  }
};

TEST_F(PredictEvents, TheFirstRingReplaysAtMostItsFourSlotsAndAReplacedEventAgain) {
  struct Case {
    int32_t before, after, replayed;
  };
  // The replay count is the growth of the sequence, held at the ring's four slots: 3 to 7 gives 4,
  // and 3 to 8 also gives 4, because the fifth event back has already been overwritten.
  const Case cases[] = {{3, 3, 0}, {3, 4, 1}, {3, 5, 2}, {3, 7, 4}, {3, 8, 4}, {3, 12, 4}, {0, 2, 2}};
  for (const Case& c : cases) {
    PlayerState ps{};
    for (PlayerEvent& e : ps.events) e.event = EV_RESET_ADS;
    ps.eventSequence = c.before;
    PlayerStateEventSnapshot old;
    // The old snapshot must be taken before the sequence is moved on, otherwise both sides would
    // agree and nothing would be replayed.
    CG_SnapshotPlayerStateEvents(&ps, &old);
    ps.eventSequence = c.after;
    CG_CheckPlayerStateEvents(0, &ps, &old);
    EXPECT_EQ(replayed(), c.replayed) << c.before << " to " << c.after;
  }
  // The same sequence, but the server replaced the event of slot 2 (the
  // sequence's third newest): that one again.
  PlayerState ps{};
  ps.eventSequence = 7;
  for (PlayerEvent& e : ps.events) e.event = EV_RESET_ADS;
  PlayerStateEventSnapshot old;
  CG_SnapshotPlayerStateEvents(&ps, &old);
  // Sequence 7 stands on both sides, so no event is new by number. The old copy of slot 2 now
  // differs from the state's, and that difference alone causes the one replay.
  old.words[PS_SNAPSHOT_EVENTS + 2] = EV_NONE + 1;
  CG_CheckPlayerStateEvents(0, &ps, &old);
  EXPECT_EQ(replayed(), 1);
}

TEST_F(PredictEvents, TheSecondRingReplaysEveryNewEventButNeverMoreThanItHolds) {
  struct Case {
    int32_t before, after, replayed;
  };
  // The jump of 10,000 (a reset snapshot, a restored save) replays the four
  // events the ring holds, once each.
  const Case cases[] = {{5, 5, 0}, {5, 6, 1}, {5, 9, 4}, {5, 10, 4}, {5, 10005, 4}, {9, 5, 0}};
  for (const Case& c : cases) {
    PlayerState ps{};
    // Only the second ring is filled. The first ring's slots and sequence stay 0 on both sides and
    // add nothing to the count.
    for (PlayerEvent& e : ps.unpredictableEvents) e.event = EV_RESET_ADS;
    ps.unpredictableEventSequence = c.before;
    PlayerStateEventSnapshot old;
    CG_SnapshotPlayerStateEvents(&ps, &old);
    ps.unpredictableEventSequence = c.after;
    CG_CheckPlayerStateEvents(0, &ps, &old);
    // A sequence that runs backwards, as in 9 to 5, replays nothing, while 5 to 10 has five new
    // events and is held at four.
    EXPECT_EQ(replayed(), c.replayed) << c.before << " to " << c.after;
  }
}

TEST_F(Predict, AStepBelowTheMinimumIsNotSmoothedAndALargeOneIsHeldAtTheMaximum) {
  CgViewState* vs = CG_GetViewState(0);
  cgs().time = 5000;
  CG_SmoothStepViewHeight(0, 0.5f, 4990);
  EXPECT_FLOAT_EQ(vs->stepViewHeightDelta, 0.0f) << "below cg_viewZSmoothingMin 1";
  // A step that is too small leaves the time alone as well, so it does not start a fade.
  EXPECT_EQ(vs->stepViewHeightTime, 0);
  CG_SmoothStepViewHeight(0, 20.0f, 4990);
  EXPECT_FLOAT_EQ(vs->stepViewHeightDelta, 16.0f) << "cg_viewZSmoothingMax";
  // The time stored is the one passed in, 4990, not the clock's 5000.
  EXPECT_EQ(vs->stepViewHeightTime, 4990);
  // A second step 50 ms into the 100 ms fade adds what is left of the first.
  cgs().time = 5040;
  CG_SmoothStepViewHeight(0, 4.0f, 5040);
  // By 5040 the first fade has run 50 of its 100 ms, so 8 of the 16 are left and the new offset is
  // 4 + 8 = 12.
  EXPECT_FLOAT_EQ(vs->stepViewHeightDelta, 4.0f + 0.5f * 16.0f);
  // No step, the fade over: the offset goes.
  cgs().time = 5200;
  // The clock is 160 ms past the last step, longer than the fade, so a call without a step clears
  // the offset.
  CG_SmoothStepViewHeight(0, 0.0f, 5040);
  EXPECT_FLOAT_EQ(vs->stepViewHeightDelta, 0.0f);
  // A dead player's view is not smoothed.
  cgs().predictedPlayerState.pmType = PM_DEAD;
  // 8 would be smoothed for a living player, as it lies between the minimum of 1 and the maximum
  // of 16.
  CG_SmoothStepViewHeight(0, 8.0f, 5300);
  EXPECT_FLOAT_EQ(vs->stepViewHeightDelta, 0.0f);
}

TEST_F(Predict, PainVisionBlendsInWhileItsFlagIsSetAndOutAfter) {
  PlayerState& ps = cgs().predictedPlayerState;
  // The blend moves by rate times frame time, so 50 ms gives 0.5 a frame going in and 0.3 * 0.05 =
  // 0.015 going out.
  cgs().frameTime = 50;
  CG_UpdatePainVision(0, &ps);
  EXPECT_EQ(pred().painVisionActive, 0);
  ps.otherFlags |= 0x8000;
  CG_UpdatePainVision(0, &ps);
  EXPECT_EQ(pred().painVisionActive, 1);
  EXPECT_FLOAT_EQ(pred().painVisionBlend, 0.5f) << "10 per second for 50 ms";
  CG_UpdatePainVision(0, &ps);
  // The third frame with the flag set would bring the blend to 1.5; it is held at 1.
  CG_UpdatePainVision(0, &ps);
  EXPECT_FLOAT_EQ(pred().painVisionBlend, 1.0f);
  ps.otherFlags &= ~0x8000u;
  CG_UpdatePainVision(0, &ps);
  EXPECT_NEAR(pred().painVisionBlend, 1.0f - 0.3f * 0.05f, 1e-6f);
  // Less than one frame's fade of 0.015 is left, so the next call would go below 0. It has to stop
  // at exactly 0, and only then does the active mark go out.
  pred().painVisionBlend = 0.01f;
  CG_UpdatePainVision(0, &ps);
  EXPECT_FLOAT_EQ(pred().painVisionBlend, 0.0f);
  EXPECT_EQ(pred().painVisionActive, 0);
}

// The mover pass replays commands already predicted: the ring the frame
// began with comes back unless the snapshot's ring ran ahead of it (events
// the prediction never made) or fell far behind it (a reset).
TEST_F(Predict, TheMoverPassKeepsTheFramesRingUnlessTheSnapshotsRanAheadOrWasReset) {
  struct Case {
    int32_t frameSequence, snapshotSequence;
    bool snapshotKept;
  };
  // The frame's ring survives a snapshot up to four events behind, the ring's size: 6 against 2
  // keeps it, 6 against 1 does not. A snapshot one event ahead, 7 against 6, already wins.
  const Case cases[] = {
      {6, 5, false}, {6, 6, false}, {6, 2, false}, {6, 7, true}, {6, 1, true}, {10006, 3, true},
  };
  // Two different event numbers show whose ring is in the state afterwards.
  constexpr uint32_t FRAME_EVENT = 11, SNAPSHOT_EVENT = 22;
  for (const Case& c : cases) {
    PlayerState& ps = cgs().predictedPlayerState;
    ps.eventSequence = c.frameSequence;
    for (PlayerEvent& e : ps.events) e = {FRAME_EVENT, 1};
    // The frame's ring must be saved before the lines below overwrite the state with the
    // snapshot's, as the mover pass brings it back from this copy.
    CG_SaveOldPlayerState();
    // The new snapshot re-seeds the state; no ground search is needed.
    ps.eventSequence = c.snapshotSequence;
    for (PlayerEvent& e : ps.events) e = {SNAPSHOT_EVENT, 2};
    CG_GetFrameState()->standingOnEntity = 0;
    CG_PredictPlayerStateWithMover(0);
    EXPECT_EQ(ps.eventSequence, c.snapshotKept ? c.snapshotSequence : c.frameSequence)
        << c.frameSequence << " then " << c.snapshotSequence;
    // The slots are checked along with the sequence, because a ring with one side's sequence and
    // the other side's events would replay the wrong ones.
    EXPECT_EQ(ps.events[3].event, c.snapshotKept ? SNAPSHOT_EVENT : FRAME_EVENT)
        << c.frameSequence << " then " << c.snapshotSequence;
  }
}

// While the player waits for his buttons to be let go the prediction holds
// the client's input at standing, once a frame; otherwise it leaves the
// stance alone.
int32_t g_stanceCalls = 0;
// Standing is 0, so -1 tells a stance that was never set from one set to standing.
int32_t g_stance = -1;
void recordStance(int32_t, int32_t stance) {
  ++g_stanceCalls;
  g_stance = stance;
}
TEST_F(Predict, AWaitForButtonReleaseStandsTheInputUpEachFrame) {
  CgClientHooks row{};
  // The other hooks of the row stay null; setStance is the only one this test supplies.
  row.setStance = recordStance;
  CG_SetClientHooks(&row);
  PlayerState& ps = cgs().predictedPlayerState;
  struct Case {
    uint32_t pmFlags;
    int32_t calls;
  };
  // The wait flag alone decides: with ducking added there is still one call, and it still asks for
  // standing. Being frozen gives none.
  const Case cases[] = {{0, 0}, {PMF_WAIT_BUTTON_RELEASE, 1}, {PMF_WAIT_BUTTON_RELEASE | PMF_DUCKED, 1}, {PMF_FROZEN, 0}};
  for (const Case& c : cases) {
    g_stanceCalls = 0;
    g_stance = -1;
    ps.pmFlags = c.pmFlags;
    CG_PredictPlayerState(0);
    EXPECT_EQ(g_stanceCalls, c.calls) << std::hex << c.pmFlags;
    if (c.calls) {
      EXPECT_EQ(g_stance, 0) << "standing";
    }
  }
  CG_SetClientHooks(nullptr);
}

TEST_F(Predict, TheSavedStateHoldsTheGroundFlagAndTheEventSnapshot) {
  PlayerState& ps = cgs().predictedPlayerState;
  ps.commandTime = 900;
  ps.origin[0] = 12.0f;
  // Bits 0 and 1 of the movement flags feed the saved ground flag. With 0x2 it is 2, and with 0x3,
  // both bits set, it is 1, so bit 0 is looked at first.
  ps.pmFlags = 0x2;
  ps.eventSequence = 6;
  ps.events[1].event = 7;
  ps.otherFlags = 0x8000;
  CG_SaveOldPlayerState();
  EXPECT_EQ(pred().oldCommandTime, 900);
  EXPECT_FLOAT_EQ(pred().oldOrigin[0], 12.0f);
  EXPECT_EQ(pred().oldGroundFlag, 2u);
  EXPECT_EQ(pred().events.words[PS_SNAPSHOT_SEQUENCE], 6);
  // Event words start at PS_SNAPSHOT_EVENTS and follow the ring's slots, so slot 1 is found one
  // word further on.
  EXPECT_EQ(pred().events.words[PS_SNAPSHOT_EVENTS + 1], 7);
  EXPECT_EQ(pred().events.words[PS_SNAPSHOT_FLAGS3], 0x8000);
  ps.pmFlags = 0x3;
  CG_SaveOldPlayerState();
  EXPECT_EQ(pred().oldGroundFlag, 1u) << "prone wins";
  // The reset clears the event snapshot together with the saved movement values, so a later
  // comparison starts from sequence 0.
  CG_ResetPredictionState(0);
  EXPECT_EQ(pred().oldCommandTime, 0);
  EXPECT_EQ(pred().events.words[PS_SNAPSHOT_SEQUENCE], 0);
}

}  // namespace
