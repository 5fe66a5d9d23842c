// The built-in test level run headless through Com_Init and Com_Frame on
// the virtual clock, with the server thread running its game frames: boxes
// dropped into the server's physics world (103) come to rest on the
// level's floor, a level thread's half-second wait started inside a game
// frame ends ten game frames later, and a transient zone requested while
// the level runs appears to the server thread only between its frames.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "client/cl_public.h"
#include "core/commands/cmd.h"
#include "core/commands/key_commands.h"
#include "core/common/test_env.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "database/db_lookup.h"
#include "database/db_transient.h"
#include "database/records/db_records.h"
#include "ff_zone.h"
#include "game/g_frame.h"
#include "game/ai/threat_bias.h"
#include "game/g_level.h"
#include "game/g_save.h"
#include "game/g_public.h"
#include "level_writer.h"
#include "localchan/lchan.h"
#include "map_scripts_builder.h"
#include "physics/engine/phys_collision.h"
#include "physics/engine/phys_object.h"
#include "physics/engine/phys_world.h"
#include "platform/shim/win32/clock.h"
#include "core/print.h"
#include "platform/win/sys_threads.h"
#include "q7sp/frame.h"
#include "q7sp/shutdown.h"
#include "q7sp/test_engine.h"
#include "script/scr_load.h"
#include "script/scr_variable.h"
#include "script/scr_vm.h"
#include "server/sv_frame_words.h"
#include "server/sv_local.h"
#include "server/sv_public.h"
#include "test_level_content.h"
#include "test_map_builder.h"

// Each case starts the whole engine, which a process does once: the build
// makes one binary per case (ENGINE_CASE).
#ifndef ENGINE_CASE
#define ENGINE_CASE 1
#endif

namespace {

void writeFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Game frames the server thread finished (the last stage ran).
std::atomic<int32_t> g_serverFrames{0};
// What a test runs on the server thread at each stage of its game frames.
// Set while the server thread is held.
std::atomic<void (*)(int32_t stage, int32_t frame)> g_onStage{nullptr};

void traceStage(int32_t stage, const char*) {
  if (!Sys_IsServerThread()) return;
  const int32_t frame = g_serverFrames.load() + 1;
  if (auto onStage = g_onStage.load()) onStage(stage, frame);
  if (stage == G_FRAME_STAGE_COUNT - 1) g_serverFrames.fetch_add(1);
}

// The server thread has finished `count` game frames; real time bounds the
// wait.
bool waitForServerFrames(int32_t count) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (g_serverFrames.load() < count) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::yield();
  }
  return true;
}

// Common frames of 50 ms until one starts a server frame (the server's
// work time may shorten a common frame so that none starts), then the game
// frame the server thread runs for it: one call, one game frame.
void runGameFrame() {
  const int32_t before = g_serverFrames.load();
  for (int32_t tries = 0; tries < 20; ++tries) {
    const int32_t serverTime = SV_FrameWords()->serverTime.load();
    ShimClock_AdvanceMs(50);
    Com_Frame();
    if (SV_FrameWords()->serverTime.load() != serverTime) break;
  }
  ASSERT_TRUE(waitForServerFrames(before + 1)) << "the server thread ran no game frame; error: " << Com_GetErrorText();
}

class LevelRun : public ::testing::Test {
 protected:
  void SetUp() override {
    TestStartEngine();
    ASSERT_TRUE(Com_IsInitDone());
    // The defaults a level's animations and scripts fall back on when its
    // zone goes.
    TestLevel_LoadCommonZone(install.path());
    g_serverFrames.store(0);
    g_onStage = nullptr;
    G_SetFrameStageTrace(traceStage);
    Cbuf_ExecuteText(0, 0, (std::string("map ") + TEST_LEVEL_NAME + "\n").c_str());
    ASSERT_TRUE(Dvar_GetBoolByName("sv_running")) << Com_GetErrorText();
    ASSERT_STREQ(Dvar_GetStringByName("mapname"), TEST_LEVEL_NAME);
    // The first common frame starts the first server frame; from its
    // snapshot on the server thread runs a game frame per common frame.
    ShimClock_AdvanceMs(50);
    Com_Frame();
    runGameFrame();
  }
  void TearDown() override {
    SV_WaitServer();
    g_onStage = nullptr;
    Com_ShutdownGame("EXE_SHUTDOWN");
    G_SetFrameStageTrace(nullptr);
    ShimClock_UninstallVirtual();
  }

  TestInstallFolder install;
  TestConsoleInput console;
};

// ---- boxes in the server's physics world --------------------------------------------------

