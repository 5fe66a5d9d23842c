// The builtin tables as the engine's start-up leaves them: G_Init installs
// the registrations as the script loader's hooks, so that every script load
// clears both builtin tables and refills them from ours.
#include <gtest/gtest.h>

#include "core/common/test_env.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "core/text/com_parse.h"
#include "game/builtins/scr_builtin_routines.h"
#include "platform/shim/win32/clock.h"
#include "platform/shim/win32/process.h"
#include "platform/win/sys_hardware.h"
#include "platform/win/sys_threads.h"
#include "q7sp/startup.h"
#include "script/scr_load.h"
#include "script/scr_stack.h"
#include "script/scr_vm.h"
#include "q7sp/test_engine.h"

namespace {

TEST(ScrBuiltinsStartup, AScriptLoadFillsBothTablesThroughTheHooksGameStartUpInstalled) {
  TestInstallFolder install;
  TestConsoleInput console;
  TestStartEngine();

  // Something a former load left in an unlisted slot goes with the next load.
  Scr_ClearBuiltins();
  Scr_RegisterBuiltin(GScr_EmptyBody, 0, 0x2D6);
  Scr_InitSystem();
  Scr_BeginLoadScripts();
  EXPECT_EQ(Scr_GetBuiltinFunction(0xDC), GScr_NotBuilt) << "a row waiting for its routine";
  EXPECT_EQ(Scr_GetBuiltinFunction(0x3), GScr_EmptyBody) << "a flagged row on the empty body";
  EXPECT_EQ(Scr_GetBuiltinMethod(0x8025), GScr_EmptyBody);
  EXPECT_EQ(Scr_GetBuiltinMethod(0x8151), GScr_GetAnimAssetByte) << "the flagged anim method";
  EXPECT_EQ(Scr_GetBuiltinMethod(0x8250), GScr_NotBuiltMethod) << "a player method waiting for its routine";
  EXPECT_EQ(Scr_GetBuiltinFunction(0x2D6), nullptr) << "an id no table lists";
  EXPECT_EQ(Scr_GetBuiltinMethod(0x8548), nullptr);
  Scr_EndLoadScripts();
  Scr_ShutdownLoadedScripts();

  ShimProcess_SetExitThrows(true);
  EXPECT_THROW(Com_Quit(), ShimProcessExit);
  ShimProcess_SetExitThrows(false);
  ShimClock_UninstallVirtual();
}

}  // namespace
