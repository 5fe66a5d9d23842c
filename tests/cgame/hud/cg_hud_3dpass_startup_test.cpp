// The 3D pass of the client-game frame through the engine's real start-up
// on the built-in test level: the frame's effect step flies the tracers
// (an expired one is freed, a live one is drawn as a beam), the world
// sprites' limit is a frame's (a full list is empty again after the next
// frame), and every frame starts with no grenade records, also when its
// game time stands still.
#include <gtest/gtest.h>

#include "../cg_level_frames.h"
#include "cgame/cg_indicators.h"
#include "cgame/cg_local_entities.h"
#include "cgame/cg_public.h"
#include "cgame/cg_snapshot.h"
#include "effects/fx_jobs_standin.h"
#include "effects/fx_public.h"
#include "effects/fx_standin.h"
#include "game/g_entity.h"
#include "level_writer.h"
#include "q7sp/test_engine.h"
#include "server/sv_public.h"

namespace {

void runUntilPlayer() {
  const GameEntity* player = G_GetEntity(0);
  for (int32_t i = 0; i < 100 && !(player->inUse && player->client); ++i)
    ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(1));
  ASSERT_TRUE(player->inUse && player->client);
  ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(2));
}

LocalEntity* tracer(int32_t endTime) {
  LocalEntity* le = CG_AllocLocalEntity(0);
  le->kind = LOCAL_ENTITY_TRACER;
  le->pos.trTime = CG_CurrentTime();
  le->pos.trDelta[0] = 1000.0f;
  le->endTime = endTime;
  le->length = 100000.0f;
  le->tracerLength = 50.0f;
  le->width = 1.0f;
  return le;
}

int32_t activeTracers() {
  const LocalEntity* list[MAX_LOCAL_ENTITIES];
  const int32_t n = CG_GetActiveLocalEntities(0, list, MAX_LOCAL_ENTITIES);
  int32_t tracers = 0;
  for (int32_t i = 0; i < n && i < MAX_LOCAL_ENTITIES; ++i)
    if (list[i]->kind == LOCAL_ENTITY_TRACER) ++tracers;
  return tracers;
}

TEST(Hud3DPassStartup, TheFrameFliesTracersEmptiesWorldSpritesAndStartsWithoutGrenadeRecords) {
  TestRunInStartedEngine([](const TestInstallFolder& install) {
    TestLevel_LoadCommonZone(install.path());
    ASSERT_NO_FATAL_FAILURE(CgTest_SpawnTestLevel());
    ASSERT_NO_FATAL_FAILURE(runUntilPlayer());

    // Tracers: one whose time is over, one flying for a minute.
    ASSERT_EQ(activeTracers(), 0);
    const int32_t now = CG_CurrentTime();
    tracer(now - 1);
    tracer(now + 60000);
    FX_ClearBeams();
    ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(1));
    EXPECT_EQ(activeTracers(), 1) << "the expired tracer is freed by the frame's pass";
    EXPECT_GE(size_t(FX_GetBeams()->count), 1u) << "the live one is drawn";

    // World sprites: a full list refuses more until the next frame empties it.
    uint8_t white[4] = {255, 255, 255, 255};
    const float point[3] = {0.0f, 0.0f, 0.0f};
    while (FX_AddHudSprite(nullptr, white, point, 1.0f, 0.0f, 0)) {
    }
    EXPECT_EQ(FX_StandInHudSpriteCount(), FX_MAX_HUD_SPRITES);
    ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(1));
    EXPECT_LT(FX_StandInHudSpriteCount(), FX_MAX_HUD_SPRITES);
    EXPECT_TRUE(FX_AddHudSprite(nullptr, white, point, 1.0f, 0.0f, 0));

    // Grenade records left from a frame of the same game time (a pause):
    // the next frame starts without them.
    CgIndicatorState* s = CG_GetIndicatorState(0);
    ASSERT_NE(s, nullptr);
    s->grenadeCount = 3;
    s->grenadeFrameTime = CG_GetClientGameState(0)->time;
    ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(1));
    EXPECT_EQ(s->grenadeCount, 0);
  });
}

}  // namespace
