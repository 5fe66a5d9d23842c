// Start-up: the order in which Com_Init starts every subsystem (the steps its
// tables ran), what the subsystems install in the core services as they
// start, the version dvar and the pre-graphics zone.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "anim/dobj_physics_hooks.h"
#include "bgame/bg_client_services.h"
#include "bgame/bg_mantle.h"
#include "bgame/bg_player_state.h"
#include "collision/cm_public.h"
#include "core/calllog.h"
#include "core/com_clock.h"
#include "core/com_config.h"
#include "core/com_frame.h"
#include "core/com_presets.h"
#include "core/com_world.h"
#include "core/commands/cmd.h"
#include "core/common/test_env.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "core/files/fs.h"
#include "core/memory/hunk.h"
#include "core/math/math_pack.h"
#include "core/memory/physmem.h"
#include "core/text/com_parse.h"
#include "database/db_owner_hooks.h"
#include "database/db_public.h"
#include "database/db_rawfile.h"
#include "database/db_zone.h"
#include "database/db_zone_change.h"
#include "platform/shim/audio/audio.h"
#include "platform/shim/shell/shell.h"
#include "platform/shim/win32/clock.h"
#include "platform/shim/win32/window.h"
#include "platform/win/sys_hardware.h"
#include "platform/win/sys_threads.h"
#include "platform/win/sys_window.h"
#include "q7sp/frame.h"
#include "q7sp/startup.h"
#include "renderer/front/r_workers.h"
#include "script/scr_vm.h"
#include "sound/snd_public.h"
#include "step_recorder.h"
#include "support/expect_error.h"

