// The d-pad's action slots (the eight usability rules, the three slot
// types, the press and release events), the scope state, and the player-view
// queries: the target indicator's blink (with the sub-millisecond period),
// a target's screen position without "tag_body", the friend-or-foe box at
// its largest size and the view origin.
#include "cgame/cg_actionslots.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "anim/dobj.h"
#include "anim/dobj_pool.h"
#include "bgame_test_env.h"
#include "cgame/cg_crosshair.h"
#include "cgame/cg_frame.h"
#include "cgame/cg_handoff.h"
#include "cgame/cg_menus.h"
#include "cgame/cg_playerview.h"
#include "cgame/cg_servercmds_standin.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_weapon_select.h"
#include "core/calllog.h"
#include "core/com_dvars.h"
#include "core/memory/scratch_stack.h"
#include "renderer/r_standin.h"
#include "script/scr_stringlist.h"
#include "support/expect_error.h"
#include "support/renderer/test_2d_frame.h"
#include "support/renderer/test_material.h"
#include "cg_test_skel_scratch.h"
#include "xmodel_builder.h"

namespace {

// The hook lambdas capture nothing, since the hook table holds plain callbacks, so what they
// record lives in these two globals. An event is built up as text in g_current and reaches
// g_events only when it is ended; an event begun but never ended leaves no entry there.
std::vector<std::string> g_events;
std::string g_current;

// Turns a menu event into one line of text that a test can compare whole. beginEvent overwrites
// g_current, each field appends " name=value" in call order, and endEvent stores the result. Index
// 1 pressed gives "action_slot_pressed index=1 down=true".
CgMenuHooks menuRow() {
  CgMenuHooks h{};
  h.beginEvent = [](int32_t, const char* name) {
    g_current = name;
    return true;
  };
  h.setFieldNumber = [](const char* name, double value) {
    // The cast to int keeps the text short: std::to_string on the double would give "1.000000",
    // and the expected strings would not match.
    g_current += " " + std::string(name) + "=" + std::to_string(int(value));
  };
  h.setFieldBool = [](const char* name, bool value) { g_current += " " + std::string(name) + (value ? "=true" : "=false"); };
  h.endEvent = [] { g_events.push_back(g_current); };
  return h;
}
const CgMenuHooks MENUS = menuRow();

// Left zeroed and never filled in. The tests need only a non-null snapshot pointer, as a slot is
// refused without one.
ServerSnapshot g_snap;

class ActionSlotTest : public BgameTest {
 protected:
  // Builds a player at the world origin with weapon 1 in hand and in held slot 0, weapon 2 set up
  // as a bullet weapon, and empty frame, selection and slot state. The recorders are cleared and
  // switched on last, so calls made during the set-up do not count in a test.
  void SetUp() override {
    BgameTest::SetUp();
    g_events.clear();
    CG_GetShellHandOff(0)->pendingButtons = 0;
    CG_SetMenuHooks(&MENUS);
    ClientGameState* cgs = CG_GetClientGameState(0);
    cgs->snap = &g_snap;
    const float origin[3] = {0.0f, 0.0f, 0.0f};
    BgTest_InitPlayer(&cgs->predictedPlayerState, origin);
    ps().weapon = 1;
    ps().heldWeapons[0] = 1;
    BgTest_SetWeaponIntField(2, WEAPON_FIELD_WEAPON_TYPE, WEAPTYPE_BULLET);
    CG_ResetFrameState();
    CG_ResetWeaponSelect();
    CG_ResetActionSlots(0);
    CallLog_Clear();
    CallLog_Enable(true);
    CG_StandInServerCommandRecorder().clear();
    CG_StandInServerCommandRecorder().enable(true);
  }
  // The client game state is reached through a global accessor and outlives the fixture. Slots,
  // hooks and the snapshot pointer are therefore put back here, before the base class tears down,
  // or the next test would start with them.
  void TearDown() override {
    for (int32_t slot = 0; slot < ACTION_SLOT_COUNT; ++slot) {
      ps().actionSlots[slot] = {};
    }
    CallLog_Enable(false);
    CallLog_Clear();
    CG_StandInServerCommandRecorder().enable(false);
    CG_StandInServerCommandRecorder().clear();
    CG_SetMenuHooks(nullptr);
    CG_SetActionShellHooks(nullptr);
    CG_GetClientGameState(0)->snap = nullptr;
    BgameTest::TearDown();
  }
  // Returns a reference to the live predicted state, so a write through ps() is what the slot and
  // view functions see on their next call.
  static PlayerState& ps() { return CG_GetClientGameState(0)->predictedPlayerState; }
};

TEST_F(ActionSlotTest, ASlotIsRefusedByEachOfItsEightRules) {
  // Each case breaks one rule through a function that changes a single field of the player state,
  // then names the slot to ask about. The rule text is printed on failure.
  struct Case {
    const char* rule;
    void (*set)(PlayerState& ps);
    int32_t slot;
  };
  const Case cases[] = {
      {"mantling, slot 3", [](PlayerState& p) { p.pmFlags |= PMF_MANTLE; }, 3},
      {"raising", [](PlayerState& p) { p.weaponHands[0].weaponState = 2; }, 0},
      {"lunging", [](PlayerState& p) { p.weaponHands[0].weaponState = 15; }, 0},
      {"an offhand switch", [](PlayerState& p) { p.weaponHands[0].weaponState = 56; }, 0},
      {"movement bit 10", [](PlayerState& p) { p.pmFlags |= 1u << 10; }, 0},
      {"frozen", [](PlayerState& p) { p.pmFlags |= PMF_FROZEN; }, 0},
      {"weapons put away", [](PlayerState& p) { p.weaponFlags |= WF_WEAPONS_PUT_AWAY; }, 0},
      {"weapon-flag bit 11", [](PlayerState& p) { p.weaponFlags |= 1u << 11; }, 0},
      {"driving", [](PlayerState& p) { p.eFlags |= EF_VEHICLE_SEAT; }, 0},
      {"a weapon slot on a ladder", [](PlayerState& p) { p.pmFlags |= PMF_LADDER; }, 1},
      {"a weapon slot on a turret", [](PlayerState& p) { p.eFlags |= 0x1000; }, 1},
  };
  // The ladder and turret cases ask about slot 1 and refuse only weapon slots, so it has to hold a
  // weapon. Slots 0 and 3 stay empty.
  ps().actionSlots[1] = {ACTION_SLOT_WEAPON, 2};
  const ClientGameState* cgs = CG_GetClientGameState(0);
  // The starting state must allow slots 0 and 3; otherwise the refusals below could come from
  // something other than the rule under test.
  EXPECT_TRUE(CG_ActionSlotUsable(cgs, 0));
  EXPECT_TRUE(CG_ActionSlotUsable(cgs, 3));
  for (const Case& c : cases) {
    // The whole state is copied and restored around each case, so flags do not pile up and each
    // refusal has a single cause.
    const PlayerState saved = ps();
    c.set(ps());
    EXPECT_FALSE(CG_ActionSlotUsable(cgs, c.slot)) << c.rule;
    ps() = saved;
  }
  // A slot that is no weapon slot may be used on a ladder.
  ps().pmFlags |= PMF_LADDER;
  EXPECT_TRUE(CG_ActionSlotUsable(cgs, 0));
  ps().pmFlags = 0;
  // Paused, and without a snapshot.
  Dvar_SetIntByName("cl_paused", 1);
  if (com_dvars.cl_paused) {
    EXPECT_FALSE(CG_ActionSlotUsable(cgs, 0)) << "paused";
  }
  Dvar_SetIntByName("cl_paused", 0);
  CG_GetClientGameState(0)->snap = nullptr;
  EXPECT_FALSE(CG_ActionSlotUsable(cgs, 0)) << "no snapshot";
}

TEST_F(ActionSlotTest, ASelectWeaponSlotOnTheSelectedWeaponGoesBackOrCycles) {
  BgTest_SetWeaponIntField(3, WEAPON_FIELD_WEAPON_TYPE, WEAPTYPE_BULLET);
  // Slot 1 names weapon 2, while ps().weapon stays 1 throughout: no frame runs here, so a
  // selection changes only the frame state's selectedWeapon.
  ps().actionSlots[1] = {ACTION_SLOT_WEAPON, 2};
  ps().heldWeapons[1] = 2;
  // The slot's weapon is not the current one: select it.
  CG_ActionSlotDown(0, 1);
  EXPECT_EQ(CG_GetFrameState()->selectedWeapon, 2u);
  ASSERT_EQ(g_events.size(), 1u);
  EXPECT_EQ(g_events[0], "action_slot_pressed index=1 down=true");
  CG_ActionSlotUp(0, 1);
  ASSERT_EQ(g_events.size(), 2u);
  EXPECT_EQ(g_events[1], "action_slot_pressed index=1 down=false");
  EXPECT_FALSE(CG_ActionSlotIsDown(0, 1));
  // The HUD shows the slot's weapon selected, the one before it still held:
  // back to that one.
  CG_GetFrameState()->selectedWeaponNext = 1;
  CG_ActionSlotDown(0, 1);
  EXPECT_EQ(CG_GetFrameState()->selectedWeapon, 1u);
  CG_ActionSlotUp(0, 1);
  // The one before it is gone: on to the next weapon, ammo or not.
  CG_GetFrameState()->selectedWeapon = 2;
  // Emptying held slot 0 takes weapon 1 away, which closes the way back. Weapon 3 in held slot 4
  // is then the only other weapon the test has given, so the cycle from weapon 2 in held slot 1
  // must end on it.
  ps().heldWeapons[0] = 0;
  ps().heldWeapons[4] = 3;
  CG_ActionSlotDown(0, 1);
  EXPECT_EQ(CG_GetFrameState()->selectedWeapon, 3u) << "the cycle went on from slot 1";
  // Every press marks the HUD's weapon item changed, and so does each of the
  // three selections.
  const std::vector<std::string> hud = CG_StandInServerCommandRecorder().lines();
  // Three presses and three selections make 6; the two releases add none.
  EXPECT_EQ(std::count(hud.begin(), hud.end(), std::string("CG_FlagHudItemChanged 0 0")), 6);
}

TEST_F(ActionSlotTest, ANightVisionSlotOnlySetsTheCommandBit) {
  ps().actionSlots[2] = {ACTION_SLOT_NIGHT_VISION, 0};
  CG_ActionSlotDown(0, 2);
  // SetUp zeroed pendingButtons, so comparing the whole value also shows that no other bit was
  // set.
  EXPECT_EQ(CG_GetShellHandOff(0)->pendingButtons, CG_CMD_NIGHT_VISION_TOGGLE) << "for the next command";
  EXPECT_EQ(CG_GetFrameState()->selectedWeapon, 0u) << "no weapon selected";
  EXPECT_EQ(ps().weaponFlags & WF_NIGHT_VISION, 0u) << "the server toggles it";
  ASSERT_EQ(g_events.size(), 1u);
  EXPECT_EQ(g_events[0], "action_slot_pressed index=2 down=true");
}

TEST_F(ActionSlotTest, AReleaseWithoutAHandledPressSendsNothing) {
  // An empty slot: not handled.
  CG_ActionSlotDown(0, 0);
  CG_ActionSlotUp(0, 0);
  // A weapon slot of the current weapon: nothing to select.
  ps().actionSlots[1] = {ACTION_SLOT_WEAPON, 1};
  // The slot names weapon 1, which SetUp already put in hand. The press is not handled, so no
  // press event goes out and the release has nothing to answer.
  CG_ActionSlotDown(0, 1);
  CG_ActionSlotUp(0, 1);
  EXPECT_TRUE(g_events.empty());
  // Out of range.
  CG_ActionSlotDown(0, 4);
  CG_ActionSlotUp(0, -1);
  EXPECT_TRUE(g_events.empty());
}

TEST_F(ActionSlotTest, TheScopeStateIsValidOnlyWhileTheReticleZooms) {
  // Static so that the captureless lambda can read it. It keeps its value after the test, which is
  // why it is set back to false at the end.
  static bool thermal = false;
  CgWeaponScopeQueries scopes{};
  scopes.thermalScope = [](uint32_t, bool) { return thermal; };
  scopes.scope = [](uint32_t, bool) { return true; };
  // The table is a local handed over by address, so the queries must be set back to null before
  // the test returns.
  CG_SetWeaponScopeQueries(&scopes);
  // Only a weapon with a reticle zooms through it.
  static const TestMaterial reticle(nullptr);
  BgTest_Weapons().set<const Material*>(1, CG_WEAPON_HUD_RETICLE, reticle.material());
  // Starts at -1, which is neither of the values expected below, so a result that was not written
  // would show.
  int32_t value = -1;
  ps().adsFraction = 0.0f;
  // CG_GetScopeState reports what the last update stored, so each change to the player state needs
  // an update before it is read.
  CG_UpdateScopeState(0);
  EXPECT_FALSE(CG_GetScopeState(0, &value)) << "not zoomed";
  ps().adsFraction = 1.0f;
  CG_UpdateScopeState(0);
  ASSERT_TRUE(CG_GetScopeState(0, &value));
  // The ordinary scope gives 4. With the thermal query also true the value is 0, although the
  // scope query still answers true, so thermal wins.
  EXPECT_EQ(value, 4);
  thermal = true;
  CG_UpdateScopeState(0);
  ASSERT_TRUE(CG_GetScopeState(0, &value));
  EXPECT_EQ(value, 0);
  EXPECT_TRUE(CG_ThermalScopeActive(0, CG_GetClientGameState(0)));
  // adsFraction is still 1 and the thermal scope still on, so only the player's death can make the
  // state invalid.
  ps().pmType = PM_DEAD;
  CG_UpdateScopeState(0);
  EXPECT_FALSE(CG_GetScopeState(0, &value)) << "dead";
  CG_SetWeaponScopeQueries(nullptr);
  thermal = false;
}

// ---- the player-view queries ---------------------------------------------------------

class PlayerViewTest : public ActionSlotTest {
 protected:
  // Sets a 640 by 480 view from the world origin along +x, with +y to the left and +z up. At depth
  // 100 the half width of 320 pixels covers 100 units and the half height of 240 covers 75, so one
  // unit is 3.2 pixels both ways. The screen positions below follow from this.
  void SetUp() override {
    ActionSlotTest::SetUp();
    ViewDefinition& v = CG_GetClientGameState(0)->refdef;
    v = ViewDefinition{};
    v.width = 640;
    v.height = 480;
    v.tanHalfFovX = 1.0f;
    v.tanHalfFovY = 0.75f;
    const float axis[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    std::memcpy(v.axis, axis, sizeof(axis));
  }
};

// The period is 1000 / rate in whole milliseconds, and the indicator is on in odd periods. At rate
// 4 the period is 250: time 249 falls in period 0, off; 250 to 499 in period 1, on; 500 in period
// 2, off. A rate of zero or less gives a steady light instead of a division.
TEST_F(PlayerViewTest, TheIndicatorBlinksInPeriodsOfAThousandOverTheRate) {
  ps().targetIndicator.flags = TARGET_INDICATOR_ACTIVE;
  struct Case {
    int32_t rate;
    int32_t time;
    bool on;
  };
  const Case cases[] = {
      {4, 0, false}, {4, 249, false}, {4, 250, true}, {4, 499, true}, {4, 500, false},
      {0, 10, true}, {-3, 10, true},
      // A period under a millisecond counts as one: on at odd times.
      {2000, 7, true}, {2000, 8, false}, {1001, 3, true},
  };
  for (const Case& c : cases) {
    CG_GetClientGameState(0)->time = c.time;
    EXPECT_EQ(CG_TargetIndicatorBlink(0, c.rate), c.on) << c.rate << " at " << c.time;
  }
  // Time 0 at rate 4 was off in the table above, so being on here comes from the lock alone.
  ps().targetIndicator.flags |= TARGET_INDICATOR_LOCKED;
  CG_GetClientGameState(0)->time = 0;
  EXPECT_TRUE(CG_TargetIndicatorBlink(0, 4)) << "locked";
  EXPECT_FALSE(CG_TargetIndicatorActiveUnlocked(0));
  ps().targetIndicator.flags = 0;
  // Rate 0 would be steadily on, so this shows that an inactive indicator is off whatever the
  // rate.
  EXPECT_FALSE(CG_TargetIndicatorBlink(0, 0)) << "not active";
}

TEST_F(PlayerViewTest, ATargetWithoutTagBodyIsPlacedAtItsOrigin) {
  ClientEntity* cent = CG_GetEntity(7);
  cent->inUse = 1;
  // 50 units to the right at depth 100 is 160 pixels, so x is 320 + 160 = 480; height 0 stays on
  // the middle line, 240.
  const float at[3] = {100.0f, -50.0f, 0.0f};
  std::memcpy(cent->lerpOrigin, at, sizeof(at));
  ps().targetIndicator.flags = TARGET_INDICATOR_ACTIVE;
  ps().targetIndicator.entityNum = 7;
  CG_GetClientGameState(0)->time = 100;
  EXPECT_FLOAT_EQ(CG_GetTargetScreenX(0), 480.0f);
  EXPECT_FLOAT_EQ(CG_GetTargetScreenY(0), 240.0f);
  // Worked out once per client time.
  cent->lerpOrigin[1] = 0.0f;
  EXPECT_FLOAT_EQ(CG_GetTargetScreenX(0), 480.0f);
  // A new client time makes the position be worked out again, and the moved entity now lies on the
  // centre line at 320.
  CG_GetClientGameState(0)->time = 150;
  EXPECT_FLOAT_EQ(CG_GetTargetScreenX(0), 320.0f);
  // A point target.
  ps().targetIndicator.flags = TARGET_INDICATOR_ACTIVE | TARGET_INDICATOR_POINT;
  // 37.5 units up is 120 pixels, so y is 240 - 120 = 120. Entity 7 is still named but sits at
  // height 0, which would give 240, so the result can only come from the point. The time must move
  // on too, or the cached position would be returned.
  const float point[3] = {100.0f, 0.0f, 37.5f};
  std::memcpy(ps().targetIndicator.point, point, sizeof(point));
  CG_GetClientGameState(0)->time = 200;
  EXPECT_FLOAT_EQ(CG_GetTargetScreenY(0), 120.0f);
}

TEST_F(PlayerViewTest, TheFriendOrFoeBoxIsHeldAtItsLargestSize) {
  Dvar_RegisterFloat("FoFIconScale", 1.3f, 0.1f, 1e30f, 0x4);
  Dvar_RegisterFloat("FoFIconMinSize", 30.0f, 0.0f, 1e30f, 0x4);
  Dvar_RegisterFloat("FoFIconMaxSize", 640.0f, 0.0f, 1e30f, 0x4);
  ClientEntity* self = CG_GetEntity(0);
  self->inUse = 1;
  self->currentState.eType = ET_PLAYER;
  // The feet are 30 units below the view axis at depth 100. The 192 pixels between the two points
  // are 60 units of height, so the box is centred on the screen at 320, 240.
  const float at[3] = {100.0f, 0.0f, -30.0f};
  std::memcpy(self->lerpOrigin, at, sizeof(at));
  float x, y, w, h;
  ASSERT_TRUE(CG_GetFriendOrFoeBox(0, &x, &y, &w, &h));
  // The two points are 192 pixels apart: 1.3 times that.
  EXPECT_NEAR(w, 249.6f, 1e-3f);
  // The scaled size of 249.6 is now above the maximum and is held at 100. The box stays centred:
  // 320 - 50 = 270 and 240 - 50 = 190.
  Dvar_SetFloatByName("FoFIconMaxSize", 100.0f);
  ASSERT_TRUE(CG_GetFriendOrFoeBox(0, &x, &y, &w, &h));
  EXPECT_FLOAT_EQ(w, 100.0f);
  EXPECT_FLOAT_EQ(h, 100.0f);
  EXPECT_FLOAT_EQ(x, 270.0f);
  EXPECT_FLOAT_EQ(y, 190.0f);
  {
    Test2DFrame frame;
    CG_DrawFriendOrFoeSelfBox(0);
    const std::vector<Test2DDraw> drawn = frame.draws();
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].type, RC_STRETCH_PIC);
    // The first four numbers are the rectangle, the last four the texture coordinates of the whole
    // image.
    const float expected[8] = {270, 190, 100, 100, 0, 0, 1, 1};
    for (int i = 0; i < 4; ++i) {
      EXPECT_FLOAT_EQ(drawn[0].rect[i], expected[i]) << i;
      EXPECT_FLOAT_EQ(drawn[0].st[i], expected[4 + i]) << i;
    }
  }
  // Hidden by its entity flag.
  ps().eFlags |= 0x20;
  EXPECT_FALSE(CG_GetFriendOrFoeBox(0, &x, &y, &w, &h));
}

