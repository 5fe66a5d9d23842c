// Stances, eye height and bounds on the movement course: the prone
// sequence along its curves, rising under low ceilings, the disallow rules
// and their events, the forced stand, the transition's reversal, the eye
// curves and their line form, the stance footstep events and the prone
// upkeep.
#include "bgame/bg_stance.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bgame/bg_dvars.h"
#include "bgame/bg_weapons.h"
#include "bgame/bg_events.h"
#include "bgame/bg_mech.h"
#include "bgame/bg_pmove.h"
#include "core/dvars/dvar.h"
#include "movement_world.h"
#include "support/expect_error.h"

namespace {

// The parameter of a stance footstep on a surface without a type.
constexpr uint32_t FOOTSTEP_PARM = 0x1E0u << 6;

// Fixture on top of the movement course. The cases write the player state directly, run commands
// or single stance functions, and then read back flags, heights and queued events. lieOn and
// several tables count on standOn giving a fresh standing state with no flags and an event
// sequence of zero.
class StanceTest : public MovementWorldTest {
 protected:
  // The player lies prone, settled, at x on the lane.
  void lieOn(MovementLane lane, float x) {
    standOn(lane, x);
    // Assigned rather than added, so flags set before the call are lost. A case that needs more
    // flags has to add them after lieOn.
    ps.pmFlags = PMF_PRONE;
    ps.eFlags = EF_PRONE;
    // Target and current height are set to the same value, so no eye transition is running when
    // the next command starts.
    ps.viewHeightTarget = PM_PRONE_VIEW_HEIGHT;
    ps.viewHeightCurrent = static_cast<float>(PM_PRONE_VIEW_HEIGHT);
  }
  // The events queued since the sequence was `from`, oldest first (the
  // ring keeps four).
  std::vector<PlayerEvent> eventsSince(int32_t from) const {
    std::vector<PlayerEvent> out;
    // The start is clamped to the newest PS_EVENT_COUNT events, since older slots have been
    // overwritten. With from 0 and a sequence of 6, s runs from 2 to 5 and reads slots 2, 3, 0 and
    // 1. The mask works as a modulo because the count is a power of two.
    for (int32_t s = std::max(from, ps.eventSequence - PS_EVENT_COUNT); s < ps.eventSequence; ++s)
      out.push_back(ps.events[s & (PS_EVENT_COUNT - 1)]);
    return out;
  }
  // Upper face of the player's box: middle plus half size along z. The box changes at once with
  // the stance, while the eye takes its time along a curve.
  float boundsHeight() const { return pm.bounds.midPoint[2] + pm.bounds.halfSize[2]; }
};

// ---------------------------------------------------------------------------
// The prone sequence
// ---------------------------------------------------------------------------

TEST_F(StanceTest, GoingProneFromStandingPassesTheCrouchHeightAlongBothCurves) {
  // The rows form one continuous sequence, each going on from the state the row before left, so
  // they can't be reordered or run alone.
  struct Step {
    int32_t time;  // command time after the command
    int32_t target;
    float eye;
    uint32_t stanceFlag;
    float bounds;
  };
  // 200 ms down the stand-to-crouch curve from 10050, then 400 ms down the
  // to-prone curve from 10300 (the command after the first transition
  // ended starts the second).
  const float stand25 = 58.5f + (56.0f - 58.5f) * (25.0f - 4.0f) / (30.0f - 4.0f);
  // The eye at 10100 is 50 of 200 ms in, so p = 25, which lies between the curve's records at 4
  // (58.5) and 30 (56). That gives 58.5 - 2.5 * 21 / 26, about 56.48.
  const Step steps[] = {
      {10050, 40, 60.0f, PMF_DUCKED, 50.0f},
      {10100, 40, stand25, PMF_DUCKED, 50.0f},
      {10110, 40, 56.0f, PMF_DUCKED, 50.0f},   // p = 30: a record of the curve
      {10250, 40, 40.0f, PMF_DUCKED, 50.0f},   // p = 100: the transition ends
      {10300, 11, 40.0f, PMF_PRONE, 30.0f},    // the prone target, a new transition
      {10400, 11, 31.0f, PMF_PRONE, 30.0f},    // p = 25 of the to-prone curve
      {10500, 11, 15.0f, PMF_PRONE, 30.0f},    // p = 50
      {10700, 11, 11.0f, PMF_PRONE, 30.0f},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.time);
    // The command's length is the distance to the row's time, so the times in the table are
    // absolute. The third row is a command of just 10 ms.
    command(s.time - ps.commandTime, UserCmdBuilder().buttons(BUTTON_PRONE));
    EXPECT_EQ(ps.viewHeightTarget, s.target);
    EXPECT_NEAR(ps.viewHeightCurrent, s.eye, 1e-4f);
    // Flag and bounds belong to the stance being entered, not to the eye: at 10300 the player
    // already counts as prone with a box of 30 while the eye is still at 40.
    EXPECT_EQ(ps.pmFlags & (PMF_PRONE | PMF_DUCKED), s.stanceFlag);
    EXPECT_FLOAT_EQ(boundsHeight(), s.bounds);
  }
  EXPECT_EQ(ps.eFlags & (EF_PRONE | EF_CROUCHING), EF_PRONE);
  // Crouching started the sequence, lying down ended it (within 501 ms of
  // the crouch: the from-standing variant).
  ASSERT_EQ(ps.eventSequence, 2);
  EXPECT_EQ(ps.events[0].event, EV_FOOTSTEP_CROUCH_ENTER);
  EXPECT_EQ(ps.events[0].parm, FOOTSTEP_PARM);
  EXPECT_EQ(ps.events[1].event, EV_FOOTSTEP_PRONE_ENTER_FROM_STAND);
  // The two times are 250 ms apart, inside the window that picks the from-standing variant of the
  // prone footstep.
  EXPECT_EQ(ps.crouchEventTime, 10050);
  EXPECT_EQ(ps.proneEventTime, 10300);
  EXPECT_FLOAT_EQ(ps.proneDirection, ps.viewAngles[1]);
}

