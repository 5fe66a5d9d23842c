// The player is another body to the actors, through the engine's own
// start-up: on a writer-made level the player, begun by the level's start,
// stands in an actor's way. An actor that collides with bodies (its move
// mask holds the player's body bit, as every actor's does from its spawn)
// stops in front of him; with its collide-with-bodies setting off it walks
// on through him.
#include <gtest/gtest.h>

#include <string>

#include "actor_rig.h"
#include "actor_startup_level.h"
#include "collision/cm_contents.h"
#include "core/common/test_env.h"
#include "core/dvars/dvar.h"
#include "game/ai/actor.h"
#include "game/g_entity.h"
#include "game/g_public.h"
#include "level_writer.h"
#include "q7sp/test_engine.h"
#include "test_map_builder.h"

namespace {

constexpr const char* ENTITY_TEXT =
    "{\n\"classname\" \"worldspawn\"\n}\n"
    "{\n\"classname\" \"actor_enemy_rifle\"\n\"origin\" \"-200 0 1\"\n}\n";

// The actor's and the player's half widths: an actor that stops at the
// player stands this far short of him at most.
constexpr float BLOCKED_SHORT_OF = 15.0f + 15.0f + 2.0f;

GameEntity* player() {
  for (uint32_t i = 0; i < G_GetEntityCount(); ++i) {
    GameEntity* p = G_GetEntity(i);
    if (p->inUse && p->client) return p;
  }
  return nullptr;
}

// Walks the actor along +x from x = -200 towards (and past) the player at
// the origin for up to ten seconds; where it got to.
float walk(GameEntity* ent) {
  SV_WaitServer();
  const float start[3] = {-200.0f, 0.0f, 1.0f};
  G_SetOrigin(ent, start);
  G_LinkEntity(ent);
  ent->actor->scriptGoal.radius = 2048.0f;
  ent->actor->motion.prevanimdelta[0] = 8.0f;
  Dvar_SetBoolByName("g_ai", true);
  for (int32_t i = 0; i < 200 && ent->currentOrigin[0] < 100.0f; ++i) ActorStartup_Frame(50);
  Dvar_SetBoolByName("g_ai", false);
  ent->actor->motion.prevanimdelta[0] = 0.0f;
  ActorStartup_Frame(50);
  SV_WaitServer();
  return ent->currentOrigin[0];
}

void meetThePlayer(const TestInstallFolder& install) {
  TestLevel_LoadCommonZone(install.path());
  TestMapBuilder map;
  map.addFloor(0.0f, -512.0f, -512.0f, 1024.0f, 512.0f);
  map.setEntityString(ENTITY_TEXT);
  TestLevelContent level;
  level.name = "sp_actor_player_body";
  level.map = &map;
  std::string error;
  ASSERT_TRUE(ActorStartup_SpawnWithAIHeld(install.path(), level, &error)) << error;
  GameEntity* ent = ActorStartup_FirstActor();
  ASSERT_NE(ent, nullptr);
  ActorRig rig;
  ASSERT_TRUE(rig.giveBody(ent->actor));
  GameEntity* you = player();
  ASSERT_NE(you, nullptr);
  ActorStartup_MovePlayersTo(0.0f, 0.0f);
  EXPECT_EQ(you->contents & CONTENTS_PLAYER_BODY, CONTENTS_PLAYER_BODY) << "the player is a body";
  ASSERT_EQ(ent->actor->motion.contentMask & CONTENTS_PLAYER_BODY, CONTENTS_PLAYER_BODY)
      << "an actor collides with bodies from its spawn";

  const float blocked = walk(ent);
  EXPECT_LT(blocked, 0.0f) << "the actor walked through the player";
  EXPECT_GT(blocked, -BLOCKED_SHORT_OF - 40.0f) << "the actor walked towards the player";

  // Through bodies: the same walk goes on past him.
  ent->actor->motion.contentMask &= ~CONTENTS_PLAYER_BODY;
  const float through = walk(ent);
  EXPECT_GE(through, 100.0f) << "an actor that does not collide with bodies walks through the player";
}

TEST(ActorPlayerBodyStartup, ThePlayerStopsAnActorThatCollidesWithBodiesAndNotOneThatDoesNot) {
  TestRunInStartedEngine(meetThePlayer);
}

}  // namespace
