// The actor's answers to the sentient services and its script move probes
// through the engine's own start-up: after Com_Init the level script of a
// writer-made level spawns an actor from its spawner; the sentient code
// then reaches the actor's enemy change, its weapon's accuracy and its move
// test through the row the game's start installed; the level script asks
// the charge probes (ground, walls and drops) and the scripted moves start
// from the actor methods.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "actor_startup_level.h"
#include "builtin_call.h"
#include "bgame/bg_weapon_fields.h"
#include "bgame/bg_weapons.h"
#include "core/common/test_env.h"
#include "game/ai/actor.h"
#include "game/ai/actor_cover_arrival.h"
#include "game/ai/actor_enemy.h"
#include "game/ai/actor_grenade_plan.h"
#include "game/ai/actor_state.h"
#include "game/ai/ai_perception.h"
#include "game/ai/sentient.h"
#include "game/g_entity.h"
#include "game/g_level.h"
#include "map_scripts_builder.h"
#include "q7sp/test_engine.h"
#include "script/scr_variable.h"
#include "script/scr_vm.h"
#include "support/bgame/weapon_def_builder.h"
#include "test_map_builder.h"

namespace {

constexpr uint32_t SPAWNED_FIELD = 4281;  // the actor the script spawned
// The probes' answers: open floor, through the wall, off the ledge with and
// without the drop check; 1 once asked.
constexpr uint32_t OPEN_FIELD = 4282;
constexpr uint32_t WALL_FIELD = 4283;
constexpr uint32_t DROP_FIELD = 4284;
constexpr uint32_t NO_DROP_CHECK_FIELD = 4285;
constexpr uint32_t PROBED_FIELD = 4286;

// Waits for "spawn_it" with the spawner and spawns from it; then for
// "probe" and asks the charge probes.
constexpr const char* LEVEL_MAIN = R"(func 619
  DeclareLocal 0
  CheckArgumentCount
  PushString "spawn_it"
  PushLevel
  WaitForNotify
  StoreOrUndefineLocal 0
  DropArguments
  LoadLocal0
  InvokeBuiltinMethod0 0x8094
  StoreLevelField 4281
  PushString "probe"
  PushLevel
  WaitForNotify
  DropArguments
  PushVectorConstant -200 150 0
  LoadLevelField 4281
  InvokeBuiltinMethod1 0x81C3
  StoreLevelField 4282
  PushVectorConstant -140 -100 0
  LoadLevelField 4281
  InvokeBuiltinMethod1 0x81C3
  StoreLevelField 4283
  PushVectorConstant 350 0 0
  PushVectorConstant 200 0 40
  LoadLevelField 4281
  InvokeBuiltinMethod2 0x81C4
  StoreLevelField 4284
  PushZero
  PushVectorConstant 350 0 0
  PushVectorConstant 200 0 40
  LoadLevelField 4281
  InvokeBuiltinMethod3 0x81C4
  StoreLevelField 4285
  PushU8 1
  StoreLevelField 4286
  ReturnNothing
)";

constexpr const char* ENTITY_TEXT =
    "{\n\"classname\" \"worldspawn\"\n}\n"
    "{\n\"classname\" \"actor_enemy_spawner\"\n\"spawnflags\" \"1\"\n\"count\" \"-1\"\n"
    "\"targetname\" \"wave\"\n\"origin\" \"-200 0 16\"\n}\n";

ScrValue levelField(uint32_t field) { return Scr_EvalFieldValue(Scr_GetVarPub().levelId, field); }

GameEntity* findSpawner() {
  for (uint32_t i = 0; i < G_GetEntityCount(); ++i) {
    GameEntity* ent = G_GetEntity(i);
    if (ent->inUse && ent->eType == ET_ACTOR_SPAWNER) return ent;
  }
  return nullptr;
}

void notifyLevel(const char* name, GameEntity* with) {
  const ScrString n = ScrString_Intern(name, 0);
  if (with) Scr_AddEntity(with);
  Scr_NotifyLevel(n, with ? 1 : 0);
  ScrString_RemoveRefToString(n);
}