// Each row runs three commands: one to start rising, one long enough to finish, and one whose
// events are counted.
TEST_F(StanceTest, RisingFromProneNeedsRoomAndSaysWhenThereIsNone) {
  // Rising goes by the crouch height (400 ms up from prone); then the
  // stance the room allows holds, and a refusal is told in every slice.
  struct Case {
    const char* name;
    MovementLane lane;
    uint32_t buttons;
    uint32_t stanceFlag;
    int32_t target;
    uint32_t forceEvent;  // EV_NONE: none
    uint32_t reason;
  };
  // The ceiling sets the highest stance, and the buttons set what is asked for. The reason follows
  // the request: under the crawl ceiling a crouch request reports no room to crouch, and no
  // request reports no room to rise. With the stance button held, the same refusal stays silent.
  const Case cases[] = {
      {"open floor", LANE_FLOOR, 0, 0, PM_STAND_VIEW_HEIGHT, EV_NONE, 0},
      {"room to crouch only", LANE_LOW_CEILING, 0, PMF_DUCKED, PM_CROUCH_VIEW_HEIGHT, EV_STANCE_FORCE_CROUCH,
       PM_FORCE_NO_ROOM_TO_RISE},
      {"no room", LANE_CRAWL_CEILING, 0, PMF_PRONE, PM_PRONE_VIEW_HEIGHT, EV_STANCE_FORCE_PRONE,
       PM_FORCE_NO_ROOM_TO_RISE},
      {"no room, button held", LANE_CRAWL_CEILING, BUTTON_STANCE_HELD, PMF_PRONE, PM_PRONE_VIEW_HEIGHT, EV_NONE, 0},
      {"no room to crouch", LANE_CRAWL_CEILING, BUTTON_CROUCH, PMF_PRONE, PM_PRONE_VIEW_HEIGHT,
       EV_STANCE_FORCE_PRONE, PM_FORCE_NO_ROOM_TO_CROUCH},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lieOn(c.lane, 200.0f);
    command(50, UserCmdBuilder().buttons(c.buttons));
    // The rows without room never leave prone, so there is no passage through the crouch to check.
    if (c.stanceFlag != PMF_PRONE) {
      EXPECT_EQ(ps.viewHeightTarget, PM_CROUCH_VIEW_HEIGHT) << "up by the crouch height";
      EXPECT_EQ(ps.pmFlags & (PMF_PRONE | PMF_DUCKED), PMF_DUCKED);
    }
    // Longer than the 400 ms rise to the crouch height, so the player has gone on to the final
    // stance or been refused it before counting starts.
    command(500, UserCmdBuilder().buttons(c.buttons));
    // Taken after the player has settled, so the footsteps and refusals of the way up are left out
    // of the count.
    const int32_t before = ps.eventSequence;
    // 100 ms is run as two slices, and the refusal is raised anew in each, which gives the two
    // events expected below.
    command(100, UserCmdBuilder().buttons(c.buttons));
    EXPECT_EQ(ps.pmFlags & (PMF_PRONE | PMF_DUCKED), c.stanceFlag);
    EXPECT_EQ(ps.viewHeightTarget, c.target);
    const std::vector<PlayerEvent> events = eventsSince(before);
    ASSERT_EQ(events.size(), c.forceEvent == EV_NONE ? 0u : 2u) << "one per slice";
    for (const PlayerEvent& e : events) {
      EXPECT_EQ(e.event, c.forceEvent);
      EXPECT_EQ(e.parm, c.reason);
    }
  }
}

