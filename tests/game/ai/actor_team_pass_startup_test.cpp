// Two teammates passing in one corridor, through the engine's own start-up:
// after Com_Init the server's spawn of a writer-made level with a walled
// corridor, a line of path nodes along it and a spawner at each end, the
// level script spawns one actor from each spawner and sends each to the
// other end. They meet head-on on the one line of nodes; within 400 frames
// both reach their goals ("goal" on each), and on the way at least one of
// them waited for the other or stepped aside past it, the one of the larger
// entity number first.
//
// A level without models plays no walking animation, so the test moves
// each actor that its move decision lets walk or run along its path's
// lookahead, as the animation's displacement would, stopped by what its
// body hits; whether it walks, waits or takes a detour stays the engine's.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>

#include "actor_rig.h"
#include "actor_startup_level.h"
#include "core/common/test_env.h"
#include "core/dvars/dvar.h"
#include "game/ai/actor.h"
#include "game/ai/actor_animscript.h"
#include "game/ai/actor_path.h"
#include "game/ai/actor_team_move.h"
#include "game/ai/path_node.h"
#include "game/ai/sentient.h"
#include "game/g_entity.h"
#include "game/g_public.h"
#include "game/g_sentry.h"
#include "game/g_traces.h"
#include "level_writer.h"
#include "map_scripts_builder.h"
#include "path_graph_builder.h"
#include "q7sp/test_engine.h"
#include "script/scr_const_strings.h"
#include "script/scr_variable.h"
#include "script/scr_vm.h"
#include "test_map_builder.h"

namespace {

constexpr const char* LEVEL = "sp_team_pass";
constexpr uint32_t DONE_FIELD = 4281;  // 1 once both were spawned and sent
constexpr float END_X = 400.0f;

// Waits for "send" with the western and the eastern spawner, spawns from
// both in one frame and sends each actor to the far end.
constexpr const char* LEVEL_MAIN = R"(func 619
  DeclareLocal 0
  DeclareLocal 1
  DeclareLocal 2
  DeclareLocal 3
  CheckArgumentCount
  PushString "send"
  PushLevel
  WaitForNotify
  StoreOrUndefineLocal 0
  StoreOrUndefineLocal 1
  DropArguments
  LoadLocal0
  InvokeBuiltinMethod0 0x8094
  StoreOrUndefineLocal 2
  LoadLocal1
  InvokeBuiltinMethod0 0x8094
  StoreOrUndefineLocal 3
  PushVectorConstant 400 0 0
  LoadLocal2
  InvokeBuiltinMethod1 0x81A6
  PopTop
  PushVectorConstant -400 0 0
  LoadLocal3
  InvokeBuiltinMethod1 0x81A6
  PopTop
  PushU8 1
  StoreLevelField 4281
  ReturnNothing
)";

constexpr const char* ENTITY_TEXT =
    "{\n\"classname\" \"worldspawn\"\n}\n"
    "{\n\"classname\" \"actor_ally_spawner\"\n\"spawnflags\" \"1\"\n\"count\" \"-1\"\n"
    "\"targetname\" \"west\"\n\"origin\" \"-400 0 1\"\n}\n"
    "{\n\"classname\" \"actor_ally_spawner\"\n\"spawnflags\" \"1\"\n\"count\" \"-1\"\n"
    "\"targetname\" \"east\"\n\"origin\" \"400 0 1\"\n}\n";

std::atomic<int32_t> g_goals[MAX_GENTITIES];

GameEntity* spawnerAt(float x) {
  for (uint32_t i = 0; i < G_GetEntityCount(); ++i) {
    GameEntity* ent = G_GetEntity(i);
    if (ent->inUse && ent->eType == ET_ACTOR_SPAWNER && std::fabs(ent->currentOrigin[0] - x) < 1.0f) return ent;
  }
  return nullptr;
}

GameEntity* actorNear(float x) {
  for (uint32_t i = 0; i < G_GetEntityCount(); ++i) {
    GameEntity* ent = G_GetEntity(i);
    if (ent->inUse && ent->eType == ET_ACTOR && ent->actor && std::fabs(ent->currentOrigin[0] - x) < 1.0f)
      return ent;
  }
  return nullptr;
}

ScrValue levelField(uint32_t field) { return Scr_EvalFieldValue(Scr_GetVarPub().levelId, field); }

// The displacement the walking (8 a frame) or running (12) animation would
// give; none while the actor yields.
void legs(GameEntity* ent) {
  ActorStartup_StepAlongPath(ent, ent->actor->movemode == ACTOR_MOVEMODE_RUN ? 12.0f : 8.0f, true);
}

float planarDist(const float* a, float x, float y) { return std::hypot(a[0] - x, a[1] - y); }

