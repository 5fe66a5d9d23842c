// The entity builtins in the started engine: after Com_Init and the spawn
// of a writer-made level, the level's script spawns an entity, gives it a
// model of the level zone, attaches a second one and links it to a tag of
// a moving parent; its tag position read by GetTagOrigin follows the
// parent through Com_Frame. A client-command method on the player hands
// its texts, in order, to the server's reliable commands, which the client
// game executes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "anim/xmodel.h"
#include "cgame/cg_public.h"
#include "cgame/cg_standin.h"
#include "core/common/test_env.h"
#include "database/db_public.h"
#include "ff_zone.h"
#include "game/g_entity.h"
#include "game/g_entity_link.h"
#include "game/g_level.h"
#include "game/g_public.h"
#include "game/g_sentry.h"
#include "level_script_run.h"
#include "level_writer.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "script/scr_load.h"
#include "script/scr_variable.h"
#include "script/scr_vm.h"
#include "server/sv_local.h"
#include "server/sv_public.h"
#include "test_map_builder.h"

namespace {

constexpr uint32_t CHILD_FIELD = 4400;
constexpr uint32_t PARENT_FIELD = 4401;
constexpr uint32_t TAG_FIELD = 4402;
constexpr uint32_t SIZE_FIELD = 4403;

// setup: child = Spawn("script_origin", (0, 0, 0)); child SetModel(crate);
// child Attach(prop, "tag_lid"); parent = Spawn("script_model",
// (100, 0, 0)); parent SetModel(body); child EnableLinkTo();
// child LinkTo(parent, "tag_hand"). readTag: the child's "tag_lid".
// commands: the player's focus, then its night vision.
constexpr const char* LEVEL_SCRIPT = R"(
file maps/sp_h6level
func setup
  CheckArgumentCount
  PushVectorConstant 0 0 0
  PushString "script_origin"
  InvokeBuiltin2 0x66
  StoreLevelField 4400
  PushString "mdl_h6_crate"
  LoadLevelField 4400
  InvokeBuiltinMethod1 0x80B1
  PopTop
  PushString "tag_lid"
  PushString "mdl_h6_prop"
  LoadLevelField 4400
  InvokeBuiltinMethod2 0x801D
  PopTop
  LoadLevelField 4400
  InvokeBuiltinMethod0 0x802C
  StoreLevelField 4403
  PushVectorConstant 100 0 0
  PushString "script_model"
  InvokeBuiltin2 0x66
  StoreLevelField 4401
  PushString "mdl_h6_body"
  LoadLevelField 4401
  InvokeBuiltinMethod1 0x80B1
  PopTop
  LoadLevelField 4400
  InvokeBuiltinMethod0 0x8069
  PopTop
  PushString "tag_hand"
  LoadLevelField 4401
  LoadLevelField 4400
  InvokeBuiltinMethod2 0x804D
  PopTop
  ReturnNothing
func readTag
  CheckArgumentCount
  PushString "tag_lid"
  LoadLevelField 4400
  InvokeBuiltinMethod1 0x8180
  StoreLevelField 4402
  ReturnNothing
func commands
  CheckArgumentCount
  PushF32 0.25
  PushU8 3
  PushU8 20
  PushU8 10
  PushZero
  InvokeBuiltin1 0x40
  InvokeBuiltinMethod4 0x8346
  PopTop
  PushString "night"
  PushZero
  InvokeBuiltin1 0x40
  InvokeBuiltinMethod1 0x82D5
  PopTop
  ReturnNothing
)";

ScrValue levelField(uint32_t field) { return Scr_EvalFieldValue(Scr_GetVarPub().levelId, field); }

std::vector<float> tagOrigin() {
  EXPECT_TRUE(TestLevel_RunScriptFunction("sp_h6level", "readTag"));
  const ScrValue v = levelField(TAG_FIELD);
  std::vector<float> out;
  if (v.type == VAR_VECTOR) out.assign(v.u.vectorValue, v.u.vectorValue + 3);
  Scr_RemoveRefToValue(v);
  return out;
}

