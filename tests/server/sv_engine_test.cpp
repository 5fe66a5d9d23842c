// The local server in the started engine: "map" through the command
// executor spawns the test level, the server thread runs it headless on the
// virtual clock frame after frame, the player moves by the commands the
// client hands over exactly as the game's movement moves a copy of it, and
// the restart and load commands run the level again in place.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "bgame/bg_entity_state.h"
#include "bgame/bg_pmove.h"
#include "cgame/cg_public.h"
#include "client/cl_public.h"
#include "client/cl_standin.h"
#include "client/cl_server_standin.h"
#include "core/common/test_env.h"
#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "database/db_public.h"
#include "database/records/db_records.h"
#include "game/g_cursor_hint.h"
#include "game/g_entity.h"
#include "game/g_frame.h"
#include "game/g_pmove.h"
#include "game/g_save_standin.h"
#include "level_writer.h"
#include "platform/shim/win32/clock.h"
#include "platform/win/sys_threads.h"
#include "q7sp/frame.h"
#include "q7sp/shutdown.h"
#include "q7sp/test_engine.h"
#include "server/sv_configstrings.h"
#include "server/sv_frame_words.h"
#include "server/sv_local.h"
#include "server/sv_snapshot.h"
#include "server/sv_public.h"
#include "test_level_content.h"

namespace {

// The built-in test level, a zone of the built-in content: its collision
// map, physics world map and level script come from the zone itself.
constexpr const char* LEVEL = TEST_LEVEL_NAME;

// The defaults the database falls back on for what an unloaded level zone
// leaves referenced (the "void" animation, the "$default" script file), in
// a zone of their own that level changes keep.
void loadCommonZone(const std::filesystem::path& install) { TestLevel_LoadCommonZone(install); }

// The game frame's stages as the server thread enters them.
struct StageLog {
  std::mutex lock;
  std::vector<int32_t> stages;
  int32_t serverThreadFrames = 0;
  int32_t otherThreadFrames = 0;
};
StageLog g_log;
// Set by the test: the next game frame on the server thread fails in its
// entity thinks.
std::atomic<bool> g_failNextFrame{false};

// What the snapshots carried, checked on the server thread: at the start of
// each of its game frames the client's copy of the player must be the state
// the previous frame left (its snapshot was taken in between). A
// configstring set during one game frame on the server thread.
inline constexpr int32_t SNAPSHOT_TEST_CONFIGSTRING = 2500;
inline constexpr int32_t SNAPSHOT_TEST_CONFIGSTRING_FRAME = 10;
struct SnapshotCheck {
  bool havePrevious = false;
  PlayerState previous{};
  int32_t checked = 0;
  int32_t mismatches = 0;
  int32_t frames = 0;
  int32_t configstringSetInFrame = 0;
};
SnapshotCheck g_snapshots;

void checkSnapshotAtStage(int32_t stage) {
  SnapshotCheck& c = g_snapshots;
  const GameEntity* player = G_GetEntity(0);
  if (!player || !player->inUse || !player->client) return;
  if (stage == 0) {
    ++c.frames;
    if (c.havePrevious) {
      const GameClient* taken = CL_StandInGetPlayerState(0);
      ++c.checked;
      if (std::memcmp(&taken->ps, &c.previous, sizeof(PlayerState)) != 0) ++c.mismatches;
    }
  } else if (stage == 4 && c.frames == SNAPSHOT_TEST_CONFIGSTRING_FRAME) {
    SV_SetConfigstring(SNAPSHOT_TEST_CONFIGSTRING, "Set On The Server Thread");
    c.configstringSetInFrame = c.frames;
  } else if (stage == G_FRAME_STAGE_COUNT - 1) {
    c.previous = player->client->ps;
    c.havePrevious = true;
  }
}

void recordStage(int32_t stage, const char*) {
  if (stage == 4 && Sys_IsServerThread() && g_failNextFrame.exchange(false))
    Com_Error(ERR_DROP, "a game frame failed");
  if (Sys_IsServerThread()) checkSnapshotAtStage(stage);
  std::lock_guard<std::mutex> hold(g_log.lock);
  if (!Sys_IsServerThread()) {
    if (stage == 0) ++g_log.otherThreadFrames;
    return;
  }
  g_log.stages.push_back(stage);
  if (stage == 0) ++g_log.serverThreadFrames;
}

int32_t serverThreadFrames() {
  std::lock_guard<std::mutex> hold(g_log.lock);
  return g_log.serverThreadFrames;
}

// The server thread has run `count` game frames (it runs them on its own
// after each snapshot the client takes). Real time bounds the wait.
bool waitForServerFrames(int32_t count) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (serverThreadFrames() < count) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::yield();
  }
  // The frame itself may still be running its stages: wait for its end too.
  for (;;) {
    {
      std::lock_guard<std::mutex> hold(g_log.lock);
      if (!g_log.stages.empty() && g_log.stages.back() == G_FRAME_STAGE_COUNT - 1) return true;
    }
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::yield();
  }
}

