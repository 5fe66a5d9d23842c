// The reliable commands and snapshots in the engine as its own start-up
// leaves it: the command executor offers unknown lines to the game, which
// takes none, and the builtin table's sound row reaches the server.
#include <gtest/gtest.h>

#include "core/commands/cmd.h"
#include "core/common/test_env.h"
#include "game/builtins/scr_builtin_routines.h"
#include "game/builtins/scr_builtins.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/startup.h"
#include "q7sp/test_engine.h"
#include "script/scr_stack.h"
#include "server/sv_commands.h"
#include "server/sv_snapshot.h"

namespace {

TEST(SnapshotStartup, TheServersHooksAreInstalled) {
  TestInstallFolder install;
  TestConsoleInput console;
  TestStartEngine();
  ASSERT_TRUE(Com_IsInitDone());
  EXPECT_EQ(Cmd_GetHooks().gameCommand, &SV_GameCommand);
  EXPECT_FALSE(Cmd_GetHooks().gameCommand()) << "the game takes no console command";
  EXPECT_NE(Cmd_GetHooks().forwardUnknownCommand, nullptr) << "so the line still goes on to the client";
  // The script link registers the table's row, whose routine forwards to the
  // server's: the server's row is in place once the engine has started.
  GScr_RegisterBuiltinFunctions();
  EXPECT_EQ(Scr_GetBuiltinFunction(SV_ADD_CULLED_SOUND_BUILTIN_ID), &GScr_AddCulledSound);
  EXPECT_EQ(GScr_GetServerBuiltins().addCulledSound, &SV_AddCulledSound);
  ShimClock_UninstallVirtual();
}

}  // namespace
