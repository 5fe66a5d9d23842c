// An actor's sight in the engine's own start-up: on a writer-made level the
// muzzle its sight checks start from is its weapon's "tag_flash" as its
// model holds it, turned with the actor.
#include <gtest/gtest.h>

#include <string>

#include "actor_rig.h"
#include "actor_startup_level.h"
#include "core/common/test_env.h"
#include "game/ai/ai_sight.h"
#include "game/g_entity.h"
#include "game/g_public.h"
#include "level_writer.h"
#include "q7sp/test_engine.h"
#include "test_map_builder.h"
#include "xmodel_builder.h"

namespace {

constexpr const char* ENTITY_TEXT =
    "{\n\"classname\" \"worldspawn\"\n}\n"
    "{\n\"classname\" \"actor_enemy_rifle\"\n\"origin\" \"-100 40 1\"\n}\n";

void sightFromTheMuzzle(const TestInstallFolder& install) {
  TestLevel_LoadCommonZone(install.path());
  TestMapBuilder map;
  map.addFloor(0.0f, -512.0f, -512.0f, 1024.0f, 512.0f);
  map.setEntityString(ENTITY_TEXT);
  TestLevelContent level;
  level.name = "sp_actor_muzzle";
  level.map = &map;
  std::string error;
  ASSERT_TRUE(ActorStartup_SpawnWithAIHeld(install.path(), level, &error)) << error;
  GameEntity* ent = ActorStartup_FirstActor();
  ASSERT_NE(ent, nullptr);
  SV_WaitServer();

  // The weapon's flash tag 30 ahead of the origin and 50 up.
  ActorRig rig;
  XModel* model = rig.models().model("muzzled_actor", {"tag_origin", "tag_flash"});
  const float flash[3] = {30.0f, 0.0f, 50.0f};
  XModelBuilder::setLocalPose(model, 1, flash);
  ASSERT_TRUE(rig.giveBody(ent->actor, model));
  ent->currentAngles[1] = 90.0f;

  float pos[3], dir[3];
  ASSERT_TRUE(Actor_GetMuzzle(ent->actor, pos, dir)) << "the sight checks have no muzzle";
  EXPECT_NEAR(pos[0], ent->currentOrigin[0], 0.01f);
  EXPECT_NEAR(pos[1], ent->currentOrigin[1] + 30.0f, 0.01f) << "the tag turned with the actor";
  EXPECT_NEAR(pos[2], ent->currentOrigin[2] + 50.0f, 0.01f);
  EXPECT_NEAR(dir[0], 0.0f, 1e-5f);
  EXPECT_NEAR(dir[1], 1.0f, 1e-5f);
}

TEST(ActorMuzzleStartup, AnActorsSightStartsAtItsWeaponsMuzzle) { TestRunInStartedEngine(sightFromTheMuzzle); }

}  // namespace
