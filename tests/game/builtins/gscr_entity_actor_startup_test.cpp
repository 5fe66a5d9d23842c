// The entity builtins on an actor in the started engine: after Com_Init and
// the spawn of a writer-made level, its script spawns a script model, gives
// it a model of the level zone, attaches a second one and links it to a
// tag of the level's actor; GetTagOrigin of the attached model follows the
// actor as it moves through Com_Frame.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "actor_startup_level.h"
#include "anim/dobj_pool.h"
#include "core/common/test_env.h"
#include "core/dvars/dvar.h"
#include "database/db_public.h"
#include "ff_zone.h"
#include "game/ai/actor.h"
#include "game/g_entity.h"
#include "game/g_entity_link.h"
#include "game/g_level.h"
#include "game/g_public.h"
#include "game/g_sentry.h"
#include "level_script_run.h"
#include "level_writer.h"
#include "map_scripts_builder.h"
#include "q7sp/test_engine.h"
#include "script/scr_variable.h"
#include "script/scr_vm.h"
#include "test_map_builder.h"

namespace {

constexpr const char* LEVEL = "sp_e73actor";
constexpr uint32_t ACTOR_FIELD = 4730;  // the actor, stored by its spawn script
constexpr uint32_t CRATE_FIELD = 4731;  // the spawned entity
constexpr uint32_t TAG_FIELD = 4732;    // the crate's "tag_lid" by GetTagOrigin
constexpr uint32_t SIZE_FIELD = 4733;   // the crate's attachment count

// setup: crate = Spawn("script_origin", (0, 0, 0)); crate SetModel(crate);
// crate Attach(prop, "tag_lid"); crate EnableLinkTo();
// crate LinkTo(actor, "tag_hand"). readTag: the crate's "tag_lid".
constexpr const char* SETUP = R"(func setup
  CheckArgumentCount
  PushVectorConstant 0 0 0
  PushString "script_origin"
  InvokeBuiltin2 0x66
  StoreLevelField 4731
  PushString "mdl_e73_crate"
  LoadLevelField 4731
  InvokeBuiltinMethod1 0x80B1
  PopTop
  PushString "tag_lid"
  PushString "mdl_e73_prop"
  LoadLevelField 4731
  InvokeBuiltinMethod2 0x801D
  PopTop
  LoadLevelField 4731
  InvokeBuiltinMethod0 0x802C
  StoreLevelField 4733
  LoadLevelField 4731
  InvokeBuiltinMethod0 0x8069
  PopTop
  PushString "tag_hand"
  LoadLevelField 4730
  LoadLevelField 4731
  InvokeBuiltinMethod2 0x804D
  PopTop
  ReturnNothing
)";
constexpr const char* READ_TAG = R"(func readTag
  CheckArgumentCount
  PushString "tag_lid"
  LoadLevelField 4731
  InvokeBuiltinMethod1 0x8180
  StoreLevelField 4732
  ReturnNothing
)";

std::string levelScripts() {
  MapScriptsBuilder scripts(LEVEL);
  const std::string level = std::string("maps/") + LEVEL;
  scripts.function(level, "setup", SETUP);
  scripts.function(level, "readTag", READ_TAG);
  // The actor's spawn script keeps the actor and gives it its body.
  scripts.aiType("enemy_rifle",
                 "  PushSelf\n  StoreLevelField 4730\n"
                 "  PushString \"mdl_e73_body\"\n  PushSelf\n  InvokeBuiltinMethod1 0x80B1\n  PopTop\n");
  return scripts.source();
}

ScrValue levelField(uint32_t field) { return Scr_EvalFieldValue(Scr_GetVarPub().levelId, field); }

GameEntity* levelEntity(uint32_t field) {
  const ScrValue v = levelField(field);
  GameEntity* ent = nullptr;
  if (v.type == VAR_POINTER) ent = G_GetEntity(Scr_EntRefNum(Scr_GetObjectEntityRef(v.u.pointerValue)));
  Scr_RemoveRefToValue(v);
  return ent;
}

