// The weapon state machine, firing and heat, as traces of one command after
// another: each command's hand state, timers, animation and the events it
// queued, on weapons of the kinds the machine tells apart.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bg_weapon_combat_env.h"
#include "bgame/bg_ammo.h"
#include "bgame/bg_events.h"
#include "bgame/bg_perks.h"
#include "bgame/bg_weapon_anims.h"
#include "bgame/bg_weapon_queries.h"
#include "bgame/bg_weapon_spread.h"
#include "bgame/bg_weapon_states.h"
#include "script/scr_stringlist.h"

namespace {

// Definition positions the tests fill.
constexpr uint32_t FIRE_TIME = 1640;
constexpr uint32_t FIRE_DELAY = 1624;
constexpr uint32_t LAST_SHOT_TIME = 2624;
constexpr uint32_t RECHAMBER_TIME = 1644;
constexpr uint32_t RECHAMBER_ACTION = 1652;
constexpr uint32_t RAISE_TIME = 1736;
// Unlike the timer positions above it, this one is set as a float. A full-auto test that gives it
// 1.0 sees the shot counter climb, and one that leaves it unset sees the counter stay at 0.
constexpr uint32_t SHOT_COUNT_FLOAT = 3396;
constexpr uint32_t VENT_START_TIME = 1904;
constexpr uint32_t VENT_END_TIME = 1908;
// The vent end is played in two states: VENT_END lasts this long and VENT_END_TAIL the rest. With
// an end time of 300 and a split of 100 the timers read 100, then 200.
constexpr uint32_t VENT_END_SPLIT = 1912;
constexpr uint32_t RECOVER_TIME = 1916;
// This divides the recovery the same way: 800 in all with a split of 500 gives a 500 ms state,
// then a 300 ms one. It is also the penalty level below which the recovery may start.
constexpr uint32_t RECOVER_SPLIT = 1920;
// The spin times are floats in seconds, while the weapon timers above are int32_t milliseconds.
// Setting either through the other type would store a bit pattern that reads back as a wrong
// duration.
constexpr uint32_t SPIN_UP_TIME = 3304;
constexpr uint32_t SPIN_DOWN_TIME = 3308;

// One command's result.
struct Trace {
  uint32_t state;
  int32_t time;
  int32_t delay;
  // The animation is stored without its toggle bit, so a trace does not depend on how many times
  // an animation was set before it.
  uint32_t anim;
  std::vector<uint32_t> events;
};

// Trace has no equality operator, so traces are compared as text. A failure then prints the whole
// hand state and its events at once, not just the first field that differs.
std::string describe(const Trace& t) {
  std::string s = "state " + std::to_string(t.state) + " time " + std::to_string(t.time) + " delay " +
                  std::to_string(t.delay) + " anim " + std::to_string(t.anim) + " events";
  for (uint32_t e : t.events) s += " " + std::to_string(e);
  return s;
}

class WeaponStateTest : public WeaponCombatTest {
 protected:
  void SetUp() override {
    WeaponCombatTest::SetUp();
    // The hooks belong to no player state, so a table left by one test would still act in the
    // next. They are cleared here and again in TearDown. A test that needs hooks installs them
    // after this point.
    BG_SetWeaponStateHooks(nullptr);
    ps_.groundEntityNum = static_cast<uint16_t>(ENTITYNUM_WORLD);
  }
  void TearDown() override {
    BG_SetWeaponStateHooks(nullptr);
    WeaponCombatTest::TearDown();
  }

  // A gun of that kind firing every fireTime ms, one round a shot, held
  // with clip rounds in the clip and stock in reserve.
  uint32_t gun(WeaponDefBuilder& b, int32_t fireTime, int32_t clip, int32_t stock) {
    // Since this also registers the weapon, tests set their other definition fields on the builder
    // before calling it. The fire time and the one round per shot given here are the only fields
    // it sets itself.
    b.set<int32_t>(FIRE_TIME, fireTime).set<int32_t>(WEAPON_FIELD_AMMO_PER_SHOT, 1);
    const uint32_t weapon = registerWeapon(b);
    equip(weapon, clip, stock);
    return weapon;
  }
  // Only hand 0's clip is filled; a dual-wield test has to fill hand 1 itself. The weapon must be
  // the index that will be held, including attachments, because ammo is stored and read by that
  // index.
  void equip(uint32_t weapon, int32_t clip, int32_t stock) {
    hold(weapon);
    BG_SetClipAmmoForWeapon(&ps_, weapon, false, clip, 0);
    BG_SetAmmoForWeapon(&ps_, weapon, false, stock);
  }

  // One command of msec ms with these buttons; the previous command is the
  // last one run.
  Trace command(uint32_t buttons, int32_t msec = 50, int32_t hand = 0) {
    // The Pmove and its locals are built afresh for each command, and what carries over lives in
    // ps_, last_ and time_. The hand argument picks whose state, timers and animation are
    // reported, but the events are those of both hands.
    Pmove pm{};
    pm.ps = &ps_;
    pm.handler = PMOVE_HANDLER_SERVER;
    // The previous command is what makes a press differ from a hold: FIRE after NONE is a new
    // pull, FIRE after FIRE is a held trigger.
    pm.oldcmd = last_;
    pm.cmd.buttons = buttons;
    // Asking for the weapon already in hand keeps a weapon switch from starting in the middle of a
    // trace.
    pm.cmd.weapon = ps_.weapon;
    time_ += msec;
    pm.cmd.serverTime = time_;
    PmoveLocals pml{};
    pml.msec = msec;
    pml.frametime = static_cast<float>(msec) * 0.001f;
    // The sequence number is taken before the pass, so that just this command's events are
    // collected afterwards.
    const int32_t before = ps_.eventSequence;
    PM_Weapon(&pm, &pml);
    last_ = pm.cmd;
    Trace t{ps_.weaponHands[hand].weaponState, ps_.weaponHands[hand].weaponTime, ps_.weaponHands[hand].weaponDelay,
            ps_.weaponHands[hand].weaponAnim & WEAPON_ANIM_MASK, {}};
    // Sequence numbers keep growing while the ring has PS_EVENT_COUNT places, so the mask finds
    // the slot; this needs a power-of-two size. A command that queued more events than the ring
    // holds would have its oldest ones overwritten before they are read here.
    for (int32_t seq = before; seq < ps_.eventSequence; ++seq)
      t.events.push_back(ps_.events[seq & (PS_EVENT_COUNT - 1)].event);
    return t;
  }

  // Runs the commands and compares each trace.
  void expectTraces(const std::vector<std::pair<uint32_t, Trace>>& steps, int32_t msec = 50) {
    // The steps share one player state, so their order matters and one wrong command usually makes
    // the following ones fail too. The first command reported is the one to look at.
    for (size_t i = 0; i < steps.size(); ++i) {
      const Trace got = command(steps[i].first, msec);
      const Trace& want = steps[i].second;
      EXPECT_EQ(describe(got), describe(want)) << "command " << i + 1;
    }
  }