TEST_F(StanceTest, ACrouchedPlayerUnderALowCeilingStaysCrouched) {
  standOn(LANE_LOW_CEILING, 200.0f);
  ps.pmFlags = PMF_DUCKED;
  // The eye already rests at the crouch height, so the request to stand is looked at in the first
  // slice.
  ps.viewHeightTarget = PM_CROUCH_VIEW_HEIGHT;
  ps.viewHeightCurrent = PM_CROUCH_VIEW_HEIGHT;
  command(50);
  EXPECT_EQ(ps.pmFlags & (PMF_PRONE | PMF_DUCKED), PMF_DUCKED);
  // A 50 ms command is one slice, hence one refusal. The stance doesn't change, so no footstep
  // joins it.
  ASSERT_EQ(ps.eventSequence, 1);
  EXPECT_EQ(ps.events[0].event, EV_STANCE_FORCE_CROUCH);
  EXPECT_EQ(ps.events[0].parm, PM_FORCE_NO_ROOM_TO_RISE);
  EXPECT_TRUE(PM_CanStand(&ps, &pm) == false);

  standOn(LANE_FLOOR, 200.0f);
  EXPECT_TRUE(PM_CanStand(&ps, &pm)) << "a standing player can always stand";
}

// ---------------------------------------------------------------------------
// Disallowed stances
// ---------------------------------------------------------------------------

TEST_F(StanceTest, TheDisallowRulesRewriteTheRequestAndSayIt) {
  struct Case {
    const char* name;
    uint32_t disallowed;
    uint32_t stanceBefore;
    uint32_t buttons;
    uint32_t forceEvent;
    uint32_t stanceAfter;  // a change between standing and prone passes the crouch height
  };
  // With the crouch disallowed the request carries on past it: from standing it becomes prone,
  // from prone it becomes standing. The event names the stance that was forced, while stanceAfter
  // is what one command reaches, so a forced prone from standing shows as ducked. A prone player
  // who may not stand is kept prone, not raised to a crouch.
  const Case cases[] = {
      {"standing disallowed, no request", PMF_STAND_DISALLOWED, 0, 0, EV_STANCE_FORCE_CROUCH, PMF_DUCKED},
      {"standing and crouching disallowed", PMF_STAND_DISALLOWED | PMF_CROUCH_DISALLOWED, 0, 0,
       EV_STANCE_FORCE_PRONE, PMF_DUCKED},
      {"standing disallowed, prone", PMF_STAND_DISALLOWED, PMF_PRONE, 0, EV_STANCE_FORCE_PRONE, PMF_PRONE},
      {"prone disallowed, standing", PMF_PRONE_DISALLOWED, 0, BUTTON_PRONE, EV_STANCE_FORCE_STAND, 0},
      {"prone and standing disallowed", PMF_PRONE_DISALLOWED | PMF_STAND_DISALLOWED, 0, BUTTON_PRONE,
       EV_STANCE_FORCE_CROUCH, PMF_DUCKED},
      {"crouch disallowed, standing", PMF_CROUCH_DISALLOWED, 0, BUTTON_CROUCH, EV_STANCE_FORCE_PRONE, PMF_DUCKED},
      {"crouch disallowed, prone", PMF_CROUCH_DISALLOWED, PMF_PRONE, BUTTON_CROUCH, EV_STANCE_FORCE_STAND,
       PMF_DUCKED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.stanceBefore == PMF_PRONE) lieOn(LANE_FLOOR, 0.0f);
    else standOn(LANE_FLOOR, 0.0f);
    // Added after the player is placed, since placing resets the flags.
    ps.pmFlags |= c.disallowed;
    command(50, UserCmdBuilder().buttons(c.buttons));
    std::vector<PlayerEvent> forced;
    // Reading from 0 is right because each row starts with an empty queue. The filter drops the
    // footsteps of the same command, and its range check needs the forced-stance events to be
    // numbered in a row, from stand to prone.
    for (const PlayerEvent& e : eventsSince(0))
      if (e.event >= EV_STANCE_FORCE_STAND && e.event <= EV_STANCE_FORCE_PRONE) forced.push_back(e);
    ASSERT_EQ(forced.size(), 1u);
    EXPECT_EQ(forced[0].event, c.forceEvent);
    EXPECT_EQ(forced[0].parm, PM_FORCE_BY_RULE);
    EXPECT_EQ(ps.pmFlags & (PMF_PRONE | PMF_DUCKED), c.stanceAfter);
  }
}

