// Reloads as traces of one command after another through the weapon pass
// with the engine's own module hooks: the ordinary reload and its action
// point, the reload started by an empty clip, the segmented reload that
// loads step by step through one animation, the reload with a start and an
// end phase cut short by fire, and reloads that must not start.
#include <gtest/gtest.h>

#include "bg_weapon_switch_env.h"
#include "bgame/bg_perks.h"
#include "bgame/bg_weapon_anims.h"
#include "bgame/bg_weapon_reload.h"
#include "core/dvars/dvar.h"

namespace {

namespace T = weapon_times;

constexpr uint32_t START = EV_RESET_ADS;          // the two events every reload opens with
constexpr uint32_t NOTIFY = EV_RELOAD_START_NOTIFY;

class ReloadTest : public WeaponSwitchTest {};

TEST_F(ReloadTest, AReloadMovesTheRoundsAtItsActionPointAndEndsWithItsTime) {
  WeaponDefBuilder& b = weapon("rifle").fullAuto();
  b.set<int32_t>(T::RELOAD, 400).set<int32_t>(T::RELOAD_ADD, 250);
  give(b, 0, 10, 100);
  expectTraces({
      {RELOAD, 0, {WS_RELOADING, 400, 20, {START, NOTIFY, EV_RELOAD}, {}, 10}},
      {NONE, 0, {WS_RELOADING, 300, 20, {}, {}, 10}},
      {NONE, 0, {WS_RELOADING, 200, 20, {}, {}, 10}},
      {NONE, 0, {WS_RELOADING, 100, 20, {EV_RELOAD_ADDAMMO}, {}, 30}},  // 250 ms in
      {NONE, 0, {WS_READY, 0, 0, {}, {}, 30}},
  });
  EXPECT_EQ(BG_GetStockAmmoForWeapon(&ps_, ps_.weapon, false), 80);
}

// A weapon with two magazines alternates its reloads: every added round
// flips the held record's mark, and the reload it marks plays its own
// duration (anims 32 and 33) with its action point inside it.
TEST_F(ReloadTest, AnAlternatingReloadPlaysItsOwnDuration) {
  constexpr uint32_t FIELD_DUAL_MAG = 3506;  // u8
  WeaponDefBuilder& b = weapon("twinmag").fullAuto();
  b.set<int32_t>(T::RELOAD, 400)
      .set<int32_t>(T::RELOAD_ALTERNATING, 600)
      .set<int32_t>(T::RELOAD_EMPTY, 500)
      .set<int32_t>(T::RELOAD_ALTERNATING_EMPTY, 800)
      .set<int32_t>(T::RELOAD_ADD, 250)
      .set<int32_t>(T::RELOAD_ADD_ALTERNATING, 250)
      .set<uint8_t>(FIELD_DUAL_MAG, 1);
  give(b, 0, 10, 100);
  const uint32_t gun = ps_.weapon;
  EXPECT_EQ(describe(command(RELOAD)), describe({WS_RELOADING, 400, 20, {START, NOTIFY, EV_RELOAD}, {}, 10}));
  for (int32_t i = 0; i < 4; ++i) command(NONE);
  ASSERT_EQ(ps_.weaponHands[0].weaponState, WS_READY);
  EXPECT_TRUE(BG_GetAlternatingReloadMark(&ps_, gun)) << "the added rounds flipped the mark";
  BG_SetClipAmmoForWeapon(&ps_, gun, false, 10, 0);
  expectTraces({
      {RELOAD, 0, {WS_RELOADING, 600, 20, {START, NOTIFY, EV_RELOAD}, {}, 10}},
      {NONE, 0, {WS_RELOADING, 500, 20, {}, {}, 10}},
      {NONE, 0, {WS_RELOADING, 400, 20, {}, {}, 10}},
      {NONE, 0, {WS_RELOADING, 300, 20, {EV_RELOAD_ADDAMMO}, {}, 30}},  // 250 ms in
      {NONE, 0, {WS_RELOADING, 200, 20, {}, {}, 30}},
  });
  EXPECT_FALSE(BG_GetAlternatingReloadMark(&ps_, gun));
  // From an empty clip the marked reload takes its own empty duration.
  BG_SetAlternatingReloadMark(&ps_, gun, true);
  EXPECT_EQ(BG_GetPlayerReloadTime(&ps_, gun, false, false, true), 800);
  EXPECT_EQ(BG_GetPlayerReloadTime(&ps_, gun, false, false, false), 600);
  BG_SetAlternatingReloadMark(&ps_, gun, false);
  EXPECT_EQ(BG_GetPlayerReloadTime(&ps_, gun, false, false, true), 500);
}

TEST_F(ReloadTest, AnEmptyClipWithStockReloadsByItselfUnlessTheWeaponOrTheFlagsSayNot) {
  struct Case {
    const char* what;
    int32_t autoReloadMode;
    uint32_t weaponFlags;
    int32_t stock;
    bool starts;
  };
  const Case cases[] = {
      {"empty clip with stock", 0, 0, 60, true},
      {"no stock", 0, 0, 0, false},
      {"the weapon reloads only on a fire attempt", 1, 0, 60, false},
      {"automatic reloads turned off", 0, WF_NO_AUTO_RELOAD, 60, false},
      {"reloads refused", 0, WF_RELOADS_REFUSED, 60, false},
  };
  int32_t n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::memset(&ps_, 0, sizeof(ps_));
    selected_ = 0;
    const std::string name = "auto_" + std::to_string(n++);
    WeaponDefBuilder& b = weapon(name.c_str()).fullAuto();
    b.set<int32_t>(T::RELOAD_EMPTY, 600).set<int32_t>(WEAPON_FIELD_AUTO_RELOAD_MODE, c.autoReloadMode);
    give(b, 0, 0, c.stock);
    ps_.weaponFlags = c.weaponFlags;
    const SwitchTrace t = command(NONE);
    if (c.starts)
      EXPECT_EQ(describe(t), describe({WS_RELOADING, 600, 21, {START, NOTIFY, EV_RELOAD_FROM_EMPTY}, {}, 0}));
    else
      EXPECT_EQ(describe(t), describe({WS_READY, 0, 0, {}, {}, 0}));
  }
}

