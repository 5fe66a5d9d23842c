// The HUD's health through the engine's real start-up on the built-in test
// level: the fraction the HUD reads follows the player's health and its
// maximum as the server's snapshots find them.
#include <gtest/gtest.h>

#include "cg_level_frames.h"
#include "cgame/cg_hudstate.h"
#include "cgame/cg_snapshot.h"
#include "game/g_entity.h"
#include "level_writer.h"
#include "q7sp/test_engine.h"
#include "server/sv_public.h"

namespace {

TEST(HudHealthStartup, TheHudReadsThePlayersHealth) {
  TestRunInStartedEngine([](const TestInstallFolder& install) {
    TestLevel_LoadCommonZone(install.path());
    ASSERT_NO_FATAL_FAILURE(CgTest_SpawnTestLevel());
    GameEntity* player = G_GetEntity(0);
    ASSERT_TRUE(player->inUse && player->client);
    const ClientGameState* cgs = CG_GetClientGameState(0);
    ASSERT_NE(cgs, nullptr);
    EXPECT_FLOAT_EQ(CG_GetHealthFraction(0, &cgs->predictedPlayerState), 1.0f) << "a fresh player at full health";

    struct Case {
      int32_t health, maxHealth;
      float fraction;
    } cases[] = {{25, 100, 0.25f}, {60, 80, 0.75f}, {200, 100, 1.0f}, {0, 100, 0.0f}};
    for (const Case& c : cases) {
      SV_WaitServer();
      player->health = c.health;
      player->maxhealth = c.maxHealth;
      ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(2));
      EXPECT_FLOAT_EQ(CG_GetHealthFraction(0, &cgs->predictedPlayerState), c.fraction)
          << c.health << " of " << c.maxHealth;
    }
    SV_WaitServer();
    player->health = player->maxhealth = 100;
  });
}

}  // namespace
