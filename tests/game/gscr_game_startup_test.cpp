// The game-state builtins in the started engine: after Com_Init (whose
// game-data step reads the installation's omnvar table) and the spawn of a
// writer-made level, the level's script, linked through the hooks the
// game's start installed, looks up a string table of the level zone, traces
// down onto the level's floor, sets a dvar and an omnvar and reads the
// level time; the test reads each result where the engine keeps it.
#include <gtest/gtest.h>

#include <string>

#include "bgame/bg_omnvars.h"
#include "core/common/test_env.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "database/db_public.h"
#include "game/g_level.h"
#include "game/g_public.h"
#include "level_writer.h"
#include "platform/shim/win32/clock.h"
#include "platform/shim/win32/process.h"
#include "platform/win/sys_messages.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "script/scr_const_strings.h"
#include "script/scr_load.h"
#include "script/scr_variable.h"
#include "script/scr_vm.h"
#include "server/sv_client.h"
#include "server/sv_local.h"
#include "server/sv_public.h"
#include "test_map_builder.h"

namespace {

// Level fields the script fills.
constexpr uint32_t CELL_FIELD = 4300;
constexpr uint32_t TRACE_FIELD = 4301;
constexpr uint32_t TIME_FIELD = 4302;

constexpr const char* LEVEL_SCRIPT = R"(
file maps/sp_hglevel
func run
  CheckArgumentCount
  PushU8 1
  PushU8 1
  PushString "sp/hg_level.csv"
  InvokeBuiltin3 0x1B8
  StoreLevelField 4300
  PushZero
  PushVectorConstant 32 -16 -100
  PushVectorConstant 32 -16 100
  InvokeBuiltin3 0x69
  StoreLevelField 4301
  PushString "say \"ready\""
  PushString "scr_hg_level"
  InvokeBuiltin2 0x34
  PopTop
  PushU8 7
  PushString "ui_hg_count"
  InvokeBuiltin2 0x32
  PopTop
  InvokeBuiltin0 0x3D
  StoreLevelField 4302
  PushU8 2
  PushF32 0.8
  PushU8 1
  PushF32 0.25
  PushF32 0.5
  PushU8 100
  PushU8 12
  InvokeBuiltinN 7 0x17E
  PopTop
  ReturnNothing
)";

ScrValue levelField(uint32_t field) { return Scr_EvalFieldValue(Scr_GetVarPub().levelId, field); }

void run(const TestInstallFolder& install) {
  TestLevel_LoadCommonZone(install.path());
  // The installation's omnvar table, in a zone that stays across levels, as
  // the engine's game-data step reads it.
  TestLevelContent common;
  common.name = "hg_common";
  common.stringTables.push_back({OMNVAR_TABLE_NAME, {{"ui_hg_count", "0", "0", "", "", "i", "2", "0", "10"}}});
  std::string error;
  ASSERT_TRUE(TestLevel_WriteZone(install.path(), common, &error)) << error;
  const XZoneInfo commonZone{"hg_common", DB_ZONE_FLAG_10 | DB_ZONE_NO_COMPANIONS, 0};
  DB_LoadZones(&commonZone, 1, DB_LOAD_SYNC);
  BG_LoadOmnvarDefs();
  ASSERT_EQ(BG_FindOmnvarIndex("ui_hg_count"), 0);

  TestMapBuilder map;
  map.addFloor(0.0f, -512.0f, -512.0f, 512.0f, 512.0f);
  map.setEntityString("{\n\"classname\" \"worldspawn\"\n}\n");
  TestLevelContent level;
  level.name = "sp_hglevel";
  level.map = &map;
  level.scripts = LEVEL_SCRIPT;
  level.stringTables.push_back({"sp/hg_level.csv", {{"key", "value"}, {"floor", "stone"}}});
  ASSERT_TRUE(TestLevel_WriteZone(install.path(), level, &error)) << error;

  ShimClock_AdvanceMs(10);
  Com_Frame();
  SV_SpawnServer("sp_hglevel", false, 0, 0, 1);
  ASSERT_TRUE(G_GetLevel()->started);
  ShimClock_AdvanceMs(10);
  Com_Frame();
  // The script system is the server thread's while it runs a frame.
  SV_WaitServer();
  EXPECT_EQ(BG_GetGameOmnvarSlot(0)->value, 2u) << "the game's start copied the defaults";

  Scr_BeginLoadScripts();
  ASSERT_NE(Scr_LoadScript("maps/sp_hglevel"), 0u);
  const uint32_t handle = Scr_GetFunctionHandle("maps/sp_hglevel", Scr_GetCanonicalName("run"));
  Scr_EndLoadScripts();
  ASSERT_NE(handle, 0u);
  Scr_FreeThread(Scr_ExecThread(handle, 0));

  const ScrValue cell = levelField(CELL_FIELD);
  ASSERT_EQ(cell.type, VAR_STRING);
  EXPECT_STREQ(ScrString_GetText(cell.u.stringValue), "stone") << "the level zone's table";
  Scr_RemoveRefToValue(cell);

  const ScrValue trace = levelField(TRACE_FIELD);
  ASSERT_EQ(trace.type, VAR_POINTER);
  const uint32_t position = Scr_FindVariable(trace.u.pointerValue, scr_const.position);
  ASSERT_NE(position, 0u);
  const ScrValue at = Scr_GetVariableValue(trace.u.pointerValue, position);
  ASSERT_EQ(at.type, VAR_VECTOR);
  EXPECT_NEAR(at.u.vectorValue[0], 32.0f, 1e-3f);
  EXPECT_NEAR(at.u.vectorValue[1], -16.0f, 1e-3f);
  EXPECT_NEAR(at.u.vectorValue[2], 0.0f, 0.2f) << "on the level's floor";
  Scr_RemoveRefToValue(at);
  Scr_RemoveRefToValue(trace);

  EXPECT_STREQ(Dvar_GetStringByName("scr_hg_level"), "say 'ready'");
  const OmnvarSlot* slot = BG_GetGameOmnvarSlot(BG_FindOmnvarIndex("ui_hg_count"));
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(slot->value, 7u);
  EXPECT_EQ(slot->changeStamp, uint32_t(G_GetTime()));

  // The fog builtin's mirror dvars (registered by the game's start) and its
  // command, queued for the level's player.
  EXPECT_FLOAT_EQ(Dvar_FindVar("g_fogStartDistReadOnly")->current.value, 12.0f);
  EXPECT_FLOAT_EQ(Dvar_FindVar("g_fogHalfDistReadOnly")->current.value, 100.0f);
  const ReliableCommandQueue& queue = SV_GetClient(0)->reliable;
  bool fogQueued = false;
  for (int32_t n = queue.acknowledge + 1; n <= queue.sequence; ++n)
    fogQueued = fogQueued || std::string(queue.text + queue.offsets[n & (SV_MAX_RELIABLE_COMMANDS - 1)]) ==
                                 "fog 12 0.00693147 0.5 0.25 1 1 0.8 2000 0 0 0 90 0 6.93147e-06";
  EXPECT_TRUE(fogQueued) << "the fog command waits for the player";

  const ScrValue time = levelField(TIME_FIELD);
  ASSERT_EQ(time.type, VAR_INTEGER);
  EXPECT_EQ(time.u.intValue, G_GetTime());
}

TEST(GameBuiltinsStartup, ALevelScriptReadsTablesTracesTheFloorAndSetsADvarAndAnOmnvar) {
  TestRunInStartedEngine(run);
}

}  // namespace