namespace {

// Com_Init's guarded steps in their order.
const std::vector<std::string> INIT_ORDER = {
    "Com_ParseCommandLine",
    "SL_Init",
    "Com_InitTextHooks",
    "Cbuf_Init",
    "Cmd_Init",
    "Com_RegisterDvars",
    "Hunk_Init",
    "Marketing_Init",
    "Scr_InitHunkUsers",
    "ScratchStack_Init",
    "zq_SetAssertHandler",
    "zqCore_Init",
    "Live_InitLibraryMemory",
    "Con_InitGameMsgDvars",
    "Sys_InitWorkerWakeEvent",
    "PMem_Init",
    "Steam_Init",
    "PMem_BeginAlloc $init",
    "PMem_BeginAlloc $init2",
    "R_InitImageAllocator",
    "SND_InitOutputBuffers",
    "PMem_EndAlloc $init",
    "PMem_EndAlloc $init2",
    "PMem_BeginAlloc LUI_PC_Main",
    "LUI_InitMemory",
    "PMem_EndAlloc LUI_PC_Main",
    "R_InitWorkerThreads",
    "CL_InitKeyCommands",
    "CL_InitGamepadAxisCommands",
    "CL_InitGamepadAxisBindings",
    "Loc_RegisterDvars",
    "Loc_Init",
    "FS_Init",
    "GraphFloat_SetInfoStringLoader",
    "Con_InitChannels",
    "LiveStorage_Init",
    "Live_InitTaskState",
    // Live_SetTaskStateFlag: only with task states (none here)
    "DB_InitThread",
    "DB_InitTransients",
    "Com_LoadPreGfxZone",
    "Dvar_BeginConfigExec",
    "Cbuf_AddText exec default.cfg",
    "Cbuf_AddText exec keys.cfg",
    "Cbuf_AddText exec config.cfg",
    "Cbuf_Execute",
    // safe mode: not asked for
    "Dvar_EndConfigExec",
    "Cbuf_Execute",
    // Again when a latched dvar changed: registering the file system's
    // "fs_ignoreLocalized" counts.
    "Com_RegisterDvars",
    "Com_ApplyRecommendedSettings",
    "Com_SetUiTimeScale",
    "Dvar_ClearModifiedFlags",
    "Live_Init",
    "ComScore_Init",
    "Cmd_AddCommand unattended",
    "Dvar_RegisterString version",
    "Sys_CheckOSVersion",
    "Scr_InitVariables",
    "Scr_Init",
    "XAnimInit",
    "DObjInit",
    "Com_InitDObjs",
    "CM_Init",
    "SV_Init",
    "G_Init",
    "VEH_Init",
    "NET_Init",
    "ReliableMsg_ResetAll",
    "CL_InitOnce",
    "ScrPlace_Init",
    "CL_Init",
    "CG_InitSharedCode",
    "CL_ResetLocalClient",
    "Com_ResetFrameClock",
    "Com_ResetTimeScaleTransitions",
    "FX_InstallRendererHooks",
    "R_BeginRenderThread",
    "R_Cinematic_Init",
    "CL_InitRenderer",
    "SND_Init",
    "CL_SetSoundStarted",
    "BG_LoadOmnvarDefs",
    "LUI_InitWidgetPools",
    "Phys_Init",
    "Scr_InitConstStrings",
    "LiveStorage_RegisterDvars",
    "GamerProfile_InitDefaults",
    "GamerProfile_Load",
    "SV_InitServerThread",
    "CL_PlayIntroCinematics",  // "intro" is on by default
    "comInitDone",
    "Dvar_SetStringByName motd",
};

class Startup : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    install_ = new TestInstallFolder;
    console_ = new TestConsoleInput;
    // The sound output plays through the null device, never the machine's
    // sound card.
    setenv(SHIM_AUDIO_DEVICE_ENV, "null", 0);
    ShimClock_InstallVirtual(0);
    Sys_InitCriticalSections();
    Sys_InitMainThread();
    Com_InitParseSessions();
    Dvar_Init();
    // As the entry does: the recommended settings are chosen for the machine.
    Sys_DetectHardware();
    // The player's bindings, read by start-up and written back with the
    // settings.
    std::filesystem::create_directories(install_->path() / CONFIG_FOLDER);
    std::ofstream(install_->path() / CONFIG_FOLDER / KEYS_FILE) << "unbindall\nbind x \"+attack\"\n";
    steps_ = new StepRecorder;
    // A lobby connection that tries to bring further commands with it.
    // The entry registers the game window's class, which the renderer's
    // start opens.
    if (!ShimWnd_IsClassRegistered(MAIN_WINDOW_CLASS)) Sys_RegisterWindowClass();
    static char cmdLine[] = "+set developer 1 +connect_lobby 5;set t_smuggled 1 +connect_lobby 6 ;set t_smuggled2 1";
    Com_Init(cmdLine);
    // What the first frame will find.
    firstEffectiveTimeScale_ = Com_GetFrameState()->effectiveTimeScale;
    firstMinimumMsec_ = Com_FrameMinimumMsec();
  }
  static void TearDownTestSuite() {
    delete steps_;
    delete console_;
    delete install_;
    ShimClock_UninstallVirtual();
  }
  static std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  static StepRecorder* steps_;
  static TestInstallFolder* install_;
  static TestConsoleInput* console_;
  static float firstEffectiveTimeScale_;
  static int32_t firstMinimumMsec_;
};
StepRecorder* Startup::steps_;
TestInstallFolder* Startup::install_;
TestConsoleInput* Startup::console_;
float Startup::firstEffectiveTimeScale_;
int32_t Startup::firstMinimumMsec_;

TEST_F(Startup, SubsystemsStartInOrder) {
  const std::vector<std::string> ran = steps_->of("Com_Init");
  for (size_t i = 0; i < std::max(ran.size(), INIT_ORDER.size()); ++i)
    ASSERT_EQ(i < ran.size() ? ran[i] : "<none>", i < INIT_ORDER.size() ? INIT_ORDER[i] : "<none>") << "step " << i;
  EXPECT_EQ(steps_->of("Com_Init finish"),
            (std::vector<std::string>{"Com_AddStartupCommands", "Com_LoadFrontEnd", "G_ResetFrameCounter",
                                      "DB_InitEmptyModel", "Com_ResetLaunchMode"}));
}

