// The script system as the engine's own start-up leaves it, and as its quit
// leaves it.
#include <gtest/gtest.h>

#include "q7sp/startup.h"
#include "core/common/test_env.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "core/text/com_parse.h"
#include "platform/shim/win32/clock.h"
#include "platform/shim/win32/process.h"
#include "platform/win/sys_hardware.h"
#include "platform/win/sys_threads.h"
#include "script/scr_stack.h"
#include "script/scr_variable.h"
#include "script/scr_program.h"
#include "script/scr_vm.h"
#include "database/db_file.h"
#include "database/db_public.h"
#include "scrasm.h"
#include "scrasm_zone.h"
#include "script/scr_load.h"
#include "q7sp/test_engine.h"

namespace {

// Takes one engine through its whole script life in a single test, because each stage builds on
// the state the last one left. Start-up yields the tables and one temporary variable, then a game
// start adds the level object. Code assembled in memory runs first, then scripts loaded from a
// zone. Each run frees its game variables, so the object count is back at 0 before the next stage.
// Quit must then clear even what start-up made.
TEST(ScrStartup, EngineStartUpInitialisesTheVariablesAndQuitStopsThem) {
  TestInstallFolder install;
  TestConsoleInput console;
  TestStartEngine();

  EXPECT_TRUE(Scr_IsStarted());
  EXPECT_EQ(Scr_GetObjectCount(), 0u);
  const ScrVarPub& pub = Scr_GetVarPub();
  EXPECT_NE(pub.tempVariable, 0u);
  EXPECT_EQ(Scr_GetVariableCount(0), 1u) << "only the temporary variable";
  EXPECT_EQ(Scr_GetVariableType(0, pub.tempVariable), VAR_UNDEFINED);
  EXPECT_EQ(pub.levelId, 0u);
  EXPECT_EQ(Scr_GetStackDepth(), 0u);
  EXPECT_EQ(Scr_GetTopValue().type, VAR_CODEPOS) << "the stack's base slot";
  EXPECT_EQ(Scr_GetClassEntityArrayId(SCR_CLASS_ENTITY), 0u) << "class rows are made at game start";
  dvar* sre = Dvar_FindVar("loading_sre_fatal");
  ASSERT_NE(sre, nullptr);
  EXPECT_STREQ(Dvar_GetValueStringByName("loading_sre_fatal"), "1");
  // The tables work as soon as start-up is done.
  const uint32_t s = Scr_AllocObject();
  EXPECT_EQ(Scr_GetObjectType(s), VAR_OBJECT);
  // Drops the object again, since the checks further down expect a count of exactly 0.
  Scr_RemoveRefToObject(s);

  // The game start (not part of the engine start-up) makes the roots; a
  // tiny thread then runs on what start-up left, waits a tick and ends.
  ScrAsmImage image;
  std::string error;
  ASSERT_TRUE(ScrAsm_Assemble(R"(
func main
  CheckArgumentCount
  PushU8 1
  StoreLevelField started
  WaitOneTick
  PushU8 2
  StoreLevelField started
  ReturnNothing
)", &image, &error)) << error;
  const ScrProgramFunction f[] = {{image.functions[0].offset, image.functions[0].size}};
  Scr_SetProgram(image.code.data(), uint32_t(image.code.size()), f, 1);
  Scr_InitSystem();
  EXPECT_EQ(Scr_GetTime(), 1u);
  const uint32_t started = image.canonicalNames.at("started");
  // The returned thread is released at once. It is already waiting in WaitOneTick by then and
  // still resumes later, as the field's change from 1 to 2 shows.
  Scr_FreeThread(Scr_ExecThread(f[0].offset, 0));
  auto field = [&] {
    const ScrValue v = Scr_EvalFieldValue(Scr_GetVarPub().levelId, started);
    // A missing or non-integer field reads as -1, which can't be mistaken for the 1 or 2 the
    // script stores.
    return v.type == VAR_INTEGER ? v.u.intValue : -1;
  };
  EXPECT_EQ(field(), 1);
  Scr_RunCurrentThreads();
  // The clock moves from 1 to 2 between the two runs, so the one-tick wait begun at 1 is over by
  // the second.
  Scr_IncTime();
  Scr_RunCurrentThreads();
  EXPECT_EQ(field(), 2);
  Scr_FreeGameVariables();
  Scr_ClearProgram();
  EXPECT_EQ(Scr_GetObjectCount(), 0u);

  // Script files the engine's loader read from a writer-made zone link into
  // the program block start-up reserved, and run.
  ASSERT_NE(Scr_GetProgramHunkUser(), nullptr);
  ASSERT_NE(Scr_GetCanonicalStringHunkUser(), nullptr);
  std::vector<uint8_t> ff;
  FFWriteOptions options;
  ASSERT_TRUE(ScrAsm_WriteZone(R"(
file maps/wired
func main
  CheckArgumentCount
  InvokeFarNoArgs maps/wired_util::six
  ReturnValue
file maps/wired_util
func six
  CheckArgumentCount
  PushU8 6
  ReturnValue
)", "wired", options, &ff, &error)) << error;
  XZoneFile file{};
  // No file is opened: the zone's bytes come from ff, which has to stay alive while it is loaded.
  file.fd = -1;
  file.memory = ff.data();
  file.memoryLength = ff.size();
  std::snprintf(file.name, sizeof(file.name), "wired");
  const uint16_t zone = DB_LoadZoneFile(&file, DB_ZONE_LEVEL);
  ASSERT_NE(zone, 0);
  Scr_InitSystem();
  Scr_BeginLoadScripts();
  // Only maps/wired is asked for by name. Its call into maps/wired_util works only if loading
  // links that script too.
  ASSERT_NE(Scr_LoadScript("maps/wired"), 0u);
  const uint32_t wiredMain = Scr_GetFunctionHandle("maps/wired", Scr_GetCanonicalName("main"));
  Scr_EndLoadScripts();
  Scr_ExecLevelThreadKeepResult(wiredMain, 0);
  EXPECT_EQ(Scr_GetArgumentAddress(0)->type, VAR_INTEGER);
  // main returns what six pushed, so the 6 proves the call between the two files.
  EXPECT_EQ(Scr_GetArgumentAddress(0)->u.intValue, 6);
  Scr_ClearOutParams();
  Scr_FreeGameVariables();
  // Teardown runs opposite to set-up: variables, then scripts, then the zone they came from.
  Scr_ShutdownLoadedScripts();
  DB_UnloadZoneFile(zone);
  EXPECT_EQ(Scr_GetObjectCount(), 0u);

  // Turns the process exit into an exception, so the test survives Com_Quit and can inspect what
  // is left.
  ShimProcess_SetExitThrows(true);
  EXPECT_THROW(Com_Quit(), ShimProcessExit);
  ShimProcess_SetExitThrows(false);
  EXPECT_FALSE(Scr_IsStarted());
  EXPECT_EQ(Scr_GetProgramHunkUser(), nullptr) << "quit destroys the hunk users";
  EXPECT_EQ(Scr_GetVarPub().tempVariable, 0u);
  EXPECT_EQ(Scr_GetVariableCount(0), 0u);
  ShimClock_UninstallVirtual();
}

}  // namespace
