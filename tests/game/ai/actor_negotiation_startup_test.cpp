// The traversal through the engine's own start-up: after Com_Init and the
// server's spawn of a writer-made level whose path crosses a traversal pair
// (a begin node naming the level's "jump_over" traversal script, and its
// end), an actor sent to a node past the pair walks up to the begin node
// over Com_Frame frames, enters the negotiation state there, runs the
// level's traversal script (which waits for the test's notify on the actor)
// and, once the script has ended, holds the end node and leaves the state.
//
// The server thread runs a game frame as soon as the last snapshot is
// taken, so one Com_Frame may finish none, one or two game frames: a state
// that lasts a frame or two can come and go unseen between two looks. The
// script therefore holds the state until the test has looked.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "actor_rig.h"
#include "actor_startup_level.h"
#include "core/common/test_env.h"
#include "core/dvars/dvar.h"
#include "game/ai/actor_negotiation.h"
#include "game/ai/actor_path.h"
#include "game/ai/actor_state.h"
#include "game/ai/path_node.h"
#include "game/ai/sentient.h"
#include "game/g_entity.h"
#include "game/g_public.h"
#include "game/g_sentry.h"
#include "game/g_scr_load.h"
#include "level_writer.h"
#include "map_scripts_builder.h"
#include "path_graph_builder.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "script/scr_stringlist.h"
#include "script/scr_variable.h"
#include "server/sv_local.h"
#include "server/sv_public.h"
#include "test_map_builder.h"

