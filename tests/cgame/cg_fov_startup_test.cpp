// The field of view through the engine's real start-up on the built-in
// test level: "cg_fov" sets the published view's tangents, and the server
// command "set_lerp_fov" lerps the view over its time and writes the new
// value back into "cg_fov".
#include <gtest/gtest.h>

#include <cmath>

#include "cg_level_frames.h"
#include "cgame/cg_servercmds.h"
#include "cgame/cg_snapshot.h"
#include "core/dvars/dvar.h"
#include "game/g_entity.h"
#include "q7sp/test_engine.h"
#include "server/sv_configstrings.h"
#include "level_writer.h"

namespace {

constexpr float DEG = 3.14159265f / 180.0f;

// The ASSERT macros return only from the function they stand in, so a caller must wrap this helper
// in ASSERT_NO_FATAL_FAILURE to stop when the spawn fails.
void spawnWithPlayer(const TestInstallFolder& install) {
  TestLevel_LoadCommonZone(install.path());
  ASSERT_NO_FATAL_FAILURE(CgTest_SpawnTestLevel());
  const GameEntity* player = G_GetEntity(0);
  // The entity pointer is fetched once and polled, as the player may take some frames to join; 100
  // frames is the limit.
  for (int32_t i = 0; i < 100 && !(player->inUse && player->client); ++i) ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(1));
  ASSERT_TRUE(player->inUse && player->client) << "the local player is in the game";
}

TEST(FieldOfViewStartup, TheDvarAndTheServerLerpReachThePublishedView) {
  TestRunInStartedEngine([](const TestInstallFolder& install) {
    ASSERT_NO_FATAL_FAILURE(spawnWithPlayer(install));
    dvar* fov = Dvar_FindVar("cg_fov");
    ASSERT_NE(fov, nullptr);
    Dvar_SetFloat(fov, 80.0f);
    ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(3));
    const ClientGameState* cgs = CG_GetClientGameState(0);
    // The horizontal half angle is 80 / 2 = 40 degrees, and 0.75 scales its tangent to the
    // vertical one: 0.8391 * 0.75 = about 0.629.
    EXPECT_NEAR(cgs->refdef.tanHalfFovY, std::tan(40.0f * DEG) * 0.75f, 1e-5f);

    SV_WaitServer();
    SV_GameSendServerCommand(0, "set_lerp_fov 30 500");
    const CgServerCommandState* sc = CG_GetServerCommandState(0);
    // The command takes an unknown number of frames to arrive, so its own duration of 500 serves
    // as the sign of arrival.
    for (int32_t i = 0; i < 200 && sc->fovLerp.duration != 500; ++i) ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(1));
    ASSERT_EQ(sc->fovLerp.duration, 500) << "the command reached the client game";
    EXPECT_FLOAT_EQ(sc->fovLerp.start, 80.0f);
    const int32_t started = cgs->time;
    // Part way: between the two values.
    for (int32_t i = 0; i < 200 && cgs->time - started < 200; ++i) ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(1));
    // Uneven frame times can finish the lerp before this point, so the range is checked only while
    // time remains.
    if (sc->fovLerp.remaining > 0) {
      EXPECT_LT(cgs->refdef.tanHalfFovY, std::tan(40.0f * DEG) * 0.75f);
      EXPECT_GT(cgs->refdef.tanHalfFovY, std::tan(15.0f * DEG) * 0.75f);
    }
    for (int32_t i = 0; i < 400 && sc->fovLerp.remaining > 0; ++i) ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(1));
    EXPECT_EQ(sc->fovLerp.remaining, 0);
    // The start time is read after the lerp was noticed, when part of it may have run already,
    // hence the 100 ms allowance.
    EXPECT_GE(cgs->time - started, 500 - 100) << "the lerp ran over its time";
    ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(1));
    EXPECT_FLOAT_EQ(fov->current.value, 30.0f);
    EXPECT_NEAR(cgs->refdef.tanHalfFovY, std::tan(15.0f * DEG) * 0.75f, 1e-5f);
  });
}

}  // namespace
