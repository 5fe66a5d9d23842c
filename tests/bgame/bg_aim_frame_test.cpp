// Aiming through the movement frame on a floor: the slice's ADS flag, the
// weapon pass's aim fraction and the slice's spread decay, on both sides'
// rows.
#include <gtest/gtest.h>

#include "bgame/bg_weapon_ads.h"
#include "bgame/bg_weapon_spread.h"
#include "bgame_test_env.h"
#include "usercmd_builder.h"

namespace {

class AimFrameTest : public BgameTest {
 protected:
  // The map that the test installs is shut down before the base fixture's teardown, so it does not
  // stay for the next test.
  void TearDown() override {
    CM_Shutdown();
    BgameTest::TearDown();
  }
};

TEST_F(AimFrameTest, AHeldRifleComesUpInItsInTimeAndItsSpreadDecays) {
  TestMapBuilder world;
  world.addFloor(0.0f, -400.0f, -400.0f, 400.0f, 400.0f);
  world.install();
  BgTest_SetWeaponByteField(1, WEAPON_FIELD_HAS_ADS_SWAY, 1);
  BgTest_SetWeaponIntField(1, WEAPON_FIELD_ADS_TRANS_IN_TIME, 200);
  BgTest_SetWeaponFloatField(1, WEAPON_FIELD_HIP_SPREAD_DECAY_RATE, 1.0f);
  // Each side starts from a new player and a new Pmove, so the second run takes nothing over from
  // the first.
  for (uint8_t side : {PMOVE_HANDLER_CLIENT, PMOVE_HANDLER_SERVER}) {
    SCOPED_TRACE(int(side));
    PlayerState ps;
    const float origin[3] = {0.0f, 0.0f, 0.0f};
    BgTest_InitPlayer(&ps, origin);
    ps.groundEntityNum = static_cast<uint16_t>(ENTITYNUM_WORLD);
    ps.weapon = 1;
    ps.heldWeapons[0] = 1;
    ps.aimSpreadScale = 255.0f;
    ps.commandTime = 1000;
    Pmove pm;
    BgTest_InitPmove(&pm, &ps, side);
    // Four frames of 50 ms fill the 200 ms in-time: each adds 50 / 200 = 0.25, and the last one,
    // at 1200, brings the fraction to 1.
    for (int i = 1; i <= 4; ++i) {
      pm.cmd = UserCmdBuilder().time(1000 + 50 * i).buttons(BUTTON_ADS).weapon(1);
      Pmove_Execute(&pm);
      EXPECT_TRUE(ps.pmFlags & PMF_ADS) << i;
      EXPECT_FLOAT_EQ(ps.adsFraction, 0.25f * static_cast<float>(i)) << i;
    }
    EXPECT_EQ(ps.adsFullTime, 1200);
    // At a rate of 1.0 a slice takes off 0.05 * 255 = 12.75, so four slices leave 204.
    EXPECT_NEAR(ps.aimSpreadScale, 255.0f - 4 * 0.05f * 255.0f, 1e-3f) << "grounded and still: the full rate";
  }
}

}  // namespace
