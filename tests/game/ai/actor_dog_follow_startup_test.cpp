// A dog following the player through the engine's own start-up: after
// Com_Init and the server's spawn of a writer-made level with a dog, an
// actor and a grid of path nodes, the dog is given the test player as its
// handler by its actor method and told to follow; as the player's commands
// walk him through G_PlayerMove over Com_Frame frames, the dog keeps up
// with him on the side it started on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "actor_rig.h"
#include "actor_startup_level.h"
#include "builtin_call.h"
#include "client/cl_server_standin.h"
#include "core/common/test_env.h"
#include "core/dvars/dvar.h"
#include "game/ai/actor.h"
#include "game/ai/actor_dog.h"
#include "game/ai/actor_path.h"
#include "game/ai/actor_state.h"
#include "game/ai/sentient.h"
#include "game/g_entity.h"
#include "game/g_level.h"
#include "game/g_public.h"
#include "game/g_sentry.h"
#include "level_writer.h"
#include "map_scripts_builder.h"
#include "path_graph_builder.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "server/sv_local.h"
#include "server/sv_public.h"
#include "test_map_builder.h"

namespace {

// The dog (made one below) and an actor of the level.
constexpr const char* ENTITY_TEXT =
    "{\n\"classname\" \"worldspawn\"\n}\n"
    "{\n\"classname\" \"actor_enemy_rifle\"\n\"origin\" \"100 300 1\"\n}\n"
    "{\n\"classname\" \"actor_enemy_rifle\"\n\"origin\" \"-400 -400 1\"\n}\n";

constexpr uint32_t SET_DOG_TARGET = 0x83C8;
constexpr uint32_t SET_DOG_COMMAND = 0x83C9;

GameEntity* actorNear(float x, float y) {
  for (uint32_t i = 0; i < G_GetEntityCount(); ++i) {
    GameEntity* ent = G_GetEntity(i);
    if (ent->inUse && ent->eType == ET_ACTOR && ent->actor && std::fabs(ent->currentOrigin[0] - x) < 1.0f &&
        std::fabs(ent->currentOrigin[1] - y) < 1.0f)
      return ent;
  }
  return nullptr;
}

// What the dog type's "type" field does: the species, its dog record, its
// box.
void makeDog(Actor* a) {
  Actor_FreeSpeciesInfo(a->species, a->dogInfo);
  a->species = AI_SPECIES_DOG;
  a->dogInfo = Actor_AllocSpeciesInfo(AI_SPECIES_DOG);
  ASSERT_NE(a->dogInfo, nullptr);
  a->dogInfo->handler = static_cast<int32_t>(ENTITYNUM_NONE);
  a->ent->species = static_cast<uint8_t>(AI_SPECIES_DOG);
}

float planarDist(const float* a, const float* b) { return std::hypot(a[0] - b[0], a[1] - b[1]); }

void run(const TestInstallFolder& install) {
  TestLevel_LoadCommonZone(install.path());
  TestMapBuilder map;
  map.addFloor(0.0f, -1024.0f, -1024.0f, 2048.0f, 1024.0f);
  map.setEntityString(ENTITY_TEXT);
  PathGraphBuilder graph;
  graph.AddGrid(16, 5, 100.0f);  // x 0 .. 1500, y 0 .. 400
  TestLevelContent level;
  level.name = "sp_dog_follow";
  level.map = &map;
  level.pathGraph = &graph;
  // The level's scripts (the builtins come with their load).
  MapScriptsBuilder scripts("sp_dog_follow");
  scripts.aiType("enemy_rifle");
  scripts.addTo(&level);
  std::string error;
  ASSERT_TRUE(ActorStartup_SpawnWithAIHeld(install.path(), level, &error)) << error;
  GameEntity* dogEnt = actorNear(100, 300);
  GameEntity* otherEnt = actorNear(-400, -400);
  ASSERT_NE(dogEnt, nullptr);
  ASSERT_NE(otherEnt, nullptr);
  Actor* dog = dogEnt->actor;
  makeDog(dog);
  ActorRig rig;
  ASSERT_TRUE(rig.giveBody(dog));
  ASSERT_TRUE(rig.giveBody(otherEnt->actor));
  // The level's scripts would give them their side: the player's.
  ASSERT_NE(dog->sentient, nullptr);
  dog->sentient->team = TEAM_ALLIES;
  otherEnt->actor->sentient->team = TEAM_ALLIES;
  dog->scriptGoal.radius = 16.0f;

  GameEntity* player = G_GetEntity(0);
  ASSERT_TRUE(player && player->inUse && player->client);
  GameClient* client = player->client;
  const float start[3] = {100, 200, 0};
  std::copy(start, start + 3, client->ps.origin);
  G_SetOrigin(player, start);
  G_LinkEntity(player);
  // The player's own sentient, as his spawn gives it (the running game's
  // client spawn does not make one yet).
  if (!player->sentient) {
    Sentient* s = Sentient_Alloc(SENTIENT_PLAYER);
    ASSERT_NE(s, nullptr);
    Sentient_Init(s, player, TEAM_ALLIES);
  }

  // The handler by the dog's own method, then the "follow" command.
  const BuiltinResult target =
      BuiltinCallMethod(SET_DOG_TARGET, BuiltinArg::Entity(dogEnt->number), {BuiltinArg::Entity(player->number)});
  ASSERT_FALSE(target.scriptError);
  EXPECT_EQ(Dog_GetHandler(dog), player);
  ASSERT_FALSE(
      BuiltinCallMethod(SET_DOG_COMMAND, BuiltinArg::Entity(dogEnt->number), {BuiltinArg::String("follow")})
          .scriptError);

  Dvar_SetBoolByName("g_ai", true);
  // The run the dog's animation would give: up to 15 units a frame toward
  // the point its follow step chose, while it moves.
  auto frame = [&](bool walk) {
    if (walk) {
      UserCmd cmd{};
      cmd.serverTime = client->ps.commandTime + 50;
      cmd.forwardMove = 127;
      CL_StandInQueueUserCmd(0, cmd);
    }
    ActorStartup_Frame(50);
    if (!Actor_HasPath(dog)) return;
    const float* o = dogEnt->currentOrigin;
    const float d = planarDist(dog->goal.pos, o);
    if (d < 0.5f) return;
    const float s = std::min(15.0f, d) / d;
    const float to[3] = {o[0] + (dog->goal.pos[0] - o[0]) * s, o[1] + (dog->goal.pos[1] - o[1]) * s, o[2]};
    G_SetOrigin(dogEnt, to);
    G_LinkEntity(dogEnt);
  };
  for (int32_t i = 0; i < 10; ++i) frame(false);
  ASSERT_EQ(dog->stateStack[dog->stateLevel], AI_STATE_EXPOSED);
  EXPECT_EQ(Dog_GetSubState(dog), 402) << "following";

  // He walks along +x for three seconds of commands.
  const float dogStartX = dogEnt->currentOrigin[0];
  float farthest = 0.0f;
  int32_t walked = 0;
  for (int32_t i = 0; i < 200 && player->currentOrigin[0] < start[0] + 500.0f; ++i) {
    frame(true);
    ++walked;
    // His spot for the dog: 20 ahead of him (a player handler) and 60 to
    // the side the dog is on.
    const float spot[3] = {player->currentOrigin[0] + 20.0f, player->currentOrigin[1] + 60.0f, 0.0f};
    if (walked > 20) farthest = std::max(farthest, planarDist(dogEnt->currentOrigin, spot));
    EXPECT_GT(dogEnt->currentOrigin[1], player->currentOrigin[1]) << "frame " << i << ": on his left all along";
  }
  ASSERT_GT(player->currentOrigin[0], start[0] + 400.0f) << "G_PlayerMove walked him on";
  EXPECT_GT(dogEnt->currentOrigin[0], dogStartX + 300.0f) << "the dog came along";
  EXPECT_LT(farthest, 25.0f) << "it kept to its spot beside him";
  // He stops: the dog settles beside him.
  for (int32_t i = 0; i < 20; ++i) frame(false);
  EXPECT_LT(planarDist(dogEnt->currentOrigin, player->currentOrigin), 90.0f);
  EXPECT_GT(dogEnt->currentOrigin[1], player->currentOrigin[1]);
}

TEST(ActorDogFollowStartup, TheDogGivenThePlayerAsHandlerFollowsHimAsHeWalks) { TestRunInStartedEngine(run); }

}  // namespace