std::vector<float> tagOrigin() {
  EXPECT_TRUE(TestLevel_RunScriptFunction(LEVEL, "readTag"));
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
  map.setEntityString(
      "{\n\"classname\" \"worldspawn\"\n}\n"
      "{\n\"classname\" \"actor_enemy_rifle\"\n\"origin\" \"0 0 40\"\n}\n");
  TestLevelContent level;
  level.name = LEVEL;
  level.map = &map;
  level.scripts = levelScripts();
  level.addAssets = [](FFZone& zone, const char*) {
    zone.addAsset(ASSET_TYPE_XMODEL, zone.makeModel("mdl_e73_crate", {"tag_origin", "tag_lid"}, nullptr, {}));
    zone.addAsset(ASSET_TYPE_XMODEL, zone.makeModel("mdl_e73_prop", {"tag_prop"}, nullptr, {}));
    zone.addAsset(ASSET_TYPE_XMODEL, zone.makeModel("mdl_e73_body", {"tag_origin", "tag_hand"}, nullptr, {}));
  };
  std::string error;
  ASSERT_TRUE(ActorStartup_SpawnWithAIHeld(install.path(), level, &error)) << error;
  ASSERT_TRUE(G_GetLevel()->started);
  GameEntity* actorEnt = levelEntity(ACTOR_FIELD);
  ASSERT_NE(actorEnt, nullptr) << "the spawn script ran on the actor";
  ASSERT_NE(actorEnt->actor, nullptr);

  ASSERT_NE(actorEnt->modelIndex, 0) << "the spawn script gave the actor its body";
  ASSERT_NE(Com_GetServerDObj(actorEnt->number), nullptr);

  ASSERT_TRUE(TestLevel_RunScriptFunction(LEVEL, "setup"));
  const ScrValue size = levelField(SIZE_FIELD);
  EXPECT_EQ(size.type, VAR_INTEGER);
  EXPECT_EQ(size.u.intValue, 1) << "one model attached";
  GameEntity* crate = levelEntity(CRATE_FIELD);
  ASSERT_NE(crate, nullptr);
  ASSERT_TRUE(G_EntLinkedTo(crate, actorEnt)) << "linked to the actor's tag";
  EXPECT_NE(crate->modelIndex, 0);

  // The crate's lid (its own bone at the crate's origin) rides the hand:
  // where the actor goes, the lid goes as far.
  const float start[3] = {actorEnt->currentOrigin[0], actorEnt->currentOrigin[1], actorEnt->currentOrigin[2]};
  TestLevel_RunGameFrame();
  const std::vector<float> base = tagOrigin();
  ASSERT_EQ(base.size(), 3u);
  EXPECT_NEAR(base[0], 0.0f, 1e-3f) << "the crate keeps its place as it was linked";
  EXPECT_NEAR(base[1], 0.0f, 1e-3f);
  for (int32_t step = 1; step <= 3; ++step) {
    const float moved[3] = {start[0] + 16.0f * float(step), start[1] + 8.0f * float(step), start[2]};
    G_SetOrigin(actorEnt, moved);
    TestLevel_RunGameFrame();
    const std::vector<float> at = tagOrigin();
    ASSERT_EQ(at.size(), 3u);
    EXPECT_NEAR(at[0] - base[0], 16.0f * float(step), 1e-3f) << step;
    EXPECT_NEAR(at[1] - base[1], 8.0f * float(step), 1e-3f) << step;
    EXPECT_NEAR(at[2] - base[2], 0.0f, 1e-3f) << step;
  }
  G_FreeEntity(crate);
}

TEST(EntityBuiltinsActorStartup, AScriptLinksAModelledEntityToAnActorsTagAndItsTagFollowsTheActor) {
  TestRunInStartedEngine(run);
}

}  // namespace