TEST_F(ReloadTest, WithoutStockNoReloadStartsAndTheFireAttemptReportsNoAmmo) {
  WeaponDefBuilder& b = weapon("dry").fullAuto();
  b.set<int32_t>(T::RELOAD, 400).set<int32_t>(T::RELOAD_EMPTY, 600).set<int32_t>(WEAPON_FIELD_AMMO_PER_SHOT, 1);
  const uint32_t w = give(b, 0, 0, 0);
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(describe(command(RELOAD)), describe({WS_READY, 0, 0, {}, {}, 0}));
  const SwitchTrace t = command(FIRE);
  EXPECT_EQ(t.events, std::vector<uint32_t>{EV_NOAMMO_FIREATTEMPT});
  EXPECT_NE(t.state, WS_RELOADING);
  EXPECT_FALSE(BG_WeaponNeedsReload(&ps_, 0));
  // A full clip needs none either; a clip with room does.
  BG_SetAmmoForWeapon(&ps_, w, false, 10);
  BG_SetClipAmmoForWeapon(&ps_, w, false, 30, 0);
  EXPECT_FALSE(BG_WeaponNeedsReload(&ps_, 0));
  BG_SetClipAmmoForWeapon(&ps_, w, false, 29, 0);
  EXPECT_TRUE(BG_WeaponNeedsReload(&ps_, 0));
}

