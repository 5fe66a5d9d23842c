// Aiming down the sights, breath, sway time and the hip spread, command by
// command: the flag as the movement frame sets it each slice, then the
// state machine's pass with the hooks the server game installed at its
// start (aim fraction, breath, sway time, ADS mode toggle).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bg_weapon_combat_env.h"
#include "bgame/bg_ammo.h"
#include "bgame/bg_events.h"
#include "bgame/bg_perks.h"
#include "bgame/bg_weapon_ads.h"
#include "bgame/bg_weapon_spread.h"
#include "bgame/bg_weapon_states.h"

namespace {

// Drives weapon aiming one command at a time on the fixture's player state and compares exact
// fractions, flags and timers. Each command carries the one before it along, which is how a new
// press is told from a held button. Tests of a single rule skip that path and call the permission
// check, fraction or sway function directly on state set by hand. The spread tests reuse the same
// rifle and player but run only the spread update. A weapon has to be equipped first, because the
// expected numbers come from its fields.
constexpr uint32_t ADS = BUTTON_ADS;
// A bit of eFlags, not of the buttons; it puts the player on a turret.
constexpr uint32_t MOUNTED = 0x1000;

class AdsTest : public WeaponCombatTest {
 protected:
  void SetUp() override {
    WeaponCombatTest::SetUp();
    ps_.groundEntityNum = static_cast<uint16_t>(ENTITYNUM_WORLD);
    ps_.breathSwayScale = 1.0f;
  }

  // A rifle aimed in 200 ms (100 ms from a sprint), lowered in 100 ms.
  WeaponDefBuilder& rifle(const char* name) {
    // Returns the builder, so a test can chain more fields before equip() registers it. At 50 ms a
    // command the fraction rises by 50 / 200 = 0.25, or 50 / 100 = 0.5 from a sprint, and falls by
    // 0.5.
    return weapon(name)
        .fullAuto()
        .set<uint8_t>(WEAPON_FIELD_HAS_ADS_SWAY, 1)
        .set<int32_t>(WEAPON_FIELD_ADS_TRANS_IN_TIME, 200)
        .set<int32_t>(WEAPON_FIELD_ADS_TRANS_IN_TIME_ALT, 100)
        .set<int32_t>(WEAPON_FIELD_ADS_TRANS_OUT_TIME, 100);
  }
  uint32_t equip(WeaponDefBuilder& b) {
    const uint32_t w = registerWeapon(b);
    hold(w);
    // A loaded clip keeps the rules for empty weapons out of tests that don't ask for them.
    BG_SetClipAmmoForWeapon(&ps_, w, false, 30, 0);
    return w;
  }

  // One 50 ms command: the slice's ADS flag, then the weapon pass.
  void command(uint32_t buttons, int8_t forward = 0, int8_t right = 0, int32_t msec = 50) {
    Pmove pm{};
    pm.ps = &ps_;
    pm.handler = PMOVE_HANDLER_SERVER;
    // Without the previous command every held button would look newly pressed, and the toggle,
    // sprint and crawl tests depend on the difference.
    pm.oldcmd = last_;
    pm.cmd.buttons = buttons;
    // The command names the weapon already held, so it does not ask for a switch.
    pm.cmd.weapon = ps_.weapon;
    pm.cmd.forwardMove = forward;
    pm.cmd.rightMove = right;
    time_ += msec;
    pm.cmd.serverTime = time_;
    PmoveLocals pml{};
    pml.msec = msec;
    // The same slice in seconds; it has to agree with msec, and the server time advances by the
    // same amount.
    pml.frametime = static_cast<float>(msec) * 0.001f;
    // The flag goes first because the pass moves the fraction by it. The other way round, each
    // command would act on the flag of the one before.
    PM_Weapon_UpdateAdsFlag(&pm);
    PM_Weapon(&pm, &pml);
    last_ = pm.cmd;
  }
  // One sample after each command, so the first element already includes one step. Tests also call
  // it just to reach full aim: four commands of 0.25.
  std::vector<float> fractions(uint32_t buttons, int count) {
    std::vector<float> out;
    for (int i = 0; i < count; ++i) {
      command(buttons);
      out.push_back(ps_.adsFraction);
    }
    return out;
  }
  // The flag answers at once, while the fraction takes several commands to follow it.
  bool aiming() const { return (ps_.pmFlags & PMF_ADS) != 0; }