TEST_F(Startup, TheFrontEndLoadsTheInterfaceZoneAndMarksTheInterfaceReady) {
  // The client's renderer started during Com_Init, so the front end does
  // not start it again.
  EXPECT_EQ(steps_->of("Com_LoadFrontEnd"),
            (std::vector<std::string>{"Com_LoadUiZone", "UI_ClearPauseMenuState", "R_PushRenderThreadUpdate",
                                      "CL_MarkUIReady", "R_PopRenderThreadUpdate", "UI_SetActiveMenu", "IN_Frame"}));
  // The renderer's start requested the interface zone with its own, so the
  // front end's request finds the zone's flag.
  EXPECT_TRUE(steps_->of("Com_LoadUiZone").empty());
  // The interface zone loads in the background; waiting finishes its set.
  EXPECT_TRUE(DB_IsZoneLoaded("code_pre_gfx", true));
  EXPECT_TRUE(DB_IsZoneLoaded("ui"));
  // Loaded once: a second request finds the zone's flag too.
  Com_LoadUiZone();
  EXPECT_TRUE(steps_->of("Com_LoadUiZone").empty());
}

// What the core services call of the subsystems above is installed by each
// subsystem as it starts, so after start-up none of it is missing.
TEST_F(Startup, TheSubsystemsInstalledWhatTheCoreCallsOfThem) {
  const CmdHooks& cmd = Cmd_GetHooks();
  EXPECT_NE(cmd.dvarCommand, nullptr);
  EXPECT_NE(cmd.setDvarPermit, nullptr);
  EXPECT_NE(cmd.readFile, nullptr);
  EXPECT_NE(cmd.freeFile, nullptr);
  EXPECT_NE(cmd.readRawFile, nullptr);
  EXPECT_NE(cmd.forwardUnknownCommand, nullptr);
  EXPECT_NE(cmd.waitServer, nullptr);
  EXPECT_NE(cmd.checkError, nullptr);
  EXPECT_NE(cmd.bumpExpressionCounter, nullptr);
  // Physical memory's range block reached the render device.
  EXPECT_EQ(PMem_GetRangeAllocatorTotal(), PMEM_RANGE_BLOCK_SIZE);
}

// What the client side asks of the layers below answers in the started
// engine: the platform shell, the static-model layer the lighting state
// selects, the shared code's landing dip and mantle rate over the dvars
// start-up registered, the direction bytes and the frame's scaled seconds.
TEST_F(Startup, TheClientSideNeighbourServicesAnswerInTheStartedEngine) {
  ShimShell_Reset();
  Sys_OpenURL("https://example.invalid/community", false);
  ShimShellRequest request{};
  ASSERT_TRUE(ShimShell_GetLastOpen(&request));
  EXPECT_STREQ(request.target, "https://example.invalid/community");
  EXPECT_FALSE(Sys_IsQuitQueued());

  const uint32_t layer = CM_GetStaticModelLayer();
  CM_SetStaticModelLayer(2);
  EXPECT_EQ(CM_GetStaticModelLayer(), 2u);
  CM_SetStaticModelLayer(layer);

  static PlayerState ps;
  ps = PlayerState{};
  EXPECT_EQ(BG_GetLandingDip(&ps, 0, 38.0f), 8);
  ps.pmFlags = PMF_MECH;
  const dvar* mechDip = Dvar_FindVar("mechViewDip");
  EXPECT_EQ(BG_GetLandingDip(&ps, 0, 38.0f), mechDip ? mechDip->current.integer : 20);
  ps.pmFlags = PMF_MANTLE;
  ps.mantle.rateIndex = 15;
  const dvar* rateMax = Dvar_FindVar("mantle_anim_rate_max");
  EXPECT_FLOAT_EQ(Mantle_GetAnimRate(&ps), rateMax ? rateMax->current.value : 1.5f);

  float dir[3] = {1, 1, 1};
  DirFromNormalIndex(200, dir);
  EXPECT_EQ(dir[0] == 0.0f && dir[1] == 0.0f && dir[2] == 0.0f, true);
  EXPECT_FLOAT_EQ(Com_GetSlowMotionFrameScale(0.05f), 0.05f);

  // Sound's start registered the cinematic volume scale with its domain.
  const dvar* cinematicScale = Dvar_FindVar("snd_cinematicVolumeScale");
  ASSERT_NE(cinematicScale, nullptr);
  EXPECT_FLOAT_EQ(cinematicScale->current.value, 0.85f);
  EXPECT_FLOAT_EQ(cinematicScale->domain.value.max, 3.0f);
  EXPECT_FLOAT_EQ(SND_GetCinematicVolumeScale(), 0.85f);
}

