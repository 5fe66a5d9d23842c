// The weapon states that follow the body, as traces of one command after
// another through the state machine's pass with the engine's own weapon
// modules installed (the server game's start puts them in place): hit
// reactions by direction, the sprint raise and drop, the slam, night
// vision, the swimming weapon and the slide.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bg_weapon_combat_env.h"
#include "bgame/bg_ammo.h"
#include "bgame/bg_events.h"
#include "bgame/bg_perks.h"
#include "bgame/bg_slide.h"
#include "bgame/bg_weapon_anims.h"
#include "bgame/bg_weapon_modules.h"
#include "bgame/bg_weapon_spread.h"
#include "bgame/bg_weapon_move_states.h"
#include "bgame/bg_weapon_states.h"
#include "core/dvars/dvar.h"
#include "script/scr_stringlist.h"

namespace {

// Duration fields of the definition the tests fill.
constexpr uint32_t SPRINT_IN_TIME = 1772;
constexpr uint32_t SPRINT_OUT_TIME = 1780;
constexpr uint32_t NIGHTVISION_ON_TIME = 1796;
constexpr uint32_t NIGHTVISION_OFF_TIME = 1808;
constexpr uint32_t HIT_TIMES[4] = {1840, 1844, 1848, 1852};  // anim indices 67-70
// The same field as the third entry of HIT_TIMES, so code that fills both must write this one
// last.
constexpr uint32_t HIT_FRONT_TIME = 1848;                     // anim index 69
constexpr uint32_t SLIDE_IN_TIME = 1856;
constexpr uint32_t SLIDE_OUT_TIME = 1864;
constexpr uint32_t SLAM_IN_TIME = 1872;
constexpr uint32_t SLAM_OUT_TIME = 1880;
constexpr uint32_t RELOAD_TIME = 1676;

// The state of hand 0 after one command and the events that command queued. The hand's delay is
// not recorded, so a test that cares about it has to look at the hand itself.
struct Trace {
  uint32_t state;
  int32_t time;
  uint32_t anim;
  std::vector<uint32_t> events;
};

std::string describe(const Trace& t) {
  std::string s = "state " + std::to_string(t.state) + " time " + std::to_string(t.time) + " anim " +
                  std::to_string(t.anim) + " events";
  for (uint32_t e : t.events) s += " " + std::to_string(e);
  return s;
}

// Shared ground for the movement states: a standing player, a gun with short durations in
// multiples of 50 ms, and a clock that steps with the commands.
class MoveWeaponStateTest : public WeaponCombatTest {
 protected:
  void SetUp() override {
    WeaponCombatTest::SetUp();
    ps_.groundEntityNum = static_cast<uint16_t>(ENTITYNUM_WORLD);
    ASSERT_NE(BG_GetWeaponStateHooks().steps[WSTEP_SPRINT], nullptr) << "the game's start installs the modules";
  }
  void TearDown() override {
    // The switch seam is global and the swimming tests install their own. It is taken out here so
    // that later tests do not run with a recorder in place.
    BG_SetWeaponSwitchSeam(nullptr);
    WeaponCombatTest::TearDown();
  }

  // A full-auto gun with the movement durations the tests read.
  uint32_t gun(WeaponDefBuilder& b) {
    b.set<int32_t>(1640, 100).set<int32_t>(WEAPON_FIELD_AMMO_PER_SHOT, 1);
    b.set<int32_t>(SPRINT_IN_TIME, 300).set<int32_t>(SPRINT_OUT_TIME, 200);
    b.set<int32_t>(NIGHTVISION_ON_TIME, 150).set<int32_t>(NIGHTVISION_OFF_TIME, 100);
    // All four directions get 100 ms first and the front one is then raised to 400. The order
    // matters because the front field is one of the four, and the difference shows which field a
    // flinch takes its time from.
    for (uint32_t f : HIT_TIMES) b.set<int32_t>(f, 100);
    b.set<int32_t>(HIT_FRONT_TIME, 400);
    b.set<int32_t>(SLIDE_IN_TIME, 100).set<int32_t>(SLIDE_OUT_TIME, 100);
    b.set<int32_t>(SLAM_IN_TIME, 100).set<int32_t>(SLAM_OUT_TIME, 100);
    b.set<int32_t>(RELOAD_TIME, 1000);
    const uint32_t weapon = registerWeapon(b);
    hold(weapon);
    BG_SetClipAmmoForWeapon(&ps_, weapon, false, 30, 0);
    return weapon;
  }
  // The view-model table holds these anim indices.
  // An idle entry marks the tables as built, so the pass's view-model check
  // keeps them rather than rebuilding them from the definition.
  void giveAnims(std::initializer_list<int32_t> indices) {
    for (auto& table : ps_.weaponAnimTables)
      if (!table[1]) table[1] = &anim_;
    // The tables hold pointers to the one `anim_`, so its notetracks apply to every index given
    // here.
    for (int32_t i : indices)
      for (auto& table : ps_.weaponAnimTables) table[i] = &anim_;
  }