  // Starts with no buttons, so whatever the first command holds counts as a new press.
  UserCmd last_{};
  int32_t time_ = 1000;
};

TEST_F(AdsTest, TheServerGameInstallsTheAimingSteps) {
  // Looks at the table itself, so a missing step shows here by its index and not just as a wrong
  // fraction further down.
  const BgWeaponStateHooks& hooks = BG_GetWeaponStateHooks();
  for (WeaponStep step : {WSTEP_MOUNTED_ADS, WSTEP_ADS_FRACTION, WSTEP_BREATH, WSTEP_SWAY_TIME, WSTEP_ADS_MODE_TOGGLE})
    EXPECT_NE(hooks.steps[step], nullptr) << step;
}

TEST_F(AdsTest, AWeaponWithoutAdsSwayNeverAims) {
  // An aim time is given on purpose, leaving the absent sway field as the reason for not aiming.
  equip(weapon("hipfire").fullAuto().set<int32_t>(WEAPON_FIELD_ADS_TRANS_IN_TIME, 200));
  ps_.adsFraction = 0.5f;  // whatever was left
  for (float f : fractions(ADS, 8)) EXPECT_EQ(f, 0.0f);
  EXPECT_FALSE(aiming());
}

TEST_F(AdsTest, AimingRisesAtTheInRateAndFallsAtTheOutRate) {
  equip(rifle("rifle"));
  // Quarters and halves are exact in binary floating point, so equality is fair here. The repeated
  // 1 and 0 at the ends show the clamps.
  EXPECT_EQ(fractions(ADS, 5), (std::vector<float>{0.25f, 0.5f, 0.75f, 1.0f, 1.0f}));
  EXPECT_TRUE(aiming());
  EXPECT_EQ(fractions(0, 3), (std::vector<float>{0.5f, 0.0f, 0.0f}));
  EXPECT_EQ(ps_.adsFractionPrev, 0.0f);
}

TEST_F(AdsTest, MountedTheTurretTimeRules) {
  // No ADS sway needed on a turret; 250 ms at 50 ms a command.
  equip(weapon("mg").fullAuto());
  ps_.eFlags |= MOUNTED;
  // Each command adds 50 / 250 = 0.2, which has no exact float, so the steps on the way are
  // compared loosely and only the clamped end exactly.
  const std::vector<float> up = fractions(ADS, 6);
  EXPECT_LT(up[3], 1.0f);
  EXPECT_EQ(up[4], 1.0f) << "full aim in the fifth command";
  EXPECT_EQ(up[5], 1.0f);
  EXPECT_NEAR(up[0], 0.2f, 1e-6f);
  command(0);
  EXPECT_NEAR(ps_.adsFraction, 0.8f, 1e-6f);

  // With a time of 0 there is no rate to step by, and one command covers the whole range in either
  // direction.
  Dvar_SetFloatByName("turret_adsTime", 0.0f);
  command(0);
  EXPECT_EQ(ps_.adsFraction, 0.0f) << "no turret time: the sights jump";
  command(ADS);
  EXPECT_EQ(ps_.adsFraction, 1.0f);

  // The aim button stays down, so the dvar alone takes the aim away. The turret time is still 0,
  // which lets the fraction drop in one command.
  Dvar_SetBoolByName("turret_adsEnabled", false);
  command(ADS);
  EXPECT_FALSE(aiming());
  EXPECT_EQ(ps_.adsFraction, 0.0f);
}

TEST_F(AdsTest, TheHoldButtonKeepsTheSightsUpFor100Ms) {
  equip(rifle("rifle"));
  fractions(ADS, 4);
  ASSERT_EQ(ps_.adsFraction, 1.0f);
  // Let go of the aim button with the hold button down.
  EXPECT_EQ(fractions(BUTTON_ADS_HOLD, 4), (std::vector<float>{1.0f, 1.0f, 0.5f, 0.0f}));
  // Back at 0 once the hold has run out, so the second aim starts with none left over.
  EXPECT_EQ(ps_.adsHoldEndTime, 0);

  // Without the hold button the sights come down at once.
  fractions(ADS, 4);
  EXPECT_EQ(fractions(0, 1), (std::vector<float>{0.5f}));
}

TEST_F(AdsTest, ABreathRunsOutAfter4500MsAndRecoversBeforeTheNext) {
  equip(rifle("scoped").set<uint8_t>(WEAPON_FIELD_ADS_FLAG_C, 1));
  fractions(ADS, 4);
  ASSERT_EQ(ps_.adsFraction, 1.0f);
  const uint32_t hold = ADS | BUTTON_HOLD_BREATH;
  // 90 commands of 50 ms reach exactly 4500 ms, and the last of them still holds the breath.
  for (int i = 1; i <= 90; ++i) {
    command(hold);
    ASSERT_TRUE(ps_.weaponFlags & WF_BREATH_HELD) << i;
    ASSERT_EQ(ps_.breathHoldTime, 50 * i);
  }
  EXPECT_LT(ps_.breathSwayScale, 0.01f) << "held breath steadies the sway";
  command(hold);  // 4550 ms: out of breath
  EXPECT_FALSE(ps_.weaponFlags & WF_BREATH_HELD);
  // Running out sets the timer to the limit plus a second, 4500 + 1000, and from there it counts
  // down.
  EXPECT_EQ(ps_.breathHoldTime, 5500);
  // Still holding the button: no new breath until the time is back to 0.
  for (int i = 1; i <= 110; ++i) {
    command(hold);
    ASSERT_FALSE(ps_.weaponFlags & WF_BREATH_HELD) << i;
    ASSERT_EQ(ps_.breathHoldTime, 5500 - 50 * i);
  }
  EXPECT_GT(ps_.breathSwayScale, 1.0f) << "out of breath the sway grows";
  // The button was never released: the new breath starts from holding alone, as soon as the timer
  // has reached 0.
  command(hold);
  EXPECT_TRUE(ps_.weaponFlags & WF_BREATH_HELD);
  EXPECT_EQ(ps_.breathHoldTime, 50);
}

TEST_F(AdsTest, TheBreathPerksLengthenTheBreath) {
  equip(rifle("scoped").set<uint8_t>(WEAPON_FIELD_ADS_FLAG_C, 1));
  BG_SetPerk(&ps_, 3);  // perk_extraBreath: 5 s more
  fractions(ADS, 4);
  // The limit is now 4500 + 5000 = 9500 ms, or 190 commands. One more runs out and sets the timer
  // to 9500 + 1000.
  for (int i = 0; i < 190; ++i) command(ADS | BUTTON_HOLD_BREATH);
  EXPECT_EQ(ps_.breathHoldTime, 9500);
  EXPECT_TRUE(ps_.weaponFlags & WF_BREATH_HELD);
  command(ADS | BUTTON_HOLD_BREATH);
  EXPECT_EQ(ps_.breathHoldTime, 10500);
}

TEST_F(AdsTest, AimingFromASprintTakesTheAlternateInTimeUntilReleased) {
  equip(rifle("rifle"));
  ps_.pmFlags |= PMF_SPRINT;
  command(ADS);
  EXPECT_TRUE(ps_.weaponFlags & WF_ADS_IN_ALT);
  EXPECT_EQ(ps_.adsFraction, 0.5f) << "100 ms in time";
  // Cleared by hand, since command() runs only the weapon side of a frame. The alternate time has
  // to outlast the sprint that chose it.
  ps_.pmFlags &= ~PMF_SPRINT;
  command(ADS);
  EXPECT_TRUE(ps_.weaponFlags & WF_ADS_IN_ALT) << "kept while the aim goes on";
  command(0);
  EXPECT_FALSE(ps_.weaponFlags & WF_ADS_IN_ALT);
}

TEST_F(AdsTest, AProneCrawlUnderAHeldButtonDoesNotAim) {
  equip(rifle("rifle"));
  ps_.pmFlags |= PMF_PRONE;
  // Starts the crawl without the button, so that the next command is a true press.
  command(0, 127);
  command(ADS, 127);  // a new press while crawling aims and blocks the crawl
  EXPECT_TRUE(aiming());
  EXPECT_TRUE(ps_.pmFlags & PMF_PRONE_MOVE_BLOCKED);
  // Lifts the block by hand. The button is in the previous command by now, so the next one is a
  // hold and gets the opposite answer.
  ps_.pmFlags &= ~PMF_PRONE_MOVE_BLOCKED;
  command(ADS, 127);  // held while crawling on
  EXPECT_FALSE(aiming());
  EXPECT_FALSE(ps_.pmFlags & PMF_PRONE_MOVE_BLOCKED);
  // Still the same hold: stopping is enough to aim again, with no new press.
  command(ADS, 0);  // stopped
  EXPECT_TRUE(aiming());
  EXPECT_TRUE(ps_.pmFlags & PMF_PRONE_MOVE_BLOCKED);
}

TEST_F(AdsTest, TheRefusalsOfAiming) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas below capture nothing.
    void (*setUp)(PlayerState* ps);
  };
  const Case cases[] = {
      {"noclip", [](PlayerState* ps) { ps->pmType = PM_NOCLIP; }},
      {"dead", [](PlayerState* ps) { ps->pmType = PM_DEAD; }},
      {"dodging", [](PlayerState* ps) { ps->dodgeFlags = 1; }},
      {"mantling", [](PlayerState* ps) { ps->pmFlags |= PMF_MANTLE; }},
      {"a mantle waits for the aim to end", [](PlayerState* ps) { ps->mantle.flags = 0x200; }},
      {"refused by flag", [](PlayerState* ps) { ps->weaponFlags |= WF_ADS_REFUSED; }},
      {"venting", [](PlayerState* ps) { ps->weaponFlags |= WF_VENTING_HEAT; }},
      {"overheated", [](PlayerState* ps) { ps->heldWeaponStates[0].overheatPenaltyTime = 1; }},
      {"meleeing", [](PlayerState* ps) { ps->weaponHands[0].weaponState = WS_MELEE; }},
      {"raising", [](PlayerState* ps) { ps->weaponHands[0].weaponState = WS_RAISING; }},
      {"dual wield", [](PlayerState* ps) { ps->dualWieldActive = 1; }},
  };
  equip(rifle("rifle"));
  // Taken after equipping and restored before each case. Otherwise the refusals would pile up and
  // a later case could pass for an earlier one's reason.
  const PlayerState base = ps_;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ps_ = base;
    c.setUp(&ps_);
    // No button is set: the check tells whether aiming is allowed, not whether it is wanted.
    Pmove pm{};
    pm.ps = &ps_;
    pm.handler = PMOVE_HANDLER_SERVER;
    EXPECT_FALSE(PM_Weapon_CanAds(&pm));
  }
  // The control: the untouched state may aim, so each refusal above came from its own change.
  ps_ = base;
  Pmove pm{};
  pm.ps = &ps_;
  pm.handler = PMOVE_HANDLER_SERVER;
  EXPECT_TRUE(PM_Weapon_CanAds(&pm));
  ps_.weaponHands[0].weaponState = WS_OFFHAND_PREPARE;
  EXPECT_FALSE(PM_Weapon_CanAds(&pm));
  ps_.pmFlags |= PMF_MECH;
  EXPECT_TRUE(PM_Weapon_CanAds(&pm)) << "the suit aims during offhands";
}

