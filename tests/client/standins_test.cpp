// Stand-ins of the client-side subsystems: the state flags start-up and the
// error path read, the zone-flag bookkeeping, the reliable command queue and
// the few real algorithms the stand-ins already carry.
#include <gtest/gtest.h>

#include "platform/win/sys_messages.h"

#include "core/dvars/dvar.h"
#include "platform/win/sys_threads.h"
#include "script/scr_stringlist.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "anim/anim_public.h"
#include "client/cl_public.h"
#include "core/calllog.h"
#include "core/error.h"
#include "database/db_public.h"
#include "online/live_public.h"
#include "onlinelib/zq_public.h"
#include "platform/shim/win32/console.h"
#include "renderer/r_public.h"
#include "sound/snd_public.h"
#include "ui/ui_public.h"

namespace {

class StandIns : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal error in a death test must end the child, not wait for the
    // console window to be closed.
    Sys_SetUnattended();
    Sys_InitCriticalSections();
    Sys_InitMainThread();
    SL_Init();
    Dvar_Init();
    CL_StandInReset();
    UI_StandInReset();
    R_StandInReset();
    DB_StandInReset();
    Live_StandInReset();
    zq_StandInReset();
    SND_StandInReset();
    Com_ResetErrorState();
    CallLog_Clear();
    CallLog_Enable(true);
  }
  void TearDown() override {
    CallLog_Enable(false);
    Com_ResetErrorState();
    Dvar_Shutdown();
    ScrString_ClearUserState();
  }

  // The call log restricted to entries that begin with one of the prefixes.
  static std::vector<std::string> logged(std::initializer_list<const char*> prefixes) {
    std::vector<std::string> out;
    for (const std::string& e : CallLog_Entries())
      for (const char* p : prefixes)
        if (e.rfind(p, 0) == 0) {
          out.push_back(e);
          break;
        }
    return out;
  }
};

// The start-up calls that later calls depend on, in the order start-up makes
// them, leave the flags the core reads.
TEST_F(StandIns, StartupSequenceSetsTheFlagsLaterCallsRead) {
  EXPECT_TRUE(zqCore_Init(false));
  EXPECT_TRUE(Steam_Init());
  EXPECT_TRUE(Steam_IsSignedIn());
  EXPECT_NE(Steam_GetUserId(), 0u);
  EXPECT_FALSE(CL_IsRendererStarted());
  CL_InitRenderer();
  SND_Init();
  CL_SetSoundStarted(true);
  EXPECT_FALSE(CL_IsUIStarted());
  R_PushRenderThreadUpdate();
  CL_MarkUIReady();
  R_PopRenderThreadUpdate();
  UI_SetActiveMenu(0, UIMENU_NONE);

  EXPECT_TRUE(CL_IsRendererStarted());
  EXPECT_TRUE(CL_IsUIStarted());
  EXPECT_TRUE(CL_IsSoundStarted());
  EXPECT_EQ(R_StandInGetRenderThreadUpdateNesting(), 0);
  const std::vector<std::string> expected = {
      "zqCore_Init 0",    "Steam_Init",     "CL_InitRenderer",         "SND_Init",
      "R_PushRenderThreadUpdate", "CL_MarkUIReady", "R_PopRenderThreadUpdate", "UI_SetActiveMenu 0 0"};
  EXPECT_EQ(CallLog_Entries(), expected);
}

TEST_F(StandIns, SteamInitFailureAndSecondLibraryInitAreReported) {
  Steam_StandInSetInitResult(false);
  EXPECT_FALSE(Steam_Init());
  EXPECT_FALSE(Steam_IsSignedIn());
  EXPECT_EQ(Steam_GetUserId(), 0u);

  EXPECT_TRUE(zqCore_Init(false));
  EXPECT_FALSE(zqCore_Init(false));  // twice without quit
  zqCore_Quit();
  EXPECT_TRUE(zqCore_Init(false));

  Live_StandInReset();
  EXPECT_TRUE(Steam_Init());  // reset returns to the signed-in default
}

