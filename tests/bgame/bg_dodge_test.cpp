// The dodge on the movement course: its energy over a series of dodges,
// the wait after one, the stick and double-tap requests on the ground and
// in the air, the button held from the ground, the turn that ends it, its
// refusals, its event, and the move while and after it.
#include "bgame/bg_dodge.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "bgame/bg_events.h"
#include "bgame/bg_jump.h"
#include "bgame/bg_weapons.h"
#include "core/math/math_vector.h"
#include "movement_world.h"

namespace {

// The dodge is on the sprint button, which is why a sprint that must be let go first also refuses
// a dodge.
constexpr uint32_t DODGE_BUTTON = BUTTON_SPRINT;

// Most tests step the dodge check alone through check(), with the time set by hand; the last one
// runs a whole movement frame through command().
class DodgeTest : public MovementWorldTest {
 protected:
  void SetUp() override {
    MovementWorldTest::SetUp();
    allowDodges();
  }
  // Assigns the flags instead of adding to them, so a dodge still active from an earlier case is
  // cleared too. Cases that place the player again call this afterwards.
  void allowDodges() { ps.dodgeFlags = DODGE_FLAG_ALLOWED; }
  // Airborne, high above the floor (room below for an air dodge).
  void highUp() {
    standOn(LANE_FLOOR, 0.0f, 200.0f);
    lift();
    allowDodges();
  }
  // One dodge check at the player's time + msec with the command.
  void check(int32_t msec, UserCmdBuilder cmd) {
    // The time moves on first, so that the command and the locals are made for the same moment.
    // The command is kept as the old one at the end; without that the next check could not tell a
    // held button from a new press.
    ps.commandTime += msec;
    pm.cmd = cmd.time(ps.commandTime);
    PmoveLocals pml = locals(msec);
    PM_CheckDodge(&pm, &pml);
    pm.oldcmd = pm.cmd;
  }
  bool dodging() const { return (ps.dodgeFlags & DODGE_FLAG_ACTIVE) != 0; }
  int32_t count(uint32_t event) const {
    int32_t n = 0;
    // The ring holds the last PS_EVENT_COUNT events, so the count begins at the oldest one still
    // there, or at 0 when fewer have been sent. Events already overwritten are not counted.
    for (int32_t s = std::max(0, ps.eventSequence - PS_EVENT_COUNT); s < ps.eventSequence; ++s)
      n += ps.events[s & (PS_EVENT_COUNT - 1)].event == event;
    return n;
  }
  // A back dodge request on the ground.
  static UserCmdBuilder back() { return UserCmdBuilder().move(-127, 0).buttons(DODGE_BUTTON); }
};

// ---------------------------------------------------------------------------
// Energy and waits
// ---------------------------------------------------------------------------

TEST_F(DodgeTest, EnergyIsSpentByHalvesAndComesBackAt20PerMs) {
  EXPECT_EQ(PM_GetDodgeEnergyMax(), 100000);
  EXPECT_EQ(PM_GetDodgeEnergy(&ps, ps.commandTime), 100000) << "full before any dodge";

  check(16, back());
  ASSERT_TRUE(dodging());
  const int32_t firstEnd = ps.dodgeEndTime;
  // A dodge lasts 350 ms from the check that starts it.
  EXPECT_EQ(firstEnd, ps.commandTime + 350);
  EXPECT_EQ(ps.dodgeEnergy, 50000) << "right after a full recharge";
  EXPECT_EQ(PM_GetDodgeEnergy(&ps, firstEnd), 50000);
  // Recharging starts at the end of the dodge: 2500 ms * 20 = 50000 on top of the 50000 left.
  EXPECT_EQ(PM_GetDodgeEnergy(&ps, firstEnd + 2500), 100000);
  EXPECT_EQ(PM_GetDodgeEnergy(&ps, firstEnd + 9000), 100000) << "never above full";

  // Released, then pressed again 1000 ms after the first ended: 70000.
  check(firstEnd + 1 - ps.commandTime, UserCmdBuilder());
  EXPECT_FALSE(dodging());
  // One millisecond short of the wanted time, because check(1) adds the last one. At 1000 ms the
  // energy is 50000 + 20 * 1000 = 70000.
  ps.commandTime = firstEnd + 999;
  check(1, back());
  ASSERT_TRUE(dodging());
  EXPECT_EQ(ps.dodgeEnergy, 20000) << "70000 less the dodge's 50000";
  const int32_t secondEnd = ps.dodgeEndTime;

  // 200 ms after the second: 24000, too little.
  check(secondEnd + 1 - ps.commandTime, UserCmdBuilder());
  ps.commandTime = secondEnd + 199;
  const int32_t before = ps.eventSequence;
  check(1, back());
  EXPECT_FALSE(dodging());
  // 20000 + 20 * 200 = 24000, under the 50000 that a dodge costs. The refusal spends nothing.
  EXPECT_EQ(PM_GetDodgeEnergy(&ps, ps.commandTime), 24000);
  ASSERT_EQ(ps.eventSequence, before + 1);
  // The sequence from before the refusal is the number of its event, and the mask gives its slot
  // in the ring.
  EXPECT_EQ(ps.events[before & 3].event, EV_EXO_POWER_NOT_READY);
}

TEST_F(DodgeTest, ADodge150MsAfterTheLastOneEndedIsRefused) {
  check(16, back());
  ASSERT_TRUE(dodging());
  const int32_t end = ps.dodgeEndTime;
  check(end + 1 - ps.commandTime, UserCmdBuilder());
  // The check falls at 150 ms after the end. By then the energy is 50000 + 20 * 150 = 53000,
  // enough for a dodge, so it is the wait that refuses it.
  ps.commandTime = end + 149;
  check(1, back());
  EXPECT_FALSE(dodging());
  EXPECT_EQ(count(EV_EXO_POWER_NOT_READY), 1);
  // Let go and pressed again 152 ms after the end: 53040 energy, enough.
  check(1, UserCmdBuilder());
  check(1, back());
  EXPECT_TRUE(dodging());
  // The release and the new press each took a millisecond, hence 152. What is left after paying is
  // 3040.
  EXPECT_EQ(ps.dodgeEnergy, 50000 + 20 * 152 - 50000);
}

// ---------------------------------------------------------------------------
// Requests
// ---------------------------------------------------------------------------

TEST_F(DodgeTest, TheStickAndTheDoubleTapOnTheGroundAndInTheAir) {
  struct Case {
    const char* name;
    bool air;
    int8_t forward, right;
    uint8_t tap;
    uint32_t buttons;
    bool dodges;
    uint32_t direction;
  };
  // A push of 105 is too weak and 110 is enough. When both axes are pushed the larger one decides,
  // and a tie in the air goes forward. On the ground there is no forward dodge, and a forward push
  // over 56 also stops a side one. A double tap needs no button and gets by with a weak push such
  // as -20, but not with the stick at rest.
  const Case cases[] = {
      {"ground: back", false, -110, 0, 0, DODGE_BUTTON, true, DODGE_BACK},
      {"ground: right", false, 0, 110, 0, DODGE_BUTTON, true, DODGE_RIGHT},
      {"ground: left", false, 20, -110, 0, DODGE_BUTTON, true, DODGE_LEFT},
      {"ground: forward beyond 56 rules the stick out", false, 57, 110, 0, DODGE_BUTTON, false, 0},
      {"ground: forward at 56 still lets the side through", false, 56, 110, 0, DODGE_BUTTON, true, DODGE_RIGHT},
      {"ground: no forward dodge by double tap", false, 127, 0, 1, 0, false, 0},
      {"ground: a double tap back needs no button", false, -20, 0, 2, 0, true, DODGE_BACK},
      {"ground: a stick push without the button", false, -110, 0, 0, 0, false, 0},
      {"ground: below the threshold", false, -105, 0, 0, DODGE_BUTTON, false, 0},
      {"air: forward", true, 110, 0, 0, DODGE_BUTTON, true, DODGE_FORWARD},
      {"air: forward by double tap", true, 127, 0, 1, 0, true, DODGE_FORWARD},
      {"air: the diagonal goes forward", true, 110, 110, 0, DODGE_BUTTON, true, DODGE_FORWARD},
      {"air: the side wins when pushed further", true, 106, 110, 0, DODGE_BUTTON, true, DODGE_RIGHT},
      {"air: a tap with the stick at rest", true, 0, 0, 4, 0, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.air) {
      highUp();
    } else {
      standOn(LANE_FLOOR, 0.0f);
      allowDodges();
    }
    check(16, UserCmdBuilder().move(c.forward, c.right).doubleTap(c.tap).buttons(c.buttons));
    EXPECT_EQ(dodging(), c.dodges);
    // A row that is refused has no direction or start flags to compare.
    if (!c.dodges) continue;
    EXPECT_EQ(ps.dodgeDirection, c.direction);
    EXPECT_EQ((ps.dodgeFlags & DODGE_FLAG_FROM_AIR) != 0, c.air);
    EXPECT_EQ((ps.dodgeFlags & DODGE_FLAG_DOUBLE_TAP) != 0, c.tap != 0);
  }
}

TEST_F(DodgeTest, AnAirDodgeNeedsRoomBelowOrARisingJump) {
  standOn(LANE_FLOOR, 0.0f, 20.0f);
  lift();
  allowDodges();
  check(16, UserCmdBuilder().move(110, 0).buttons(DODGE_BUTTON));
  EXPECT_FALSE(dodging()) << "20 above the floor";
  EXPECT_EQ(count(EV_EXO_POWER_NOT_READY), 1);

  // The same height as before: the jump flag and the upward speed are what allow the dodge now.
  standOn(LANE_FLOOR, 0.0f, 20.0f);
  lift();
  allowDodges();
  ps.pmFlags = PMF_JUMPING;
  ps.velocity[2] = 100.0f;
  check(16, UserCmdBuilder().move(110, 0).buttons(DODGE_BUTTON));
  EXPECT_TRUE(dodging()) << "rising from a jump";
}

TEST_F(DodgeTest, TheButtonHeldFromTheGroundNeedsANewPressInTheAir) {
  // The stick is at rest, so nothing starts, but the press on the ground is remembered.
  check(16, UserCmdBuilder().buttons(DODGE_BUTTON));
  EXPECT_EQ(ps.dodgeButtonHeldOnGround, 1u);
  lift();
  // High enough for an air dodge, so that a lack of room cannot be the reason for the refusal.
  ps.origin[2] = 200.0f;
  check(16, UserCmdBuilder().move(110, 0).buttons(DODGE_BUTTON));
  EXPECT_FALSE(dodging()) << "still the ground's press";
  EXPECT_EQ(ps.eventSequence, 0) << "refused quietly";
  // A double tap is not a press of the button: it still dodges.
  check(16, UserCmdBuilder().move(110, 0).doubleTap(1).buttons(DODGE_BUTTON));
  EXPECT_TRUE(dodging());

  highUp();
  // Set by hand to test the release: a check in the air without the button clears it, and the next
  // press counts as new.
  ps.dodgeButtonHeldOnGround = 1;
  check(16, UserCmdBuilder().move(110, 0));
  EXPECT_EQ(ps.dodgeButtonHeldOnGround, 0u) << "let go in the air";
  check(16, UserCmdBuilder().move(110, 0).buttons(DODGE_BUTTON));
  EXPECT_TRUE(dodging());
}

TEST_F(DodgeTest, AButtonHeldAfterADodgeMustBeLetGoFirst) {
  check(16, back());
  ASSERT_TRUE(dodging());
  // 3000 ms is past the wait and gives the full energy back, so the held button alone is left to
  // refuse the dodge.
  ps.commandTime = ps.dodgeEndTime + 3000;
  check(1, back());
  EXPECT_FALSE(dodging()) << "still held";
  check(1, UserCmdBuilder());
  check(1, back());
  EXPECT_TRUE(dodging());
}

TEST_F(DodgeTest, TurningPastThe180DegreesOfTheWrappedYawsEndsTheDodgeAtOnce) {
  struct Case {
    float from, to;
    bool ends;
  };
  // The yaws are subtracted as they stand after wrapping, not the short way round. From 10 to -175
  // is a turn of 175 degrees but measures 185 and ends the dodge, while -90 to 80 measures 170 and
  // does not.
  const Case cases[] = {
      {0.0f, 170.0f, false},
      {10.0f, -175.0f, true},   // 185 as measured
      {170.0f, 190.0f, true},   // a 20-degree turn across the wrap: -170 - 170
      {-90.0f, 80.0f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to);
    standOn(LANE_FLOOR, 0.0f);
    allowDodges();
    ps.viewAngles[1] = c.from;
    check(16, back());
    ASSERT_TRUE(dodging());
    const int32_t events = ps.eventSequence;
    ps.viewAngles[1] = c.to;
    check(16, UserCmdBuilder());
    EXPECT_EQ(!dodging(), c.ends);
    if (c.ends) {
      // The end is put 1 ms before now, so the dodge counts as over in this same check.
      EXPECT_EQ(ps.dodgeEndTime, ps.commandTime - 1);
      ASSERT_EQ(ps.eventSequence, events + 1);
      EXPECT_EQ(ps.events[events & 3].event, EV_STANCE_FORCE_STAND);
    }
  }
}

TEST_F(DodgeTest, ADodgeEndsWhenItIsNoLongerAllowed) {
  check(16, back());
  ASSERT_TRUE(dodging());
  // Losing the permission in the middle of a dodge ends it at the next check, with the same end
  // time as a turn gives.
  ps.dodgeFlags &= ~DODGE_FLAG_ALLOWED;
  check(16, UserCmdBuilder());
  EXPECT_FALSE(dodging());
  EXPECT_EQ(ps.dodgeEndTime, ps.commandTime - 1);
}

TEST_F(DodgeTest, TheRefusals) {
  struct Case {
    const char* name;
    // Each entry changes one thing on a player who could otherwise dodge, so the refusal can be
    // put down to that thing.
    void (*setUp)(PlayerState* ps);
    uint32_t buttons;
    bool onLadder;
  };
  const Case cases[] = {
      {"attack held", [](PlayerState*) {}, BUTTON_ATTACK, false},
      {"the aim button held", [](PlayerState*) {}, BUTTON_ADS, false},
      {"sprint must be let go", [](PlayerState* p) { p->sprintButtonUpRequired = 1; }, 0, false},
      {"sliding", [](PlayerState* p) { p->slideTime = p->commandTime - 1; }, 0, false},
      {"slamming", [](PlayerState* p) { p->highJumpFlags = HIGH_JUMP_SLAMMING; }, 0, false},
      {"500 ms after a slam", [](PlayerState* p) { p->slamEndTime = p->commandTime - 500; }, 0, false},
      {"an offhand in the hand", [](PlayerState* p) { p->weaponHands[0].weaponState = 20; }, 0, false},
      {"an offhand melee", [](PlayerState* p) { p->weaponFlags = WF_OFFHAND_MELEE; }, 0, false},
      {"already dodging", [](PlayerState* p) { p->dodgeFlags |= DODGE_FLAG_ACTIVE; }, 0, false},
      {"on a ladder", [](PlayerState* p) { p->pmFlags = PMF_LADDER; }, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    standOn(LANE_FLOOR, 0.0f);
    c.setUp(&ps);
    UserCmd cmd = UserCmdBuilder().buttons(c.buttons | DODGE_BUTTON);
    bool onLadder = false;
    // The last argument reports a ladder as the cause; the other refusals leave it false.
    EXPECT_FALSE(PM_CanDodge(&ps, &cmd, false, false, &onLadder));
    EXPECT_EQ(onLadder, c.onLadder);
  }
  standOn(LANE_FLOOR, 0.0f);
  // Both limits from the other side: 500 ms after a slam is refused and 501 is allowed, a slide
  // time 1 ms back is refused and 2 ms back is allowed.
  ps.slamEndTime = ps.commandTime - 501;
  ps.slideTime = ps.commandTime - 2;
  UserCmd cmd = UserCmdBuilder().buttons(DODGE_BUTTON);
  bool onLadder = false;
  EXPECT_TRUE(PM_CanDodge(&ps, &cmd, false, false, &onLadder));

  // A ladder's refusal asks for a new press and tells the player.
  standOn(LANE_FLOOR, 0.0f);
  allowDodges();
  ps.pmFlags = PMF_LADDER;
  check(16, back());
  EXPECT_FALSE(dodging());
  // The player must let the button go before another dodge, even though none was started.
  EXPECT_EQ(ps.dodgeButtonUpRequired, 1u);
  EXPECT_EQ(count(EV_EXO_POWER_NOT_READY), 1);
}

TEST_F(DodgeTest, AStartStandsThePlayerUpAndNamesTheDirection) {
  ps.viewAngles[1] = 270.0f;
  PmoveLocals pml = groundedLocals(16);
  // The ground's surface number, 7, sits from bit 20 up in the flags. The dodge event carries it
  // in its lowest bits, with the direction from bit 15 up.
  pml.groundTrace.surfaceFlags = 7u << 20;
  PM_StartDodge(&pm, &pml, DODGE_LEFT, false);
  EXPECT_EQ(ps.dodgeYaw, -90.0f) << "wrapped to [-180, 180)";
  ASSERT_EQ(ps.eventSequence, 2);
  // The order counts: the stance event goes out before the dodge event.
  EXPECT_EQ(ps.events[0].event, EV_STANCE_FORCE_STAND);
  EXPECT_EQ(ps.events[1].event, EV_DODGE);
  EXPECT_EQ(ps.events[1].parm, (7u | 0x7800u) | (DODGE_LEFT << 15));
}

// ---------------------------------------------------------------------------
// The move
// ---------------------------------------------------------------------------

TEST_F(DodgeTest, TheMoveWhileDodging) {
  // The flags and the end time are set by hand, so the move functions are tested without the start
  // and its events.
  ps.dodgeFlags = DODGE_FLAG_ALLOWED | DODGE_FLAG_ACTIVE;
  ps.dodgeEndTime = ps.commandTime + 100;
  int8_t forward = 100, right = 20;
  PM_DodgeOverrideMove(&pm, &forward, &right);
  EXPECT_EQ(forward, 0) << "a ground dodge drops the forward push";
  EXPECT_EQ(right, 20);
  // An air dodge keeps the forward push. The double tap then fills in the push for the dodge's
  // direction: right goes from 0 to 127.
  ps.dodgeFlags |= DODGE_FLAG_FROM_AIR | DODGE_FLAG_DOUBLE_TAP;
  ps.dodgeDirection = DODGE_RIGHT;
  forward = 100;
  right = 0;
  PM_DodgeOverrideMove(&pm, &forward, &right);
  EXPECT_EQ(forward, 100);
  EXPECT_EQ(right, 127) << "a double tap pushes its way fully";

  float scale = 1.0f;
  PM_DodgeMoveScale(&pm, &scale);
  EXPECT_EQ(scale, 5.0f);
  EXPECT_EQ(PM_DodgeAcceleration(&ps), 2.5f);
  ps.dodgeFlags &= ~DODGE_FLAG_FROM_AIR;
  EXPECT_EQ(PM_DodgeAcceleration(&ps), 4.3f);
  // One millisecond past the end the move scale is left alone, though the active flag is still up.
  // Jumping goes by the flag, so it stays refused until the flag is cleared.
  ps.commandTime = ps.dodgeEndTime + 1;
  scale = 1.0f;
  PM_DodgeMoveScale(&pm, &scale);
  EXPECT_EQ(scale, 1.0f) << "past the end";
  EXPECT_FALSE(PM_DodgeAllowsJump(&pm)) << "until the flag goes";
  ps.dodgeFlags &= ~DODGE_FLAG_ACTIVE;
  EXPECT_TRUE(PM_DodgeAllowsJump(&pm));

  // A flat floor does not block a climb; a wall does, and so does a slope of 30 degrees (0.866
  // upward). A zero normal, which gives no plane, blocks nothing.
  const struct {
    float n[3];
    bool blocks;
  } planes[] = {{{0, 0, 1}, false}, {{1, 0, 0}, true}, {{0.5f, 0, 0.866f}, true}, {{0, 0, 0}, false}};
  for (const auto& p : planes) EXPECT_EQ(PM_DodgeBlocksClimb(p.n), p.blocks) << p.n[2];
}

TEST_F(DodgeTest, AFastPlayerInTheAirAfterADodgeIsBlendedDownTo240) {
  highUp();
  ps.dodgeEndTime = ps.commandTime - 150;
  ps.velocity[0] = 480.0f;
  ps.velocity[2] = -30.0f;
  PmoveLocals pml = locals(16);
  PM_DodgeLimitAirSpeed(&pm, &pml);
  // The excess over 240 shrinks with the time since the dodge: 480 - (480 - 240) * 150 / 300 =
  // 360. The vertical speed is not touched.
  EXPECT_FLOAT_EQ(ps.velocity[0], 360.0f) << "half way there after 150 of 300 ms";
  EXPECT_EQ(ps.velocity[2], -30.0f);
  // Exactly 300 ms after the end the limit no longer applies, so the 360 stays although it is
  // above 240.
  ps.commandTime = ps.dodgeEndTime + 300;
  PM_DodgeLimitAirSpeed(&pm, &pml);
  EXPECT_FLOAT_EQ(ps.velocity[0], 360.0f) << "over after 300 ms";
}

TEST_F(DodgeTest, AGroundDodgeThroughTheFrameDashesSideways) {
  // One frame of 50 ms both starts the dodge and moves the player by it.
  command(50, UserCmdBuilder().move(0, 127).buttons(DODGE_BUTTON));
  ASSERT_TRUE(dodging());
  // The dodge's scale takes the place of the walk's: a wish of 127 x 5,
  // with the dodge's acceleration of 4.3 over the slice (a strafe would
  // wish 152 at 9). The right vector of yaw 0 is -y.
  EXPECT_NEAR(ps.velocity[1], -4.3f * 0.05f * 127.0f * 5.0f, 0.01f);
  EXPECT_NEAR(ps.velocity[0], 0.0f, 1e-3f);
}

}  // namespace