TEST_F(AdsTest, AnEmptyClipRefusesAimingOnlyForAWeaponThatNeedsRounds) {
  const uint32_t w = equip(rifle("needs_rounds").set<uint8_t>(WEAPON_FIELD_ADS_NEEDS_CLIP_ROUNDS, 1));
  Pmove pm{};
  pm.ps = &ps_;
  EXPECT_TRUE(PM_Weapon_CanAds(&pm));
  // Only the clip differs between the two answers; equip() had loaded 30 rounds.
  BG_SetClipAmmoForWeapon(&ps_, w, false, 0, 0);
  EXPECT_FALSE(PM_Weapon_CanAds(&pm));
}

TEST_F(AdsTest, ASprintPressUnderTheAimToggleDropsTheAim) {
  equip(rifle("rifle"));
  command(ADS);
  ASSERT_TRUE(aiming());
  // The sequence number before the command picks the slot the event is written to. Masking with
  // the count less one wraps it around the ring, which requires a power of two.
  const int32_t before = ps_.eventSequence;
  command(ADS | BUTTON_AIM_TOGGLE | BUTTON_SPRINT);
  EXPECT_FALSE(aiming());
  ASSERT_EQ(ps_.eventSequence, before + 1);
  EXPECT_EQ(ps_.events[before & (PS_EVENT_COUNT - 1)].event, EV_RESET_ADS);
  // The same buttons again, so the sprint press is no longer new and the aim button, still down,
  // raises the sights.
  command(ADS | BUTTON_AIM_TOGGLE | BUTTON_SPRINT);
  EXPECT_TRUE(aiming()) << "only a new press drops it";
}

