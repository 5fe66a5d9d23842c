// The level's script reshapes the path graph under an actor, through the
// engine's own start-up: on a writer-made level whose two routes to the goal
// run by a northern and a southern node, the actor's path takes the shorter,
// northern one; the script cuts the pair from the start to the northern node
// and the next path goes south; the script mends the pair and the path goes
// north again; the script lays a badplace arc on the northern node for the
// actor's team and the next path goes south once more; with the southern
// pair cut as well, the path avoids both and takes the long way round by a
// third node. The sentient code reads the actor's own eye, box and species.
#include <gtest/gtest.h>

#include <string>

#include "actor_rig.h"
#include "actor_startup_level.h"
#include "core/common/test_env.h"
#include "core/dvars/dvar.h"
#include "game/ai/actor_path.h"
#include "game/ai/ai_actor_hooks.h"
#include "game/ai/ai_sight.h"
#include "game/ai/badplace.h"
#include "game/ai/path_node.h"
#include "game/ai/sentient.h"
#include "game/g_entity.h"
#include "game/g_public.h"
#include "game/g_sentry.h"
#include "level_writer.h"
#include "path_graph_builder.h"
#include "q7sp/test_engine.h"
#include "script/scr_load.h"
#include "script/scr_variable.h"
#include "script/scr_vm.h"
#include "test_map_builder.h"

