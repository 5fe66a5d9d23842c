// The HUD's client-game pieces: the health fraction, the blood overlay's
// rise and fall, the sprint meter's colour and the 20 % low-clip rule.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bgame/bg_ammo.h"
#include "bgame/bg_player_state.h"
#include "cgame/cg_hudstate.h"
#include "cgame/cg_snapshot.h"
#include "core/dvars/dvar.h"
#include "core/memory/memfile.h"
#include "platform/win/sys_threads.h"
#include "support/expect_error.h"
#include "support/bgame/weapon_def_builder.h"
#include "support/renderer/test_2d_frame.h"

namespace {

// Drives the HUD's value and draw functions with hand-set inputs and compares the results with
// worked numbers. Health reaches the HUD code through a hook that reads two file-level integers;
// the other inputs are the fixture's player state, a dvar and a weapon table that the tests fill.
// An overlay draw runs inside a captured 2D frame, and its draws are kept for inspection. The
// rumble test instead writes the live record to a memory file and reads it back. Much of this
// state outlives one test, so the fixture resets it around them.
int32_t g_health = 100;
int32_t g_maxHealth = 100;
// The hook reads the two globals at call time and ignores the client number, so a test changes the
// health by assigning them between calls.
const CgHudHooks HOOKS = {[](int32_t, int32_t* h, int32_t* m) {
  *h = g_health;
  *m = g_maxHealth;
}};

// The hooks, the overlay's alpha and the weapon table live outside the fixture and have to be
// reset by hand. The members start fresh, because GoogleTest builds a new fixture object for each
// test.
class HudStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The dvar system may already be up from an earlier test. It has to exist before the
    // registration, and the registration has to come before the rate is set through cg_hudDvars.
    if (!Dvar_IsInitialized()) Dvar_Init();
    CG_RegisterHudFadeDvars();
    g_health = g_maxHealth = 100;
    CG_SetHudHooks(&HOOKS);
    CG_ResetBloodOverlay();
    CG_SetBloodOverlayShown(true);
    Dvar_SetFloat(cg_hudDvars.hud_bloodOverlayLerpRate, 0.3f);
    // In milliseconds: at the rate of 0.3, one draw lowers the alpha by at most 0.1 x 0.3 = 0.03.
    CG_GetClientGameState(0)->frameTime = 100;
    ps = PlayerState{};
  }
  void TearDown() override {
    CG_SetHudHooks(nullptr);
    CG_ResetBloodOverlay();
    BgTest_ResetWeapons();
  }
  // One overlay draw; whether it drew.
  bool drawOverlay() {
    Test2DFrame frame;
    const float color[4] = {1, 0, 0, 1};
    CG_DrawBloodOverlay(0, &ps, CgHudRect{0, 0, 640, 480}, color, nullptr);
    // Stored in the fixture, so a test can still look at the draws after the local frame is gone.
    drawn = frame.draws();
    return !drawn.empty();
  }
  PlayerState ps{};
  std::vector<Test2DDraw> drawn;
};

TEST_F(HudStateTest, TheHealthFractionIsClampedAndZeroForTheDeadOrNoHealth) {
  struct Case {
    int32_t health, maxHealth;
    uint8_t type;
    float fraction;
  };
  // 150 of 100 is capped at 1 and -20 is raised to 0. A maximum of 0 gives 0 instead of a division
  // by zero. In the last row the dead type overrides a health that would otherwise give 0.5.
  const Case cases[] = {{50, 100, 0, 0.5f}, {150, 100, 0, 1.0f}, {-20, 100, 0, 0.0f},
                        {0, 100, 0, 0.0f},  {50, 0, 0, 0.0f},    {50, 100, CG_PM_DEAD, 0.0f}};
  for (const Case& c : cases) {
    g_health = c.health;
    g_maxHealth = c.maxHealth;
    ps.pmType = c.type;
    EXPECT_FLOAT_EQ(CG_GetHealthFraction(0, &ps), c.fraction) << c.health << "/" << c.maxHealth;
  }
}

TEST_F(HudStateTest, TheOverlayRisesAtOnceAndFallsAtItsRateOrAtOnceWithRateZero) {
  // The target is one minus the health fraction: 40 of 100 gives 1 - 0.4 = 0.6, and 0.6 x 255 =
  // 153 in the captured colour.
  g_health = 40;
  EXPECT_TRUE(drawOverlay());
  EXPECT_FLOAT_EQ(CG_GetBloodOverlayAlpha(), 0.6f) << "rises to the target at once";
  EXPECT_EQ(drawn[0].color[3], 153) << "drawn at the overlay's alpha";
  // Full health moves the target to 0, yet this draw takes the alpha only from 0.6 to 0.57.
  g_health = 100;
  drawOverlay();
  EXPECT_NEAR(CG_GetBloodOverlayAlpha(), 0.6f - 0.1f * 0.3f, 1e-6f) << "falls by frame seconds x rate";
  Dvar_SetFloat(cg_hudDvars.hud_bloodOverlayLerpRate, 0.0f);
  EXPECT_FALSE(drawOverlay()) << "rate 0 follows the health at once: nothing to draw";
  EXPECT_EQ(CG_GetBloodOverlayAlpha(), 0.0f);
  // The target is now 1 - 0.7 = 0.3. That is a rise, so a single call reaches it.
  g_health = 70;
  CG_SetBloodOverlayShown(false);
  EXPECT_FALSE(drawOverlay());
  EXPECT_FLOAT_EQ(CG_GetBloodOverlayAlpha(), 0.3f) << "the switch hides it but the alpha follows";
  CG_ResetBloodOverlay();
  EXPECT_EQ(CG_GetBloodOverlayAlpha(), 0.0f);
}