TEST_F(AdsTest, ReloadingKeepsTheSightsDownUntilTheLeadTime) {
  equip(rifle("rifle").set<int32_t>(WEAPON_FIELD_RELOAD_ADS_LEAD_TIME, 100));
  ps_.weaponHands[0].weaponState = WS_RELOADING;
  ps_.weaponHands[0].weaponTime = 300;
  Pmove pm{};
  pm.ps = &ps_;
  pm.handler = PMOVE_HANDLER_SERVER;
  pm.cmd.buttons = ADS;
  // Set by hand because the flag update is not run here. Calling the fraction step alone also
  // keeps the weapon time at the value each check needs.
  ps_.pmFlags |= PMF_ADS;
  PM_Weapon_UpdateAdsFraction(&pm, 50);
  EXPECT_EQ(ps_.adsFraction, 0.0f);
  // With 300 ms left the reload is outside its 100 ms lead and the sights stay down; at 100 they
  // start up by 50 / 200 = 0.25.
  ps_.weaponHands[0].weaponTime = 100;
  PM_Weapon_UpdateAdsFraction(&pm, 50);
  EXPECT_EQ(ps_.adsFraction, 0.25f);
}

TEST_F(AdsTest, TheAdsModeToggleFlipsOncePerPressWhileFullyAimed) {
  const uint32_t w =
      equip(rifle("hybrid").set<uint8_t>(WEAPON_FIELD_ADS_FLAG_A, 1).set<uint8_t>(WEAPON_FIELD_ADS_FLAG_B, 1));
  // Points into the player state, so it sees the changes later commands make.
  HeldWeaponState* held = BG_PlayerHasWeapon(&ps_, w);
  ASSERT_NE(held, nullptr);
  constexpr uint32_t TOGGLE = ADS | BUTTON_ADS_MODE_TOGGLE;
  command(TOGGLE);
  EXPECT_EQ(held->adsModeToggle, 0) << "not fully aimed";
  // Reaches full aim and also releases the toggle button, which makes the next command a new
  // press.
  fractions(ADS, 4);
  ASSERT_EQ(ps_.adsFraction, 1.0f);
  command(TOGGLE);
  EXPECT_EQ(held->adsModeToggle, 1);
  command(TOGGLE);
  EXPECT_EQ(held->adsModeToggle, 1) << "held, not pressed again";
  // Releases only the toggle and keeps the aim button, so the player is still fully aimed when he
  // presses again.
  command(ADS);
  command(TOGGLE);
  EXPECT_EQ(held->adsModeToggle, 0);
}

