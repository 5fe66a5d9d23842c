// The view-model animation and glass builtins in the started engine: after
// Com_Init and the spawn of a writer-made level with a scripted view-model
// table and a glass map, the level script plays the table's animation on
// the player, whose next weapon pass through the server's player move runs
// it for its length plus 50 ms; a fraction of 0.5 halves the rest; the
// script breaks a named pane of the level's glass, which then reads as
// destroyed; a profile flag the script sets on the local player lands in
// his controller's profile and reads back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "bgame/bg_scripted_anims.h"
#include "bgame/bg_weapon_states.h"
#include "client/cl_profile.h"
#include "client/cl_public.h"
#include "core/common/test_env.h"
#include "database/db_public.h"
#include "database/records/db_records.h"
#include "ff_zone.h"
#include "game/g_entity.h"
#include "game/g_glass.h"
#include "game/g_public.h"
#include "level_script_run.h"
#include "level_writer.h"
#include "q7sp/test_engine.h"
#include "script/scr_variable.h"
#include "script/scr_vm.h"
#include "test_map_builder.h"

namespace {

constexpr uint32_t DESTROYED_FIELD = 4500;
constexpr uint32_t OTHER_FIELD = 4501;
constexpr uint32_t FLAG_FIELD = 4502;
constexpr const char* LEVEL = "sp_s79glass";

// play: PlayScriptedViewmodelAnim(1) on the player. half:
// SetScriptedViewmodelAnimFraction(0.5). glass: DestroyGlass(GetGlass(
// "pane_b")); level fields: IsGlassDestroyed of "pane_b" and of pane 0.
constexpr const char* LEVEL_SCRIPT = R"(
file maps/sp_s79glass
func play
  CheckArgumentCount
  PushU8 1
  PushZero
  InvokeBuiltin1 0x40
  InvokeBuiltinMethod1 0x84B5
  PopTop
  ReturnNothing
func half
  CheckArgumentCount
  PushF32 0.5
  PushZero
  InvokeBuiltin1 0x40
  InvokeBuiltinMethod1 0x84B6
  PopTop
  ReturnNothing
func glass
  CheckArgumentCount
  PushString "pane_b"
  InvokeBuiltin1 0x1D1
  InvokeBuiltin1 0x1D5
  PopTop
  PushString "pane_b"
  InvokeBuiltin1 0x1D1
  InvokeBuiltin1 0x1D4
  StoreLevelField 4500
  PushZero
  InvokeBuiltin1 0x1D4
  StoreLevelField 4501
  ReturnNothing
func flag
  CheckArgumentCount
  PushU8 7
  PushZero
  InvokeBuiltin1 0x40
  InvokeBuiltinMethod1 0x823E
  PopTop
  PushU8 7
  PushZero
  InvokeBuiltin1 0x40
  InvokeBuiltinMethod1 0x823D
  StoreLevelField 4502
  ReturnNothing
)";

int32_t levelInt(uint32_t field) {
  const ScrValue v = Scr_EvalFieldValue(Scr_GetVarPub().levelId, field);
  const int32_t out = v.type == VAR_INTEGER ? v.u.intValue : -1;
  Scr_RemoveRefToValue(v);
  return out;
}

// The table's animation (30 frames at 30 per second: 1000 ms) and a glass
// map of two panes, the second named "pane_b".
void addAssets(FFZone& zone, const char* bspName) {
  XAnim* wave = zone.make<XAnim>();
  wave->name = zone.keep("vm_s79_wave");
  wave->numframes = 30;
  wave->framerate = 30.0f;
  zone.addAsset(ASSET_TYPE_XANIM, wave);

  GlassMap* glass = zone.make<GlassMap>();
  glass->name = zone.keep(bspName);
  glass->data = zone.make<GlassMapData>();
  glass->data->pieceCount = 2;
  glass->data->pieces = zone.make<uint8_t>(24);
  const float origins[6] = {0, 0, 50, 100, 0, 50};
  std::memcpy(glass->data->pieces, origins, sizeof(origins));
  glass->data->entryCount = 1;
  glass->data->entries = zone.make<GlassMapEntry>();
  glass->data->entries[0].name = zone.keep("window_b");
  glass->data->entries[0].scriptName = zone.scriptString("pane_b");
  glass->data->entries[0].valueCount = 1;
  glass->data->entries[0].values = zone.make<uint16_t>(1);
  glass->data->entries[0].values[0] = 1;
  zone.addAsset(ASSET_TYPE_GLASS_MAP, glass);
}