TEST_F(HudStateTest, TheOverlayIsNotDrawnForSomePlayerStateTypes) {
  // Health 10 of 100 would give an alpha of 0.9, so the zeros below come from the type. Type 1 at
  // the end draws with the same health.
  g_health = 10;
  for (const uint8_t type : {2, 3, 5, 6}) {
    ps.pmType = type;
    EXPECT_FALSE(drawOverlay()) << int(type);
    EXPECT_EQ(CG_GetBloodOverlayAlpha(), 0.0f) << int(type);
  }
  ps.pmType = 1;
  EXPECT_TRUE(drawOverlay());
}

TEST_F(HudStateTest, TheSprintMeterKeepsTheItemAlphaWithoutSprintAndBlendsByTimeLeft) {
  BgTest_Weapons().at(1);
  ps.weapon = 1;
  // The colour starts black, so the 0.8 values must come from the call, while 0.25 is there to be
  // found unchanged.
  float color[4] = {0, 0, 0, 0.25f};
  CG_GetSprintMeterColor(1000, &ps, color);
  EXPECT_FLOAT_EQ(color[0], 0.8f);
  EXPECT_FLOAT_EQ(color[1], 0.8f);
  EXPECT_FLOAT_EQ(color[2], 0.8f);
  EXPECT_FLOAT_EQ(color[3], 0.25f) << "a sprint duration of 0 keeps the fourth component";
  BgTest_SetWeaponFloatField(1, WEAPON_FIELD_SPRINT_DURATION_SCALE, 1.0f);
  ps.pmType = CG_PM_DEAD;
  color[3] = 0.5f;
  CG_GetSprintMeterColor(1000, &ps, color);
  EXPECT_FLOAT_EQ(color[3], 0.5f) << "the dead keep it too";
}

TEST_F(HudStateTest, AClipIsLowAtOrBelowOneFifthOfItsSize) {
  BgTest_SetWeaponIntField(1, WEAPON_FIELD_CLIP_SIZE, 30);
  ps.weapon = 1;
  struct Case {
    int32_t rounds;
    bool low;
  };
  // One fifth of 30 is 6, and the limit itself still counts as low.
  for (const Case& c : {Case{6, true}, Case{7, false}, Case{0, true}, Case{30, false}}) {
    BG_SetClipAmmoForWeapon(&ps, 1, false, c.rounds, 0);
    EXPECT_EQ(CG_IsClipLow(&ps, 1), c.low) << c.rounds;
    EXPECT_EQ(CG_IsCurrentClipLow(&ps), c.low) << c.rounds;
  }
  EXPECT_FALSE(CG_IsClipLow(&ps, 0)) << "no weapon";
}

// The hand test reads the weapon's own fraction and one hand's rounds of
// an existing clip record.
TEST_F(HudStateTest, AHandClipIsLowByTheWeaponsOwnFractionForThatHand) {
  BgTest_SetWeaponIntField(1, WEAPON_FIELD_CLIP_SIZE, 30);
  BgTest_SetWeaponFloatField(1, WEAPON_FIELD_LOW_AMMO_WARNING_THRESHOLD, 0.5f);
  ps.weapon = 1;
  // This has to run before the loop, whose first BG_SetClipAmmoForWeapon call gives the weapon its
  // clip record.
  EXPECT_FALSE(CG_IsHandClipLow(&ps, 1, false, 0)) << "no clip record yet";
  struct Case {
    int32_t right, left;
    bool rightLow, leftLow;
  };
  // Half of 30 is 15, so 15 is low and 16 is not. The hands hold different rounds, so an answer
  // taken from the wrong hand would show in the first two rows. In the last row -1 is not low,
  // although it lies under 15.
  for (const Case& c : {Case{15, 16, true, false}, Case{16, 0, false, true}, Case{-1, 2000, false, false}}) {
    BG_SetClipAmmoForWeapon(&ps, 1, false, c.right, 0);
    BG_SetClipAmmoForWeapon(&ps, 1, false, c.left, 1);
    EXPECT_EQ(CG_IsHandClipLow(&ps, 1, false, 0), c.rightLow) << c.right;
    EXPECT_EQ(CG_IsCurrentHandClipLow(&ps, 0), c.rightLow) << c.right;
    EXPECT_EQ(CG_IsHandClipLow(&ps, 1, false, 1), c.leftLow) << c.left;
  }
  // A clip size above 999 counts as 999 against rounds capped at 999.
  BgTest_SetWeaponIntField(1, WEAPON_FIELD_CLIP_SIZE, 5000);
  BgTest_SetWeaponFloatField(1, WEAPON_FIELD_LOW_AMMO_WARNING_THRESHOLD, 1.0f);
  // Both sides come to 999 here, and equal counts as low.
  BG_SetClipAmmoForWeapon(&ps, 1, false, 4000, 0);
  EXPECT_TRUE(CG_IsHandClipLow(&ps, 1, false, 0));
  // An empty clip would be low at this fraction, so the flag alone explains the false answer. The
  // flag is cleared again before the clip size of 0 is tried.
  BG_SetClipAmmoForWeapon(&ps, 1, false, 0, 0);
  BgTest_SetWeaponByteField(1, WEAPON_FIELD_NO_LOW_AMMO_WARNING, 1);
  EXPECT_FALSE(CG_IsHandClipLow(&ps, 1, false, 0)) << "flagged without the warning";
  BgTest_SetWeaponByteField(1, WEAPON_FIELD_NO_LOW_AMMO_WARNING, 0);
  BgTest_SetWeaponIntField(1, WEAPON_FIELD_CLIP_SIZE, 0);
  EXPECT_FALSE(CG_IsHandClipLow(&ps, 1, false, 0)) << "no clip size";
  EXPECT_FALSE(CG_IsHandClipLow(&ps, 0, false, 0)) << "no weapon";
}