TEST_F(AdsTest, TheSwayClockRunsAtTheIdleRateWhileAiming) {
  struct Case {
    const char* name;
    float adsFraction;
    float breathSwayScale;
    int32_t viewMode;
    int32_t added;
  };
  // Half aimed, the rate lies midway between 1.0 and 0.5: 50 ms * 0.75 = 37.5, cut to 37. A scale
  // of 3 counts as 1 + (3 - 1) / 2 = 2, so 25 becomes 50; the view mode adds 25 * 3 = 75 on top.
  const Case cases[] = {
      {"hip: no sway clock", 0.0f, 1.0f, 0, 0},
      {"half aimed: rate 0.75", 0.5f, 1.0f, 0, 37},
      {"fully aimed: rate 0.5", 1.0f, 1.0f, 0, 25},
      {"a scale above 1 counts half", 1.0f, 3.0f, 0, 50},
      {"the view mode adds the full scale again", 1.0f, 3.0f, 1, 50 + 75},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A separate name gives each case its own weapon definition.
    const std::string name = "sway" + std::to_string(n++);
    WeaponDefBuilder& b = rifle(name.c_str())
                              .set<float>(WEAPON_FIELD_IDLE_RATE_HIP, 1.0f)
                              .set<float>(WEAPON_FIELD_IDLE_RATE_ADS, 0.5f)
                              .set<int32_t>(WEAPON_FIELD_ADS_VIEW_MODE, c.viewMode);
    equip(b);
    ps_.adsFraction = c.adsFraction;
    ps_.breathSwayScale = c.breathSwayScale;
    ps_.weaponSwayTime = 1000;
    PM_Weapon_UpdateSwayTime(&ps_, 0.05f);
    EXPECT_EQ(ps_.weaponSwayTime, 1000 + c.added);
  }
}

