// The weapon selection through the engine's real start-up and frames on the
// built-in test level: a key bound to "weapnext" cycles the selection to the
// player's second rifle and the next user command carries it; when the
// server empties that rifle, a fire attempt switches back to the first.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bgame/bg_ammo.h"
#include "bgame/bg_weapon_queries.h"
#include "bgame/bg_weapons.h"
#include "cg_level_frames.h"
#include "cgame/cg_public.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_weapon_select.h"
#include "client/cl_cmd_queue.h"
#include "client/cl_parse.h"
#include "client/cl_public.h"
#include "core/com_events.h"
#include "game/g_entity.h"
#include "level_writer.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/shutdown.h"
#include "q7sp/test_engine.h"
#include "server/sv_public.h"
#include "weapon_def_builder.h"

namespace {

PlayerState& serverPlayerState() { return G_GetEntity(0)->client->ps; }
const PlayerState& predicted() { return CG_GetClientGameState(0)->predictedPlayerState; }

UserCmd lastCmd() {
  UserCmd cmd{};
  CL_GetUserCmd(0, CL_GetCurrentCmdNumber(0), &cmd);
  return cmd;
}

void press(int32_t key) {
  Sys_QueEvent(ShimClock_Milliseconds(), SE_KEY, key, 1, 0, nullptr);
  ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(1));
  Sys_QueEvent(ShimClock_Milliseconds(), SE_KEY, key, 0, 0, nullptr);
  ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(1));
}

// Frames until the predicted player holds the weapon in hand (at most 100).
void runUntilCurrent(uint32_t weapon) {
  for (int32_t i = 0; i < 100 && predicted().weapon != weapon; ++i) ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(1));
  ASSERT_EQ(predicted().weapon, weapon);
}

TEST(WeaponSelectStartup, WeapnextSelectsTheSecondRifleAndAnEmptyOneSwitchesBackOnAFireAttempt) {
  TestRunInStartedEngine([](const TestInstallFolder& install) {
    TestLevel_LoadCommonZone(install.path());
    ASSERT_NO_FATAL_FAILURE(CgTest_SpawnTestLevel());

    // Two rifles for the player, 30 rounds each, the first one selected.
    SV_WaitServer();
    std::vector<WeaponDefBuilder> defs;
    defs.reserve(2);
    uint32_t rifles[2];
    for (int32_t i = 0; i < 2; ++i) {
      WeaponDefBuilder& def = defs.emplace_back(i == 0 ? "ws_rifle" : "ws_rifle_second");
      def.fullAuto();
      rifles[i] = BG_SetupWeaponDef(def.def(), nullptr, true);
      ASSERT_NE(rifles[i], 0u);
      PlayerState& ps = serverPlayerState();
      if (!BG_PlayerHasWeapon(&ps, rifles[i])) {
        ASSERT_TRUE(BG_AddWeaponToFirstFreeSlot(&ps, rifles[i]));
      }
      BG_SetClipAmmoForWeapon(&ps, rifles[i], false, 30, 0);
    }
    ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(1));
    ASSERT_TRUE(CG_SelectWeapon(0, rifles[0], 0));
    ASSERT_NO_FATAL_FAILURE(runUntilCurrent(rifles[0]));

    // "weapnext" on a key: the selection and the next command move on.
    Cbuf_ExecuteText(0, 0, "bind l weapnext\n");
    ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(2));
    ASSERT_NO_FATAL_FAILURE(press('l'));
    EXPECT_EQ(CG_GetWeaponSelection(0), rifles[1]);
    EXPECT_EQ(lastCmd().weapon, rifles[1]) << "the user command carries the selection";
    ASSERT_NO_FATAL_FAILURE(runUntilCurrent(rifles[1]));

    // The server empties the second rifle; pulling the trigger switches.
    SV_WaitServer();
    BG_SetClipAmmoForWeapon(&serverPlayerState(), rifles[1], false, 0, 0);
    BG_SetClipAmmoForWeapon(&serverPlayerState(), rifles[1], false, 0, 1);
    Cbuf_ExecuteText(0, 0, "bind k +attack\n");
    Sys_QueEvent(ShimClock_Milliseconds(), SE_KEY, 'k', 1, 0, nullptr);
    for (int32_t i = 0; i < 20 && CG_GetWeaponSelection(0) != rifles[0]; ++i)
      ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(1));
    Sys_QueEvent(ShimClock_Milliseconds(), SE_KEY, 'k', 0, 0, nullptr);
    ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(1));
    EXPECT_EQ(CG_GetWeaponSelection(0), rifles[0]) << "the empty rifle gave way to the loaded one";
    EXPECT_GT(CG_GetWeaponSelectState(0)->outOfAmmoSwitchTime, 0);
    ASSERT_NO_FATAL_FAILURE(runUntilCurrent(rifles[0]));
    Com_ShutdownGame("EXE_SHUTDOWN");
  });
}

}  // namespace