void run(const TestInstallFolder& install) {
  TestLevel_LoadCommonZone(install.path());
  TestMapBuilder map;
  map.addFloor(0.0f, -1024.0f, -1024.0f, 1024.0f, 1024.0f);
  // The corridor: 200 wide between two walls along x.
  const float northMin[3] = {-600, 100, 0}, northMax[3] = {600, 116, 128};
  const float southMin[3] = {-600, -116, 0}, southMax[3] = {600, -100, 128};
  map.addBox(northMin, northMax);
  map.addBox(southMin, southMax);
  map.setEntityString(ENTITY_TEXT);
  PathGraphBuilder graph;
  for (int32_t i = 0; i < 9; ++i) graph.AddNode(NODE_PATH, -400.0f + 100.0f * static_cast<float>(i), 0, 0);
  for (uint16_t i = 0; i + 1 < 9; ++i) graph.LinkBoth(i, static_cast<uint16_t>(i + 1));
  MapScriptsBuilder scripts(LEVEL);
  scripts.function(std::string("maps/") + LEVEL, "619", LEVEL_MAIN);
  // The type gives its actors the player's side and a tight goal.
  scripts.aiType("ally_spawner", "  PushString \"allies\"\n  StoreSelfField team\n"
                                 "  PushU8 16\n  StoreSelfField goalradius\n");
  TestLevelContent level;
  level.name = LEVEL;
  level.map = &map;
  level.pathGraph = &graph;
  level.scripts = scripts.source();
  std::string error;
  ASSERT_TRUE(ActorStartup_SpawnWithAIHeld(install.path(), level, &error)) << error;
  GameEntity* west = spawnerAt(-END_X);
  GameEntity* east = spawnerAt(END_X);
  ASSERT_NE(west, nullptr);
  ASSERT_NE(east, nullptr);
  ActorStartup_MovePlayersTo(-900, 900);

  const ScrString send = ScrString_Intern("send", 0);
  Scr_AddEntity(east);
  Scr_AddEntity(west);
  Scr_NotifyLevel(send, 2);
  ScrString_RemoveRefToString(send);
  for (int32_t i = 0; i < 10 && levelField(DONE_FIELD).type == VAR_UNDEFINED; ++i) ActorStartup_Frame(50);
  ASSERT_EQ(levelField(DONE_FIELD).type, VAR_INTEGER) << "the script spawned and sent both";
  GameEntity* fromWest = actorNear(-END_X);
  GameEntity* fromEast = actorNear(END_X);
  ASSERT_NE(fromWest, nullptr);
  ASSERT_NE(fromEast, nullptr);
  ActorRig rig;
  ASSERT_TRUE(rig.giveBody(fromWest->actor));
  ASSERT_TRUE(rig.giveBody(fromEast->actor));
  ASSERT_NE(fromWest->actor->sentient, nullptr);
  EXPECT_EQ(fromWest->actor->sentient->team, fromEast->actor->sentient->team) << "one team";
  EXPECT_FLOAT_EQ(fromWest->actor->scriptGoal.pos[0], END_X);
  EXPECT_FLOAT_EQ(fromEast->actor->scriptGoal.pos[0], -END_X);

  for (auto& g : g_goals) g = 0;
  G_SetNotifyObserver([](const GameEntity* ent, ScrString name, uint32_t) {
    if (name == scr_const.goal && ent) ++g_goals[ent->number];
  });
  Dvar_SetBoolByName("g_ai", true);
  GameEntity* both[2] = {fromWest, fromEast};
  const float goalX[2] = {END_X, -END_X};
  bool waited = false, dodged = false, met = false;
  // The first of them to wait or step aside (null: neither yet).
  const GameEntity* firstToGiveWay = nullptr;
  float widest = 0.0f;
  int32_t frames = 0;
  auto arrived = [&](int k) { return g_goals[both[k]->number] > 0 && planarDist(both[k]->currentOrigin, goalX[k], 0) < 32.0f; };
  for (; frames < 400 && !(arrived(0) && arrived(1)); ++frames) {
    ActorStartup_Frame(50);
    const int32_t now = G_GetTime();
    for (GameEntity* ent : both) {
      const Actor* a = ent->actor;
      ASSERT_NE(a, nullptr) << "frame " << frames;
      const TeamMoveState* st = Actor_GetTeamMoveState(a);
      const bool waits = a->teammovewaittime > now || st->blockedBy != 0;
      const bool dodges = a->path.insertedCount > 0 || st->dodgeLeader != nullptr;
      if ((waits || dodges) && !firstToGiveWay) firstToGiveWay = ent;
      waited |= waits;
      dodged |= dodges;
      widest = std::max(widest, std::fabs(ent->currentOrigin[1]));
    }
    met |= std::hypot(fromWest->currentOrigin[0] - fromEast->currentOrigin[0],
                      fromWest->currentOrigin[1] - fromEast->currentOrigin[1]) < 100.0f;
    for (GameEntity* ent : both) legs(ent);
  }
  G_SetNotifyObserver(nullptr);
  EXPECT_TRUE(met) << "they came face to face";
  EXPECT_TRUE(arrived(0)) << "the western actor at x " << fromWest->currentOrigin[0] << " y "
                          << fromWest->currentOrigin[1] << ", goals " << g_goals[fromWest->number];
  EXPECT_TRUE(arrived(1)) << "the eastern actor at x " << fromEast->currentOrigin[0] << " y "
                          << fromEast->currentOrigin[1] << ", goals " << g_goals[fromEast->number];
  EXPECT_TRUE(waited || dodged) << "one waited for the other or stepped aside; widest " << widest;
  // Head-on, the smaller entity number keeps going: the other gives way.
  const GameEntity* larger = fromWest->number > fromEast->number ? fromWest : fromEast;
  EXPECT_EQ(firstToGiveWay, larger) << "the actor of the larger entity number gives way first";
  EXPECT_LT(frames, 400);
}

TEST(ActorTeamPassStartup, TwoTeammatesSentPastEachOtherInOneCorridorBothArrive) { TestRunInStartedEngine(run); }

}  // namespace
