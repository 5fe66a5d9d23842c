// The badplace flee through the engine's own start-up: after Com_Init and
// the server's spawn of a writer-made level with an actor and path data, a
// badplace arc added around the actor sends it into the flee state with a
// path to a node outside; walked along it (as its run animation would), it
// leaves the badplace and the state over Com_Frame frames.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "actor_rig.h"
#include "actor_startup_level.h"
#include "core/common/test_env.h"
#include "core/dvars/dvar.h"
#include "game/ai/actor_path.h"
#include "game/ai/actor_state.h"
#include "game/ai/badplace.h"
#include "game/ai/badplace_flee.h"
#include "game/ai/path_node.h"
#include "game/ai/sentient.h"
#include "game/g_entity.h"
#include "game/g_public.h"
#include "game/g_sentry.h"
#include "level_writer.h"
#include "path_graph_builder.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "server/sv_local.h"
#include "server/sv_public.h"
#include "test_map_builder.h"

namespace {

constexpr const char* ENTITY_TEXT =
    "{\n\"classname\" \"worldspawn\"\n}\n"
    "{\n\"classname\" \"actor_enemy_rifle\"\n\"origin\" \"0 0 1\"\n}\n";

int32_t topState(const Actor* a) { return a->stateStack[a->stateLevel]; }

void run(const TestInstallFolder& install) {
  TestLevel_LoadCommonZone(install.path());
  TestMapBuilder map;
  map.addFloor(0.0f, -1024.0f, -1024.0f, 1024.0f, 1024.0f);
  map.setEntityString(ENTITY_TEXT);
  PathGraphBuilder graph;
  graph.AddNode(NODE_PATH, 0, 0, 0);
  graph.AddNode(NODE_PATH, 200, 0, 0);
  graph.AddNode(NODE_PATH, 400, 0, 0);
  graph.LinkBoth(0, 1).LinkBoth(1, 2);
  TestLevelContent level;
  level.name = "sp_actor_badplace";
  level.map = &map;
  level.pathGraph = &graph;
  std::string error;
  // The AI waits until the actor has its body (a level without models).
  ASSERT_TRUE(ActorStartup_SpawnWithAIHeld(install.path(), level, &error)) << error;
  GameEntity* ent = ActorStartup_FirstActor();
  ASSERT_NE(ent, nullptr);
  Actor* actor = ent->actor;
  ActorRig rig;
  ASSERT_TRUE(rig.giveBody(actor));
  actor->badplaceawareness = 1.0f;  // every event reaching it makes it flee
  actor->scriptGoal.radius = 2048.0f;
  Dvar_SetBoolByName("g_ai", true);
  for (int32_t i = 0; i < 4; ++i) ActorStartup_Frame(50);
  ASSERT_EQ(topState(actor), AI_STATE_EXPOSED);

  // The local player stands away, so that the actor does not yield to him.
  ActorStartup_MovePlayersTo(-900, 900);
  ActorStartup_Frame(50);
  const ScrString name = ScrString_Intern("pit", 0);
  ASSERT_NE(actor->sentient, nullptr);
  actor->sentient->team = TEAM_AXIS;  // the level's scripts would give it its side
  const uint32_t team = 1u << TEAM_AXIS;
  ASSERT_GE(BadPlace_AddArc(name, 0, team, 0, BadPlaceArc{{0, 0, 0}, 100, 100, 0, 360}), 0);
  for (int32_t i = 0; i < 40 && topState(actor) != AI_STATE_BADPLACE_FLEE; ++i) ActorStartup_Frame(50);
  ASSERT_EQ(topState(actor), AI_STATE_BADPLACE_FLEE)
      << "marked " << int(actor->inBadplace) << " inside " << Actor_IsInBadplace(actor) << " team " << team
      << " at " << ent->currentOrigin[0] << "," << ent->currentOrigin[1] << "," << ent->currentOrigin[2];
  EXPECT_EQ(actor->inBadplace, 1);
  // Standing (no run script moves it on this level) it may let its path go
  // between two searches: within a few frames it holds one.
  for (int32_t i = 0; i < 4 && !Path_Exists(&actor->path); ++i) ActorStartup_Frame(50);
  ASSERT_TRUE(Path_Exists(&actor->path));
  float target[3];
  Path_GetGoalPos(&actor->path, target);
  EXPECT_GT(std::fabs(target[0]), 100.0f) << "the flee path ends outside the badplace";

  // The walk the run animation would give: 10 units a frame toward the node.
  int32_t left = -1;
  for (int32_t i = 0; i < 100; ++i) {
    const float dx = target[0] - ent->currentOrigin[0], dy = target[1] - ent->currentOrigin[1];
    const float d = std::sqrt(dx * dx + dy * dy);
    if (d > 0.5f) {
      const float s = std::fmin(10.0f, d) / d;
      const float to[3] = {ent->currentOrigin[0] + dx * s, ent->currentOrigin[1] + dy * s, ent->currentOrigin[2]};
      G_SetOrigin(ent, to);
      G_LinkEntity(ent);
    }
    ActorStartup_Frame(50);
    if (topState(actor) != AI_STATE_BADPLACE_FLEE) {
      left = i;
      break;
    }
  }
  ASSERT_GE(left, 0) << "the flee ended; at " << ent->currentOrigin[0] << "," << ent->currentOrigin[1]
                     << " marked " << int(actor->inBadplace) << " inside " << Actor_IsInBadplace(actor) << " path "
                     << int(actor->path.pointCount) << " length " << int(actor->badplaceFleeLength) << " target "
                     << target[0];
  EXPECT_EQ(topState(actor), AI_STATE_EXPOSED);
  EXPECT_EQ(actor->inBadplace, 0);
  EXPECT_FALSE(Actor_IsInBadplace(actor));
  EXPECT_NE(BadPlace_Get(0), nullptr) << "the badplace itself is still there";
  BadPlace_ClearAll();
  ScrString_RemoveRefToString(name);
}

TEST(ActorBadplaceStateStartup, ABadplaceAroundAnActorSendsItOutThroughTheFrames) { TestRunInStartedEngine(run); }

}  // namespace