namespace {

constexpr const char* ENTITY_TEXT =
    "{\n\"classname\" \"worldspawn\"\n}\n"
    "{\n\"classname\" \"actor_enemy_rifle\"\n\"origin\" \"-200 0 1\"\n}\n";

// The traversal script keeps who ran it in a level field, carries him
// onto the end node (its animation's move, on a level without animations)
// and waits for "traverse_done" on him.
constexpr uint32_t TRAVERSED_FIELD = 4790;
constexpr const char* TRAVERSE_BODY =
    "  PushSelf\n"
    "  StoreLevelField 4790\n"
    "  PushVectorConstant 64 0 0\n"
    "  PushSelf\n"
    "  InvokeBuiltinMethod1 0x81C6\n"  // ForceTeleport
    "  PopTop\n"
    "  PushString \"traverse_done\"\n"
    "  PushSelf\n"
    "  WaitForNotify\n";

// The entity the level field holds (null when none).
GameEntity* traversedBy() {
  const ScrValue v = Scr_EvalFieldValue(Scr_GetVarPub().levelId, TRAVERSED_FIELD);
  GameEntity* ent = nullptr;
  if (v.type == VAR_POINTER) ent = G_GetEntity(Scr_EntRefNum(Scr_GetObjectEntityRef(v.u.pointerValue)));
  Scr_RemoveRefToValue(v);
  return ent;
}

int32_t topState(const Actor* a) { return a->stateStack[a->stateLevel]; }

void run(const TestInstallFolder& install) {
  TestLevel_LoadCommonZone(install.path());
  TestMapBuilder map;
  map.addFloor(0.0f, -1024.0f, -512.0f, 1024.0f, 512.0f);
  map.setEntityString(ENTITY_TEXT);
  PathGraphBuilder graph;
  const uint16_t start = graph.AddNode(NODE_PATH, -200, 0, 0);
  const float from[3] = {0, 0, 0}, to[3] = {64, 0, 0};
  const auto [begin, end] = graph.AddTraversal(from, to, "jump_over");
  const uint16_t past = graph.AddNode(NODE_PATH, 300, 0, 0);
  graph.LinkBoth(start, begin).LinkBoth(end, past);
  MapScriptsBuilder scripts("sp_actor_traverse");
  scripts.aiType("enemy_rifle");
  scripts.label("animscripts/traverse/jump_over", MapScriptsBuilder::MAIN, TRAVERSE_BODY);
  TestLevelContent level;
  level.name = "sp_actor_traverse";
  level.map = &map;
  level.pathGraph = &graph;
  scripts.addTo(&level);
  std::string error;
  ASSERT_TRUE(ActorStartup_SpawnWithAIHeld(install.path(), level, &error)) << error;
  ASSERT_NE(Path_NodeByIndex(begin)->traverseScript, 0u) << "the level's load gave the begin node its script";
  GameEntity* ent = ActorStartup_FirstActor();
  ASSERT_NE(ent, nullptr);
  Actor* actor = ent->actor;
  ActorRig rig;
  ASSERT_TRUE(rig.giveBody(actor));
  // The local player stands away, so that the actor does not yield to him.
  ActorStartup_MovePlayersTo(-900, 400);
  Dvar_SetBoolByName("g_ai", true);
  actor->scriptGoal.node = Path_NodeByIndex(past);
  actor->scriptGoal.radius = 16.0f;
  for (int32_t i = 0; i < 40 && !Path_Exists(&actor->path); ++i) ActorStartup_Frame(50);
  ASSERT_TRUE(Path_Exists(&actor->path));
  ASSERT_TRUE(Path_HasTraversal(&actor->path)) << "the path to the far node crosses the pair";
  EXPECT_EQ(Path_GetTraversalNode(&actor->path), Path_NodeByIndex(begin));

  // The walk the run animation would give: 8 units a frame along the path
  // to the begin node, onto it (a level without animations moves the body
  // no other way), until the negotiation takes over there.
  float at[3];
  Path_GetPoint(&actor->path, actor->path.traversalIndex, at);
  EXPECT_NEAR(at[0], 0.0f, 0.01f) << "the traversal starts at the begin node";
  for (int32_t i = 0; i < 100 && topState(actor) != AI_STATE_NEGOTIATION; ++i) {
    const float* o = ent->currentOrigin;
    const float dx = at[0] - o[0], dy = at[1] - o[1];
    const float d = std::sqrt(dx * dx + dy * dy);
    if (d > 0.0f) {
      const float s = std::fmin(8.0f, d) / d;
      const float to[3] = {d <= 8.0f ? at[0] : o[0] + dx * s, d <= 8.0f ? at[1] : o[1] + dy * s, o[2]};
      G_SetOrigin(ent, to);
      G_LinkEntity(ent);
    }
    ActorStartup_Frame(50);
  }
  ASSERT_EQ(topState(actor), AI_STATE_NEGOTIATION)
      << "at " << ent->currentOrigin[0] << "," << ent->currentOrigin[1] << " state " << topState(actor)
      << " velocity " << actor->motion.velocity[0];
  EXPECT_EQ(Actor_GetNegotiationScript(actor)->main, Path_NodeByIndex(begin)->traverseScript);

  EXPECT_EQ(actor->forceragdollimmediate, 1) << "a death on the way would ragdoll at once";

  // The script runs and carries him across; the state holds while it runs.
  for (int32_t i = 0; i < 40 && traversedBy() != ent; ++i) ActorStartup_Frame(50);
  EXPECT_EQ(traversedBy(), ent) << "the level's traversal script ran on the actor";
  for (int32_t i = 0; i < 3; ++i) ActorStartup_Frame(50);
  EXPECT_EQ(topState(actor), AI_STATE_NEGOTIATION) << "the state holds while its script runs";
  EXPECT_NEAR(ent->currentOrigin[0], 64.0f, 1.0f) << "across";

  // Once the script has ended, the state ends with it and the path goes on
  // from the end side.
  Scr_Notify(ent, ScrString_InternConst("traverse_done"), 0);
  for (int32_t i = 0; i < 40 && topState(actor) == AI_STATE_NEGOTIATION; ++i) ActorStartup_Frame(50);
  EXPECT_NE(topState(actor), AI_STATE_NEGOTIATION);
  EXPECT_NEAR(ent->currentOrigin[0], 64.0f, 1.0f) << "across";
  EXPECT_EQ(actor->forceragdollimmediate, 0) << "the ragdoll request went with the state";
  ASSERT_TRUE(Path_Exists(&actor->path));
  EXPECT_FALSE(Path_HasTraversal(&actor->path)) << "the path goes on from the end side";
  EXPECT_NEAR(actor->path.endPos[0], 300.0f, 0.5f);
}

TEST(ActorNegotiationStartup, AnActorWhosePathCrossesTheTraversalRunsTheLevelsScript) {
  TestRunInStartedEngine(run);
}

}  // namespace
