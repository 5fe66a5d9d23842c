// Cover and death through the engine's own start-up: after Com_Init and the
// server's spawn of a writer-made level with cover nodes and an assembled
// default animscript set, an actor under fire takes the cover node that
// faces its enemy in its own think and sets out for it; the scripts'
// methods find that node and start the arrival onto it, which slides the
// body there over Com_Frame frames. Shot dead, it runs its death script,
// the death is announced once, and when the script ends the entity is a
// corpse the corpse methods see, which "ai_corpseCount 0" typed at the
// console frees.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <string>

#include "actor_rig.h"
#include "actor_startup_level.h"
#include "builtin_call.h"
#include "cgame/cg_actors.h"
#include "cgame/cg_public.h"
#include "core/commands/cmd.h"
#include "core/common/test_env.h"
#include "core/dvars/dvar.h"
#include "game/ai/actor_cover.h"
#include "game/ai/actor_cover_arrival.h"
#include "game/ai/actor_cover_select.h"
#include "game/ai/actor_death.h"
#include "game/ai/actor_state.h"
#include "game/ai/corpse.h"
#include "game/ai/path_node.h"
#include "game/ai/sentient.h"
#include "game/g_client_services.h"
#include "game/g_combat.h"
#include "game/g_entity.h"
#include "game/g_public.h"
#include "game/g_scr_load.h"
#include "level_writer.h"
#include "path_graph_builder.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "script/scr_stringlist.h"
#include "script/scr_variable.h"
#include "script/scr_vm.h"
#include "server/sv_local.h"
#include "server/sv_public.h"
#include "test_map_builder.h"

namespace {

constexpr const char* STATES[] = {
    "combat", "cover_crouch", "cover_left", "cover_prone", "cover_right", "cover_stand", "cover_multi",
    "cover_swim_left", "cover_swim_right", "cover_swim_up", "grenade_return_throw", "init", "pain", "scripted",
    "grenade_cower", "flashed", "reactions", "move", "stop"};

std::string scripts() {
  std::string s = R"(
file 1341
func 619
  CheckArgumentCount
  ReturnNothing
func generic_human_tree
  CheckArgumentCount
  PushAnimTreeIndex "generic_human"
  ReturnValue
file 1342
func 522
  CheckArgumentCount
  ReturnNothing
func 221
  CheckArgumentCount
  ReturnNothing
file 1343
func 184
  CheckArgumentCount
  ReturnNothing
file maps/sp_cover_death
func 619
  CheckArgumentCount
  ReturnNothing
file aitype/enemy_rifle
func 619
  CheckArgumentCount
  ReturnNothing
func 817
  CheckArgumentCount
  ReturnNothing
func 986
  CheckArgumentCount
  ReturnNothing
file animscripts/cover_arrival
func 619
  CheckArgumentCount
  PushString "arrival_done"
  PushSelf
  WaitForNotify
  ReturnNothing
file animscripts/death
func 619
  CheckArgumentCount
  PushString "death_done"
  PushSelf
  WaitForNotify
  ReturnNothing
)";
  for (const char* state : STATES) {
    s += std::string("file animscripts/") + state + "\nfunc 619\n  CheckArgumentCount\n  ReturnNothing\n";
    if (std::string(state) == "scripted") s += "func 521\n  CheckArgumentCount\n  ReturnNothing\n";
  }
  return s;
}

std::atomic<int32_t> g_announced{0};

// One game frame: a common frame that finds the server thread busy leaves
// its server frame for the next common frame, which then runs it.
void frame(int32_t ms) {
  const int32_t before = G_GetTime();
  ShimClock_AdvanceMs(ms);
  for (int32_t i = 0; i < 20; ++i) {
    Com_Frame();
    SV_WaitServer();
    if (G_GetTime() != before) return;
  }
}

float planarDist(const float* a, const float* b) { return std::hypot(a[0] - b[0], a[1] - b[1]); }

