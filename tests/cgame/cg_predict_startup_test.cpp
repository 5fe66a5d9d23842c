// The prediction and the player-state transition through the engine's real
// start-up on the built-in test level: a hit the server gives the player
// travels in his state to the client, which kicks the view and adds a
// damage-direction record, and each frame saves the state it starts from.
#include <gtest/gtest.h>

#include <cmath>

#include "cg_level_frames.h"
#include "cgame/cg_indicators.h"
#include "cgame/cg_predict.h"
#include "cgame/cg_public.h"
#include "cgame/cg_snapshot.h"
#include "game/g_combat.h"
#include "game/g_entity.h"
#include "q7sp/test_engine.h"
#include "server/sv_public.h"
#include "level_writer.h"

namespace {

int32_t usedRecords() {
  int32_t n = 0;
  for (const DamageDirectionRecord& r : CG_GetIndicatorState(0)->damage) n += r.startTime != 0 ? 1 : 0;
  return n;
}

TEST(PredictStartup, AHitOnThePlayerKicksTheViewAndShowsWhereItCameFrom) {
  TestRunInStartedEngine([](const TestInstallFolder& install) {
    TestLevel_LoadCommonZone(install.path());
    ASSERT_NO_FATAL_FAILURE(CgTest_SpawnTestLevel());
    GameEntity* player = G_GetEntity(0);
    for (int32_t i = 0; i < 100 && !(player->inUse && player->client); ++i)
      ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(1));
    ASSERT_TRUE(player->inUse && player->client);
    ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(4));
    const CgPredictionState* p = CG_GetPredictionState(0);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->predictedOnce);
    EXPECT_EQ(usedRecords(), 0);
    EXPECT_FLOAT_EQ(p->kickPitch, 0.0f);

    // A hit from the player's left (the hit travels along -y).
    SV_WaitServer();
    player->takeDamage = 1;
    player->health = 100;
    const float dir[3] = {0.0f, -1.0f, 0.0f};
    ASSERT_TRUE(G_Damage(player, nullptr, nullptr, dir, nullptr, 20, 0, MOD_TRIGGER_HURT, 0, 0, 0));
    EXPECT_EQ(player->client->ps.damageCount, 20);
    for (int32_t i = 0; i < 10 && usedRecords() == 0; ++i) ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(1));
    ASSERT_EQ(usedRecords(), 1) << "one direction record";
    const DamageDirectionRecord& r = CG_GetIndicatorState(0)->damage[0];
    // The record points back at the source: yaw 90 (+y), within the jitter.
    EXPECT_NEAR(r.yaw, 90.0f, 12.0f);
    EXPECT_EQ(r.kind, CG_DAMAGE_KIND_DAMAGE);
    EXPECT_GT(std::fabs(p->kickRoll), 5.0f) << "a hit from the side rolls the view";
    EXPECT_GT(p->lastDamageTime, 0);
    // The same hit is not felt twice.
    const float roll = p->kickRoll;
    ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(3));
    EXPECT_EQ(usedRecords(), 1);
    EXPECT_FLOAT_EQ(p->kickRoll, roll);
  });
}

}  // namespace
