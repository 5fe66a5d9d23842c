// The centre print and controller rumble through the engine's real
// start-up on the built-in test level: "cp" from the server shows its text
// in the HUD menu's centre-print item for "cg_centertime" seconds (never
// with 0); a rumble event in the player's state drives the pad's motors, which
// fall to 0 at the rumble's end; a level save loaded back restores the
// running rumbles.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../cg_level_frames.h"
#include "bgame/bg_events.h"
#include "cgame/cg_hudstate.h"
#include "cgame/cg_public.h"
#include "cgame/cg_snapshot.h"
#include "cgame/hud/cg_hud_pieces.h"
#include "cgame/hud/cg_rumble.h"
#include "client/cl_connection.h"
#include "client/cl_profile.h"
#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "game/g_entity.h"
#include "game/g_save.h"
#include "platform/shim/xinput/pad.h"
#include "q7sp/test_engine.h"
#include "renderer/r_backend.h"
#include "server/sv_local.h"
#include "server/sv_public.h"
#include "support/renderer/test_2d_frame.h"
#include "level_writer.h"

namespace {

// Puts the local player into the built-in test level. The HUD menu variant has to be on disk
// before the spawn reads the level. A failed ASSERT here returns from this helper alone, so
// callers wrap the call in ASSERT_NO_FATAL_FAILURE to stop the test as well.
void spawnWithPlayer(const TestInstallFolder& install, bool hudMenu) {
  TestLevel_LoadCommonZone(install.path());
  if (hudMenu) {
    std::string error;
    ASSERT_TRUE(TestLevel_WriteBuiltInLevelWithHudMenu(install.path(), &error)) << error;
  }
  ASSERT_NO_FATAL_FAILURE(CgTest_SpawnTestLevel());
  const GameEntity* player = G_GetEntity(0);
  // Polls up to 100 frames and stops at the first one where entity 0 is in use and has a client. A
  // failure inside a frame leaves the helper at once.
  for (int32_t i = 0; i < 100 && !(player->inUse && player->client); ++i) ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(1));
  ASSERT_TRUE(player->inUse && player->client) << "the local player is in the game";
}

bool centerPrintDrawn(const std::string& text) {
  // The draws are read on this thread, so the render thread has to finish with them first.
  R_SyncRenderThread();
  for (const Test2DDraw& d : Test2DExecutedDraws())
    if (d.isText() && d.text.text == text) return true;
  return false;
}

#if ENGINE_CASE == 1
TEST(CenterPrintStartup, CpFromTheServerShowsForCenterTimeAndNeverWithZero) {
  TestRunInStartedEngine([](const TestInstallFolder& install) {
    ASSERT_NO_FATAL_FAILURE(spawnWithPlayer(install, true));
    Dvar_SetFloatByName("cg_centertime", 1.0f);
    // The command is put into the server's state from the test's thread, so the server must have
    // come to rest before it is sent.
    SV_WaitServer();
    SV_GameSendServerCommand(0, "cp \"centre text\"");
    // The text arrives some frames after it is sent. The loop ends on the frame it appears, so
    // little of its second is used up by waiting.
    for (int32_t i = 0; i < 20 && std::string(CG_GetCenterPrintText(0)) != "centre text"; ++i)
      ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(1));
    ASSERT_STREQ(CG_GetCenterPrintText(0), "centre text");
    ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(2));
    EXPECT_TRUE(centerPrintDrawn("centre text")) << "in the menu's centre-print item";
    // A second print restarts the time; a second on from the first it still shows.
    ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(10));
    SV_WaitServer();
    SV_GameSendServerCommand(0, "cp \"centre text\"");
    // By the check below the first print is at least 26 frames old (2 + 10 + 14) and the second at
    // most 14. Text still on screen therefore comes from the restarted time.
    ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(14));
    EXPECT_TRUE(centerPrintDrawn("centre text"));
    ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(10));
    EXPECT_FALSE(centerPrintDrawn("centre text")) << "over after cg_centertime";
    // A start time of 0 means that no centre print is showing.
    EXPECT_EQ(CG_GetCenterPrintStart(0), 0);

    Dvar_SetFloatByName("cg_centertime", 0.0f);
    SV_WaitServer();
    SV_GameSendServerCommand(0, "cp \"never\"");
    // Looks after every frame instead of once at the end, so that text flashing up for a single
    // frame would also fail.
    for (int32_t i = 0; i < 6; ++i) {
      ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(1));
      EXPECT_FALSE(centerPrintDrawn("never"));
    }
    Dvar_SetFloatByName("cg_centertime", 3.0f);
  });
}
#endif

// The rumble's slot among the level's rumble configstrings.
int32_t rumbleSlot(const char* name) {
  // Slot 0 is left out of the search, which frees 0 to mean "not found" in the return value.
  for (int32_t k = 1; k < CG_RUMBLE_SLOTS; ++k)
    if (std::string(CG_GetConfigString(CG_CS_RUMBLES + k)) == name) return k;
  return 0;
}

