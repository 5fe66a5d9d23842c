// The client's side of the local server's hand-over through the engine's
// real start-up on the test level: the configstring handles follow the
// server's table (each string held once more by the client, never more),
// the server id and the server commands arrive, and a new map's game start
// lets go of the last level's handles.
#include <gtest/gtest.h>

#include <string>

#include "cgame/cg_start.h"
#include "client/cl_messages.h"
#include "client/cl_public.h"
#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "script/scr_stringlist.h"
#include "server/sv_configstrings.h"
#include "server/sv_local.h"
#include "server/sv_public.h"
#include "level_writer.h"
#include "test_level_content.h"

namespace {

void runFrames(int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    ShimClock_AdvanceMs(50);
    Com_Frame();
    ASSERT_FALSE(Com_IsHandlingError()) << Com_GetErrorText();
  }
}

// Every entry of the client's table is the server's.
int32_t mismatches() {
  int32_t n = 0;
  for (int32_t i = 0; i < SV_MAX_CONFIGSTRINGS; ++i) n += CL_GetConfigstringHandle(i) != SV_GetConfigstringConst(i);
  return n;
}

TEST(ClientMessagesEngine, TheConfigstringHandlesFollowTheServerAcrossAMapChange) {
  TestRunInStartedEngine([](const TestInstallFolder& install) {
    TestLevel_LoadCommonZone(install.path());
    const std::string map = std::string("map ") + TEST_LEVEL_NAME + "\n";
    Cbuf_ExecuteText(0, 0, map.c_str());
    ASSERT_TRUE(Dvar_GetBoolByName("sv_running")) << Com_GetErrorText();
    runFrames(5);
    SV_WaitServer();
    EXPECT_EQ(mismatches(), 0);
    EXPECT_EQ(CL_GetServerId(), int32_t(SV_GetServerId()));

    // A configstring set during the level reaches the client's table; its
    // string is held once each by the server and the client's one table
    // (which the client game reads, and its "cs" command finds unchanged).
    SV_SetConfigstring(3000, "xmodel/h2_test_model");
    runFrames(2);
    SV_WaitServer();
    const ScrString set = SV_GetConfigstringConst(3000);
    ASSERT_NE(set, 0u);
    EXPECT_EQ(CL_GetConfigstringHandle(3000), set);
    EXPECT_EQ(ScrString_GetRefCount(set), 2u);
    EXPECT_STREQ(CL_GetConfigstring(3000), "xmodel/h2_test_model");
    // The change's command came with the hand-over too.
    const ClientConnection* cc = CL_GetConnection(0);
    ASSERT_GT(cc->serverCommandSequence, 0);
    const char* newest = CL_GetServerCommandText(0, cc->serverCommandSequence);
    ASSERT_NE(newest, nullptr);
    EXPECT_EQ(std::string(newest), "cs 3000 xmodel/h2_test_model");
    runFrames(3);
    SV_WaitServer();
    EXPECT_EQ(ScrString_GetRefCount(set), 2u) << "unchanged frames take no more references";

    // The next map's game start drops the client's handles before the
    // server clears its table: the string goes.
    const uint32_t idBefore = SV_GetServerId();
    Cbuf_ExecuteText(0, 0, map.c_str());
    ASSERT_TRUE(Dvar_GetBoolByName("sv_running")) << Com_GetErrorText();
    EXPECT_EQ(ScrString_Find("xmodel/h2_test_model"), 0u);
    runFrames(3);
    SV_WaitServer();
    EXPECT_EQ(mismatches(), 0);
    EXPECT_NE(CL_GetServerId(), int32_t(idBefore));
    EXPECT_EQ(CL_GetServerId(), int32_t(SV_GetServerId()));
  });
}

}  // namespace
