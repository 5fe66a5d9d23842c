// The slide on the movement course: its free part worked out from the room
// ahead (a near wall, a wall right ahead, open floor), the speed cap along
// the view, the side commitment, the power slide and its wait, the early
// stop, the ease-out with its friction and stance, and the end.
#include "bgame/bg_slide.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "bgame/bg_dodge.h"
#include "bgame/bg_events.h"
#include "bgame/bg_pmove_stages.h"
#include "bgame/bg_weapons.h"
#include "core/math/math_vector.h"
#include "movement_world.h"

namespace {

// The weapon's slide states and the one before them.
constexpr uint32_t WS_SPRINT_LOOP = 39;
constexpr uint32_t WS_SLIDE_LOOP = 41;

class SlideTest : public MovementWorldTest {
 protected:
  // A player sprinting (for 500 ms) on the lane at x with speed along +x.
  void sprintOn(MovementLane lane, float x, float speed) {
    standOn(lane, x);
    ps.sprintStartTime = ps.commandTime - 500;
    ps.velocity[0] = speed;
  }
  // The slide check of one slice of msec with the command.
  bool check(int32_t msec, UserCmdBuilder cmd) {
    ps.commandTime += msec;
    pm.cmd = cmd.time(ps.commandTime);
    PmoveLocals pml = groundedLocals(msec);
    const bool ended = Slide_Check(&pm, &pml);
    pm.oldcmd = pm.cmd;
    return ended;
  }
  bool sliding() const { return (ps.pmFlags & PMF_SLIDE) != 0; }
  std::vector<uint32_t> eventsSince(int32_t from) const {
    std::vector<uint32_t> out;
    for (int32_t s = std::max(from, ps.eventSequence - PS_EVENT_COUNT); s < ps.eventSequence; ++s)
      out.push_back(ps.events[s & (PS_EVENT_COUNT - 1)].event);
    return out;
  }
};

// ---------------------------------------------------------------------------
// The start
// ---------------------------------------------------------------------------

TEST_F(SlideTest, ANearWallEndsTheFreePartAfterItsDistanceOverTheSpeed) {
  // The probe (half size 10) meets the wall at x = 118; the slide stops 60
  // short of that: 58 units at 250 x 1.1 = 275 units/s.
  sprintOn(LANE_WALL, 0.0f, 250.0f);
  check(16, UserCmdBuilder().buttons(BUTTON_SLIDE));
  ASSERT_TRUE(sliding());
  EXPECT_NEAR(ps.slideTime - ps.commandTime, static_cast<int32_t>(58.0f / 275.0f * 1000.0f), 1);
  EXPECT_TRUE(ps.slideFlags & SLIDE_FLAG_SHORT) << "under 325 ms";
  EXPECT_FALSE(ps.slideFlags & SLIDE_FLAG_CLEAR_AHEAD);
  EXPECT_NEAR(ps.velocity[0], 275.0f, 1e-3f);
  const std::vector<uint32_t> events = eventsSince(0);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], EV_SLIDE_START);
  EXPECT_EQ(ps.events[0].parm, 0x7800u);

  // With the wall right ahead the end point lies behind: the free part is
  // over the next millisecond.
  sprintOn(LANE_WALL, 60.0f, 250.0f);
  check(16, UserCmdBuilder().buttons(BUTTON_SLIDE));
  ASSERT_TRUE(sliding());
  EXPECT_EQ(ps.slideTime, ps.commandTime + 1);
}

TEST_F(SlideTest, TheSpeedIsCappedAt300AndFollowsTheViewNotTheMotion) {
  sprintOn(LANE_FLOOR, 0.0f, 400.0f);
  ps.velocity[1] = 100.0f;
  ps.viewAngles[1] = 10.0f;
  check(16, UserCmdBuilder().buttons(BUTTON_SLIDE));
  ASSERT_TRUE(sliding());
  EXPECT_TRUE(ps.slideFlags & SLIDE_FLAG_CLEAR_AHEAD);
  EXPECT_NEAR(Vec2Length(ps.velocity), 300.0f, 1e-3f);
  EXPECT_NEAR(ps.velocity[0], 300.0f * std::cos(10.0f * DEG2RAD), 1e-2f);
  EXPECT_NEAR(ps.velocity[1], 300.0f * std::sin(10.0f * DEG2RAD), 1e-2f);
  EXPECT_EQ(ps.velocity[2], 0.0f);
  // Open floor: the clear distance of 250, less 60, at 300.
  EXPECT_NEAR(ps.slideTime - ps.commandTime, static_cast<int32_t>(190.0f / 300.0f * 1000.0f), 1);
}

