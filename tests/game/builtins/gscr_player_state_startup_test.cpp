// The player state methods in the started engine: after Com_Init and the
// spawn of a writer-made level with a perk table, the level's script gives
// the player a perk, forbids prone and asks for a notify on a player
// command, then waits for it. A prone request through the server's player
// move leaves the player standing (and makes him prone once prone is
// allowed again); the command's button line from the client wakes the
// waiting script.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bgame/bg_perks.h"
#include "bgame/bg_player_state.h"
#include "client/cl_public.h"
#include "core/commands/key_commands.h"
#include "core/common/test_env.h"
#include "game/g_entity.h"
#include "game/g_level.h"
#include "game/g_player_script.h"
#include "game/g_pmove.h"
#include "game/g_public.h"
#include "level_script_run.h"
#include "level_writer.h"
#include "q7sp/test_engine.h"
#include "script/scr_stringlist.h"
#include "script/scr_variable.h"
#include "script/scr_vm.h"
#include "server/sv_public.h"
#include "test_map_builder.h"

namespace {

constexpr uint32_t WOKEN_FIELD = 4760;
constexpr uint32_t FIELD_READ = 4761;
constexpr uint32_t PROFILE_FIELD = 4762;
constexpr uint32_t NUDGE_UP_FIELD = 4763;
constexpr uint32_t NUDGE_DOWN_FIELD = 4764;

// setup: player SetPerk("specialty_fastreload", 1, 1); player
// AllowMovementBit25(0) (no prone); player NotifyOnPlayerCommand("h76_go",
// "+gostand"); level.4761 = player.attackercount; level.4762 = player
// GetLocalPlayerProfileData("invertedPitch"); level.4763 = player
// TryNudgePlayer((0, 0, 4)); level.4764 = player TryNudgePlayer((0, 0,
// -64)) (into the floor); then waits for "h76_go"
// on the player and sets level.4760.
constexpr const char* LEVEL_SCRIPT = R"(
file maps/sp_h76level
func setup
  DeclareLocal 0
  CheckArgumentCount
  PushU8 1
  PushU8 1
  PushString "specialty_fastreload"
  PushZero
  InvokeBuiltin1 0x40
  InvokeBuiltinMethod3 0x82A6
  PopTop
  PushZero
  PushZero
  InvokeBuiltin1 0x40
  InvokeBuiltinMethod1 0x811A
  PopTop
  PushString "+gostand"
  PushString "h76_go"
  PushZero
  InvokeBuiltin1 0x40
  InvokeBuiltinMethod2 0x82DD
  PopTop
  PushZero
  InvokeBuiltin1 0x40
  SelectObjectFromTop
  LoadField 87
  StoreLevelField 4761
  PushString "invertedPitch"
  PushZero
  InvokeBuiltin1 0x40
  InvokeBuiltinMethod1 0x820D
  StoreLevelField 4762
  PushVectorConstant 0 0 4
  PushZero
  InvokeBuiltin1 0x40
  InvokeBuiltinMethod1 0x84B0
  StoreLevelField 4763
  PushVectorConstant 0 0 -64
  PushZero
  InvokeBuiltin1 0x40
  InvokeBuiltinMethod1 0x84B0
  StoreLevelField 4764
  PushString "h76_go"
  PushZero
  InvokeBuiltin1 0x40
  WaitForNotify
  StoreOrUndefineLocal 0
  DropArguments
  PushU8 1
  StoreLevelField 4760
  ReturnNothing
)";

int32_t levelInt(uint32_t field) {
  const ScrValue v = Scr_EvalFieldValue(Scr_GetVarPub().levelId, field);
  const int32_t out = v.type == VAR_INTEGER ? v.u.intValue : -1;
  Scr_RemoveRefToValue(v);
  return out;
}

