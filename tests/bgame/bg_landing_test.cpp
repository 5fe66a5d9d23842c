// Landing, fall damage, the bob phase and footsteps, prone footsteps and
// foliage.
#include "bgame/bg_landing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "bgame/bg_events.h"
#include "bgame/bg_helpers.h"
#include "bgame/bg_mech.h"
#include "bgame/bg_pmove.h"
#include "core/dvars/dvar.h"
#include "movement_world.h"

namespace {

// A ground trace surface type in the flags' bits 20 to 25.
constexpr uint32_t surfaceType(uint32_t type) { return type << 20; }

// All landings in these tests use a bob scale of 1, so the expected bob speeds depend on the
// player's own speed alone.
class LandingTest : public MovementWorldTest {
 protected:
  void SetUp() override {
    MovementWorldTest::SetUp();
    ps.bobSpeedScale = 1.0f;
  }
  // A landing after a fall from height above the origin, starting at rest.
  PmoveLocals fallFrom(float height, uint32_t surfaceFlags = surfaceType(5)) {
    // PM_CrashLand gets no height argument, so the fall reaches it through previousOrigin.
    // PM_FallDamage takes its height as a parameter, and a test that calls both has to give them
    // the same number.
    PmoveLocals pml = locals(50);
    pml.previousOrigin[2] = ps.origin[2] + height;
    pml.groundTrace.surfaceFlags = surfaceFlags;
    return pml;
  }
  std::vector<uint32_t> events() const {
    std::vector<uint32_t> out;
    for (int32_t i = 0; i < ps.eventSequence; ++i) out.push_back(ps.events[i & (PS_EVENT_COUNT - 1)].event);
    return out;
  }
};

TEST_F(LandingTest, FallsAreDamagedSlowedAndAnnouncedByHeight) {
  struct Case {
    const char* name;
    float height;
    int32_t damage;   // 0: none
    int32_t pmTime;   // 0: no landing timer
    float speedFactor;
    uint32_t event;
  };
  // The damage column fits a straight rise from 0 at 200 to 100 at 350: 275 gives 75 / 150, so 50,
  // and 240 gives 26.67, cut to 26. For 26 the timer is 35 * 26 + 500 = 1410 ms and the speed
  // factor about 0.227. The same sum for 50 would be 2250, but the timer stops at 2000.
  const Case cases[] = {
      {"275: half damage, the longest timer and the strongest cut", 275.0f, 50, 2000, 0.2f, EV_LANDING_PAIN},
      {"240: a shorter timer and a milder cut", 240.0f, 26, 35 * 26 + 500, 0.5f - (35 * 26) / 1000.0f * 0.3f,
       EV_LANDING_PAIN},
      {"200: the minimum is not exceeded", 200.0f, 0, 0, 0.67f, EV_LANDING_HEAVY},
      {"350: full damage, only the 0.67 cut", 350.0f, 100, 0, 0.67f, EV_LANDING_PAIN},
      {"900: full damage", 900.0f, 100, 0, 0.67f, EV_LANDING_PAIN},
      {"20: medium", 20.0f, 0, 0, 1.0f, EV_LANDING_MEDIUM},
      {"8: light", 8.0f, 0, 0, 1.0f, EV_LANDING_LIGHT},
      {"3: nothing", 3.0f, 0, 0, 1.0f, EV_NONE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The checks below expect an event count of 0 or 1 and a timer from this fall alone, so each
    // case must begin with a freshly placed player.
    standOn(LANE_FLOOR, 0.0f);
    ps.velocity[0] = 100.0f;
    PmoveLocals pml = fallFrom(c.height);
    EXPECT_EQ(PM_FallDamage(&ps, &pml, c.height), c.damage);
    PM_CrashLand(&pm, &pml);
    EXPECT_EQ(ps.pmTime, c.pmTime);
    // The flag and the timer go together: a fall at full damage sets neither, although it hurts
    // more.
    EXPECT_EQ((ps.pmFlags & PMF_TIME_LAND) != 0, c.pmTime != 0);
    EXPECT_NEAR(ps.velocity[0], 100.0f * c.speedFactor, 1e-3f);
    if (c.event == EV_NONE) {
      EXPECT_EQ(ps.eventSequence, 0);
      continue;
    }
    ASSERT_EQ(ps.eventSequence, 1);
    EXPECT_EQ(ps.events[0].event, c.event);
    if (c.event == EV_LANDING_PAIN) {
      // The 5 is the surface type that fallFrom sets by default, packed beside the damage.
      EXPECT_EQ(ps.events[0].parm, BG_PackLandEventParm(static_cast<uint32_t>(c.damage), false, 5));
    }
  }
}

TEST_F(LandingTest, NoFallDamageGroundStillAnnouncesTheLanding) {
  // The same fall costs 50 damage and a 2000 ms timer on ordinary ground. The flag takes away both
  // and turns the pain event into the heavy landing.
  PmoveLocals pml = fallFrom(275.0f, surfaceType(5) | SURF_NO_FALL_DAMAGE);
  PM_CrashLand(&pm, &pml);
  EXPECT_EQ(ps.pmTime, 0);
  ASSERT_EQ(ps.eventSequence, 1);
  EXPECT_EQ(ps.events[0].event, EV_LANDING_HEAVY);
  // Ground without a surface type: the landing is silent.
  standOn(LANE_FLOOR, 0.0f);
  // A fall of 20 on type 5 queues the medium landing, so the missing type alone accounts for the
  // silence.
  pml = fallFrom(20.0f, 0);
  PM_CrashLand(&pm, &pml);
  EXPECT_EQ(ps.eventSequence, 0);
}

TEST_F(LandingTest, AFallOnSoftGroundOrAsABoostIsJudgedByItsOwnHeights) {
  PmoveLocals soft = fallFrom(214.0f, surfaceType(5) | SURF_SOFT_GROUND);
  // (214 - 128) / (300 - 128) is one half, and half of 10 is 5. The ordinary heights would give 9.
  EXPECT_EQ(PM_FallDamage(&ps, &soft, 214.0f), 5) << "128 to 300 for 10";
  ps.highJumpFlags = 0x4;  // boost
  ps.boostFallDamagePercent = 50;
  PmoveLocals boost = fallFrom(565.0f);
  // (565 - 490) / 150 * 50 is 25, and 50 percent of that is 12.5, cut to 12.
  EXPECT_EQ(PM_FallDamage(&ps, &boost, 565.0f), 12) << "490 to 640 for 50, then half";
  // Assigned, not or-ed in, so the boost bit is gone. The locals still describe a fall of 565, but
  // the height judged is the argument, 900.
  ps.highJumpFlags = 0x10;  // slamming without boost
  EXPECT_EQ(PM_FallDamage(&ps, &boost, 900.0f), 0);
}

TEST_F(LandingTest, ASlamLandingIsAnnouncedOnce) {
  ps.highJumpFlags = 0x10;
  PmoveLocals pml = fallFrom(400.0f);
  PM_CrashLand(&pm, &pml);
  // The locals still describe the fall of 400, so only state left by the first call can keep this
  // one quiet.
  PM_CrashLand(&pm, &pml);
  ASSERT_EQ(ps.eventSequence, 1);
  EXPECT_EQ(ps.events[0].event, EV_SLAM_LAND);
  EXPECT_EQ(ps.events[0].parm, 5u);
}

TEST_F(LandingTest, WalkingAtTheBobSpeedStepsTwiceASecond) {
  // Standing, forward at the bob's own speed: 0.335 * 0.751705 * 256, about
  // 64.5 phase units a millisecond, one cycle a second.
  ps.velocity[0] = 190.0f;
  pm.cmd = UserCmdBuilder().move(127, 0);
  PmoveLocals pml = locals(50);
  pml.groundTrace.surfaceFlags = surfaceType(5);
  ASSERT_FLOAT_EQ(PM_GetBobMaxSpeed(&pm, false, false), 190.0f);
  int32_t steps = 0;
  for (int i = 0; i < 20; ++i) {
    const int32_t before = ps.eventSequence;
    // Each call adds 3223 units, the fraction of 3223.3 being cut, so 20 calls reach 64460 of the
    // 65536 in a cycle. The steps fall where the phase passes 16384, in the sixth call, and 49152,
    // in the sixteenth.
    PM_UpdateFootsteps(&pm, &pml);
    steps += ps.eventSequence - before;
    if (i == 0) {
      EXPECT_EQ(ps.bobCycle, static_cast<int32_t>(0.335f * 0.751705f * 256.0f * 50.0f));
    }
  }
  EXPECT_NEAR(ps.bobCycle, 64466, 30) << "a little short of one cycle after a second";
  EXPECT_EQ(steps, 2);
  EXPECT_EQ(ps.events[0].event, EV_FOOTSTEP_RUN);
}

TEST_F(LandingTest, ABobSpeedOfZeroLeavesThePhaseWhereItIs) {
  pm.cmd = UserCmdBuilder().move(127, 0);
  ps.velocity[0] = 190.0f;
  ps.bobCycle = 1234;
  PmoveLocals pml = locals(50);
  for (int32_t which = 0; which < 3; ++which) {
    SCOPED_TRACE(which == 0 ? "bob scale 0" : which == 1 ? "speed 0" : "a bob scale next to nothing");
    ps.bobSpeedScale = which == 0 ? 0.0f : which == 1 ? 1.0f : 1e-38f;
    ps.speed = which == 1 ? 0 : 190;
    // The third case is left out because its bob speed is tiny but still above zero. A test for
    // zero alone would let it through, and dividing 190 by it gives a phase step far beyond an
    // int32_t.
    if (which < 2) {
      EXPECT_LE(PM_GetBobMaxSpeed(&pm, false, false), 0.0f);
    }
    PM_UpdateFootsteps(&pm, &pml);
    EXPECT_EQ(ps.bobCycle, 1234);
  }
}

TEST_F(LandingTest, AStillPlayerHasNoBobAndAStoppingCrawlerOneStopStep) {
  // A phase other than zero, so that the reset can be seen.
  ps.bobCycle = 5000;
  PmoveLocals pml = locals(50);
  PM_UpdateFootsteps(&pm, &pml);
  EXPECT_EQ(ps.bobCycle, 0);

  ps.pmFlags |= PMF_PRONE;
  ps.viewHeightTarget = PM_PRONE_VIEW_HEIGHT;
  pm.cmd = UserCmdBuilder().time(MOVEMENT_START_TIME);
  ps.proneFootstepTime = MOVEMENT_START_TIME - 300;
  pml.groundTrace.surfaceFlags = surfaceType(7);
  PM_UpdateFootsteps(&pm, &pml);
  // The first call queues the stop step and clears proneFootstepTime; the second finds it cleared
  // and must stay silent.
  PM_UpdateFootsteps(&pm, &pml);
  ASSERT_EQ(ps.eventSequence, 1);
  EXPECT_EQ(ps.events[0].event, EV_FOOTSTEP_PRONE_STOP);
  EXPECT_EQ(ps.proneFootstepTime, 0);
}

TEST_F(LandingTest, FootstepsOnUntypedGroundFlipTheFootButQueueNothing) {
  PmoveLocals pml = locals(50);
  // Ground counts as untyped in two ways: the type bits are zero, or the flag overrides a type
  // that is there.
  for (uint32_t flags : {0u, surfaceType(5) | SURF_NO_SURFACE_TYPE}) {
    const uint32_t foot = ps.scuffFoot;
    pml.groundTrace.surfaceFlags = flags;
    // The phase passes 16384, a quarter of the cycle, where a foot comes down.
    PM_FootstepEvent(&pm, &pml, 16000, 16500);
    EXPECT_NE(ps.scuffFoot, foot);
    EXPECT_EQ(ps.eventSequence, 0);
  }
  // A typed surface: the event of the pace, with the foot in its parameter.
  pml.groundTrace.surfaceFlags = surfaceType(5);
  pm.moveSpeed = 80.0f;
  PM_FootstepEvent(&pm, &pml, 49000, 49500);
  ASSERT_EQ(ps.eventSequence, 1);
  EXPECT_EQ(ps.events[0].event, EV_FOOTSTEP_WALK);
  // scuffFoot is read after the call, so the event carries the foot as already flipped.
  EXPECT_EQ(ps.events[0].parm, BG_PackMovementEventParm(5, ps.scuffFoot));
  // Within a quarter: no step.
  PM_FootstepEvent(&pm, &pml, 100, 16000);
  EXPECT_EQ(ps.eventSequence, 1);
}

TEST_F(LandingTest, AClimberStepsAsTheLadderPhaseTurns) {
  lift();
  ps.pmFlags |= PMF_LADDER;
  ps.velocity[2] = 95.25f;  // a phase rate of 0.45
  // 50 ms add about 5760, which takes the phase from 16000 to 21760, past the step at 16384.
  ps.bobCycle = 16000;
  pm.cmd = UserCmdBuilder().time(MOVEMENT_START_TIME);  // long after the last jump
  PmoveLocals pml = locals(50);
  PM_UpdateFootsteps(&pm, &pml);
  EXPECT_EQ(ps.bobCycle, 16000 + static_cast<int32_t>(50 * 256 * 0.45f));
  ASSERT_EQ(ps.eventSequence, 1);
  EXPECT_EQ(ps.events[0].event, EV_FOOTSTEP_RUN);
}

// A bush (contents 0x2, which the player's moves pass through) on the
// floor lane from x = 64 to 192.
class FoliageTest : public BgameTest {
 protected:
  void SetUp() override {
    BgameTest::SetUp();
    MovementCourse_Add(&map);
    float spot[3];
    MovementCourse_Spot(LANE_FLOOR, spot);
    const float mins[3] = {64.0f, spot[1] - 64.0f, 0.0f}, maxs[3] = {192.0f, spot[1] + 64.0f, 48.0f};
    // The box must be in the builder before install, and it is centred on the player's x of 128.
    map.addBox(mins, maxs, 0x2);
    map.install();
    spot[0] = 128.0f;
    spot[2] = MOVEMENT_REST_Z;
    BgTest_InitPlayer(&ps, spot);
    ps.groundEntityNum = static_cast<uint16_t>(ENTITYNUM_WORLD);
    BgTest_InitPmove(&pm, &ps, PMOVE_HANDLER_SERVER);
    BG_GetPlayerBounds(&ps, &pm.bounds);
    pm.cmd = UserCmdBuilder().time(10000);
  }
  void TearDown() override {
    CM_Shutdown();
    BgameTest::TearDown();
  }
  PlayerState ps;
  Pmove pm;
  TestMapBuilder map;
};

TEST_F(FoliageTest, WalkingThroughABushRustlesItAtTheSpeedsPace) {
  pm.moveSpeed = 100.0f;  // a rustle every 1500 - 1000 * 60 / 140 = 1071 ms
  PM_FoliageSounds(&pm);
  ASSERT_EQ(ps.eventSequence, 1);
  EXPECT_EQ(ps.events[0].event, EV_FOLIAGE_SOUND);
  EXPECT_EQ(ps.foliageSoundTime, 10000);
  // Exactly 1071 ms after the first rustle is still too early; the time passed must exceed the
  // interval.
  pm.cmd.serverTime = 11071;
  PM_FoliageSounds(&pm);
  EXPECT_EQ(ps.eventSequence, 1) << "not before the interval has passed";
  pm.cmd.serverTime = 11072;
  PM_FoliageSounds(&pm);
  EXPECT_EQ(ps.eventSequence, 2);

  // Slowing below 40 forgets the last rustle once 500 ms have passed.
  pm.moveSpeed = 20.0f;
  // Counted from the second rustle at 11072, this is exactly 500 ms, which still keeps the time;
  // 501 ms clears it.
  pm.cmd.serverTime = 11572;
  PM_FoliageSounds(&pm);
  EXPECT_EQ(ps.foliageSoundTime, 11072);
  pm.cmd.serverTime = 11573;
  PM_FoliageSounds(&pm);
  EXPECT_EQ(ps.foliageSoundTime, 0);

  // Outside the bush nothing rustles.
  ps.origin[0] = -100.0f;
  // With the last rustle forgotten and the speed well above 40, only the position can keep this
  // call silent.
  pm.moveSpeed = 200.0f;
  PM_FoliageSounds(&pm);
  EXPECT_EQ(ps.eventSequence, 2);
}

}  // namespace