// Inside the subsystem layer the lower libraries reach the higher ones only
// through the rows those installed while starting.
TEST_F(Startup, TheHigherSubsystemsInstalledWhatTheLowerOnesCallOfThem) {
  EXPECT_NE(DB_GetZoneListener(DB_ZONE_LISTENER_PHYSICS).drainWork, nullptr);
  EXPECT_NE(DB_GetZoneListener(DB_ZONE_LISTENER_DOBJS).releaseAssets, nullptr);
  EXPECT_NE(DB_GetZoneListener(DB_ZONE_LISTENER_DOBJS).restoreAssets, nullptr);
  EXPECT_NE(DB_GetZoneListener(DB_ZONE_LISTENER_WEAPONS).relinkAssets, nullptr);
  const DBZoneListener cinematics = DB_GetZoneListener(DB_ZONE_LISTENER_CINEMATICS);
  EXPECT_NE(cinematics.beginZoneChange, nullptr);
  EXPECT_NE(cinematics.levelLoad, nullptr);
  EXPECT_NE(cinematics.uiZoneOpened, nullptr);
  EXPECT_NE(cinematics.uiZoneFinished, nullptr);
  const DBZoneListener menus = DB_GetZoneListener(DB_ZONE_LISTENER_MENUS);
  EXPECT_NE(menus.uiZoneOpened, nullptr);
  EXPECT_NE(menus.uiZoneFreed, nullptr);
  EXPECT_EQ(DB_GetCollisionHooks().globalCollisionTables, CM_GetColMapGlobalCollisionTables());
  EXPECT_NE(DB_GetCollisionHooks().clearMap, nullptr);
  EXPECT_NE(DB_GetScriptedAnimHooks().registerParts, nullptr);
  EXPECT_NE(DB_GetScriptableHooks().buildRuntimeTables, nullptr);
  EXPECT_NE(DObjGetPhysicsHooks().create, nullptr);
  EXPECT_NE(DObjGetPhysicsHooks().update, nullptr);
}

// The built-in content's preset table chose the recommended settings at the
// first start: each of its three sections found a line for this machine
// (whatever its processor, memory and graphics card), so every dvar the
// table names is set and saved, and the hardware dvars record the machine
// and the table.
TEST_F(Startup, TheBuiltInPresetsAreAppliedAtTheFirstStart) {
  ASSERT_NE(Dvar_FindVar("com_recommendedSet"), nullptr);
  EXPECT_TRUE(Dvar_GetBoolByName("com_recommendedSet"));
  EXPECT_TRUE(Dvar_FindVar("com_recommendedSet")->flags & DVAR_SAVED);

  const auto* rawFile =
      static_cast<const RawFile*>(DB_FindAssetHeader(ASSET_TYPE_RAWFILE, PRESET_TABLE_NAME, false).data);
  ASSERT_NE(rawFile, nullptr);
  ASSERT_FALSE(DB_IsAssetDefault(ASSET_TYPE_RAWFILE, PRESET_TABLE_NAME));
  std::vector<char> table(static_cast<size_t>(DB_GetRawFileLen(rawFile)));
  DB_GetRawFileBuffer(rawFile, table.data(), static_cast<int32_t>(table.size()));
  EXPECT_EQ(Dvar_GetIntByName("sys_configSum"), Com_PresetTableChecksum(table.data()));
  HardwareInfo hw;
  Sys_GetHardwareInfo(&hw);
  EXPECT_STREQ(Dvar_GetStringByName("sys_gpu"), hw.gpuDescription);
  EXPECT_EQ(Dvar_GetIntByName("sys_sysMB"), hw.systemMB);
  EXPECT_FLOAT_EQ(Dvar_GetFloatByName("sys_configureGHz"), static_cast<float>(hw.configureGHz));

  // The dvars of each section's header line, after its fixed columns.
  const struct {
    const char* first;
    size_t fixed;
  } sections[] = {{"cpu ghz", 4}, {"vidmem", 1}, {"gpu", 1}};
  std::istringstream lines(table.data());
  std::string line;
  int32_t headers = 0;
  while (std::getline(lines, line)) {
    std::vector<std::string> columns;
    std::istringstream fields(line);
    for (std::string field; std::getline(fields, field, ',');) columns.push_back(field);
    for (const auto& section : sections) {
      if (columns.empty() || columns[0] != section.first) continue;
      ++headers;
      ASSERT_GT(columns.size(), section.fixed) << line;
      for (size_t i = section.fixed; i < columns.size(); ++i) {
        const dvar* d = Dvar_FindVar(columns[i].c_str());
        ASSERT_NE(d, nullptr) << columns[i];
        EXPECT_TRUE(d->flags & DVAR_SAVED) << columns[i];
      }
    }
  }
  EXPECT_EQ(headers, 3);
}