void run(const TestInstallFolder& install) {
  TestLevel_LoadCommonZone(install.path());
  TestMapBuilder map;
  map.addFloor(0.0f, -512.0f, -512.0f, 512.0f, 512.0f);
  map.setEntityString("{\n\"classname\" \"worldspawn\"\n}\n");
  TestLevelContent level;
  level.name = LEVEL;
  level.map = &map;
  level.scripts = LEVEL_SCRIPT;
  level.addAssets = addAssets;
  level.stringTables = {
      {std::string("maps/scripted_viewmodel_anims/") + LEVEL + ".sva", {{"1", "vm_s79_wave", "0.2", "0.3"}}}};
  std::string error;
  ASSERT_TRUE(TestLevel_WriteAndSpawn(install.path(), level, &error)) << error;
  ASSERT_EQ(Glass_GetPieceCount(), 2) << "the game's start took the level's glass map";
  ASSERT_TRUE(BG_IsScriptedAnimValid(1)) << "the game's start loaded the level's table";

  GameEntity* player = G_GetEntity(0);
  for (int32_t i = 0; i < 100 && !(player->inUse && player->client); ++i) TestLevel_RunGameFrame();
  ASSERT_TRUE(player->inUse && player->client);
  const PlayerState& ps = player->client->ps;

  ASSERT_TRUE(TestLevel_RunScriptFunction(LEVEL, "play"));
  EXPECT_EQ(ps.scriptedAnimIndex, 1);
  // The next weapon pass of the player's commands starts it for 1050 ms;
  // later passes count it down.
  int32_t startTime = -1;
  for (int32_t i = 0; i < 200 && ps.weaponHands[0].weaponState != WS_SCRIPTED_ANIM; ++i) {
    const int32_t before = G_GetTime();
    TestLevel_RunGameFrame();
    if (ps.weaponHands[0].weaponState == WS_SCRIPTED_ANIM) startTime = before;
  }
  ASSERT_EQ(ps.weaponHands[0].weaponState, uint32_t(WS_SCRIPTED_ANIM));
  ASSERT_GE(startTime, 0);
  EXPECT_LE(ps.weaponHands[0].weaponTime, 1050);
  EXPECT_GT(ps.weaponHands[0].weaponTime, 1050 - 200) << "the animation runs for its length plus 50 ms";
  EXPECT_EQ(BG_GetScriptedAnimDuration(&ps), 1050);

  ASSERT_TRUE(TestLevel_RunScriptFunction(LEVEL, "half"));
  EXPECT_EQ(ps.weaponHands[0].weaponTime, 525) << "half of the animation's time is left";
  EXPECT_EQ(ps.weaponHands[0].weaponAnim & ~0x800u, WEAPON_ANIM_SCRIPTED);

  EXPECT_EQ(Glass_GetState(1), GLASS_STATE_INTACT);
  ASSERT_TRUE(TestLevel_RunScriptFunction(LEVEL, "glass"));
  EXPECT_EQ(levelInt(DESTROYED_FIELD), 1);
  EXPECT_EQ(levelInt(OTHER_FIELD), 0);
  EXPECT_EQ(Glass_GetState(1), GLASS_STATE_DESTROYED);

  GamerProfile* profile = GamerProfile_GetForController(CL_ControllerIndexForLocalClient(0));
  ASSERT_NE(profile, nullptr);
  profile->intelBits[0] = 0;
  ASSERT_TRUE(TestLevel_RunScriptFunction(LEVEL, "flag"));
  EXPECT_EQ(profile->intelBits[0], 0x40u) << "flag 7 of the local player's profile";
  EXPECT_EQ(levelInt(FLAG_FIELD), 1);
}

TEST(WorldBuiltinsStartup, ALevelScriptPlaysAViewModelAnimationForItsLengthAndBreaksANamedPane) {
  TestRunInStartedEngine(run);
}

}  // namespace