void run(const TestInstallFolder& install) {
  TestLevel_LoadCommonZone(install.path());
  TestMapBuilder map;
  map.addFloor(0.0f, -512.0f, -512.0f, 512.0f, 512.0f);
  map.setEntityString("{\n\"classname\" \"worldspawn\"\n}\n");
  TestLevelContent level;
  level.name = "sp_h76level";
  level.map = &map;
  level.scripts = LEVEL_SCRIPT;
  level.stringTables = {{PERK_TABLE_SP, {{"5", "specialty_fastreload", "", "", "", "perk2"}}}};
  std::string error;
  ASSERT_TRUE(TestLevel_WriteAndSpawn(install.path(), level, &error)) << error;
  GameEntity* player = G_GetEntity(0);
  for (int32_t i = 0; i < 100 && !(player->inUse && player->client); ++i) TestLevel_RunGameFrame();
  ASSERT_TRUE(player->inUse && player->client) << "the local player is in the game";
  G_GetClientScriptState(player)->attackerCount = 4;

  ASSERT_TRUE(TestLevel_RunScriptFunction("sp_h76level", "setup"));
  PlayerState& ps = player->client->ps;
  EXPECT_TRUE(BG_HasPerk(&ps, BG_GetPerkIndexForName("specialty_fastreload")));
  EXPECT_EQ(ps.perkSlots[2], 5) << "the table's number in the table's slot";
  EXPECT_NE(ps.pmFlags & PMF_PRONE_DISALLOWED, 0u);
  EXPECT_EQ(Cmd_GetButtonNotifyCount(), 1);
  EXPECT_EQ(levelInt(FIELD_READ), 4) << "the player's field reads through its key";
  EXPECT_EQ(levelInt(WOKEN_FIELD), -1) << "the script waits";
  EXPECT_EQ(levelInt(NUDGE_UP_FIELD), 1) << "room above the player";
  EXPECT_EQ(levelInt(NUDGE_DOWN_FIELD), 0) << "no room inside the floor";
  {
    // The client shell hands the game the profile's settings.
    const ScrValue v = Scr_EvalFieldValue(Scr_GetVarPub().levelId, PROFILE_FIELD);
    EXPECT_EQ(v.type, VAR_STRING);
    if (v.type == VAR_STRING) {
      EXPECT_STREQ(ScrString_GetText(v.u.stringValue), "0") << "not inverted by default";
    }
    Scr_RemoveRefToValue(v);
  }

  // The server thread is idle between frames: a prone request of the
  // player's own move.
  SV_WaitServer();
  UserCmd cmd = player->client->lastCmd;
  cmd.buttons = BUTTON_PRONE;
  for (int32_t i = 0; i < 40; ++i) {
    cmd.serverTime = ps.commandTime + 50;
    G_PlayerMove(player, &cmd);
    ASSERT_EQ(ps.pmFlags & (PMF_PRONE | PMF_DUCKED), 0u) << "prone is forbidden (move " << i << ")";
  }
  ps.pmFlags &= ~PMF_PRONE_DISALLOWED;
  for (int32_t i = 0; i < 40 && !(ps.pmFlags & PMF_PRONE); ++i) {
    cmd.serverTime = ps.commandTime + 50;
    G_PlayerMove(player, &cmd);
  }
  EXPECT_NE(ps.pmFlags & PMF_PRONE, 0u) << "the same request once prone is allowed";

  // The client's button line for the command wakes the script.
  const int32_t command = Key_GetCommandIndex("+gostand");
  ASSERT_GT(command, 0);
  CL_AddReliableCommand(0, ("n " + std::to_string(command)).c_str());
  const int32_t start = G_GetTime();
  for (int32_t i = 0; i < 20 && levelInt(WOKEN_FIELD) != 1; ++i) TestLevel_RunGameFrame();
  EXPECT_EQ(levelInt(WOKEN_FIELD), 1) << "woken within " << G_GetTime() - start << " ms of game time";
}

TEST(PlayerStateBuiltinsStartup, ALevelScriptForbidsProneGivesAPerkAndWaitsForAPlayerCommand) {
  TestRunInStartedEngine(run);
}

}  // namespace