// The server's map lookup reaches the database, which has no common world
// (nor a default one) without a map's zone.
TEST_F(Startup, TheCommonWorldIsLookedUpInTheDatabase) {
  std::string text;
  EXPECT_EQ(ExpectComError([] { Com_GetComMap("maps/nowhere"); }, &text), ERR_FATAL);
  EXPECT_NE(text.find("com_map"), std::string::npos) << text;
  EXPECT_NE(text.find("maps/nowhere"), std::string::npos) << text;
}

TEST_F(Startup, ScriptHunkUsersAreMadeWithTheirSizes) {
  HunkUser* program = Scr_GetProgramHunkUser();
  HunkUser* canonical = Scr_GetCanonicalStringHunkUser();
  ASSERT_NE(program, nullptr);
  ASSERT_NE(canonical, nullptr);
  EXPECT_STREQ(program->name, "scrVarPub.programHunkUser");
  EXPECT_STREQ(canonical->name, "scrVarPub.canonicalStringHunkUser");
  EXPECT_EQ(program->maxSize, 65536u);
  EXPECT_EQ(canonical->maxSize, 196608u);
  // Growable, and they hand out memory.
  EXPECT_EQ(program->fixed, 0);
  EXPECT_EQ(canonical->fixed, 0);
  EXPECT_EQ(program->type, SCR_HUNK_USER_TYPE);
  EXPECT_STREQ(Hunk_CopyString(program, "main"), "main");
  EXPECT_STREQ(Hunk_CopyString(canonical, "zone_tr"), "zone_tr");
}

TEST_F(Startup, VersionDvarAndInitDone) {
  EXPECT_TRUE(Com_IsInitDone());
  EXPECT_STREQ(Dvar_GetStringByName("version"), "Q7 1.3 build 1120409 Mon Nov 03 15:57:46 2014 win64");
  dvar* version = Dvar_FindVar("version");
  ASSERT_NE(version, nullptr);
  EXPECT_TRUE(version->flags & DVAR_READ_ONLY);
}

TEST_F(Startup, CoreDvarsAreRegisteredWithTheirDomains) {
  struct Case {
    const char* name;
    const char* value;
    uint32_t flags;
  } cases[] = {
      {"com_timescale", "1", 0x2044}, {"timescale", "1", DVAR_NO_CONFIG},
      {"fixedtime", "0", DVAR_NO_CONFIG}, {"com_maxFrameTime", "100", 0}, {"sv_running", "0", DVAR_READ_ONLY},
      {"intro", "1", DVAR_SAVED},      {"band_18players", "725000", 0}, {"sys_lockThreads", "none", 0},
      {"prologue_select", "0", DVAR_EXTERNAL}, {"cl_paused", "0", 0x10000},
      // The interface's own, registered in the middle of the table.
      {"lui_menuFlowEnabled", "1", 0},
  };
  for (const Case& c : cases) {
    dvar* d = Dvar_FindVar(c.name);
    ASSERT_NE(d, nullptr) << c.name;
    EXPECT_STREQ(Dvar_GetValueStringByName(c.name), c.value) << c.name;
    EXPECT_EQ(d->flags & c.flags, c.flags) << c.name;
  }
  dvar* maxfps = Dvar_FindVar("com_maxfps");
  EXPECT_EQ(maxfps->reset.integer, 0);
  EXPECT_EQ(maxfps->domain.integer.min, 0);
  EXPECT_EQ(maxfps->domain.integer.max, 1000);
}