uint16_t lowMotor() {
  uint16_t low = 0, high = 0;
  ShimPad_GetVibration(0, &low, &high);
  return low;
}

#if ENGINE_CASE == 2
TEST(RumbleStartup, AnEventRumbleOnThePlayerDrivesThePadUntilItsEndAndASaveRestoresTheRunningOnes) {
  ShimPad_Reset();
  ShimPad_Plug(0, true);
  TestRunInStartedEngine([](const TestInstallFolder& install) {
    // Both switches are set in the controller's profile before the level spawns: the pad itself
    // and its rumble.
    GamerProfile* profile = GamerProfile_GetForController(0);
    profile->gpadEnabled = 1;
    profile->rumble = 1;
    ASSERT_NO_FATAL_FAILURE(spawnWithPlayer(install, false));
    const int32_t slot = rumbleSlot(TEST_LEVEL_RUMBLE);
    ASSERT_NE(slot, 0) << "the level precached its rumble";
    ASSERT_NE(rumbleSlot(TEST_LEVEL_RUMBLE_LONG), 0);
    const CgRumbleBlock* block = CG_GetRumbleBlock(0);
    // The info file gives seconds and the block keeps milliseconds, so 0.5 would be held as 500.
    EXPECT_EQ(block->rumbles[slot].duration, TEST_LEVEL_RUMBLE_SECONDS * 1000.0f);
    EXPECT_EQ(block->graphs[1].knotCount, 0) << "both rumbles share their one graph";

    SV_WaitServer();
    // The player's own events travel in his player state.
    BG_AddPlayerStateEvent(EV_PLAY_RUMBLE_ON_ENT, uint32_t(slot), &G_GetEntity(0)->client->ps);
    // A record is in use while its info pointer is set. The lambda reads through the block pointer
    // on each call, so it also serves after the load below.
    auto running = [&] {
      int32_t n = 0;
      for (const ActiveRumble& r : block->records) n += r.info ? 1 : 0;
      return n;
    };
    // The event has to travel from the server's player state to the client game, which takes a few
    // frames. Stopping at the first record leaves most of the rumble's time for the motor check.
    for (int32_t i = 0; i < 20 && running() == 0; ++i) ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(1));
    ASSERT_EQ(running(), 1);
    ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(1));
    EXPECT_GT(lowMotor(), 0) << "the pad's motor runs";
    ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(12));
    EXPECT_EQ(running(), 0) << "over after half a second";
    EXPECT_EQ(lowMotor(), 0) << "and the motor stopped";

    // Running rumbles come back through "loadgame".
    const float point[3] = {100.0f, 0.0f, 0.0f};
    CG_PlayLoopRumbleOnPlayer(0, TEST_LEVEL_RUMBLE);
    CG_PlayRumbleAtPoint(0, TEST_LEVEL_RUMBLE_LONG, point);
    ASSERT_EQ(running(), 2);
    const CgActiveRumbles saved = *CG_GetActiveRumbles(0);
    ASSERT_EQ(saved.count, 2);
    ASSERT_GE(SV_QueueSaveRequest("cg_rumble_save", "Rumble", "", 1, 0, true), 0);
    ASSERT_TRUE(SV_ProcessSaveRequests());
    ASSERT_TRUE(SaveGame_Commit());
    // Stopped after the save is committed and before the load, so that rumbles found running later
    // can have come from nowhere but the save.
    CG_StopAllRumbles(0);
    Cbuf_ExecuteText(0, 0, "loadgame cg_rumble_save\n");
    ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(4));
    EXPECT_STREQ(Com_GetErrorText(), "");
    EXPECT_EQ(CL_GetConnectionState(0), CA_ACTIVE);
    ASSERT_EQ(running(), 2);
    // The two are told apart by what they are, a loop and a point source, so the test does not
    // depend on which records the load puts them in.
    const ActiveRumble* loop = nullptr;
    const ActiveRumble* atPoint = nullptr;
    for (const ActiveRumble& r : block->records) {
      if (r.info && r.loop) loop = &r;
      if (r.info && r.sourceKind == CG_RUMBLE_SOURCE_POINT) atPoint = &r;
    }
    ASSERT_NE(loop, nullptr);
    ASSERT_NE(atPoint, nullptr);
    // The restored record must point into the block's own table at the slot of the same name.
    EXPECT_EQ(loop->info, &block->rumbles[slot]);
    EXPECT_EQ(loop->entityNum, 0);
    EXPECT_EQ(atPoint->point[0], 100.0f);
    EXPECT_GT(lowMotor(), 0) << "the restored rumbles drive the motor";
    CG_StopAllRumbles(0);
  });
}
#endif

}  // namespace
