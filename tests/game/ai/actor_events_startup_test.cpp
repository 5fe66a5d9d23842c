// AI events and shooting through the engine's own start-up: after Com_Init
// and the server's spawn of a writer-made level with two axis actors and an
// allied one, the axis actor facing the ally notices it, enters combat in
// the exposed state, and its combat script's shot goes through the weapon
// fire with "gunshot_team" telling its teammate (who faces away and cannot
// see the ally) what it shoots at. Then the game's other senders: the
// player's footsteps as it runs through the frames, the radius damage's
// blast and a live grenade beside an actor.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "actor_rig.h"
#include "bgame/bg_weapon_defs.h"
#include "bgame/bg_weapon_fields.h"
#include "bgame/bg_weapons.h"
#include "core/commands/cmd.h"
#include "core/common/test_env.h"
#include "core/dvars/dvar.h"
#include "game/ai/actor_exposed.h"
#include "game/ai/actor_shoot.h"
#include "game/ai/actor_state.h"
#include "game/ai/ai_perception.h"
#include "game/ai/path_node.h"
#include "game/ai/sentient.h"
#include "bgame/bg_events.h"
#include "game/ai/ai_events.h"
#include "game/g_combat.h"
#include "game/g_entity.h"
#include "game/g_level.h"
#include "game/g_public.h"
#include "game/g_pmove.h"
#include "game/g_scr_load.h"
#include "game/g_standin.h"
#include "level_writer.h"
#include "path_graph_builder.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "script/scr_variable.h"
#include "script/scr_vm.h"
#include "server/sv_local.h"
#include "server/sv_public.h"
#include "support/bgame/weapon_def_builder.h"
#include "test_map_builder.h"