TEST_F(ReloadTest, AFullStepOnlyWeaponReloadsOnlyWithRoomForAWholeStep) {
  struct Case {
    int32_t reloadAmmoAdd;
    int32_t clip;
    bool needs;
  };
  const Case cases[] = {
      {5, 26, false}, {5, 25, true}, {5, 0, true},  // room for a whole step of five
      {0, 29, false}, {0, 0, true},                  // a step fills the clip: only an empty one
      {30, 10, false},                               // a step the size of the clip: the same
  };
  WeaponDefBuilder& b = weapon("stepper").fullAuto();
  b.set<uint8_t>(3471, 1);
  const uint32_t w = give(b, 0, 0, 90);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "add " << c.reloadAmmoAdd << " clip " << c.clip);
    // The registered definition itself takes the step size.
    BG_WriteWeaponDefRaw<int32_t>(const_cast<WeaponDef*>(BG_GetWeaponDef(w, false)), WEAPON_FIELD_RELOAD_AMMO_ADD,
                                  c.reloadAmmoAdd);
    BG_SetClipAmmoForWeapon(&ps_, w, false, c.clip, 0);
    EXPECT_EQ(BG_WeaponNeedsReload(&ps_, 0), c.needs);
  }
}

TEST_F(ReloadTest, ASegmentedReloadLoadsAStepAtEachActionPointOfItsOneAnimation) {
  WeaponDefBuilder& b = weapon("pump").segmentedShotgun();
  b.set<int32_t>(WEAPON_FIELD_RELOAD_START_ADD, 1);
  b.set<int32_t>(T::RELOAD_START_ACTION, 200).set<int32_t>(T::RELOAD_ADD, 300).set<int32_t>(T::RELOAD_END, 100);
  give(b, 0, 5, 10);
  // Three shells to load: start 200 + end 100 + two more steps of 300.
  expectTraces({
      {RELOAD, 0, {WS_RELOADING, 900, 20, {START, NOTIFY, EV_RELOAD}, {}, 5}},
      {NONE, 0, {WS_RELOADING, 800, 20, {}, {}, 5}},
      {NONE, 0, {WS_RELOADING, 700, 20, {EV_RELOAD_ADDAMMO}, {}, 6}},
      {NONE, 0, {WS_RELOADING, 600, 20, {}, {}, 6}},
      {NONE, 0, {WS_RELOADING, 500, 20, {}, {}, 6}},
      {NONE, 0, {WS_RELOADING, 400, 20, {EV_RELOAD_ADDAMMO}, {}, 7}},
      {NONE, 0, {WS_RELOADING, 300, 20, {}, {}, 7}},
      {NONE, 0, {WS_RELOADING, 200, 20, {}, {}, 7}},
      {NONE, 0, {WS_RELOADING, 100, 20, {EV_RELOAD_ADDAMMO}, {}, 8}},
      {NONE, 0, {WS_READY, 0, 0, {}, {}, 8}},
  });
  EXPECT_EQ(BG_GetStockAmmoForWeapon(&ps_, ps_.weapon, false), 7);
}

class StartPhaseReloadTest : public ReloadTest {
 protected:
  void SetUp() override {
    ReloadTest::SetUp();
    WeaponDefBuilder& b = weapon("shotgun").startPhaseShotgun();
    b.set<int32_t>(T::RELOAD_START, 1000).set<int32_t>(T::RELOAD, 500).set<int32_t>(T::RELOAD_ADD, 300);
    b.set<int32_t>(T::RELOAD_END, 400).set<int32_t>(T::FIRE, 100).set<int32_t>(WEAPON_FIELD_AMMO_PER_SHOT, 1);
    shotgun_ = give(b, 0, 3, 10);
  }
  uint32_t shotgun_ = 0;
};