// A save of the active rumbles with the first one changed, read back:
// the error text of a refused load (empty when it loaded).
std::string roundTrip(const CgActiveRumble& first) {
  CgActiveRumbles* stored = CG_GetActiveRumbles(0);
  stored->count = 2;
  stored->rumbles[0] = first;
  // Index 31 and entity 3999 are the highest values a load accepts, so a refusal can only be due
  // to the first rumble.
  stored->rumbles[1] = CgActiveRumble{31, 3999, 0, {}, 200, {4, 5, 6}};
  static uint8_t buffer[4096];
  MemFile out{};
  MemFile_InitForWriting(&out, sizeof(buffer), buffer, true, false);
  CG_ArchiveActiveRumbles(0, &out);
  MemFile_StartSegment(&out, -1);
  *stored = CgActiveRumbles{};
  // A count of 1 differs from the saved 2, so a load that stored its count before checking the
  // entries would be noticed.
  stored->count = 1;
  stored->rumbles[0].rumbleIndex = 9;  // what a refused load must leave
  MemFile in{};
  MemFile_InitForReading(&in, out.size, buffer, false);
  std::string text;
  try {
    CG_ArchiveActiveRumbles(0, &in);
    MemFile_MoveToSegment(&in, -1);
  } catch (const ComErrorUnwind&) {
    // The text is taken before the reset, which readies the error state for the next case.
    text = Com_GetErrorText();
    Com_ResetErrorState();
  }
  MemFile_Reset();
  return text;
}

TEST_F(HudStateTest, ActiveRumblesRestoreAndAnIndexOrEntityOutOfRangeFailsTheLoadWithNothingStored) {
  struct Case {
    int32_t rumbleIndex, entityNum;
    bool loads;
  };
  // A function-local static is initialised once, so repeated runs of this test in one process set
  // up the main thread a single time.
  static const bool mainThread = [] {
    Sys_InitMainThread();  // the error path tells the threads apart
    return true;
  }();
  ASSERT_TRUE(mainThread);
  // The accepted ranges are 0 to 31 for the index and 0 to 3999 for the entity. A refused row
  // misses one range by a single step and keeps the other value valid.
  const Case cases[] = {{0, 0, true},    {31, 3999, true}, {32, 5, false},
                        {-1, 5, false},  {4, 4000, false}, {4, -1, false}};
  for (const Case& c : cases) {
    const std::string error = roundTrip(CgActiveRumble{c.rumbleIndex, c.entityNum, 1, {}, 100, {1, 2, 3}});
    const CgActiveRumbles* stored = CG_GetActiveRumbles(0);
    if (c.loads) {
      EXPECT_EQ(error, "") << c.rumbleIndex << " " << c.entityNum;
      ASSERT_EQ(stored->count, 2);
      EXPECT_EQ(stored->rumbles[0].rumbleIndex, c.rumbleIndex);
      EXPECT_EQ(stored->rumbles[0].entityNum, c.entityNum);
      EXPECT_EQ(stored->rumbles[0].loop, 1);
      EXPECT_EQ(stored->rumbles[0].origin[2], 3.0f);
      EXPECT_EQ(stored->rumbles[1].startTime, 200);
    } else {
      EXPECT_NE(error.find("Invalid save file"), std::string::npos) << c.rumbleIndex << " " << c.entityNum;
      EXPECT_EQ(stored->count, 1) << "nothing stored";
      EXPECT_EQ(stored->rumbles[0].rumbleIndex, 9);
    }
  }
  *CG_GetActiveRumbles(0) = CgActiveRumbles{};
}

}  // namespace