void run(const TestInstallFolder& install) {
  TestLevel_LoadCommonZone(install.path());
  TestMapBuilder map;
  map.addFloor(0.0f, -1024.0f, -1024.0f, 2048.0f, 1024.0f);
  map.setEntityString(
      "{\n\"classname\" \"worldspawn\"\n}\n"
      "{\n\"classname\" \"actor_enemy_rifle\"\n\"origin\" \"-200 0 0\"\n}\n");
  PathGraphBuilder paths;
  const uint16_t start = paths.AddNode(NODE_PATH, -200, 0, 0);
  const uint16_t facing = paths.AddNode(NODE_COVER_STAND, -120, 0, 0, 0);     // faces the enemy
  const uint16_t away = paths.AddNode(NODE_COVER_STAND, -100, 150, 0, 180);   // turns its back on it
  paths.LinkBoth(start, facing).LinkBoth(start, away);
  TestLevelContent level;
  level.name = "sp_cover_death";
  level.map = &map;
  level.scripts = scripts();
  level.pathGraph = &paths;
  std::string error;
  ASSERT_TRUE(TestLevel_WriteZone(install.path(), level, &error)) << error;
  frame(10);
  Dvar_RegisterBool("g_ai", true, DVAR_NO_CONFIG);
  Dvar_SetBoolByName("g_ai", false);
  SV_SpawnServer("sp_cover_death", false, 0, 0, 1);
  frame(10);
  ASSERT_NE(GScr_GetSpeciesSet(AI_SPECIES_HUMAN), nullptr);
  GameEntity* ent = ActorStartup_FirstActor();
  ASSERT_NE(ent, nullptr);
  Actor* actor = ent->actor;
  ActorRig rig;
  ASSERT_TRUE(rig.giveBody(actor));
  actor->scriptGoal.radius = 512.0f;
  actor->scriptGoal.height = 80.0f;
  std::memcpy(actor->scriptGoal.pos, ent->currentOrigin, sizeof(actor->scriptGoal.pos));
  std::memcpy(actor->goal.pos, ent->currentOrigin, sizeof(actor->goal.pos));
  actor->goal.radius = 512.0f;
  actor->goal.height = 80.0f;

  // The enemy: a sentient of the other team far down +x, whose shot hits.
  GameEntity* enemy = G_Spawn();
  enemy->currentOrigin[0] = 1500.0f;
  Sentient* enemySentient = Sentient_Alloc(SENTIENT_SCRIPT);
  ASSERT_NE(enemySentient, nullptr);
  Sentient_Init(enemySentient, enemy, TEAM_ALLIES);
  ent->health = 100;
  ent->takeDamage = 1;
  // No pain reaction: the pain state is not this test's.
  actor->allowpain = 0;
  const float dir[3] = {-1.0f, 0.0f, 0.0f};
  G_Damage(ent, enemy, enemy, dir, ent->currentOrigin, 5, 0, 0, 0, 0, 0);
  Sentient_SetEnemy(actor->sentient, enemy, false);
  Sentient_UpdateKnowledge(actor->sentient, enemySentient, 25);

  // Cover: the scripts' search finds the node that faces the enemy, and the
  // actor's own think claims it and sets out for it over the frames.
  PathNode* cover = Path_NodeByIndex(facing);
  const BuiltinArg self = BuiltinArg::Entity(ent->number);
  const BuiltinResult first = BuiltinCallMethod(0x81EE, self);
  ASSERT_FALSE(first.scriptError);
  EXPECT_EQ(first.objectType, VAR_ENTITY);
  EXPECT_EQ(first.entnum, facing) << "the best cover node faces the enemy";
  EXPECT_TRUE(BuiltinCallMethod(0x81EE, BuiltinArg::Entity(enemy->number)).scriptError) << "not an actor";
  EXPECT_EQ(actor->sentient->node, nullptr) << "a search claims nothing";
  EXPECT_EQ(BuiltinCallMethod(0x81F1, self).type, VAR_UNDEFINED) << "no claimed node to be safe at";
  actor->fixednode = 1;
  EXPECT_TRUE(BuiltinCallMethod(0x81F0, self, {BuiltinArg::Entity(facing, SCR_CLASS_PATHNODE)}).scriptError)
      << "an actor tied to its node takes no other";
  actor->fixednode = 0;
  EXPECT_EQ(actor->sentient->node, nullptr);
  Dvar_SetBoolByName("g_ai", true);
  for (int32_t i = 0; i < 3; ++i) frame(50);
  ASSERT_EQ(actor->sentient->node, cover) << "the actor under fire takes the best cover node";
  float target[3];
  Path_GetNodeOrigin(cover, target);
  EXPECT_TRUE(Path_Exists(&actor->path) || planarDist(ent->currentOrigin, target) < 15.0f) << "on its way there";
  const BuiltinResult safe = BuiltinCallMethod(0x81F1, self);
  EXPECT_EQ(safe.type, VAR_INTEGER);
  EXPECT_EQ(safe.intValue, 1) << "the claimed node's arc covers the enemy";

  // The arrival (the scripts ask for it as the run ends) slides the body
  // onto the node while its script runs.
  const BuiltinResult arrival =
      BuiltinCallMethod(0x81E4, self, {BuiltinArg::Vector(target[0], target[1], target[2]), BuiltinArg::Float(0.0f)});
  ASSERT_FALSE(arrival.scriptError);
  EXPECT_EQ(arrival.type, VAR_VECTOR) << "the arrival's angles";
  EXPECT_EQ(Actor_GetArrival(actor)->stepCount, ACTOR_ARRIVAL_STEPS);
  frame(50);
  EXPECT_EQ(actor->stateStack[0], AI_STATE_COVER_ARRIVAL);
  for (int32_t i = 0; i < ACTOR_ARRIVAL_STEPS + 2; ++i) frame(50);
  EXPECT_EQ(actor->stateStack[0], AI_STATE_COVER_ARRIVAL) << "while its script runs";
  EXPECT_EQ(Actor_GetArrival(actor)->stepCount, 0);
  EXPECT_LE(planarDist(ent->currentOrigin, target), 0.5f) << "on the node";
  Scr_Notify(ent, ScrString_InternConst("arrival_done"), 0);
  for (int32_t i = 0; i < 3; ++i) frame(50);
  EXPECT_EQ(actor->stateStack[0], AI_STATE_EXPOSED) << "the arrival ends with its script";
  EXPECT_EQ(actor->sentient->node, cover) << "and the actor keeps its cover";

  // Shot dead: the death script runs past the announcement and then ends.
  Actor_SetDeathEventSink([](Actor*, int32_t type) {
    if (type == AI_EVENT_DEATH) ++g_announced;
  });
  PlantRecord plant{};
  EXPECT_FALSE(G_GetActorFade(int32_t(ent->number), &plant)) << "a live actor's body is not laid down";
  G_Damage(ent, enemy, enemy, dir, ent->currentOrigin, ent->health + 10, 0, 0, 0, 0, 0);
  for (int32_t i = 0; i < 24; ++i) frame(50);
  // The dying body's plant reaches the client side as the frame left it,
  // and the client reads it as a corpse plant's fade.
  ASSERT_TRUE(G_GetActorFade(int32_t(ent->number), &plant));
  EXPECT_EQ(plant.fade.holdFlags[0], 1);
  EXPECT_EQ(plant.fade.duration, CORPSE_PLANT_MS);
  CG_ActorUpdateFade(int32_t(ent->number));
  EXPECT_EQ(CG_GetEntity(int32_t(ent->number))->actorFadeMode, 2);
  EXPECT_EQ(g_announced.load(), 1) << "announced after 800 ms";
  EXPECT_EQ(ent->eType, ET_ACTOR) << "still dying while the death script runs";
  Scr_Notify(ent, ScrString_InternConst("death_done"), 0);
  for (int32_t i = 0; i < 3; ++i) frame(50);
  EXPECT_EQ(g_announced.load(), 1) << "only once";
  EXPECT_TRUE(ent->inUse);
  EXPECT_EQ(ent->eType, ET_ACTOR_CORPSE);
  EXPECT_EQ(ent->actor, nullptr);
  EXPECT_EQ(Corpse_Count(), 1);
  ASSERT_TRUE(G_GetActorFade(int32_t(ent->number), &plant)) << "the corpse slot's plant";
  EXPECT_EQ(plant.fade.holdFlags[0], 1);
  const BuiltinResult corpses = BuiltinCall(0xD9);
  ASSERT_EQ(corpses.elements.size(), 1u);
  EXPECT_EQ(corpses.elements[0].entnum, ent->number);
  EXPECT_FALSE(BuiltinCallMethod(0x803E, BuiltinArg::Entity(ent->number), {BuiltinArg::Float(100.0f)}).scriptError);
  EXPECT_EQ(Corpse_GetSlot(Corpse_SlotOf(ent))->removeTime, G_GetTime() + 100000);
  EXPECT_TRUE(BuiltinCallMethod(0x803E, BuiltinArg::Entity(enemy->number), {BuiltinArg::Float(1.0f)}).scriptError)
      << "only a corpse has a removal time";

  Cbuf_AddText(0, "ai_corpseCount 0\n");
  for (int32_t i = 0; i < 3; ++i) frame(50);
  EXPECT_EQ(Corpse_Count(), 0);
  EXPECT_FALSE(ent->inUse && ent->eType == ET_ACTOR_CORPSE) << "the console's limit freed the corpse";
  EXPECT_FALSE(G_GetActorFade(int32_t(ent->number), &plant)) << "nor does the client see its plant";
  Cbuf_AddText(0, "ai_corpseCount 28\n");
  frame(50);
  Actor_SetDeathEventSink(nullptr);
  Dvar_SetBoolByName("g_ai", false);
}

TEST(ActorCoverDeathStartup, AnActorTakesCoverArrivesDiesOnceAndItsCorpseFollowsTheConsole) {
  TestRunInStartedEngine(run);
}

}  // namespace