TEST_F(StartPhaseReloadTest, FirePressedPastFortyPercentOfTheStartEndsTheReloadAfterTheStart) {
  expectTraces({
      {RELOAD, 0, {WS_RELOAD_START, 1000, 22, {START, NOTIFY, EV_RELOAD_START}, {}, 3}},
      {NONE, 0, {WS_RELOAD_START, 900, 22, {}, {}, 3}},
      {FIRE, 0, {WS_RELOAD_START, 800, 22, {}, {}, 3}},  // 20 %: ignored
      {NONE, 0, {WS_RELOAD_START, 700, 22, {}, {}, 3}},
      {NONE, 0, {WS_RELOAD_START, 600, 22, {}, {}, 3}},
      {FIRE, 0, {WS_RELOAD_START_FIRE_PRESSED, 500, 22, {}, {}, 3}},  // 50 %
      {NONE, 0, {WS_RELOAD_START_FIRE_PRESSED, 400, 22, {}, {}, 3}},
      {NONE, 0, {WS_RELOAD_START_FIRE_PRESSED, 300, 22, {}, {}, 3}},
      {NONE, 0, {WS_RELOAD_START_FIRE_PRESSED, 200, 22, {}, {}, 3}},
      {NONE, 0, {WS_RELOAD_START_FIRE_PRESSED, 100, 22, {}, {}, 3}},
      {NONE, 0, {WS_RELOAD_END, 400, 23, {EV_RELOAD_END}, {}, 3}},  // no shell loaded
      {NONE, 0, {WS_RELOAD_END, 300, 23, {}, {}, 3}},
      {NONE, 0, {WS_RELOAD_END, 200, 23, {}, {}, 3}},
      {NONE, 0, {WS_RELOAD_END, 100, 23, {}, {}, 3}},
      {NONE, 0, {WS_READY, 0, 0, {}, {}, 3}},
  });
  EXPECT_EQ(BG_GetStockAmmoForWeapon(&ps_, shotgun_, false), 10);
}

TEST_F(StartPhaseReloadTest, WithoutFireTheMiddleStepRepeatsUntilTheClipIsFullThenTheEndPlays) {
  command(RELOAD);
  for (int32_t i = 0; i < 9; ++i) command(NONE);
  // The start ran out: one shell per middle step, each at its action point.
  expectTraces({
      {NONE, 0, {WS_RELOADING, 500, 20, {EV_RELOAD}, {}, 3}},
      {NONE, 0, {WS_RELOADING, 400, 20, {}, {}, 3}},
      {NONE, 0, {WS_RELOADING, 300, 20, {}, {}, 3}},
      {NONE, 0, {WS_RELOADING, 200, 20, {EV_RELOAD_ADDAMMO}, {}, 4}},
      {NONE, 0, {WS_RELOADING, 100, 20, {}, {}, 4}},
      {NONE, 0, {WS_RELOADING, 500, 20, {EV_RELOAD}, {}, 4}},
  });
  for (int32_t i = 0; i < 20 && ps_.weaponHands[0].weaponState != WS_RELOAD_END; ++i) command(NONE);
  EXPECT_EQ(ps_.weaponHands[0].weaponAnim & WEAPON_ANIM_MASK, 23u);
  EXPECT_EQ(BG_GetClipAmmoForWeapon(&ps_, shotgun_, false, 0), 6);
  EXPECT_EQ(BG_GetStockAmmoForWeapon(&ps_, shotgun_, false), 7);
}

TEST_F(StartPhaseReloadTest, FireDuringAMiddleStepFinishesThatStepAndPlaysTheEnd) {
  command(RELOAD);
  for (int32_t i = 0; i < 10; ++i) command(NONE);
  ASSERT_EQ(ps_.weaponHands[0].weaponState, WS_RELOADING);
  EXPECT_EQ(command(FIRE).state, WS_RELOADING_FIRE_PRESSED);
  for (int32_t i = 0; i < 3; ++i) command(NONE);
  EXPECT_EQ(describe(command(NONE)), describe({WS_RELOAD_END, 400, 23, {EV_RELOAD_END}, {}, 4}));
}

TEST_F(ReloadTest, TheFastReloadPerkScalesOnlyWeaponsThatAllowIt) {
  for (uint8_t allowed : {0, 1}) {
    SCOPED_TRACE(static_cast<int>(allowed));
    std::memset(&ps_, 0, sizeof(ps_));
    selected_ = 0;
    WeaponDefBuilder& b = weapon(allowed ? "fast" : "slow").fullAuto();
    b.set<int32_t>(T::RELOAD, 1000).set<uint8_t>(3447, allowed);
    give(b, 0, 10, 60);
    BG_SetPerk(&ps_, 1);
    Dvar_SetFloatByName("perk_weapReloadMultiplier", 0.5f);
    command(RELOAD);
    EXPECT_EQ(command(NONE).time, allowed ? 800 : 900) << "100 ms count as 200 with the perk";
  }
}