int32_t levelInt(uint32_t field) {
  const ScrValue v = levelField(field);
  return v.type == VAR_INTEGER ? v.u.intValue : -1;
}

Sentient* playerSentient() {
  GameEntity* player = G_GetEntity(0);
  if (!player->inUse || !player->client) return nullptr;
  Sentient* s = Sentient_ForEntity(player);
  if (!s) {
    s = Sentient_Alloc(SENTIENT_PLAYER);
    if (s) Sentient_Init(s, player, TEAM_ALLIES);
  }
  return s;
}

void run(const TestInstallFolder& install) {
  TestLevel_LoadCommonZone(install.path());
  TestMapBuilder map;
  map.addFloor(0.0f, -512.0f, -512.0f, 512.0f, 512.0f);
  // A wall on the actor's right front, where its first side step goes.
  const float wallMin[3] = {-180.0f, -60.0f, 0.0f};
  const float wallMax[3] = {-100.0f, -30.0f, 128.0f};
  map.addBox(wallMin, wallMax);
  // A ledge 40 high to step off.
  const float ledgeMin[3] = {100.0f, -100.0f, 0.0f};
  const float ledgeMax[3] = {300.0f, 100.0f, 40.0f};
  map.addBox(ledgeMin, ledgeMax);
  map.setEntityString(ENTITY_TEXT);
  MapScriptsBuilder scripts("sp_sentient_row");
  scripts.function("maps/sp_sentient_row", "619", LEVEL_MAIN).aiType("enemy_spawner");
  TestLevelContent level;
  level.name = "sp_sentient_row";
  level.map = &map;
  level.scripts = scripts.source();
  std::string error;
  ASSERT_TRUE(ActorStartup_SpawnWithAIHeld(install.path(), level, &error)) << error;
  GameEntity* spawner = findSpawner();
  ASSERT_NE(spawner, nullptr);
  notifyLevel("spawn_it", spawner);
  for (int32_t i = 0; i < 40 && levelField(SPAWNED_FIELD).type == VAR_UNDEFINED; ++i) ActorStartup_Frame(50);
  ASSERT_NE(levelField(SPAWNED_FIELD).type, VAR_UNDEFINED) << "the script spawned the actor";
  GameEntity* ent = ActorStartup_FirstActor();
  ASSERT_NE(ent, nullptr);
  Actor* actor = ent->actor;
  ASSERT_NE(actor->sentient, nullptr);
  Sentient* player = playerSentient();
  ASSERT_NE(player, nullptr);
  GameEntity* playerEnt = player->ent;

  // The actor stands at (-200, 0), the player 60 units ahead of it.
  const float actorAt[3] = {-200.0f, 0.0f, 0.0f};
  G_SetOrigin(ent, actorAt);
  G_LinkEntity(ent);
  ActorStartup_MovePlayersTo(-140.0f, 0.0f);
  std::memset(playerEnt->client->ps.velocity, 0, sizeof(playerEnt->client->ps.velocity));

  // ---- the enemy change ----
  actor->alertlevel = 0;
  actor->providecoveringfire = 1;
  SentientInfo* info = Sentient_GetInfo(actor->sentient, player);
  info->visible = 0;
  info->lastCheckTime = G_GetTime();
  Sentient_SetEnemy(actor->sentient, playerEnt, false, false);
  EXPECT_EQ(actor->alertlevel, 2) << "a new enemy alerts";
  EXPECT_EQ(info->lastCheckTime, 0) << "an unseen new enemy is checked afresh";
  ASSERT_EQ(actor->hasLastEnemySightPos, 1) << "covering fire aims where the enemy's eye is";
  float eye[3];
  Sentient_GetEyePosition(player, eye);
  for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(actor->lastenemysightpos[k], eye[k]);

  actor->providecoveringfire = 0;
  actor->perceptionFlags[ACTOR_PERCEPTION_ENGAGED] = 1;
  Sentient_SetEnemy(actor->sentient, nullptr, false, true);
  EXPECT_EQ(Sentient_GetEnemy(actor->sentient), nullptr);
  EXPECT_FALSE(Actor_IsEngaged(actor)) << "no enemy, not engaged";
  EXPECT_EQ(actor->hasLastEnemySightPos, 0) << "the last sight went with the enemy";
  // Dropping no enemy only clears the engaged flag.
  actor->perceptionFlags[ACTOR_PERCEPTION_ENGAGED] = 1;
  actor->hasLastEnemySightPos = 1;
  Sentient_SetEnemy(actor->sentient, nullptr, false, true);
  EXPECT_FALSE(Actor_IsEngaged(actor));
  EXPECT_EQ(actor->hasLastEnemySightPos, 1);
  actor->hasLastEnemySightPos = 0;

  // ---- the weapon's accuracy ----
  EXPECT_FLOAT_EQ(Sentient_GetAccuracyAtDistance(actor->sentient, 500.0f), 0.0f) << "no weapon, no accuracy";
  EXPECT_FLOAT_EQ(Sentient_GetAccuracyAtDistance(player, 500.0f), 2.5f) << "the player's own curve";
  static WeaponDefBuilder rifle("rowrifle");
  rifle.fullAuto().accuracyGraph(0, {0.0f, 0.8f, 1.0f, 0.2f}).accuracyGraph(1, {0.0f, 0.1f, 1.0f, 0.1f});
  ASSERT_NE(BG_SetupWeaponDef(rifle.def(), nullptr, true), 0u);
  ScrString_SetText(&actor->weapon, "rowrifle");
  EXPECT_NEAR(Sentient_GetAccuracyAtDistance(actor->sentient, 2000.0f), 0.5f, 1e-5f) << "the \"AI vs AI\" graph";
  EXPECT_NEAR(Sentient_GetAccuracyAtDistance(actor->sentient, 9000.0f), 0.2f, 1e-5f) << "capped at its range";
  // Enemy selection scores with it.
  Actor_UpdateKnownPos(actor, player, 25);
  info->visible = 1;
  EXPECT_NE(Actor_GetThreatScore(actor, player, 60.0f), AI_THREAT_IGNORE);

  // ---- the move test of the side step ----
  // Heading for the player: the first side (right, into the wall) is
  // blocked, the left one is open.
  float dir[2] = {1.0f, 0.0f};
  EXPECT_TRUE(Sentient_FindSidestep(actor->sentient, playerEnt, dir));
  EXPECT_GT(dir[1], 0.3f) << "steps to the open side";
  EXPECT_GT(dir[0], 0.5f);
  // Heading +y toward the player, away from the wall: the first side
  // (right, +x) is open and taken.
  float straight[2] = {0.0f, 1.0f};
  ActorStartup_MovePlayersTo(-200.0f, 60.0f);
  EXPECT_TRUE(Sentient_FindSidestep(actor->sentient, playerEnt, straight));
  EXPECT_GT(straight[0], 0.3f);
  ScrString_SetText(&actor->weapon, "");

  // ---- the charge probes the level script asks ----
  G_SetOrigin(ent, actorAt);
  G_LinkEntity(ent);
  ActorStartup_MovePlayersTo(400.0f, 400.0f);
  notifyLevel("probe", nullptr);
  for (int32_t i = 0; i < 40 && levelInt(PROBED_FIELD) != 1; ++i) ActorStartup_Frame(50);
  ASSERT_EQ(levelInt(PROBED_FIELD), 1) << "the script asked its probes";
  EXPECT_EQ(levelInt(OPEN_FIELD), 1) << "open floor";
  EXPECT_EQ(levelInt(WALL_FIELD), 0) << "through the wall";
  EXPECT_EQ(levelInt(DROP_FIELD), 0) << "a 40-unit drop with the drop check";
  EXPECT_EQ(levelInt(NO_DROP_CHECK_FIELD), 1) << "the same walk without it";

  // ---- the scripted moves ----
  G_SetOrigin(ent, actorAt);
  G_LinkEntity(ent);
  const BuiltinArg self = BuiltinArg::Entity(ent->number);
  using namespace builtin_args;
  EXPECT_TRUE(BuiltinCallMethod(0x81E4, self, {V(-100, 0, 0), F(90), F(0), V(0, 0, 0)}).scriptError)
      << "exactly four arguments";
  EXPECT_EQ(Actor_GetArrival(actor)->stepCount, 0) << "nothing started";
  // With the two angle vectors the angles are the first's seen from the
  // second's frame.
  const BuiltinResult turned = BuiltinCallMethod(0x81E4, self, {V(-198, 0, 0), F(90), F(0), V(0, 50, 0), V(0, 20, 0)});
  ASSERT_FALSE(turned.scriptError);
  ASSERT_EQ(turned.type, VAR_VECTOR);
  EXPECT_NEAR(turned.vector[0], 0.0f, 1e-3f);
  EXPECT_NEAR(turned.vector[1], 30.0f, 1e-3f);
  EXPECT_NEAR(turned.vector[2], 0.0f, 1e-3f);
  EXPECT_EQ(Actor_GetArrival(actor)->stepCount, 1) << "two units: one frame";
  EXPECT_EQ(actor->simulatedStateStack[0], AI_STATE_COVER_ARRIVAL) << "the base state becomes the arrival";
  // The traverse arrival pushes the negotiation over it.
  const BuiltinResult traverse = BuiltinCallMethod(0x81E5, self, {V(-100, 0, 0), F(45)});
  ASSERT_FALSE(traverse.scriptError);
  EXPECT_NEAR(traverse.vector[1], 45.0f, 1e-3f);
  EXPECT_EQ(Actor_GetArrival(actor)->stepCount, ACTOR_ARRIVAL_STEPS) << "100 units: over 15 frames";
  EXPECT_EQ(actor->simulatedStateLevel, 1u);
  EXPECT_EQ(actor->simulatedStateStack[1], AI_STATE_NEGOTIATION);
  // While a state is pushed the cover arrival starts nothing.
  EXPECT_EQ(BuiltinCallMethod(0x81E4, self, {V(-150, 0, 0), F(0)}).type, VAR_UNDEFINED);

  // ---- the projectile throw check of the launch methods ----
  ent->weapon = 0;
  EXPECT_TRUE(BuiltinCallMethod(0x81D2, self, {V(0, 0, 64), V(-200, 300, 0)}).scriptError) << "no weapon";
  static WeaponDefBuilder dud("rowdud");
  dud.single();
  ent->weapon = BG_SetupWeaponDef(dud.def(), nullptr, true);
  EXPECT_TRUE(BuiltinCallMethod(0x81D2, self, {V(0, 0, 64), V(-200, 300, 0)}).scriptError) << "no projectile speed";
  static WeaponDefBuilder launcher("rowlauncher");
  launcher.single().set<int32_t>(WEAPON_FIELD_PROJECTILE_SPEED, 600);
  ent->weapon = BG_SetupWeaponDef(launcher.def(), nullptr, true);
  ASSERT_NE(ent->weapon, 0u);
  const BuiltinResult launch = BuiltinCallMethod(0x81D2, self, {V(0, 0, 64), V(-200, 300, 0)});
  ASSERT_FALSE(launch.scriptError);
  ASSERT_EQ(launch.type, VAR_VECTOR) << "300 units away at 600 a second";
  const float* v = launch.vector;
  EXPECT_NEAR(std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]), 600.0f, 1.0f) << "at the weapon's speed";
  EXPECT_GT(v[1], 0.0f);
  const ActorGrenadePlan* plan = Actor_GetGrenadePlan(actor);
  ASSERT_NE(plan, nullptr);
  EXPECT_EQ(plan->throwPossible, 1);
  EXPECT_NEAR(plan->origin[2], 64.0f, 1e-3f) << "from the origin raised by the offset";
  EXPECT_EQ(BuiltinCallMethod(0x81D2, self, {V(0, 0, 64), V(-200, 5000, 0)}).type, VAR_UNDEFINED) << "out of reach";
  EXPECT_EQ(plan->throwPossible, 0);
  ent->weapon = 0;
}

TEST(ActorSentientRowStartup, TheSentientServicesReachTheActorsEnemyChangeAccuracyAndMoveTest) {
  TestRunInStartedEngine(run);
}

}  // namespace
