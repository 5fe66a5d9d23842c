// Start-up: the order in which Com_Init starts every subsystem (read from the
// stand-ins' call log), the version dvar, and the entry's refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/calllog.h"
#include "core/com_clock.h"
#include "core/com_frame.h"
#include "core/common.h"
#include "core/dvars/dvar.h"
#include "core/files/fs.h"
#include "core/text/com_parse.h"
#include "core/common/test_env.h"
#include "support/expect_error.h"
#include "platform/shim/win32/clock.h"
#include "platform/win/sys_threads.h"

namespace {

// The subsystem start-up steps as they must appear, in order.
const std::vector<std::string> kStartupOrder = {
    "Marketing_Init",
    "Scr_InitHunkUsers",
    "zq_SetAssertHandler",
    "zqCore_Init",
    "Live_InitLibraryMemory",
    "Con_InitGameMsgWindowDvars",
    "Steam_Init",
    "R_InitImageAllocator",
    "SND_InitOutputBuffers",
    "LUI_InitMemory",
    "R_InitWorkerThreads",
    "CL_InitKeyCommands",
    "CL_InitAxisCommands",
    "CL_ResetGamepadAxes",
    "Con_InitChannels",
    "LiveStorage_Init",
    "Live_InitTaskState",
    "DB_InitThread",
    "R_ResetAmbientOcclusion",
    "DB_LoadZones code_pre_gfx",
    "Live_Init",
    "ComScore_Init",
    "XAnim_Init",
    "DObj_Init",
    "SV_Init",
    "NET_Init",
    "Coop_InitReliableChannel",
    "CL_InitOnce",
    "CL_InitSafeAreaDvars",
    "CL_Init",
    "CL_ResetClient",
    "R_InitRenderThread",
    "CL_InitRenderer",
    "SND_Init",
    "BG_LoadOmnvarDefs",
    "LUI_InitWidgetPools",
    "Phys_Init",
    "Scr_InitConstStrings",
    "LiveStorage_RegisterDvars",
    "Profile_Init",
    "Profile_LoadDefaults",
    "SV_InitServerThread",
    "CL_PlayIntroCinematic",
    // Com_LoadFrontEnd
    "DB_BeginZoneChange",
    "DB_ResetTransientSlots",
    "DB_LoadZones",
    "R_UpdateShadowMapEnable",
    "DB_LoadZones ui",
    "UI_ClearPauseMenuState",
    "R_PushRenderThreadUpdate",
    "CL_MarkUIReady",
    "R_PopRenderThreadUpdate",
    "UI_SetActiveMenu",
    "IN_Frame",
    "G_ResetFrameCounter",
    "Com_ResetLaunchMode",
};

// The first word of an entry, or the entry itself when the full text is one
// of the expected steps (zone loads carry the zone name).
std::string stepOf(const std::string& entry) {
  std::string word = entry.substr(0, entry.find(' '));
  if (word == "DB_LoadZones" && entry.size() > word.size() + 1 && entry[word.size() + 1] != '-') {
    // "DB_LoadZones <zone> flags ...": the zone's name names the step.
    std::string rest = entry.substr(word.size() + 1);
    return word + " " + rest.substr(0, rest.find(' '));
  }
  return word;
}

class Startup : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    install_ = new TestInstallFolder;
    console_ = new TestConsoleInput;
    ShimClock_InstallVirtual(0);
    Sys_InitCriticalSections();
    Sys_InitMainThread();
    Com_InitParseSessions();
    Dvar_Init();
    CallLog_Clear();
    CallLog_Enable(true);
    static char cmdLine[] = "+set developer 1 +connect_lobby 5";
    Com_Init(cmdLine);
    CallLog_Enable(false);
    log_ = new std::vector<std::string>(CallLog_Entries());
  }
  static void TearDownTestSuite() {
    delete log_;
    delete console_;
    delete install_;
    ShimClock_UninstallVirtual();
  }
  static std::vector<std::string>* log_;
  static TestInstallFolder* install_;
  static TestConsoleInput* console_;
};
std::vector<std::string>* Startup::log_;
TestInstallFolder* Startup::install_;
TestConsoleInput* Startup::console_;

TEST_F(Startup, SubsystemsStartInOrder) {
  std::vector<std::string> seen;
  for (const std::string& entry : *log_) {
    std::string step = stepOf(entry);
    if (std::find(kStartupOrder.begin(), kStartupOrder.end(), step) != kStartupOrder.end())
      seen.push_back(step);
  }
  // Each step once, in order (the frame's own calls come later and are not
  // part of start-up).
  std::vector<std::string> firstSeen;
  for (const std::string& s : seen)
    if (std::find(firstSeen.begin(), firstSeen.end(), s) == firstSeen.end()) firstSeen.push_back(s);
  EXPECT_EQ(firstSeen, kStartupOrder);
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
      {"com_maxfps", "0", 0},         {"com_timescale", "1", 0x2044}, {"timescale", "1", DVAR_NO_CONFIG},
      {"fixedtime", "0", DVAR_NO_CONFIG}, {"com_maxFrameTime", "100", 0}, {"sv_running", "0", DVAR_READ_ONLY},
      {"intro", "1", DVAR_SAVED},      {"band_18players", "725000", 0}, {"sys_lockThreads", "none", 0},
      {"prologue_select", "0", DVAR_EXTERNAL}, {"cl_paused", "0", 0x10000},
  };
  for (const Case& c : cases) {
    dvar* d = Dvar_FindVar(c.name);
    ASSERT_NE(d, nullptr) << c.name;
    EXPECT_STREQ(Dvar_GetValueStringByName(c.name), c.value) << c.name;
    EXPECT_EQ(d->flags & c.flags, c.flags) << c.name;
  }
  dvar* maxfps = Dvar_FindVar("com_maxfps");
  EXPECT_EQ(maxfps->domain.integer.min, 0);
  EXPECT_EQ(maxfps->domain.integer.max, 1000);
}

TEST_F(Startup, PreGfxZoneIsRequestedOnce) {
  CallLog_Clear();
  CallLog_Enable(true);
  Com_LoadPreGfxZone();
  EXPECT_TRUE(CallLog_Entries().empty());
  Com_ResetPreGfxZone();
  Com_LoadPreGfxZone();
  CallLog_Enable(false);
  std::vector<std::string> log = CallLog_Entries();
  EXPECT_TRUE(std::any_of(log.begin(), log.end(),
                          [](const std::string& e) { return stepOf(e) == "DB_LoadZones code_pre_gfx"; }));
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
  CallLog_Clear();
  CallLog_Enable(true);
  ShimClock_AdvanceMs(16);
  Com_Frame();
  CallLog_Enable(false);
  EXPECT_EQ(Dvar_RetiredStringCount(), 0);
  const std::vector<std::string> log = CallLog_Entries();
  EXPECT_NE(std::find(log.begin(), log.end(), "SV_WaitServer"), log.end());
  EXPECT_STREQ(Dvar_GetString(text), "third");
  Dvar_SetBool(running, false);
}

}  // namespace