TEST_F(StanceTest, WithStandingDisallowedTheCrouchIsForcedInEveryCommand) {
  // The rewritten request replaces the command's buttons, so the later
  // slices of a command already ask for the crouch; every new command
  // without a request is rewritten and told again.
  ps.pmFlags |= PMF_STAND_DISALLOWED;
  // Long enough for several slices, yet the force is told once, ahead of the footstep of the
  // crouch it causes.
  command(132);
  std::vector<uint32_t> events;
  for (const PlayerEvent& e : eventsSince(0)) events.push_back(e.event);
  EXPECT_EQ(events, (std::vector<uint32_t>{EV_STANCE_FORCE_CROUCH, EV_FOOTSTEP_CROUCH_ENTER}));
  // The rewritten request is still in the command afterwards, which is why its later slices see a
  // plain crouch request.
  EXPECT_EQ(pm.cmd.buttons & (BUTTON_PRONE | BUTTON_CROUCH), BUTTON_CROUCH);
  for (int i = 0; i < 3; ++i) {
    const int32_t before = ps.eventSequence;
    // A new command brings empty buttons again, so the rule applies again. The player is crouched
    // by now, so no second footstep follows.
    command(16);
    const std::vector<PlayerEvent> now = eventsSince(before);
    ASSERT_EQ(now.size(), 1u);
    EXPECT_EQ(now[0].event, EV_STANCE_FORCE_CROUCH);
    EXPECT_EQ(now[0].parm, PM_FORCE_BY_RULE);
  }
  EXPECT_EQ(ps.pmFlags & (PMF_PRONE | PMF_DUCKED), PMF_DUCKED);
  EXPECT_EQ(ps.viewHeightTarget, PM_CROUCH_VIEW_HEIGHT);
}

TEST_F(StanceTest, AllStancesDisallowedRaisesTheRecoverableError) {
  // No button is pressed: with all three bits set, having no request is enough to raise the error.
  ps.pmFlags |= PMF_STAND_DISALLOWED | PMF_CROUCH_DISALLOWED | PMF_PRONE_DISALLOWED;
  std::string text;
  EXPECT_EQ(ExpectComError([&] { command(50); }, &text), ERR_DROP);
  // Searched as a part of the text, so whatever the message adds around it doesn't matter.
  EXPECT_NE(text.find("All stances disallowed for player"), std::string::npos) << text;
}

// ---------------------------------------------------------------------------
// Forced stances and the special cases
// ---------------------------------------------------------------------------

TEST_F(StanceTest, SprintingStandsACrouchedPlayerWithoutAFootstep) {
  // A held crouch button would end the sprint before the stance is looked
  // at: the sprint runs on forward input alone.
  Dvar_SetBoolByName("player_sprintUnlimited", true);
  // A weapon that moves at full speed and gives the sprint its limit.
  BgTest_SetWeaponFloatField(3, WEAPON_FIELD_SPRINT_DURATION_SCALE, 1.0f);
  BgTest_SetWeaponFloatField(3, WEAPON_FIELD_MOVE_SCALE, 1.0f);
  BgTest_SetWeaponFloatField(3, WEAPON_FIELD_AIM_WALK_MOVE_SCALE, 1.0f);
  standOn(LANE_FLOOR, 0.0f);
  // The sprint is set as already running, so the command doesn't have to pass the conditions for
  // starting one.
  ps.pmFlags = PMF_DUCKED | PMF_SPRINT;
  ps.weapon = 3;
  ps.heldWeapons[0] = 3;
  // Set beforehand so that the check below shows the flag being cleared rather than never having
  // been there.
  ps.eFlags = EF_CROUCHING;
  ps.viewHeightTarget = PM_CROUCH_VIEW_HEIGHT;
  ps.viewHeightCurrent = PM_CROUCH_VIEW_HEIGHT;
  command(50, UserCmdBuilder().move(127, 0).buttons(BUTTON_SPRINT));
  EXPECT_EQ(ps.pmFlags & (PMF_PRONE | PMF_DUCKED), 0u);
  EXPECT_EQ(ps.eFlags & (EF_PRONE | EF_CROUCHING), 0u);
  EXPECT_EQ(ps.viewHeightTarget, PM_STAND_VIEW_HEIGHT);
  // The box is at full height after one command, though the eye is still on its way up.
  EXPECT_FLOAT_EQ(boundsHeight(), 70.0f);
  // A single event: the forced stand is told, and the usual stance footstep is left out.
  ASSERT_EQ(ps.eventSequence, 1);
  EXPECT_EQ(ps.events[0].event, EV_STANCE_FORCE_STAND);
  EXPECT_EQ(ps.events[0].parm, PM_FORCE_BY_RULE);
}

TEST_F(StanceTest, ProneIsRefusedInTheAirQuietlyAndByTheWeaponAloud) {
  standOn(LANE_FLOOR, 0.0f, 200.0f);
  lift();
  command(50, UserCmdBuilder().buttons(BUTTON_PRONE));
  // In the air the prone request is dropped without an event, while the weapon's refusal below is
  // announced.
  EXPECT_EQ(ps.pmFlags & PMF_PRONE, 0u);
  EXPECT_EQ(ps.eventSequence, 0);

  standOn(LANE_FLOOR, 0.0f);
  ps.weaponHands[0].weaponState = 54;
  // The hand stays in 54 through the command: run out, the state would end
  // and the shield code would lower the (missing) shield with its own event.
  ps.weaponHands[0].weaponTime = 1000;
  command(50, UserCmdBuilder().buttons(BUTTON_PRONE));
  // A refused prone request doesn't fall back to a crouch; the player stays standing.
  EXPECT_EQ(ps.pmFlags & (PMF_PRONE | PMF_DUCKED), 0u);
  ASSERT_EQ(ps.eventSequence, 1);
  EXPECT_EQ(ps.events[0].event, EV_STANCE_FORCE_STAND);
  // The reason differs from PM_FORCE_BY_RULE, so a refusal by the weapon can be told from a
  // disallowed stance.
  EXPECT_EQ(ps.events[0].parm, PM_FORCE_PRONE_REFUSED);
}

