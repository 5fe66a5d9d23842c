// The movement frame: the slicing of a command, the button masking and the
// input gates, the stage order of each branch, the dead slide and the
// velocity correction, the prone angles, the touch list, and server and
// client reaching the same bytes.
#include "bgame/bg_pmove.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "bgame/bg_ammo.h"
#include "bgame/bg_events.h"
#include "bgame/bg_mantle.h"
#include "bgame/bg_mech.h"
#include "bgame/bg_player.h"
#include "bgame/bg_pmove_stages.h"
#include "bgame/bg_weapon_states.h"
#include "bgame/bg_weapons.h"
#include "bgame_test_env.h"
#include "cgame/cg_public.h"
#include "game/g_pmove.h"
#include "movement_course.h"
#include "support/expect_error.h"
#include "usercmd_builder.h"

namespace {

// What each slice saw, taken at the aim-spread stage (the first stage that
// gets the locals).
struct SliceSeen {
  int32_t msec;
  int32_t serverTime;
  uint32_t buttons;
  // Buttons down in this slice's command that were up in the previous one, which is how a new
  // press is told from a held button.
  uint32_t newlyPressed;
  float velocity[3];
};
// Kept outside the fixture because a stage function gets no pointer to the test. It outlives a
// test, so SetUp clears it, and tests that count the slices of several cases clear it again for
// each one.
std::vector<SliceSeen> g_slices;

// Copies the values instead of keeping pointers, because the next slice changes the same command
// and player state.
bool recordSlice(PmoveStage, Pmove* pm, PmoveLocals* pml, PlayerState* ps) {
  SliceSeen seen{pml->msec, pm->cmd.serverTime, pm->cmd.buttons, pm->cmd.buttons & ~pm->oldcmd.buttons, {}};
  std::memcpy(seen.velocity, ps->velocity, sizeof(seen.velocity));
  g_slices.push_back(seen);
  return false;
}

// The velocity after each slice's move, taken at the weapon stage.
std::vector<std::vector<float>> g_velocityAfterMove;
// Stands in for PM_Weapon, which follows the move in the normal, ladder and swimming branches.
// That lets a test see the velocity of each slice rather than just the last one.
bool recordVelocity(PmoveStage, Pmove*, PmoveLocals*, PlayerState* ps) {
  g_velocityAfterMove.push_back({ps->velocity[0], ps->velocity[1], ps->velocity[2]});
  return false;
}

// Owns one player, one movement frame on the server row and an optional collision map. Tests set
// fields of ps directly, put a command through run() and read back ps, pm or the slices recorded
// on the way.
class PmoveTest : public BgameTest {
 protected:
  void SetUp() override {
    BgameTest::SetUp();
    g_slices.clear();
    g_velocityAfterMove.clear();
    const float origin[3] = {0.0f, 0.0f, 0.0f};
    BgTest_InitPlayer(&ps, origin);
    BgTest_InitPmove(&pm, &ps, PMOVE_HANDLER_SERVER);
    // Replaces the aim-spread stage in every test built on this fixture. A test that needs the
    // ordinary stage has to take the hook out again, as SharedMovementTest does.
    BgTest_SetStage(PMSTAGE_UPDATE_AIM_SPREAD, recordSlice);
  }
  void TearDown() override {
    // Collision is shut down just for tests that loaded a map. A test that calls map.install()
    // itself must also set mapInstalled, or its map would stay loaded for the next test.
    if (mapInstalled) CM_Shutdown();
    BgameTest::TearDown();
  }

  // Adds the course to the builder and loads it. Geometry of a test's own has to be added before
  // the install.
  void installCourse() {
    course = MovementCourse_Add(&map);
    map.install();
    mapInstalled = true;
  }

  // Sets just the new command. The frame leaves its last slice in pm.oldcmd, so calls in a row act
  // like a stream of commands, and a button held over two calls is not a new press.
  void run(const UserCmd& cmd) {
    pm.cmd = cmd;
    Pmove_Execute(&pm);
  }