#if ENGINE_CASE == 1
TEST_F(LevelRun, SixteenBoxesDroppedIntoTheServerWorldSleepOnTheLevelFloor) {
  // The level's physics world map gave world 103 its floor and walls.
  ASSERT_TRUE(Phys_WorldExists(PHYS_ID_SERVER));
  EXPECT_EQ(Phys_GetBrushModelCount(), 1u);

  // The bodies are made while the server thread is held.
  SV_WaitServer();
  static PhysPreset preset{};
  preset.type = 3;
  preset.mass = 10.0f;
  preset.friction = 0.5f;
  preset.contents = 0xFFFFFFFFu;
  preset.bulletForceScale = 1.0f;
  constexpr float HALF = 8.0f;
  const float identity[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  const float still[3] = {0.0f, 0.0f, 0.0f};
  std::vector<PhysObjHandle> boxes;
  for (int32_t i = 0; i < 16; ++i) {
    // A 4 x 4 grid 48 units apart, each dropped from its own height.
    const float origin[3] = {-72.0f + 48.0f * float(i % 4), -72.0f + 48.0f * float(i / 4), 40.0f + 6.0f * float(i)};
    const PhysObjHandle h = Phys_ObjCreate(PHYS_ID_SERVER, origin, identity, still, &preset);
    ASSERT_NE(h, PhysObjHandle{0}) << "box " << i;
    const PhysBounds bounds = {{0.0f, 0.0f, 0.0f}, {HALF, HALF, HALF}};
    Phys_ObjAddBox(PHYS_ID_SERVER, h, &bounds, false);
    boxes.push_back(h);
  }

  // Game frames counted on the server thread.
  const int32_t startFrames = g_serverFrames.load();
  int32_t asleepAt = -1;
  while (asleepAt < 0 && g_serverFrames.load() - startFrames < 100) {
    runGameFrame();
    SV_WaitServer();
    bool all = true;
    for (PhysObjHandle h : boxes) all = all && Phys_ObjIsAsleep(PHYS_ID_SERVER, h);
    if (all) asleepAt = g_serverFrames.load() - startFrames;
  }
  EXPECT_GT(asleepAt, 0) << "not every box came to rest within 100 game frames";
  for (size_t i = 0; i < boxes.size(); ++i) {
    float at[3];
    Phys_ObjGetPosition(PHYS_ID_SERVER, boxes[i], at);
    EXPECT_NEAR(at[2], HALF, 1.0f) << "box " << i << " rests on the floor (top at z = 0)";
    EXPECT_NEAR(at[0], -72.0f + 48.0f * float(i % 4), 2.0f) << "box " << i << " fell straight down";
    EXPECT_NEAR(at[1], -72.0f + 48.0f * float(i / 4), 2.0f) << "box " << i << " fell straight down";
  }
  for (PhysObjHandle h : boxes) Phys_ObjDestroy(PHYS_ID_SERVER, h);
}
#endif

// ---- a level thread's wait ---------------------------------------------------------------

struct WaitCase {
  uint32_t handle = 0;
  int32_t startFrame = 0;    // the game frame that starts the thread
  int32_t resumedFrame = 0;  // the game frame whose stages first saw the field set
};
WaitCase g_wait;

bool waitedFieldSet() {
  const ScrValue v = Scr_EvalFieldValue(Scr_GetVarPub().levelId, TEST_LEVEL_WAITED_FIELD);
  return v.type == VAR_INTEGER && v.u.intValue == 1;
}

void runWaitCase(int32_t stage, int32_t frame) {
  WaitCase& w = g_wait;
  if (frame == w.startFrame && stage == 0) Scr_FreeThread(Scr_ExecThread(w.handle, 0));
  if (frame >= w.startFrame && !w.resumedFrame && stage == G_FRAME_STAGE_COUNT - 1 && waitedFieldSet())
    w.resumedFrame = frame;
}

#if ENGINE_CASE == 2
TEST_F(LevelRun, ALevelThreadsHalfSecondWaitStartedInAGameFrameEndsTenGameFramesLater) {
  SV_WaitServer();
  // The level's zone brought its script; the test links it (starting the
  // level's main belongs to the game's level scripts).
  Scr_BeginLoadScripts();
  ASSERT_NE(Scr_LoadScript(TEST_LEVEL_SCRIPT_FILE), 0u);
  g_wait = WaitCase{};
  g_wait.handle = Scr_GetFunctionHandle(TEST_LEVEL_SCRIPT_FILE, Scr_GetCanonicalName(TEST_LEVEL_WAIT_FUNCTION));
  EXPECT_NE(Scr_GetFunctionHandle(TEST_LEVEL_SCRIPT_FILE, Scr_GetCanonicalName("main")), 0u);
  Scr_EndLoadScripts();
  ASSERT_NE(g_wait.handle, 0u);
  EXPECT_FALSE(waitedFieldSet());

  g_wait.startFrame = g_serverFrames.load() + 3;
  g_onStage = runWaitCase;
  for (int32_t i = 0; i < 20; ++i) runGameFrame();
  SV_WaitServer();
  g_onStage = nullptr;
  EXPECT_TRUE(waitedFieldSet());
  // 0.5 s is ten script time steps, one at the end of each game frame.
  EXPECT_EQ(g_wait.resumedFrame - g_wait.startFrame, 10) << "started in game frame " << g_wait.startFrame
                                                          << ", resumed in " << g_wait.resumedFrame;
}
#endif

// ---- a transient zone -------------------------------------------------------------------------

constexpr const char* TRANSIENT_ZONE = "test_level_tr";
constexpr const char* TRANSIENT_MARKER = "transient/marker.txt";

// Per game frame, whether the server thread's mirror named the transient
// zone as in place at its first and at its last stage. The mirror, not the
// asset pool, is the server's view: the database thread links a new zone's
// assets whenever it reads them, while the mirror moves only at the server's
// pause points.
struct TransientSeen {
  std::mutex lock;
  std::vector<int32_t> first, last;  // indexed by game frame
};
TransientSeen g_seen;

void sampleTransient(int32_t stage, int32_t frame) {
  if (stage != 0 && stage != G_FRAME_STAGE_COUNT - 1) return;
  const int32_t slot = SV_FindTransientMirrorSlot(TRANSIENT_ZONE);
  const int32_t seen = slot < TRANSIENT_SLOT_COUNT && !SV_GetTransientMirrorPending(slot) ? 1 : 0;
  std::lock_guard<std::mutex> hold(g_seen.lock);
  std::vector<int32_t>& v = stage == 0 ? g_seen.first : g_seen.last;
  if (v.size() <= static_cast<size_t>(frame)) v.resize(static_cast<size_t>(frame) + 1, -1);
  v[static_cast<size_t>(frame)] = seen;
}

void writeTransientZone(const std::filesystem::path& install) {
  FFWriteOptions options;
  options.compression = FFCompression::BLOCKS_LZ4;
  FFZone zone(TRANSIENT_ZONE);
  zone.addRawFile(TRANSIENT_MARKER, "streamed in while the level runs\n");
  writeFile(install / "zone" / (std::string(TRANSIENT_ZONE) + ".ff"), zone.write(options));
  FFZone language(std::string("eng_") + TRANSIENT_ZONE);
  writeFile(install / "zone" / "english" / ("eng_" + std::string(TRANSIENT_ZONE) + ".ff"), language.write(options));
}

#if ENGINE_CASE == 3
TEST_F(LevelRun, ATransientZoneAppearsToTheServerThreadOnlyBetweenItsGameFrames) {
  writeTransientZone(install.path());
  EXPECT_FALSE(DB_AssetExists(ASSET_TYPE_RAWFILE, TRANSIENT_MARKER));
  {
    std::lock_guard<std::mutex> hold(g_seen.lock);
    g_seen.first.clear();
    g_seen.last.clear();
  }
  SV_WaitServer();
  g_onStage = sampleTransient;
  const int32_t framesBefore = g_serverFrames.load();
  Cbuf_ExecuteText(0, 0, (std::string("transient load ") + TRANSIENT_ZONE + "\n").c_str());
  // Common frames of 10 ms: a server frame starts in every fifth, and in
  // the frames between the transient manager finds the server thread parked
  // at a pause point of its waits (each snapshot hand-over drops the
  // request, so that the two threads never wait for each other).
  int32_t loadedAfter = -1;
  for (int32_t i = 0; i < 400 && loadedAfter < 0; ++i) {
    ShimClock_AdvanceMs(10);
    Com_Frame();
    if (DB_GetTransientSlotState(0) == TRANSIENT_LOADED) loadedAfter = i;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  // A few more frames with the zone in place.
  for (int32_t i = 0; i < 5; ++i) runGameFrame();
  SV_WaitServer();
  g_onStage = nullptr;
  ASSERT_GE(loadedAfter, 0) << "the transient zone never loaded";
  EXPECT_STREQ(DB_GetTransientSlotName(0), TRANSIENT_ZONE);
  EXPECT_TRUE(DB_AssetExists(ASSET_TYPE_RAWFILE, TRANSIENT_MARKER));
  // The server's mirror names it after its pause points.
  EXPECT_EQ(SV_FindTransientMirrorSlot(TRANSIENT_ZONE), 0);

  std::lock_guard<std::mutex> hold(g_seen.lock);
  int32_t framesWith = 0, framesWithout = 0;
  for (size_t f = static_cast<size_t>(framesBefore) + 1; f < g_seen.last.size(); ++f) {
    const int32_t first = f < g_seen.first.size() ? g_seen.first[f] : -1;
    const int32_t last = g_seen.last[f];
    if (first < 0 || last < 0) continue;
    EXPECT_EQ(first, last) << "the zone changed inside game frame " << f;
    (last ? framesWith : framesWithout) += 1;
  }
  EXPECT_GT(framesWithout, 0) << "frames ran while the zone was on its way";
  EXPECT_GT(framesWith, 0) << "frames ran with the zone in place";
  // Once in place it stays: no frame without it after one with it.
  bool sawIt = false;
  for (size_t f = static_cast<size_t>(framesBefore) + 1; f < g_seen.last.size(); ++f) {
    if (g_seen.last[f] == 1) sawIt = true;
    if (sawIt && g_seen.last[f] == 0) ADD_FAILURE() << "the zone went again in game frame " << f;
  }
}
#endif

// ---- the game's entries the server calls around its frames -------------------------------

#if ENGINE_CASE == 4
// Button notifies the game raised, with the thread that raised them.
std::mutex g_notifyLock;
std::vector<std::string> g_buttonNotifies;
std::atomic<bool> g_notifiedOffServerThread{false};

TEST_F(LevelRun, TheServerStartsTheGamesTimeStepsItsPauseAndHandsItTheClientsTextCommands) {
  SV_WaitServer();
  const LevelLocals* level = G_GetLevel();
  EXPECT_EQ(level->mapChecksum, SV_Level()->checksum) << "the time hook took the map's checksum";
  EXPECT_EQ(level->startState, G_LEVEL_START_RUNNING);

  // A console line the client does not know goes to the server as a text
  // command; the server thread hands it to the game before the client's
  // think.
  Cmd_ClearButtonNotifies();
  Cmd_SetButtonNotifyHook([](int32_t, uint32_t notify) {
    if (!Sys_IsServerThread()) g_notifiedOffServerThread.store(true);
    std::lock_guard<std::mutex> hold(g_notifyLock);
    g_buttonNotifies.emplace_back(ScrString_GetText(notify));
  });
  Cmd_AddButtonNotify(0, "+attack", "attack_pressed");
  const int32_t attack = Key_GetCommandIndex("+attack");
  ASSERT_GT(attack, 0);
  CL_AddReliableCommand(0, ("n " + std::to_string(attack)).c_str());
  runGameFrame();
  SV_WaitServer();
  {
    std::lock_guard<std::mutex> hold(g_notifyLock);
    EXPECT_EQ(g_buttonNotifies, std::vector<std::string>{"attack_pressed"});
  }
  EXPECT_FALSE(g_notifiedOffServerThread.load());
  // Taken commands leave the queue: many more than it holds pass in turns,
  // each turn once the server thread has delivered the one before (on a
  // loaded machine that can take more than one frame of the main thread).
  const auto deliverAll = [] {
    for (int32_t frames = 0; frames < 20 && LChan_GetTextAcknowledge(0) != LChan_GetTextSequence(0); ++frames)
      runGameFrame();
    ASSERT_EQ(LChan_GetTextAcknowledge(0), LChan_GetTextSequence(0)) << "every queued command was delivered";
  };
  ASSERT_NO_FATAL_FAILURE(deliverAll());
  for (int32_t turn = 0; turn < 3; ++turn) {
    for (int32_t i = 0; i < MAX_RELIABLE_COMMANDS - 1; ++i) CL_AddReliableCommand(0, "bogus");
    runGameFrame();
    ASSERT_NO_FATAL_FAILURE(deliverAll());
  }
  EXPECT_STREQ(Com_GetErrorText(), "") << "no overflow";
  SV_WaitServer();
  Cmd_SetButtonNotifyHook(nullptr);
  Cmd_ClearButtonNotifies();

  // Paused: no game frame runs, the game's pause step does.
  const int32_t steps = level->pauseSteps;
  const int32_t time = G_GetTime();
  Dvar_SetIntByName("cl_paused", 1);
  for (int32_t i = 0; i < 3; ++i) {
    ShimClock_AdvanceMs(50);
    Com_Frame();
  }
  SV_WaitServer();
  EXPECT_EQ(level->pauseSteps, steps + 3);
  EXPECT_EQ(G_GetTime(), time) << "no level time passes while paused";
  EXPECT_EQ(level->previousTime, level->time);
  Dvar_SetIntByName("cl_paused", 0);
  runGameFrame();
  SV_WaitServer();
  EXPECT_GT(G_GetTime(), time);
}
#endif

#if ENGINE_CASE == 5
TEST_F(LevelRun, ALoadedSaveRestoresItsLevelBodyOverTheRestartedLevel) {
  SV_WaitServer();
  ThreatBias_CreateGroup(ScrString_InternConst("snipers"));
  const int32_t savedTime = G_GetTime();
  ASSERT_GE(SV_QueueSaveRequest("level_run_body", "Level Run", "", 1, 0, true), 0);
  ASSERT_TRUE(SV_ProcessSaveRequests());
  ASSERT_TRUE(SaveGame_Commit());
  // The level goes on and forgets what the save holds.
  ThreatBias_Init();
  for (int32_t i = 0; i < 4; ++i) runGameFrame();
  SV_WaitServer();
  ASSERT_GT(G_GetTime(), savedTime);

  Cbuf_ExecuteText(0, 0, "loadgame level_run_body\n");
  for (int32_t i = 0; i < 4; ++i) {
    ShimClock_AdvanceMs(50);
    Com_Frame();
  }
  SV_WaitServer();
  EXPECT_STREQ(Com_GetErrorText(), "");
  const ThreatBiasGroups& groups = ThreatBias_GetGroups();
  ASSERT_EQ(groups.count, 2) << "the saved group is back";
  EXPECT_STREQ(ScrString_GetText(groups.names[1]), "snipers");
  // The restarted level runs on from the saved time (its settle frames and
  // the frames since have passed), not from a new start time.
  EXPECT_GE(G_GetTime(), savedTime);
  EXPECT_LT(G_GetTime(), savedTime + 1000);
  EXPECT_STREQ(G_GetSaveToLoad(), "save/level_run_body.svg");
}
#endif

#if ENGINE_CASE == 6
// A level whose content lacks one of the code scripts: "map" at the console
// stops that map with the load's message, which the console shows with the
// error's title; the engine goes on, and the next "map" spawns the built-in
// level again.
TEST_F(LevelRun, ALevelWithoutItsDeleteScriptStopsTheMapOnTheConsoleAndTheEngineGoesOn) {
  SV_WaitServer();
  TestMapBuilder map;
  TestLevel_DescribeMap(&map);
  TestLevelContent level;
  level.name = "sp_nodelete";
  level.map = &map;
  level.scripts = MapScriptsBuilder("sp_nodelete").removeFile("1341").source();
  level.completeScripts = false;
  std::string error;
  ASSERT_TRUE(TestLevel_WriteZone(install.path(), level, &error)) << error;

  static std::mutex printedLock;
  static std::string printed;
  Com_SetPrintSink([](int32_t, const char* text) {
    std::fputs(text, stdout);
    std::lock_guard<std::mutex> hold(printedLock);
    printed += text;
  });
  Cbuf_AddText(0, "map sp_nodelete\n");
  for (int32_t i = 0; i < 4; ++i) {
    ShimClock_AdvanceMs(50);
    Com_Frame();
  }
  EXPECT_FALSE(Dvar_GetBoolByName("sv_running")) << "the map stopped";
  Com_SetPrintSink(nullptr);
  const std::string line = "Error: Could not find label in script 'codescripts/delete'\n";
  std::string console;
  {
    std::lock_guard<std::mutex> hold(printedLock);
    console = printed;
  }
  const size_t at = console.find(line);
  ASSERT_NE(at, std::string::npos) << console.substr(console.size() > 2000 ? console.size() - 2000 : 0);
  EXPECT_EQ(console.find(line, at + 1), std::string::npos) << "shown once, though the menus open every frame";

  Cbuf_AddText(0, (std::string("map ") + TEST_LEVEL_NAME + "\n").c_str());
  ShimClock_AdvanceMs(50);
  Com_Frame();
  ASSERT_TRUE(Dvar_GetBoolByName("sv_running")) << Com_GetErrorText();
  EXPECT_STREQ(Dvar_GetStringByName("mapname"), TEST_LEVEL_NAME);
  const int32_t before = g_serverFrames.load();
  for (int32_t i = 0; i < 3; ++i) runGameFrame();
  EXPECT_GE(g_serverFrames.load(), before + 3) << "the level runs again";
}
#endif

}  // namespace

