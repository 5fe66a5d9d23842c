// What the actors reach through the game's rows in the engine's own
// start-up: on a writer-made level an actor that walks into a trigger runs
// the trigger's touch (the touch of the trigger's entity row), and its sight
// starts at its weapon's muzzle, the "tag_flash" of its model.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "actor_rig.h"
#include "actor_startup_level.h"
#include "collision/cm_contents.h"
#include "core/common/test_env.h"
#include "core/dvars/dvar.h"
#include "game/ai/ai_sight.h"
#include "game/g_entity.h"
#include "game/g_public.h"
#include "level_writer.h"
#include "q7sp/test_engine.h"
#include "test_map_builder.h"

namespace {

constexpr const char* ENTITY_TEXT =
    "{\n\"classname\" \"worldspawn\"\n}\n"
    "{\n\"classname\" \"actor_enemy_rifle\"\n\"origin\" \"-100 0 1\"\n}\n";

// A handler row no module of the engine uses: the test's trigger kind.
constexpr uint8_t TRIGGER_ROW_ID = 3;
std::vector<int32_t> g_touchedBy;
const EntityHandler TRIGGER_ROW = [] {
  EntityHandler row{};
  row.touch = [](GameEntity*, GameEntity* other, int32_t) { g_touchedBy.push_back(other->number); };
  return row;
}();

void spawnLevel(const TestInstallFolder& install, const char* name) {
  TestLevel_LoadCommonZone(install.path());
  TestMapBuilder map;
  map.addFloor(0.0f, -512.0f, -512.0f, 1024.0f, 512.0f);
  map.setEntityString(ENTITY_TEXT);
  TestLevelContent level;
  level.name = name;
  level.map = &map;
  std::string error;
  ASSERT_TRUE(ActorStartup_SpawnWithAIHeld(install.path(), level, &error)) << error;
}

void walkIntoATrigger(const TestInstallFolder& install) {
  ASSERT_NO_FATAL_FAILURE(spawnLevel(install, "sp_actor_trigger"));
  GameEntity* ent = ActorStartup_FirstActor();
  ASSERT_NE(ent, nullptr);
  ActorRig rig;
  ASSERT_TRUE(rig.giveBody(ent->actor));
  ActorStartup_MovePlayersTo(0.0f, 400.0f);

  // A trigger volume 32 units deep across the actor's way at x = 0.
  SV_WaitServer();
  GameEntity* trigger = G_Spawn();
  trigger->contents = CONTENTS_TRIGGER;
  trigger->handler = TRIGGER_ROW_ID;
  trigger->box.midPoint[2] = 32.0f;
  trigger->box.halfSize[0] = 16.0f;
  trigger->box.halfSize[1] = trigger->box.halfSize[2] = 64.0f;
  const float at[3] = {0.0f, 0.0f, 0.0f};
  G_SetOrigin(trigger, at);
  G_LinkEntity(trigger);
  G_SetEntityHandler(TRIGGER_ROW_ID, &TRIGGER_ROW);
  g_touchedBy.clear();

  ent->actor->scriptGoal.radius = 2048.0f;
  ent->actor->motion.prevanimdelta[0] = 8.0f;
  Dvar_SetBoolByName("g_ai", true);
  for (int32_t i = 0; i < 200 && ent->currentOrigin[0] < 100.0f; ++i) ActorStartup_Frame(50);
  ent->actor->motion.prevanimdelta[0] = 0.0f;
  ActorStartup_Frame(50);
  SV_WaitServer();
  G_SetEntityHandler(TRIGGER_ROW_ID, nullptr);
  EXPECT_GE(ent->currentOrigin[0], 100.0f) << "walked through the trigger";
  ASSERT_FALSE(g_touchedBy.empty()) << "the trigger's touch never ran";
  for (int32_t by : g_touchedBy) EXPECT_EQ(by, ent->number);
}

TEST(ActorHooksStartup, AnActorThatWalksIntoATriggerFiresIt) { TestRunInStartedEngine(walkIntoATrigger); }

}  // namespace