TEST_F(PlayerViewTest, OffATurretTheEyeIsTheSharedEyePosition) {
  // Filled with 9 so that an eye position that was never written cannot pass; the player stands at
  // height 0, so the eye is at 60.
  float eye[3] = {9, 9, 9};
  CG_GetPlayerViewOrigin(0, &ps(), eye);
  EXPECT_FLOAT_EQ(eye[2], 60.0f);
  // On a turret not in the snapshot: left as it was.
  ps().eFlags |= 0x1000;
  ps().linkedEntityNum = 12;
  float kept[3] = {1, 2, 3};
  CG_GetPlayerViewOrigin(0, &ps(), kept);
  EXPECT_FLOAT_EQ(kept[0], 1.0f);
  EXPECT_FALSE(CG_IsPlayerReloading(0));
  // Only the second hand is in state 11, so one reloading hand is enough.
  ps().weaponHands[1].weaponState = 11;
  EXPECT_TRUE(CG_IsPlayerReloading(0));
}

// ---- on a turret ---------------------------------------------------------------------

class TurretViewTest : public PlayerViewTest {
 protected:
  static constexpr int32_t TURRET = 12;
  // Brings up strings, scratch memory and the DObj pools before a turret model can be made, then
  // seats the player on entity 12. The string table may already be running, so ownStrings_ notes
  // whether this fixture started it and must stop it.
  void SetUp() override {
    PlayerViewTest::SetUp();
    ownStrings_ = !ScrString_IsInitialized();
    if (ownStrings_) ScrString_Init();
    ScratchStack_Init();
    DObjInit();
    Com_InitDObjs();
    CgTestSkelScratch::install();
    ClientEntity* cent = CG_GetEntity(TURRET);
    cent->inUse = 1;
    cent->currentState.eType = CG_ET_TURRET;
    const float at[3] = {100.0f, 0.0f, 0.0f};
    std::memcpy(cent->lerpOrigin, at, sizeof(at));
    ps().eFlags |= 0x1000;
    ps().linkedEntityNum = TURRET;
  }
  // Undoes SetUp in reverse. The turret's DObj is freed first, while its pool still exists, and
  // the entity is reset so that no later test finds a turret there.
  void TearDown() override {
    Com_SafeClientDObjFree(TURRET);
    *CG_GetEntity(TURRET) = ClientEntity{};
    CgTestSkelScratch::remove();
    Com_ShutdownDObjs();
    DObjShutdown();
    ScratchStack_Shutdown();
    if (ownStrings_) ScrString_Shutdown();
    PlayerViewTest::TearDown();
  }
  // A failed ASSERT here returns from this helper only; the calling test goes on.
  void giveModel(XModel* model) {
    DObjModelEntry entry{model, 0, 0};
    ASSERT_NE(Com_ClientDObjCreate(&entry, 1, nullptr, TURRET), nullptr);
  }
  // A fixture member, so the models live until after TearDown has freed the DObj that uses them.
  XModelBuilder models_;
  bool ownStrings_ = false;
};