// The loaded-flags mask follows the zones queued and freed: the front end's
// free-then-load of "ui" after "code_pre_gfx", then a reload of the UI.
TEST_F(StandIns, LoadedZoneFlagsFollowQueuesAndFrees) {
  const XZoneInfo preGfx{"code_pre_gfx", DB_ZONE_CODE, 0};
  DB_LoadZones(&preGfx, 1, DB_LOAD_SYNC);
  EXPECT_EQ(DB_GetLoadedZoneFlags(), DB_ZONE_CODE);
  EXPECT_TRUE(DB_StandInIsSetFinished());

  const XZoneInfo freeLevel{nullptr, 0, DB_FREE_BEFORE_UI};
  const XZoneInfo ui{"ui", DB_ZONE_UI, 0};
  DB_LoadZones(&freeLevel, 1, DB_LOAD_ASYNC);
  DB_LoadZones(&ui, 1, DB_LOAD_ASYNC);
  EXPECT_EQ(DB_GetLoadedZoneFlags(), DB_ZONE_CODE | DB_ZONE_UI);
  EXPECT_FALSE(DB_StandInIsSetFinished());
  DB_FinishZoneLoadsIfDone();
  EXPECT_TRUE(DB_StandInIsSetFinished());
  EXPECT_TRUE(DB_IsZoneLoaded("ui"));

  // Reloading the UI frees it (0x1DE holds 0x2) but never the code zone.
  DB_LoadZones(&freeLevel, 1, DB_LOAD_ASYNC);
  EXPECT_EQ(DB_GetLoadedZoneFlags(), DB_ZONE_CODE);
  EXPECT_FALSE(DB_IsZoneLoaded("ui"));
  EXPECT_TRUE(DB_IsZoneLoaded("code_pre_gfx"));

  const std::vector<std::string> loads = logged({"DB_LoadZones"});
  ASSERT_EQ(loads.size(), 5u);
  EXPECT_EQ(loads[0], "DB_LoadZones code_pre_gfx flags 0x1 free 0x0 mode 1");
  EXPECT_EQ(loads[2], "DB_LoadZones ui flags 0x2 free 0x0 mode 0");
  EXPECT_EQ(loads[3], "DB_LoadZones free ui");
}

TEST_F(StandIns, DatabaseThreadStartIsRecordedAndItsFailureIsFatal) {
  DB_InitThread();
  EXPECT_EQ(CallLog_Entries(), std::vector<std::string>{"DB_InitThread"});
  DB_StandInSetThreadStartFails(true);
  // On the main thread the fatal text goes to the console: here, to
  // standard error, where the death test reads it.
  EXPECT_DEATH(
      {
        ShimConsole_SetOutputSinkForTest([](const char* text) { std::fputs(text, stderr); });
        DB_InitThread();
      },
      "Failed to create database thread");
}

TEST_F(StandIns, RawFilesAreServedWithTheSizeLimit) {
  DB_StandInAddRawFile("default.cfg", "bind x y\n");
  char buffer[16];
  EXPECT_EQ(DB_ReadRawFile("missing.cfg", buffer, sizeof(buffer)), nullptr);
  ASSERT_EQ(DB_ReadRawFile("default.cfg", buffer, sizeof(buffer)), buffer);
  EXPECT_STREQ(buffer, "bind x y\n");
  // Exactly length + 1 fits; one byte less is the size error.
  EXPECT_NE(DB_ReadRawFile("default.cfg", buffer, 10), nullptr);
  ComErrorRecoveryPoint recovery;
  try {
    DB_ReadRawFile("default.cfg", buffer, 9);
    FAIL() << "expected the size error";
  } catch (const ComErrorUnwind& e) {
    EXPECT_EQ(e.code, ERR_DROP);
    EXPECT_NE(std::string(Com_GetErrorText()).find("rawfile 'default.cfg' exceeded max size for len 10"), std::string::npos);
  }
}

TEST_F(StandIns, RenderThreadUpdateNestingIsDroppedAndRestored) {
  R_PushRenderThreadUpdate();
  R_PushRenderThreadUpdate();
  EXPECT_EQ(R_PopAllRenderThreadUpdates(), 2);
  EXPECT_EQ(R_StandInGetRenderThreadUpdateNesting(), 0);
  R_PushRenderThreadUpdates(2);
  EXPECT_EQ(R_StandInGetRenderThreadUpdateNesting(), 2);
  R_PopRenderThreadUpdate();
  R_PopRenderThreadUpdate();
  R_PopRenderThreadUpdate();  // never below zero
  EXPECT_EQ(R_StandInGetRenderThreadUpdateNesting(), 0);
  EXPECT_FALSE(R_PauseRenderThread());
  EXPECT_TRUE(R_StandInIsRenderThreadPaused());
  R_ResumeRenderThread();
  EXPECT_FALSE(R_StandInIsRenderThreadPaused());
}