TEST_F(AdsTest, TheIdleRateWithoutAdsSway) {
  equip(weapon("plain").fullAuto().set<float>(WEAPON_FIELD_IDLE_RATE_HIP, 2.0f));
  // The rate field of 2 is ignored while the idle amount is 0; the second weapon adds an amount
  // and gets its 2 back.
  EXPECT_EQ(BG_GetWeaponIdleRate(&ps_), 1.0f) << "no idle amount";
  equip(weapon("drifting").fullAuto().set<float>(WEAPON_FIELD_IDLE_RATE_HIP, 2.0f).set<float>(WEAPON_FIELD_IDLE_AMOUNT_HIP, 1.0f));
  EXPECT_EQ(BG_GetWeaponIdleRate(&ps_), 2.0f);
}

// ---------------------------------------------------------------------------
// Hip spread
// ---------------------------------------------------------------------------

class SpreadTest : public AdsTest {
 protected:
  // The previous command stays zero, so the angles passed in are the whole turn of the slice. A
  // null pointer means no turn.
  void spread(int8_t forward = 0, const int32_t* deltaAngles = nullptr) {
    Pmove pm{};
    pm.ps = &ps_;
    pm.cmd.forwardMove = forward;
    if (deltaAngles) {
      pm.cmd.angles[0] = deltaAngles[0];
      pm.cmd.angles[1] = deltaAngles[1];
    }
    PmoveLocals pml{};
    pml.msec = 50;
    pml.frametime = 0.05f;
    PM_UpdateAimSpreadScale(&pm, &pml);
  }
  WeaponDefBuilder& gun(const char* name, float decay) {
    return rifle(name)
        .set<float>(WEAPON_FIELD_HIP_SPREAD_DECAY_RATE, decay)
        .set<float>(WEAPON_FIELD_HIP_SPREAD_DUCKED_DECAY, 2.0f)
        .set<float>(WEAPON_FIELD_HIP_SPREAD_PRONE_DECAY, 4.0f);
  }
};

TEST_F(SpreadTest, AStillGroundedPlayerDecaysAtTheRate) {
  equip(gun("gun", 0.5f));
  ps_.aimSpreadScale = 255.0f;
  spread();
  // 0.5 * 0.05 * 255 = 6.375 comes off in one slice. Crouching doubles that to 12.75 and prone
  // makes it 25.5.
  EXPECT_FLOAT_EQ(ps_.aimSpreadScale, 255.0f - 0.5f * 0.05f * 255.0f);
  ps_.aimSpreadScale = 255.0f;
  ps_.eFlags = EF_CROUCHING;
  spread();
  EXPECT_FLOAT_EQ(ps_.aimSpreadScale, 255.0f - 2.0f * 0.5f * 0.05f * 255.0f);
  ps_.aimSpreadScale = 255.0f;
  ps_.eFlags = EF_PRONE;
  spread();
  EXPECT_FLOAT_EQ(ps_.aimSpreadScale, 255.0f - 4.0f * 0.5f * 0.05f * 255.0f);
  // The player is still prone, so the step of 25.5 is far larger than what is left and the clamp
  // has to catch it.
  ps_.aimSpreadScale = 1.0f;
  spread();
  EXPECT_EQ(ps_.aimSpreadScale, 0.0f) << "not below 0";
}