  // The extra name is needed because tests declare a local called weapon. In its own initializer
  // that local already hides the inherited weapon() method, so calling it there would not compile.
  WeaponDefBuilder& weapon_(const char* name) { return weapon(name); }
  int32_t clip(uint32_t weapon, int32_t hand = 0) { return BG_GetClipAmmoForWeapon(&ps_, weapon, false, hand); }

  UserCmd last_{};
  int32_t time_ = 1000;
};

constexpr uint32_t FIRE = BUTTON_ATTACK;
constexpr uint32_t NONE = 0;

// ---------------------------------------------------------------------------
// Fire types
// ---------------------------------------------------------------------------

TEST_F(WeaponStateTest, ASemiAutomaticHeldFiresOnceAndWaitsAtOneUntilReleased) {
  // The 100 ms shot spans two 50 ms commands. On the third the timer would reach 0, but it is held
  // at 1 because the trigger is still down, and one command with the trigger up lets it reach 0.
  // Two shots in six commands take the clip from 12 to 10.
  const uint32_t weapon = gun(weapon_("semi").single(), 100, 12, 24);
  expectTraces({
      {FIRE, {WS_FIRING, 100, 0, 2, {EV_FIRE_WEAPON}}},
      {FIRE, {WS_FIRING, 50, 0, 2, {}}},
      {FIRE, {WS_READY, 1, 0, 0, {}}},  // ran out with the trigger down: held at 1
      {FIRE, {WS_READY, 1, 0, 0, {}}},
      {NONE, {WS_READY, 0, 0, 0, {}}},
      {FIRE, {WS_FIRING, 100, 0, 2, {EV_FIRE_WEAPON}}},
  });
  EXPECT_EQ(clip(weapon), 10);
}

TEST_F(WeaponStateTest, APressedSingleShotFiresOncePerPull) {
  const uint32_t weapon = gun(weapon_("single").single(), 50, 3, 0);
  int32_t shots = 0;
  for (int32_t pull = 0; pull < 3; ++pull) {
    // Each pull holds the trigger for three commands, although the 50 ms fire time would allow a
    // shot in each. Both fire events are counted because the clip's final round may be reported as
    // a last shot.
    for (uint32_t b : {FIRE, FIRE, FIRE, NONE, NONE})
      for (uint32_t e : command(b).events) shots += e == EV_FIRE_WEAPON || e == EV_FIRE_WEAPON_LASTSHOT;
  }
  EXPECT_EQ(shots, 3);
  EXPECT_EQ(clip(weapon), 0);
  // The counter returns to 0 once the trigger is let go, unlike after a held burst, where it keeps
  // its value.
  EXPECT_EQ(ps_.weaponHands[0].shotCount, 0);
}

TEST_F(WeaponStateTest, AThreeRoundBurstHeldFiresThreeThenCoolsDownAndWaitsForRelease) {
  WeaponDefBuilder& b = weapon_("burst").burst3();
  // The fraction tells rounding from truncation: 99.6 must give a timer of 100, where cutting it
  // off would give 99.
  b.set<float>(WEAPON_FIELD_BURST_COOLDOWN, 99.6f);  // rounded to 100
  gun(b, 100, 30, 0);
  // The shots come on commands 1, 3 and 5. When the third shot's 100 ms are over on command 7, the
  // cool-down is loaded as a READY timer. It runs out on command 9 with the trigger still down, so
  // it stops at 1 just as for a semi-automatic.
  expectTraces({
      {FIRE, {WS_FIRING, 100, 0, 2, {EV_FIRE_WEAPON}}},
      {FIRE, {WS_FIRING, 50, 0, 2, {}}},
      {FIRE, {WS_FIRING, 100, 0, 2, {EV_FIRE_WEAPON}}},
      {FIRE, {WS_FIRING, 50, 0, 2, {}}},
      {FIRE, {WS_FIRING, 100, 0, 2, {EV_FIRE_WEAPON}}},
      {FIRE, {WS_FIRING, 50, 0, 2, {}}},
      {FIRE, {WS_READY, 100, 0, 0, {}}},  // the burst cool-down
      {FIRE, {WS_READY, 50, 0, 0, {}}},
      {FIRE, {WS_READY, 1, 0, 0, {}}},  // held: no new burst
      {FIRE, {WS_READY, 1, 0, 0, {}}},
  });
  // The count stays at 3 for as long as the trigger is held, which marks the burst as used up.
  EXPECT_EQ(ps_.weaponHands[0].shotCount, 3);
}

TEST_F(WeaponStateTest, PressingDuringABurstLatchesTheNextBurstWithoutARelease) {
  WeaponDefBuilder& b = weapon_("burst").burst3();
  b.set<float>(WEAPON_FIELD_BURST_COOLDOWN, 100.0f);
  gun(b, 100, 30, 0);
  // The commands match the held burst, except that the trigger is up for the second one. Pressing
  // it again on the third, with the burst still running, sets the latch in bit 0 of handFlags.
  command(FIRE);
  command(NONE);  // the burst goes on without the trigger
  EXPECT_EQ(command(FIRE).events, std::vector<uint32_t>{EV_FIRE_WEAPON});
  EXPECT_EQ(ps_.weaponHands[0].handFlags & 1, 1u) << "pressed again during the burst";
  command(FIRE);
  EXPECT_EQ(command(FIRE).events, std::vector<uint32_t>{EV_FIRE_WEAPON});
  command(FIRE);
  // The latch does not shorten the cool-down: the full 100 ms are still loaded after the third
  // shot.
  EXPECT_EQ(describe(command(FIRE)), describe({WS_READY, 100, 0, 0, {}}));
  command(FIRE);
  // This is the ninth command, the one on which a burst held without a latch stops at 1. With the
  // latch, the same held trigger fires, and the shot count starts again at 1.
  const Trace next = command(FIRE);
  EXPECT_EQ(describe(next), describe({WS_FIRING, 100, 0, 2, {EV_FIRE_WEAPON}})) << "the latched burst starts";
  EXPECT_EQ(ps_.weaponHands[0].handFlags & 1, 0u) << "a new pull clears the latch";
  EXPECT_EQ(ps_.weaponHands[0].shotCount, 1);
}

TEST_F(WeaponStateTest, FullAutoFiresEveryCommandAndItsShotCounterStopsAt31) {
  WeaponDefBuilder& b = weapon_("auto").fullAuto();
  b.set<float>(SHOT_COUNT_FLOAT, 1.0f);
  // A fire time equal to the command length lets each command fire, so 40 commands spend 40 of the
  // 100 rounds. The clip is far larger than that, which keeps the reload and empty-clip paths out
  // of the test.
  const uint32_t weapon = gun(b, 50, 100, 0);
  int32_t shots = 0;
  for (int32_t i = 0; i < 40; ++i) {
    const Trace t = command(FIRE);
    // Each event is counted as a shot, so an extra event of another kind would also make the total
    // differ from 40.
    shots += static_cast<int32_t>(t.events.size());
    EXPECT_EQ(ps_.weaponHands[0].shotCount, std::min(i + 1, WEAPON_MAX_SHOT_COUNT)) << i;
  }
  EXPECT_EQ(shots, 40);
  EXPECT_EQ(clip(weapon), 60);
}

TEST_F(WeaponStateTest, LettingGoOfAFullAutoEndsTheFiringWithItsEvent) {
  gun(weapon_("auto").fullAuto(), 100, 30, 0);
  // The end event does not come with the release on command 2. It waits until the shot's timer
  // runs out on command 3, and it is queued once.
  expectTraces({
      {FIRE, {WS_FIRING, 100, 0, 2, {EV_FIRE_WEAPON}}},
      {NONE, {WS_FIRING, 50, 0, 2, {}}},
      {NONE, {WS_READY, 0, 0, 0, {EV_FIRE_WEAPON_END}}},
      {NONE, {WS_READY, 0, 0, 0, {}}},
  });
}

TEST_F(WeaponStateTest, FullAutoWithoutTheShotCountFloatCountsNoShots) {
  const uint32_t weapon = gun(weapon_("auto").fullAuto(), 50, 100, 0);
  for (int32_t i = 0; i < 5; ++i) command(FIRE);
  EXPECT_EQ(ps_.weaponHands[0].shotCount, 0);
  EXPECT_EQ(clip(weapon), 95);
}

TEST_F(WeaponStateTest, ADoubleBarrelWithBothTriggersFiresOneShotOfBothBarrels) {
  const uint32_t weapon = gun(weapon_("db").doubleBarrel(), 100, 2, 0);
  // Both triggers go down in the same command, so the second barrel and the regular shot are
  // decided in one pass. The boost flag is what shows that the shot was a double one.
  const Trace t = command(FIRE | BUTTON_SECOND_FIRE);
  EXPECT_EQ(t.events, std::vector<uint32_t>{EV_FIRE_WEAPON}) << "one shot; the regular decision is at its limit";
  EXPECT_NE(ps_.weaponFlags & WF_KICK_PITCH_BOOST, 0u);
  EXPECT_NE(ps_.weaponFlags & WF_DOUBLE_BARREL_SECOND_HELD, 0u);
  EXPECT_EQ(ps_.weaponHands[0].shotCount, 1);
  EXPECT_EQ(clip(weapon), 1);

}

TEST_F(WeaponStateTest, ADoubleBarrelWithOneBarrelLeftFiresItAlone) {
  const uint32_t weapon = gun(weapon_("db").doubleBarrel(), 100, 1, 0);
  const Trace t = command(FIRE | BUTTON_SECOND_FIRE);
  // With a single round in the clip there is no boost, even though both triggers are down. The
  // round also empties the weapon, so EV_NOAMMO follows the fire event in the same command.
  EXPECT_EQ(t.events, (std::vector<uint32_t>{EV_FIRE_WEAPON, EV_NOAMMO}));
  EXPECT_EQ(ps_.weaponFlags & WF_KICK_PITCH_BOOST, 0u);
  EXPECT_EQ(clip(weapon), 0);
}

TEST_F(WeaponStateTest, ABoltActionRechambersAfterTheShotAndEjectsBrassAtItsActionPoint) {
  WeaponDefBuilder& b = weapon_("bolt").boltAction();
  // The action point is counted from the start of the rechamber and is carried in the delay timer.
  // It runs 100, 50, 0, and brass is ejected on the command that reaches 0, while the state's own
  // timer still has 200 of its 300 ms left.
  b.set<int32_t>(RECHAMBER_TIME, 300).set<int32_t>(RECHAMBER_ACTION, 100);
  gun(b, 100, 5, 0);
  expectTraces({
      {FIRE, {WS_FIRING, 100, 0, 2, {EV_FIRE_WEAPON}}},
      {NONE, {WS_FIRING, 50, 0, 2, {}}},
      {NONE, {WS_RECHAMBERING, 300, 100, 4, {EV_RECHAMBER_WEAPON}}},
      {NONE, {WS_RECHAMBERING, 250, 50, 4, {}}},
      {FIRE, {WS_RECHAMBERING, 200, 0, 4, {EV_EJECT_BRASS}}},  // no shot while the action works
      {FIRE, {WS_RECHAMBERING, 150, 0, 4, {}}},
      {NONE, {WS_RECHAMBERING, 100, 0, 4, {}}},
      {NONE, {WS_RECHAMBERING, 50, 0, 4, {}}},
      {NONE, {WS_READY, 0, 0, 0, {}}},
      {FIRE, {WS_FIRING, 100, 0, 2, {EV_FIRE_WEAPON}}},
  });
}

TEST_F(WeaponStateTest, TheAdsModeOneShotWaitsUntilTheSightsAreFullyUp) {
  WeaponDefBuilder& b = weapon_("scoped").fullAuto();
  // The wait is the part of the sight time still missing: (1 - 0.5) * 200 = 100 ms. When a wait
  // runs out with the sights still not up, it is computed again, (1 - 0.75) * 200 = 50 ms, and the
  // 300 ms fire time is loaded afresh. No round is spent until the shot itself.
  b.set<int32_t>(WEAPON_FIELD_ADS_MODE, 1).set<int32_t>(WEAPON_FIELD_ADS_TRANS_IN_TIME, 200);
  gun(b, 300, 10, 0);
  ps_.adsFraction = 0.5f;
  EXPECT_EQ(describe(command(FIRE)), describe({WS_FIRING, 300, 100, 0, {}})) << "half of the 200 ms sight time";
  // The tests set the sight fraction by hand, since only the weapon pass is run here.
  ps_.adsFraction = 0.75f;
  EXPECT_EQ(describe(command(FIRE)), describe({WS_FIRING, 250, 50, 0, {}}));
  EXPECT_EQ(describe(command(FIRE)), describe({WS_FIRING, 300, 50, 0, {}})) << "ran out: re-armed to the rest";
  ps_.adsFraction = 1.0f;
  EXPECT_EQ(describe(command(FIRE)), describe({WS_FIRING, 300, 0, 5, {EV_FIRE_WEAPON}}));
}

TEST_F(WeaponStateTest, AFireDelayShotFallsDueWhenTheDelayRunsOut) {
  WeaponDefBuilder& b = weapon_("delayed").single();
  b.set<int32_t>(FIRE_DELAY, 100);
  const uint32_t weapon = gun(b, 200, 10, 0);
  // The fire time is loaded twice: at the pull, and again when the delay reaches 0 and the shot
  // goes off. The pull therefore shows 200 and 150, then 200 again with the fire event, and the
  // round leaves the clip only then.
  expectTraces({
      {FIRE, {WS_FIRING, 200, 100, 0, {}}},
      {FIRE, {WS_FIRING, 150, 50, 0, {}}},
      {FIRE, {WS_FIRING, 200, 0, 2, {EV_FIRE_WEAPON}}},
      {FIRE, {WS_FIRING, 150, 0, 2, {}}},
  });
  EXPECT_EQ(clip(weapon), 9);
}

TEST_F(WeaponStateTest, AnEmptyClipWithoutStockPullsDryFor500Ms) {
  gun(weapon_("empty").fullAuto(), 100, 0, 0);
  expectTraces({
      {FIRE, {WS_READY, 500, 0, 0, {EV_NOAMMO_FIREATTEMPT}}},
      {FIRE, {WS_READY, 450, 0, 0, {}}},
  });
  // After two commands 450 ms are left. Eight more bring the timer to 50, so the eleventh command
  // is the first on which the held trigger can pull dry again.
  for (int32_t i = 0; i < 8; ++i) command(FIRE);
  EXPECT_EQ(command(FIRE).events, std::vector<uint32_t>{EV_NOAMMO_FIREATTEMPT}) << "the next pull 500 ms later";
}

TEST_F(WeaponStateTest, TheLastRoundQueuesTheLastShotAndOutOfAmmo) {
  WeaponDefBuilder& b = weapon_("last").single();
  // The last-shot time replaces the fire time for the round that empties the clip, so the timer
  // shows 400, not 100. The animation is 3 where an ordinary shot has 2.
  b.set<int32_t>(LAST_SHOT_TIME, 400);
  gun(b, 100, 1, 0);
  EXPECT_EQ(describe(command(FIRE)), describe({WS_FIRING, 400, 0, 3, {EV_FIRE_WEAPON_LASTSHOT, EV_NOAMMO}}));
}

TEST_F(WeaponStateTest, AnEmptyClipWithStockAsksForAReload) {
  gun(weapon_("reload").fullAuto(), 100, 0, 30);
  // The hook is a plain function pointer, so its lambda cannot capture and needs a static counter.
  // The counter is reset by an assignment because a static keeps its value if the test runs again
  // in the same process.
  static int32_t reloads;
  reloads = 0;
  BgWeaponStateHooks hooks{};
  // The hook only counts the request and changes no state, which is why the hand remains READY
  // with a timer of 0 after the pull.
  hooks.beginReload = [](Pmove*, int32_t) { ++reloads; };
  BG_SetWeaponStateHooks(&hooks);
  EXPECT_EQ(describe(command(FIRE)), describe({WS_READY, 0, 0, 0, {}}));
  EXPECT_EQ(reloads, 1);
}

TEST_F(WeaponStateTest, AChargeWeaponReleasedBeforeItsStartTimeDoesNotFire) {
  // The attachment holds a pointer to these settings, not the values, so they are static and stay
  // valid after the test body returns.
  static WeaponChargeSettings settings{};
  settings.startTime = 0.2f;
  settings.holdTime = 0.5f;
  settings.interval = 0.1f;
  settings.levels = 3;
  AttachmentBuilder& a = attachment("charger", 0);
  a.get()->chargeSettings = reinterpret_cast<uint32_t*>(&settings);
  add(a);
  WeaponDefBuilder& b = weapon_("charged").fullAuto();
  b.attachments({a.get()});
  // gun() is not used here because it would equip the plain weapon. The charge comes from the
  // attachment, so the weapon held must be the index that with() returns for the combination.
  b.set<int32_t>(FIRE_TIME, 100).set<int32_t>(WEAPON_FIELD_AMMO_PER_SHOT, 1);
  const uint32_t index = registerWeapon(b);
  const uint32_t weapon = with(index, {"charger"});
  equip(weapon, 10, 0);
  EXPECT_TRUE(command(FIRE).events.empty()) << "charging fires nothing";
  // The charge time is in ms while the settings are in seconds: 50 is short of the 200 ms start
  // time, so the release drops the charge and spends no round.
  EXPECT_EQ(ps_.chargeTime, 50);
  const Trace released = command(NONE);
  EXPECT_TRUE(released.events.empty());
  EXPECT_EQ(ps_.chargeTime, 0) << "released before the start time: the charge is cleared";
  EXPECT_EQ(clip(weapon), 10);
}

TEST_F(WeaponStateTest, AChargeWeaponReleasedAfterItsStartTimeFiresItsChargedRounds) {
  static WeaponChargeSettings settings{};
  settings.startTime = 0.1f;
  settings.holdTime = 0.5f;
  settings.interval = 0.1f;
  settings.levels = 3;
  AttachmentBuilder& a = attachment("charger", 0);
  a.get()->chargeSettings = reinterpret_cast<uint32_t*>(&settings);
  add(a);
  WeaponDefBuilder& b = weapon_("charged").single();
  b.attachments({a.get()});
  b.set<int32_t>(FIRE_TIME, 100).set<int32_t>(WEAPON_FIELD_AMMO_PER_SHOT, 1);
  const uint32_t weapon = with(registerWeapon(b), {"charger"});
  equip(weapon, 10, 0);
  // Eight commands of 50 ms charge for 400 ms, well past the 100 ms start time. Nothing may fire
  // while the trigger is down.
  for (int32_t i = 0; i < 8; ++i) EXPECT_TRUE(command(FIRE).events.empty()) << i;
  EXPECT_EQ(ps_.chargeTime, 400);
  // The charge has to be read before the release, because the shot sets it back to 0. The test
  // pins only its range, more than 1 and at most the 3 levels, and then checks that the shot costs
  // exactly that many rounds.
  const int32_t charged = BG_GetClipChargeForHand(&ps_, weapon, false, 0);
  ASSERT_GT(charged, 1) << "the charge grew in levels";
  EXPECT_LE(charged, 3);
  EXPECT_EQ(command(NONE).events, std::vector<uint32_t>{EV_FIRE_WEAPON}) << "the release fires";
  EXPECT_EQ(clip(weapon), 10 - charged);
  EXPECT_EQ(BG_GetClipChargeForHand(&ps_, weapon, false, 0), 0);
  command(NONE);
  EXPECT_EQ(ps_.chargeTime, 0) << "the pull is over: the charge is cleared";
  for (int32_t i = 0; i < 4; ++i) EXPECT_TRUE(command(NONE).events.empty()) << "one shot per charge";
}

// ---------------------------------------------------------------------------
// Timers, the finish table and the interruptible rule
// ---------------------------------------------------------------------------

TEST_F(WeaponStateTest, ARateMultiplierOfZeroEndsFiringWithFastFireInOneCommand) {
  gun(weapon_("fast").fullAuto(), 500, 10, 0);
  Dvar_SetFloatByName("perk_weapRateMultiplier", 0.0f);
  BG_SetPerk(&ps_, 2);
  // The timer is loaded unscaled; the multiplier changes how fast it runs down, not the value it
  // starts from.
  EXPECT_EQ(command(FIRE).time, 500);
  // One ms later the whole 500 ms state has run out and the next shot fires.
  const Trace t = command(FIRE, 1);
  EXPECT_EQ(t.events, std::vector<uint32_t>{EV_FIRE_WEAPON});
  // Without the perk the ms count as they are.
  BG_UnsetPerk(&ps_, 2);
  // The previous command fired and loaded 500 again, so one unscaled millisecond leaves 499.
  EXPECT_EQ(command(FIRE, 1).time, 499);
}

TEST_F(WeaponStateTest, APerkMultiplierScalesTheFiringTimer) {
  gun(weapon_("fast").fullAuto(), 500, 10, 0);
  Dvar_SetFloatByName("perk_weapRateMultiplier", 0.5f);
  BG_SetPerk(&ps_, 2);
  command(FIRE);
  EXPECT_EQ(command(FIRE, 50).time, 400) << "50 ms count as 100";
}

TEST_F(WeaponStateTest, TheInterruptibleNotetrackLetsTheRaiseBeCutAfterItsPoint) {
  WeaponDefBuilder& b = weapon_("raised").fullAuto();
  b.set<int32_t>(RAISE_TIME, 1000);
  gun(b, 100, 10, 0);
  // The note sits at 0.75 of the animation. With a raise of 1000 ms that is 750 ms in, or 250 ms
  // left, so 251 on the timer is still too early and 250 is the first value that may be cut.
  XAnimNotetrack note{ScrString_InternConst("interruptible"), 0.75f};
  XAnim anim{};
  anim.notify = &note;
  anim.notifyCount = 1;
  // The note is put in each animation table, so the result does not depend on which table the hand
  // reads.
  for (auto& table : ps_.weaponAnimTables) table[36] = &anim;  // the raise
  WeaponHandState& h = ps_.weaponHands[0];
  h.weaponState = WS_RAISING;
  h.weaponAnim = 18;
  struct Case {
    int32_t weaponTime;
    bool interruptible;
  };
  for (const Case c : {Case{300, false}, Case{251, false}, Case{250, true}, Case{100, true}}) {
    h.weaponTime = c.weaponTime;
    EXPECT_EQ(BG_WeaponAnimInterruptible(&ps_, 0, PMOVE_HANDLER_SERVER), c.interruptible) << c.weaponTime;
  }
  anim.notifyCount = 0;
  h.weaponTime = 100;
  EXPECT_FALSE(BG_WeaponAnimInterruptible(&ps_, 0, PMOVE_HANDLER_SERVER)) << "without the notetrack";

  // In the pass: once 250 ms are left the trigger cuts the raise short.
  anim.notifyCount = 1;
  // The first command takes the timer from 350 to 300, which is before the point, so the held
  // trigger is ignored. The second reaches 250 and fires in that same command, dropping the rest
  // of the raise.
  h.weaponTime = 350;
  EXPECT_EQ(describe(command(FIRE)), describe({WS_RAISING, 300, 0, 18, {}}));
  EXPECT_EQ(describe(command(FIRE)), describe({WS_FIRING, 100, 0, 2, {EV_FIRE_WEAPON}}));
}

TEST_F(WeaponStateTest, ADeadPlayersAnimationHoldsWhileTheStatesChange) {
  gun(weapon_("held").fullAuto(), 100, 10, 0);
  command(FIRE);
  // The raw value is kept, toggle bit included, because a change of the bit alone would already
  // restart the animation.
  const uint32_t anim = ps_.weaponHands[0].weaponAnim;
  ps_.pmType = PM_DEAD;
  ps_.weaponFlags |= WF_OFFHAND_IN_USE | WF_ALT_MODE;
  command(FIRE);
  EXPECT_EQ(ps_.weapon, 0u);
  EXPECT_EQ(ps_.weaponFlags & (WF_OFFHAND_IN_USE | WF_ALT_MODE), 0u);
  Pmove pm{};
  pm.ps = &ps_;
  // The call is made directly to show that state and timer are reset for a dead player while the
  // animation is left alone. PM_ResetWeaponState below must keep to the same rule.
  PM_Weapon_SetReady(&pm, 0);
  EXPECT_EQ(ps_.weaponHands[0].weaponState, WS_READY);
  EXPECT_EQ(ps_.weaponHands[0].weaponTime, 0);
  EXPECT_EQ(ps_.weaponHands[0].weaponAnim, anim) << "the animation keeps its value, toggle bit and all";
  PM_ResetWeaponState(&ps_, PMOVE_HANDLER_SERVER);
  EXPECT_EQ(ps_.weaponHands[0].weaponAnim, anim);
}

TEST_F(WeaponStateTest, SettingAnAnimationFlipsItsToggleBit) {
  // The hand starts with the bit clear, so the first call sets it and the second clears it. That
  // change is how the same animation number can be told to play again; the IfDifferent call leaves
  // the bit as it is when the number already matches.
  PM_Weapon_SetAnim(&ps_, 0, 5);
  EXPECT_EQ(ps_.weaponHands[0].weaponAnim, 5u | WEAPON_ANIM_TOGGLE);
  PM_Weapon_SetAnim(&ps_, 0, 5);
  EXPECT_EQ(ps_.weaponHands[0].weaponAnim, 5u) << "the same value restarts";
  PM_Weapon_SetAnimIfDifferent(&ps_, 0, 5);
  EXPECT_EQ(ps_.weaponHands[0].weaponAnim, 5u);
}

TEST_F(WeaponStateTest, StatesOfOtherModulesFinishThroughTheirHooksOrReturnToReady) {
  gun(weapon_("g").fullAuto(), 100, 10, 0);
  static int32_t finished;
  finished = 0;
  WeaponHandState& h = ps_.weaponHands[0];
  // The state is written straight into the hand with a timer equal to one command, so that a
  // single command runs it out.
  h.weaponState = WS_RELOADING;
  h.weaponTime = 50;
  command(NONE);
  EXPECT_EQ(h.weaponState, WS_READY) << "no reload module: ready when it runs out";
  BgWeaponStateHooks hooks{};
  hooks.finish[WS_RELOADING] = [](Pmove*, PmoveLocals*, bool, int32_t) {
    ++finished;
    // After a finish hook that returns true the machine does not set READY itself. A hook that
    // changes nothing therefore leaves the hand in its old state.
    return true;
  };
  BG_SetWeaponStateHooks(&hooks);
  h.weaponState = WS_RELOADING;
  h.weaponTime = 50;
  command(NONE);
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(h.weaponState, WS_RELOADING) << "the hook owns what follows";
  // Loops without a timer stay until their checks move them.
  for (uint32_t loop : {WS_SPRINT_LOOP, WS_SCRIPT_HOLD_LOOP}) {
    h.weaponState = loop;
    h.weaponTime = 0;
    command(FIRE);
    EXPECT_EQ(h.weaponState, loop);
  }
  // The slide and slam loops last as long as the slide or the slam.
  struct LoopCase {
    uint32_t state;
    bool running;
  };
  for (const LoopCase c : {LoopCase{WS_SLIDE_LOOP, true}, LoopCase{WS_SLIDE_LOOP, false}, LoopCase{WS_SLAM_LOOP, true},
                           LoopCase{WS_SLAM_LOOP, false}}) {
    h.weaponState = c.state;
    h.weaponTime = 0;
    // Each running case sets only the flag of its own loop, and the other cases clear both, so a
    // loop cannot be kept alive by the other one's flag.
    ps_.pmFlags = c.running && c.state == WS_SLIDE_LOOP ? PMF_SLIDE : 0;
    ps_.highJumpFlags = c.running && c.state == WS_SLAM_LOOP ? 16 : 0;
    command(NONE);
    EXPECT_EQ(h.weaponState, c.running ? c.state : WS_READY) << c.state << " " << c.running;
  }
  ps_.pmFlags = 0;
  ps_.highJumpFlags = 0;
  h.weaponState = 42;  // names no state: no finish, so the trigger fires
  h.weaponTime = 0;
  EXPECT_EQ(command(FIRE).events, std::vector<uint32_t>{EV_FIRE_WEAPON});
}

TEST_F(WeaponStateTest, ADualWieldedWeaponFiresEachHandFromItsCrossedTrigger) {
  WeaponDefBuilder& b = weapon_("pistols").single();
  b.set<int32_t>(FIRE_TIME + 300, 100);  // the dual-wield column
  const uint32_t weapon = gun(b, 100, 6, 0);
  // Each hand has its own clip, and equip() filled only hand 0.
  BG_SetClipAmmoForWeapon(&ps_, weapon, false, 6, 1);
  ps_.heldWeaponStates[0].dualUse = 1;
  ps_.dualWieldActive = 1;
  EXPECT_EQ(command(FIRE).events, std::vector<uint32_t>{EV_FIRE_WEAPON_LEFT}) << "attack is the left hand's";
  EXPECT_EQ(ps_.weaponHands[1].weaponState, WS_FIRING);
  EXPECT_EQ(ps_.weaponHands[0].weaponState, WS_READY);
  // Two commands without buttons let the 100 ms shot run out and release the trigger, which a
  // semi-automatic needs before it fires again.
  command(NONE);
  command(NONE);
  EXPECT_EQ(command(BUTTON_SECOND_FIRE).events, std::vector<uint32_t>{EV_FIRE_WEAPON});
  // Each hand has paid for its own shot, 6 to 5. This is checked before the swapped shot below,
  // which fires hand 0 a second time.
  EXPECT_EQ(clip(weapon, 0), 5);
  EXPECT_EQ(clip(weapon, 1), 5);
  // The swap button restores the plain mapping.
  command(NONE);
  command(NONE);
  EXPECT_EQ(command(FIRE | BUTTON_SWAPPED_TRIGGERS).events, std::vector<uint32_t>{EV_FIRE_WEAPON});
}

TEST_F(WeaponStateTest, AScriptedAnimationPlaysAndOnlyTheServerEndsIt) {
  gun(weapon_("g").fullAuto(), 100, 10, 0);
  BgWeaponStateHooks hooks{};
  hooks.scriptedAnimLength = [](const PlayerState*) { return 100; };
  BG_SetWeaponStateHooks(&hooks);
  ps_.scriptedAnimIndex = 3;
  EXPECT_EQ(describe(command(FIRE)), describe({WS_SCRIPTED_ANIM, 150, 0, 78, {}})) << "its length plus 50 ms";
  // The timer goes 150, 100, 50 and ends on the fourth command. The trigger is down throughout,
  // yet the state plays on to its end.
  for (int32_t i = 0; i < 2; ++i) EXPECT_EQ(command(FIRE).state, WS_SCRIPTED_ANIM);
  EXPECT_EQ(command(FIRE).state, WS_READY);
  EXPECT_EQ(ps_.scriptedAnimIndex, 0);

  // The client's prediction leaves the end to the server.
  Pmove pm{};
  pm.ps = &ps_;
  pm.handler = PMOVE_HANDLER_CLIENT;
  pm.cmd.weapon = ps_.weapon;
  PmoveLocals pml{};
  // At 200 ms one pass is longer than the whole 150 ms state. The first pass starts the animation
  // and the second runs past its end, where the server would have returned to READY and cleared
  // the index.
  pml.msec = 200;
  ps_.scriptedAnimIndex = 3;
  PM_Weapon(&pm, &pml);
  ASSERT_EQ(ps_.weaponHands[0].weaponState, WS_SCRIPTED_ANIM);
  PM_Weapon(&pm, &pml);
  EXPECT_EQ(ps_.weaponHands[0].weaponState, WS_SCRIPTED_ANIM);
  EXPECT_EQ(ps_.scriptedAnimIndex, 3);
}

TEST_F(WeaponStateTest, AHitReactionRequestIsTakenUnlessTheHandIsBusy) {
  gun(weapon_("g").fullAuto(), 100, 10, 0);
  static int32_t reactions;
  reactions = 0;
  BgWeaponStateHooks hooks{};
  hooks.steps[WSTEP_HIT_REACT] = [](Pmove*, PmoveLocals*, int32_t) {
    ++reactions;
    // Returning false tells the machine that the step did not take over the command, so the hook
    // only counts and the pass goes on.
    return false;
  };
  BG_SetWeaponStateHooks(&hooks);
  for (const uint32_t s : {WS_READY, WS_RELOADING, WS_SPRINT_LOOP, WS_OFFHAND_HOLD}) {
    ps_.weaponHands[0].weaponState = s;
    // With 500 ms on the timer, a 50 ms command cannot finish the state under test before the
    // request is looked at.
    ps_.weaponHands[0].weaponTime = 500;
    ps_.weaponFlags |= WF_HIT_REACT_REQUESTED;
    command(NONE);
    // The request is used up in all four states, including the two that block the reaction, so it
    // does not wait for a later command.
    EXPECT_EQ(ps_.weaponFlags & WF_HIT_REACT_REQUESTED, 0u) << s;
  }
  EXPECT_EQ(reactions, 2) << "ready and sprinting react; reloading and offhand block it";
}

TEST_F(WeaponStateTest, CrawlingNeedsBothHandsReadyOrFreeOfBusyStates) {
  Pmove pm{};
  pm.ps = &ps_;
  struct Case {
    uint32_t hand0, hand1;
    bool allowed;
    uint32_t hand0After;
  };
  // Reloading and rechambering permit the crawl and are left running, while firing or an offhand
  // in either hand refuses it. The sprint loop is the one case whose state changes: it is put back
  // to READY as part of permitting the crawl.
  for (const Case c : {Case{WS_READY, WS_READY, true, WS_READY}, Case{WS_RELOADING, WS_RECHAMBERING, true, WS_RELOADING},
                       Case{WS_FIRING, WS_READY, false, WS_FIRING}, Case{WS_READY, WS_OFFHAND_HOLD, false, WS_READY},
                       Case{WS_SPRINT_LOOP, WS_READY, true, WS_READY}}) {
    ps_.weaponHands[0].weaponState = c.hand0;
    ps_.weaponHands[1].weaponState = c.hand1;
    EXPECT_EQ(PM_Weapon_AllowCrawl(&pm), c.allowed) << c.hand0 << " " << c.hand1;
    EXPECT_EQ(ps_.weaponHands[0].weaponState, c.hand0After);
  }
}

TEST_F(WeaponStateTest, FrozenTimersDoNotRun) {
  gun(weapon_("f").fullAuto(), 100, 10, 0);
  command(FIRE);
  ps_.weaponFlags |= WF_TIMERS_FROZEN;
  EXPECT_EQ(command(FIRE).time, 100);
}

TEST_F(WeaponStateTest, DisabledFiringOrAFrozenPlayerFiresNothing) {
  gun(weapon_("d").fullAuto(), 100, 10, 0);
  ps_.weaponFlags |= WF_FIRING_DISABLED;
  ps_.grenadeTimeLeft = 300;
  EXPECT_TRUE(command(FIRE).events.empty());
  EXPECT_EQ(ps_.grenadeTimeLeft, 0);
  // Clearing the weapon flags leaves the frozen player as the only reason for the second command
  // not to fire.
  ps_.weaponFlags = 0;
  ps_.pmFlags |= PMF_FROZEN;
  EXPECT_TRUE(command(FIRE).events.empty());
}

// ---------------------------------------------------------------------------
// Heat
// ---------------------------------------------------------------------------

class WeaponHeatTest : public WeaponStateTest {
 protected:
  // The defaults give a weapon that can vent but has no recovery split, so its penalty does not
  // end by itself. A vent rate of 0 turns venting off. The 250 ms fire time matches the commands
  // of the overheating test, and 1000 rounds keep ammunition out of it.
  uint32_t hot(int32_t ventStart = 200, float ventCoolRate = 1.0f, int32_t recoverSplit = 0) {
    WeaponDefBuilder& b = weapon_("hot").heat();
    b.set<float>(WEAPON_FIELD_OVERHEAT_PENALTY, 3.0f)
        .set<float>(WEAPON_FIELD_VENT_COOL_RATE, ventCoolRate)
        .set<int32_t>(VENT_START_TIME, ventStart)
        .set<int32_t>(VENT_END_TIME, 300)
        .set<int32_t>(VENT_END_SPLIT, 100)
        .set<int32_t>(RECOVER_TIME, 800)
        .set<int32_t>(RECOVER_SPLIT, recoverSplit);
    return gun(b, 250, 1000, 0);
  }
  HeldWeaponState& record() { return ps_.heldWeaponStates[0]; }
};

TEST_F(WeaponHeatTest, FiringAtHalfARatePerSecondOverheatsAfterTwoSecondsOnce) {
  hot();
  int32_t overheats = 0;
  int32_t firstAt = -1;
  // Heat grows by 0.5 * 0.25 = 0.125 a command and reaches 1 on the eighth. The last four commands
  // only cool: 4 * 0.25 s at 0.25 a second brings the heat to 0.75, and the 3000 ms penalty falls
  // to 2000.
  for (int32_t i = 0; i < 12; ++i) {
    for (uint32_t e : command(FIRE, 250).events)
      if (e == EV_SV_OVERHEAT_WEAPON) {
        ++overheats;
        if (firstAt < 0) firstAt = i + 1;
      }
  }
  EXPECT_EQ(firstAt, 8) << "8 commands of 250 ms";
  EXPECT_EQ(overheats, 1);
  EXPECT_EQ(record().heat, 0.0f + 1.0f - 4 * 250 * 0.001f * 0.25f) << "cooling while overheated";
  EXPECT_EQ(record().overheatPenaltyTime, 3000 - 4 * 250);
  EXPECT_EQ(ps_.weaponHands[0].weaponState, WS_READY) << "an overheated weapon does not fire";
}

TEST_F(WeaponHeatTest, ThePenaltyWaitsAtOneUntilTheRecoverySplit) {
  hot();
  record().heat = 1.0f;
  record().overheatPenaltyTime = 100;
  command(NONE, 250);
  // 250 ms against the 100 left would go below zero, but the timer stops at 1.
  EXPECT_EQ(record().overheatPenaltyTime, 1);
  command(NONE, 250);
  EXPECT_EQ(record().overheatPenaltyTime, 1) << "no recovery split: it stays";
  // The heat itself has been cooling for two commands by now, so it is the remaining penalty that
  // keeps the weapon overheated.
  EXPECT_TRUE(BG_IsWeaponOverheated(&ps_));
}

TEST_F(WeaponHeatTest, TheRecoveryAnimationEndsThePenaltyAtItsSplit) {
  hot(200, 1.0f, 500);
  record().heat = 1.0f;
  record().overheatPenaltyTime = 600;
  EXPECT_EQ(command(NONE, 50).state, WS_READY);
  // The split is compared before the penalty runs down in the same command. This one compares 550
  // and leaves 450, so only the next finds a value below 500 and starts the recovery.
  EXPECT_EQ(command(NONE, 100).state, WS_READY) << "550 left when asked: not yet below the split";
  const Trace start = command(NONE, 100);
  EXPECT_EQ(describe(start), describe({WS_OVERHEAT_RECOVER, 500, 0, 77, {}}));
  for (int32_t i = 0; i < 4; ++i) command(NONE, 100);
  // Over the start command and these four the penalty goes 350, 250, 150, 50 and then stops at 1.
  // Only the change to the recovery's second state sets it to 0.
  EXPECT_EQ(record().overheatPenaltyTime, 1);
  const Trace end = command(NONE, 100);
  EXPECT_EQ(describe(end), describe({WS_OVERHEAT_RECOVER_END, 300, 0, 77, {}}));
  EXPECT_EQ(record().overheatPenaltyTime, 0);
  for (int32_t i = 0; i < 3; ++i) command(NONE, 100);
  EXPECT_EQ(ps_.weaponHands[0].weaponState, WS_READY);
}

TEST_F(WeaponHeatTest, HeldWeaponsThatAreNotCurrentCool) {
  hot();
  const uint32_t other = ps_.weapon;
  WeaponDefBuilder& b = weapon_("cold").fullAuto();
  const uint32_t current = registerWeapon(b);
  ps_.heldWeapons[1] = current;
  ps_.weapon = current;
  BG_SetClipAmmoForWeapon(&ps_, current, false, 10, 0);
  record().heat = 0.5f;
  // The held trigger belongs to the weapon in slot 1. The one in slot 0 cools for half a second at
  // 0.25 a second, from 0.5 to 0.375.
  command(FIRE, 500);
  EXPECT_EQ(record().heat, 0.5f - 0.5f * 0.25f);
  EXPECT_EQ(ps_.heldWeapons[0], other);
}

TEST_F(WeaponHeatTest, VentingRunsUntilTheHeatIsGoneThenPlaysTheVentEnd) {
  hot();
  record().heat = 0.5f;
  // The reload button is pressed for this one command only; the venting goes on without it. The
  // 200 ms start animation runs out on the third command, and the state then lasts until the heat
  // is gone.
  EXPECT_EQ(describe(command(BUTTON_RELOAD, 125)), describe({WS_VENTING, 200, 0, 75, {}}));
  command(NONE, 125);
  command(NONE, 125);
  EXPECT_NE(ps_.weaponFlags & WF_VENTING_HEAT, 0u) << "the start animation ran out";
  EXPECT_EQ(ps_.weaponHands[0].weaponState, WS_VENTING);
  command(NONE, 125);  // 1 heat per second while venting
  // Four commands of 125 ms at 1 heat per second remove the whole 0.5.
  EXPECT_EQ(record().heat, 0.0f);
  EXPECT_EQ(describe(command(NONE, 125)), describe({WS_VENT_END, 100, 0, 76, {}}));
  // The 100 ms state ends inside a 125 ms command, and the 25 ms left over are not taken from the
  // tail, which starts with its full 200.
  EXPECT_EQ(describe(command(NONE, 125)), describe({WS_VENT_END_TAIL, 200, 0, 76, {}}));
  EXPECT_EQ(ps_.weaponFlags & WF_VENTING_HEAT, 0u);
  command(NONE, 125);
  EXPECT_EQ(command(NONE, 125).state, WS_READY);
}

TEST_F(WeaponHeatTest, AWeaponWithoutAVentRateNeverVents) {
  hot(200, 0.0f);
  record().heat = 0.5f;
  EXPECT_EQ(command(BUTTON_RELOAD, 100).state, WS_READY);
  EXPECT_EQ(command(BUTTON_USE_RELOAD, 100).state, WS_READY);
  EXPECT_EQ(ps_.weaponFlags & WF_VENTING_HEAT, 0u);
}

TEST_F(WeaponHeatTest, MeleeRaiseDropOrOffhandCancelsVenting) {
  hot();
  Pmove pm{};
  pm.ps = &ps_;
  for (uint32_t s : {WS_RAISING, WS_DROPPING, WS_MELEE, WS_OFFHAND_HOLD}) {
    // The flag is set again for each state because the check before has just cleared it.
    ps_.weaponFlags |= WF_VENTING_HEAT;
    ps_.weaponHands[0].weaponState = s;
    PM_Weapon_CheckVent(&pm);
    EXPECT_EQ(ps_.weaponFlags & WF_VENTING_HEAT, 0u) << s;
  }
  ps_.weaponFlags |= WF_VENTING_HEAT;
  ps_.weaponHands[0].weaponState = WS_SPRINT_LOOP;
  PM_Weapon_CheckVent(&pm);
  EXPECT_NE(ps_.weaponFlags & WF_VENTING_HEAT, 0u) << "sprinting keeps it";
}

TEST_F(WeaponHeatTest, EntitySpinAndHeatFractions) {
  WeaponDefBuilder& b = weapon_("turret").heat();
  b.set<float>(SPIN_UP_TIME, 0.0f).set<float>(SPIN_DOWN_TIME, 0.0f);
  const uint32_t weapon = registerWeapon(b);
  const WeaponDef* def = BG_GetWeaponDef(weapon, false);
  WeaponHeatSpinRecord r{};
  r.spinStartTime = 1000;
  // Stored fractions are 16-bit, with 65535 standing for 1.0. A value near one half makes sure
  // that a missing spin time overrides the stored fraction instead of adding to it.
  r.spinFraction = 32768;
  r.spinning = 1;
  EXPECT_EQ(BG_GetWeaponSpinFraction(def, &r, 500), 1.0f) << "no spin-up time: full at once";
  r.spinning = 0;
  EXPECT_EQ(BG_GetWeaponSpinFraction(def, &r, 5000), 0.0f) << "no spin-down time: stopped at once";

  WeaponDefBuilder& slow = weapon_("slow").heat();
  slow.set<float>(SPIN_UP_TIME, 2.0f).set<float>(SPIN_DOWN_TIME, 1.0f);
  const WeaponDef* slowDef = BG_GetWeaponDef(registerWeapon(slow), false);
  r.spinFraction = 0;
  r.spinning = 1;
  // One second after the start at 1000, with two seconds to full speed, gives 0.5. A time before
  // the start, as in the next check, adds nothing to the stored 0.
  EXPECT_FLOAT_EQ(BG_GetWeaponSpinFraction(slowDef, &r, 2000), 0.5f);
  EXPECT_EQ(BG_GetWeaponSpinFraction(slowDef, &r, 900), 0.0f);
  r.spinFraction = 65535;
  r.spinning = 0;
  // Spinning down starts from the stored 1.0 and loses 250 ms of a one-second spin-down, which
  // leaves 0.75.
  EXPECT_NEAR(BG_GetWeaponSpinFraction(slowDef, &r, 1250), 0.75f, 1e-5f);

  r.heatStartTime = 1000;
  r.heatFraction = 0;
  r.heating = 1;
  float penalty = 0.0f;
  // 1000 ms at 0.5 heat a second give 0.5, and the penalty is returned through the last argument.
  // That argument may be null, as in the next check, where 8 seconds would give 4 and the result
  // is limited to 1.
  EXPECT_FLOAT_EQ(BG_GetWeaponHeatFraction(weapon, false, &r, 2000, &penalty), 0.5f);
  EXPECT_EQ(penalty, 2.0f);
  EXPECT_EQ(BG_GetWeaponHeatFraction(weapon, false, &r, 9000, nullptr), 1.0f);
  r.heating = 0;
  r.heatFraction = 65535;
  // Two seconds of cooling at 0.25 a second take the stored 1.0 down to 0.5.
  EXPECT_NEAR(BG_GetWeaponHeatFraction(weapon, false, &r, 3000, nullptr), 0.5f, 1e-5f);
}

}  // namespace