TEST_F(StandIns, ReliableCommandsNeedAConnectionAndOverflowWithTheError) {
  CL_ForwardUnknownCommand(0, "say hello");
  EXPECT_EQ(CL_StandInGetReliableCommandCount(), 0);  // not connected

  CL_StandInSetConnected(true);
  CL_ForwardUnknownCommand(0, "+attack");
  CL_ForwardUnknownCommand(0, "-attack");
  EXPECT_EQ(CL_StandInGetReliableCommandCount(), 0);
  CL_ForwardUnknownCommand(0, "say hello\n");
  ASSERT_EQ(CL_StandInGetReliableCommandCount(), 1);
  EXPECT_STREQ(CL_StandInGetReliableCommand(0), "say hello");

  const std::string longLine(100, 'a');
  CL_ForwardUnknownCommand(0, longLine.c_str());
  EXPECT_EQ(std::strlen(CL_StandInGetReliableCommand(1)), static_cast<size_t>(MAX_RELIABLE_COMMAND_CHARS));

  while (CL_StandInGetReliableCommandCount() < MAX_RELIABLE_COMMANDS) CL_ForwardUnknownCommand(0, "x");
  ComErrorRecoveryPoint recovery;
  try {
    CL_ForwardUnknownCommand(0, "x");
    FAIL() << "expected the overflow error";
  } catch (const ComErrorUnwind& e) {
    EXPECT_EQ(e.code, ERR_DROP);
    EXPECT_NE(std::string(Com_GetErrorText()).find("EXE_ERR_CLIENT_CMD_OVERFLOW"), std::string::npos);
  }
  EXPECT_EQ(CL_StandInGetReliableCommandCount(), MAX_RELIABLE_COMMANDS);
}

// A menu notice raised while the interface is up does not unwind; the next
// client update takes it and brings up the main menu, once.
TEST_F(StandIns, ErrorNoticeOpensTheMainMenuOnceAtTheNextClientUpdate) {
  CL_StandInSetUIStarted(true);
  Com_Error(ERR_NOTICE, "EXE_TEST_NOTICE");
  CL_UpdateClient(0);
  EXPECT_EQ(UI_GetActiveMenu(0), UIMENU_MAIN);
  UI_SetActiveMenu(0, UIMENU_NONE);
  CL_UpdateClient(0);
  EXPECT_EQ(UI_GetActiveMenu(0), UIMENU_NONE);
}

TEST_F(StandIns, MenuRequestsAndQueries) {
  EXPECT_FALSE(UI_TakeOnlineResetRequest());
  UI_RequestOnlineReset();
  EXPECT_TRUE(UI_TakeOnlineResetRequest());
  EXPECT_FALSE(UI_TakeOnlineResetRequest());

  EXPECT_EQ(UI_GetErrorReturnMenu(), 0);
  CL_SetCoopSession(true);
  EXPECT_EQ(UI_GetErrorReturnMenu(), UIMENU_COOP_ERROR);

  EXPECT_FALSE(LUI_IsMenuOpenAndVisible(0, "cheat_menu"));
  LUI_StandInOpenMenu("cheat_menu");
  EXPECT_TRUE(LUI_IsMenuOpenAndVisible(0, "cheat_menu"));

  IN_StandInSetButton(INPUT_ANALOG_BIT | 1, 0.5f, true);
  EXPECT_FLOAT_EQ(IN_GetButtonValue(0, INPUT_ANALOG_BIT | 1), 0.5f);
  EXPECT_TRUE(IN_ButtonPressed(0, INPUT_ANALOG_BIT | 1));
  EXPECT_FALSE(IN_ButtonPressed(0, INPUT_DIGITAL_BIT | 1));
  EXPECT_EQ(IN_GetButtonValue(0, INPUT_DIGITAL_BIT | 1), 0.0f);
}