  // Runs one weapon pass and returns what it left behind. `forward` is the stick value, used by
  // the swimming and slide tests; 127 pushes fully forward.
  Trace command(uint32_t buttons, int32_t msec = 50, int8_t forward = 0) {
    Pmove pm{};
    pm.ps = &ps_;
    pm.handler = PMOVE_HANDLER_SERVER;
    // Buttons such as night vision act on a new press, found by comparing with this old command.
    // Sending the same button twice therefore counts as holding it.
    pm.oldcmd = last_;
    pm.cmd.buttons = buttons;
    pm.cmd.weapon = ps_.weapon;
    pm.cmd.forwardMove = forward;
    time_ += msec;
    pm.cmd.serverTime = time_;
    // The player's time and the command's server time move together, which lets tests state end
    // times and timestamps in terms of `time_`.
    ps_.commandTime = time_;
    PmoveLocals pml{};
    pml.msec = msec;
    pml.frametime = static_cast<float>(msec) * 0.001f;
    // Taken before the pass so that the loop below collects just this command's events from the
    // ring.
    const int32_t before = ps_.eventSequence;
    PM_Weapon(&pm, &pml);
    last_ = pm.cmd;
    const WeaponHandState& h = ps_.weaponHands[0];
    Trace t{h.weaponState, h.weaponTime, h.weaponAnim & WEAPON_ANIM_MASK, {}};
    for (int32_t seq = before; seq < ps_.eventSequence; ++seq)
      t.events.push_back(ps_.events[seq & (PS_EVENT_COUNT - 1)].event);
    return t;
  }
  // Plays the steps in order, 50 ms each, and goes on after a mismatch, so one wrong step may
  // bring further failures behind it. The failure message counts commands from 1.
  void expectTraces(const std::vector<std::pair<uint32_t, Trace>>& steps) {
    for (size_t i = 0; i < steps.size(); ++i)
      EXPECT_EQ(describe(command(steps[i].first)), describe(steps[i].second)) << "command " << i + 1;
  }