// "exec default.cfg" ran the raw file the code zone brings: the frame cap
// the built-in content sets is in force after start-up.
TEST_F(Startup, TheCodeZonesDefaultConfigurationRan) {
  EXPECT_TRUE(DB_AssetExists(ASSET_TYPE_RAWFILE, "default.cfg"));
  EXPECT_STREQ(Dvar_GetValueStringByName("com_maxfps"), "60");
}

TEST_F(Startup, PreGfxZoneIsRequestedOnce) {
  DB_SyncZoneLoads();
  const int32_t zones = DB_GetZoneCount();
  Com_LoadPreGfxZone();
  EXPECT_EQ(DB_GetZoneCount(), zones);
  Com_ResetPreGfxZone();
  Com_LoadPreGfxZone();
  // Again, with its language zone (the content has no patch zones).
  ASSERT_EQ(DB_GetZoneCount(), zones + 2);
  EXPECT_STREQ(DB_GetZoneName(DB_GetZoneInLoadOrder(zones)), "eng_code_pre_gfx");
  EXPECT_STREQ(DB_GetZoneName(DB_GetZoneInLoadOrder(zones + 1)), "code_pre_gfx");
}

// The online services started by start-up are what a refused fs_game tells
// to clear the first controller's stats-changed flag.
TEST_F(Startup, RefusedGameFolderClearsTheStatsChangedFlag) {
  CallLog_Clear();
  CallLog_Enable(true);
  std::string text;
  EXPECT_EQ(ExpectComError([] { Dvar_SetString(const_cast<dvar*>(fs_game), "../elsewhere"); }, &text), ERR_DROP);
  CallLog_Enable(false);
  EXPECT_EQ(text, "ERROR: Invalid server value '../elsewhere' for 'fs_game'\n\n");
  const std::vector<std::string> log = CallLog_Entries();
  EXPECT_NE(std::find(log.begin(), log.end(), "LiveStorage_ClearStatsChanged 0"), log.end());
}

// In the running engine, texts that dvar changes replaced are given back at
// the frame's end, after the server thread has come to its wait point.
TEST_F(Startup, ReplacedDvarTextsAreGivenBackAtTheFrameEnd) {
  dvar* text = Dvar_RegisterString("t_frame_text", "first", 0);
  Dvar_SetString(text, "second");
  Dvar_SetString(text, "third");
  ASSERT_GT(Dvar_RetiredStringCount(), 0);
  dvar* running = Dvar_FindVar("sv_running");
  ASSERT_NE(running, nullptr);
  Dvar_SetBool(running, true);
  const size_t before = steps_->of("Com_Frame").size();
  ShimClock_AdvanceMs(16);
  Com_Frame();
  Dvar_SetBool(running, false);
  EXPECT_EQ(Dvar_RetiredStringCount(), 0);
  const std::vector<std::string> frame = steps_->of("Com_Frame");
  ASSERT_GE(frame.size(), before);
  const std::vector<std::string> ran(frame.begin() + static_cast<std::ptrdiff_t>(before), frame.end());
  const auto wait = std::find(ran.begin(), ran.end(), "SV_WaitServer");
  const auto reclaim = std::find(ran.begin(), ran.end(), "Dvar_ReclaimRetiredStrings");
  EXPECT_NE(wait, ran.end());
  EXPECT_NE(reclaim, ran.end());
  EXPECT_LT(wait, reclaim);
  EXPECT_STREQ(Dvar_GetString(text), "third");
}

// The frame's time scales start at 1 in the engine start-up leaves behind,
// so its first frames run at full rate instead of one per second (the rate
// the built-in default.cfg caps at 60 frames a second).
TEST_F(Startup, TheFirstFramesRunAtFullRate) {
  EXPECT_EQ(firstEffectiveTimeScale_, 1.0f);
  EXPECT_EQ(firstMinimumMsec_, 1000 / 60);
  ShimClock_AdvanceMs(16);
  Com_Frame();
  EXPECT_EQ(Com_GetFrameState()->frameBudgetRemaining, 0);
  EXPECT_EQ(Com_FrameMinimumMsec(), 1000 / 60);
}