TEST_F(StandIns, StatsFilesRoundTripWithBackupFallback) {
  std::vector<uint8_t> image(STATS_FILE_SIZE, 0x5A);
  std::vector<uint8_t> in(STATS_FILE_SIZE, 0);
  EXPECT_EQ(Stats_ReadFile(STATS_LOCATION_LOCAL, "q7_stats", in.data(), STATS_FILE_SIZE), STATS_READ_NOT_FOUND);
  ASSERT_TRUE(Stats_WriteFile(STATS_LOCATION_LOCAL, "q7_stats", image.data(), STATS_FILE_SIZE));
  EXPECT_EQ(Stats_ReadFile(STATS_LOCATION_LOCAL, "q7_stats", in.data(), STATS_FILE_SIZE), STATS_READ_OK);
  EXPECT_EQ(in, image);
  // The other location holds nothing.
  EXPECT_EQ(Stats_ReadFile(STATS_LOCATION_REMOTE, "q7_stats", in.data(), STATS_FILE_SIZE), STATS_READ_NOT_FOUND);
  // A reader expecting another size sees a damaged file.
  EXPECT_EQ(Stats_ReadFile(STATS_LOCATION_LOCAL, "q7_stats", in.data(), 100), STATS_READ_ERROR);
  // Forced results for the read-failure paths.
  Stats_StandInSetReadResult(STATS_LOCATION_LOCAL, 7);
  EXPECT_EQ(Stats_ReadFile(STATS_LOCATION_LOCAL, "q7_stats", in.data(), STATS_FILE_SIZE), 7);
  Stats_StandInSetWriteFails(STATS_LOCATION_REMOTE, true);
  EXPECT_FALSE(Stats_WriteFile(STATS_LOCATION_REMOTE, "q7_stats", image.data(), STATS_FILE_SIZE));
}

TEST_F(StandIns, StatsFileNamesFitTheirBuffer) {
  char name[STATS_FILE_NAME_SIZE];
  LiveStorage_GetStatsFileName(name, sizeof(name), nullptr);
  EXPECT_EQ(std::strlen(name), 12u);  // "q7_m" + 8 hex digits
  EXPECT_EQ(std::strncmp(name, "q7_m", 4), 0);
  char withSuffix[STATS_FILE_NAME_SIZE];
  LiveStorage_GetStatsFileName(withSuffix, sizeof(withSuffix), "bak");
  EXPECT_EQ(std::string(withSuffix), std::string(name) + "_bak");
  // A different profile gives a different name; a long suffix is cut.
  LiveStorage_StandInSetProfileText("Other");
  char other[STATS_FILE_NAME_SIZE];
  LiveStorage_GetStatsFileName(other, sizeof(other), std::string(40, 's').c_str());
  EXPECT_NE(std::strncmp(other, name, 12), 0);
  EXPECT_EQ(std::strlen(other), static_cast<size_t>(STATS_FILE_NAME_SIZE - 1));
}

struct Utf8Case {
  const char* text;
  uint32_t codePoint;
  int32_t length;
};

TEST_F(StandIns, Utf8DecodingRejectsMalformedAndOverlongSequences) {
  const Utf8Case cases[] = {
      {"A", 'A', 1},
      {"\xC3\xA9", 0xE9, 2},
      {"\xE2\x82\xAC", 0x20AC, 3},
      {"\xF0\x9F\x98\x80", 0x1F600, 4},
      {"\xC0\x80", R_BAD_CODE_POINT, 1},          // overlong NUL
      {"\xE0\x80\xAF", R_BAD_CODE_POINT, 1},      // overlong '/'
      {"\xE2\x82", R_BAD_CODE_POINT, 1},          // cut by the terminator
      {"\x80", R_BAD_CODE_POINT, 1},              // lone continuation byte
      {"\xF4\x90\x80\x80", R_BAD_CODE_POINT, 1},  // above U+10FFFF
      {"\xF8\x88\x80\x80\x80", R_BAD_CODE_POINT, 1},
  };
  for (const Utf8Case& c : cases) {
    int32_t length = -1;
    EXPECT_EQ(R_DecodeUtf8Char(c.text, &length), c.codePoint) << c.text;
    EXPECT_EQ(length, c.length) << c.text;
  }
}

TEST_F(StandIns, AnimIndexCountsSumTheLoadedArray) {
  alignas(8) unsigned char record[216] = {};
  const uint16_t values[3] = {7, 0, 65535};
  const uint16_t count = 3;
  const uint16_t* pointer = values;
  std::memcpy(record + 146, &count, sizeof(count));
  std::memcpy(record + 168, &pointer, sizeof(pointer));
  EXPECT_EQ(XAnim_SumIndexCounts(reinterpret_cast<const XAnim*>(record)), 65542u);
  const uint16_t zero = 0;
  std::memcpy(record + 146, &zero, sizeof(zero));
  EXPECT_EQ(XAnim_SumIndexCounts(reinterpret_cast<const XAnim*>(record)), 0u);
}

}  // namespace