TEST_F(SlideTest, TheStartConditions) {
  struct Case {
    const char* name;
    void (*setUp)(PlayerState* ps);
  };
  const Case cases[] = {
      {"airborne", [](PlayerState* p) { p->groundEntityNum = static_cast<uint16_t>(ENTITYNUM_NONE); }},
      {"landing", [](PlayerState* p) { p->pmFlags |= PMF_TIME_LAND; }},
      {"1199 ms since the last slide", [](PlayerState* p) { p->slideTime = p->commandTime + 16 - 1199; }},
      {"too slow along the view", [](PlayerState* p) { p->velocity[0] = 149.0f; }},
      {"looking away", [](PlayerState* p) { p->viewAngles[1] = 90.0f; }},
      {"dodging", [](PlayerState* p) { p->dodgeFlags = DODGE_FLAG_ACTIVE; }},
      {"in the mech suit", [](PlayerState* p) { p->pmFlags |= PMF_MECH; }},
      {"sprinting for 199 ms", [](PlayerState* p) { p->sprintStartTime = p->commandTime + 16 - 199; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sprintOn(LANE_FLOOR, 0.0f, 250.0f);
    c.setUp(&ps);
    EXPECT_FALSE(Slide_CanStart(&ps, ps.commandTime + 16));
  }
  sprintOn(LANE_FLOOR, 0.0f, 150.0f);
  ps.slideTime = ps.commandTime + 16 - 1200;
  ps.sprintStartTime = ps.commandTime + 16 - 200;
  EXPECT_TRUE(Slide_CanStart(&ps, ps.commandTime + 16));

  // Only a new press starts one.
  sprintOn(LANE_FLOOR, 0.0f, 250.0f);
  pm.oldcmd = UserCmdBuilder().buttons(BUTTON_SLIDE);
  check(16, UserCmdBuilder().buttons(BUTTON_SLIDE));
  EXPECT_FALSE(sliding());
}

// ---------------------------------------------------------------------------
// The input during a slide
// ---------------------------------------------------------------------------

TEST_F(SlideTest, OnceTheSideIsCommittedTheOtherSideIsIgnored) {
  sprintOn(LANE_FLOOR, 0.0f, 250.0f);
  check(16, UserCmdBuilder().buttons(BUTTON_SLIDE));
  ASSERT_TRUE(sliding());
  check(16, UserCmdBuilder().buttons(BUTTON_SLIDE).move(0, -30));
  EXPECT_EQ(ps.slideFlags & (SLIDE_FLAG_SIDE_LEFT | SLIDE_FLAG_SIDE_RIGHT), 0) << "30 commits nothing";
  check(16, UserCmdBuilder().buttons(BUTTON_SLIDE).move(0, -31));
  EXPECT_TRUE(ps.slideFlags & SLIDE_FLAG_SIDE_LEFT);
  check(16, UserCmdBuilder().buttons(BUTTON_SLIDE).move(0, 31));
  EXPECT_EQ(pm.cmd.rightMove, 0) << "right input is dropped for the rest of the slide";
  check(16, UserCmdBuilder().buttons(BUTTON_SLIDE).move(0, 30));
  EXPECT_EQ(pm.cmd.rightMove, 30);
  check(16, UserCmdBuilder().buttons(BUTTON_SLIDE).move(0, -90));
  EXPECT_EQ(pm.cmd.rightMove, -90);
  EXPECT_FALSE(ps.slideFlags & SLIDE_FLAG_SIDE_RIGHT);

  // Backward input is cut to a touch while the weapon plays its slide.
  ps.weaponHands[0].weaponState = WS_SLIDE_LOOP;
  ps.sprintButtonUpRequired = 1;
  check(16, UserCmdBuilder().buttons(BUTTON_SLIDE).move(-100, 0));
  EXPECT_EQ(pm.cmd.forwardMove, -1);
}

TEST_F(SlideTest, AnActionCutsTheFreePartShort) {
  sprintOn(LANE_FLOOR, 0.0f, 250.0f);
  check(16, UserCmdBuilder().buttons(BUTTON_SLIDE));
  ASSERT_TRUE(sliding());
  ASSERT_GT(ps.slideTime - ps.commandTime, 150);
  ps.weaponHands[0].weaponState = WS_SLIDE_LOOP;
  // Firing, still fast, pushing forward, sprint not held: 150 ms more.
  check(16, UserCmdBuilder().buttons(BUTTON_SLIDE | BUTTON_ATTACK).move(127, 0));
  EXPECT_EQ(ps.slideTime, ps.commandTime + 150);

  // Backward input stops it at once.
  sprintOn(LANE_FLOOR, 0.0f, 250.0f);
  check(16, UserCmdBuilder().buttons(BUTTON_SLIDE));
  ps.weaponHands[0].weaponState = WS_SLIDE_LOOP;
  check(16, UserCmdBuilder().buttons(BUTTON_SLIDE).move(-1, 0));
  EXPECT_EQ(ps.slideTime, ps.commandTime);
  EXPECT_TRUE(ps.slideFlags & SLIDE_FLAG_EASING_OUT) << "the ease-out begins in the same command";
}

// ---------------------------------------------------------------------------
// The power slide
// ---------------------------------------------------------------------------

TEST_F(SlideTest, PowerSlidesCloserThan1000MsApartAreRefusedWithFeedback) {
  // A wall right ahead: the free part is over at once and the slide can be
  // ended early.
  sprintOn(LANE_WALL, 60.0f, 250.0f);
  ps.slideFlags = SLIDE_FLAG_POWER_ALLOWED;
  check(16, UserCmdBuilder().buttons(BUTTON_SLIDE));
  ASSERT_TRUE(sliding());
  EXPECT_TRUE(ps.slideFlags & SLIDE_FLAG_POWER);
  const int32_t first = ps.commandTime;
  EXPECT_EQ(ps.powerSlideTime, first);
  EXPECT_NEAR(ps.velocity[0], 250.0f * 1.1f * 1.3f, 1e-2f) << "the blocked path's gain, then the power slide's";
  EXPECT_EQ(ps.slideTime, first + 1 + 50) << "a power slide runs 50 ms longer";
  EXPECT_EQ(eventsSince(0), (std::vector<uint32_t>{EV_SLIDE_START, EV_POWER_SLIDE}));
  Slide_End(&pm);
  EXPECT_EQ(ps.slideFlags, SLIDE_FLAG_POWER_ALLOWED);

  // Presses 500, 532 and 900 ms after it: no slide, and the not-ready
  // feedback at most every 300 ms.
  const int32_t from = ps.eventSequence;
  for (const int32_t at : {500, 532, 900}) {
    SCOPED_TRACE(at);
    ps.velocity[0] = 250.0f;
    ps.commandTime = first + at - 16;
    check(16, UserCmdBuilder().buttons(BUTTON_SLIDE));
    EXPECT_FALSE(sliding());
    pm.oldcmd = UserCmdBuilder();
  }
  EXPECT_EQ(eventsSince(from), (std::vector<uint32_t>{EV_EXO_POWER_NOT_READY, EV_EXO_POWER_NOT_READY}));

  // Once the slide's own wait (1200 ms after its free part) is over too.
  ps.commandTime = first + 1251 - 16;
  ps.sprintStartTime = ps.commandTime - 500;  // sprinting again
  check(16, UserCmdBuilder().buttons(BUTTON_SLIDE));
  EXPECT_TRUE(sliding());
  EXPECT_TRUE(ps.slideFlags & SLIDE_FLAG_POWER);
}

// ---------------------------------------------------------------------------
// The ease-out and the end
// ---------------------------------------------------------------------------

TEST_F(SlideTest, TheFreePartKeepsTheSpeedAndTheEaseOutRampsTheFrictionUp) {
  sprintOn(LANE_FLOOR, 0.0f, 250.0f);
  command(16, UserCmdBuilder().buttons(BUTTON_SLIDE).move(127, 0));
  ASSERT_TRUE(sliding());
  EXPECT_EQ(Slide_GetFrictionScale(&pm, &ps), 0.0f);
  const float speed = Vec2Length(ps.velocity);
  const int32_t freeEnd = ps.slideTime;
  while (ps.commandTime + 16 < freeEnd) command(16, UserCmdBuilder().buttons(BUTTON_SLIDE).move(127, 0));
  EXPECT_NEAR(Vec2Length(ps.velocity), speed, 1e-2f) << "no friction in the free part";
  EXPECT_EQ(ps.viewHeightTarget, SLIDE_VIEW_HEIGHT) << "the eye goes down while it runs";

  // The clear path's ease-out: friction from 0 to 1 over 350 ms.
  ps.commandTime = freeEnd + 175;
  EXPECT_FLOAT_EQ(Slide_GetFrictionScale(&pm, &ps), 0.5f);
  ps.slideFlags &= ~SLIDE_FLAG_CLEAR_AHEAD;
  EXPECT_FLOAT_EQ(Slide_GetFrictionScale(&pm, &ps), 0.5f * 1.7f);
  ps.commandTime = freeEnd + 350;
  EXPECT_EQ(Slide_GetFrictionScale(&pm, &ps), 1.0f);
  EXPECT_FALSE(sliding()) << "the ease-out's end ends the slide";
}

TEST_F(SlideTest, TheEaseOutChoosesTheStanceTheSlideEndsIn) {
  struct Case {
    const char* name;
    uint32_t buttons;
    uint8_t extraFlags;
    bool weaponRefusesProne;
    uint32_t stanceEvent;
  };
  const Case cases[] = {
      {"slide held: prone", BUTTON_SLIDE, 0, false, EV_STANCE_FORCE_PRONE},
      {"slide held, a short slide: crouch", BUTTON_SLIDE, SLIDE_FLAG_SHORT, false, EV_STANCE_FORCE_CROUCH},
      {"slide held, a weapon that is never prone: crouch", BUTTON_SLIDE, 0, true, EV_STANCE_FORCE_CROUCH},
      {"nothing held: crouch", 0, 0, false, EV_STANCE_FORCE_CROUCH},
      {"sprint held: stand", BUTTON_SPRINT, 0, false, EV_STANCE_FORCE_STAND},
  };
  constexpr uint32_t RIFLE = 3;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sprintOn(LANE_FLOOR, 0.0f, 250.0f);
    BgTest_ResetWeapons();
    ps.weapon = RIFLE;
    if (c.weaponRefusesProne) BgTest_SetWeaponByteField(RIFLE, WEAPON_FIELD_NO_PRONE, 1);
    ps.pmFlags |= PMF_SLIDE;
    ps.slideFlags = c.extraFlags;
    ps.slideTime = ps.commandTime;
    const int32_t from = ps.eventSequence;
    EXPECT_FALSE(check(16, UserCmdBuilder().buttons(c.buttons)));
    EXPECT_TRUE(ps.slideFlags & SLIDE_FLAG_EASING_OUT);
    EXPECT_EQ(eventsSince(from), (std::vector<uint32_t>{EV_SLIDE_EASE_OUT, c.stanceEvent}));
  }
}

TEST_F(SlideTest, TheSlideEndsAfterItsEaseOutShorterWhenSprintingOn) {
  struct Case {
    uint32_t buttons;
    int32_t easeOut;
  };
  for (const Case& c : {Case{0, 350}, Case{BUTTON_SPRINT, 180}}) {
    SCOPED_TRACE(c.easeOut);
    sprintOn(LANE_FLOOR, 0.0f, 250.0f);
    ps.pmFlags |= PMF_SLIDE;
    ps.slideFlags = SLIDE_FLAG_EASING_OUT | SLIDE_FLAG_POWER_ALLOWED | SLIDE_FLAG_SIDE_LEFT;
    ps.slideTime = ps.commandTime + 16 - c.easeOut + 1;
    EXPECT_FALSE(check(16, UserCmdBuilder().buttons(c.buttons)));
    EXPECT_TRUE(check(1, UserCmdBuilder().buttons(c.buttons)));
    EXPECT_FALSE(sliding());
    EXPECT_EQ(ps.slideFlags, SLIDE_FLAG_POWER_ALLOWED);
  }
}

TEST_F(SlideTest, TheEndKeepsANearlySpentSprintFromRecovering) {
  // A weapon that sprints 4000 ms.
  constexpr uint32_t RIFLE = 3;
  BgTest_SetWeaponFloatField(RIFLE, WEAPON_FIELD_SPRINT_DURATION_SCALE, 1.0f);
  sprintOn(LANE_FLOOR, 0.0f, 250.0f);
  ps.weapon = RIFLE;
  ps.pmFlags |= PMF_SLIDE | PMF_PRONE;
  // A sprint of 4000 ms that ran 3500 ms and stopped 200 ms ago; with the
  // slide's end as its end 300 ms are left.
  ps.sprintBudget = 4000;
  ps.sprintStartTime = ps.commandTime - 3700;
  ps.sprintEndTime = ps.commandTime - 200;
  const int32_t started = ps.sprintStartTime;
  Slide_End(&pm);
  EXPECT_EQ(ps.sprintButtonUpRequired, 1u) << "prone: sprint waits for a new press";
  EXPECT_EQ(ps.sprintEndTime, ps.commandTime);
  EXPECT_EQ(ps.sprintStartTime, started + 200) << "the slide's time does not refill the meter";

  sprintOn(LANE_FLOOR, 0.0f, 250.0f);
  ps.weapon = RIFLE;
  ps.pmFlags |= PMF_SLIDE;
  ps.sprintBudget = 4000;
  ps.sprintStartTime = ps.commandTime - 1200;
  ps.sprintEndTime = ps.commandTime - 200;
  Slide_End(&pm);
  EXPECT_EQ(ps.sprintButtonUpRequired, 0u);
  EXPECT_EQ(ps.sprintStartTime, ps.commandTime - 1200) << "plenty left";
}

TEST_F(SlideTest, TheEyeHeightWhileSliding) {
  ps.pmFlags = PMF_SLIDE;
  ps.slideTime = ps.commandTime + 100;
  Slide_SetViewHeight(&pm);
  EXPECT_EQ(ps.viewHeightTarget, 32);
  ps.slideTime = ps.commandTime;
  Slide_SetViewHeight(&pm);
  EXPECT_EQ(ps.viewHeightTarget, 40);
  ps.pmFlags |= PMF_PRONE;
  Slide_SetViewHeight(&pm);
  EXPECT_EQ(ps.viewHeightTarget, 11);
}

TEST_F(SlideTest, TheWeaponsSprintPose) {
  ps.weaponHands[0].weaponState = WS_SPRINT_LOOP;
  pm.cmd = UserCmdBuilder().move(106, 0);
  EXPECT_TRUE(Slide_KeepsSprintPose(&pm));
  ps.weaponHands[0].weaponAnim = 65 | 0x800;
  EXPECT_FALSE(Slide_KeepsSprintPose(&pm)) << "the slide's own pose, toggle bit aside";
  ps.weaponHands[0].weaponAnim = 0;
  pm.cmd = UserCmdBuilder().move(105, 0);
  EXPECT_FALSE(Slide_KeepsSprintPose(&pm));
  pm.cmd = UserCmdBuilder().move(127, 0).buttons(BUTTON_SLIDE);
  EXPECT_FALSE(Slide_KeepsSprintPose(&pm));
}

}  // namespace