// Only the lobby connection itself runs from the command line: what follows
// a ";" in it, with or without a blank before, is no command.
TEST_F(Startup, ALobbyConnectionOnTheCommandLineBringsNoOtherCommand) {
  EXPECT_EQ(Dvar_FindVar("t_smuggled"), nullptr);
  EXPECT_EQ(Dvar_FindVar("t_smuggled2"), nullptr);
  EXPECT_STREQ(Com_GetCommandLineEntry(2), "connect_lobby 5");
  EXPECT_STREQ(Com_GetCommandLineEntry(3), "connect_lobby 6 ");
}

// The running engine writes the settings back at the start of the frame
// after a saved dvar changed, and only then.
TEST_F(Startup, ASavedDvarChangeRewritesTheConfigurationFiles) {
  namespace fs = std::filesystem;
  const fs::path folder = install_->path() / CONFIG_FOLDER;
  const fs::path config = folder / CONFIG_FILE;
  const fs::path keys = folder / KEYS_FILE;
  auto frame = [] {
    ShimClock_AdvanceMs(16);
    Com_Frame();
  };
  frame();  // whatever start-up itself left to write
  fs::remove(config);
  fs::remove(keys);

  // A dvar that is not saved: nothing is written.
  Cbuf_AddText(0, "set com_maxfps 30\n");
  frame();
  frame();
  EXPECT_FALSE(fs::exists(config));
  EXPECT_FALSE(fs::exists(keys));

  // A saved one: both files at the next frame's start.
  Cbuf_AddText(0, "seta intro 0\n");
  frame();
  EXPECT_FALSE(fs::exists(config)) << "written before the change ran";
  frame();
  const std::string text = readFile(config);
  std::istringstream lines(text);
  std::string line;
  ASSERT_TRUE(std::getline(lines, line));
  EXPECT_EQ(line, "// generated by Tallowmere Games - do not modify");
  int32_t setaLines = 0;
  while (std::getline(lines, line)) {
    EXPECT_EQ(line.rfind("seta ", 0), 0u) << line;
    ++setaLines;
  }
  EXPECT_GT(setaLines, 1);
  EXPECT_NE(text.find("\nseta intro \"0\"\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("com_maxfps"), std::string::npos) << text;
  // The bindings read at start-up go back; gamepad bindings never do.
  Cbuf_AddText(0, "bind BUTTON_A +gostand\n");
  frame();
  frame();
  EXPECT_EQ(readFile(keys), "// generated by Tallowmere Games - do not modify\nunbindall\nbind X \"+attack\"\n");

  // A file that cannot be opened is skipped; the other is still written.
  fs::remove(config);
  fs::create_directories(config);
  fs::remove(keys);
  Cbuf_AddText(0, "seta intro 1\n");
  frame();
  frame();
  EXPECT_FALSE(Com_IsHandlingError());
  EXPECT_TRUE(fs::is_directory(config));
  EXPECT_TRUE(fs::exists(keys));
  fs::remove(config);
}

// An idle front end's worker threads sleep until a command is queued: over
// frames with real time between them, their waits run out at most once per
// 500 ms each, where waits that poll run out every millisecond. Counted, not
// timed: however loaded the machine, a wait never runs out sooner than its
// time-out.
TEST_F(Startup, AnIdleFrontEndsWorkersSleepUntilACommandIsQueued) {
  const int32_t workers = R_GetWorkerThreadCount();
  ASSERT_GT(workers, 0);
  auto frame = [] {
    ShimClock_AdvanceMs(16);
    Com_Frame();
  };
  frame();  // whatever start-up itself left queued
  const uint32_t empty = Sys_GetEmptyWorkerWaitCount();
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 20; ++i) {
    frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
  }
  const auto realMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  const uint32_t ranOut = Sys_GetEmptyWorkerWaitCount() - empty;
  EXPECT_LE(ranOut, static_cast<uint32_t>(workers * (realMs / 500 + 2))) << realMs << " ms";
  EXPECT_FALSE(Com_IsHandlingError());
}

}  // namespace