  XAnim anim_{};
  UserCmd last_{};
  int32_t time_ = 1000;
};

// ---------------------------------------------------------------------------
// Hit reactions
// ---------------------------------------------------------------------------

TEST_F(MoveWeaponStateTest, TheDamageDirectionAgainstTheViewPicksTheFlinchAndEveryOneLastsTheFrontOnesTime) {
  gun(weapon("g").fullAuto());
  giveAnims({67, 68, 69, 70});
  struct Case {
    // One step is 360 / 256 = 1.40625 degrees, so 32 is 45 degrees, 96 is 135 and 192 is 270.
    uint8_t damageYaw;  // 1/256 turns
    float viewYaw;
    uint32_t anim;
  };
  // The direction is the damage yaw less the view yaw, wrapped into 0 to 360: 0 - 10 becomes 350.
  // Lower bounds belong to their sector: exactly 45 is left, 225 right and 315 front.
  const Case cases[] = {
      {0, 0.0f, WANIM_HIT_FRONT},     // 0 degrees
      {0, 10.0f, WANIM_HIT_FRONT},    // 350
      {128, 0.0f, WANIM_HIT_BACK},    // 180
      {192, 0.0f, WANIM_HIT_RIGHT},   // 270
      {32, 0.0f, WANIM_HIT_LEFT},     // exactly 45
      {32, -360.0f, WANIM_HIT_LEFT},  // the view wraps: 45 again
      {96, -90.0f, WANIM_HIT_RIGHT},  // 135 - 270 wraps to exactly 225: the back ends below it
  };
  for (const Case& c : cases) {
    // Starts each case from an idle hand, since the flinch of the case before would still be
    // running.
    ps_.weaponHands[0] = WeaponHandState{};
    ps_.damageYaw = c.damageYaw;
    ps_.viewAngles[1] = c.viewYaw;
    ps_.weaponFlags |= WF_HIT_REACT_REQUESTED;
    const Trace t = command(0);
    // The time is 400 for all directions, although the left, right and back fields hold 100.
    EXPECT_EQ(describe(t), describe({WS_HIT_REACT, 400, c.anim, {}}))
        << "damage yaw " << int(c.damageYaw) << " view " << c.viewYaw;
    // The request is used up by the command that starts the flinch, so it cannot restart on the
    // next one.
    EXPECT_EQ(ps_.weaponFlags & WF_HIT_REACT_REQUESTED, 0u);
  }
  EXPECT_EQ(BG_HitReactAnimForDirection(224.9f), WANIM_HIT_BACK);
  EXPECT_EQ(BG_HitReactAnimForDirection(315.0f), WANIM_HIT_FRONT);
  // The flinch runs its time and returns to ready.
  for (int32_t i = 0; i < 7; ++i) command(0);
  // The last flinch began at 400 ms. Seven commands leave 50, and this eighth one ends it.
  EXPECT_EQ(describe(command(0)), describe({WS_READY, 0, 0, {}}));
}

TEST_F(MoveWeaponStateTest, AFlinchTheWeaponHasNoAnimationForDropsTheRequest) {
  gun(weapon("g").fullAuto());
  giveAnims({67, 68, 70});  // no front flinch (index 69)
  ps_.weaponHands[0].weaponState = WS_SPRINT_LOOP;
  ps_.weaponHands[0].weaponAnim = WANIM_SPRINT_LOOP;
  // Without the sprint flag the loop would end in a sprint drop, and the trace could not show that
  // the refused flinch changed nothing.
  ps_.pmFlags |= PMF_SPRINT;
  ps_.weaponFlags |= WF_HIT_REACT_REQUESTED;
  EXPECT_EQ(describe(command(0)), describe({WS_SPRINT_LOOP, 0, WANIM_SPRINT_LOOP, {}}));
  // The request is cleared even though no flinch was played, so it does not wait for a weapon that
  // has the animation.
  EXPECT_EQ(ps_.weaponFlags & WF_HIT_REACT_REQUESTED, 0u);
  // From behind the weapon has one.
  ps_.pmFlags &= ~PMF_SPRINT;
  ps_.damageYaw = 128;
  ps_.weaponFlags |= WF_HIT_REACT_REQUESTED;
  EXPECT_EQ(command(0).anim, WANIM_HIT_BACK);
}

// ---------------------------------------------------------------------------
// Sprint
// ---------------------------------------------------------------------------

TEST_F(MoveWeaponStateTest, ASprintLowersTheWeaponAndAStopDuringTheSprintInPlaysTheEarlyOut) {
  gun(weapon("g").fullAuto());
  giveAnims({51});
  ps_.pmFlags |= PMF_SPRINT;
  // The command that starts the sprint-in sets the full 300 ms; counting down begins with the
  // next.
  expectTraces({
      {0, {WS_SPRINT_RAISE, 300, WANIM_SPRINT_IN, {}}},
      {0, {WS_SPRINT_RAISE, 250, WANIM_SPRINT_IN, {}}},
  });
  ps_.pmFlags &= ~PMF_SPRINT;
  // The drop begins at its full 200 ms, however little of the sprint-in had been played. Index 51
  // is what makes the early out available.
  expectTraces({
      {0, {WS_SPRINT_DROP, 200, WANIM_SPRINT_OUT_EARLY, {}}},
      {0, {WS_SPRINT_DROP, 150, WANIM_SPRINT_OUT_EARLY, {}}},
      {0, {WS_SPRINT_DROP, 100, WANIM_SPRINT_OUT_EARLY, {}}},
      {0, {WS_SPRINT_DROP, 50, WANIM_SPRINT_OUT_EARLY, {}}},
      {0, {WS_READY, 0, 0, {}}},
  });
}

TEST_F(MoveWeaponStateTest, TheEarlyOutNeedsItsAnimationAndTheLoopAlwaysEndsInThePlainOut) {
  gun(weapon("g").fullAuto());
  ps_.pmFlags |= PMF_SPRINT;
  command(0);
  ps_.pmFlags &= ~PMF_SPRINT;
  EXPECT_EQ(describe(command(0)), describe({WS_SPRINT_DROP, 200, WANIM_SPRINT_OUT, {}})) << "no anim index 51";

  for (int32_t i = 0; i < 4; ++i) command(0);
  ASSERT_EQ(command(0).state, WS_READY) << "a sprint-in waits for the drop to end";
  giveAnims({51});
  ps_.pmFlags |= PMF_SPRINT;
  // These commands run the sprint-in from 300 down to 100; the next two reach 50 and then the
  // loop.
  for (int32_t i = 0; i < 5; ++i) command(0);
  ASSERT_EQ(describe(command(0)), describe({WS_SPRINT_RAISE, 50, WANIM_SPRINT_IN, {}}));
  EXPECT_EQ(describe(command(0)), describe({WS_SPRINT_LOOP, 0, WANIM_SPRINT_LOOP, {}}));
  ps_.pmFlags &= ~PMF_SPRINT;
  // Index 51 is in the tables now, yet the plain out is played, because the sprint-in had
  // finished.
  EXPECT_EQ(describe(command(0)), describe({WS_SPRINT_DROP, 200, WANIM_SPRINT_OUT, {}}));
}

TEST_F(MoveWeaponStateTest, ASprintDropInTheAirAfterASprintJumpIsScaled) {
  const uint32_t w = gun(weapon("g").fullAuto());
  struct Case {
    uint32_t eFlags;
    uint16_t ground;
    bool perk;
    int32_t time;
  };
  // Scaling needs both EF_FIRING and a player off the ground; with just one of them the drop keeps
  // its 200 ms. The perk's factor applies without either: 200 x 0.5 = 100.
  const Case cases[] = {
      {EF_FIRING, static_cast<uint16_t>(ENTITYNUM_NONE), false, 150},  // 200 x 0.75
      {0, static_cast<uint16_t>(ENTITYNUM_NONE), false, 200},
      {EF_FIRING, static_cast<uint16_t>(ENTITYNUM_WORLD), false, 200},  // on the ground
      {0, static_cast<uint16_t>(ENTITYNUM_WORLD), true, 100},  // the recovery perk: x 0.5
  };
  for (const Case& c : cases) {
    ps_.weaponHands[0] = WeaponHandState{};
    ps_.weaponHands[0].weaponState = WS_SPRINT_LOOP;
    ps_.eFlags = c.eFlags;
    ps_.groundEntityNum = c.ground;
    // Bit 17 of the first perk word is the one the recovery time depends on. The multiplier below
    // is set for all cases but acts where this bit is set.
    ps_.perkBits[0] = c.perk ? 1u << 17 : 0u;
    Dvar_SetFloatByName("perk_sprintRecoveryMultiplierActual", 0.5f);
    EXPECT_EQ(command(0).time, c.time) << c.eFlags << " ground " << c.ground << " perk " << c.perk;
  }
  // The last case left the perk bit set, so asking for the time directly gives the same halved
  // value as the pass.
  EXPECT_EQ(BG_GetSprintOutTime(&ps_, w), 100);
  // A jump that left the ground is in the air too.
  ps_.weaponHands[0] = WeaponHandState{};
  ps_.weaponHands[0].weaponState = WS_SPRINT_LOOP;
  ps_.perkBits[0] = 0;
  ps_.eFlags = EF_FIRING;
  ps_.groundEntityNum = static_cast<uint16_t>(ENTITYNUM_WORLD);
  // The ground entity still says world here. The jumping flag with no movement time left is what
  // counts as being in the air.
  ps_.pmFlags |= PMF_JUMPING;
  ps_.pmTime = 0;
  Dvar_SetFloatByName("player_sprintJumpDropWeaponScaler", 0.5f);
  // 200 ms x the new scaler of 0.5; the perk bit was cleared above, so the perk has no share in
  // the result.
  EXPECT_EQ(command(0).time, 100);
  // Without the sprint-jump rate the drop keeps its time.
  ps_.weaponHands[0] = WeaponHandState{};
  ps_.weaponHands[0].weaponState = WS_SPRINT_LOOP;
  Dvar_SetFloatByName("player_sprintJumpAnimRate", 0.0f);
  // The firing and jumping flags set above are left in place. A rate of 0 switches the scaling off
  // by itself.
  EXPECT_EQ(command(0).time, 200);
}

// ---------------------------------------------------------------------------
// Slam and slide
// ---------------------------------------------------------------------------

TEST_F(MoveWeaponStateTest, ASlamInOfNoLengthEntersWithoutTouchingTheAnimation) {
  WeaponDefBuilder& b = weapon("g").fullAuto();
  gun(b);
  // `gun` has already written 100 into this field, so the zero has to go in after registration.
  BgTest_SetWeaponIntField(BG_GetWeaponIndex(ps_.weapon), SLAM_IN_TIME, 0);
  // An animation value with its toggle bit set makes any write visible, even one that restarts the
  // same index.
  ps_.weaponHands[0].weaponAnim = 5 | WEAPON_ANIM_TOGGLE;
  ps_.highJumpFlags = HIGH_JUMP_SLAM;
  // Called outside the pass, so nothing moves the state on and the bare entry can be looked at.
  PM_Weapon_StartSlam(&ps_);
  EXPECT_EQ(ps_.weaponHands[0].weaponState, WS_SLAM_IN);
  EXPECT_EQ(ps_.weaponHands[0].weaponAnim, 5u | WEAPON_ANIM_TOGGLE) << "not even the toggle bit";
  // In the pass the empty slam-in is over at once: the loop follows.
  ps_.weaponHands[0] = WeaponHandState{};
  // With 0 ms to run, the slam-in is entered and left within one command, and the trace shows the
  // loop already.
  EXPECT_EQ(describe(command(0)), describe({WS_SLAM_LOOP, 0, WANIM_SLAM_LOOP, {}}));
  ps_.highJumpFlags = 0;
  EXPECT_EQ(describe(command(0)), describe({WS_SLAM_OUT, 100, WANIM_SLAM_OUT, {}}));
  command(0);
  EXPECT_EQ(describe(command(0)), describe({WS_READY, 0, 0, {}}));
}

TEST_F(MoveWeaponStateTest, ASlamWithASlamInPlaysItThenLoopsWhileTheSlamLasts) {
  gun(weapon("g").fullAuto());
  ps_.highJumpFlags = HIGH_JUMP_SLAM;
  // The command that uses up the last 50 ms of the slam-in also enters the loop. The loop has no
  // time of its own and stays while HIGH_JUMP_SLAM is set.
  expectTraces({
      {0, {WS_SLAM_IN, 100, WANIM_SLAM_IN, {}}},
      {0, {WS_SLAM_IN, 50, WANIM_SLAM_IN, {}}},
      {0, {WS_SLAM_LOOP, 0, WANIM_SLAM_LOOP, {}}},
      {0, {WS_SLAM_LOOP, 0, WANIM_SLAM_LOOP, {}}},
  });
}

TEST_F(MoveWeaponStateTest, ASlideRunsInLoopAndOutAndMarksItsAnimation) {
  gun(weapon("g").fullAuto());
  ps_.pmFlags |= PMF_SLIDE;
  expectTraces({
      {0, {WS_SLIDE_IN, 100, WANIM_SLIDE_IN, {}}},
      {0, {WS_SLIDE_IN, 50, WANIM_SLIDE_IN, {}}},
      {0, {WS_SLIDE_LOOP, 0, WANIM_SLIDE_LOOP, {}}},
  });
  // The flag is still set in the loop, after the slide-in has finished.
  EXPECT_NE(ps_.slideFlags & SLIDE_FLAG_WEAPON_ANIM, 0) << "the slide does not start the weapon's again";
  // The loop has no timer either: clearing the slide flag is what ends it, and the next command
  // starts the slide-out at its full 100 ms.
  ps_.pmFlags &= ~PMF_SLIDE;
  expectTraces({
      {0, {WS_SLIDE_OUT, 100, WANIM_SLIDE_OUT, {}}},
      {0, {WS_SLIDE_OUT, 50, WANIM_SLIDE_OUT, {}}},
      {0, {WS_READY, 0, 0, {}}},
  });
}

// ---------------------------------------------------------------------------
// Night vision
// ---------------------------------------------------------------------------

TEST_F(MoveWeaponStateTest, EachNewPressTogglesNightVisionWithItsAnimationAndEvents) {
  gun(weapon("g").fullAuto());
  // The second command holds the button and merely counts down. The two after it release the
  // button, which both ends the animation and makes the following press new.
  expectTraces({
      {BUTTON_NIGHT_VISION, {WS_NIGHTVISION_WEAR, 150, WANIM_NIGHTVISION_ON, {EV_RESET_ADS, EV_NIGHTVISION_WEAR}}},
      {BUTTON_NIGHT_VISION, {WS_NIGHTVISION_WEAR, 100, WANIM_NIGHTVISION_ON, {}}},  // held: no new press
      {0, {WS_NIGHTVISION_WEAR, 50, WANIM_NIGHTVISION_ON, {}}},
      {0, {WS_READY, 0, 0, {}}},
  });
  // The flag says whether the goggles are on and picks the direction of the next toggle. It stays
  // set after the wear animation is over.
  EXPECT_NE(ps_.weaponFlags & WF_NIGHT_VISION, 0u);
  expectTraces({
      {BUTTON_NIGHT_VISION,
       {WS_NIGHTVISION_REMOVE, 100, WANIM_NIGHTVISION_OFF, {EV_RESET_ADS, EV_NIGHTVISION_REMOVE}}},
  });
  EXPECT_EQ(ps_.weaponFlags & WF_NIGHT_VISION, 0u);
}

TEST_F(MoveWeaponStateTest, NightVisionWorksWhileFiringOrSprintingButNotDuringAReloadRaiseMeleeOrOffhand) {
  gun(weapon("g").fullAuto());
  struct Case {
    uint32_t state;
    bool toggles;
  };
  // The three states that let night vision through are ready, firing and the sprint loop. The rest
  // refuse it, among them the wear animation itself, so a toggle cannot interrupt a toggle.
  const Case cases[] = {
      {WS_READY, true},      {WS_FIRING, true},       {WS_SPRINT_LOOP, true},        {WS_RELOADING, false},
      {WS_RAISING, false},   {WS_DROPPING, false},    {WS_RECHAMBERING, false},      {WS_MELEE, false},
      {WS_OFFHAND_HOLD, false}, {WS_NIGHTVISION_WEAR, false}, {WS_SHIELD_PLACING, false},
  };
  for (const Case& c : cases) {
    ps_.weaponHands[0] = WeaponHandState{};
    ps_.weaponHands[0].weaponState = c.state;
    // More than one command's worth of time, so a timed state cannot run out and turn ready before
    // the press is looked at.
    ps_.weaponHands[0].weaponTime = 500;
    // A case that toggles leaves the night vision flag set, which would make the next case report
    // a toggle of its own.
    ps_.weaponFlags = 0;
    last_.buttons = 0;
    command(BUTTON_NIGHT_VISION);
    EXPECT_EQ((ps_.weaponFlags & WF_NIGHT_VISION) != 0, c.toggles) << "state " << c.state;
  }
}

TEST_F(MoveWeaponStateTest, TheSightToggleSwitchesTheHybridOpticOnlyWhileFullyAimed) {
  const WeaponAttachment* hybrid = add(attachment("hybrid", 0).ads(20.0f));
  WeaponDefBuilder& b = weapon("scoped").fullAuto().attachments({hybrid});
  b.set<int32_t>(1892, 200).set<int32_t>(1896, 100);  // toggle on, off
  // `gun` registers and holds the plain weapon. The variant with the optic has another value, so
  // it must be held again afterwards.
  const uint32_t scoped = with(gun(b), {"hybrid"});
  hold(scoped);
  // The aim is held fully up: the aiming module's update is left out here.
  BgWeaponStateHooks hooks = BG_GetWeaponStateHooks();
  // The hooks are copied, one step is taken out and the copy installed, so the other modules keep
  // running. With that step in place the fraction set below would be updated by each pass.
  hooks.steps[WSTEP_ADS_FRACTION] = nullptr;
  BG_SetWeaponStateHooks(&hooks);
  ps_.adsFraction = 1.0f;
  // Both buttons together make the toggle; dropping sprint while the aim button stays down ends
  // the press without ending the aim.
  constexpr uint32_t TOGGLE = BUTTON_ADS | BUTTON_SPRINT;
  EXPECT_EQ(describe(command(TOGGLE)), describe({WS_TOGGLE_ON, 200, WANIM_SIGHT_ON, {}}));
  // The toggle value flips with the press, 200 ms before the animation is over.
  EXPECT_EQ(ps_.heldWeaponStates[0].hybridToggle, 1);
  // Three commands bring the 200 ms down to 50 and the one after reaches ready. Sprint is up
  // during them, so the next toggle is a new press.
  for (int32_t i = 0; i < 3; ++i) command(BUTTON_ADS);
  EXPECT_EQ(describe(command(BUTTON_ADS)), describe({WS_READY, 0, 0, {}}));
  EXPECT_EQ(describe(command(TOGGLE)), describe({WS_TOGGLE_OFF, 100, WANIM_SIGHT_OFF, {}}));
  EXPECT_EQ(ps_.heldWeaponStates[0].hybridToggle, 0);
  command(BUTTON_ADS);
  command(BUTTON_ADS);
  // Not fully aimed, or without the aim button: nothing.
  ps_.adsFraction = 0.5f;
  // The press is new, as the two commands before it had sprint released. The half-raised aim alone
  // refuses it.
  EXPECT_EQ(command(TOGGLE).state, WS_READY);
  ps_.adsFraction = 1.0f;
  // Releases everything, so the sprint press below is new and fails just for want of the aim
  // button.
  command(0);
  EXPECT_EQ(command(BUTTON_SPRINT).state, WS_READY);
}

TEST_F(MoveWeaponStateTest, AScriptHoldPosesTheWeaponUntilItsEndTimeHasPassed) {
  WeaponDefBuilder& b = weapon("g").fullAuto();
  b.set<int32_t>(1784, 100).set<int32_t>(1792, 50);  // hold in, out
  gun(b);
  // With the clock at 1000 the hold ends at 1200. The commands run at 1050, 1100, 1150, 1200 and
  // 1250, so the fourth lands on the end time and the fifth is the first one past it.
  ps_.scriptHoldEndTime = time_ + 200;
  expectTraces({
      {0, {WS_SCRIPT_HOLD_IN, 100, WANIM_HOLD_IN, {}}},
      {0, {WS_SCRIPT_HOLD_IN, 50, WANIM_HOLD_IN, {}}},
      {0, {WS_SCRIPT_HOLD_LOOP, 0, WANIM_HOLD_LOOP, {}}},
      {0, {WS_SCRIPT_HOLD_LOOP, 0, WANIM_HOLD_LOOP, {}}},  // the end time itself still holds
      {0, {WS_SCRIPT_HOLD_OUT, 50, WANIM_HOLD_OUT, {}}},
      {0, {WS_READY, 0, 0, {}}},
  });
}

TEST_F(MoveWeaponStateTest, ADodgeHoldsTheDodgePoseWhileItRuns) {
  gun(weapon("g").fullAuto());
  ps_.dodgeFlags = DODGE_RUNNING;
  // A pending delay shorter than the command does not keep the pose from starting within it.
  ps_.weaponHands[0].weaponDelay = 30;
  EXPECT_EQ(describe(command(0)), describe({WS_DODGE, 0, WANIM_DODGE, {}}));
  EXPECT_EQ(describe(command(0)), describe({WS_DODGE, 0, WANIM_DODGE, {}}));
  ps_.dodgeFlags = 0;
  // The pose has no time to run off: once the dodge flag is gone, the next command goes straight
  // to ready.
  EXPECT_EQ(describe(command(0)), describe({WS_READY, 0, 0, {}}));
}

TEST_F(MoveWeaponStateTest, ASlideOutInTheSprintPoseGoesOnIntoTheSprintOnceTheSlideHasEnded) {
  gun(weapon("g").fullAuto());
  ps_.pmFlags |= PMF_SLIDE | PMF_SPRINT;
  // The hand is placed in the loop by hand, with the slide already over and sprint still wanted,
  // so the next command is the one that leaves the slide.
  ps_.weaponHands[0].weaponState = WS_SLIDE_LOOP;
  ps_.slideFlags |= SLIDE_FLAG_WEAPON_ANIM;
  ps_.pmFlags &= ~PMF_SLIDE;
  EXPECT_EQ(describe(command(0, 50, 127)), describe({WS_SLIDE_OUT, 100, WANIM_SLIDE_OUT_SPRINT, {}}))
      << "pushing forward keeps the sprint pose";
  // The slide is set again while the slide-out plays. Two commands then use up its 100 ms, but the
  // state stays at 0 ms until the flag is cleared.
  ps_.pmFlags |= PMF_SLIDE;
  command(0, 50, 127);
  EXPECT_EQ(describe(command(0, 50, 127)), describe({WS_SLIDE_OUT, 0, WANIM_SLIDE_OUT_SPRINT, {}}))
      << "waits while the slide goes on";
  ps_.pmFlags &= ~PMF_SLIDE;
  // The sprint-in takes its usual 300 ms and differs in its animation alone, which joins on from
  // the slide-out's sprint pose.
  EXPECT_EQ(describe(command(0, 50, 127)), describe({WS_SPRINT_RAISE, 300, WANIM_SPRINT_IN_FROM_SLIDE, {}}));
}

TEST_F(MoveWeaponStateTest, TheSprintDropsLengthLetsItsInterruptibleNotetrackCutIt) {
  gun(weapon("g").fullAuto());
  XAnimNotetrack note{ScrString_InternConst("interruptible"), 0.5f};
  // `anim_` points at the local notetrack, so the query must be made while this test is still
  // running.
  anim_.notify = &note;
  anim_.notifyCount = 1;
  giveAnims({53});  // the sprint-out
  WeaponHandState& h = ps_.weaponHands[0];
  h.weaponState = WS_SPRINT_DROP;
  h.weaponAnim = WANIM_SPRINT_OUT;
  // The notetrack sits at half of the sprint-out's 200 ms. With 101 left that point is not reached
  // yet; with 100 left it is.
  h.weaponTime = 101;
  EXPECT_FALSE(BG_WeaponAnimInterruptible(&ps_, 0, PMOVE_HANDLER_SERVER));
  h.weaponTime = 100;
  EXPECT_TRUE(BG_WeaponAnimInterruptible(&ps_, 0, PMOVE_HANDLER_SERVER)) << "half of the 200 ms sprint-out";
}

TEST_F(MoveWeaponStateTest, BothHandsOfADualWieldedWeaponTakeTheSprintPoseAndASingleWeaponClearsTheLeftHand) {
  gun(weapon("g").fullAuto());
  // Marks the held weapon as used in both hands. The flag sits with the held weapon, not in the
  // definition, so the same gun serves for the single-handed half below.
  ps_.heldWeaponStates[0].dualUse = 1;
  ps_.pmFlags |= PMF_SPRINT;
  command(0);
  EXPECT_EQ(ps_.weaponHands[1].weaponState, WS_SPRINT_RAISE);
  EXPECT_EQ(ps_.weaponHands[1].weaponAnim & WEAPON_ANIM_MASK, WANIM_SPRINT_IN);
  PM_Weapon_SetBothHandsAnim(&ps_, WANIM_DODGE);
  EXPECT_EQ(ps_.weaponHands[1].weaponAnim & WEAPON_ANIM_MASK, WANIM_DODGE);
  // Going back to one hand does not touch the left hand by itself; the next call that sets the
  // animation clears it.
  ps_.heldWeaponStates[0].dualUse = 0;
  PM_Weapon_SetBothHandsAnim(&ps_, WANIM_SLAM_IN);
  EXPECT_EQ(ps_.weaponHands[0].weaponAnim & WEAPON_ANIM_MASK, WANIM_SLAM_IN);
  EXPECT_EQ(ps_.weaponHands[1].weaponAnim, 0u) << "toggle bit and all";
}

// ---------------------------------------------------------------------------
// The swimming weapon
// ---------------------------------------------------------------------------

class SwimWeaponTest : public MoveWeaponStateTest {
 protected:
  // Builds a weapon whose attachment gives it a swimming mode, puts the player in the water and
  // replaces the weapon switch with a recorder.
  void SetUp() override {
    MoveWeaponStateTest::SetUp();
    const WeaponAttachment* swim = add(attachment("swim", ATTACHMENT_TYPE_ALT_MODE).classOverride(1));
    const uint32_t index = gun(weapon("diver").fullAuto().attachments({swim}));
    swimmer_ = with(index, {"swim"});
    // `gun` left the weapon without its attachment in hand, so the swimming variant is held and
    // loaded here in its place.
    hold(swimmer_);
    BG_SetClipAmmoForWeapon(&ps_, swimmer_, false, 30, 0);
    ps_.pmFlags |= PMF_SWIM;
    // The list is static and keeps what the test before recorded.
    begins_.clear();
    // The recorder notes a switch but does not carry it out. WF_ALT_MODE stays as it was, and a
    // test that needs the result of a switch changes the flag itself.
    static const BgWeaponSwitchSeam seam{
        [](const Pmove*) { return 1; },
        [](Pmove*, uint32_t weapon, bool altSwitch, bool quick, PmoveLocals*) {
          begins_.push_back({weapon, altSwitch, quick});
        },
    };
    BG_SetWeaponSwitchSeam(&seam);
  }
  struct Begin {
    uint32_t weapon;
    bool altSwitch;
    bool quick;
  };
  // Static because the seam's functions cannot capture the fixture.
  static inline std::vector<Begin> begins_;
  uint32_t swimmer_ = 0;
};

TEST_F(SwimWeaponTest, AStrongStraightSwimIsForwardAtOnceAndOneWithTheSprintButtonAfterTheWarmUp) {
  ASSERT_TRUE(BG_IsSwimWeapon(swimmer_));
  // With the view at yaw 0, movement along the first axis is straight ahead.
  ps_.velocity[0] = 100.0f;  // along the view
  Pmove pm{};
  pm.ps = &ps_;
  pm.cmd.forwardMove = 127;
  pm.cmd.serverTime = 2000;
  PM_UpdateSwimForwardState(&pm);
  EXPECT_EQ(ps_.swimForwardState, SWIM_FORWARD_ON);
  EXPECT_EQ(ps_.swimForwardTime, 2000);

  ps_.swimForwardState = SWIM_FORWARD_NONE;
  pm.cmd.buttons = BUTTON_SPRINT;
  PM_UpdateSwimForwardState(&pm);
  EXPECT_EQ(ps_.swimForwardState, SWIM_FORWARD_WARMUP);
  // The warm-up began at 2000. At 2350, exactly 350 ms later, it is still running; 2351 is the
  // first time past it.
  for (const int32_t t : {2200, 2350}) {
    pm.cmd.serverTime = t;
    PM_UpdateSwimForwardState(&pm);
    EXPECT_EQ(ps_.swimForwardState, SWIM_FORWARD_WARMUP) << t;
  }
  pm.cmd.serverTime = 2351;
  PM_UpdateSwimForwardState(&pm);
  EXPECT_EQ(ps_.swimForwardState, SWIM_FORWARD_ON) << "more than the warm-up time";

  // Turning away settles, then ends it; swimming backwards ends it at once.
  ps_.velocity[0] = 0.0f;
  ps_.velocity[1] = 100.0f;
  PM_UpdateSwimForwardState(&pm);
  EXPECT_EQ(ps_.swimForwardState, SWIM_FORWARD_SETTLE);
  // Settling began at 2351 and this lands on 4851, exactly 2500 ms later, which still counts as
  // settling. One more millisecond ends it.
  pm.cmd.serverTime += 2500;
  PM_UpdateSwimForwardState(&pm);
  EXPECT_EQ(ps_.swimForwardState, SWIM_FORWARD_SETTLE) << "the settle time (2500 ms) has not passed";
  pm.cmd.serverTime += 1;
  PM_UpdateSwimForwardState(&pm);
  EXPECT_EQ(ps_.swimForwardState, SWIM_FORWARD_NONE);
  ps_.swimForwardState = SWIM_FORWARD_ON;
  // Movement against the view. The stick is still fully forward, so it is the velocity that ends
  // the forward state, without any settling.
  ps_.velocity[0] = -30.0f;
  ps_.velocity[1] = 0.0f;
  PM_UpdateSwimForwardState(&pm);
  EXPECT_EQ(ps_.swimForwardState, SWIM_FORWARD_NONE);
  EXPECT_EQ(ps_.swimForwardTime, 0);
}

TEST_F(SwimWeaponTest, DamageSwitchesOutOfTheSwimmingModeForTheCombatTimerAndBackAfterIt) {
  Dvar_SetIntByName("player_swimCombatTimer", 1000);
  ps_.weaponFlags |= WF_ALT_MODE;  // the swimming mode
  command(0);
  EXPECT_TRUE(begins_.empty()) << "not swimming forward, no combat: the swimming mode is right";

  // Damage is reported for one command only. The combat time it leaves behind is what keeps the
  // timer running.
  ps_.damageCount = 1;
  command(0);
  ps_.damageCount = 0;
  EXPECT_EQ(ps_.swimCombatTime, time_);
  const int32_t hit = time_;
  // A fraction of 0 means that no leaving is under way, so the start has to be a small value above
  // it.
  EXPECT_FLOAT_EQ(ps_.swimWeaponFraction, 0.0001f) << "the leave fraction starts";
  EXPECT_TRUE(begins_.empty()) << "waits for the fraction";
  // Skips the growth, so that the next command finds the weapon ready to leave the swimming mode.
  ps_.swimWeaponFraction = 1.0f;
  command(0);
  ASSERT_EQ(begins_.size(), 1u);
  EXPECT_EQ(begins_[0].weapon, swimmer_);
  EXPECT_TRUE(begins_[0].altSwitch);
  EXPECT_FALSE(begins_[0].quick);
  // Set along with the start of the switch; the test clears it below together with the mode flag
  // to stand in for a finished switch.
  EXPECT_NE(ps_.weaponFlags & WF_RAISE_PENDING, 0u);

  // The switch put the combat mode in place; it stays for the timer.
  ps_.weaponFlags &= ~(WF_ALT_MODE | WF_RAISE_PENDING);
  while (time_ + 50 - hit < 1000) command(0);
  // The loop stops when one more 50 ms command would land exactly 1000 ms after the hit, so the
  // command below is the one on which the timer has passed.
  EXPECT_EQ(begins_.size(), 1u);
  command(0);
  ASSERT_EQ(begins_.size(), 2u) << "back to the swimming mode once the timer has passed";
  EXPECT_TRUE(begins_[1].altSwitch);
}

TEST_F(SwimWeaponTest, SwimmingForwardLowersTheCombatModeAndStopsTheTimerFromSwitchingBack) {
  ps_.velocity[0] = 100.0f;
  // The velocity alone would not do: the command also pushes the stick forward, which the forward
  // state is built from.
  command(0, 50, 127);
  EXPECT_EQ(ps_.swimForwardState, SWIM_FORWARD_ON);
  EXPECT_EQ(ps_.weaponHands[0].weaponAnim & WEAPON_ANIM_MASK, WANIM_SWIM_LOWERED);
  EXPECT_TRUE(begins_.empty()) << "forward wants the combat mode, which is on";
  EXPECT_TRUE(BG_SwimWeaponLowered(&ps_));
  // A reload ends in the lowered idle while swimming forward.
  ps_.weaponHands[0].weaponState = WS_RELOAD_END;
  // With no time left the reload end finishes inside the next pass, whose choice of idle is then
  // visible.
  ps_.weaponHands[0].weaponTime = 0;
  command(0, 50, 127);
  EXPECT_EQ(ps_.weaponHands[0].weaponAnim & WEAPON_ANIM_MASK, 0u) << "a reload end plays the idle itself";
  // Stopping settles first: still the combat mode; once settled the
  // swimming mode is wanted.
  ps_.velocity[0] = 0.0f;
  command(0);
  EXPECT_EQ(ps_.swimForwardState, SWIM_FORWARD_SETTLE);
  EXPECT_TRUE(begins_.empty());
  Dvar_SetIntByName("player_swimForwardSettleTime", 100);
  // Settling had begun in the command above. With the limit at 100 ms, two commands reach exactly
  // 100 and the third goes past it.
  command(0);
  command(0);
  command(0);
  EXPECT_EQ(ps_.swimForwardState, SWIM_FORWARD_NONE);
  // The switch back is started once in these three commands, although the mode flag was not
  // changed by the recorder.
  ASSERT_EQ(begins_.size(), 1u);
  EXPECT_TRUE(begins_[0].altSwitch);
}

TEST_F(SwimWeaponTest, TheLeaveFractionGrowsAtTheAdsInRateInTheSwimmingMode) {
  BgTest_SetWeaponIntField(BG_GetWeaponIndex(swimmer_), 2440, 200);  // ADS in: 200 ms
  ps_.weaponFlags |= WF_ALT_MODE;
  ps_.swimWeaponFraction = 0.25f;
  // Called alone, so that the check that starts the fraction or switches modes cannot interfere
  // with the growth being measured.
  PM_Weapon_UpdateSwimWeaponFraction(&ps_, swimmer_, 50);
  float in = 0.0f, out = 0.0f;
  // Rates are per millisecond, hence the factor 50 below. The expectation asks for the rate
  // instead of writing it out, so it follows whatever else the definition contributes.
  BG_GetAdsTransRates(&ps_, swimmer_, true, false, &in, &out);
  EXPECT_FLOAT_EQ(ps_.swimWeaponFraction, 0.25f + in * 50.0f);
  // The mode and the weapon are the same as above; the starting value of 0 is the whole
  // difference.
  ps_.swimWeaponFraction = 0.0f;
  PM_Weapon_UpdateSwimWeaponFraction(&ps_, swimmer_, 50);
  EXPECT_EQ(ps_.swimWeaponFraction, 0.0f) << "a fraction of 0 waits for the check to start it";
}

}  // namespace