namespace {

constexpr const char* LEVEL = "sp_node_cut";

constexpr const char* ENTITY_TEXT =
    "{\n\"classname\" \"worldspawn\"\n}\n"
    "{\n\"classname\" \"actor_enemy_rifle\"\n\"origin\" \"0 0 1\"\n}\n"
    // The level's nodes in the path data's order: each binds to its record
    // and becomes a script object.
    "{\n\"classname\" \"node_pathnode\"\n\"origin\" \"0 0 0\"\n}\n"
    "{\n\"classname\" \"node_pathnode\"\n\"origin\" \"200 150 0\"\n}\n"
    "{\n\"classname\" \"node_pathnode\"\n\"origin\" \"200 -250 0\"\n}\n"
    "{\n\"classname\" \"node_pathnode\"\n\"origin\" \"400 0 0\"\n}\n"
    "{\n\"classname\" \"node_pathnode\"\n\"origin\" \"200 600 0\"\n}\n";

enum : uint16_t { START, NORTH, SOUTH, GOAL, FAR };

std::string node(const char* name) {
  return std::string("  PushString \"targetname\"\n  PushString \"") + name + "\"\n  InvokeBuiltin2 0xC0\n";
}

// cut and mend: the pair (start, north) both ways; arc: a badplace of a
// full turn about the northern node for the axis team, lasting until deleted.
std::string levelScript() {
  std::string s = std::string("file maps/") + LEVEL + "\n";
  s += "func cut\n  CheckArgumentCount\n" + node("north") + node("start") + "  InvokeBuiltin2 0x211\n  PopTop\n"
       "  ReturnNothing\n";
  s += "func mend\n  CheckArgumentCount\n" + node("north") + node("start") + "  InvokeBuiltin2 0x212\n  PopTop\n"
       "  ReturnNothing\n";
  s += "func cutSouth\n  CheckArgumentCount\n" + node("south") + node("start") + "  InvokeBuiltin2 0x211\n  PopTop\n"
       "  ReturnNothing\n";
  s += "func arc\n  CheckArgumentCount\n"
       "  PushString \"axis\"\n  PushF32 180\n  PushF32 180\n  PushVectorConstant 1 0 0\n  PushF32 100\n"
       "  PushF32 64\n  PushVectorConstant 200 150 0\n  PushZero\n  PushString \"north_arc\"\n"
       "  InvokeBuiltinN 9 0x21\n  PopTop\n  ReturnNothing\n";
  return s;
}

void runScript(const char* name) {
  Scr_BeginLoadScripts();
  const std::string file = std::string("maps/") + LEVEL;
  const bool loaded = Scr_LoadScript(file.c_str()) != 0;
  const uint32_t handle = loaded ? Scr_GetFunctionHandle(file.c_str(), Scr_GetCanonicalName(name)) : 0;
  Scr_EndLoadScripts();
  ASSERT_NE(handle, 0u) << name;
  Scr_FreeThread(Scr_ExecThread(handle, 0));
}

// The nodes the actor's next path to the goal passes, as text ("" for no
// path): it starts over from the start node.
std::string nextPath(GameEntity* ent) {
  Actor* actor = ent->actor;
  const PathNode* start = Path_NodeByIndex(START);
  G_SetOrigin(ent, start->origin);
  G_LinkEntity(ent);
  Path_Clear(&actor->path);
  actor->scriptGoal.node = Path_NodeByIndex(GOAL);
  actor->scriptGoal.radius = 16.0f;
  for (int32_t i = 0; i < 40 && !Path_Exists(&actor->path); ++i) ActorStartup_Frame(50);
  std::string route;
  for (int32_t i = actor->path.pointCount - 1; i >= 0; --i) {
    const int32_t n = actor->path.points[i].node;
    if (n >= 0) route += char('0' + n);
  }
  return route;
}

void run(const TestInstallFolder& install) {
  // The test moves the actor as its walking animation would.
  const ActorStartupPlainMove plainMove;
  TestLevel_LoadCommonZone(install.path());
  TestMapBuilder map;
  map.addFloor(0.0f, -1024.0f, -1024.0f, 1024.0f, 1024.0f);
  map.setEntityString(ENTITY_TEXT);
  PathGraphBuilder graph;
  graph.AddNode(NODE_PATH, 0, 0, 0);
  graph.AddNode(NODE_PATH, 200, 150, 0);
  graph.AddNode(NODE_PATH, 200, -250, 0);
  graph.AddNode(NODE_PATH, 400, 0, 0);
  graph.AddNode(NODE_PATH, 200, 600, 0);
  graph.LinkBoth(START, NORTH).LinkBoth(NORTH, GOAL).LinkBoth(START, SOUTH).LinkBoth(SOUTH, GOAL);
  graph.LinkBoth(START, FAR).LinkBoth(FAR, GOAL);
  graph.SetName(START, PATH_NAME_TARGETNAME, "start");
  graph.SetName(NORTH, PATH_NAME_TARGETNAME, "north");
  graph.SetName(SOUTH, PATH_NAME_TARGETNAME, "south");
  TestLevelContent level;
  level.name = LEVEL;
  level.map = &map;
  level.pathGraph = &graph;
  level.scripts = levelScript();
  std::string error;
  ASSERT_TRUE(ActorStartup_SpawnWithAIHeld(install.path(), level, &error)) << error;
  GameEntity* ent = ActorStartup_FirstActor();
  ASSERT_NE(ent, nullptr);
  ActorRig rig;
  ASSERT_TRUE(rig.giveBody(ent->actor));
  ASSERT_NE(ent->actor->sentient, nullptr);
  // The side the level's scripts would give it, through the sentient, which
  // tells the actor: its path searches keep to the badplaces of that team.
  Sentient_SetTeam(ent->actor->sentient, TEAM_AXIS);
  // The local player stands away, so that the actor does not yield to him.
  ActorStartup_MovePlayersTo(-900, 900);
  Dvar_SetBoolByName("g_ai", true);
  ActorStartup_Frame(50);
  // The sentient code reads the actor's own eye, box and species.
  Actor* actor = ent->actor;
  float eye[3], actorEye[3], box[6];
  Sentient_GetEyePosition(actor->sentient, eye);
  Actor_GetEyePosition(actor, actorEye);
  for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(eye[k], actorEye[k]) << k;
  Sentient_GetBounds(actor->sentient, box);
  EXPECT_FLOAT_EQ(box[2], actor->motion.boxMid[2]);
  EXPECT_FLOAT_EQ(box[3], actor->motion.boxHalf[0]);
  EXPECT_EQ(AI_ActorTypeOf(ent), actor->species);

  auto passes = [](const std::string& route, uint16_t n) { return route.find(char('0' + n)) != std::string::npos; };

  std::string route = nextPath(ent);
  EXPECT_TRUE(passes(route, NORTH) && !passes(route, SOUTH)) << "the shorter way; nodes " << route;
  runScript("cut");
  EXPECT_EQ(Path_NodeByIndex(START)->enabledLinkCount, 2u) << "the script cut the pair";
  EXPECT_EQ(Path_NodeByIndex(NORTH)->enabledLinkCount, 1u);
  route = nextPath(ent);
  EXPECT_TRUE(passes(route, SOUTH) && !passes(route, NORTH)) << "the pair is cut; nodes " << route;
  runScript("mend");
  route = nextPath(ent);
  EXPECT_TRUE(passes(route, NORTH) && !passes(route, SOUTH)) << "mended; nodes " << route;
  runScript("arc");
  ASSERT_NE(BadPlace_Get(0), nullptr);
  ASSERT_EQ(BadPlace_Get(0)->kind, BADPLACE_ARC) << "the arc was added";
  route = nextPath(ent);
  EXPECT_TRUE(passes(route, SOUTH) && !passes(route, NORTH)) << "round the badplace; nodes " << route;
  // The cut and the badplace at once: neither nearer route is left.
  runScript("cutSouth");
  route = nextPath(ent);
  EXPECT_TRUE(passes(route, FAR) && !passes(route, NORTH) && !passes(route, SOUTH))
      << "round the badplace and the cut; nodes " << route;
  BadPlace_ClearAll();
}

TEST(ActorNodeCutStartup, TheLevelsScriptCutsMendsAndBlocksRoutesAndTheActorsNextPathFollows) {
  TestRunInStartedEngine(run);
}

}  // namespace