TEST_F(StanceTest, TheSpecialCasesSetTheirOwnHeights) {
  struct Case {
    const char* name;
    // A plain function pointer is enough, because the lambdas in the table capture nothing.
    void (*setUp)(PlayerState*);
    uint32_t buttons;
    int32_t target;
    float bounds;
    uint32_t stanceFlag;
  };
  // The crouch button is held in the swimming, ladder and both-bits rows to show that it has no
  // effect there. The reduced posture carries the prone flag with a box of 50, so that flag alone
  // doesn't imply the prone box of 30.
  const Case cases[] = {
      {"dead", [](PlayerState* p) { p->pmType = PM_DEAD; }, 0, PM_DEAD_VIEW_HEIGHT, 70.0f, 0},
      {"swimming", [](PlayerState* p) { p->pmFlags = PMF_SWIM | PMF_DUCKED; }, BUTTON_CROUCH, PM_SWIM_VIEW_HEIGHT,
       30.0f, 0},
      {"on a ladder", [](PlayerState* p) { p->pmFlags = PMF_LADDER; }, BUTTON_CROUCH, PM_STAND_VIEW_HEIGHT, 70.0f,
       0},
      {"on a turret, prone bit", [](PlayerState* p) { p->eFlags = 0x1000; }, 0, PM_CROUCH_VIEW_HEIGHT, 50.0f,
       PMF_DUCKED},  // the crouch height on the way down
      {"on a turret, crouch bit", [](PlayerState* p) { p->eFlags = 0x2000; }, 0, PM_CROUCH_VIEW_HEIGHT, 50.0f,
       PMF_DUCKED},
      {"on a turret, both bits", [](PlayerState* p) { p->eFlags = 0x3000; }, BUTTON_CROUCH, PM_STAND_VIEW_HEIGHT,
       70.0f, 0},
      {"reduced posture", [](PlayerState* p) { p->otherFlags = POF_NEVER_AIRBORNE; }, 0, PM_REDUCED_VIEW_HEIGHT,
       50.0f, PMF_PRONE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    standOn(LANE_FLOOR, 0.0f);
    // Runs after the player is placed, since the lambdas overwrite whole flag words and placing
    // the player would undo them.
    c.setUp(&ps);
    command(50, UserCmdBuilder().buttons(c.buttons));
    EXPECT_EQ(ps.viewHeightTarget, c.target);
    EXPECT_FLOAT_EQ(boundsHeight(), c.bounds);
    EXPECT_EQ(ps.pmFlags & (PMF_PRONE | PMF_DUCKED), c.stanceFlag);
  }
}

TEST_F(StanceTest, SwimmingInSpaceUsesTheSpaceDvars) {
  Dvar_SetBool(bg_dvars.player_spaceEnabled, true);
  Dvar_SetFloat(bg_dvars.player_spaceCapsuleHeight, 44.0f);
  Dvar_SetInt(bg_dvars.player_spaceViewHeight, 33);
  // The same flag as swimming in water. The space dvar switches the heights, so 44 replaces the
  // swim box of 30.
  ps.pmFlags = PMF_SWIM;
  command(50);
  EXPECT_EQ(ps.viewHeightTarget, 33);
  EXPECT_FLOAT_EQ(boundsHeight(), 44.0f);
  // A swimmer carries neither stance flag and counts as standing, however low the capsule is.
  EXPECT_EQ(PM_GetStance(&ps), PM_STANCE_STAND);
}

TEST_F(StanceTest, AHelicopterSeatWithAltitudeOnTheButtonsStands) {
  dvar* altitude = Dvar_FindVar("vehHelicopterControlsAltitude");
  ASSERT_NE(altitude, nullptr) << "the server game's start registers it";
  struct Case {
    const char* name;
    int32_t vehicleType;
    const char* control;
    bool forcedStandEvent;
  };
  // All three rows end up standing despite the held crouch button. What differs is the event: the
  // helicopter flown with the buttons gets none, the other two are told of the forced stand.
  const Case cases[] = {
      {"helicopter, buttons", 5, "buttons", false},
      {"helicopter, bumpers", 5, "bumpers", true},
      {"other vehicle, buttons", 3, "buttons", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    standOn(LANE_FLOOR, 0.0f);
    ps.eFlags = EF_VEHICLE_SEAT | EF_CROUCHING;
    ps.pmFlags = PMF_DUCKED;
    ps.vehicleType = c.vehicleType;
    ps.viewHeightTarget = PM_CROUCH_VIEW_HEIGHT;
    ps.viewHeightCurrent = PM_CROUCH_VIEW_HEIGHT;
    Dvar_SetFromString(altitude, c.control);
    command(50, UserCmdBuilder().buttons(BUTTON_CROUCH));
    EXPECT_EQ(ps.viewHeightTarget, PM_STAND_VIEW_HEIGHT);
    EXPECT_EQ(ps.pmFlags & (PMF_PRONE | PMF_DUCKED), 0u);
    EXPECT_EQ(ps.eFlags & (EF_PRONE | EF_CROUCHING), 0u);
    EXPECT_EQ(ps.eventSequence, c.forcedStandEvent ? 1 : 0);
  }
}

// ---------------------------------------------------------------------------
// The eye height
// ---------------------------------------------------------------------------

TEST_F(StanceTest, AReversedTransitionTurnsAtTheMirroredPercentAndEndsInTheRestOfItsTime) {
  // Going down to crouch, 60 ms of 200 gone (p = 30, eye 56); standing is
  // the target again: the crouch-to-stand curve at p' = 70 (eye 56), with
  // 60 ms left.
  ps.viewHeightTarget = PM_STAND_VIEW_HEIGHT;
  // This is where the running transition is heading, while viewHeightTarget is what is wanted now.
  // The disagreement between the two sets off the turn.
  ps.viewHeightLerpTarget = PM_CROUCH_VIEW_HEIGHT;
  ps.viewHeightLerpDown = 1;
  ps.viewHeightLerpTime = ps.commandTime - 60;
  // Set off the curve on purpose. The 56 expected after the update shows that the height is read
  // from the curve, not carried on from this value.
  ps.viewHeightCurrent = 56.5f;
  PmoveLocals pml = locals(16);
  PM_UpdateViewHeight(&pm, &pml);
  EXPECT_FLOAT_EQ(ps.viewHeightCurrent, 56.0f);
  EXPECT_EQ(ps.viewHeightLerpTarget, PM_STAND_VIEW_HEIGHT);
  EXPECT_EQ(ps.viewHeightLerpDown, 0);
  // The start time is moved back so that the elapsed time reads 140 of 200 ms, which is p = 70 on
  // the way up.
  EXPECT_EQ(ps.viewHeightLerpTime, ps.commandTime - 140);

  // 199 of 200 ms is 99.5 percent, cut to 99. Progress comes from commandTime alone, so the 16 ms
  // in pml has no part in it.
  ps.commandTime += 59;
  PM_UpdateViewHeight(&pm, &pml);
  EXPECT_FLOAT_EQ(ps.viewHeightCurrent, 59.5f) << "p = 99";
  EXPECT_NE(ps.viewHeightLerpTime, 0);
  ps.commandTime += 1;
  PM_UpdateViewHeight(&pm, &pml);
  EXPECT_FLOAT_EQ(ps.viewHeightCurrent, 60.0f);
  // A start time of zero means that no transition is running.
  EXPECT_EQ(ps.viewHeightLerpTime, 0) << "ended 60 ms after the turn";
}

TEST_F(StanceTest, AHeightThatIsNoStancesMovesLinearlyAt180PerSecond) {
  ps.viewHeightTarget = PM_REDUCED_VIEW_HEIGHT;
  ps.viewHeightCurrent = 60.0f;
  ps.viewHeightLerpTime = ps.commandTime - 20;  // a transition is dropped
  ps.viewHeightLerpTarget = PM_CROUCH_VIEW_HEIGHT;
  ps.viewHeightLerpStart = 55;
  PmoveLocals pml = locals(50);
  PM_UpdateViewHeight(&pm, &pml);
  // 180 units a second for 50 ms is 9 units, so 60 becomes 51.
  EXPECT_FLOAT_EQ(ps.viewHeightCurrent, 51.0f);
  EXPECT_EQ(ps.viewHeightLerpTime, 0);
  EXPECT_EQ(ps.viewHeightLerpStart, 0);
  // Ten more slices could cover 90 units where 29 are left, so the height must stop at the target.
  for (int i = 0; i < 10; ++i) PM_UpdateViewHeight(&pm, &pml);
  EXPECT_FLOAT_EQ(ps.viewHeightCurrent, 22.0f) << "not past the target";
}

TEST_F(StanceTest, ATransitionFromAnOddHeightFollowsTheLineToItsEnd) {
  // From 50 (no stance's height) toward the crouch height: the start is
  // remembered and the curve becomes the line from 50 to 40.
  ps.viewHeightTarget = PM_CROUCH_VIEW_HEIGHT;
  ps.viewHeightCurrent = 50.0f;
  PmoveLocals pml = locals(16);
  // The first update just records the start. No time has passed since then, so the eye moves with
  // the next one.
  PM_UpdateViewHeight(&pm, &pml);
  EXPECT_EQ(ps.viewHeightLerpStart, 50);
  EXPECT_EQ(ps.viewHeightLerpTarget, PM_CROUCH_VIEW_HEIGHT);
  EXPECT_EQ(ps.viewHeightLerpDown, 1);
  ps.commandTime += 50;  // p = 25
  PM_UpdateViewHeight(&pm, &pml);
  // A quarter of the way from 50 to 40. The unscaled curve would give about 56.48 here, a jump
  // above the starting height.
  EXPECT_FLOAT_EQ(ps.viewHeightCurrent, 47.5f);
}

TEST(ViewHeightCurves, TheTablesLerpBetweenTheirRecordsAndTheLineKeepsThePercents) {
  const ViewHeightCurvePoint* toProne = PM_GetViewHeightCurve(PM_CURVE_TO_PRONE);
  EXPECT_FLOAT_EQ(PM_ViewHeightTableLerp(0, toProne, nullptr), 40.0f);
  EXPECT_FLOAT_EQ(PM_ViewHeightTableLerp(50, toProne, nullptr), 15.0f);
  EXPECT_FLOAT_EQ(PM_ViewHeightTableLerp(100, toProne, nullptr), 11.0f);
  // The curve to prone doesn't fall all the way: the eye is at 15 at half time, back up at 17.5 at
  // 80 percent, and ends at 11.
  EXPECT_FLOAT_EQ(PM_ViewHeightTableLerp(80, toProne, nullptr), 17.5f);
  // Starts at -1 so that a zero written by the call can be told from a value left untouched.
  float third = -1.0f;
  EXPECT_FLOAT_EQ(PM_ViewHeightTableLerp(60, PM_GetViewHeightCurve(PM_CURVE_PRONE_TO_CROUCH), &third),
                  25.0f + (31.0f - 25.0f) * 10.0f / 17.0f);
  EXPECT_EQ(third, 0.0f);
  EXPECT_EQ(PM_GetViewHeightCurve(PM_CURVE_COUNT), nullptr);

  PlayerState ps{};
  Pmove pm{};
  pm.ps = &ps;
  // The caller owns the scaled curve's storage. It needs room for the longest curve with its end
  // record.
  ViewHeightCurvePoint line[PM_VIEW_HEIGHT_CURVE_MAX];
  const ViewHeightCurvePoint* standToCrouch = PM_GetViewHeightCurve(PM_CURVE_STAND_TO_CROUCH);
  // A zero viewHeightLerpStart means the transition began at a stance's own height, so the table
  // itself is returned and the buffer isn't used.
  EXPECT_EQ(PM_ScaleViewHeightCurve(&pm, line, standToCrouch, 40), standToCrouch) << "no start height: as it is";
  ps.viewHeightLerpStart = 50;
  const ViewHeightCurvePoint* scaled = PM_ScaleViewHeightCurve(&pm, line, standToCrouch, 40);
  ASSERT_EQ(scaled, line);
  int32_t n = 0;
  // A percent of -1 ends a curve. Heights are recomputed while percents are kept: the record at 30
  // becomes 50 - 10 * 30 / 100 = 47.
  for (; standToCrouch[n].percent != -1; ++n) {
    EXPECT_EQ(line[n].percent, standToCrouch[n].percent);
    EXPECT_FLOAT_EQ(line[n].height, 50.0f - 10.0f * static_cast<float>(standToCrouch[n].percent) / 100.0f);
  }
  // The end mark has to be copied as well, or a walk over the scaled curve would run past its last
  // record.
  EXPECT_EQ(line[n].percent, -1);
}

// ---------------------------------------------------------------------------
// Stance footsteps and the prone upkeep
// ---------------------------------------------------------------------------

TEST_F(StanceTest, AStanceFootstepWithinHalfASecondOfTheOtherKindIsSkipped) {
  PmoveLocals pml = groundedLocals(16);
  // The limit is exclusive: a gap of exactly 500 ms is still skipped, and 501 ms lets the event
  // through.
  ps.proneEventTime = ps.commandTime - 500;
  PM_CrouchEnterEvent(&pm, &pml);
  EXPECT_EQ(ps.eventSequence, 0);
  ps.proneEventTime = ps.commandTime - 501;
  PM_CrouchEnterEvent(&pm, &pml);
  ASSERT_EQ(ps.eventSequence, 1);
  EXPECT_EQ(ps.events[0].event, EV_FOOTSTEP_CROUCH_ENTER);
  EXPECT_EQ(ps.crouchEventTime, ps.commandTime);
  PM_ProneExitEvent(&pm, &pml);
  EXPECT_EQ(ps.eventSequence, 1) << "the crouch event was just now";
  // The crouch time has two uses: a recent one suppresses the prone exit footstep, but for
  // entering prone it just selects the from-standing variant. At 600 ms the plain variant is
  // raised.
  ps.crouchEventTime = ps.commandTime - 600;
  PM_EnterProne(&pm, &pml);
  EXPECT_EQ(ps.events[1].event, EV_FOOTSTEP_PRONE_ENTER) << "no crouch just before: from a crouch";
  EXPECT_EQ(ps.proneEventTime, ps.commandTime);
}

TEST_F(StanceTest, EnteringProneSettlesTheBodyAndLimitsTheViewPitch) {
  ps.viewAngles[0] = 80.0f;
  ps.viewAngles[1] = 30.0f;
  PmoveLocals pml = groundedLocals(16);
  // Forward input releases both the crawl block and the aim set below.
  pm.cmd = UserCmdBuilder().move(100, 0);
  ps.pmFlags = PMF_PRONE_MOVE_BLOCKED | PMF_ADS;
  PM_EnterProne(&pm, &pml);
  EXPECT_FLOAT_EQ(ps.proneDirection, 30.0f);
  EXPECT_FLOAT_EQ(ps.proneBodyPitch, 0.0f) << "a flat floor";
  // The view was pitched to 80, but a body lying flat allows 45.
  EXPECT_FLOAT_EQ(ps.proneViewPitch, 45.0f);
  EXPECT_EQ(ps.pmFlags & (PMF_PRONE_MOVE_BLOCKED | PMF_ADS), 0u) << "moving lets go of the aim";
  EXPECT_NEAR(ps.origin[2], MOVEMENT_REST_Z, 1e-3f) << "back down where it was";
  EXPECT_EQ(ps.events[0].event, EV_RESET_ADS);

  ps.weaponFlags = WF_OFFHAND_IN_USE;
  // No movement input this time, so nothing works against the block that the offhand sets.
  pm.cmd = UserCmdBuilder();
  PM_EnterProne(&pm, &pml);
  EXPECT_TRUE(ps.pmFlags & PMF_PRONE_MOVE_BLOCKED) << "an offhand in use holds the crawl";
}

TEST_F(StanceTest, AProneBodyTurnsTowardTheGroundAt70DegreesPerSecond) {
  // On the 1-in-2 slope (26.57 degrees), facing up it: the body pitch
  // moves 70 * 0.1 per 100 ms slice toward the slope's.
  lieOn(LANE_SLOPE, 220.0f);
  // Lifted and dropped so that the player comes to rest on the slope without its height being
  // worked out here. The ground locals are taken afterwards, because they must see that slope.
  ps.origin[2] = 200.0f;
  dropToGround();
  PmoveLocals pml = groundedLocals(100);
  ASSERT_EQ(pml.walking, 1);
  PM_UpdateProne(&pm, &pml);
  EXPECT_NEAR(ps.proneBodyPitch, -7.0f, 1e-4f);
  EXPECT_NEAR(ps.proneViewPitch, -7.0f, 1e-4f);
  // Unlimited, eleven slices would turn 77 degrees. The body stops at the slope's angle, atan(1/2)
  // = 26.565, negative because it faces uphill.
  for (int i = 0; i < 10; ++i) PM_UpdateProne(&pm, &pml);
  EXPECT_NEAR(ps.proneBodyPitch, -26.565f, 1e-2f);
  EXPECT_EQ(ps.eventSequence, 0);
}

TEST_F(StanceTest, AProneBodyOnGroundTooSteepIsToldToCrouchAndInTheAirStaysProne) {
  lieOn(LANE_STEEP_SLOPE, 190.0f);
  ps.origin[2] = 300.0f;
  dropToGround();
  PmoveLocals pml = groundedLocals(50);
  ASSERT_EQ(pml.groundPlane, 1);
  // There is ground under the player, but it is too steep to walk on. This pair of values is what
  // leads to the crouch event.
  ASSERT_EQ(pml.walking, 0);
  PM_UpdateProne(&pm, &pml);
  ASSERT_EQ(ps.eventSequence, 1);
  EXPECT_EQ(ps.events[0].event, EV_STANCE_FORCE_CROUCH);
  EXPECT_EQ(ps.events[0].parm, PM_FORCE_BY_RULE);

  // A prone player in the air: one command falls and stays prone.
  lieOn(LANE_FLOOR, 0.0f);
  ps.origin[2] = 200.0f;
  lift();
  // The prone button stays held, so the command doesn't ask to rise. Prone can't be entered in the
  // air, but a player who is already prone keeps it.
  command(50, UserCmdBuilder().buttons(BUTTON_PRONE));
  EXPECT_TRUE(ps.pmFlags & PMF_PRONE);
  EXPECT_EQ(ps.viewHeightTarget, PM_PRONE_VIEW_HEIGHT);
  EXPECT_EQ(ps.eventSequence, 0);
  EXPECT_LT(ps.origin[2], 200.0f);
}

}  // namespace