TEST_F(TurretViewTest, OnATurretTheEyeIsItsTagPlayer) {
  XModel* m = models_.model("aa_turret", {"tag_origin", "tag_player"});
  const float up[3] = {0.0f, 0.0f, 40.0f};
  // Bone 1 is tag_player, 40 units above the root. The base pose is computed from the local poses,
  // so it has to come after this call. With the turret at (100, 0, 0) the eye is expected at (100,
  // 0, 40).
  XModelBuilder::setLocalPose(m, 1, up);
  XModelBuilder::computeBasePose(m);
  giveModel(m);
  float eye[3] = {};
  CG_GetPlayerViewOrigin(0, &ps(), eye);
  EXPECT_NEAR(eye[0], 100.0f, 1e-3f);
  EXPECT_NEAR(eye[2], 40.0f, 1e-3f);
}

TEST_F(TurretViewTest, ATurretWithoutAModelOrTagPlayerRaisesItsError) {
  float eye[3] = {};
  std::string text;
  // No model has been given yet, so the lookup stops at the missing DObj. The second call gets
  // past that with a model that has only tag_origin and fails on the tag, so the order of the two
  // steps matters.
  EXPECT_EQ(ExpectComError([&] { CG_GetPlayerViewOrigin(0, &ps(), eye); }, &text), 1);
  EXPECT_NE(text.find("CG_GetPlayerViewOrigin: Unable to get DObj for turret entity 12"), std::string::npos) << text;
  giveModel(models_.model("aa_turret_bare", {"tag_origin"}));
  EXPECT_EQ(ExpectComError([&] { CG_GetPlayerViewOrigin(0, &ps(), eye); }, &text), 1);
  EXPECT_NE(text.find("CG_GetPlayerViewOrigin: Couldn't find [tag_player] on turret, entity 12, type 8, model "
                      "'aa_turret_bare', client 0 \n"),
            std::string::npos)
      << text;
}

}  // namespace
