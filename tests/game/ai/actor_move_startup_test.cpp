// Actor movement and goals through the engine's own start-up: after Com_Init
// the server's spawn of a writer-made level with stairs and path data, an
// actor given a walking motion climbs the 18-unit stairs step over Com_Frame
// frames and stands on the top; a goal node set on it then gives a path and
// one "goal_changed" in that frame.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>

#include "actor_rig.h"
#include "actor_startup_level.h"
#include "core/common/test_env.h"
#include "core/dvars/dvar.h"
#include "game/ai/actor_move.h"
#include "game/ai/actor_state.h"
#include "game/ai/path_node.h"
#include "game/g_entity.h"
#include "game/g_public.h"
#include "level_writer.h"
#include "path_graph_builder.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "script/scr_const_strings.h"
#include "server/sv_local.h"
#include "server/sv_public.h"
#include "test_map_builder.h"

namespace {

constexpr const char* ENTITY_TEXT =
    "{\n\"classname\" \"worldspawn\"\n}\n"
    "{\n\"classname\" \"actor_enemy_rifle\"\n\"origin\" \"-100 0 1\"\n}\n";

std::atomic<int32_t> g_goalChanged{0};
std::atomic<int32_t> g_pathSet{0};
// The level times of the first notify of each (-1 none yet).
std::atomic<int32_t> g_goalChangedAt{-1};
std::atomic<int32_t> g_pathSetAt{-1};

void run(const TestInstallFolder& install) {
  TestLevel_LoadCommonZone(install.path());
  TestMapBuilder map;
  map.addFloor(0.0f, -512.0f, -512.0f, 1024.0f, 512.0f);
  const uint16_t stairs = map.addMaterial("stairs", ACTOR_SURF_STAIRS, TEST_CONTENTS_SOLID);
  // A 1-unit stairs landing, then the 18-unit stairs step from x 0.
  map.addStep(0, 1, -300, -100, 600, 100, stairs);
  map.addStep(1, 18, 0, -100, 600, 100, stairs);
  map.setEntityString(ENTITY_TEXT);
  PathGraphBuilder graph;
  graph.AddNode(NODE_PATH, -100, 0, 1);
  graph.AddNode(NODE_PATH, 100, 0, 19);
  graph.AddNode(NODE_PATH, 400, 0, 19);
  graph.LinkBoth(0, 1).LinkBoth(1, 2);
  TestLevelContent level;
  level.name = "sp_actor_stairs";
  level.map = &map;
  level.pathGraph = &graph;
  std::string error;
  ASSERT_TRUE(ActorStartup_SpawnWithAIHeld(install.path(), level, &error)) << error;
  GameEntity* ent = ActorStartup_FirstActor();
  ASSERT_NE(ent, nullptr);
  Actor* actor = ent->actor;
  EXPECT_NEAR(ent->currentOrigin[2], 1.0f, 0.25f) << "spawned on the landing";
  ActorRig rig;
  ASSERT_TRUE(rig.giveBody(actor));
  // The player is a body to the actor: he waits off its way.
  ActorStartup_MovePlayersTo(0.0f, 400.0f);

  // The walking motion the animation would give, 8 units a frame along +x,
  // with a path allowed down the stairs.
  // A wide goal around it, so that the walk stays inside and asks no path.
  actor->scriptGoal.radius = 2048.0f;
  actor->motion.prevanimdelta[0] = 8.0f;
  actor->motion.mayGoDownStairs = 1;
  Dvar_SetBoolByName("g_ai", true);
  for (int32_t i = 0; i < 200 && ent->currentOrigin[0] < 150.0f; ++i) ActorStartup_Frame(50);
  actor->motion.prevanimdelta[0] = 0.0f;
  ActorStartup_Frame(50);
  EXPECT_GT(ent->currentOrigin[0], 100.0f) << "walked past the stairs' edge";
  EXPECT_NEAR(ent->currentOrigin[2], 19.0f, 0.25f) << "on the top step";
  EXPECT_EQ(actor->motion.groundEntNum, ENTITYNUM_WORLD);

  // A goal node ahead: a path and one goal change in that frame.
  G_SetNotifyObserver([](const GameEntity*, ScrString name, uint32_t) {
    if (name == scr_const.goal_changed && g_goalChanged++ == 0) g_goalChangedAt = G_GetTime();
    if (name == scr_const.path_set && g_pathSet++ == 0) g_pathSetAt = G_GetTime();
  });
  actor->scriptGoal.node = Path_NodeByIndex(2);
  actor->scriptGoal.radius = 16.0f;
  for (int32_t i = 0; i < 40 && !Path_Exists(&actor->path); ++i) ActorStartup_Frame(50);
  // A few frames more: the goal stays, nothing more is notified.
  for (int32_t i = 0; i < 3; ++i) ActorStartup_Frame(50);
  G_SetNotifyObserver(nullptr);
  EXPECT_EQ(g_goalChanged.load(), 1);
  EXPECT_EQ(g_pathSet.load(), 1);
  EXPECT_EQ(g_goalChangedAt.load(), g_pathSetAt.load()) << "the goal change and its path in one frame";
  ASSERT_TRUE(Path_Exists(&actor->path));
  EXPECT_NEAR(actor->path.endPos[0], 400.0f, 0.5f);
}

TEST(ActorMoveStartup, AnActorClimbsTheStairsOverFramesAndTakesAGoal) { TestRunInStartedEngine(run); }

}  // namespace
