// Weapon switching and raising as traces of one command after another
// through the weapon pass with the engine's own module hooks: the put-away,
// the raise that follows, the alternate mode, reselection while dropping,
// quick drops, switches during an offhand use and used-up weapons.
#include <gtest/gtest.h>

#include "bg_weapon_switch_env.h"
#include "bgame/bg_weapon_anims.h"
#include "bgame/bg_weapon_switch.h"

namespace {

namespace T = weapon_times;

// Expected traces read as state, time left, animation, events, events kept for the server, and
// rounds in the clip. A command takes 100 off the running time; the command that starts a state
// shows its full time, and the one that uses up the rest already shows the next state. A drop of
// 200 thus reads 200, 100, then the raise. A weapon of 0 in a command keeps the earlier selection.
class SwitchTest : public WeaponSwitchTest {
 protected:
  // A full-auto rifle with the put-away and raise times the tests read.
  WeaponDefBuilder& rifle(const char* name) {
    WeaponDefBuilder& b = weapon(name).fullAuto();
    // The fire time equals one command's 100, so a shot started by one command has run out in the
    // next. The firing tests depend on this.
    b.set<int32_t>(T::FIRE, 100).set<int32_t>(WEAPON_FIELD_AMMO_PER_SHOT, 1);
    // The durations differ from one another, so the time in a trace tells which field was read:
    // 500 can only be the first raise, 300 the plain one, 150 the quick one.
    b.set<int32_t>(T::DROP, 200).set<int32_t>(T::RAISE, 300).set<int32_t>(T::FIRST_RAISE, 500);
    b.set<int32_t>(T::QUICK_DROP, 100).set<int32_t>(T::QUICK_RAISE, 150);
    b.set<int32_t>(T::EMPTY_DROP, 250).set<int32_t>(T::EMPTY_RAISE, 350);
    return b;
  }
};

TEST_F(SwitchTest, TheOtherModeOfTheCurrentWeaponDropsAndRaisesInItsAlternateStatesAndFlipsTheMode) {
  WeaponDefBuilder& gl = weapon("gl_alt").set<uint8_t>(WEAPON_FIELD_IS_ALT_MODE_DEF, 1);
  // These differ from the rifle's 200 and 400 set below, so a trace shows whose definition timed
  // it: going in takes 200 then 300, coming back 100 then 400.
  gl.set<int32_t>(WEAPON_FIELD_WEAPON_CLASS, 7).set<int32_t>(T::ALT_DROP, 100).set<int32_t>(T::ALT_RAISE, 300);
  add(gl);
  WeaponDefBuilder& b = rifle("rifle_gl").text(WEAPON_FIELD_ALT_WEAPON_NAME, "gl_alt");
  b.set<int32_t>(T::ALT_DROP, 200).set<int32_t>(T::ALT_RAISE, 400);
  const uint32_t weapon = give(b, 0, 30, 60);
  // The rifle names its alternate by text, and a plain weapon is linked to it at a relink, so this
  // has to follow the registration and precede the mode check.
  BG_RelinkWeaponDefs();
  ASSERT_TRUE(BG_WeaponHasAltMode(weapon));
  // Starts under 128 so that the lift to that minimum shows; the way back starts at 200, above it.
  ps_.aimSpreadScale = 40.0f;

  // Into the alternate mode: the drop reads the rifle, the raise the mode's.
  expectTraces({
      {ALT, 0, {WS_DROPPING_ALT, 200, 25, {EV_WEAPON_SWITCH_STARTED, EV_WEAPON_ALT}, {}, 30}},
      {ALT, 0, {WS_DROPPING_ALT, 100, 25, {}, {}, 30}},
      {ALT, 0, {WS_RAISING_ALT, 300, 26, {}, {}, 0}},  // the mode's own clip is empty
      {ALT, 0, {WS_RAISING_ALT, 200, 26, {}, {}, 0}},
      {ALT, 0, {WS_RAISING_ALT, 100, 26, {}, {}, 0}},
      {ALT, 0, {WS_READY, 0, 0, {}, {}, 0}},
  });
  EXPECT_TRUE(ps_.weaponFlags & WF_ALT_MODE);
  EXPECT_EQ(ps_.heldWeaponStates[0].altModeLastUsed, 1);
  EXPECT_EQ(ps_.aimSpreadScale, 128.0f) << "raised to at least 128";
  // Changing mode flips a flag on the same weapon: the index stays, while the clip in the traces
  // goes from the rifle's 30 to the mode's 0 and back.
  EXPECT_EQ(ps_.weapon, weapon);

  // And back: a wider spread is kept.
  ps_.aimSpreadScale = 200.0f;
  // The mode's drop of 100 is used up by a single further command, so the raise is already the
  // second trace here.
  expectTraces({
      {NONE, 0, {WS_DROPPING_ALT, 100, 25, {EV_WEAPON_SWITCH_STARTED, EV_WEAPON_ALT}, {}, 0}},
      {NONE, 0, {WS_RAISING_ALT, 400, 26, {}, {}, 30}},
  });
  EXPECT_FALSE(ps_.weaponFlags & WF_ALT_MODE);
  EXPECT_EQ(ps_.heldWeaponStates[0].altModeLastUsed, 0);
  EXPECT_EQ(ps_.aimSpreadScale, 200.0f);
}

// The slot's raisedBefore picks the raise: b comes up first with 500, animation 19 and an event
// for the player, and later with 300, animation 18 and an event in the server's list.
TEST_F(SwitchTest, AWeaponNeverRaisedGetsTheFirstRaiseAndLaterRaisesTellOnlyTheServer) {
  const uint32_t a = give(rifle("rifle_a"), 0, 30, 0);
  const uint32_t b = give(rifle("rifle_b"), 1, 30, 0);
  expectTraces({
      {NONE, b, {WS_DROPPING, 200, 17, {EV_WEAPON_SWITCH_STARTED, EV_PUTAWAY_WEAPON}, {}, 30}},
      {NONE, b, {WS_DROPPING, 100, 17, {}, {}, 30}},
      {NONE, b, {WS_RAISING, 500, 19, {EV_FIRST_RAISE_WEAPON}, {}, 30}},
  });
  EXPECT_EQ(ps_.weapon, b);
  // The parameter is counted back from the newest event: first raise is 1, put-away 2 and
  // switch-started 3.
  EXPECT_EQ(lastEventParm(3), b) << "the switch-started event names the new weapon";
  // Five commands use up the first raise of 500. They name no weapon, so b stays selected and no
  // new switch begins.
  for (int32_t i = 0; i < 5; ++i) command(NONE);
  EXPECT_EQ(ps_.weaponHands[0].weaponState, WS_READY);
  EXPECT_EQ(ps_.aimSpreadScale, 255.0f);

  // Back to the rifle raised before, then to b again: both plain raises.
  expectTraces({
      {NONE, a, {WS_DROPPING, 200, 17, {EV_WEAPON_SWITCH_STARTED, EV_PUTAWAY_WEAPON}, {}, 30}},
      {NONE, a, {WS_DROPPING, 100, 17, {}, {}, 30}},
      {NONE, a, {WS_RAISING, 300, 18, {}, {EV_RAISE_WEAPON}, 30}},
      {NONE, a, {WS_RAISING, 200, 18, {}, {}, 30}},
      {NONE, a, {WS_RAISING, 100, 18, {}, {}, 30}},
      {NONE, a, {WS_READY, 0, 0, {}, {}, 30}},
      {NONE, b, {WS_DROPPING, 200, 17, {EV_WEAPON_SWITCH_STARTED, EV_PUTAWAY_WEAPON}, {}, 30}},
      {NONE, b, {WS_DROPPING, 100, 17, {}, {}, 30}},
      {NONE, b, {WS_RAISING, 300, 18, {}, {EV_RAISE_WEAPON}, 30}},
  });
}

// The current weapon changes when the drop ends, not when it starts. Reselecting a during the drop
// therefore finds it still current and raises it with 150 instead of 300; the time reads 150, 50,
// and the next command ends it at 0 rather than below.
TEST_F(SwitchTest, ReselectingTheWeaponBeingPutAwayBringsItStraightBackWithTheQuickRaiseAndNoSpread) {
  const uint32_t a = give(rifle("rifle_a"), 0, 30, 0);
  const uint32_t b = give(rifle("rifle_b"), 1, 30, 0);
  ps_.aimSpreadScale = 90.0f;
  expectTraces({
      {NONE, b, {WS_DROPPING, 200, 17, {EV_WEAPON_SWITCH_STARTED, EV_PUTAWAY_WEAPON}, {}, 30}},
      {NONE, a, {WS_RAISING, 150, 28, {}, {EV_RAISE_WEAPON}, 30}},
      {NONE, a, {WS_RAISING, 50, 28, {}, {}, 30}},
      {NONE, a, {WS_READY, 0, 0, {}, {}, 30}},
  });
  EXPECT_EQ(ps_.weapon, a);
  EXPECT_EQ(ps_.aimSpreadScale, 0.0f);
  // A raise would have set this mark, so b still has its first raise to come.
  EXPECT_EQ(ps_.heldWeaponStates[1].raisedBefore, 0) << "b never came up";
}

TEST_F(SwitchTest, SwitchingToAPistolPutsTheOldWeaponAwayQuicklyUnlessTheOtherFlagForbidsIt) {
  // The drop is timed by the rifle and the raise by the pistol. Without the flag both are quick,
  // 100 and 150; with it both are the plain ones, 200 and 300.
  struct Case {
    uint32_t otherFlags;
    SwitchTrace drop;
    SwitchTrace raise;
  };
  const Case cases[] = {
      {0,
       {WS_DROPPING_QUICK, 100, 27, {EV_WEAPON_SWITCH_STARTED, EV_PUTAWAY_WEAPON}, {}, 30},
       {WS_RAISING, 150, 28, {}, {EV_RAISE_WEAPON}, 12}},
      {POF_ALT_RAISE_NO_QUICK_DROP,
       {WS_DROPPING, 200, 17, {EV_WEAPON_SWITCH_STARTED, EV_PUTAWAY_WEAPON}, {}, 30},
       {WS_RAISING, 300, 18, {}, {EV_RAISE_WEAPON}, 12}},
  };
  WeaponDefBuilder& p = weapon("pistol").pistol();
  p.set<int32_t>(T::RAISE, 300).set<int32_t>(T::QUICK_RAISE, 150);
  // Registered once, ahead of the loop: the loop clears the player state, not the weapon table, so
  // both indices stay valid for the second case.
  const uint32_t pistol = registerWeapon(p);
  const uint32_t rifleWeapon = registerWeapon(rifle("rifle"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.otherFlags);
    std::memset(&ps_, 0, sizeof(ps_));
    selected_ = 0;
    put(rifleWeapon, 0, 30, 0);
    put(pistol, 1, 12, 0);
    // Without this mark the pistol would get its first raise, and neither expected raise would
    // match.
    ps_.heldWeaponStates[1].raisedBefore = 1;
    ps_.otherFlags = c.otherFlags;
    SwitchTrace t = command(NONE, pistol);
    EXPECT_EQ(describe(t), describe(c.drop));
    // Runs on until the state changes, as the quick drop of 100 needs one more command and the
    // plain one of 200 needs two. The trace left in t is the raise's first, with its full time.
    for (int32_t i = 0; i < 5 && t.state == c.drop.state; ++i) t = command(NONE, pistol);
    EXPECT_EQ(describe(t), describe(c.raise)) << "the raise after the drop";
  }
}

TEST_F(SwitchTest, PuttingAwayAFiringWeaponEndsTheFireBeforeThePutAway) {
  give(rifle("rifle_a"), 0, 30, 0);
  const uint32_t b = give(rifle("rifle_b"), 1, 30, 0);
  command(FIRE);
  // The fire button is still held here, so the fire's end in the middle of the event list cannot
  // come from a released trigger.
  const SwitchTrace t = command(FIRE, b);  // the shot's time ran out in this command
  EXPECT_EQ(t.events, (std::vector<uint32_t>{EV_WEAPON_SWITCH_STARTED, EV_FIRE_WEAPON_END, EV_PUTAWAY_WEAPON}));
  EXPECT_EQ(t.state, WS_DROPPING);
}

TEST_F(SwitchTest, ASwitchWhileReloadingStopsTheReloadSound) {
  WeaponDefBuilder& b = rifle("rifle_a");
  // A reload of 1000 outlasts the next command, and a clip of 10 leaves room for rounds, so the
  // switch meets a reload that is still running.
  b.set<int32_t>(T::RELOAD, 1000);
  give(b, 0, 10, 60);
  const uint32_t other = give(rifle("rifle_b"), 1, 30, 0);
  EXPECT_EQ(command(RELOAD).state, WS_RELOADING);
  const SwitchTrace t = command(NONE, other);
  EXPECT_EQ(t.events, (std::vector<uint32_t>{EV_STOP_WEAPON_SOUND, EV_WEAPON_SWITCH_STARTED, EV_PUTAWAY_WEAPON}));
  // Three events back from the newest is the stop: put-away is 1, switch-started 2.
  EXPECT_EQ(lastEventParm(3), WS_RELOADING) << "the stop names the reload state";
  EXPECT_EQ(t.state, WS_DROPPING);
}

TEST_F(SwitchTest, ASwitchDuringAnOffhandThrowTakesEffectAtOnceAndLeavesTheThrowRunning) {
  const uint32_t a = give(rifle("rifle_a"), 0, 30, 0);
  const uint32_t b = give(rifle("rifle_b"), 1, 30, 0);
  WeaponDefBuilder& g = weapon("frag").cookGrenade();
  const uint32_t grenade = registerWeapon(g);
  // The throw is set up by hand, without a button: the offhand weapon, the in-use flag, and a hand
  // state with 400 left, which is four commands' worth.
  ps_.offhandWeapon = grenade;
  ps_.weaponFlags |= WF_OFFHAND_IN_USE;
  WeaponHandState& h = ps_.weaponHands[0];
  h.weaponState = WS_OFFHAND_FIRE;
  h.weaponTime = 400;
  // A number the test can recognise afterwards: finding 40 again shows that neither a drop nor a
  // raise animation was started over the throw.
  PM_Weapon_SetAnim(&ps_, 0, 40);

  // The time falls from 400 to 300 as if nothing had been selected, and no events are sent; the
  // clip shown is already that of b.
  EXPECT_EQ(describe(command(NONE, b)), describe({WS_OFFHAND_FIRE, 300, 40, {}, {}, 30}));
  EXPECT_EQ(ps_.weapon, b) << "the new weapon is current at once";
  // The swap marks b as raised although no raise was played, so its first raise is spent.
  EXPECT_EQ(ps_.heldWeaponStates[1].raisedBefore, 1);
  EXPECT_NE(ps_.weapon, a);
  EXPECT_EQ(describe(command(NONE, b)), describe({WS_OFFHAND_FIRE, 200, 40, {}, {}, 30})) << "nothing more";
}

TEST_F(SwitchTest, AUsedUpClipOnlyWeaponIsTakenAwayWhenThePlayerSwitchesFromIt) {
  // Removal takes both an empty clip and no detonator. The third case has an empty clip too, so it
  // plays the empty drop but keeps its weapon.
  struct Case {
    const char* what;
    int32_t clip;
    uint8_t detonator;
    bool removed;
  };
  const Case cases[] = {
      {"no round left", 0, 0, true},
      {"a round left", 1, 0, false},
      {"a detonator", 0, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::memset(&ps_, 0, sizeof(ps_));
    selected_ = 0;
    // The names come out as launcher_00, launcher_10 and launcher_01, so no case shares a
    // definition with another in the weapon table, which outlives the cleared player state.
    const std::string name = std::string("launcher_") + std::to_string(c.clip) + std::to_string(c.detonator);
    WeaponDefBuilder& l = weapon(name.c_str()).clipOnly();
    l.set<int32_t>(T::DROP, 200).set<int32_t>(T::EMPTY_DROP, 250).set<uint8_t>(3486, c.detonator);
    const uint32_t launcher = give(l, 0, c.clip, 0);
    const uint32_t other = give(rifle(("rifle_" + name).c_str()), 1, 30, 0);
    const SwitchTrace drop = command(NONE, other);
    EXPECT_EQ(drop.anim, c.clip == 0 ? 29u : 17u) << "an empty weapon plays the empty drop";
    EXPECT_EQ(drop.time, c.clip == 0 ? 250 : 200);
    // The empty drop needs all three commands: 250 goes to 150, to 50, and then the weapon
    // changes. The plain drop of 200 is through after two.
    for (int32_t i = 0; i < 3; ++i) command(NONE);
    EXPECT_EQ(ps_.weapon, other);
    EXPECT_EQ(BG_PlayerHasWeapon(&ps_, launcher) == nullptr, c.removed);
    // Taking the weapon away also frees its slot, which the lookup by weapon alone would not show.
    EXPECT_EQ(ps_.heldWeapons[0] == 0, c.removed);
  }
}

TEST_F(SwitchTest, OnALadderTheWeaponGoesAwayQuicklyAndNothingIsRaised) {
  give(rifle("rifle_a"), 0, 30, 0);
  // The flag alone starts the put-away; no other weapon is selected. It is the quick drop of 100,
  // so the next command already changes to no weapon.
  ps_.pmFlags |= PMF_LADDER;
  expectTraces({
      {NONE, 0, {WS_DROPPING_QUICK, 100, 27, {EV_WEAPON_SWITCH_STARTED, EV_PUTAWAY_WEAPON}, {}, 30}},
      // No weapon comes up: the raise of "none" is empty and ends at once.
      {NONE, 0, {WS_RAISING, 0, 30, {}, {}, 0}},
      {NONE, 0, {WS_READY, 0, 0, {}, {}, 0}},
  });
  EXPECT_EQ(ps_.weapon, 0u);
}

TEST_F(SwitchTest, NoSwitchStartsWhileFiringMantlingOrForAWeaponNotHeld) {
  give(rifle("rifle_a"), 0, 30, 0);
  const uint32_t b = give(rifle("rifle_b"), 1, 30, 0);
  const uint32_t stray = registerWeapon(rifle("rifle_c"));
  command(FIRE);
  // A second movement record over the same player state lets the test ask for the verdict without
  // running a command, which would use up the shot.
  Pmove pm{};
  pm.ps = &ps_;
  pm.handler = PMOVE_HANDLER_SERVER;
  EXPECT_EQ(PM_Weapon_SwitchAllowed(&pm), WEAPON_SWITCH_REFUSED) << "a shot is running";
  command(NONE);  // the shot ran out
  // Registered in the table but never put into a slot, so selecting it leaves the current weapon
  // ready.
  EXPECT_EQ(command(NONE, stray).state, WS_READY) << "not held";
  ps_.pmFlags |= PMF_MANTLE;
  EXPECT_EQ(command(NONE, b).state, WS_READY) << "mantling";
  ps_.pmFlags &= ~PMF_MANTLE;
  // The same selection goes through once the flag is cleared, which shows that mantling alone held
  // it back.
  EXPECT_EQ(command(NONE, b).state, WS_DROPPING);
}

TEST_F(SwitchTest, TheViewModelTablesFollowTheCurrentWeapon) {
  alignas(8) static uint8_t idleBytes[256] = {};  // a blank animation record
  const XAnim* idle = reinterpret_cast<const XAnim*>(idleBytes);
  // The definition stores the address of this array, not its contents, so the array is static and
  // stays valid as long as the definition is used.
  static const XAnim* anims[WEAPON_ANIM_COUNT] = {};
  anims[1] = idle;
  WeaponDefBuilder& b = rifle("rifle_anims");
  b.set<const XAnim* const*>(104, anims);  // the definition's animation table
  const uint32_t a = give(b, 0, 30, 0);
  Pmove pm{};
  pm.ps = &ps_;
  PM_CheckViewModel(&pm);
  EXPECT_EQ(ps_.weaponAnimTables[0][1], idle) << "built for the current weapon";
  ps_.weapon = 0;
  PM_CheckViewModel(&pm);
  EXPECT_EQ(ps_.weaponAnimTables[0][1], nullptr) << "cleared with no weapon";
  // Setting the index does not touch the tables; they stay cleared until a check runs, here as
  // part of the next command's weapon pass.
  ps_.weapon = a;
  command(NONE);
  EXPECT_EQ(ps_.weaponAnimTables[0][1], idle) << "the pass checks it";
}

TEST_F(SwitchTest, TheSwimmingWeaponComesUpInItsSwimmingModeAndIsLeftToTheSwimStep) {
  const uint32_t a = give(rifle("rifle_a"), 0, 30, 0);
  const uint32_t swim = give(rifle("swim_gun"), 1, 30, 0);
  // The swimming weapon's query belongs to the movement-driven states; the
  // engine's record gets it on top for this test.
  static uint32_t swimWeapon = 0;
  swimWeapon = swim;
  // A copy of the installed record with one entry replaced, so the switch and the other steps keep
  // running. It has to be installed before the first command that selects the weapon.
  BgWeaponStateHooks hooks = BG_GetWeaponStateHooks();
  // The lambda captures nothing, since a static local can be read without it; that keeps it
  // convertible to a plain function pointer.
  hooks.isSwimWeapon = [](const PlayerState*, uint32_t weapon) { return weapon == swimWeapon; };
  BG_SetWeaponStateHooks(&hooks);
  // Nonzero so that the reset by the raise can be seen.
  ps_.swimCombatTime = 5000;
  ps_.aimSpreadScale = 30.0f;
  // The raise takes the first raise's time and animation, 500 and 19, but in the alternate state
  // and without the first-raise event.
  expectTraces({
      {NONE, swim, {WS_DROPPING, 200, 17, {EV_WEAPON_SWITCH_STARTED, EV_PUTAWAY_WEAPON}, {}, 30}},
      {NONE, swim, {WS_DROPPING, 100, 17, {}, {}, 30}},
      {NONE, swim, {WS_RAISING_ALT, 500, 19, {}, {}, 30}},
  });
  EXPECT_TRUE(ps_.weaponFlags & WF_ALT_MODE);
  EXPECT_EQ(ps_.heldWeaponStates[1].altModeLastUsed, 1);
  EXPECT_EQ(ps_.swimCombatTime, 0);
  EXPECT_EQ(ps_.aimSpreadScale, 128.0f);
  for (int32_t i = 0; i < 5; ++i) command(NONE);
  // The command's mode button (off) differs from the mode, yet no mode
  // switch starts: the swim step raises and lowers this weapon.
  EXPECT_EQ(describe(command(NONE)), describe({WS_READY, 0, 0, {}, {}, 30}));
  EXPECT_TRUE(ps_.weaponFlags & WF_ALT_MODE);
  EXPECT_NE(ps_.weapon, a);
}

TEST_F(SwitchTest, ADualWieldedWeaponDropsAndRaisesOnBothHandsWithItsDualWieldTimes) {
  constexpr uint32_t DUAL = 300;  // a duration's dual-wield twin lies this far on
  const uint32_t a = give(rifle("rifle_a"), 0, 30, 0);
  WeaponDefBuilder& b = rifle("akimbo");
  b.set<int32_t>(T::FIRST_RAISE + DUAL, 450).set<int32_t>(T::DROP + DUAL, 350);
  const uint32_t pair = give(b, 1, 20, 0);
  // The last argument is the hand: give filled the first hand's clip, and this fills the second's.
  BG_SetClipAmmoForWeapon(&ps_, pair, false, 20, 1);
  // Marks the slot as a pair before it is selected; the raise then sets dualWieldActive and runs
  // both hands.
  ps_.heldWeaponStates[1].dualUse = 1;
  // The first weapon is a single one, so its own drop of 200 applies: 200, 100, and the third
  // command raises the pair.
  for (int32_t i = 0; i < 3; ++i) command(NONE, pair);
  EXPECT_EQ(ps_.weapon, pair);
  EXPECT_EQ(ps_.dualWieldActive, 1);
  for (const WeaponHandState& h : ps_.weaponHands) {
    EXPECT_EQ(h.weaponState, WS_RAISING);
    EXPECT_EQ(h.weaponTime, 450);
    EXPECT_EQ(h.weaponAnim & WEAPON_ANIM_MASK, 19u);
  }
  // The fifth command brings the pair up: 450 goes through 350, 250, 150 and 50 to ready.
  for (int32_t i = 0; i < 5; ++i) command(NONE);
  EXPECT_EQ(ps_.weaponHands[1].weaponState, WS_READY);
  command(NONE, a);
  for (const WeaponHandState& h : ps_.weaponHands) {
    EXPECT_EQ(h.weaponState, WS_DROPPING);
    // The pair's drop reads the dual-wield 350, not the 200 that the rifle settings also gave this
    // weapon.
    EXPECT_EQ(h.weaponTime, 350);
    EXPECT_EQ(h.weaponAnim & WEAPON_ANIM_MASK, 17u);
  }
}

}  // namespace