TEST_F(SpreadTest, FlightGrowsTheSpreadUpToTheFloor) {
  equip(gun("gun", 0.5f));
  ps_.groundEntityNum = static_cast<uint16_t>(ENTITYNUM_NONE);
  ps_.spreadFloor = 1.0f;
  spread();
  // One slice adds 32.64, so eight would fill the range; the twenty below show that it stops at
  // 255.
  EXPECT_FLOAT_EQ(ps_.aimSpreadScale, 2.56f * 0.05f * 255.0f);
  for (int i = 0; i < 20; ++i) spread();
  EXPECT_EQ(ps_.aimSpreadScale, 255.0f);
  // A floor of one half holds the growth there; above it the spread decays
  // at half the rate in the air.
  ps_.spreadFloor = 0.5f;
  spread();
  EXPECT_FLOAT_EQ(ps_.aimSpreadScale, 255.0f - 0.25f * 0.05f * 255.0f);
  // Fully aimed nothing grows.
  ps_.aimSpreadScale = 0.0f;
  // The spread is 0 and the floor one half, so there is room to grow and full aim alone prevents
  // it.
  ps_.adsFraction = 1.0f;
  spread();
  EXPECT_EQ(ps_.aimSpreadScale, 0.0f);
}

TEST_F(SpreadTest, TurningAndMovingGrowTheSpread) {
  equip(gun("gun", 0.5f).set<float>(WEAPON_FIELD_HIP_SPREAD_TURN_ADD, 1.0f).set<float>(WEAPON_FIELD_HIP_SPREAD_MOVE_ADD, 1.0f));
  ps_.spreadFloor = 1.0f;
  // 10 degrees of yaw in the slice: 10 * 0.01 / 0.05 = 2 per second.
  const int32_t turn[2] = {0, 65536 * 10 / 360};
  // Integer division makes the turn 1820 units, a little under 10 degrees, hence the looser
  // tolerance.
  spread(0, turn);
  EXPECT_NEAR(ps_.aimSpreadScale, 2.0f * 0.05f * 255.0f, 0.02f);
  // Moving at the player's speed with the stick held: 1 per second.
  ps_.aimSpreadScale = 0.0f;
  // Speed and velocity are equal, so the move rate counts in full: 1 * 0.05 * 255 = 12.75.
  ps_.speed = 200;
  ps_.velocity[0] = 200.0f;
  spread(127);
  EXPECT_FLOAT_EQ(ps_.aimSpreadScale, 1.0f * 0.05f * 255.0f);
  // The same velocity without the stick: it decays.
  ps_.aimSpreadScale = 100.0f;
  spread(0);
  EXPECT_LT(ps_.aimSpreadScale, 100.0f);
}

TEST_F(SpreadTest, ADecayRateOfZeroSnapsTheSpreadToZero) {
  equip(gun("snap", 0.0f));
  // Two starting values show that the whole spread goes at once and not by a fixed step.
  for (float start : {255.0f, 10.0f}) {
    ps_.aimSpreadScale = start;
    ps_.groundEntityNum = static_cast<uint16_t>(ENTITYNUM_NONE);  // even in the air
    // A full floor would let flight grow the spread, so the zero rate has to win over growth as
    // well.
    ps_.spreadFloor = 1.0f;
    spread();
    EXPECT_EQ(ps_.aimSpreadScale, 0.0f);
  }
}

TEST_F(SpreadTest, AnOverrideDecaysTowardItsValueAndEnds) {
  equip(gun("gun", 0.5f)
            .set<float>(WEAPON_FIELD_HIP_SPREAD_STAND_MIN, 0.0f)
            .set<float>(WEAPON_FIELD_HIP_SPREAD_STAND_MAX, 10.0f));
  ps_.spreadOverrideMode = 1;
  // Halfway between the stand limits of 0 and 10, which is where the factor 0.5 comes from.
  ps_.spreadOverrideValue = 5;  // f = 0.5
  ps_.aimSpreadScale = 255.0f;
  spread();
  // Decay doubled (divided by f), then scaled by f once it fits.
  EXPECT_FLOAT_EQ(ps_.aimSpreadScale, (255.0f - 2.0f * 0.5f * 0.05f * 255.0f) * 0.5f);
  // The mode clears itself in the same slice. The scale ends at (255 - 12.75) * 0.5 = 121.125.
  EXPECT_EQ(ps_.spreadOverrideMode, 0);
}

}  // namespace