  // pm refers to this object, so a test can reset it in place with BgTest_InitPlayer for each case
  // without setting up pm again. The fields of pm itself, such as oldcmd and tracemask, then carry
  // over from case to case.
  PlayerState ps;
  Pmove pm;
  TestMapBuilder map;
  MovementCourse course{};
  bool mapInstalled = false;
};

// ---------------------------------------------------------------------------
// Slicing
// ---------------------------------------------------------------------------

struct SliceCase {
  const char* name;
  int32_t commandTime;
  int32_t serverTime;
  // The expected length of each slice in order; empty when no slice may run.
  std::vector<int32_t> sliceMsec;
  int32_t finalCommandTime;
};

TEST_F(PmoveTest, CommandsAreCutIntoSlicesOfAtMost66Ms) {
  // The case five seconds ahead expects this same list: the player is first brought to 6000 - 1000
  // = 5000, and just the last second is simulated, its first slice ending at 5066.
  std::vector<int32_t> catchUp(15, 66);
  catchUp.push_back(10);  // 15 x 66 + 10 = the last 1000 ms
  const SliceCase cases[] = {
      {"equal times", 500, 500, {}, 500},
      {"older command", 500, 499, {}, 500},
      {"one ms", 500, 501, {1}, 501},
      {"exactly one slice", 500, 566, {66}, 566},
      {"150 ms", 1000, 1150, {66, 66, 18}, 1150},
      {"1000 ms", 1000, 2000, catchUp, 2000},
      {"5 s ahead", 1000, 6000, catchUp, 6000},
  };
  for (const SliceCase& c : cases) {
    SCOPED_TRACE(c.name);
    g_slices.clear();
    ps.commandTime = c.commandTime;
    run(UserCmdBuilder().time(c.serverTime));
    ASSERT_EQ(g_slices.size(), c.sliceMsec.size());
    // Works back from the final time to where the first slice must start, then forward again. For
    // 1000 to 1150 the start is 1150 - 150 = 1000 and the slices must end at 1066, 1132 and 1150.
    int32_t end = c.finalCommandTime - 0;
    for (int32_t msec : c.sliceMsec) end -= msec;
    for (size_t i = 0; i < g_slices.size(); ++i) {
      EXPECT_EQ(g_slices[i].msec, c.sliceMsec[i]) << "slice " << i;
      end += c.sliceMsec[i];
      EXPECT_EQ(g_slices[i].serverTime, end) << "slice " << i << " ends there";
    }
    // For an older command the expected value is the old time: command time must not go backwards
    // through Pmove_Execute.
    EXPECT_EQ(ps.commandTime, c.finalCommandTime);
  }
}

TEST_F(PmoveTest, ASliceRunOnItsOwnIsClampedTo1To200Ms) {
  struct Case {
    int32_t commandTime, serverTime, msec;
  };
  // The last two cases lie too far apart for a 32-bit difference. From -2147483000 to 2147483000
  // is 4294966000, which would wrap to -1296 and give 1 ms instead of 200; the reverse would wrap
  // to +1296 and give 200 instead of 1.
  const Case cases[] = {
      {1000, 1000, 1}, {1000, 900, 1}, {1000, 1066, 66}, {1000, 1200, 200}, {1000, 1500, 200},
      {-2147483000, 2147483000, 200}, {2147483000, -2147483000, 1},
  };
  for (const Case& c : cases) {
    g_slices.clear();
    ps.commandTime = c.commandTime;
    pm.cmd = UserCmdBuilder().time(c.serverTime);
    // Calls the single step directly, past the slicing, so the step's own limits are what is
    // tested.
    Pmove_Step(&pm);
    ASSERT_EQ(g_slices.size(), 1u);
    EXPECT_EQ(g_slices[0].msec, c.msec) << c.commandTime << " to " << c.serverTime;
    // The clamp shortens the simulated time but not the clock: from 1000 to 1500 moves the player
    // for 200 ms and still ends at 1500. A command at 900 even sets the time back.
    EXPECT_EQ(ps.commandTime, c.serverTime);
  }
}

TEST_F(PmoveTest, ANewPressCountsOnlyInTheFirstSliceOfItsCommand) {
  ps.commandTime = 1000;
  // A previous command without buttons, so that jump and attack both count as new in the first
  // slice.
  pm.oldcmd = UserCmdBuilder().time(1000);
  run(UserCmdBuilder().time(1150).buttons(BUTTON_JUMP | BUTTON_ATTACK));
  ASSERT_EQ(g_slices.size(), 3u);
  // 150 ms makes three slices. Each one becomes the previous command for the next, so from the
  // second slice on the same buttons count as held; otherwise one press could jump or fire three
  // times.
  EXPECT_EQ(g_slices[0].newlyPressed, BUTTON_JUMP | BUTTON_ATTACK);
  EXPECT_EQ(g_slices[1].newlyPressed, 0u);
  EXPECT_EQ(g_slices[2].newlyPressed, 0u);
  EXPECT_EQ(pm.oldcmd.serverTime, 1150) << "the last slice's command becomes the previous one";
}

TEST_F(PmoveTest, EqualTimesRunOnlyTheProneAngles) {
  BgTest_RecordStages(true);
  ps.commandTime = 700;
  // Settled at the prone height the angles keep their full size, so what shows is the wrap into
  // half a turn either way: 370 - 360 = 10 and -190 + 360 = 170.
  ps.viewHeightTarget = PM_PRONE_VIEW_HEIGHT;
  pm.proneTorsoPitch = 370.0f;
  pm.proneWaistPitch = -190.0f;
  run(UserCmdBuilder().time(700));
  EXPECT_TRUE(BgTest_StageCalls().empty()) << "no slice ran";
  EXPECT_NEAR(pm.proneTorsoPitch, 10.0f, 1e-4f);
  EXPECT_NEAR(pm.proneWaistPitch, 170.0f, 1e-4f);
}

TEST_F(PmoveTest, AnOlderCommandChangesNothingAtAll) {
  ps.commandTime = 700;
  ps.viewHeightTarget = PM_PRONE_VIEW_HEIGHT;
  pm.proneTorsoPitch = 370.0f;
  // The frame must return before it writes anything, so the whole state is compared byte by byte.
  // One millisecond too old is enough, while an equal time still brings 370 to 10 as in the test
  // above.
  const PlayerState before = ps;
  run(UserCmdBuilder().time(699).buttons(BUTTON_ATTACK));
  EXPECT_EQ(std::memcmp(&before, &ps, sizeof(ps)), 0);
  EXPECT_FLOAT_EQ(pm.proneTorsoPitch, 370.0f) << "not even the prone angles";
}

TEST_F(PmoveTest, AimFullTimeIsTheCommandTimeTheAimReachedOne) {
  // The fraction is set by hand: the weapon pass, which would move it, is
  // left out.
  BgTest_SetStage(PMSTAGE_WEAPON, [](PmoveStage, Pmove*, PmoveLocals*, PlayerState*) { return false; });
  ps.commandTime = 1000;
  ps.adsFraction = 1.0f;
  // 100 ms runs as 66 + 34. The first slice ends at 1066 with the fraction at 1 and stores that
  // time; the second ends at 1100 and must not overwrite it.
  run(UserCmdBuilder().time(1100));
  EXPECT_EQ(ps.adsFullTime, 1066) << "set after the first slice, then kept";
  // Dropping below 1 resets the time to 0, so the next full aim is timed afresh.
  ps.adsFraction = 0.5f;
  run(UserCmdBuilder().time(1150));
  EXPECT_EQ(ps.adsFullTime, 0);
}

// ---------------------------------------------------------------------------
// Button masking and the input gates
// ---------------------------------------------------------------------------

struct MaskCase {
  const char* name;
  uint32_t pmFlags;
  uint16_t linkFlags;
  uint32_t buttons;
  uint32_t afterEntry;  // no slice ran
  uint32_t afterSlice;  // one slice ran
};

// Buttons are masked twice, on entry to the frame and again inside a slice, and the two masks can
// differ. A frozen player with the lock button keeps 0x100300 after entry, but the slice's mask of
// 0x1300 then leaves 0x300.
TEST_F(PmoveTest, ButtonsAreMaskedByTheCondition) {
  // Leaves out the lock button because it brings a mask of its own, which would hide the one under
  // test.
  constexpr uint32_t ALL = 0xFFFFFFFFu & ~BUTTON_LOCK_VIEW;
  const MaskCase cases[] = {
      {"frozen", PMF_FROZEN, 0, ALL | BUTTON_LOCK_VIEW, 0x100300, 0x1300 & 0x100300},
      {"frozen without the lock button", PMF_FROZEN, 0, ALL, 0x300, 0x300},
      {"waiting for release", PMF_WAIT_BUTTON_RELEASE, 0, ALL, 0x301, 0x301},
      {"controls locked", PMF_CONTROLS_LOCKED, 0, ALL, 0x300, 0x300},
      {"lock button", 0, 0, BUTTON_LOCK_VIEW | BUTTON_ATTACK | BUTTON_PRONE, 0x100100, 0x100100},
      {"view follows the link", 0, LINK_VIEW_FOLLOWS, BUTTON_JUMP | BUTTON_MELEE | BUTTON_SPRINT | BUTTON_USE,
       BUTTON_USE, BUTTON_USE},
      {"nothing", 0, 0, BUTTON_JUMP | BUTTON_USE, BUTTON_JUMP | BUTTON_USE, BUTTON_JUMP | BUTTON_USE},
  };
  for (const MaskCase& c : cases) {
    // The first pass uses a command at the player's own time, so just the entry mask runs. The
    // second is 50 ms later and runs one slice as well.
    for (int sliced = 0; sliced < 2; ++sliced) {
      SCOPED_TRACE(std::string(c.name) + (sliced ? ", one slice" : ", no slice"));
      const float origin[3] = {0.0f, 0.0f, 0.0f};
      BgTest_InitPlayer(&ps, origin);
      ps.pmFlags = c.pmFlags;
      ps.linkFlags = c.linkFlags;
      ps.commandTime = 1000;
      ps.velocity[0] = 100.0f;
      run(UserCmdBuilder().time(sliced ? 1050 : 1000).buttons(c.buttons).move(127, -127));
      EXPECT_EQ(pm.cmd.buttons, sliced ? c.afterSlice : c.afterEntry);
      // Among these cases just the last keeps its move input. The stick values 127 and -127 make a
      // missed zeroing plain on either axis.
      const bool moveKept = c.pmFlags == 0 && c.linkFlags == 0 && !(c.buttons & BUTTON_LOCK_VIEW);
      EXPECT_EQ(pm.cmd.forwardMove, moveKept ? 127 : 0);
      EXPECT_EQ(pm.cmd.rightMove, moveKept ? -127 : 0);
      // Stopping is checked for these two conditions alone; locked controls and a lock button mask
      // the input without a claim here about the velocity.
      if (sliced && (c.pmFlags & (PMF_FROZEN | PMF_WAIT_BUTTON_RELEASE))) {
        EXPECT_EQ(ps.velocity[0], 0.0f) << "a frozen or waiting player stands still";
      }
    }
  }
}

TEST_F(PmoveTest, AFrozenPlayerKeepsOnlyItsStanceButtonsAndLosesItsReloadRequest) {
  ps.pmFlags = PMF_FROZEN;
  ps.weaponFlags = WF_RELOAD_REQUESTED | WF_ALT_MODE;
  // A held weapon the command selects: a frozen player may not switch it.
  constexpr uint32_t held = 5;
  ps.weapon = held;
  ps.heldWeapons[0] = held;
  ps.commandTime = 1000;
  ps.velocity[0] = 50.0f;
  ps.velocity[2] = -30.0f;
  run(UserCmdBuilder().time(1100).buttons(0xFFFFFFFFu).weapon(held));
  // 100 ms is cut into 66 + 34, so the rules for a frozen player have to hold over more than one
  // slice.
  ASSERT_EQ(g_slices.size(), 2u);
  EXPECT_EQ(g_slices[0].buttons, 0x100300u & 0x1300u);
  // Just the reload request is dropped; the alternate mode is a lasting state of the weapon and
  // stays.
  EXPECT_EQ(ps.weaponFlags, WF_ALT_MODE);
  // Its own velocity is dropped every slice; only the slice's fall remains.
  EXPECT_EQ(ps.velocity[0], 0.0f);
  EXPECT_EQ(ps.velocity[1], 0.0f);
  EXPECT_LE(ps.velocity[2], 0.0f);
}

TEST_F(PmoveTest, TheWaitForReleaseEndsWhenAttackAndProneAreUp) {
  ps.pmFlags = PMF_WAIT_BUTTON_RELEASE;
  ps.commandTime = 1000;
  // Attack is still down, so the wait goes on. In the next command jump is down but attack and
  // prone are up, and that is enough to end it.
  run(UserCmdBuilder().time(1050).buttons(BUTTON_ATTACK));
  EXPECT_TRUE(ps.pmFlags & PMF_WAIT_BUTTON_RELEASE);
  run(UserCmdBuilder().time(1100).buttons(BUTTON_JUMP));
  EXPECT_FALSE(ps.pmFlags & PMF_WAIT_BUTTON_RELEASE);
  ps.pmFlags = PMF_WAIT_BUTTON_RELEASE;
  ps.pmType = PM_DEAD;
  // No button is down here, so a living player would be released; the dead state alone keeps the
  // flag.
  run(UserCmdBuilder().time(1150));
  EXPECT_TRUE(ps.pmFlags & PMF_WAIT_BUTTON_RELEASE) << "the dead keep waiting";
}

struct GateCase {
  const char* name;
  // Runs after the player has been reset and before the ground, time and velocity are set, so a
  // case should not set those itself.
  void (*setUp)(PlayerState* ps);
  bool onGround;
  uint32_t buttonsIn;
  uint32_t buttonsOut;
  bool moveZeroed;
  bool horizontalStops;
  bool verticalStops;
};

constexpr uint32_t RIFLE = 5;
constexpr uint32_t RIFLE_ALT = 6;

// Each gate either changes the input and perhaps the velocity, or passes. The cases tell the gates
// apart by which of the three velocity checks they trip: aim-walk on the ground stops the
// horizontal part, in the air nothing, and freezing while firing stops all of it.
TEST_F(PmoveTest, InputGatesTakeTheFirstMatch) {
  // The two modes are set up as opposites. The normal one has an aim-walk scale of 0 and does not
  // freeze; the alternate one has a scale of 1 and freezes when fired. The result therefore shows
  // which of the two weapons the gate looked at.
  BgTest_SetWeaponFloatField(RIFLE, WEAPON_FIELD_MOVE_SCALE, 1.0f);
  BgTest_SetWeaponFloatField(RIFLE, WEAPON_FIELD_AIM_WALK_MOVE_SCALE, 0.0f);
  BgTest_SetWeaponIntField(RIFLE, WEAPON_FIELD_ALT_WEAPON, static_cast<int32_t>(RIFLE_ALT));
  BgTest_SetWeaponFloatField(RIFLE_ALT, WEAPON_FIELD_MOVE_SCALE, 1.0f);
  BgTest_SetWeaponFloatField(RIFLE_ALT, WEAPON_FIELD_AIM_WALK_MOVE_SCALE, 1.0f);
  BG_StandInSetWeaponFreezeWhenFiring(RIFLE_ALT, true);
  const uint32_t someButtons = BUTTON_JUMP | BUTTON_ADS | 0x80 | BUTTON_USE;
  const uint32_t stopped = someButtons & ~0x4C0u;  // jump and 0x80 go
  const GateCase cases[] = {
      {"no gate", [](PlayerState* p) { p->weapon = RIFLE; }, true, someButtons, someButtons, false, false, false},
      {"aim-walk scale 0 on the ground",
       [](PlayerState* p) {
         p->weapon = RIFLE;
         p->pmFlags |= PMF_AIM_WALK;
       },
       true, someButtons, stopped, true, true, false},
      {"aim-walk scale 0 in the air",
       [](PlayerState* p) {
         p->weapon = RIFLE;
         p->pmFlags |= PMF_AIM_WALK;
       },
       false, someButtons, stopped, true, false, false},
      {"the alternate mode's scale applies",
       [](PlayerState* p) {
         p->weapon = RIFLE;
         p->weaponFlags |= WF_ALT_MODE;
         // The normal mode's scale of 0 would stop the player here. With the alternate mode on,
         // the scale of 1 is read instead, so buttons, move and velocity all pass.
         p->pmFlags |= PMF_AIM_WALK;
       },
       true, someButtons, someButtons, false, false, false},
      {"firing the alternate mode freezes",
       [](PlayerState* p) {
         p->weapon = RIFLE;
         p->weaponFlags |= WF_ALT_MODE;
         // State 6 is set on the second hand alone, so the gate has to look at both hands. The
         // player is also in the air, which shows that freezing does not depend on the ground.
         p->weaponHands[1].weaponState = 6;
       },
       false, someButtons, stopped, true, true, true},
      {"firing the normal mode does not",
       [](PlayerState* p) {
         p->weapon = RIFLE;
         p->weaponHands[0].weaponState = 7;
       },
       true, someButtons, someButtons, false, false, false},
      {"the offhand in use is the weapon looked at",
       [](PlayerState* p) {
         p->weapon = RIFLE;
         // The main weapon does not freeze when fired, but the offhand weapon is RIFLE_ALT, which
         // does. The stop proves that the offhand's definition was read.
         p->offhandWeapon = RIFLE_ALT;
         p->weaponHands[0].weaponState = 20;
       },
       false, someButtons, stopped, true, true, true},
      {"input lock",
       [](PlayerState* p) { p->inputLock = 1; },
       true, 0xFFFFFFFFu & ~BUTTON_LOCK_VIEW, 0x401B02, true, false, false},
      {"no fire",
       [](PlayerState* p) { p->pmFlags |= PMF_NO_FIRE; },
       true, BUTTON_ATTACK | BUTTON_USE, BUTTON_USE, false, false, false},
  };
  for (const GateCase& c : cases) {
    SCOPED_TRACE(c.name);
    const float origin[3] = {0.0f, 0.0f, 0.0f};
    BgTest_InitPlayer(&ps, origin);
    c.setUp(&ps);
    ps.groundEntityNum = static_cast<uint16_t>(c.onGround ? ENTITYNUM_WORLD : ENTITYNUM_NONE);
    ps.commandTime = 1000;
    // All three parts start at 100, so a part that a gate stops reads 0 and the others keep their
    // value.
    ps.velocity[0] = 100.0f;
    ps.velocity[1] = 100.0f;
    ps.velocity[2] = 100.0f;
    g_slices.clear();
    // No move stage runs, so the velocity the gates leave is what the
    // aim-spread stage sees.
    run(UserCmdBuilder().time(1050).buttons(c.buttonsIn).move(100, 50));
    ASSERT_EQ(g_slices.size(), 1u);
    EXPECT_EQ(g_slices[0].buttons, c.buttonsOut);
    EXPECT_EQ(pm.cmd.forwardMove, c.moveZeroed ? 0 : 100);
    EXPECT_EQ(g_slices[0].velocity[0], c.horizontalStops ? 0.0f : 100.0f);
    EXPECT_EQ(g_slices[0].velocity[2], c.verticalStops ? 0.0f : 100.0f);
  }
}

TEST_F(PmoveTest, TheFiringFlagNeedsRoundsInTheClipOfTheFiringHand) {
  BgTest_SetWeaponIntField(RIFLE, WEAPON_FIELD_CLIP_INDEX, 3);
  BgTest_SetWeaponFloatField(RIFLE, WEAPON_FIELD_MOVE_SCALE, 1.0f);
  ps.weapon = RIFLE;
  ps.heldWeapons[0] = RIFLE;
  // Ties this clip to the rifle through the clip index 3 set above. Without the match the rounds
  // written below would not count as the rifle's.
  ps.clips[0].key.index = 3;
  struct Case {
    const char* name;
    // Rounds per hand: attack looks at the first, the second fire button at the second. Five
    // rounds in the other hand do not help, as the empty clip case shows.
    int32_t rounds[2];
    uint32_t buttons;
    int32_t dualWield;
    int32_t overheat;
    bool firing;
  };
  const Case cases[] = {
      {"attack with rounds", {5, 0}, BUTTON_ATTACK, 0, 0, true},
      {"attack with an empty clip", {0, 5}, BUTTON_ATTACK, 0, 0, false},
      {"no button", {5, 5}, 0, 0, 0, false},
      {"second button, not dual wielding", {0, 5}, BUTTON_SECOND_FIRE, 0, 0, false},
      {"second button while dual wielding", {0, 5}, BUTTON_SECOND_FIRE, 1, 0, true},
      {"overheated", {5, 0}, BUTTON_ATTACK, 0, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ps.clips[0].count[0] = c.rounds[0];
    ps.clips[0].count[1] = c.rounds[1];
    ps.dualWieldActive = c.dualWield;
    ps.heldWeaponStates[0].overheatPenaltyTime = c.overheat;
    // Set before each run, so a false result means the frame cleared the flag and not merely that
    // it never set it.
    ps.eFlags = EF_FIRING;
    ps.commandTime = 1000;
    run(UserCmdBuilder().time(1016).buttons(c.buttons).weapon(RIFLE));
    EXPECT_EQ((ps.eFlags & EF_FIRING) != 0, c.firing);
  }
}

TEST_F(PmoveTest, AProneHoldEndsWhenTheMoveGrowsAndTheWeaponAllows) {
  // A settled prone player who keeps asking to stay prone.
  ps.viewHeightTarget = PM_PRONE_VIEW_HEIGHT;
  ps.viewHeightCurrent = PM_PRONE_VIEW_HEIGHT;
  ps.pmFlags = PMF_PRONE | PMF_PRONE_MOVE_BLOCKED | PMF_ADS;
  ps.commandTime = 1000;
  // Gives the hold something to compare with. 20 to 10 is a shrinking move, so the aiming player
  // stays held and the input is zeroed.
  pm.oldcmd = UserCmdBuilder().move(20, 0).buttons(BUTTON_PRONE);
  run(UserCmdBuilder().time(1016).move(10, 0).buttons(BUTTON_PRONE));
  EXPECT_TRUE(ps.pmFlags & PMF_PRONE_MOVE_BLOCKED) << "a shrinking move while aiming keeps the hold";
  EXPECT_EQ(pm.cmd.forwardMove, 0) << "held at zero";
  // Size counts, not sign: -60 is larger than the 10 before it. The hold and the aim end together,
  // and the single event tells that the aim was reset.
  run(UserCmdBuilder().time(1032).move(-60, 0).buttons(BUTTON_PRONE));
  EXPECT_FALSE(ps.pmFlags & (PMF_PRONE_MOVE_BLOCKED | PMF_ADS));
  EXPECT_EQ(ps.eventSequence, 1);
  EXPECT_EQ(ps.events[0].event, EV_RESET_ADS);

  // The move is the same -60 as in the command before, so it does not grow. This time the hold
  // ends because the player is no longer aiming and a reloading hand allows it.
  ps.pmFlags |= PMF_PRONE_MOVE_BLOCKED;
  ps.weaponHands[1].weaponState = 9;  // reloading allows crawling
  run(UserCmdBuilder().time(1048).move(-60, 0).buttons(BUTTON_PRONE));
  EXPECT_FALSE(ps.pmFlags & PMF_PRONE_MOVE_BLOCKED) << "not aiming, both hands idle or reloading";
  ps.pmFlags &= ~PMF_PRONE;
  ps.pmFlags |= PMF_PRONE_MOVE_BLOCKED;
  run(UserCmdBuilder().time(1064));
  EXPECT_FALSE(ps.pmFlags & PMF_PRONE_MOVE_BLOCKED) << "not prone";
}

TEST_F(PmoveTest, DeadPlayersLoseTheirMoveInputAndTraceMaskBits) {
  ps.pmType = PM_DEAD;
  ps.commandTime = 1000;
  // With all bits set, the result must be exactly the complement of the removed mask; a bit
  // wrongly kept or dropped would show.
  pm.tracemask = 0xFFFFFFFFu;
  run(UserCmdBuilder().time(1016).move(127, 127));
  EXPECT_EQ(pm.cmd.forwardMove, 0);
  EXPECT_EQ(pm.tracemask, ~PM_DEAD_TRACE_MASK_REMOVED);
}

TEST_F(PmoveTest, TheBackwardsFlagFollowsTheForwardInput) {
  struct Case {
    int8_t forward, right;
    bool before, after;
  };
  // Sideways input alone clears the flag, while no input at all leaves it as it was, whichever
  // value it had.
  const Case cases[] = {
      {-10, 0, false, true}, {10, 0, true, false}, {0, 10, true, false}, {0, 0, true, true}, {0, 0, false, false},
  };
  for (const Case& c : cases) {
    ps.pmFlags = c.before ? PMF_BACKWARDS : 0;
    ps.commandTime = 1000;
    run(UserCmdBuilder().time(1016).move(c.forward, c.right));
    EXPECT_EQ((ps.pmFlags & PMF_BACKWARDS) != 0, c.after) << int(c.forward) << " " << int(c.right);
  }
}

// ---------------------------------------------------------------------------
// Stage order
// ---------------------------------------------------------------------------

std::vector<std::string> stageNames(const std::vector<PmoveStage>& calls) {
  std::vector<std::string> names;
  for (PmoveStage s : calls) names.emplace_back(BgTest_StageName(s));
  return names;
}

// The stage that begins the slice in every branch listed below, kept in one place for withStart().
const std::vector<std::string> SLICE_START = {"PM_UpdateAimSpreadScale"};

std::vector<std::string> withStart(std::vector<std::string> rest) {
  std::vector<std::string> all = SLICE_START;
  all.insert(all.end(), rest.begin(), rest.end());
  return all;
}

// One branch of the frame: the state that selects it and the full list of stages expected from a
// single slice.
struct OrderCase {
  const char* name;
  void (*setUp)(PlayerState* ps);
  std::vector<std::string> stages;
};

TEST_F(PmoveTest, EachBranchRunsItsStagesInOrder) {
  // The weapon and aiming stages show through the frame's seams.
  const std::vector<std::string> aim = {"PM_Weapon_UpdateAdsFlag"};
  // Strings the parts of an expected list together in order, so a case reads as aiming, before the
  // move and after it.
  auto join = [](std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  };
  // Empty because no recorded stage lies between the aim flag and the move; it only marks that
  // place in the order.
  const std::vector<std::string> beforeMove = {};
  const std::vector<std::string> afterMove = {"PM_Weapon"};
  const OrderCase cases[] = {
      {"normal", [](PlayerState*) {}, withStart(join({aim, beforeMove, afterMove}))},
      {"on a ladder",
       [](PlayerState* p) { p->pmFlags |= PMF_LADDER; },
       withStart(join({aim, beforeMove, afterMove}))},
      {"swimming",
       [](PlayerState* p) { p->pmFlags |= PMF_SWIM; },
       withStart(join({aim, beforeMove, afterMove}))},
      {"mantling", [](PlayerState* p) { p->pmFlags |= PMF_MANTLE; }, withStart(join({aim, {"PM_Weapon"}}))},
      {"noclip",
       [](PlayerState* p) { p->pmType = PM_NOCLIP; },
       withStart(join({aim, {"PM_Weapon_UpdateAdsFraction"}}))},
      {"flying",
       [](PlayerState* p) { p->pmType = PM_UFO; },
       withStart(join({aim, {"PM_Weapon_UpdateAdsFraction"}}))},
      {"linked",
       [](PlayerState* p) { p->pmType = PM_NORMAL_LINKED; },
       withStart(join({aim, {"PM_Weapon"}}))},
      {"dead and linked, to a tag in the air",
       [](PlayerState* p) {
         p->pmType = PM_DEAD_LINKED;
         p->linkFlags = LINK_TAG_AIRBORNE;
       },
       withStart(join({aim, {"PM_Weapon"}}))},
      {"on a turret",
       [](PlayerState* p) { p->eFlags |= 0x1000; },
       withStart(join({aim, {"PM_Weapon_UpdateAdsFraction", "PM_ResetWeaponState"}}))},
      {"dodging", [](PlayerState* p) { p->dodgeFlags = 1; }, withStart(join({aim, beforeMove, afterMove}))},
  };
  for (const OrderCase& c : cases) {
    SCOPED_TRACE(c.name);
    const float origin[3] = {0.0f, 0.0f, 0.0f};
    BgTest_InitPlayer(&ps, origin);
    c.setUp(&ps);
    ps.commandTime = 1000;
    // Each case needs a list of its own, so the stages are reset first and recording is switched
    // on after that.
    BgTest_ResetStages();
    BgTest_RecordStages(true);
    // 16 ms is a single slice, so a stage named twice in the result would really have run twice.
    run(UserCmdBuilder().time(1016));
    EXPECT_EQ(stageNames(BgTest_StageCalls()), c.stages);
  }
}

TEST_F(PmoveTest, LinkedAndTurretPlayersLetGoOfLaddersAndStop) {
  struct Case {
    const char* name;
    uint8_t pmType;
    uint32_t eFlags;
    uint16_t linkFlags;
    bool keepsVelocity;
  };
  // The link flag that keeps velocity works for a linked player but not on a turret, where the
  // speed is lost all the same. A vehicle seat keeps it without the flag.
  const Case cases[] = {
      {"linked", PM_NORMAL_LINKED, 0, 0, false},
      {"linked, keeping its velocity", PM_NORMAL_LINKED, 0, LINK_KEEP_VELOCITY, true},
      {"linked in a vehicle seat", PM_NORMAL_LINKED, EF_VEHICLE_SEAT, 0, true},
      {"on a turret", PM_NORMAL, 0x2000, LINK_KEEP_VELOCITY, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const float origin[3] = {0.0f, 0.0f, 0.0f};
    BgTest_InitPlayer(&ps, origin);
    ps.pmType = c.pmType;
    ps.eFlags = c.eFlags;
    ps.linkFlags = c.linkFlags;
    ps.pmFlags = PMF_LADDER;
    ps.groundEntityNum = static_cast<uint16_t>(ENTITYNUM_WORLD);
    ps.velocity[0] = 40.0f;
    ps.commandTime = 1000;
    run(UserCmdBuilder().time(1016));
    // The ladder flag must be gone and the fall flag set in its place. The player also leaves the
    // ground, although it started out standing on the world.
    EXPECT_EQ(ps.pmFlags & (PMF_LADDER | PMF_LADDER_FALL), PMF_LADDER_FALL);
    EXPECT_EQ(ps.groundEntityNum, ENTITYNUM_NONE);
    EXPECT_EQ(ps.velocity[0], c.keepsVelocity ? 40.0f : 0.0f);
  }
}

TEST_F(PmoveTest, ALinkedPlayerEndsItsSlide) {
  ps.pmType = PM_NORMAL_LINKED;
  ps.pmFlags = PMF_SLIDE;
  // All eight bits are set to see which survive: just 0x40 does. The sprint lock is lifted too, so
  // ending the slide leaves no demand to release the button.
  ps.slideFlags = 0xFF;
  ps.sprintButtonUpRequired = 1;
  ps.commandTime = 1000;
  run(UserCmdBuilder().time(1016));
  EXPECT_FALSE(ps.pmFlags & PMF_SLIDE);
  EXPECT_EQ(ps.slideFlags, 0x40);
  EXPECT_EQ(ps.sprintButtonUpRequired, 0u);
}

TEST_F(PmoveTest, NightVisionTogglesOnANewPressOnATurret) {
  // Both mount bits: the mounted player stands, so no stance event comes in
  // between.
  ps.eFlags = 0x3000;
  ps.commandTime = 1000;
  run(UserCmdBuilder().time(1016).buttons(BUTTON_NIGHT_VISION));
  EXPECT_TRUE(ps.weaponFlags & WF_NIGHT_VISION);
  run(UserCmdBuilder().time(1032).buttons(BUTTON_NIGHT_VISION));
  EXPECT_TRUE(ps.weaponFlags & WF_NIGHT_VISION) << "held, not pressed again";
  // A command without the button is needed in between. Without it the frame would see a held
  // button, as at 1032, and not toggle again.
  run(UserCmdBuilder().time(1048));
  run(UserCmdBuilder().time(1064).buttons(BUTTON_NIGHT_VISION));
  EXPECT_FALSE(ps.weaponFlags & WF_NIGHT_VISION);
  // The held command queued nothing, so there is exactly one event for putting the goggles on and
  // one for taking them off.
  ASSERT_EQ(ps.eventSequence, 2);
  EXPECT_EQ(ps.events[0].event, EV_NIGHTVISION_WEAR);
  EXPECT_EQ(ps.events[1].event, EV_NIGHTVISION_REMOVE);
}

TEST_F(PmoveTest, TheMovementTimerClearsItsFlagsWhenItRunsOut) {
  // A crouched player on the floor (in the air the step-slide move clears
  // a timed jump too).
  installCourse();
  float spot[3];
  MovementCourse_Spot(LANE_FLOOR, spot);
  spot[2] = 0.125f;
  BgTest_InitPlayer(&ps, spot);
  ps.groundEntityNum = static_cast<uint16_t>(ENTITYNUM_WORLD);
  ps.viewHeightTarget = PM_CROUCH_VIEW_HEIGHT;
  ps.viewHeightCurrent = PM_CROUCH_VIEW_HEIGHT;
  // The timer counts down by the slice length: 40 - 16 = 24 leaves the flags alone, and the 24 ms
  // command then brings it to exactly 0, which must already count as run out.
  ps.pmTime = 40;
  ps.pmFlags = PMF_TIME_LAND | PMF_TIME_KNOCKBACK | PMF_JUMPING | PMF_DUCKED;
  ps.jumpOriginZ = 5.0f;
  ps.commandTime = 1000;
  run(UserCmdBuilder().time(1016).buttons(BUTTON_CROUCH));
  EXPECT_EQ(ps.pmTime, 24);
  EXPECT_EQ(ps.jumpOriginZ, 5.0f);
  run(UserCmdBuilder().time(1040).buttons(BUTTON_CROUCH));
  EXPECT_EQ(ps.pmTime, 0);
  // The land, knockback and jump flags go with the timer. Ducked is a stance rather than a timed
  // state, and the crouch button held in both commands keeps it.
  EXPECT_EQ(ps.pmFlags, PMF_DUCKED);
  EXPECT_EQ(ps.jumpOriginZ, 0.0f) << "the jump state is cleared with the timer";
}

TEST_F(PmoveTest, TheLedgeFlagsOfTheMantleAreClearedEverySlice) {
  // Fills the low ten bits, so the result shows both which flags the slice clears and that the
  // others are left untouched.
  ps.mantle.flags = 0x3FF;
  ps.commandTime = 1000;
  run(UserCmdBuilder().time(1016));
  // The mantle check, finding no ledge, also lets go of a mantle waiting
  // for the aim.
  EXPECT_EQ(ps.mantle.flags, 0x3FFu & ~(MANTLE_FLAG_LEDGE_IN_RANGE | MANTLE_FLAG_FINISHED |
                                        MANTLE_FLAG_LEDGE_IN_JUMP_REACH | MANTLE_FLAG_WAIT_ADS));
}

TEST_F(PmoveTest, TheSliceSeedIsTheYawBitsPlusTheTimeSteppedFourTimes) {
  // Static because a lambda that captures nothing can still write to it, and a stage function has
  // no room for a capture.
  static uint32_t seen = 0;
  BgTest_SetStage(PMSTAGE_UPDATE_AIM_SPREAD, [](PmoveStage, Pmove*, PmoveLocals* pml, PlayerState*) {
    seen = pml->holdrand;
    return false;
  });
  ps.viewAngles[1] = 90.0f;
  ps.commandTime = 1000;
  run(UserCmdBuilder().time(1016));
  // 0x42B40000 is the bit pattern of the float 90.0, added as an integer to the end time of the
  // slice, 1016, not its start. The arithmetic is unsigned so that the overflow wraps as it does
  // in the frame.
  uint32_t expected = 0x42B40000u + 1016u;  // 90.0f
  for (int i = 0; i < 4; ++i) expected = expected * 214013u + 2531011u;
  EXPECT_EQ(seen, expected);
}

// ---------------------------------------------------------------------------
// Dead slide and velocity correction
// ---------------------------------------------------------------------------

TEST_F(PmoveTest, ADeadPlayerSlidingAt30StopsInTheSecondSliceWhateverItsLength) {
  // Slick ground has no friction: the walk move keeps what the dead slide
  // left.
  installCourse();
  BgTest_SetStage(PMSTAGE_WEAPON, recordVelocity);
  // The lengths go up to 66 ms, the longest that is still one slice, so each run() below is
  // exactly one step of the dead slide.
  for (int32_t msec : {5, 33, 66}) {
    SCOPED_TRACE(msec);
    float spot[3];
    MovementCourse_Spot(LANE_SLICK, spot);
    spot[2] = 0.125f;
    BgTest_InitPlayer(&ps, spot);
    ps.pmType = PM_DEAD;
    ps.groundEntityNum = static_cast<uint16_t>(ENTITYNUM_WORLD);
    // 18 and 24 form a 3-4-5 triangle with a length of 30. The slide takes 20 off the length per
    // slice, however short the slice is: 30 to 10 leaves (6, 8), and the next 20 would go below
    // zero, so the speed becomes exactly 0.
    ps.velocity[0] = 18.0f;
    ps.velocity[1] = 24.0f;  // 30 units/s
    ps.commandTime = 1000;
    g_velocityAfterMove.clear();
    run(UserCmdBuilder().time(1000 + msec));
    run(UserCmdBuilder().time(1000 + 2 * msec));
    ASSERT_EQ(g_velocityAfterMove.size(), 2u);
    EXPECT_NEAR(g_velocityAfterMove[0][0], 6.0f, 1e-5f) << "30 - 20 = 10, same direction";
    EXPECT_NEAR(g_velocityAfterMove[0][1], 8.0f, 1e-5f);
    EXPECT_EQ(g_velocityAfterMove[1][0], 0.0f);
    EXPECT_EQ(g_velocityAfterMove[1][1], 0.0f);
  }
}

TEST_F(PmoveTest, ADeadSwimmerOrAirborneDeadPlayerKeepsItsSpeed) {
  installCourse();
  // Without water friction the swim move keeps the swimmer's speed.
  Dvar_SetFloatByName("player_swimFriction", 0.0f);
  // Both frictions are set to 0; otherwise the swim move would slow the player and hide whether
  // the dead slide had wrongly been applied.
  Dvar_SetFloatByName("player_swimVerticalFriction", 0.0f);
  BgTest_SetStage(PMSTAGE_WEAPON, recordVelocity);
  for (bool swimming : {false, true}) {
    // The swimmer stands on the floor (a walking dead player would slow);
    // the other falls through the open air above the course.
    float spot[3];
    MovementCourse_Spot(LANE_FLOOR, spot);
    spot[2] = swimming ? 0.125f : 500.0f;
    BgTest_InitPlayer(&ps, spot);
    ps.pmType = PM_DEAD;
    ps.pmFlags = swimming ? PMF_SWIM : 0;
    ps.velocity[0] = 30.0f;
    ps.commandTime = 1000;
    g_velocityAfterMove.clear();
    run(UserCmdBuilder().time(1050));
    ASSERT_EQ(g_velocityAfterMove.size(), 1u);
    // Compared exactly: the 30 must come through untouched, with no slide of 20 taken off.
    EXPECT_EQ(g_velocityAfterMove[0][0], 30.0f) << (swimming ? "swimming" : "in the air");
  }
}

TEST_F(PmoveTest, ABlockedMoveGetsTheVelocityItReallyHad) {
  // A knocked-back player in the air keeps the velocity it had before the
  // slide, even into a wall; the frame then corrects it to what the move
  // really did.
  installCourse();
  struct Case {
    const char* name;
    float startX;
    float speed;
    bool corrected;
  };
  // At 300 units/s a 50 ms slice wants to go 15. From 110 there are 128 - 15 - 110 = 3 units free,
  // less than half, so the speed is corrected. From 100 there are 13 free, more than half, so the
  // 300 stays.
  const Case cases[] = {
      // The wall's face is at x = 128 and the player's radius 15.
      {"pushed into the wall", 110.0f, 300.0f, true},
      {"stopped after more than half the way", 100.0f, 300.0f, false},
      {"free of the wall", -100.0f, 300.0f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    float spot[3];
    MovementCourse_Spot(LANE_WALL, spot);
    spot[0] = c.startX;
    // High enough that 50 ms of falling does not reach the floor. Landing would bring in the
    // ground move and its friction.
    spot[2] = 20.0f;
    BgTest_InitPlayer(&ps, spot);
    ps.pmFlags = PMF_TIME_KNOCKBACK;
    // Longer than the slice, so the knockback is still in force for the whole move.
    ps.pmTime = 500;
    ps.velocity[0] = c.speed;
    ps.commandTime = 1000;
    run(UserCmdBuilder().time(1050));
    const float moved = ps.origin[0] - c.startX;
    ASSERT_GT(moved, 0.0f);
    if (c.corrected) {
      EXPECT_LT(moved, 7.5f) << "less than half of 15";
      // The corrected speed is the real distance over the slice time; about 3 units in 0.05 s is
      // about 60 units/s instead of 300.
      EXPECT_FLOAT_EQ(ps.velocity[0], moved / 0.05f);
    } else {
      EXPECT_EQ(ps.velocity[0], c.speed);
    }
    EXPECT_EQ(ps.groundEntityNum, ENTITYNUM_NONE) << "still above the lane's floor";
  }
}

// ---------------------------------------------------------------------------
// Prone angles
// ---------------------------------------------------------------------------

struct ProneCase {
  const char* name;
  int32_t viewHeightTarget;
  uint32_t pmFlags;
  // When the change of height began. With 0 and no target the player is settled; the cases measure
  // it against a command time of 1000.
  int32_t lerpTime;
  int32_t lerpTarget;
  int32_t lerpDown;
  float torsoIn;
  float torsoOut;
};

// The input is scaled by how far prone the player is. Started at 800, 200 of 400 ms have passed,
// so 30 becomes 15. Rising runs the other way: 100 of 400 ms is a quarter, so 40 keeps three
// quarters, 30. A start in the future counts as 0, and a long past one is held at 1.
TEST_F(PmoveTest, ProneAnglesFollowTheEyeHeightTransition) {
  const ProneCase cases[] = {
      {"standing", 60, 0, 0, 0, 0, 30.0f, 0.0f},
      {"prone, settled", 11, 0, 0, 0, 0, 390.0f, 30.0f},
      {"reduced stance", 22, 0, 0, 0, 0, -30.0f, -30.0f},
      {"swimming at the prone height", 11, PMF_SWIM, 0, 0, 0, 30.0f, 0.0f},
      {"going prone, halfway (400 ms)", 11, 0, 800, 11, 1, 30.0f, 15.0f},
      {"going prone, not started", 11, 0, 1200, 11, 1, 30.0f, 0.0f},
      {"rising to crouch, a quarter (400 ms)", 11, 0, 900, 40, 0, 40.0f, 30.0f},
      {"past the end", 11, 0, 100, 11, 1, 30.0f, 30.0f},
  };
  for (const ProneCase& c : cases) {
    SCOPED_TRACE(c.name);
    ps.commandTime = 1000;
    ps.viewHeightTarget = c.viewHeightTarget;
    ps.pmFlags = c.pmFlags;
    ps.viewHeightLerpTime = c.lerpTime;
    ps.viewHeightLerpTarget = c.lerpTarget;
    ps.viewHeightLerpDown = c.lerpDown;
    pm.proneTorsoPitch = c.torsoIn;
    pm.proneWaistPitch = c.torsoIn;
    // Called directly, so neither slicing nor a new height transition can change the values set
    // above.
    Pmove_ApplyProneAngleFraction(&ps, &pm);
    EXPECT_NEAR(pm.proneTorsoPitch, c.torsoOut, 1e-4f);
    EXPECT_NEAR(pm.proneWaistPitch, c.torsoOut, 1e-4f);
  }
}

TEST_F(PmoveTest, AMechTransitionOfNoLengthIsComplete) {
  // With a length of 0 and a start equal to the current time, the share would be 0 / 0. The
  // function has to treat that as finished, and so the pitch of 20 is kept whole.
  Dvar_SetInt(Dvar_FindVar("mechProneTime"), 0);
  ps.pmFlags = PMF_MECH;
  ps.viewHeightTarget = 70;  // the suit's prone height
  ps.commandTime = 1000;
  ps.viewHeightLerpTime = 1000;
  ps.viewHeightLerpTarget = 70;
  ps.viewHeightLerpDown = 1;
  pm.proneTorsoPitch = 20.0f;
  Pmove_ApplyProneAngleFraction(&ps, &pm);
  EXPECT_EQ(pm.proneTorsoPitch, 20.0f);
}

// ---------------------------------------------------------------------------
// Movement traces and the touch list
// ---------------------------------------------------------------------------

TEST_F(PmoveTest, ATraceInsideATouchVolumeRecordsItAndIgnoresItAfterwards) {
  // Gives the volume the content bit 0x4000, the same bit that the trace mask below includes and
  // that the touch must remove.
  const uint16_t touchMaterial = map.addMaterial("touch", 0, 0x4000);
  const float tmins[3] = {-32.0f, -32.0f, 0.0f}, tmaxs[3] = {32.0f, 32.0f, 64.0f};
  // A touch volume that is an entity's model, and a solid box inside it.
  const int32_t model = map.beginModel();
  // Only what lies between beginModel and endModel belongs to the entity's model. The solid box is
  // added afterwards and so is part of the world.
  map.addBox(tmins, tmaxs, 0x4000, touchMaterial);
  map.endModel();
  const float wmins[3] = {16.0f, -8.0f, 0.0f}, wmaxs[3] = {24.0f, 8.0f, 64.0f};
  map.addBox(wmins, wmaxs);
  map.install();
  mapInstalled = true;
  GameEntity* volume = G_InitEntity(7);
  volume->contents = 0x4000;
  volume->collisionModel = static_cast<uint32_t>(model);
  volume->box.halfSize[0] = volume->box.halfSize[1] = 32.0f;
  volume->box.midPoint[2] = volume->box.halfSize[2] = 32.0f;
  volume->solid = SOLID_BRUSHMODEL;
  // Linking comes last because contents, model and box must be in place for the trace to find the
  // entity.
  G_LinkEntity(volume);

  // The whole sweep lies in the volume (a trace that leaves it does not
  // say what it started in).
  pm.tracemask = 0x4001;
  const bounds shape = {{0.0f, 0.0f, 8.0f}, {4.0f, 4.0f, 8.0f}};
  const float start[3] = {0.0f, 0.0f, 8.0f}, end[3] = {20.0f, 0.0f, 8.0f};
  TraceResult trace;
  PM_TraceAndTouch(&pm, &trace, start, end, &shape, 0, pm.tracemask);
  ASSERT_EQ(pm.numTouch, 1);
  EXPECT_EQ(pm.touchEnts[0], 7);
  EXPECT_EQ(pm.tracemask, 0x1u);
  EXPECT_FALSE(trace.startSolid) << "the second trace ignores the volume";
  // The shape is 4 wide to each side and the box starts at x = 16, so it stops after 12 of 20
  // units, a fraction of 0.6.
  EXPECT_NEAR(trace.fraction, (16.0f - 4.0f) / 20.0f, 0.01f) << "and stops at the box";
  EXPECT_EQ(Trace_GetEntityHitId(&trace), ENTITYNUM_WORLD);

  PM_TraceAndTouch(&pm, &trace, start, end, &shape, 0, pm.tracemask);
  EXPECT_EQ(pm.numTouch, 1) << "the mask no longer has the touch bits";
}

TEST_F(PmoveTest, TheTouchListKeepsEachEntityOnceAndAtMost32) {
  // The world is not a touchable entity and must not use up a place in the list.
  PM_AddTouchEnt(&pm, static_cast<int32_t>(ENTITYNUM_WORLD));
  EXPECT_EQ(pm.numTouch, 0);
  PM_AddTouchEnt(&pm, 5);
  PM_AddTouchEnt(&pm, 5);
  EXPECT_EQ(pm.numTouch, 1);
  // Forty more entities are offered, but entity 5 already holds the first of the 32 places. 100 to
  // 130 fill the other 31, and 131 to 139 are dropped without an error.
  for (int32_t e = 100; e < 140; ++e) PM_AddTouchEnt(&pm, e);
  EXPECT_EQ(pm.numTouch, MAXTOUCH);
  EXPECT_EQ(pm.touchEnts[MAXTOUCH - 1], 130);
}

TEST_F(PmoveTest, MovementTracesPassTheTraceOptionFlagAsTheSecondOptionByte) {
  static TraceOptions seen;
  // A row with just a trace function, which notes the options it was given and reports a free
  // sweep. It is static so that it outlives the registration by pointer, and a captureless lambda
  // can be used as the plain function pointer.
  static const PmoveHandler row = {
      .trace = [](TraceResult* r, const float*, const float*, const bounds*, int32_t, uint32_t,
                  const TraceOptions* o) {
        seen = *o;
        std::memset(r, 0, sizeof(*r));
        r->fraction = 1.0f;
      },
      .entityInfo = nullptr, .entityOrigin = nullptr, .entityAngles = nullptr, .tagPosition = nullptr,
      .entityRecord = nullptr, .traceHit = nullptr, .setPassable = nullptr, .unlinkPlayer = nullptr,
  };
  BG_SetPmoveHandler(PMOVE_HANDLER_TRACE_ONLY, &row);
  pm.handler = PMOVE_HANDLER_TRACE_ONLY;
  const float p[3] = {};
  TraceResult r;
  // The third value sets every flag except the one under test, so no other flag may switch the
  // option on.
  for (uint32_t flags : {0u, POF_TRACE_OPTION, ~POF_TRACE_OPTION}) {
    ps.otherFlags = flags;
    PM_TraceNoTouch(&pm, &r, p, p, &pm.bounds, 0, 1);
    EXPECT_EQ(seen.capsuleFollowsModel, flags == POF_TRACE_OPTION ? 1 : 0);
    // The bytes are joined with OR, so a single check covers all three: any one of them set would
    // make the result nonzero.
    EXPECT_EQ(seen.positionTest | seen.skipWorld | seen.parallelTriangles, 0);
  }
}

TEST_F(PmoveTest, AMissingHandlerRowIsARecoverableError) {
  // Removes the row, which an earlier test may have set. A number in range with no row and a
  // number with no row at all, 7, must both end in a drop rather than a call through a bad
  // pointer.
  BG_SetPmoveHandler(PMOVE_HANDLER_TRACE_ONLY, nullptr);
  pm.handler = PMOVE_HANDLER_TRACE_ONLY;
  const float p[3] = {};
  TraceResult r;
  EXPECT_EQ(ExpectComError([&] { PM_TraceNoTouch(&pm, &r, p, p, &pm.bounds, 0, 1); }), ERR_DROP);
  pm.handler = 7;
  EXPECT_EQ(ExpectComError([&] { PM_TraceNoTouch(&pm, &r, p, p, &pm.bounds, 0, 1); }), ERR_DROP);
}

TEST_F(PmoveTest, AirborneAndGroundSurface) {
  // The freshly reset player has no ground, which counts as airborne. Each exception below is set
  // alone, with the one before it put back, so one cannot hide behind another.
  EXPECT_TRUE(PM_IsAirborne(&pm));
  ps.otherFlags = POF_NEVER_AIRBORNE;
  EXPECT_FALSE(PM_IsAirborne(&pm));
  ps.otherFlags = 0;
  ps.pmType = PM_NORMAL_LINKED;
  EXPECT_FALSE(PM_IsAirborne(&pm));
  ps.pmType = PM_NORMAL;
  ps.pmFlags = PMF_SWIM;
  EXPECT_FALSE(PM_IsAirborne(&pm));
  ps.pmFlags = 0;
  ps.groundEntityNum = static_cast<uint16_t>(ENTITYNUM_WORLD);
  EXPECT_FALSE(PM_IsAirborne(&pm));

  PmoveLocals pml{};
  // The surface type sits from bit 20 up, and the extra low bit must not leak into it. Adding
  // 0x2000 makes the answer 0 although the type bits are still there.
  pml.groundTrace.surfaceFlags = (37u << 20) | 0x1;
  EXPECT_EQ(PM_GroundSurfaceType(&pml), 37);
  pml.groundTrace.surfaceFlags |= 0x2000;
  EXPECT_EQ(PM_GroundSurfaceType(&pml), 0);
}

TEST_F(PmoveTest, AimWalkNeedsTheButtonAimingAndAnIdleHand) {
  struct Case {
    const char* name;
    void (*setUp)(PlayerState*);
    uint32_t buttons;
    bool aimWalk;
  };
  // The first case meets all the conditions, and the ones after it each break a single one. That
  // way a failure names the condition that was missed.
  const Case cases[] = {
      {"aiming with the button", [](PlayerState* p) { p->pmFlags = PMF_ADS; }, BUTTON_ADS, true},
      {"without the button", [](PlayerState* p) { p->pmFlags = PMF_ADS; }, 0, false},
      {"not aiming", [](PlayerState*) {}, BUTTON_ADS, false},
      {"prone", [](PlayerState* p) { p->pmFlags = PMF_ADS | PMF_PRONE; }, BUTTON_ADS, false},
      {"mech suit", [](PlayerState* p) { p->pmFlags = PMF_ADS | PMF_MECH; }, BUTTON_ADS, false},
      {"dead",
       [](PlayerState* p) {
         p->pmFlags = PMF_ADS;
         p->pmType = PM_DEAD;
       },
       BUTTON_ADS, false},
      {"reloading",
       [](PlayerState* p) {
         p->pmFlags = PMF_ADS;
         p->weaponHands[0].weaponState = 11;
       },
       BUTTON_ADS, false},
      {"stalker perk",
       [](PlayerState* p) {
         p->pmFlags = PMF_ADS;
         p->perkBits[0] = 1u << 20;
       },
       BUTTON_ADS, false},
  };
  for (const Case& c : cases) {
    const float origin[3] = {};
    BgTest_InitPlayer(&ps, origin);
    c.setUp(&ps);
    // Set before the call, so the false cases show that the update takes the flag away and not
    // just that it fails to grant it.
    ps.pmFlags |= PMF_AIM_WALK;
    pm.cmd = UserCmdBuilder().buttons(c.buttons);
    PM_UpdateAimWalk(&pm);
    EXPECT_EQ((ps.pmFlags & PMF_AIM_WALK) != 0, c.aimWalk) << c.name;
  }
}

// ---------------------------------------------------------------------------
// Server and client
// ---------------------------------------------------------------------------

// A player walks off the platform lane's platform, bumps along the wall
// lane and falls: traces hit the world and the platform entity on both
// sides.
class SharedMovementTest : public PmoveTest {
 protected:
  // Builds one course and puts the same platform into the server's and the client's entity lists.
  // A difference between the two would show up as a difference in the movement.
  void SetUp() override {
    PmoveTest::SetUp();
    // Takes out the recorder of the base fixture, so that the walk runs with the ordinary
    // aim-spread stage on both sides.
    BgTest_SetStage(PMSTAGE_UPDATE_AIM_SPREAD, nullptr);
    installCourse();
    // The platform on both sides, at the same place.
    GameEntity* platform = G_InitEntity(40);
    platform->contents = CONTENTS_SOLID;
    platform->solid = SOLID_BRUSHMODEL;
    platform->collisionModel = course.platformModel;
    std::memcpy(platform->currentOrigin, course.platformOrigin, sizeof(platform->currentOrigin));
    std::memcpy(platform->box.midPoint, course.platformMidPoint, sizeof(platform->box.midPoint));
    std::memcpy(platform->box.halfSize, course.platformHalfSize, sizeof(platform->box.halfSize));
    G_LinkEntity(platform);
    ClientEntity* cent = CG_GetEntity(40);
    cent->inUse = 1;
    cent->contents = CONTENTS_SOLID;
    cent->collisionModel = course.platformModel;
    std::memcpy(cent->lerpOrigin, course.platformOrigin, sizeof(cent->lerpOrigin));
    // Copied from the server's entity rather than set again, so the two boxes cannot drift apart.
    cent->box = platform->box;
    // Must follow the lines that fill the client entity, since the list is built from the entities
    // as they are at that moment.
    CG_BuildSolidList();
  }

  // Runs the scripted walk and returns the final state; each command's
  // velocity is set the way a walk move would set it.
  PlayerState walk(uint8_t side, MovementLane lane) {
    // The server moves the state inside client.ps through G_PlayerMove, the client its own copy
    // through CG_PredictMove. Both start from the same state and previous command, and the one
    // that was moved is returned.
    float spot[3];
    MovementCourse_Spot(lane, spot);
    spot[2] = 0.125f;
    PlayerState state;
    BgTest_InitPlayer(&state, spot);
    state.commandTime = 1000;
    GameEntity* player = G_InitEntity(0);
    player->eType = ET_PLAYER;
    player->clipmask = PM_PLAYER_TRACE_MASK;
    // Wipes what an earlier walk left, so a second server run starts from the same bytes as the
    // first.
    client = GameClient{};
    player->client = &client;
    client.ps = state;
    UserCmd old = UserCmdBuilder().time(1000);
    client.lastCmd = old;
    // Forty commands of 37 ms, 1480 ms in all. Each is shorter than 66 ms and therefore one slice,
    // so the velocity set here is fresh for every slice.
    for (int32_t i = 1; i <= 40; ++i) {
      // A reference to the state that this side really moves; setting the velocity on the other
      // copy would have no effect on the walk.
      PlayerState& moving = side == PMOVE_HANDLER_SERVER ? client.ps : state;
      moving.velocity[0] = 260.0f;
      moving.velocity[1] = (i & 1) ? 40.0f : -40.0f;
      // Off the ground the player is pushed down at 200 units/s, so that after walking off an edge
      // it soon lands and traces against a floor again.
      if (moving.groundEntityNum == ENTITYNUM_NONE) moving.velocity[2] = -200.0f;
      const UserCmd cmd = UserCmdBuilder().time(1000 + i * 37).move(127, (i & 1) ? 30 : -30).angles(0, 0);
      if (side == PMOVE_HANDLER_SERVER) G_PlayerMove(player, &cmd);
      else CG_PredictMove(&state, &cmd, &old, 1000);
      old = cmd;
    }
    return side == PMOVE_HANDLER_SERVER ? client.ps : state;
  }

  // A member rather than a local of walk(), because the player entity keeps a pointer to it after
  // walk() has returned.
  GameClient client;
};

TEST_F(SharedMovementTest, ServerRowClientRowAndASecondRunGiveTheSameBytes) {
  for (MovementLane lane : {LANE_PLATFORM, LANE_WALL, LANE_STEP_18, LANE_GLASS}) {
    SCOPED_TRACE(static_cast<int>(lane));
    const PlayerState server = walk(PMOVE_HANDLER_SERVER, lane);
    const PlayerState clientSide = walk(PMOVE_HANDLER_CLIENT, lane);
    // A second run on the same side catches results that depend on state left over from earlier
    // walks, which a comparison of server and client alone could miss.
    const PlayerState again = walk(PMOVE_HANDLER_SERVER, lane);
    EXPECT_EQ(std::memcmp(&server, &clientSide, sizeof(PlayerState)), 0);
    EXPECT_EQ(std::memcmp(&server, &again, sizeof(PlayerState)), 0);
    // Two players that never moved would also be equal byte for byte, so the walk has to have
    // covered real distance.
    EXPECT_GT(server.origin[0], 100.0f) << "the walk went somewhere";
  }
}

TEST_F(SharedMovementTest, ThePlatformHoldsThePlayerOnBothSides) {
  for (uint8_t side : {PMOVE_HANDLER_SERVER, PMOVE_HANDLER_CLIENT}) {
    float spot[3];
    MovementCourse_Spot(LANE_PLATFORM, spot);
    spot[2] = 0.125f;
    BgTest_InitPlayer(&ps, spot);
    BgTest_InitPmove(&pm, &ps, side);
    ps.commandTime = 1000;
    // One slice is enough for the ground check to replace the ground entity. Finding 40 and not
    // the world means the trace reached the platform entity through this side's row.
    run(UserCmdBuilder().time(1016));
    EXPECT_EQ(ps.groundEntityNum, 40) << "side " << int(side);
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// The weapon stage
// ---------------------------------------------------------------------------

namespace {

// Adds nothing to the base but a name of its own, so the tests of the real weapon stage are
// grouped apart.
class PmoveWeaponTest : public PmoveTest {};

TEST_F(PmoveWeaponTest, TheFramesWeaponStageRunsTheStateMachine) {
  installCourse();
  BgTest_SetWeaponIntField(1, 1640, 100);  // fire time
  BgTest_SetWeaponIntField(1, WEAPON_FIELD_AMMO_PER_SHOT, 1);
  float spot[3];
  MovementCourse_Spot(LANE_FLOOR, spot);
  spot[2] = 0.125f;
  BgTest_InitPlayer(&ps, spot);
  ps.weapon = 1;
  ps.heldWeapons[0] = 1;
  // Comes after the player reset, which would wipe the rounds, and after the weapon is held. Ten
  // rounds and one per shot make the 9 expected below.
  BG_SetClipAmmoForWeapon(&ps, 1, false, 10, 0);
  ps.commandTime = 1000;
  const int32_t before = ps.eventSequence;
  run(UserCmdBuilder().time(1050).buttons(BUTTON_ATTACK).weapon(1));
  EXPECT_EQ(ps.weaponHands[0].weaponState, WS_FIRING);
  // The timer still holds the full 100 after a 50 ms command: the shot starts it in this slice,
  // and counting down begins with the next.
  EXPECT_EQ(ps.weaponHands[0].weaponTime, 100);
  EXPECT_EQ(BG_GetClipAmmoForWeapon(&ps, 1, false, 0), 9);
  bool fired = false;
  // Walks just the events added by this command. The sequence number keeps growing while the
  // storage is a ring, so the mask picks the place; that needs PS_EVENT_COUNT to be a power of
  // two.
  for (int32_t seq = before; seq < ps.eventSequence; ++seq)
    fired = fired || ps.events[seq & (PS_EVENT_COUNT - 1)].event == EV_FIRE_WEAPON;
  EXPECT_TRUE(fired);
}

}  // namespace