// One common frame of 50 ms; true when it started a server frame (whose
// snapshot the client took, so the server thread runs one more game frame).
bool runCommonFrame() {
  const int32_t before = SV_FrameWords()->serverTime.load();
  ShimClock_AdvanceMs(50);
  Com_Frame();
  return SV_FrameWords()->serverTime.load() != before;
}

TEST(ServerEngine, AMapCommandSpawnsTheLevelAndTheServerThreadRunsItHeadless) {
  TestInstallFolder install;
  TestConsoleInput console;
  TestStartEngine();
  ASSERT_TRUE(Com_IsInitDone());
  loadCommonZone(install.path());
  G_SetFrameStageTrace(recordStage);
  SaveGame_StandInReset();

  // ---- spawn ----
  Cbuf_ExecuteText(0, 0, (std::string("map ") + LEVEL + "\n").c_str());
  EXPECT_TRUE(Dvar_GetBoolByName("sv_running"));
  EXPECT_STREQ(Dvar_GetStringByName("mapname"), LEVEL);
  EXPECT_STREQ(Dvar_GetStringByName("nextmap"), "map_restart");
  EXPECT_EQ(SV_GetServerState(), SS_GAME);
  EXPECT_EQ(CL_GetConnectionState(0), CA_ACTIVE);
  EXPECT_EQ(SV_GetServerId() >> 4, 1u);
  EXPECT_EQ(SV_GetClient(0)->state, SV_CLIENT_ACTIVE);
  EXPECT_EQ(SV_FrameWords()->accumulator.load(), 49);
  {
    std::lock_guard<std::mutex> hold(g_log.lock);
    EXPECT_EQ(g_log.otherThreadFrames, SV_SETTLE_FRAMES) << "the settle frames ran on the main thread";
    EXPECT_EQ(g_log.serverThreadFrames, 0);
  }
  GameEntity* player = G_GetEntity(0);
  ASSERT_TRUE(player && player->inUse && player->client);
  EXPECT_TRUE(player->linkFlags & ENT_LINKED);
  const PlayerState start = player->client->ps;

  // ---- 120 frames walking forward ----
  std::vector<UserCmd> queued;
  UserCmd cmd{};
  int32_t expectedFrames = 0;
  bool newCommand = true;
  for (int32_t frame = 0; frame < 120; ++frame) {
    if (newCommand) {
      cmd = UserCmd{};
      cmd.serverTime = start.commandTime + 50 * (static_cast<int32_t>(queued.size()) + 1);
      cmd.forwardMove = 127;
      queued.push_back(cmd);
      CL_StandInQueueUserCmd(0, cmd);
    }
    newCommand = runCommonFrame();
    if (newCommand) ++expectedFrames;
    ASSERT_TRUE(waitForServerFrames(expectedFrames + (expectedFrames ? 1 : 0)))
        << "frame " << frame << " ran " << serverThreadFrames() << " claim " << Sys_GetServerClaim() << " in progress "
        << SV_IsFrameInProgress() << " taken " << SV_FrameWords()->snapshotsTaken.load() << " built "
        << static_cast<int32_t>(SV_GetSnapshotSequence()) << " reset " << SV_FrameWords()->resetRequest.load() << " running " << Dvar_GetBoolByName("sv_running")
        << " dbstop " << Sys_DatabaseWantsServerStopped() << " err " << Com_GetErrorText() << " conn "
        << CL_GetConnectionState(0) << " time " << SV_FrameWords()->serverTime.load();
  }
  EXPECT_GE(expectedFrames, 100) << "nearly every 50 ms common frame runs a server frame";

  // The server thread stays out while the main thread looks.
  SV_WaitServer();
  // Every snapshot carried the player as its game frame left him, and the
  // configstring set during frame 10 reached the client's one table, which
  // follows the server's string: lower-cased, as its index asks.
  EXPECT_GE(g_snapshots.checked, 90);
  EXPECT_EQ(g_snapshots.mismatches, 0);
  EXPECT_EQ(g_snapshots.configstringSetInFrame, SNAPSHOT_TEST_CONFIGSTRING_FRAME);
  EXPECT_STREQ(CG_GetConfigString(SNAPSHOT_TEST_CONFIGSTRING), "set on the server thread");
  char stored[64];
  SV_GetConfigstring(SNAPSHOT_TEST_CONFIGSTRING, stored, sizeof(stored));
  EXPECT_STREQ(stored, "set on the server thread");
  {
    std::lock_guard<std::mutex> hold(g_log.lock);
    ASSERT_FALSE(g_log.stages.empty());
    for (size_t i = 0; i < g_log.stages.size(); ++i)
      ASSERT_EQ(g_log.stages[i], static_cast<int32_t>(i % G_FRAME_STAGE_COUNT)) << "stage " << i;
  }

  // The same commands through the game's movement on a copy of the player
  // give the same player state, byte for byte.
  const PlayerState& moved = player->client->ps;
  GameEntity* copy = G_InitEntity(40);
  GameClient copyClient{};
  copyClient.ps = start;
  copy->eType = ET_PLAYER;
  copy->clipmask = PM_PLAYER_TRACE_MASK;
  copy->client = &copyClient;
  int32_t ran = 0;
  for (const UserCmd& c : queued) {
    if (c.serverTime > moved.commandTime) break;
    G_PlayerMove(copy, &c);
    ++ran;
  }
  EXPECT_GE(ran, 100);
  // Each think also writes the use prompt where the move ended.
  G_UpdatePlayerCursorHint(copy);
  EXPECT_EQ(std::memcmp(&copyClient.ps, &moved, sizeof(PlayerState)), 0);
  EXPECT_GT(moved.origin[0], start.origin[0] + 100.0f) << "walked forward";
  EXPECT_EQ(moved.groundEntityNum, ENTITYNUM_WORLD) << "on the floor";
  EXPECT_NEAR(moved.origin[2], 0.0f, 0.25f);
  // The copy was never linked or given a script object: its record is
  // simply given back.
  copy->client = nullptr;
  copy->inUse = 0;

  // ---- map_restart: the level again, with its level-start save ----
  const uint32_t idBefore = SV_GetServerId();
  Cbuf_ExecuteText(0, 0, "map_restart\n");
  runCommonFrame();
  EXPECT_EQ(SV_GetServerId(), (idBefore & 0xF0u) | ((idBefore + 1) & 0x0Fu)) << "restarted in place";
  std::vector<SaveRequest> written = SaveGame_StandInWritten();
  ASSERT_EQ(written.size(), 1u);
  EXPECT_STREQ(written[0].name, "map_restart");
  EXPECT_STREQ(written[0].description, "Start Level Save");
  EXPECT_EQ(written[0].saveFlags, 2u);
  EXPECT_EQ(SV_GetServerState(), SS_GAME);
  for (int32_t i = 0; i < 10; ++i) runCommonFrame();

  // fast_restart writes no save.
  Cbuf_ExecuteText(0, 0, "fast_restart\n");
  runCommonFrame();
  EXPECT_EQ(SaveGame_StandInWritten().size(), 1u);
  EXPECT_EQ(SV_GetServerId() & 0x0Fu, (idBefore + 2) & 0x0Fu);

  // A save of the running map restarts in place instead of spawning.
  SaveHeader header{};
  header.saveVersion = SAVE_VERSION;
  std::strcpy(header.mapName, LEVEL);
  std::strcpy(header.description, "Checkpoint");
  SaveGame_StandInAddFile("save/here.svg", header);
  Cbuf_ExecuteText(0, 0, "loadgame here\n");
  EXPECT_STREQ(SV_Static()->pendingLoadName, "save/here.svg");
  runCommonFrame();
  EXPECT_STREQ(SV_Static()->pendingLoadName, "");
  EXPECT_EQ(SaveGame_StandInSaveToLoad(), "save/here.svg");
  EXPECT_EQ(SV_GetServerId() >> 4, idBefore >> 4) << "no spawn";
  EXPECT_EQ(SV_GetServerId() & 0x0Fu, (idBefore + 3) & 0x0Fu);

  // A second spawn counts up the high nibble.
  try {
    Cbuf_ExecuteText(0, 0, (std::string("map ") + LEVEL + "\n").c_str());
  } catch (const ComErrorUnwind&) {
    FAIL() << Com_GetErrorText();
  }
  EXPECT_EQ(SV_GetServerId(), 0x20u);
  for (int32_t i = 0; i < 5; ++i) runCommonFrame();

  // An error in a game frame on the server thread is finished on the main
  // thread: its recovery ends the level, and the server thread waits to be
  // claimed again.
  g_failNextFrame.store(true);
  for (int32_t i = 0; i < 10 && Dvar_GetBoolByName("sv_running"); ++i) runCommonFrame();
  EXPECT_FALSE(g_failNextFrame.load()) << "the frame ran";
  EXPECT_FALSE(Dvar_GetBoolByName("sv_running")) << "the error ended the level";
  EXPECT_FALSE(Com_IsHandlingError());
  EXPECT_NE(std::string(Com_GetErrorText()).find("a game frame failed"), std::string::npos) << Com_GetErrorText();
  EXPECT_NE(Sys_GetServerClaim(), 1) << "the server thread gave its claim back";

  // The level spawns and runs again after it.
  const int32_t framesBefore = serverThreadFrames();
  Cbuf_ExecuteText(0, 0, (std::string("map ") + LEVEL + "\n").c_str());
  EXPECT_TRUE(Dvar_GetBoolByName("sv_running"));
  for (int32_t i = 0; i < 5; ++i) runCommonFrame();
  EXPECT_GT(serverThreadFrames(), framesBefore);

  Com_ShutdownGame("EXE_SHUTDOWN");
  EXPECT_FALSE(Dvar_GetBoolByName("sv_running"));
  G_SetFrameStageTrace(nullptr);
  ShimClock_UninstallVirtual();
}

}  // namespace