void run(const TestInstallFolder& install) {
  TestLevel_LoadCommonZone(install.path());
  TestMapBuilder map;
  map.addFloor(0.0f, -512.0f, -512.0f, 512.0f, 512.0f);
  map.setEntityString("{\n\"classname\" \"worldspawn\"\n}\n");
  TestLevelContent level;
  level.name = "sp_h6level";
  level.map = &map;
  level.scripts = LEVEL_SCRIPT;
  level.addAssets = [](FFZone& zone, const char*) {
    for (const auto& [name, bones] : std::vector<std::pair<std::string, std::vector<std::string>>>{
             {"mdl_h6_crate", {"tag_origin", "tag_lid"}},
             {"mdl_h6_prop", {"tag_prop"}},
             {"mdl_h6_body", {"tag_origin", "tag_hand"}}})
      zone.addAsset(ASSET_TYPE_XMODEL, zone.makeModel(name, bones, nullptr, {}));
  };
  std::string error;
  ASSERT_TRUE(TestLevel_WriteAndSpawn(install.path(), level, &error)) << error;

  ASSERT_TRUE(TestLevel_RunScriptFunction("sp_h6level", "setup"));
  const ScrValue size = levelField(SIZE_FIELD);
  EXPECT_EQ(size.type, VAR_INTEGER);
  EXPECT_EQ(size.u.intValue, 1) << "one model attached";
  const ScrValue childValue = levelField(CHILD_FIELD);
  const ScrValue parentValue = levelField(PARENT_FIELD);
  ASSERT_EQ(childValue.type, VAR_POINTER);
  ASSERT_EQ(parentValue.type, VAR_POINTER);
  GameEntity* child = G_GetEntity(Scr_EntRefNum(Scr_GetObjectEntityRef(childValue.u.pointerValue)));
  GameEntity* parent = G_GetEntity(Scr_EntRefNum(Scr_GetObjectEntityRef(parentValue.u.pointerValue)));
  Scr_RemoveRefToValue(childValue);
  Scr_RemoveRefToValue(parentValue);
  ASSERT_TRUE(G_EntLinkedTo(child, parent));
  EXPECT_NE(child->modelIndex, 0);

  std::vector<float> at = tagOrigin();
  ASSERT_EQ(at.size(), 3u);
  EXPECT_NEAR(at[0], 0.0f, 1e-3f);
  // The parent moves between frames; the child, and its tag, ride along.
  for (int32_t step = 1; step <= 3; ++step) {
    const float moved[3] = {100.0f + 20.0f * float(step), 10.0f * float(step), 0.0f};
    G_SetOrigin(parent, moved);
    TestLevel_RunGameFrame();
    at = tagOrigin();
    ASSERT_EQ(at.size(), 3u);
    EXPECT_NEAR(at[0], 20.0f * float(step), 1e-3f) << step;
    EXPECT_NEAR(at[1], 10.0f * float(step), 1e-3f) << step;
  }

  // The local client joins on its own time; the commands reach it with a
  // later frame's hand-over.
  const GameEntity* player = G_GetEntity(0);
  for (int32_t i = 0; i < 100 && !(player->inUse && player->client); ++i) TestLevel_RunGameFrame();
  ASSERT_TRUE(player->inUse && player->client) << "the local player is in the game";
  CG_StandInClearExecutedServerCommands();
  ASSERT_TRUE(TestLevel_RunScriptFunction("sp_h6level", "commands"));
  std::vector<std::string> executed;
  const char* const focusText = "enablefocus 0 10 20 1 250";
  const char* const nightText = "visionset_night \"night\" 1000";
  for (int32_t i = 0; i < 100; ++i) {
    TestLevel_RunGameFrame();
    executed = CG_StandInExecutedServerCommands();
    if (std::find(executed.begin(), executed.end(), nightText) != executed.end()) break;
  }
  const auto focus = std::find(executed.begin(), executed.end(), focusText);
  const auto night = std::find(executed.begin(), executed.end(), nightText);
  ASSERT_NE(focus, executed.end());
  ASSERT_NE(night, executed.end());
  EXPECT_LT(focus, night) << "in the order the script sent them";
}

TEST(EntityBuiltinsStartup, AScriptLinksAModelledEntityToAMovingTagAndAPlayerMethodsTextsReachTheClient) {
  TestRunInStartedEngine(run);
}

}  // namespace
