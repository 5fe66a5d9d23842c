// The pure builtins in the started engine: a script load registers them
// through the hooks game start-up installs, and the string-table lookups
// reach the asset database the engine started (a table no zone holds is
// missing: undefined for the lookups, -1 from the row search of its default).
#include <gtest/gtest.h>

#include "builtin_call.h"
#include "core/common/test_env.h"
#include "core/error.h"
#include "platform/shim/win32/clock.h"
#include "platform/shim/win32/process.h"
#include "q7sp/test_engine.h"
#include "script/scr_load.h"
#include "script/scr_vm.h"

namespace {

TEST(PureBuiltinsStartup, AScriptLoadMakesThemCallableOverTheEnginesDatabase) {
  TestInstallFolder install;
  TestConsoleInput console;
  TestStartEngine();
  Scr_InitSystem();
  Scr_BeginLoadScripts();

  using A = BuiltinArg;
  EXPECT_EQ(BuiltinCall(0xE5, {A::Float(5), A::Float(10), A::Float(20)}).floatValue, 10.0f) << "Clamp";
  EXPECT_EQ(BuiltinCall(0x11E, {A::String("abcdef"), A::Int(2), A::Int(4)}).text, "cd") << "GetSubStr";
  EXPECT_EQ(BuiltinCall(0x120, {A::String(",,a,,b,"), A::String(",")}).elements.size(), 2u) << "StrTok";
  const BuiltinResult axis = BuiltinCall(0x247, {A::Vector(0, 90, 0)});
  EXPECT_NEAR(axis.at("forward").vector[1], 1.0f, 1e-5f) << "AnglesToAxisArray: the constant strings are made";
  const BuiltinResult lookup =
      BuiltinCall(0x1B7, {A::String("sp/no_such_table.csv"), A::Int(0), A::String("x"), A::Int(1)});
  EXPECT_FALSE(lookup.scriptError);
  EXPECT_EQ(lookup.type, VAR_UNDEFINED) << "TableLookup of a missing table";
  EXPECT_EQ(BuiltinCall(0x1BB, {A::String("sp/no_such_table.csv"), A::Int(0), A::String("x")}).intValue, -1);
  EXPECT_EQ(BuiltinCall(0x252).intValue, 0) << "GetSplineCount with no map";

  Scr_EndLoadScripts();
  Scr_ShutdownLoadedScripts();
  ShimProcess_SetExitThrows(true);
  EXPECT_THROW(Com_Quit(), ShimProcessExit);
  ShimProcess_SetExitThrows(false);
  ShimClock_UninstallVirtual();
}

}  // namespace
