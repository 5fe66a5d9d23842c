// The HUD state in a level save, through the engine's real start-up on the
// built-in test level: the HUD archive written after reading the level
// save back equals the one written before the save, and the running
// rumbles come back through "loadgame".
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cg_level_frames.h"
#include "cgame/cg_camera_shake.h"
#include "cgame/cg_hudstate.h"
#include "cgame/cg_start.h"
#include "cgame/cg_start_services.h"
#include "cgame/hud/cg_rumble.h"
#include "client/cl_connection.h"
#include "core/commands/cmd.h"
#include "core/error.h"
#include "core/memory/memfile.h"
#include "game/g_save.h"
#include "q7sp/test_engine.h"
#include "server/sv_local.h"
#include "server/sv_public.h"
#include "level_writer.h"

namespace {

// The bytes CG_SerializeHudState writes for the first local client now.
std::vector<uint8_t> hudArchive() {
  static uint8_t buffer[1 << 16];
  MemFile out{};
  MemFile_InitForWriting(&out, sizeof(buffer), buffer, true, false);
  CG_SerializeHudState(0, &out);
  MemFile_StartSegment(&out, -1);
  return std::vector<uint8_t>(buffer, buffer + out.size);
}

TEST(HudStateStartup, ALevelSaveLoadedBackGivesAnEqualHudArchive) {
  TestRunInStartedEngine([](const TestInstallFolder& install) {
    TestLevel_LoadCommonZone(install.path());
    ASSERT_NO_FATAL_FAILURE(CgTest_SpawnTestLevel());
    SV_WaitServer();

    // Two of the level's rumbles running: a loop on the player and a long
    // one at a point.
    CgActiveRumbles* rumbles = CG_GetActiveRumbles(0);
    ASSERT_NE(rumbles, nullptr);
    const float point[3] = {10.0f, 20.0f, 30.0f};
    CG_PlayLoopRumbleOnPlayer(0, TEST_LEVEL_RUMBLE);
    CG_PlayRumbleAtPoint(0, TEST_LEVEL_RUMBLE_LONG, point);
    ASSERT_EQ(rumbles->count, 2);
    const float origin[3] = {0.0f, 0.0f, 0.0f};
    CG_StartShakeCameraDefault(0.5f, 600000, origin, 0.0f);
    const std::vector<uint8_t> before = hudArchive();
    const CgActiveRumbles saved = *rumbles;

    ASSERT_GE(SV_QueueSaveRequest("cg_hud_save", "Hud State", "", 1, 0, true), 0);
    ASSERT_TRUE(SV_ProcessSaveRequests());

    // Read back at once from the level save's bytes (no frame in between
    // to move the shakes on): the same HUD archive.
    CG_StopAllRumbles(0);
    CG_ClearShakeCamera(0);
    ASSERT_NE(hudArchive(), before);
    SaveGameRecord* save = SaveGame_GetCurrent();
    MemFile reading{};
    MemFile_InitForReading(&reading, save->header.bodySize, save->memFile.buffer, save->header.compressed != 0);
    CG_SaveRestore(&reading);
    MemFile_MoveToSegment(&reading, -1);
    EXPECT_EQ(hudArchive(), before);

    // Through "loadgame": the rumbles come back over the map's restart.
    ASSERT_TRUE(SaveGame_Commit());
    CG_StopAllRumbles(0);
    Cbuf_ExecuteText(0, 0, "loadgame cg_hud_save\n");
    ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(4));
    EXPECT_STREQ(Com_GetErrorText(), "");
    EXPECT_EQ(CL_GetConnectionState(0), CA_ACTIVE);
    // The loop may have restarted since: the same rumbles on the same sources.
    ASSERT_EQ(rumbles->count, 2);
    for (int32_t i = 0; i < 2; ++i) {
      EXPECT_EQ(rumbles->rumbles[i].rumbleIndex, saved.rumbles[i].rumbleIndex) << i;
      EXPECT_EQ(rumbles->rumbles[i].entityNum, saved.rumbles[i].entityNum) << i;
      EXPECT_EQ(rumbles->rumbles[i].loop, saved.rumbles[i].loop) << i;
    }
    EXPECT_EQ(rumbles->rumbles[1].origin[2], 30.0f);
    CG_StopAllRumbles(0);
  });
}

}  // namespace