namespace {

constexpr uint32_t SHOTS = 4270;  // how often a combat script fired

constexpr const char* STATES[] = {
    "cover_arrival", "cover_crouch", "cover_left", "cover_prone", "cover_right", "cover_stand",
    "cover_multi", "cover_swim_left", "cover_swim_right", "cover_swim_up", "death", "grenade_return_throw",
    "init", "pain", "scripted", "grenade_cower", "flashed", "reactions", "move", "stop"};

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
file maps/sp_gunfight
func 619
  CheckArgumentCount
  PushU8 0
  StoreLevelField 4270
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
file animscripts/combat
func 619
  CheckArgumentCount
  PushSelf
  InvokeBuiltinMethod0 0x81E7
  PopTop
  LoadLevelField 4270
  PushU8 1
  Add
  StoreLevelField 4270
  PushString "killanimscript"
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

void frame(int32_t ms) {
  ShimClock_AdvanceMs(ms);
  Com_Frame();
  SV_WaitServer();
}

int32_t levelInt(uint32_t field) {
  const ScrValue v = Scr_EvalFieldValue(Scr_GetVarPub().levelId, field);
  return v.type == VAR_INTEGER ? v.u.intValue : -1;
}

Actor* actorNear(float x, float y) {
  for (uint32_t i = 0; i < G_GetEntityCount(); ++i) {
    GameEntity* ent = G_GetEntity(i);
    if (ent->inUse && ent->eType == ET_ACTOR && ent->actor && std::fabs(ent->currentOrigin[0] - x) < 1.0f &&
        std::fabs(ent->currentOrigin[1] - y) < 1.0f)
      return ent->actor;
  }
  return nullptr;
}

void run(const TestInstallFolder& install) {
  TestLevel_LoadCommonZone(install.path());
  TestMapBuilder map;
  // A floor of a surface type: steps on it make footstep events.
  const uint16_t concrete = map.addMaterial("concrete", 1u << 20, TEST_CONTENTS_SOLID);
  map.addFloor(0.0f, -1024.0f, -1024.0f, 1024.0f, 1024.0f, concrete);
  map.setEntityString(
      "{\n\"classname\" \"worldspawn\"\n}\n"
      "{\n\"classname\" \"actor_enemy_rifle\"\n\"origin\" \"-300 400 0\"\n}\n"
      "{\n\"classname\" \"actor_enemy_rifle\"\n\"origin\" \"-300 600 0\"\n\"angles\" \"0 180 0\"\n}\n"
      "{\n\"classname\" \"actor_enemy_rifle\"\n\"origin\" \"300 400 0\"\n\"angles\" \"0 180 0\"\n}\n");
  PathGraphBuilder paths;
  const uint16_t a = paths.AddNode(NODE_PATH, -300, 400, 0);
  const uint16_t b = paths.AddNode(NODE_PATH, 300, 400, 0);
  paths.Link(a, b).Link(b, a);
  TestLevelContent level;
  level.name = "sp_gunfight";
  level.map = &map;
  level.scripts = scripts();
  level.pathGraph = &paths;
  std::string error;
  ASSERT_TRUE(TestLevel_WriteZone(install.path(), level, &error)) << error;
  frame(10);
  Dvar_RegisterBool("g_ai", true, DVAR_NO_CONFIG);
  Dvar_SetBoolByName("g_ai", false);
  SV_SpawnServer("sp_gunfight", false, 0, 0, 1);
  frame(10);
  ASSERT_NE(GScr_GetSpeciesSet(AI_SPECIES_HUMAN), nullptr);
  Actor* shooter = actorNear(-300, 400);
  Actor* mate = actorNear(-300, 600);
  Actor* ally = actorNear(300, 400);
  ASSERT_TRUE(shooter && mate && ally);
  EXPECT_FLOAT_EQ(shooter->finalaccuracy, AI_FINAL_ACCURACY_NONE) << "never fired";

  // The rifle only the shooter carries (the others' shots make no sound).
  static WeaponDefBuilder rifle("airifle");
  rifle.fullAuto();
  BG_SetupWeaponDef(rifle.def(), nullptr, true);
  ScrString_SetText(&shooter->weapon, "airifle");
  ActorRig rig;
  for (Actor* actor : {shooter, mate, ally}) {
    ASSERT_TRUE(rig.giveBody(actor));
    std::memcpy(actor->scriptGoal.pos, actor->ent->currentOrigin, sizeof(actor->scriptGoal.pos));
    actor->scriptGoal.radius = 64.0f;
    actor->scriptGoal.height = 80.0f;
    actor->ent->spawnTime = -10000;
    actor->lookforward[0] = actor == shooter ? 1.0f : -1.0f;
  }
  Sentient_SetTeam(shooter->sentient, TEAM_AXIS);
  Sentient_SetTeam(mate->sentient, TEAM_AXIS);
  Sentient_SetTeam(ally->sentient, TEAM_ALLIES);
  // The local player stands at the origin, away from the fight and ignored.
  if (Sentient* player = Sentient_ForEntity(G_GetEntity(0))) player->ignoreme = 1;
  G_StandInReset();

  Dvar_SetBoolByName("g_ai", true);
  for (int32_t i = 0; i < 80 && G_StandInBulletShots().empty(); ++i) frame(50);
  Dvar_SetBoolByName("g_ai", false);
  frame(50);

  EXPECT_EQ(Sentient_GetEnemy(shooter->sentient), ally->ent) << "the shooter noticed the ally";
  EXPECT_EQ(shooter->stateStack[0], AI_STATE_EXPOSED);
  EXPECT_EQ(shooter->subStateStack[0], ACTOR_EXPOSED_COMBAT);
  EXPECT_GE(levelInt(SHOTS), 1) << "the combat script ran its shot";
  const auto shots = G_StandInBulletShots();
  ASSERT_FALSE(shots.empty());
  EXPECT_EQ(shots[0].shooterNum, shooter->ent->number);
  EXPECT_GT(shots[0].dir[0], 0.9f) << "toward the ally";
  EXPECT_GE(shooter->finalaccuracy, 0.0f);
  EXPECT_LE(shooter->finalaccuracy, 1.0f);
  // The teammate faces away from the ally; it knows of it from the shot.
  EXPECT_GT(Sentient_GetInfo(mate->sentient, ally->sentient)->knownTime, 0) << "gunshot_team shared the target";
  EXPECT_GE(mate->alertlevel, 2);

  // The game's other senders, with the actors not thinking (nothing but
  // the events teaches them). The player, an ally, runs behind the
  // teammate's back, its commands run by the server's own client think
  // between the frames: the footsteps of its moves reach the teammate.
  GameEntity* playerEnt = G_GetEntity(0);
  ASSERT_TRUE(playerEnt->inUse && playerEnt->client);
  Sentient* player = Sentient_ForEntity(playerEnt);
  if (!player) {
    player = Sentient_Alloc(SENTIENT_PLAYER);
    ASSERT_NE(player, nullptr);
    Sentient_Init(player, playerEnt, TEAM_ALLIES);
  }
  Sentient_SetTeam(player, TEAM_ALLIES);
  PlayerState& ps = playerEnt->client->ps;
  // A step from the teammate: every way it runs, its first steps fall
  // within the running footstep distance.
  const float runFrom[3] = {-300.0f, 700.0f, 0.0f};
  std::memcpy(ps.origin, runFrom, sizeof(runFrom));
  std::memcpy(playerEnt->currentOrigin, runFrom, sizeof(runFrom));
  ps.groundEntityNum = static_cast<uint16_t>(ENTITYNUM_WORLD);
  EXPECT_EQ(ps.bobSpeedScale, 1.0f) << "the client's begin sets the bob cycle going";
  const int32_t knownBefore = Sentient_GetInfo(mate->sentient, player)->knownTime;
  for (int32_t i = 0; i < 20; ++i) {
    UserCmd cmd{};
    cmd.serverTime = ps.commandTime + 50;
    cmd.forwardMove = 127;
    SV_ClientThinkDirect(0, cmd);
    frame(50);
  }
  const float ran[2] = {playerEnt->currentOrigin[0] - runFrom[0], playerEnt->currentOrigin[1] - runFrom[1]};
  EXPECT_GT(std::sqrt(ran[0] * ran[0] + ran[1] * ran[1]), 100.0f) << "the player ran";
  const SentientInfo* heard = Sentient_GetInfo(mate->sentient, player);
  EXPECT_GT(heard->knownTime, knownBefore) << "the teammate heard the player's steps";
  EXPECT_EQ(heard->source, 0) << "as footsteps (\"ev_footstep\")";
  EXPECT_EQ(G_FootstepEventType(EV_FOOTSTEP_SPRINT), AI_EVENT_FOOTSTEP_SPRINT);
  EXPECT_EQ(G_FootstepEventType(EV_FOOTSTEP_WALK), AI_EVENT_FOOTSTEP_WALK);
  EXPECT_EQ(G_FootstepEventType(EV_LANDING_LIGHT), -1);

  // The radius damage's blast is heard by both axis actors within the
  // explosion distance, hurt or not, and named to their scripts.
  G_StandInReset();
  const float blast[3] = {0.0f, 500.0f, 0.0f};
  G_RadiusDamage(blast, 64.0f, 100.0f, 10.0f, ally->ent, ally->ent, nullptr, 0, 0, 1.0f, 0);
  int32_t explodes = 0;
  for (const GameNotifyRecord& n : Scr_StandInNotifies())
    if (n.name == "explode" && (n.entityNum == shooter->ent->number || n.entityNum == mate->ent->number)) {
      ++explodes;
      EXPECT_EQ(n.argCount, 2u) << "the source and the point";
    }
  EXPECT_EQ(explodes, 2);

  // A live grenade the ally throws beside the teammate warns it.
  G_StandInReset();
  mate->grenadeawareness = 1.0f;
  const float beside[3] = {-260.0f, 600.0f, 8.0f};
  const float still[3] = {0.0f, 0.0f, 0.0f};
  GameEntity* grenade = G_FireGrenade(ally->ent, beside, still, 0, 0, 3000);
  ASSERT_NE(grenade, nullptr);
  bool warned = false;
  for (const GameNotifyRecord& n : Scr_StandInNotifies())
    if (n.name == "grenade danger" && n.entityNum == mate->ent->number) warned = n.argCount == 1;
  EXPECT_TRUE(warned) << "\"grenade danger\" with the grenade";
  G_FreeEntity(grenade);
}

TEST(ActorEventsStartup, AnActorNoticesItsEnemyFightsItsTeamHearsTheShotAndTheGameSendsItsEvents) {
  TestRunInStartedEngine(run);
}

}  // namespace