TEST_F(ReloadTest, AnActionStillToBeWorkedEjectsFirstAndTheRoundsStillGoInAtTheirOwnPoint) {
  // Reload 1000 with its rounds at 600; the bolt's own action point before
  // or after that.
  struct Case {
    int32_t rechamberAction;
    int32_t ejectCommand;  // 100 ms commands, the reload starting in the first
  };
  const Case cases[] = {{200, 3}, {700, 7}, {600, 7}};
  int32_t n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rechamberAction);
    std::memset(&ps_, 0, sizeof(ps_));
    selected_ = 0;
    const std::string name = "bolt_" + std::to_string(n++);
    WeaponDefBuilder& b = weapon(name.c_str()).boltAction();
    b.set<int32_t>(T::RELOAD, 1000).set<int32_t>(T::RELOAD_ADD, 600).set<int32_t>(1652, c.rechamberAction);
    const uint32_t w = give(b, 0, 2, 20);
    BG_SetWeaponRecordMark(&ps_, w, 0);  // fired; the bolt not worked yet
    int32_t ejectedAt = 0, loadedAt = 0;
    for (int32_t i = 1; i <= 12; ++i) {
      const SwitchTrace t = command(i == 1 ? RELOAD : NONE);
      for (uint32_t e : t.events) {
        if (e == EV_EJECT_BRASS) ejectedAt = i;
        if (e == EV_RELOAD_ADDAMMO) loadedAt = i;
      }
    }
    EXPECT_EQ(ejectedAt, c.ejectCommand);
    EXPECT_EQ(loadedAt, 7) << "the rounds go in 600 ms into the reload";
    EXPECT_EQ(BG_GetClipAmmoForWeapon(&ps_, w, false, 0), 5);
    EXPECT_EQ(ps_.weaponHands[0].weaponState, WS_READY);
  }
}

TEST_F(ReloadTest, AnAlternateModeThatReloadsWithTheWeaponIsLeftAtOnceWhenAskedDuringItsReload) {
  WeaponDefBuilder& gl = weapon("gl_alt").set<uint8_t>(WEAPON_FIELD_IS_ALT_MODE_DEF, 1);
  gl.set<int32_t>(WEAPON_FIELD_WEAPON_TYPE, WEAPTYPE_PROJECTILE).set<int32_t>(WEAPON_FIELD_CLIP_SIZE, 1);
  gl.set<int32_t>(T::RELOAD, 900).set<uint8_t>(3507, 1).set<int32_t>(T::ALT_DROP, 200);
  add(gl);
  WeaponDefBuilder& b = weapon("rifle_gl").fullAuto().text(WEAPON_FIELD_ALT_WEAPON_NAME, "gl_alt");
  const uint32_t w = give(b, 0, 30, 60);
  BG_RelinkWeaponDefs();
  BG_SetAmmoForWeapon(&ps_, w, true, 3);
  ps_.weaponFlags |= WF_ALT_MODE;
  ps_.heldWeaponStates[0].altModeLastUsed = 1;
  expectTraces({
      // The mode's empty clip reloads by itself with the alternate reload.
      {ALT, 0, {WS_RELOADING, 900, 24, {START, NOTIFY, EV_RELOAD}, {}, 0}},
      // Asked to leave the mode: it is left at once, no put-away, the reload runs on.
      {NONE, 0, {WS_RELOADING, 800, 24, {}, {}, 30}},
      {NONE, 0, {WS_RELOADING, 700, 24, {}, {}, 30}},
  });
  EXPECT_FALSE(ps_.weaponFlags & WF_ALT_MODE);
  EXPECT_EQ(ps_.heldWeaponStates[0].altModeLastUsed, 0);
}

}  // namespace
