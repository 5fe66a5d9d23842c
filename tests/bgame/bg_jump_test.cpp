// Jump, high jump and slam on the movement course: the take-off, the held
// button, the high jump with and without the double tap, the events and
// the aim spread, the boost and the apex impulse, the ladder push-off, the
// slowdown timers and apex queries, a script's jump, the slam's start, run
// and end with the jump lock after it, and a gravity that pulls up.
#include "bgame/bg_jump.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "bgame/bg_dodge.h"
#include "bgame/bg_events.h"
#include "bgame/bg_mantle.h"
#include "bgame/bg_slide.h"
#include "core/dvars/dvar.h"
#include "core/math/math_vector.h"
#include "movement_world.h"

namespace {

// A surface of type 5 under the player (bits 20-25 of the surface flags).
constexpr uint32_t SURFACE_5 = 5u << 20;

// Tests work at two levels. Most build the slice's locals by hand and call one jump function,
// which isolates a rule. Others go through command(), which runs a whole movement frame with
// gravity, ground checks and the handover from the last command to the next.
class JumpTest : public MovementWorldTest {
 protected:
  // Reads the player's event ring from a given sequence number on. Only the newest PS_EVENT_COUNT
  // events still exist, so the start is moved up when older ones have been overwritten. Masking
  // with the count less one works only for a power of two.
  std::vector<uint32_t> eventsSince(int32_t from) const {
    std::vector<uint32_t> out;
    for (int32_t s = std::max(from, ps.eventSequence - PS_EVENT_COUNT); s < ps.eventSequence; ++s)
      out.push_back(ps.events[s & (PS_EVENT_COUNT - 1)].event);
    return out;
  }
  int32_t countEvents(uint32_t event, int32_t from) const {
    int32_t n = 0;
    for (uint32_t e : eventsSince(from)) n += e == event;
    return n;
  }
  // The previous command is empty, which makes the button a new press and not a held one. The
  // command carries the player's own time, so no time passes.
  void pressJump() {
    pm.oldcmd = UserCmdBuilder();
    pm.cmd = UserCmdBuilder().time(ps.commandTime).buttons(BUTTON_JUMP);
  }
  void setDvar(const char* name, const char* value) { Dvar_SetFromString(Dvar_FindVar(name), value); }
};

// ---------------------------------------------------------------------------
// The jump
// ---------------------------------------------------------------------------

TEST_F(JumpTest, ATakeOffLeavesTheGroundAtTheSpeedThatReachesTheJumpHeight) {
  // Stale timer flags and a pending sprint release are planted here so that the checks below can
  // see the take-off clear them.
  ps.pmFlags = PMF_TIME_KNOCKBACK | PMF_TIME_LAND;
  ps.pmTime = 0;
  ps.sprintButtonUpRequired = 1;
  PmoveLocals pml = groundedLocals(16);
  ASSERT_TRUE(pml.walking);
  pressJump();
  ASSERT_TRUE(Jump_Check(&pm, &pml));
  // sqrt(2 * 39 * 800): about 249.8 units/s.
  EXPECT_NEAR(ps.velocity[2], 249.8f, 0.05f);
  EXPECT_FLOAT_EQ(ps.velocity[2], std::sqrt(2.0f * 39.0f * 800.0f));
  EXPECT_EQ(ps.groundEntityNum, ENTITYNUM_NONE);
  EXPECT_FALSE(pml.walking);
  EXPECT_FALSE(pml.groundPlane);
  EXPECT_EQ(ps.jumpTime, ps.commandTime);
  // The take-off height is kept because the apex, the step size and the slowdown are all measured
  // from it later.
  EXPECT_FLOAT_EQ(ps.jumpOriginZ, MOVEMENT_REST_Z);
  EXPECT_EQ(ps.pmFlags, PMF_JUMPING) << "the landing and knockback timers end";
  EXPECT_EQ(ps.sprintButtonUpRequired, 0u);
  EXPECT_EQ(ps.eventSequence, 0) << "an ordinary jump from a surface of type 0 is silent";
}

// The sum is capped: 200 + 64 = 264 becomes 255, and a player already at 255 stays there.
TEST_F(JumpTest, EveryJumpSpreadsTheAimBy64UpTo255) {
  for (const float before : {0.0f, 100.0f, 200.0f, 255.0f}) {
    SCOPED_TRACE(before);
    // The jump of the round before has left the ground, so each round needs the player back on the
    // floor.
    standOn(LANE_FLOOR, 0.0f);
    ps.aimSpreadScale = before;
    PmoveLocals pml = groundedLocals(16);
    pressJump();
    ASSERT_TRUE(Jump_Check(&pm, &pml));
    EXPECT_EQ(ps.aimSpreadScale, std::min(before + 64.0f, 255.0f));
  }
}

// The parameter carries the surface in its low 6 bits. The constant 0x7800 is 0x1E0 << 6, the
// filler bits that the packer sets above the surface. An ordinary jump on type 0 raises no event
// and is covered by the take-off test above.
TEST_F(JumpTest, AnOrdinaryJumpNamesItsSurfaceAndAHighJumpAlwaysSpeaks) {
  struct Case {
    const char* name;
    uint32_t highJumpFlags;
    uint32_t surfaceFlags;
    uint32_t event;
    uint32_t parm;
  };
  const Case cases[] = {
      {"ordinary on type 5", 0, SURFACE_5, EV_JUMP, 5 | 0x7800},
      {"high on type 0", HIGH_JUMP_ALLOWED, 0, EV_HIGHJUMP, 0x7800},
      {"high on type 5", HIGH_JUMP_ALLOWED, SURFACE_5, EV_HIGHJUMP, 5 | 0x7800},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    standOn(LANE_FLOOR, 0.0f);
    ps.highJumpFlags = c.highJumpFlags;
    PmoveLocals pml = groundedLocals(16);
    // Written after the locals are built, so that the surface of this case stands and not that of
    // the floor.
    pml.groundTrace.surfaceFlags = c.surfaceFlags;
    pressJump();
    ASSERT_TRUE(Jump_Check(&pm, &pml));
    ASSERT_EQ(ps.eventSequence, 1);
    EXPECT_EQ(ps.events[0].event, c.event);
    EXPECT_EQ(ps.events[0].parm, c.parm);
    EXPECT_EQ(ps.movementSoundEvent, c.surfaceFlags ? c.event : 0u) << "the sound record keeps typed surfaces";
  }
}

TEST_F(JumpTest, AHeldButtonNeverJumpsTwiceAndLeavesTheCommand) {
  // The button is down in the previous command as well as in this one, which is what makes it
  // held.
  pm.oldcmd = UserCmdBuilder().buttons(BUTTON_JUMP);
  pm.cmd = UserCmdBuilder().time(ps.commandTime).buttons(BUTTON_JUMP | BUTTON_ATTACK);
  PmoveLocals pml = groundedLocals(16);
  EXPECT_FALSE(Jump_Check(&pm, &pml));
  EXPECT_EQ(pm.cmd.buttons, BUTTON_ATTACK) << "the held jump is taken out of the command";

  // Through the frame: the button held from the first press on, over the
  // landing and a second past it, jumps once.
  standOn(LANE_FLOOR, 0.0f);
  command(16, UserCmdBuilder().buttons(BUTTON_JUMP));
  ASSERT_EQ(ps.groundEntityNum, ENTITYNUM_NONE);
  const int32_t firstJump = ps.jumpTime;
  // A jump lasts about 2 * 249.8 / 800 = 0.62 s, and these frames cover 1.6 s, so the button is
  // still down well after the landing.
  for (int32_t i = 0; i < 100; ++i) command(16, UserCmdBuilder().buttons(BUTTON_JUMP));
  EXPECT_EQ(ps.jumpTime, firstJump);
  EXPECT_EQ(ps.groundEntityNum, ENTITYNUM_WORLD) << "back on the floor, and staying";
  EXPECT_NEAR(ps.origin[2], MOVEMENT_REST_Z, 1e-3f);
}

// Each case changes one thing on a player who could otherwise jump, so a refusal can be traced to
// a single rule. A refused jump must also leave the vertical speed untouched.
TEST_F(JumpTest, TheJumpWaitsForTheCommandsThatRuleItOut) {
  struct Case {
    const char* name;
    void (*setUp)(PlayerState* ps);
  };
  const Case cases[] = {
      {"jumping is off", [](PlayerState* p) { p->pmFlags |= PMF_NO_JUMP; }},
      {"waiting for a release", [](PlayerState* p) { p->pmFlags |= PMF_WAIT_BUTTON_RELEASE; }},
      {"mantling", [](PlayerState* p) { p->pmFlags |= PMF_MANTLE; }},
      {"a mantle waits for the aim", [](PlayerState* p) { p->mantle.flags |= MANTLE_FLAG_WAIT_ADS; }},
      {"dead", [](PlayerState* p) { p->pmType = PM_DEAD; }},
      {"dodging", [](PlayerState* p) { p->dodgeFlags = DODGE_FLAG_ACTIVE; }},
      {"the dodge just ended", [](PlayerState* p) { p->dodgeEndTime = p->commandTime; }},
      {"499 ms after a landed jump", [](PlayerState* p) {
         // One millisecond short of the 500 ms wait. The 1800 is what the slowdown code puts on
         // the timer after a low landing.
         p->jumpTime = p->commandTime - 499;
         p->pmTime = 1800;
       }},
      {"crouched", [](PlayerState* p) {
         // Both the flag and the lower view height are set, since a crouched player has both.
         p->pmFlags |= PMF_DUCKED;
         p->viewHeightTarget = 40;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    standOn(LANE_FLOOR, 0.0f);
    // The changes must come after standOn, which resets the player, and before the locals are
    // built from that state.
    c.setUp(&ps);
    PmoveLocals pml = groundedLocals(16);
    pressJump();
    EXPECT_FALSE(Jump_Check(&pm, &pml));
    EXPECT_EQ(ps.velocity[2], 0.0f);
  }
  // 500 ms after the last jump is late enough.
  standOn(LANE_FLOOR, 0.0f);
  // The timer is the same as in the 499 ms case, so the one extra millisecond alone makes the
  // difference.
  ps.jumpTime = ps.commandTime - 500;
  ps.pmTime = 1800;
  PmoveLocals pml = groundedLocals(16);
  pressJump();
  EXPECT_TRUE(Jump_Check(&pm, &pml));
}

// The stance is a ducked one, which refuses the jump in the test above; the slide is what lets it
// through. On leaving, the easing mark goes with the slide, while the permission for power slides
// stays.
TEST_F(JumpTest, ASlidingPlayerWhoJumpsLeavesTheSlideWhateverHisStance) {
  ps.pmFlags = PMF_SLIDE | PMF_DUCKED;
  ps.viewHeightTarget = 32;
  ps.slideFlags = SLIDE_FLAG_POWER_ALLOWED | SLIDE_FLAG_EASING_OUT;
  ps.sprintButtonUpRequired = 1;
  PmoveLocals pml = groundedLocals(16);
  pressJump();
  ASSERT_TRUE(Jump_Check(&pm, &pml));
  EXPECT_FALSE(ps.pmFlags & PMF_SLIDE);
  EXPECT_EQ(ps.slideFlags, SLIDE_FLAG_POWER_ALLOWED);
  EXPECT_GT(ps.velocity[2], 0.0f);
}

// ---------------------------------------------------------------------------
// The high jump
// ---------------------------------------------------------------------------

TEST_F(JumpTest, WithoutTheDoubleTapAHighJumpStartsFromTheGroundOnly) {
  ps.highJumpFlags = HIGH_JUMP_ALLOWED;
  PmoveLocals pml = groundedLocals(16);
  pressJump();
  ASSERT_TRUE(Jump_Check(&pm, &pml));
  // The permission bit stays beside the active one, so a later jump can be high again.
  EXPECT_EQ(ps.highJumpFlags, HIGH_JUMP_ALLOWED | HIGH_JUMP_ACTIVE);
  // The take-off does not use the square-root formula. It starts at a fixed 150 and leaves 0.1 s
  // on a countdown; HighJump_ApplyBoost gives the real impulse when that runs out.
  EXPECT_EQ(ps.velocity[2], 150.0f) << "the fixed-speed start";
  EXPECT_FLOAT_EQ(ps.highJumpAccelTime, 0.1f);
  EXPECT_EQ(ps.highJumpBoostTime, 0.0f);
  EXPECT_EQ(Jump_GetHeight(&ps), 180.0f);

  // In the air nothing happens.
  standOn(LANE_FLOOR, 0.0f, 100.0f);
  // From here on the player is off the ground with a fresh press, so being in the air is the only
  // reason left to refuse.
  lift();
  ps.highJumpFlags = HIGH_JUMP_ALLOWED;
  pml = locals(16);
  pml.inAir = 1;
  pressJump();
  EXPECT_FALSE(Jump_Check(&pm, &pml));
  EXPECT_EQ(ps.highJumpFlags, HIGH_JUMP_ALLOWED);
}

TEST_F(JumpTest, WithTheDoubleTapTheSecondPressInTheAirIsAHighJumpAndTheThirdIsRefused) {
  setDvar("high_jump_double_tap", "1");
  ps.highJumpFlags = HIGH_JUMP_ALLOWED;
  command(16, UserCmdBuilder().buttons(BUTTON_JUMP));
  ASSERT_EQ(ps.groundEntityNum, ENTITYNUM_NONE);
  EXPECT_FALSE(ps.highJumpFlags & HIGH_JUMP_ACTIVE) << "the first press: an ordinary jump";
  EXPECT_EQ(ps.eventSequence, 0);
  // A frame with no button. Without this release the next jump command would count as held and be
  // ignored.
  command(50);
  const float before = ps.origin[2];
  command(16, UserCmdBuilder().buttons(BUTTON_JUMP));
  EXPECT_TRUE(ps.highJumpFlags & HIGH_JUMP_ACTIVE) << "the second press, in the air";
  ASSERT_EQ(ps.eventSequence, 1);
  EXPECT_EQ(ps.events[0].event, EV_HIGHJUMP);
  // The height is measured anew from the second press, so the high jump gets its full rise from
  // there. The tolerance covers one frame of movement: 249.8 * 0.016 is about 4 units.
  EXPECT_NEAR(ps.jumpOriginZ, before, 4.0f) << "measured from where the second press found the player";
  const int32_t highJumpTime = ps.jumpTime;
  // Released again first, so the refusal below comes from the high jump already under way and not
  // from a held button.
  command(16);
  command(16, UserCmdBuilder().buttons(BUTTON_JUMP));
  EXPECT_EQ(ps.jumpTime, highJumpTime) << "the third press is refused";
  EXPECT_EQ(ps.eventSequence, 1);
}

TEST_F(JumpTest, AHighJumpRunsItsFixedStartThenOneImpulseToItsFullHeight) {
  standOn(LANE_FLOOR, 0.0f, 60.0f);
  lift();
  ps.highJumpFlags = HIGH_JUMP_ALLOWED | HIGH_JUMP_ACTIVE;
  ps.pmFlags = PMF_JUMPING;
  ps.jumpOriginZ = 10.0f;
  // The slices last 50 ms. The first leaves 0.06 - 0.05 = 0.01 s, so the speed is held at 150
  // whatever it was before. The second uses up the rest and triggers the impulse.
  ps.highJumpAccelTime = 0.06f;
  ps.velocity[2] = 40.0f;
  PmoveLocals pml = locals(50);
  HighJump_ApplyBoost(&pm, &pml);
  EXPECT_NEAR(ps.highJumpAccelTime, 0.01f, 1e-6f);
  EXPECT_EQ(ps.velocity[2], 150.0f) << "held at the start speed";
  HighJump_ApplyBoost(&pm, &pml);
  // 180 + 10 - 60 = 130 left: sqrt(2 * 130 * 800).
  EXPECT_FLOAT_EQ(ps.velocity[2], std::sqrt(2.0f * 130.0f * 800.0f));
  const float after = ps.velocity[2];
  // The countdown is spent, so a further call must not add another impulse. Otherwise the player
  // would be thrown up again on each slice.
  HighJump_ApplyBoost(&pm, &pml);
  EXPECT_EQ(ps.velocity[2], after) << "one impulse only";

  // Boost mode: thrust while the button is held, by the boost curve.
  standOn(LANE_FLOOR, 0.0f, 60.0f);
  lift();
  ps.highJumpFlags = HIGH_JUMP_ALLOWED | HIGH_JUMP_ACTIVE | HIGH_JUMP_BOOST;
  ps.pmFlags = PMF_JUMPING;
  ps.velocity[2] = 100.0f;
  pm.cmd = UserCmdBuilder().time(ps.commandTime).buttons(BUTTON_JUMP);
  pml = locals(50);
  HighJump_Update(&pm, &pml);
  // The curve takes the boost time after this slice, 0.05 of 0.5 s: 1 - 0.1^0.1 is about 0.206.
  // The thrust is then about 2142 units/s², which adds some 107 units/s over 50 ms.
  const float f = 1.0f - std::pow(0.05f / 0.5f, 0.1f);
  EXPECT_NEAR(ps.velocity[2], 100.0f + std::sqrt(39.0f * 715.0f * f * 800.0f) * 0.05f, 1e-3f);
  EXPECT_EQ(Jump_GetHeight(&ps), 39.0f) << "boost mode measures from the jump height";
  // Letting go ends the boost.
  pm.cmd = UserCmdBuilder().time(ps.commandTime);
  const float held = ps.velocity[2];
  HighJump_Update(&pm, &pml);
  EXPECT_EQ(ps.velocity[2], held);
  // Releasing the button moves the boost time to its end, where the curve gives 1 - 1 = 0.
  // Pressing again therefore cannot resume the thrust.
  EXPECT_GE(ps.highJumpBoostTime, 0.5f);
}

TEST_F(JumpTest, AHighJumpEndsWhenThePlayerStopsJumping) {
  lift();
  ps.highJumpFlags = HIGH_JUMP_ALLOWED | HIGH_JUMP_ACTIVE;
  // The jumping flag is still set here. With the slowdown timer running, the high jump ends all
  // the same and only the permission remains.
  ps.pmFlags = PMF_JUMPING;
  ps.pmTime = 1200;
  PmoveLocals pml = locals(16);
  HighJump_Update(&pm, &pml);
  EXPECT_EQ(ps.highJumpFlags, HIGH_JUMP_ALLOWED);
}

// A gravity that pulls up (scripts may set one) has no apex: no square
// root of a negative number reaches the velocity.
TEST_F(JumpTest, AGravityThatPullsUpLeavesNoApexToClampToAndNoBoost) {
  ps.gravity = -800;
  PmoveLocals pml = groundedLocals(16);
  pressJump();
  ASSERT_TRUE(Jump_Check(&pm, &pml));
  EXPECT_FLOAT_EQ(ps.velocity[2], -std::sqrt(2.0f * 39.0f * 800.0f)) << "the take-off follows the gravity";

  // With a gravity of 800, the 19 units left up to 39 would cap the speed at about 174. The 300
  // must survive, which shows that the clamp is skipped.
  ps.origin[2] = 20.0f;
  ps.jumpOriginZ = 0.0f;
  ps.velocity[2] = 300.0f;
  const float point[3] = {0.0f, 0.0f, 10.0f};
  Jump_ClampVelocityToApex(&ps, point);
  EXPECT_EQ(ps.velocity[2], 300.0f);

  // Set up as an ordinary boost would be, with the jump flag on and no boost time used, so that
  // the gravity is the only thing that can prevent the thrust.
  ps.highJumpFlags = HIGH_JUMP_ACTIVE | HIGH_JUMP_BOOST;
  ps.pmFlags = PMF_JUMPING;
  ps.pmTime = 0;
  ps.highJumpBoostTime = 0.0f;
  pml = locals(50);
  HighJump_ApplyBoost(&pm, &pml);
  EXPECT_EQ(ps.velocity[2], 300.0f) << "no boost";

  ps.highJumpFlags = HIGH_JUMP_ACTIVE;
  // Less time than the 50 ms slice, so this call reaches the moment of the impulse. The speed must
  // stay at 20 instead of becoming the root of a negative number.
  ps.highJumpAccelTime = 0.01f;
  ps.velocity[2] = 20.0f;
  HighJump_ApplyBoost(&pm, &pml);
  EXPECT_EQ(ps.velocity[2], 20.0f) << "no impulse toward an apex";
  EXPECT_TRUE(std::isfinite(ps.velocity[2]));
}

// ---------------------------------------------------------------------------
// Ladder, timers and apex
// ---------------------------------------------------------------------------

TEST_F(JumpTest, AJumpOffALadderPushesAwayFromItWhicheverWayThePlayerLooks) {
  struct Case {
    const char* name;
    float yaw;
    float pushX;
  };
  // The ladder's face looks toward -x.
  const Case cases[] = {{"facing the ladder", 0.0f, -128.0f}, {"facing away", 180.0f, -128.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    standOn(LANE_FLOOR, 0.0f);
    ps.viewAngles[1] = c.yaw;
    ps.pmFlags = PMF_LADDER;
    ps.ladderNormal[0] = -1.0f;
    PmoveLocals pml = groundedLocals(16);
    pressJump();
    ASSERT_TRUE(Jump_Check(&pm, &pml));
    EXPECT_NEAR(ps.velocity[0], c.pushX, 1e-3f);
    EXPECT_NEAR(ps.velocity[1], 0.0f, 1e-3f);
    // A jump off a ladder gets three quarters of the normal take-off speed, about 187 units/s.
    EXPECT_FLOAT_EQ(ps.velocity[2], std::sqrt(2.0f * 39.0f * 800.0f) * 0.75f);
    EXPECT_FALSE(ps.pmFlags & PMF_LADDER);
  }
}

// These checks share one player and build on each other: a timer left by one call decides what the
// next one does, so pmTime is set explicitly between them.
TEST_F(JumpTest, TheSlowdownTimersAndTheApexQueries) {
  ps.pmFlags = PMF_JUMPING;
  ps.jumpOriginZ = 0.0f;
  ps.origin[2] = 17.0f;
  Jump_ApplySlowdown(&ps);
  EXPECT_EQ(ps.pmTime, 1800) << "still below a step above the take-off";
  // Back to 0 because the slowdown is chosen only when no timer is running. At exactly 18 above
  // the take-off the shorter time applies.
  ps.pmTime = 0;
  ps.origin[2] = 18.0f;
  Jump_ApplySlowdown(&ps);
  EXPECT_EQ(ps.pmTime, 1200);
  // One more than the longest slowdown. A value out of range makes the function drop the jump
  // state altogether, the take-off height included.
  ps.pmTime = 1801;
  ps.jumpOriginZ = 3.0f;
  Jump_ApplySlowdown(&ps);
  EXPECT_FALSE(ps.pmFlags & PMF_JUMPING);
  EXPECT_EQ(ps.jumpOriginZ, 0.0f);

  // Forcing starts the full 1800 and sets the jumping flag even though the player has not jumped.
  // A timer already running, like the 300 below, is left alone.
  ps.pmTime = 0;
  Jump_ForceSlowdown(&ps);
  EXPECT_EQ(ps.pmTime, 1800);
  EXPECT_TRUE(ps.pmFlags & PMF_JUMPING);
  ps.pmTime = 300;
  Jump_ForceSlowdown(&ps);
  EXPECT_EQ(ps.pmTime, 300);
  EXPECT_EQ(Jump_GetFrictionScale(&ps), 1.0f);

  // The apex lies 39 above the take-off at 0.
  ps.jumpOriginZ = 0.0f;
  // The step is the normal 18, cut to what is left below the apex: from 10 there are 29 left, so
  // 18 stands; from 30 only 39 - 30 = 9 remain; at 39 nothing does and the step is refused. This
  // keeps a jump from climbing higher by stepping.
  const struct {
    float z;
    bool allowed;
    float size;
  } steps[] = {{10.0f, true, 18.0f}, {30.0f, true, 9.0f}, {39.0f, false, 0.0f}};
  for (const auto& s : steps) {
    SCOPED_TRACE(s.z);
    const float point[3] = {0.0f, 0.0f, s.z};
    // Starts at a value that none of the cases expect, so a size that was not written would show.
    float size = 10.0f;
    EXPECT_EQ(Jump_GetStepSize(&ps, point, &size), s.allowed);
    if (s.allowed) {
      EXPECT_FLOAT_EQ(size, s.size);
    }
  }
  ps.origin[2] = 38.99f;
  EXPECT_FALSE(Jump_ReachedApex(&ps));
  ps.origin[2] = 39.0f;
  EXPECT_TRUE(Jump_ReachedApex(&ps));

  const float point[3] = {0.0f, 0.0f, 0.0f};
  // Nine units are left, so the speed is cut to the one that just reaches the apex: sqrt(2 * 800 *
  // 9) = 120.
  ps.origin[2] = 30.0f;
  ps.velocity[2] = 500.0f;
  Jump_ClampVelocityToApex(&ps, point);
  EXPECT_FLOAT_EQ(ps.velocity[2], std::sqrt(2.0f * 800.0f * 9.0f));
  // The formula would still allow about 8.9 units/s for the last 0.05 units. The exact 0 shows
  // that so small a rest counts as having arrived.
  ps.origin[2] = 38.95f;
  ps.velocity[2] = 50.0f;
  Jump_ClampVelocityToApex(&ps, point);
  EXPECT_EQ(ps.velocity[2], 0.0f) << "at the apex";
}

// The two waits end at now + 500 for the jump and at now + 100 + 500 = now + 600 for the dodge.
// The forced jump acts as if it took place at the later one, so jumpTime lies ahead of the
// player's clock.
TEST_F(JumpTest, AScriptsJumpPassesTheRepeatAndDodgeWaitsAndAddsItsPush) {
  ps.jumpTime = ps.commandTime;
  ps.dodgeEndTime = ps.commandTime + 100;
  const int32_t now = ps.commandTime;
  const float push[3] = {50.0f, 0.0f, 10.0f};
  ASSERT_TRUE(Jump_ForceStart(&ps, push));
  EXPECT_EQ(ps.commandTime, now) << "the player's clock is not moved";
  EXPECT_EQ(ps.velocity[0], 50.0f);
  EXPECT_FLOAT_EQ(ps.velocity[2], std::sqrt(2.0f * 39.0f * 800.0f) + 10.0f);
  EXPECT_EQ(ps.jumpTime, now + 600) << "taken as the later of the two waits' ends";
  // Only the waits are passed over. The flag that switches jumping off still holds against a
  // script.
  ps.pmFlags |= PMF_NO_JUMP;
  EXPECT_FALSE(Jump_ForceStart(&ps, nullptr));
}

// ---------------------------------------------------------------------------
// The slam
// ---------------------------------------------------------------------------

class SlamTest : public JumpTest {
 protected:
  // A high-jumping player 300 above the floor lane, slams allowed.
  void highUp() {
    // Far above the height of about 100 that a slam needs, so tests can lower the player to probe
    // that limit.
    standOn(LANE_FLOOR, 0.0f, 300.0f);
    lift();
    ps.highJumpFlags = HIGH_JUMP_ALLOWED | HIGH_JUMP_SLAM_ALLOWED;
    ps.pmFlags = PMF_JUMPING;
    // An empty previous command, so that the next crouch is a new press.
    pm.oldcmd = UserCmdBuilder().time(ps.commandTime);
  }
};

TEST_F(SlamTest, AStancePressHighUpDivesAtLeastAtThePitchLimit) {
  highUp();
  // The view comes from the command's angles plus the deltas.
  ps.deltaAngles[0] = -10.0f;  // looking 10 degrees up
  ps.deltaAngles[1] = 90.0f;
  command(16, UserCmdBuilder().buttons(BUTTON_CROUCH));
  ASSERT_TRUE(ps.highJumpFlags & HIGH_JUMP_SLAMMING);
  // The view points 10 degrees up, but a dive must go down by at least 53 degrees, so the pitch is
  // raised to that limit. The yaw is taken over as it is.
  EXPECT_EQ(ps.slamPitch, 53);
  EXPECT_EQ(ps.slamYaw, 90.0f);
  EXPECT_EQ(ps.slamStartTime, MOVEMENT_START_TIME + 16);
  EXPECT_FALSE(ps.pmFlags & PMF_DUCKED) << "the press is the slam's, not the stance's";
  const std::vector<uint32_t> events = eventsSince(0);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events[0], EV_SLAM);
  // The dive keeps its direction and gains speed each slice.
  const float speed = Vec3Length(ps.velocity);
  float dir[3];
  Vec3NormalizeTo(ps.velocity, dir);
  // At a yaw of 90 degrees the dive has no x part: y is cos 53, about 0.60, and z is -sin 53,
  // about -0.80.
  EXPECT_NEAR(dir[2], -std::sin(53.0f * DEG2RAD), 1e-4f);
  EXPECT_NEAR(dir[1], std::cos(53.0f * DEG2RAD), 1e-4f);
  // No button is held, so the slam runs on without it. The speed grows by 1750 * 0.05 = 87.5, with
  // no share from gravity, which would add to the fall.
  command(50);
  EXPECT_NEAR(Vec3Length(ps.velocity), speed + 1750.0f * 0.05f, 0.05f);
}

TEST_F(SlamTest, TheSlamEndsOnTheGroundSlowThenLocksTheJumpWithFeedbackEvery300Ms) {
  highUp();
  command(16, UserCmdBuilder().buttons(BUTTON_CROUCH));
  ASSERT_TRUE(ps.highJumpFlags & HIGH_JUMP_SLAMMING);
  // Bounded to 100 frames, or 1.6 s, so that a slam that fails to end stops at the assertion below
  // instead of hanging the test.
  for (int32_t i = 0; i < 100 && (ps.highJumpFlags & HIGH_JUMP_SLAMMING); ++i) command(16);
  ASSERT_FALSE(ps.highJumpFlags & HIGH_JUMP_SLAMMING);
  EXPECT_LE(Vec3Length(ps.velocity), 100.0f + 1e-3f);
  EXPECT_EQ(ps.groundEntityNum, ENTITYNUM_WORLD);
  const int32_t end = ps.slamEndTime;
  EXPECT_GT(end, MOVEMENT_START_TIME);

  // Jump pressed every 40 ms for the lock's 650 ms: the not-ready feedback
  // comes at most every 300 ms, and no jump starts.
  const int32_t from = ps.eventSequence;
  std::vector<int32_t> feedback;
  // Counts the events already looked at, so each one is read once, right after the command that
  // raised it and before the ring can overwrite it.
  int32_t seen = from;
  bool pressed = false;
  // The condition looks one command ahead, so that each command also ends within the lock.
  while (ps.commandTime + 20 <= end + 650) {
    // Alternating press and release makes each press a new one. A button held throughout would be
    // ignored as held and would prove nothing about the lock.
    pressed = !pressed;
    command(20, pressed ? UserCmdBuilder().buttons(BUTTON_JUMP) : UserCmdBuilder());
    for (; seen < ps.eventSequence; ++seen)
      if (ps.events[seen & (PS_EVENT_COUNT - 1)].event == EV_EXO_POWER_NOT_READY) feedback.push_back(ps.commandTime);
    EXPECT_EQ(ps.groundEntityNum, ENTITYNUM_WORLD) << "no jump while locked";
  }
  // Presses come 40 ms apart, so the shortest gap above 300 is 320. That fits two or three times
  // into 650 ms, depending on where the first press falls.
  ASSERT_GE(feedback.size(), 2u);
  EXPECT_LE(feedback.size(), 3u);
  for (size_t i = 1; i < feedback.size(); ++i) EXPECT_GT(feedback[i] - feedback[i - 1], 300);
  // Past the lock a new press jumps.
  command(20);
  command(20, UserCmdBuilder().buttons(BUTTON_JUMP));
  EXPECT_EQ(ps.groundEntityNum, ENTITYNUM_NONE);
}

TEST_F(SlamTest, NoSlamNearTheGroundOnALadderWhileMantlingOrSliding) {
  struct Case {
    const char* name;
    float height;
    uint32_t pmFlags;
    bool feedback;
  };
  // The last column tells a refusal the player hears about from a silent one: of these cases only
  // the slide says nothing.
  const Case cases[] = {
      {"99 above the floor", 99.0f, PMF_JUMPING, true},
      {"on a ladder", 300.0f, PMF_LADDER, true},
      {"mantling", 300.0f, PMF_MANTLE, true},
      {"sliding", 300.0f, PMF_SLIDE, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    highUp();
    // Height and flags are replaced after highUp, which sets both. The case's flags stand alone,
    // without the jumping flag unless listed.
    ps.origin[2] = c.height;
    ps.pmFlags = c.pmFlags;
    pm.cmd = UserCmdBuilder().time(ps.commandTime).buttons(BUTTON_CROUCH);
    PmoveLocals pml = locals(16);
    HighJump_CheckSlam(&pm, &pml);
    EXPECT_FALSE(ps.highJumpFlags & HIGH_JUMP_SLAMMING);
    EXPECT_EQ(countEvents(EV_EXO_POWER_NOT_READY, 0), c.feedback ? 1 : 0);
  }
  // 101 above the floor is far enough.
  highUp();
  // Together with the 99 above, this brackets the limit at around 100.
  ps.origin[2] = 101.0f;
  pm.cmd = UserCmdBuilder().time(ps.commandTime).buttons(BUTTON_CROUCH);
  PmoveLocals pml = locals(16);
  HighJump_CheckSlam(&pm, &pml);
  EXPECT_TRUE(ps.highJumpFlags & HIGH_JUMP_SLAMMING);
}

TEST_F(SlamTest, ASlamThatTurnsOrSlowsEndsAndClearsItsHitMark) {
  highUp();
  command(16, UserCmdBuilder().buttons(BUTTON_CROUCH));
  ASSERT_TRUE(ps.highJumpFlags & HIGH_JUMP_SLAMMING);
  // Set by hand, since nothing has been hit here, to see that the end of the slam clears it.
  ps.highJumpFlags |= HIGH_JUMP_SLAM_HIT_SENT;
  // Turned 20 degrees off its yaw.
  const float speed = Vec3Length(ps.velocity);
  // Only the yaw of the velocity changes. The speed is restored after the turn, so the change of
  // direction alone must end the slam.
  float angles[3];
  VecToAngles(ps.velocity, angles);
  angles[1] += 20.0f;
  AngleVectors(angles, ps.velocity, nullptr, nullptr);
  Vec3Scale(ps.velocity, speed, ps.velocity);
  PmoveLocals pml = locals(16);
  HighJump_Update(&pm, &pml);
  EXPECT_EQ(ps.highJumpFlags & (HIGH_JUMP_SLAMMING | HIGH_JUMP_SLAM_HIT_SENT), 0u);
  // The end time is also the start of the jump lock, so it must be written when a slam breaks off
  // in the air too.
  EXPECT_EQ(ps.slamEndTime, ps.commandTime);
}

}  // namespace
