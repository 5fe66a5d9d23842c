// The neighbour services of the client side through the engine's real
// start-up on the built-in test level: "map" reaches the active state with
// the game's client services called in their places (the scriptables'
// reset at the client game's start, the online presence, the aim targets
// the client reads), and a level save and "loadgame" keep the client game's
// glass and mech-suit blocks, through the model-index map of the restored
// level.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cg_level_frames.h"
#include "cgame/cg_glass.h"
#include "cgame/cg_mech.h"
#include "client/cl_connection.h"
#include "core/calllog.h"
#include "core/commands/cmd.h"
#include "core/error.h"
#include "game/g_client_services.h"
#include "game/g_client_services_standin.h"
#include "game/g_entity.h"
#include "game/g_save.h"
#include "level_writer.h"
#include "online/live_standin.h"
#include "q7sp/test_engine.h"
#include "support/cgame/glass_message.h"
#include "server/sv_local.h"
#include "server/sv_public.h"

namespace {

using Lines = std::vector<std::string>;

// Where an entry first appears in the log (-1: nowhere).
int32_t firstIndex(const Lines& log, const std::string& entry) {
  const auto it = std::find(log.begin(), log.end(), entry);
  return it == log.end() ? -1 : int32_t(it - log.begin());
}

TEST(ClientServicesStartup, AMapAndASaveCallTheGamesClientServicesInTheirPlaces) {
  TestRunInStartedEngine([](const TestInstallFolder& install) {
    TestLevel_LoadCommonZone(install.path());
    Scriptable_StandInRecorder().clear();
    Scriptable_StandInRecorder().enable(true);
    Live_StandInRecorder().clear();
    Live_StandInRecorder().enable(true);
    ASSERT_NO_FATAL_FAILURE(CgTest_SpawnTestLevel());
    SV_WaitServer();
    EXPECT_EQ(CL_GetConnectionState(0), CA_ACTIVE);

    const Lines scriptables = Scriptable_StandInRecorder().lines();
    EXPECT_NE(firstIndex(scriptables, "Scriptable_ResetClient 0"), -1) << "the client game's state reset";
    const Lines online = Live_StandInRecorder().lines();
    EXPECT_NE(firstIndex(online, std::string("Live_SetMissionPresence ") + TEST_LEVEL_NAME), -1);
    Scriptable_StandInRecorder().enable(false);
    Live_StandInRecorder().enable(false);

    // The player as an aim target: the client reads the box the game's
    // frame refreshed.
    ASSERT_TRUE(G_AddAimTarget(0));
    ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(2));
    GAimTarget targets[G_MAX_AIM_TARGETS];
    int32_t count = 0;
    G_GetAimTargets(0, targets, &count);
    ASSERT_EQ(count, 1);
    const GameEntity* player = G_GetEntity(0);
    EXPECT_EQ(targets[0].entityNum, 0);
    EXPECT_EQ(targets[0].centre[2], player->absMidPoint[2]);
    EXPECT_EQ(targets[0].halfSize[0], player->absHalfSize[0]);

    // The level save: the client game's glass and mech-suit blocks keep a
    // shattered pane and the tracked missile.
    CG_SetMechTrackedMissile(0, 77);
    GlassTest_Apply({{3, CG_GLASS_SHATTERED}});
    ASSERT_EQ(CG_GetGlassShownState(3), CG_GLASS_SHATTERED);
    ASSERT_GE(SV_QueueSaveRequest("cg_services_save", "Services", "", 1, 0, true), 0);
    ASSERT_TRUE(SV_ProcessSaveRequests());
    GlassTest_Apply({{4, CG_GLASS_REMOVED}});
    CG_SetMechTrackedMissile(0, 0);

    // Loaded back over the map's restart: the level is active again, both
    // blocks hold what was saved, and the restored level's models map onto
    // themselves.
    ASSERT_TRUE(SaveGame_Commit());
    Cbuf_ExecuteText(0, 0, "loadgame cg_services_save\n");
    ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(4));
    EXPECT_STREQ(Com_GetErrorText(), "");
    EXPECT_EQ(CL_GetConnectionState(0), CA_ACTIVE);
    EXPECT_EQ(CG_GetGlassShownState(3), CG_GLASS_SHATTERED);
    EXPECT_EQ(CG_GetGlassShownState(4), CG_GLASS_INTACT);
    EXPECT_FALSE(CG_IsGlassPieceIntact(3));
    EXPECT_TRUE(CG_IsMechTrackedMissile(0, 77));
    const int32_t model = G_GetEntity(0)->modelIndex;
    EXPECT_EQ(G_MapSavedModelIndex(model), model);
  });
}

}  // namespace
