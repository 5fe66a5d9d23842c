// The prediction and the player-state transition through the engine's real
// start-up on the built-in test level: the level's hurt trigger hits the
// player, the hit travels in his state to the client, which kicks the view
// and adds a damage-direction record; a player waiting for his buttons to be
// let go has his input stood up.
#include <gtest/gtest.h>

#include <cmath>

#include "bgame/bg_player_state.h"

#include "cg_level_frames.h"
#include "cgame/cg_indicators.h"
#include "cgame/cg_predict.h"
#include "cgame/cg_public.h"
#include "cgame/cg_snapshot.h"
#include "client/cl_key_commands.h"
#include "client/cl_parse.h"
#include "core/com_events.h"
#include "core/commands/cmd.h"
#include "game/g_entity.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/test_engine.h"
#include "server/sv_public.h"
#include "level_writer.h"

namespace {

int32_t usedRecords() {
  int32_t n = 0;
  for (const DamageDirectionRecord& r : CG_GetIndicatorState(0)->damage) n += r.startTime != 0 ? 1 : 0;
  return n;
}

// The test level spawned and its player in the game.
void spawnPlayer(const TestInstallFolder& install, GameEntity** out) {
  TestLevel_LoadCommonZone(install.path());
  ASSERT_NO_FATAL_FAILURE(CgTest_SpawnTestLevel());
  GameEntity* player = G_GetEntity(0);
  for (int32_t i = 0; i < 100 && !(player->inUse && player->client); ++i)
    ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(1));
  ASSERT_TRUE(player->inUse && player->client);
  *out = player;
}

#if ENGINE_CASE == 1
TEST(PredictStartup, TheHurtTriggerKicksThePlayersViewAndShowsWhereTheHitCameFrom) {
  TestRunInStartedEngine([](const TestInstallFolder& install) {
    GameEntity* player = nullptr;
    ASSERT_NO_FATAL_FAILURE(spawnPlayer(install, &player));
    ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(4));
    const CgPredictionState* p = CG_GetPredictionState(0);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->predictedOnce);
    EXPECT_EQ(usedRecords(), 0);
    EXPECT_FLOAT_EQ(p->kickPitch, 0.0f);

    // Into the level's hurt trigger, a little off its axis (+x): each hit
    // pushes along +x, so it came from behind the player, who faces +x.
    SV_WaitServer();
    EXPECT_EQ(player->takeDamage, 1) << "the spawned player can be hurt";
    player->health = 1000;
    player->client->ps.origin[0] = TEST_LEVEL_HURT_TRIGGER_ORIGIN[0] + 10.0f;
    player->client->ps.origin[1] = TEST_LEVEL_HURT_TRIGGER_ORIGIN[1];
    for (int32_t i = 0; i < 10 && usedRecords() == 0; ++i) ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(1));
    ASSERT_EQ(usedRecords(), 1) << "one direction record";
    EXPECT_EQ(player->client->ps.damageCount, TEST_LEVEL_HURT_DAMAGE);
    const DamageDirectionRecord& r = CG_GetIndicatorState(0)->damage[0];
    // The record points back at the source: yaw 180, within the jitter.
    EXPECT_NEAR(r.yaw, 180.0f, 12.0f);
    EXPECT_EQ(r.kind, CG_DAMAGE_KIND_DAMAGE);
    // A hit from behind kicks the view up by the damage (its kick lies
    // between "bg_viewKickMin" 5 and "bg_viewKickMax" 90).
    EXPECT_NEAR(p->kickPitch, -float(TEST_LEVEL_HURT_DAMAGE), 0.5f);
    EXPECT_GT(p->lastDamageTime, 0);
    // The same hit is felt once; the trigger hurts again a second later.
    const int32_t firstHit = p->lastDamageTime;
    ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(2));
    EXPECT_EQ(usedRecords(), 1);
    EXPECT_EQ(p->lastDamageTime, firstHit);
    for (int32_t i = 0; i < 30 && usedRecords() < 2; ++i) ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(1));
    EXPECT_EQ(usedRecords(), 2);
    EXPECT_GE(p->lastDamageTime - firstHit, 1000);
  });
}

#elif ENGINE_CASE == 2
// The server holds the player with attack pressed after a restore: the
// flag reaches the predicted state, and the prediction stands the client's
// input up through the row the client's start-up installs.
TEST(PredictStartup, AWaitForButtonReleaseStandsTheClientsInputUp) {
  TestRunInStartedEngine([](const TestInstallFolder& install) {
    GameEntity* player = nullptr;
    ASSERT_NO_FATAL_FAILURE(spawnPlayer(install, &player));
    ASSERT_NE(CG_GetClientHooks().setStance, nullptr) << "the client's start-up installs the input row";
    Cbuf_ExecuteText(0, 0, "bind k +attack\n");
    ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(2));
    ClientActive* ca = CL_GetClientActive(0);
    ASSERT_NE(ca, nullptr);
    CL_SetStance(0, 1);
    ASSERT_EQ(ca->stance, 1);
    // Attack held keeps the flag through the server's moves.
    Sys_QueEvent(ShimClock_Milliseconds(), SE_KEY, 'k', 1, 0, nullptr);
    ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(2));
    SV_WaitServer();
    player->client->ps.pmFlags |= PMF_WAIT_BUTTON_RELEASE;
    const PlayerState& predicted = CG_GetClientGameState(0)->predictedPlayerState;
    for (int32_t i = 0; i < 100 && !(predicted.pmFlags & PMF_WAIT_BUTTON_RELEASE); ++i)
      ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(1));
    ASSERT_NE(predicted.pmFlags & PMF_WAIT_BUTTON_RELEASE, 0u) << "the flag reached the prediction";
    EXPECT_EQ(ca->stance, 0) << "the input stands";
    Sys_QueEvent(ShimClock_Milliseconds(), SE_KEY, 'k', 0, 0, nullptr);
    ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(2));
  });
}

#endif

}  // namespace
