// Server commands through the engine's real start-up: on the built-in test
// level, commands the game sends with SV_GameSendServerCommand reach the
// client game's handlers with the next hand-over, in the order sent, each
// once; a configstring the server changes reaches the client's one table
// and runs its reaction once; a stats delta from the server changes the
// persistent data and marks the stats changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cg_level_frames.h"
#include "cgame/cg_servercmds.h"
#include "cgame/cg_servercmds_standin.h"
#include "cgame/cg_start.h"
#include "cgame/cg_weapon_names.h"
#include "core/com_stats.h"
#include "game/g_entity.h"
#include "online/live_profile.h"
#include "online/live_public.h"
#include "q7sp/test_engine.h"
#include "renderer/r_standin.h"
#include "script/scr_stringlist.h"
#include "server/sv_configstrings.h"
#include "ui/ui_standin.h"
#include "level_writer.h"

namespace {

void runFrames(int32_t n) { CgTest_RunFrames(n); }

// The level spawned and the local player in the game.
void spawnWithPlayer(const TestInstallFolder& install) {
  TestLevel_LoadCommonZone(install.path());
  ASSERT_NO_FATAL_FAILURE(CgTest_SpawnTestLevel());
  const GameEntity* player = G_GetEntity(0);
  for (int32_t i = 0; i < 100 && !(player->inUse && player->client); ++i) ASSERT_NO_FATAL_FAILURE(runFrames(1));
  ASSERT_TRUE(player->inUse && player->client) << "the local player is in the game";
}

// Frames until pred holds (at most 100).
template <typename Pred>
void runUntil(Pred pred) {
  for (int32_t i = 0; i < 100 && !pred(); ++i) ASSERT_NO_FATAL_FAILURE(runFrames(1));
}

// Commands the game sends reach their handlers once each, in order.
void commandsReachTheirHandlers() {
  {
    StandInRecorder& recorder = CG_StandInServerCommandRecorder();
    StandInRecorder& ui = UI_StandInRecorder();
    recorder.clear();
    recorder.enable(true);
    ui.clear();
    ui.enable(true);
    SV_WaitServer();
    SV_GameSendServerCommand(0, "gm  from the server");
    SV_GameSendServerCommand(0, "obj_complete \"the roof\"");
    SV_GameSendServerCommand(0, "no_such_word 1 2");
    SV_SetConfigstring(5300, "tag_sent");
    SV_GameSendServerCommand(0, "phys_grav 0 0 0");
    const std::vector<std::string> expected = {"Phys_SetGravityAll 0 0 -1"};
    ASSERT_NO_FATAL_FAILURE(runUntil([&] { return recorder.lines().size() >= expected.size(); }));
    ASSERT_NO_FATAL_FAILURE(runFrames(4));
    EXPECT_EQ(recorder.lines(), expected);
    // The game messages reach the Lua interface as plain game messages.
    std::vector<std::string> messages;
    for (const std::string& line : ui.lines())
      if (line.rfind("LUI_Event game_message", 0) == 0) messages.push_back(line);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_NE(messages[0].find("message=\" from the server\" bold=false"), std::string::npos) << messages[0];
    EXPECT_NE(messages[1].find("message=\"the roof\" bold=false"), std::string::npos) << messages[1];
    EXPECT_STREQ(CL_GetConfigstring(5300), "tag_sent");
    recorder.enable(false);
    recorder.clear();
    ui.enable(false);
    ui.clear();
  }
}

// A configstring the server changes reaches the client's table and runs its
// reaction once.
void configstringReactsOnce() {
  {
    StandInRecorder& renderer = R_StandInRecorder();
    renderer.clear();
    renderer.enable(true);
    const auto scalars = [&] {
      const std::vector<std::string> lines = renderer.lines();
      return std::count(lines.begin(), lines.end(), std::string("R_SetWorldScalar 2.5"));
    };
    SV_WaitServer();
    SV_SetConfigstring(3, "2.5");
    ASSERT_NO_FATAL_FAILURE(runUntil([&] { return scalars() >= 1; }));
    ASSERT_NO_FATAL_FAILURE(runFrames(4));
    EXPECT_STREQ(CL_GetConfigstring(3), "2.5");
    EXPECT_EQ(CG_GetConfigstringHandle(3), SV_GetConfigstringConst(3)) << "one table, the server's strings";
    EXPECT_EQ(scalars(), 1) << "the hand-over and the \"cs\" command react once between them";
    renderer.enable(false);
    renderer.clear();
  }
}

// "N 10 Z0A" from the server writes two bytes and marks the stats changed.
void statsDeltaChangesTheData() {
  {
    LiveStorageStats* stats = LiveStorage_GetStats(0);
    ASSERT_NE(stats, nullptr);
    stats->statsFetched = 1;
    uint8_t* data = LiveStorage_GetPersistentData(0);
    ASSERT_NE(data, nullptr);
    SV_WaitServer();
    data[10] = 0x77;
    data[11] = 0x77;
    data[12] = 0x77;
    stats->statsChanged = 0;
    SV_GameSendServerCommand(0, "N 10 Z0A");
    ASSERT_NO_FATAL_FAILURE(runUntil([&] { return stats->statsChanged != 0; }));
    EXPECT_EQ(stats->statsChanged, 1);
    EXPECT_EQ(data[10], 0x00);
    EXPECT_EQ(data[11], 0x0A);
    EXPECT_EQ(data[12], 0x77);
  }
}

// The game's view-model attachments fill the client game's slots and the
// clearing command empties them.
void customAttachmentsFollowTheServer() {
  const CgCustomAttachments* slots = CG_GetCustomAttachments(0);
  ASSERT_NE(slots, nullptr);
  const int32_t before = slots->count;
  SV_WaitServer();
  SV_SetConfigstring(2431 + 1000, "custom_model");
  SV_SetConfigstring(5295 + 7, "tag_custom");
  SV_GameSendServerCommand(0, "addviewmodel 1000 7 1 2 3 0 90 0");
  SV_GameSendServerCommand(0, "addviewmodel 1000 7 4 5 6");
  ASSERT_NO_FATAL_FAILURE(runUntil([&] { return slots->count >= before + 2; }));
  ASSERT_EQ(slots->count, before + 2);
  const CgCustomAttachment& first = slots->slots[before];
  EXPECT_STREQ(ScrString_GetText(first.parentTag), "tag_custom");
  EXPECT_FLOAT_EQ(first.offset[2], 3.0f);
  EXPECT_FLOAT_EQ(first.angles[1], 90.0f);
  EXPECT_FLOAT_EQ(slots->slots[before + 1].offset[0], 4.0f);
  SV_WaitServer();
  SV_GameSendServerCommand(0, "clearviewmodels");
  ASSERT_NO_FATAL_FAILURE(runUntil([&] { return slots->count == 0; }));
  EXPECT_EQ(slots->count, 0);
}

// One engine start per test program: the three steps run on one level.
TEST(ServerCommandStartup, ServerTextReachesTheClientGameOnTheTestLevel) {
  TestRunInStartedEngine([](const TestInstallFolder& install) {
    ASSERT_NO_FATAL_FAILURE(spawnWithPlayer(install));
    ASSERT_NO_FATAL_FAILURE(commandsReachTheirHandlers());
    ASSERT_NO_FATAL_FAILURE(configstringReactsOnce());
    ASSERT_NO_FATAL_FAILURE(statsDeltaChangesTheData());
    ASSERT_NO_FATAL_FAILURE(customAttachmentsFollowTheServer());
  });
}

}  // namespace
