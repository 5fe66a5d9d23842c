// The single-player entity methods, queries and level records called by id
// as a running script calls them, over actors of several teams and species:
// the team and species filters of the actor lists, the spawner lists, the
// predicates on values that are no entity, saved dvars, health and kills,
// turret modes, flag bits and the twelve match-data integers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "actor_test_env.h"
#include "anim/dobj.h"
#include "anim/dobj_pool.h"
#include "bgame/bg_trajectory.h"
#include "builtin_call.h"
#include "core/commands/key_commands.h"
#include "core/dvars/dvar.h"
#include "core/math/math_pack.h"
#include "game/ai/sentient.h"
#include "game/builtins/gscr_shared.h"
#include "game/builtins/gscr_sp.h"
#include "game/builtins/scr_builtins.h"
#include "game/g_entity.h"
#include "game/g_level.h"
#include "game/g_player_script.h"
#include "game/g_public.h"
#include "game/g_turret.h"
#include "online/live_match_recording.h"
#include "online/live_storage.h"
#include "script/scr_stack.h"
#include "script/scr_stringlist.h"
#include "script/scr_variable.h"
#include "script/scr_vm.h"
#include "sound/snd_public.h"

namespace {

using A = BuiltinArg;
using namespace builtin_args;
// Calls entity methods and level functions by number over actors and plain entities, then checks
// both the script result and the game state they leave. The fixture builds the script system first
// and registers the builtins into it; call() runs a function, on() a method with a self entity,
// and both report a stack fault as a failure but pass a script error on in the result. Many tests
// run a table in which a negative or NaN expectation marks a refusal, after which the state must
// be as it was. Clients and turret records are locals attached by pointer, so tests detach them at
// the end.
A E(const GameEntity* ent) { return A::Entity(ent->number); }

// A name without a value is one more than the name before it: GET_DVAR_INT_VALUE is 0xD1 and
// GET_AI_COUNT 0xD5, so a name put in between would shift those after it. The ids from 0x8000 up
// are called on an entity, the lower ones as plain functions.
enum : uint32_t {
  NOTIFY_ON_COMMAND_FOR_ALL = 0xE, NOTIFY_ON_COMMAND_FOR_ALL_REMOVE = 0x28B, SET_FLAGS2_BIT20 = 0x8459,
  KEYS_OF_ARRAY = 0x5, IS_AI = 0xCC, HAS_DAMAGE_PROTECTION = 0xCF, GET_DVAR_VALUE = 0xD0, GET_DVAR_INT_VALUE,
  GET_DVAR_FLOAT_VALUE, SET_SAVED_DVAR, GET_FREE_AI_COUNT, GET_AI_COUNT, GET_AI_ARRAY_NO_DOGS, GET_AI_ARRAY,
  GET_SPAWNER_ARRAY, GET_SPAWNER_TEAM_ARRAY = 0xDA, IS_ALIVE = 0x19D, IS_SPAWNER, IS_PLAYER = 0x1A9,
  TIME_SINCE_LEVEL_START = 0x213, SET_DAMAGE_PROTECTION_FLAG2 = 0x250, SHOW_CHALLENGE_MESSAGE = 0x2AF,
  SET_SLAVE_FADE_TIME = 0x2BD, SET_MATCH_DATA_INTS = 0x2B8, GET_MATCH_DATA_INTS,
  START_RAGDOLL = 0x8023, SET_TURRET_USABLE = 0x802F, GET_ENTITY_NUMBER = 0x8039, LAUNCH_WITH_GRAVITY = 0x803A,
  SET_SPAWNER_TEAM = 0x8040, SET_NORMAL_HEALTH = 0x8050, KILL = 0x8052, SHOW, HIDE, SHOW_TO_PLAYER,
  HIDE_FROM_PLAYER, SET_TURRET_MODE = 0x8065, GET_TURRET_MODE, SET_TURRET_FLAG18, CLEAR_FLAG26 = 0x8076,
  SET_FLAG26, IS_FLAG26_CLEAR, GET_NORMAL_HEALTH = 0x807B, SET_FLAGS2_BIT15 = 0x8090,
  SET_RENDER_HINT_FLAG = 0x840F, START_PHYSICS = 0x8454, STOP_PHYSICS, SET_HINT_POINT = 0x847B, CLEAR_HINT_POINT,
  SET_DETECTION_STATE = 0x84ED,
  GET_WEAPON_DEF_MODEL = 0xDB, SET_DOPPLER_PRESET = 0x233, SET_REPEAT_EFFECT_PARAMS = 0x2B5,
  GET_LIGHT_FOV_INNER = 0x801E, GET_LIGHT_FOV_OUTER, SET_LIGHT_FOV_RANGE, GET_LIGHT_PERCENT, SET_LIGHT_PERCENT,
  START_RAGDOLL_FROM_IMPACT = 0x8024, SET_ENTITY_STRINGS = 0x803F, GET_LIGHT_RADIUS = 0x8045, SET_LIGHT_RADIUS,
  SET_HINT_FADE = 0x83A7, CLEAR_HINT_DIRECTION = 0x83AC, SET_PLAYER_PUSH = 0x83D7, SET_RENDER_FLAG = 0x83E9,
  SET_OTHER_ENTITY = 0x83EF, GET_LIGHT_SHADOW_STATE = 0x8497, SET_LIGHT_SHADOW_STATE,
  SET_HINT_DIRECTION = 0x83AB, SET_TRACKED_ENTITY = 0x83E8, CHECK_ACTOR_LEVEL = 0x8410, CHECK_ACTOR_RECENT_TIME,
  GET_TRACKED_ENTITIES = 0x2, GET_WEAPON_DEF_VALUE = 0x209, RECORD_PLAYER_EVENT = 0x2D2,
};

class SpBuiltinsTest : public ActorTest {
 protected:
  void SetUp() override {
    ActorTest::SetUp();
    Scr_InitVariables();
    Scr_Init();
    // The builtin tables are emptied before they are filled, so each test starts with only what is
    // registered below.
    Scr_ClearBuiltins();
    for (uint32_t c = 0; c < SCR_CLASS_COUNT; ++c) Scr_AllocClassArrays(c);
    Scr_InitSystem();
    GScr_RegisterBuiltinFunctions();
    GScr_RegisterBuiltinMethods();
    // The match-data integers are no part of the script system and outlive it, so they are cleared
    // by hand here and in TearDown.
    GScr_ClearMatchDataInts();
  }
  void TearDown() override {
    // The script objects of entities 0 to 63 are released first, while the variables and class
    // arrays they belong to still exist.
    for (uint32_t n = 0; n < 64; ++n) Scr_FreeEntityNum(n, 0);
    Scr_FreeGameVariables();
    for (uint32_t c = 0; c < SCR_CLASS_COUNT; ++c) Scr_FreeClassArrays(c);
    Scr_FreeDeadEntities();
    Scr_ClearBuiltins();
    Scr_Shutdown();
    GScr_ClearMatchDataInts();
    ActorTest::TearDown();
  }
  // A script error is no failure here: it stays in the result, so a test can expect it.
  static BuiltinResult call(uint32_t id, const std::vector<A>& args = {}) {
    BuiltinResult r = BuiltinCall(id, args);
    EXPECT_EQ(r.stackFault, "") << std::hex << id;
    return r;
  }
  static BuiltinResult on(const GameEntity* self, uint32_t id, const std::vector<A>& args = {}) {
    BuiltinResult r = BuiltinCallMethod(id, E(self), args);
    EXPECT_EQ(r.stackFault, "") << std::hex << id;
    return r;
  }
  // Keeps the order of the returned array, because tests compare it with slot order or list order
  // and not only with its members.
  static std::vector<uint32_t> entnums(const BuiltinResult& r) {
    std::vector<uint32_t> out;
    for (const BuiltinResult& e : r.elements) out.push_back(e.entnum);
    return out;
  }
  // Gives null after reporting the failure when the rig has no actor to spawn, so the entity
  // should be asserted before its fields are used.
  GameEntity* actor(int32_t species, int32_t team) {
    Actor* a = rig().spawn(species, team);
    EXPECT_NE(a, nullptr);
    return a ? a->ent : nullptr;
  }
  // A plain entity in use of the given type.
  static GameEntity* entity(uint8_t type) {
    // Only the type is set. Health, client and turret stay as the spawn left them, and a test adds
    // what it needs.
    GameEntity* ent = G_Spawn();
    ent->eType = type;
    return ent;
  }
};

TEST_F(SpBuiltinsTest, TheActorListsFilterByTeamMaskAndSpecies) {
  // Five actors in slot order: three of the axis, one of them a dog, one ally, and a civilian of
  // team three. The expected numbers below follow from this mix.
  GameEntity* axisA = actor(AI_SPECIES_HUMAN, TEAM_AXIS);
  GameEntity* axisDog = actor(AI_SPECIES_DOG, TEAM_AXIS);
  GameEntity* ally = actor(AI_SPECIES_HUMAN, TEAM_ALLIES);
  GameEntity* third = actor(AI_SPECIES_CIVILIAN, TEAM_THREE);
  GameEntity* axisB = actor(AI_SPECIES_HUMAN, TEAM_AXIS);
  ASSERT_TRUE(axisA && axisDog && ally && third && axisB);

  struct Case {
    std::vector<A> args;
    int32_t count;  // -1: a script error
  };
  // The first argument is the team and the second the species. "all" as species filters nothing,
  // so the axis keeps its 3. team3 with human gives 0, since its only member is a civilian. An
  // unknown team or species is an error and not an empty list.
  const Case cases[] = {
      {{}, 5},
      {{S("all")}, 5},
      {{S("axis")}, 3},
      {{S("bad_guys")}, 4},  // teams 1 and 3
      {{S("axis"), S("dog")}, 1},
      {{S("axis"), S("all")}, 3},
      {{S("allies"), S("human")}, 1},
      {{S("team3"), S("human")}, 0},
      {{S("axis"), S("robot")}, -1},
      {{S("nobody")}, -1},
  };
  for (const Case& c : cases) {
    const std::string what = c.args.empty() ? "()" : c.args[0].text + (c.args.size() > 1 ? "," + c.args[1].text : "");
    // Both functions run through the same cases, so they must agree on the filter as well as on
    // what they refuse.
    const BuiltinResult count = call(GET_AI_COUNT, c.args);
    const BuiltinResult array = call(GET_AI_ARRAY, c.args);
    if (c.count < 0) {
      EXPECT_TRUE(count.scriptError) << what;
      EXPECT_TRUE(array.scriptError) << what;
      continue;
    }
    ASSERT_FALSE(count.scriptError) << what;
    EXPECT_EQ(count.intValue, c.count) << what;
    EXPECT_EQ(int32_t(array.elements.size()), c.count) << what;
  }
  // Slot order, the dog among them.
  EXPECT_EQ(entnums(call(GET_AI_ARRAY, {S("axis")})),
            (std::vector<uint32_t>{axisA->number, axisDog->number, axisB->number}));
  // This function reads each argument as a team, so axis and allies add up: two axis humans and
  // the ally, without the dog.
  EXPECT_EQ(entnums(call(GET_AI_ARRAY_NO_DOGS, {S("axis"), S("allies")})),
            (std::vector<uint32_t>{axisA->number, ally->number, axisB->number}));
  EXPECT_EQ(call(GET_AI_ARRAY_NO_DOGS).elements.size(), 4u) << "no team: all of them but the dog";
  EXPECT_EQ(call(GET_FREE_AI_COUNT).intValue, ACTOR_MAX_COUNT - 5);
}

TEST_F(SpBuiltinsTest, SpawnerListsTakeTheirArgumentsAndTheSpawnersTeams) {
  GameEntity* first = entity(ET_ACTOR_SPAWNER);
  // A mover between the two spawners, which the lists must skip.
  entity(ET_SCRIPTMOVER);
  GameEntity* second = entity(ET_ACTOR_SPAWNER);
  EXPECT_EQ(entnums(call(GET_SPAWNER_ARRAY)), (std::vector<uint32_t>{first->number, second->number}));
  // The plain list takes no argument, while the team list below needs at least one.
  EXPECT_TRUE(call(GET_SPAWNER_ARRAY, {I(1)}).scriptError);
  EXPECT_TRUE(call(GET_SPAWNER_TEAM_ARRAY).scriptError) << "a team is needed";

  EXPECT_FALSE(on(first, SET_SPAWNER_TEAM, {S("axis")}).scriptError);
  EXPECT_FALSE(on(second, SET_SPAWNER_TEAM, {S("allies")}).scriptError);
  EXPECT_TRUE(on(first, SET_SPAWNER_TEAM, {S("martians")}).scriptError);
  EXPECT_EQ(first->spawnerTeam, TEAM_AXIS) << "a bad name keeps the team";
  // The mover was made right after the first spawner, so it has the next number.
  EXPECT_TRUE(on(G_GetEntity(first->number + 1), SET_SPAWNER_TEAM, {S("axis")}).scriptError) << "no spawner";
  EXPECT_EQ(entnums(call(GET_SPAWNER_TEAM_ARRAY, {S("allies")})), std::vector<uint32_t>{second->number});
  // Several teams add up, and the result stays in entity order.
  EXPECT_EQ(entnums(call(GET_SPAWNER_TEAM_ARRAY, {S("axis"), S("allies")})),
            (std::vector<uint32_t>{first->number, second->number}));
  EXPECT_EQ(call(GET_SPAWNER_TEAM_ARRAY, {S("all")}).elements.size(), 2u);
}

TEST_F(SpBuiltinsTest, PredicatesAnswerEveryValueWithoutAScriptError) {
  GameEntity* ai = actor(AI_SPECIES_HUMAN, TEAM_AXIS);
  GameEntity* dead = entity(ET_SCRIPTMOVER);
  GameEntity* living = entity(ET_SCRIPTMOVER);
  living->health = 1;
  living->flags2 = FL2_DAMAGE_PROTECTION_A;
  // A vehicle spawner, where the test of the lists uses actor spawners: the predicate must accept
  // this type too.
  GameEntity* spawner = entity(ET_VEHICLE_SPAWNER);
  GameEntity* player = entity(ET_PLAYER);
  GameClient client{};
  player->client = &client;
  struct Case {
    const char* what;
    A value;
    int32_t alive, isSpawner, isPlayer, isAI, protectedFlag;
  };
  // Alive depends on health and not on type: the mover at 1 health answers 1, while the spawner
  // and the player, who were given no health, answer 0. A value that is no entity answers 0 to all
  // five questions.
  const Case cases[] = {
      {"an integer", I(7), 0, 0, 0, 0, 0},
      {"a string", S("guy"), 0, 0, 0, 0, 0},
      {"undefined", A::Undefined(), 0, 0, 0, 0, 0},
      {"an actor", E(ai), 1, 0, 0, 1, 0},
      {"an entity at 0 health", E(dead), 0, 0, 0, 0, 0},
      {"a protected entity at 1 health", E(living), 1, 0, 0, 0, 1},
      {"a vehicle spawner", E(spawner), 0, 1, 0, 0, 0},
      {"a player", E(player), 0, 0, 1, 0, 0},
  };
  for (const Case& c : cases) {
    const std::pair<uint32_t, int32_t> checks[] = {
        {IS_ALIVE, c.alive}, {IS_SPAWNER, c.isSpawner}, {IS_PLAYER, c.isPlayer},
        {IS_AI, c.isAI}, {HAS_DAMAGE_PROTECTION, c.protectedFlag}};
    for (const auto& [id, expected] : checks) {
      const BuiltinResult r = call(id, {c.value});
      EXPECT_FALSE(r.scriptError) << c.what << " " << std::hex << id;
      // The answer has to be an integer even when it is 0, so an undefined result does not pass
      // for a no.
      EXPECT_EQ(r.type, VAR_INTEGER) << c.what;
      EXPECT_EQ(r.intValue, expected) << c.what << " " << std::hex << id;
    }
  }
  // This function sets another bit than the one the protected entity above carries.
  // HAS_DAMAGE_PROTECTION answers 1 for either of them.
  EXPECT_FALSE(call(SET_DAMAGE_PROTECTION_FLAG2, {E(dead), I(1)}).scriptError);
  EXPECT_EQ(dead->flags2, FL2_DAMAGE_PROTECTION_B);
  EXPECT_EQ(call(HAS_DAMAGE_PROTECTION, {E(dead)}).intValue, 1);
  EXPECT_FALSE(call(SET_DAMAGE_PROTECTION_FLAG2, {I(3), I(1)}).scriptError) << "nothing for a non-entity";
  EXPECT_FALSE(call(SET_DAMAGE_PROTECTION_FLAG2, {E(dead), I(0)}).scriptError);
  EXPECT_EQ(dead->flags2, 0u);
  player->client = nullptr;
}

TEST_F(SpBuiltinsTest, SavedDvarsTakeSingleQuotesAndOnlyDvarsKeptWithSaves) {
  // Only the first dvar has the flag that keeps it with saves, and that flag decides whether the
  // script function may set it.
  Dvar_RegisterString("s81_saved", "", DVAR_SAVEGAME);
  Dvar_RegisterString("s81_plain", "keep", 0);
  // The double quotes in the value are stored as single ones, and both ways of reading the dvar
  // show the changed text.
  EXPECT_FALSE(call(SET_SAVED_DVAR, {S("s81_saved"), S("say \"hi\" now")}).scriptError);
  EXPECT_STREQ(Dvar_GetValueStringByName("s81_saved"), "say 'hi' now");
  EXPECT_EQ(call(GET_DVAR_VALUE, {S("s81_saved")}).text, "say 'hi' now");
  EXPECT_TRUE(call(SET_SAVED_DVAR, {S("s81_plain"), S("changed")}).scriptError) << "no flag 0x40";
  EXPECT_STREQ(Dvar_GetValueStringByName("s81_plain"), "keep");
  EXPECT_TRUE(call(SET_SAVED_DVAR, {S("s81_missing"), S("1")}).scriptError);
  // A name with a space and a semicolon is no valid dvar name and is refused like the missing one.
  EXPECT_TRUE(call(SET_SAVED_DVAR, {S("bad name;quit"), S("1")}).scriptError);
  EXPECT_EQ(Dvar_FindVar("s81_missing"), nullptr) << "a failed set makes no dvar";

  // The readers: no such dvar reads as empty, 0 and 0.
  EXPECT_FALSE(call(SET_SAVED_DVAR, {S("s81_saved"), I(42)}).scriptError);
  EXPECT_EQ(call(GET_DVAR_INT_VALUE, {S("s81_saved")}).intValue, 42);
  EXPECT_FLOAT_EQ(call(GET_DVAR_FLOAT_VALUE, {S("s81_saved")}).floatValue, 42.0f);
  EXPECT_EQ(call(GET_DVAR_VALUE, {S("s81_missing")}).text, "");
  EXPECT_EQ(call(GET_DVAR_INT_VALUE, {S("s81_missing")}).intValue, 0);
}

TEST_F(SpBuiltinsTest, NormalHealthRoundsToAtLeastOneAndRefusesNothingLeft) {
  GameEntity* ent = entity(ET_SCRIPTMOVER);
  ent->maxhealth = 100;
  ent->health = 100;
  struct Case {
    float fraction;
    int32_t health;  // -1: a script error that keeps 77
  };
  // The share is taken of maxhealth 100, rounded, and kept between 1 and the maximum: 0.001 gives
  // 0.1 and is raised to 1, 0.335 gives 33.5 and becomes 34, 2.0 stops at 100. A share of 0 or
  // less is refused, so this method cannot be used to kill.
  const Case cases[] = {{0.0f, -1}, {-0.5f, -1}, {0.001f, 1}, {0.5f, 50}, {0.335f, 34}, {2.0f, 100}};
  for (const Case& c : cases) {
    // 77 is none of the expected results, so a refused call that wrote a health would show.
    ent->health = 77;
    const BuiltinResult r = on(ent, SET_NORMAL_HEALTH, {F(c.fraction)});
    EXPECT_EQ(r.scriptError, c.health < 0) << c.fraction;
    EXPECT_EQ(ent->health, c.health < 0 ? 77 : c.health) << c.fraction;
  }
  ent->health = 25;
  EXPECT_FLOAT_EQ(on(ent, GET_NORMAL_HEALTH).floatValue, 0.25f);
  // Without a maximum the setter is refused, while the getter still answers and gives 0 where
  // there is nothing to divide by.
  ent->maxhealth = 0;
  EXPECT_TRUE(on(ent, SET_NORMAL_HEALTH, {F(0.5f)}).scriptError) << "no maximum to take a share of";
  EXPECT_FLOAT_EQ(on(ent, GET_NORMAL_HEALTH).floatValue, 0.0f);
}

TEST_F(SpBuiltinsTest, KillMarksTheDeadWithoutDamageAndKillsTheLiving) {
  GameEntity* dead = entity(ET_SCRIPTMOVER);
  // Damage is allowed on this entity, so a health that stays at 0 shows that none was dealt, not
  // that it was refused.
  dead->takeDamage = 1;
  dead->health = 0;
  EXPECT_FALSE(on(dead, KILL).scriptError);
  EXPECT_EQ(dead->killed, 1);
  EXPECT_EQ(dead->health, 0) << "no damage dealt to the dead";

  GameEntity* living = entity(ET_SCRIPTMOVER);
  living->takeDamage = 1;
  living->health = 40;
  GameEntity* attacker = entity(ET_SCRIPTMOVER);
  // The point and the attacker are optional: the call on the dead entity above gave neither.
  EXPECT_FALSE(on(living, KILL, {A::Vector(0, 0, 0), E(attacker)}).scriptError);
  EXPECT_EQ(living->killed, 1);
  // The damage may take the health below zero, so the check is for less than 1 and not for 0.
  EXPECT_LT(living->health, 1);

  GameEntity* sturdy = entity(ET_SCRIPTMOVER);
  sturdy->health = 40;  // takes no damage: the damage code refuses
  EXPECT_TRUE(on(sturdy, KILL).scriptError);
  EXPECT_EQ(sturdy->health, 40);
  EXPECT_TRUE(on(sturdy, KILL, {A::Vector(0, 0, 0), E(attacker), E(attacker), I(1)}).scriptError) << "four";
}

TEST_F(SpBuiltinsTest, TurretModesReadBackByTheirBitsAndUsabilityClearsTheUser) {
  GameEntity* turret = entity(ET_TURRET);
  TurretInfo info{};
  // The record starts with all mode bits set, so a setter that only adds bits would read back the
  // wrong mode. The lock bit lies outside the mask and must survive each change.
  info.flags = TURRET_FLAG_TARGET_LOCKED | TURRET_MODE_MASK;
  turret->turret = &info;
  G_SetTime(4000);
  // The name that is set and the name that is read back. They differ for sentry_manual, which
  // reads as manual.
  const std::pair<const char*, const char*> modes[] = {
      {"manual", "manual"},         {"manual_ai", "manual_ai"}, {"auto_nonai", "auto_nonai"},
      {"auto_ai", "auto_ai"},       {"sentry", "sentry"},       {"sentry_offline", "sentry_offline"},
      {"sentry_manual", "manual"},
  };
  for (const auto& [set, read] : modes) {
    EXPECT_FALSE(on(turret, SET_TURRET_MODE, {S(set)}).scriptError) << set;
    EXPECT_EQ(on(turret, GET_TURRET_MODE).text, read) << set;
    EXPECT_TRUE(info.flags & TURRET_FLAG_TARGET_LOCKED) << "bits outside the mode stay";
  }
  // An accepted change of mode stamps the record with the level time set above.
  EXPECT_EQ(info.modeChangeTime, 4000);
  EXPECT_TRUE(on(turret, SET_TURRET_MODE, {S("berserk")}).scriptError);
  EXPECT_EQ(on(turret, GET_TURRET_MODE).text, "manual") << "a bad name changes nothing";

  // With an owner and the user bit in place, making the turret unusable must take away both, so
  // nobody is left on a turret that cannot be used.
  turret->turretOwner = 3;
  info.flags |= TURRET_FLAG_USER_BIT;
  EXPECT_FALSE(on(turret, SET_TURRET_USABLE, {I(0)}).scriptError);
  EXPECT_EQ(turret->turretOwner, 0);
  EXPECT_EQ(info.flags & (TURRET_FLAG_UNUSABLE | TURRET_FLAG_USER_BIT), TURRET_FLAG_UNUSABLE);
  // Making it usable again clears the unusable bit; an owner is not brought back.
  EXPECT_FALSE(on(turret, SET_TURRET_USABLE, {I(1)}).scriptError);
  EXPECT_EQ(info.flags & TURRET_FLAG_UNUSABLE, 0u);

  GameEntity* plain = entity(ET_SCRIPTMOVER);
  EXPECT_TRUE(on(plain, SET_TURRET_MODE, {S("manual")}).scriptError) << "no turret record";
  EXPECT_TRUE(on(plain, GET_TURRET_MODE).scriptError);
  turret->turret = nullptr;
}

TEST_F(SpBuiltinsTest, VisibilityAndFlagBitsGoToTheirWords) {
  GameEntity* ent = entity(ET_SCRIPTMOVER);
  GameEntity* player = entity(ET_PLAYER);
  GameClient client{};
  player->client = &client;
  EXPECT_FALSE(on(ent, HIDE).scriptError);
  EXPECT_EQ(ent->eFlags, EF_HIDDEN);
  // Showing the entity to a player clears the same bit of its eFlags that HIDE has set.
  EXPECT_FALSE(on(ent, SHOW_TO_PLAYER, {E(player)}).scriptError);
  EXPECT_EQ(ent->eFlags, 0u);
  // The argument must be a player: the entity itself is refused and stays visible.
  EXPECT_TRUE(on(ent, HIDE_FROM_PLAYER, {E(ent)}).scriptError) << "not a player";
  EXPECT_EQ(ent->eFlags, 0u);

  // Bit 26: the player's second flag word, another entity's own.
  EXPECT_FALSE(on(player, SET_FLAG26).scriptError);
  EXPECT_EQ(client.ps.otherFlags & EF_SCRIPT_BIT26, EF_SCRIPT_BIT26);
  EXPECT_EQ(player->eFlags & EF_SCRIPT_BIT26, 0u);
  // The query asks whether the bit is clear, so 0 means that it is set. For a player it has to
  // read ps.otherFlags, the word the setter wrote, because his eFlags do not have the bit.
  EXPECT_EQ(on(player, IS_FLAG26_CLEAR).intValue, 0);
  EXPECT_FALSE(on(ent, SET_FLAG26).scriptError);
  EXPECT_EQ(ent->eFlags, EF_SCRIPT_BIT26);
  EXPECT_FALSE(on(ent, CLEAR_FLAG26).scriptError);
  EXPECT_EQ(on(ent, IS_FLAG26_CLEAR).intValue, 1);

  EXPECT_TRUE(on(ent, SET_FLAGS2_BIT15, {I(1)}).scriptError) << "not a player, vehicle or actor";
  // This bit goes to flags2 of the entity even for a player, unlike bit 26.
  EXPECT_FALSE(on(player, SET_FLAGS2_BIT15, {I(1)}).scriptError);
  EXPECT_EQ(player->flags2, FL2_SCRIPT_BIT15);
  EXPECT_EQ(on(ent, GET_ENTITY_NUMBER).intValue, int32_t(ent->number));
  player->client = nullptr;
}

TEST_F(SpBuiltinsTest, MatchDataIntsTakeExactlyTwelveAndOutliveAClearButNotASend) {
  std::vector<A> twelve;
  // The values are 100 to 111, so each one tells its index and the last is 111.
  for (int32_t i = 0; i < MATCH_DATA_INT_COUNT; ++i) twelve.push_back(I(100 + i));
  std::vector<A> eleven(twelve.begin(), twelve.end() - 1);
  std::vector<A> thirteen = twelve;
  thirteen.push_back(I(1));
  std::vector<A> withFloat = twelve;
  // Twelve values of which only the last is no integer. The list is refused as a whole, so the
  // eleven good ones before it may not be stored either.
  withFloat[11] = F(1.5f);
  for (const std::vector<A>* bad : {&eleven, &thirteen, &withFloat}) {
    EXPECT_TRUE(call(SET_MATCH_DATA_INTS, *bad).scriptError) << bad->size();
    for (int32_t i = 0; i < MATCH_DATA_INT_COUNT; ++i) EXPECT_EQ(GScr_GetMatchDataInt(i), 0) << "nothing stored";
  }
  ASSERT_FALSE(call(SET_MATCH_DATA_INTS, twelve).scriptError);
  const BuiltinResult got = call(GET_MATCH_DATA_INTS);
  // Asserted, because the loop below indexes all twelve elements.
  ASSERT_EQ(got.elements.size(), 12u);
  for (int32_t i = 0; i < MATCH_DATA_INT_COUNT; ++i) EXPECT_EQ(got.elements[size_t(i)].intValue, 100 + i);
  EXPECT_TRUE(call(GET_MATCH_DATA_INTS, {I(0)}).scriptError);
  MatchData_Clear();
  EXPECT_EQ(GScr_GetMatchDataInt(11), 111) << "a clear of the match data keeps them";
}

TEST_F(SpBuiltinsTest, SlaveFadeClampsAndChallengeMessagesCycleTheChyronNotifies) {
  Dvar_RegisterInt("snd_slaveFadeTime", SND_SLAVE_FADE_DEFAULT_MS, 0, SND_SLAVE_FADE_MAX_MS, 0);
  // Given and stored: 10000 comes down to the limit of 5000, -5 goes up to 0, and neither is a
  // script error.
  const std::pair<int32_t, int32_t> fades[] = {{10000, 5000}, {-5, 0}, {250, 250}};
  for (const auto& [given, stored] : fades) {
    EXPECT_FALSE(call(SET_SLAVE_FADE_TIME, {I(given)}).scriptError) << given;
    EXPECT_EQ(SND_GetSlaveFadeTime(), stored) << given;
  }
  // Without an argument the time goes back to the default and does not keep the last value.
  EXPECT_FALSE(call(SET_SLAVE_FADE_TIME).scriptError);
  EXPECT_EQ(SND_GetSlaveFadeTime(), SND_SLAVE_FADE_DEFAULT_MS);
  EXPECT_TRUE(call(SET_SLAVE_FADE_TIME, {I(1), I(2)}).scriptError);

  // The counter keeps its value between tests, so the expectation starts from what is found. It
  // runs modulo 3: from 1 the three messages give 2, 0 and 1.
  const int32_t before = GScr_GetChyronCounter();
  for (int32_t i = 1; i <= 3; ++i) {
    EXPECT_FALSE(call(SHOW_CHALLENGE_MESSAGE, {A::IString("CHALLENGE_DONE")}).scriptError);
    EXPECT_EQ(GScr_GetChyronCounter(), (before + i) % 3);
  }
}

TEST_F(SpBuiltinsTest, DetectionStatesAndHintPointsLiveInTheSkeletalObject) {
  GameEntity* ent = actor(AI_SPECIES_HUMAN, TEAM_AXIS);
  GameEntity* bodiless = entity(ET_SCRIPTMOVER);
  ASSERT_TRUE(ent && rig().giveBody(ent->actor));
  DObj* obj = Com_GetServerDObjForEnt(ent);
  ASSERT_NE(obj, nullptr);
  // The other bits of the flag byte as they were before the first change. Setting a state must
  // leave them alone.
  const uint8_t others = obj->flags & ~DOBJ_DETECTION_FLAGS;
  // Each state clears the other two bits first.
  const std::pair<const char*, uint8_t> states[] = {
      {"enhanceable", DOBJ_FLAG_ENHANCEABLE}, {"detected", DOBJ_FLAG_DETECTED},
      {"detectable", DOBJ_FLAG_DETECTABLE},   {"disable", 0},
  };
  for (const auto& [name, bits] : states) {
    EXPECT_FALSE(on(ent, SET_DETECTION_STATE, {S(name)}).scriptError) << name;
    EXPECT_EQ(obj->flags & DOBJ_DETECTION_FLAGS, bits) << name;
    EXPECT_EQ(obj->flags & ~DOBJ_DETECTION_FLAGS, others) << name;
  }
  // Sets a state that is not 0, so that a refusal below which cleared or changed the bits would
  // show.
  EXPECT_FALSE(on(ent, SET_DETECTION_STATE, {S("enhanceable")}).scriptError);
  EXPECT_TRUE(on(ent, SET_DETECTION_STATE, {S("hidden")}).scriptError);
  EXPECT_TRUE(on(ent, SET_DETECTION_STATE, {S("detected"), I(1)}).scriptError) << "exactly one argument";
  EXPECT_EQ(obj->flags & DOBJ_DETECTION_FLAGS, DOBJ_FLAG_ENHANCEABLE) << "refusals change nothing";
  EXPECT_TRUE(on(bodiless, SET_DETECTION_STATE, {S("detected")}).scriptError) << "no skeletal object";

  // The point is kept in the lighting origin of the skeletal object, together with a mark that one
  // is set. Clearing takes the mark away.
  EXPECT_FALSE(on(ent, SET_HINT_POINT, {A::Vector(1, 2, 3)}).scriptError);
  EXPECT_EQ(obj->hasLightingOrigin, 1);
  EXPECT_FLOAT_EQ(obj->lightingOrigin[2], 3.0f);
  EXPECT_TRUE(on(ent, CLEAR_HINT_POINT, {I(0)}).scriptError) << "no arguments";
  EXPECT_FALSE(on(ent, CLEAR_HINT_POINT).scriptError);
  EXPECT_EQ(obj->hasLightingOrigin, 0);
  // This flag is stored in the entity's eFlags, yet the method still asks for a skeletal object:
  // the mover without one is refused.
  EXPECT_FALSE(on(ent, SET_RENDER_HINT_FLAG, {I(1)}).scriptError);
  EXPECT_EQ(ent->eFlags & EF_RENDER_HINT, EF_RENDER_HINT);
  EXPECT_TRUE(on(bodiless, SET_RENDER_HINT_FLAG, {I(1)}).scriptError);
}

TEST_F(SpBuiltinsTest, PhysicsStartsOnlyOnceAndAModelWithoutPresetOnlyTakesTheFlag) {
  GameEntity* ent = entity(ET_SCRIPTMOVER);
  ent->contents = 1;
  EXPECT_FALSE(on(ent, START_PHYSICS).scriptError);
  EXPECT_EQ(ent->eFlags, EF_PHYSICS_SIMULATED);
  EXPECT_EQ(ent->physicsKind, 0) << "no preset: nothing simulates it";
  EXPECT_FALSE(on(ent, STOP_PHYSICS).scriptError);
  EXPECT_EQ(ent->eFlags, EF_PHYSICS_SIMULATED) << "stop acts only on a simulated entity";
  // The simulated state is set by hand, because the start above only set the flag and simulated
  // nothing.
  ent->physicsKind = PHYSICS_KIND_SIMULATED;
  ent->contents = CONTENTS_PHYSICS_OBJECT | 1;
  EXPECT_TRUE(on(ent, START_PHYSICS).scriptError) << "already simulated";
  // Stopping removes the kind, the physics bit of contents and the flag, but keeps the contents
  // bit 1 that the entity had besides.
  EXPECT_FALSE(on(ent, STOP_PHYSICS).scriptError);
  EXPECT_EQ(ent->physicsKind, 0);
  EXPECT_EQ(ent->contents, 1u);
  EXPECT_EQ(ent->eFlags, 0u);
}

TEST_F(SpBuiltinsTest, LaunchesRagdollsAndTheActorBit) {
  GameEntity* ent = entity(ET_SCRIPTMOVER);
  ent->contents = 1;
  G_SetTime(2500);
  EXPECT_TRUE(on(ent, LAUNCH_WITH_GRAVITY).scriptError) << "a velocity is needed";
  const float inf = std::numeric_limits<float>::infinity();
  // One infinite component is enough to refuse the whole velocity, before contents or trajectory
  // are touched.
  EXPECT_TRUE(on(ent, LAUNCH_WITH_GRAVITY, {A::Vector(1, inf, 0)}).scriptError);
  EXPECT_EQ(ent->contents, 1u) << "a refused launch changes nothing";
  // The launch starts a gravity trajectory at the present time of 2500 with the given velocity,
  // marks the entity as launched and empties its contents.
  EXPECT_FALSE(on(ent, LAUNCH_WITH_GRAVITY, {A::Vector(10, 0, 300)}).scriptError);
  EXPECT_EQ(ent->pos.trType, uint32_t(TR_GRAVITY));
  EXPECT_EQ(ent->pos.trTime, 2500);
  EXPECT_FLOAT_EQ(ent->pos.trDelta[2], 300.0f);
  EXPECT_EQ(ent->launched, 1);
  EXPECT_EQ(ent->contents, 0u);

  // The ragdoll's trajectory types by the type they had; a moving one is
  // frozen where it is now.
  const std::pair<uint32_t, uint32_t> types[] = {
      {TR_INTERPOLATE, TR_FIXED}, {TR_GRAVITY, TR_GRAVITY_LATE}, {TR_LINEAR, TR_LINEAR_LATE}};
  for (const auto& [from, to] : types) {
    GameEntity* body = entity(ET_SCRIPTMOVER);
    // The start time is 2000 and the clock stands at 2500. The linear trajectory is replaced by
    // its present position, x 50, and loses its velocity; the other two types keep their delta of
    // 100.
    body->pos = Trajectory{from, 2000, 0, {0, 0, 0}, {100, 0, 0}};
    // The angles have a trajectory of their own, whose type must change in the same way.
    body->apos.trType = from;
    EXPECT_FALSE(on(body, START_RAGDOLL).scriptError) << from;
    EXPECT_EQ(body->pos.trType, to) << from;
    EXPECT_EQ(body->apos.trType, to) << from;
    if (from == TR_LINEAR) {
      EXPECT_FLOAT_EQ(body->pos.trBase[0], 50.0f) << "half a second at 100 per second";
      EXPECT_FLOAT_EQ(body->pos.trDelta[0], 0.0f);
    } else {
      EXPECT_FLOAT_EQ(body->pos.trDelta[0], 100.0f) << from;
    }
  }

  GameEntity* ai = actor(AI_SPECIES_HUMAN, TEAM_AXIS);
  // Needs an actor: the mover below, which is launched by now, is refused.
  EXPECT_FALSE(on(ai, SET_FLAGS2_BIT20, {I(1)}).scriptError);
  EXPECT_EQ(ai->flags2 & FL2_SCRIPT_BIT20, FL2_SCRIPT_BIT20);
  EXPECT_TRUE(on(ent, SET_FLAGS2_BIT20, {I(1)}).scriptError) << "no actor";
}

TEST_F(SpBuiltinsTest, CommandNotifiesForEveryPlayerNeedBothNames) {
  // The list of notifies is shared, so it is emptied before and after; otherwise the count of 1
  // below could include entries of other tests.
  Cmd_ClearButtonNotifies();
  EXPECT_TRUE(call(NOTIFY_ON_COMMAND_FOR_ALL, {S("jumped")}).scriptError);
  EXPECT_FALSE(call(NOTIFY_ON_COMMAND_FOR_ALL, {S("jumped"), S("+gostand")}).scriptError);
  // A command that does not exist is passed over without a script error.
  EXPECT_FALSE(call(NOTIFY_ON_COMMAND_FOR_ALL, {S("jumped"), S("+s81_no_command")}).scriptError);
  ASSERT_EQ(Cmd_GetButtonNotifyCount(), 1) << "an unknown command adds nothing";
  EXPECT_EQ(Cmd_GetButtonNotify(0).entityNum, -1) << "for every player";
  // The entry holds the command's index and not its name, so the name is looked up again to
  // compare.
  EXPECT_EQ(Cmd_GetButtonNotify(0).command, Key_GetCommandIndex("+gostand"));
  EXPECT_FALSE(call(NOTIFY_ON_COMMAND_FOR_ALL_REMOVE, {S("jumped"), S("+gostand")}).scriptError);
  EXPECT_EQ(Cmd_GetButtonNotifyCount(), 0);
  Cmd_ClearButtonNotifies();
}

// A light of maximum radius 200 and a cone of 90 degrees outer, 30 inner.
GameEntity* lightEntity(float outer = 90.0f, float inner = 30.0f) {
  GameEntity* ent = G_Spawn();
  ent->eType = ET_PRIMARY_LIGHT;
  // The radius and the angles given here are the light's starting values and also the limits that
  // its setters hold to later.
  GScr_InitPrimaryLight(ent, 200.0f, outer, inner);
  return ent;
}

// Cosine of half the given angle. Dividing by 360 halves the angle and turns it to radians in one
// step: 90 gives the cosine of 45, about 0.7071. A wider cone has a smaller cosine, so comparisons
// of angles turn round when they are made on cosines.
float halfCos(float degrees) { return float(std::cos(double(degrees) * 3.14159265358979323846 / 360.0)); }

TEST_F(SpBuiltinsTest, LightRadiusKeepsWithinTwelveAndTheDefinitionsMaximum) {
  GameEntity* light = lightEntity();
  EXPECT_FLOAT_EQ(on(light, GET_LIGHT_RADIUS).floatValue, 200.0f) << "starts at the definition's maximum";
  struct Case {
    float given;
    float stored;  // < 0: a script error, the radius stays
  };
  // 12 itself is allowed. Above the maximum of 200 there is a small slack: 200.0005 is stored as
  // 200, while 200.002 is refused. NaN compares false with either limit, so it needs a case of its
  // own.
  const Case cases[] = {{11.9f, -1}, {12.0f, 12.0f}, {150.0f, 150.0f}, {200.0005f, 200.0f}, {200.002f, -1},
                        {std::numeric_limits<float>::quiet_NaN(), -1}};
  for (const Case& c : cases) {
    // Read anew for each case, since an accepted value before it has changed the radius.
    const float before = light->lightRadius;
    const BuiltinResult r = on(light, SET_LIGHT_RADIUS, {F(c.given)});
    EXPECT_EQ(r.scriptError, c.stored < 0) << c.given;
    EXPECT_FLOAT_EQ(light->lightRadius, c.stored < 0 ? before : c.stored) << c.given;
  }
  float published = 0;
  // The float is copied out of typeData byte by byte, so its alignment there does not matter.
  std::memcpy(&published, light->s.typeData + LIGHT_STATE_RADIUS, sizeof(published));
  EXPECT_FLOAT_EQ(published, light->lightRadius) << "the client reads it from the entity state";
  EXPECT_TRUE(on(entity(ET_SCRIPTMOVER), SET_LIGHT_RADIUS, {F(50.0f)}).scriptError) << "not a light";
  EXPECT_TRUE(on(entity(ET_SCRIPTMOVER), GET_LIGHT_RADIUS).scriptError);
}

TEST_F(SpBuiltinsTest, LightConeKeepsInsideItsDefinitionAndTheInnerCosineAboveTheOuter) {
  struct Case {
    float defInner;       // the definition's inner angle
    std::vector<A> args;  // outer [, inner]
    float cosOuter;       // NaN: a script error
    float cosInner;
  };
  const float err = std::numeric_limits<float>::quiet_NaN();
  // With only an outer angle of 60 the inner cosine becomes cos 30 + 0.001, about 0.867, just
  // inside the outer edge. A definition with an inner angle of 120 has the smaller cosine 0.5, and
  // that one is taken. An inner angle of 59.9995 is moved in to the same 0.001, while 60.002 is
  // wider than the outer cone by more than the slack and is refused.
  const Case cases[] = {
      {30, {F(120.001f)}, err, 0},
      {30, {F(0.99f)}, err, 0},
      {30, {F(100.0f)}, err, 0},  // wider than the definition's 90
      {30, {F(90.1f)}, halfCos(90), halfCos(90) + 0.001f},  // within the slack: the definition's own cone
      {30, {F(60.0f)}, halfCos(60), halfCos(60) + 0.001f},  // no inner angle: just inside the outer
      {120, {F(60.0f)}, halfCos(60), halfCos(120)},  // unless the definition's inner cosine is smaller
      {30, {F(60.0f), F(20.0f)}, halfCos(60), halfCos(20)},
      {30, {F(60.0f), F(59.9995f)}, halfCos(60), halfCos(60) + 0.001f},
      {30, {F(60.0f), F(60.002f)}, err, 0},
      {30, {F(60.0f), F(-0.002f)}, err, 0},
  };
  for (const Case& c : cases) {
    GameEntity* light = lightEntity(90.0f, c.defInner);
    // Both cosines are kept for the refusals, which must leave them exactly as they were and not
    // merely close.
    const float outer0 = light->lightCosHalfFovOuter, inner0 = light->lightCosHalfFovInner;
    const std::string what = std::to_string(c.args[0].floatValue) +
                             (c.args.size() > 1 ? "," + std::to_string(c.args[1].floatValue) : "");
    const BuiltinResult r = on(light, SET_LIGHT_FOV_RANGE, c.args);
    // NaN is equal to nothing, itself included, so the mark for a refusal has to be found with
    // isnan.
    if (std::isnan(c.cosOuter)) {
      EXPECT_TRUE(r.scriptError) << what;
      EXPECT_EQ(light->lightCosHalfFovOuter, outer0) << what;
      EXPECT_EQ(light->lightCosHalfFovInner, inner0) << what;
      continue;
    }
    ASSERT_FALSE(r.scriptError) << what;
    EXPECT_NEAR(light->lightCosHalfFovOuter, c.cosOuter, 1e-6) << what;
    EXPECT_NEAR(light->lightCosHalfFovInner, c.cosInner, 1e-6) << what;
    // The getters answer full cones in radians.
    EXPECT_NEAR(on(light, GET_LIGHT_FOV_OUTER).floatValue, 2.0f * std::acos(light->lightCosHalfFovOuter), 1e-5);
    EXPECT_NEAR(on(light, GET_LIGHT_FOV_INNER).floatValue, 2.0f * std::acos(light->lightCosHalfFovInner), 1e-5);
  }
  GameEntity* light = lightEntity();
  ASSERT_FALSE(on(light, SET_LIGHT_FOV_RANGE, {F(60.0f)}).scriptError);
  // The setter takes degrees and the getter answers radians: 60 goes in and about 1.0472 comes
  // out.
  EXPECT_NEAR(on(light, GET_LIGHT_FOV_OUTER).floatValue, 60.0f * 3.14159265f / 180.0f, 1e-4);
}

TEST_F(SpBuiltinsTest, LightPercentAndShadowStateTakeOnlyTheirValues) {
  GameEntity* light = lightEntity();
  EXPECT_EQ(on(light, GET_LIGHT_PERCENT).intValue, 100);
  // Both ends of 0 to 100 are allowed and one step beyond either is refused. 40 comes last,
  // because the check after the loop reads it back.
  for (const auto& [given, ok] : {std::pair{0, true}, std::pair{100, true}, std::pair{-1, false},
                                  std::pair{101, false}, std::pair{40, true}}) {
    EXPECT_EQ(on(light, SET_LIGHT_PERCENT, {I(given)}).scriptError, !ok) << given;
  }
  EXPECT_EQ(on(light, GET_LIGHT_PERCENT).intValue, 40);
  EXPECT_EQ(on(light, GET_LIGHT_SHADOW_STATE).text, "normal");
  // The numbers do not follow the order of this list: force_off is 1 and force_on is 2. normal
  // comes last, so the refused name below must leave a 0.
  const std::pair<const char*, int32_t> states[] = {{"force_on", 2}, {"force_off", 1}, {"normal", 0}};
  for (const auto& [name, value] : states) {
    EXPECT_FALSE(on(light, SET_LIGHT_SHADOW_STATE, {S(name)}).scriptError) << name;
    EXPECT_EQ(light->lightShadowState, value) << name;
    EXPECT_EQ(on(light, GET_LIGHT_SHADOW_STATE).text, name);
  }
  EXPECT_TRUE(on(light, SET_LIGHT_SHADOW_STATE, {S("bright")}).scriptError);
  EXPECT_EQ(light->lightShadowState, 0);
}

TEST_F(SpBuiltinsTest, HintFadeAndDirectionLiveInTheSkeletalObject) {
  GameEntity* ent = actor(AI_SPECIES_HUMAN, TEAM_AXIS);
  ASSERT_TRUE(ent && rig().giveBody(ent->actor));
  DObj* obj = Com_GetServerDObjForEnt(ent);
  ASSERT_NE(obj, nullptr);
  // The smallest positive normal float. It is stored for a rate of zero or less, so the time left
  // stays above zero and is still as good as none.
  constexpr float INSTANT = 1.17549435e-38f;
  struct Case {
    float value, rate;
    uint8_t goal;
    float stored;
    bool jumps;  // the fade starts at its goal
  };
  // The value is held within 0 to 1 and scaled to a byte without rounding up: 0.5 * 255 is 127.5
  // and gives 127, 0.8 gives 204. Only the negative rate also moves the current fade to the goal;
  // a rate of 0 stores the same tiny time but leaves the current value alone.
  const Case cases[] = {{0.5f, 2.0f, 127, 2.0f, false}, {2.0f, 0.0f, 255, INSTANT, false},
                        {-1.0f, 0.25f, 0, 0.25f, false}, {0.8f, -1.0f, 204, INSTANT, true}};
  for (const Case& c : cases) {
    // 9 is none of the goals in the table, so it shows whether the call wrote the current fade.
    obj->fadeCurrent = 9;
    ASSERT_FALSE(on(ent, SET_HINT_FADE, {F(c.value), F(c.rate)}).scriptError) << c.value;
    EXPECT_EQ(obj->fadeEnabled, 1) << c.value;
    EXPECT_EQ(obj->fadeTarget, c.goal) << c.value;
    EXPECT_EQ(obj->fadeTimeLeft, c.stored) << c.value;
    EXPECT_EQ(obj->fadeCurrent, c.jumps ? c.goal : 9) << c.value;
  }
  EXPECT_TRUE(on(ent, SET_HINT_FADE, {F(0.5f)}).scriptError) << "exactly two arguments";
  // A planted handle, which the refused clear must leave and the accepted one must replace.
  obj->lightingHandle = 5;
  EXPECT_TRUE(on(ent, CLEAR_HINT_DIRECTION, {I(1)}).scriptError);
  EXPECT_EQ(obj->lightingHandle, 5);
  EXPECT_FALSE(on(ent, CLEAR_HINT_DIRECTION).scriptError);
  EXPECT_EQ(obj->lightingHandle, DOBJ_NO_LIGHTING_HANDLE);
  EXPECT_TRUE(on(entity(ET_SCRIPTMOVER), SET_HINT_FADE, {F(1), F(1)}).scriptError) << "no skeletal object";

  // A direction is taken only once the level has run past 300 ms; it is
  // stored as its byte of the direction table.
  struct Direction {
    int32_t time;
    std::vector<A> args;
    bool error;
  };
  const float up[3] = {0, 0, 1};
  const float side[3] = {0, -3, 0};  // not a unit vector: the nearest direction all the same
  // 300 is the last time that is refused. At 301 a call without a vector or with two is still
  // refused, so the count of arguments is checked as well as the time.
  const Direction directions[] = {
      {300, {V(0, 0, 1)}, true},
      {301, {}, true},
      {301, {V(0, 0, 1), V(1, 0, 0)}, true},
      {301, {V(0, 0, 1)}, false},
      {5000, {V(0, -3, 0)}, false},
  };
  for (const Direction& d : directions) {
    G_SetTime(d.time);
    // Emptied before each case, so a refusal that stored a direction would show, and so that the
    // handle read after the loop comes from the last case.
    obj->lightingHandle = DOBJ_NO_LIGHTING_HANDLE;
    const BuiltinResult r = on(ent, SET_HINT_DIRECTION, d.args);
    EXPECT_EQ(r.scriptError, d.error) << d.time << " " << d.args.size();
    if (d.error) {
      EXPECT_EQ(obj->lightingHandle, DOBJ_NO_LIGHTING_HANDLE) << d.time;
    }
  }
  // The last case gave (0, -3, 0). Its byte must be the one the direction table has for that
  // vector, which differs from the byte for straight up.
  EXPECT_EQ(obj->lightingHandle, DirToNormalIndex(side));
  EXPECT_NE(DirToNormalIndex(side), DirToNormalIndex(up));
  EXPECT_LT(obj->lightingHandle, NUMVERTEXNORMALS);
  EXPECT_TRUE(on(entity(ET_SCRIPTMOVER), SET_HINT_DIRECTION, {V(0, 0, 1)}).scriptError) << "no skeletal object";
}

TEST_F(SpBuiltinsTest, ActorChecksReadTheStateStackAndItsTime) {
  GameEntity* ent = actor(AI_SPECIES_HUMAN, TEAM_AXIS);
  ASSERT_NE(ent, nullptr);
  Actor* a = ent->actor;
  for (const auto& [level, answer] : {std::pair<uint32_t, int32_t>{0, 0}, {1, 0}, {2, 1}, {5, 1}}) {
    // The level is written directly, without pushing states. The answer turns from 0 to 1 between
    // level 1 and level 2.
    a->stateLevel = level;
    const BuiltinResult r = on(ent, CHECK_ACTOR_LEVEL);
    ASSERT_FALSE(r.scriptError) << level;
    EXPECT_EQ(r.intValue, answer) << level;
  }
  // Back to 0, because the levels written above do not match the states the actor really has.
  a->stateLevel = 0;

  G_SetTime(10000);
  struct Recent {
    int32_t stamp;
    std::vector<A> args;
    int32_t answer;  // -1: a script error
  };
  // The stamp is compared with the present time minus the span: 10000 - 1000 is 9000, so 9000
  // counts and 8999 does not. A span of INT32_MIN would put that limit at 2147493648, which does
  // not fit into 32 bits, so the subtraction must not wrap round to a small number.
  const Recent recents[] = {
      {9000, {I(1000)}, 1},         // exactly that long ago
      {8999, {I(1000)}, 0},
      {10000, {I(0)}, 1},
      {0, {I(20000)}, 1},           // a span from before the level's start
      {0, {I(INT32_MIN)}, 0},       // a negative span asks for the future
      {-5, {I(INT32_MAX)}, 1},      // no wrap below the smallest time
      {9000, {}, -1},
      {9000, {I(1), I(2)}, -1},
  };
  for (const Recent& r : recents) {
    a->stateTime = r.stamp;
    const BuiltinResult got = on(ent, CHECK_ACTOR_RECENT_TIME, r.args);
    // Refusals are marked by -1, and their integer result is not looked at.
    EXPECT_EQ(got.scriptError, r.answer < 0) << r.stamp;
    if (r.answer >= 0) {
      EXPECT_EQ(got.intValue, r.answer) << r.stamp;
    }
  }

  GameEntity* mover = entity(ET_SCRIPTMOVER);
  EXPECT_TRUE(on(mover, CHECK_ACTOR_LEVEL).scriptError) << "no actor record";
  EXPECT_TRUE(on(mover, CHECK_ACTOR_RECENT_TIME, {I(10)}).scriptError);
}

TEST_F(SpBuiltinsTest, TrackedEntitiesOfPlayersAndActorsFillTheLevelsList) {
  // The list belongs to the level and not to an actor or player, so it is emptied by hand here and
  // again at the end.
  for (EntHandle& h : G_GetLevel()->trackedEntities) h = 0;
  GameEntity* player = G_InitEntity(0);
  ASSERT_NE(player, nullptr);
  GameClient client{};
  player->client = &client;
  player->eType = ET_PLAYER;
  G_ResetPlayerScriptStates();
  GClientScriptState* cs = G_GetClientScriptState(player);
  ASSERT_NE(cs, nullptr);
  GameEntity* ai = actor(AI_SPECIES_HUMAN, TEAM_AXIS);
  GameEntity* first = entity(ET_SCRIPTMOVER);
  GameEntity* second = entity(ET_SCRIPTMOVER);
  ASSERT_NE(ai, nullptr);
  EXPECT_EQ(ai->actor->trackedEntityNum, ENTITYNUM_NONE) << "a new actor tracks nothing";
  // The list as a script receives it: entity numbers in list order, asked for anew at each use.
  const auto listed = [] { return entnums(call(GET_TRACKED_ENTITIES)); };
  EXPECT_TRUE(listed().empty());

  // One bit that the call must clear and one that it must leave.
  client.flags3 = 0x800000 | 0x1;
  ASSERT_FALSE(on(player, SET_TRACKED_ENTITY, {E(first)}).scriptError);
  EXPECT_EQ(client.ps.trackedEntityNum, first->number);
  EXPECT_EQ(cs->statusFlags & 0x20u, 0x20u);
  EXPECT_EQ(client.flags3, 0x1u) << "only the tracking bit of the third word goes";
  ASSERT_FALSE(on(ai, SET_TRACKED_ENTITY, {E(first)}).scriptError);
  EXPECT_EQ(ai->actor->trackedEntityNum, first->number);
  EXPECT_EQ(listed(), std::vector<uint32_t>{first->number}) << "listed once for both trackers";

  // The player turns to the second; the actor still tracks the first.
  ASSERT_FALSE(on(player, SET_TRACKED_ENTITY, {E(second)}).scriptError);
  EXPECT_EQ(listed(), (std::vector<uint32_t>{first->number, second->number}));
  // Nobody tracks the first any more: it leaves the list.
  ASSERT_FALSE(on(ai, SET_TRACKED_ENTITY).scriptError);
  EXPECT_EQ(ai->actor->trackedEntityNum, ENTITYNUM_NONE);
  EXPECT_EQ(listed(), std::vector<uint32_t>{second->number});
  // Called without an argument the method ends the tracking: the number goes back to none, and the
  // status bit and the list entry go with it.
  ASSERT_FALSE(on(player, SET_TRACKED_ENTITY).scriptError);
  EXPECT_EQ(client.ps.trackedEntityNum, ENTITYNUM_NONE);
  EXPECT_EQ(cs->statusFlags & 0x20u, 0u);
  EXPECT_TRUE(listed().empty());

  // Refusals: neither player nor actor, an argument that is no entity.
  GameEntity* mover = entity(ET_SCRIPTMOVER);
  EXPECT_TRUE(on(mover, SET_TRACKED_ENTITY, {E(first)}).scriptError);
  // An integer is not taken for an entity, although 3 could be an entity number.
  EXPECT_TRUE(on(player, SET_TRACKED_ENTITY, {I(3)}).scriptError);
  EXPECT_EQ(client.ps.trackedEntityNum, ENTITYNUM_NONE) << "a refusal stores nothing";
  EXPECT_TRUE(listed().empty());

  // A freed entity leaves the list: its number may come back as another.
  ASSERT_FALSE(on(player, SET_TRACKED_ENTITY, {E(first)}).scriptError);
  const uint32_t firstNum = first->number;
  // The player still tracks the first entity when it is freed, so the list has to drop it without
  // another tracking call.
  G_FreeEntity(first);
  EXPECT_TRUE(listed().empty()) << "entity " << firstNum << " was freed";

  // 32 entries: the 33rd entity tracked is not listed, the tracker still
  // tracks it.
  std::vector<GameEntity*> many;
  // One entity more than the list holds. The list is filled directly with all but the last, which
  // is left to the script call on the player.
  for (int32_t i = 0; i < G_MAX_TRACKED_ENTITIES + 1; ++i) many.push_back(entity(ET_SCRIPTMOVER));
  for (int32_t i = 0; i < G_MAX_TRACKED_ENTITIES; ++i) ASSERT_TRUE(G_AddTrackedEntity(many[size_t(i)])) << i;
  ASSERT_FALSE(on(player, SET_TRACKED_ENTITY, {E(many.back())}).scriptError);
  EXPECT_EQ(client.ps.trackedEntityNum, many.back()->number);
  const std::vector<uint32_t> full = listed();
  ASSERT_EQ(full.size(), size_t(G_MAX_TRACKED_ENTITIES));
  EXPECT_EQ(std::count(full.begin(), full.end(), many.back()->number), 0);
  for (EntHandle& h : G_GetLevel()->trackedEntities) h = 0;
  player->client = nullptr;
  G_FreeEntity(player);
}

TEST_F(SpBuiltinsTest, RagdollImpactsPushesStringsAndTheOtherEntity) {
  GameEntity* ai = actor(AI_SPECIES_HUMAN, TEAM_AXIS);
  GameEntity* mover = entity(ET_SCRIPTMOVER);
  ASSERT_NE(ai, nullptr);
  EXPECT_TRUE(on(mover, START_RAGDOLL_FROM_IMPACT, {S("head"), V(1, 0, 0)}).scriptError) << "no actor or corpse";
  EXPECT_TRUE(on(ai, START_RAGDOLL_FROM_IMPACT, {S("head")}).scriptError) << "two arguments";
  // The hit location by name and the index stored for it. An unknown name is no error and gives 0.
  const std::pair<const char*, uint8_t> locations[] = {{"head", 2}, {"soft", 21}, {"kneecap", 0}};
  for (const auto& [name, index] : locations) {
    // Set back for each location, because the start before it has already turned the type into
    // TR_FIXED.
    ai->pos.trType = TR_INTERPOLATE;
    ASSERT_FALSE(on(ai, START_RAGDOLL_FROM_IMPACT, {S(name), V(0, 5, 9)}).scriptError) << name;
    EXPECT_EQ(ai->ragdollHitLoc, index) << name;
    EXPECT_FLOAT_EQ(ai->ragdollImpact[2], 9.0f);
    EXPECT_EQ(ai->pos.trType, uint32_t(TR_FIXED)) << "then as a plain ragdoll start";
  }

  EXPECT_FALSE(on(mover, SET_RENDER_FLAG).scriptError);
  EXPECT_EQ(mover->renderFlags, 1);
  EXPECT_TRUE(on(mover, SET_OTHER_ENTITY).scriptError);
  EXPECT_FALSE(on(mover, SET_OTHER_ENTITY, {E(ai)}).scriptError);
  EXPECT_EQ(mover->s.otherEntityNum, ai->number);

  // The missing second string refuses the call, and the first must not be stored on its own: the
  // entity changes only when both are good.
  EXPECT_TRUE(on(mover, SET_ENTITY_STRINGS, {S("only")}).scriptError) << "the second is read";
  EXPECT_EQ(mover->scriptString, 0u);
  ASSERT_FALSE(on(mover, SET_ENTITY_STRINGS, {S("s81_label"), A::IString("S81_LABEL")}).scriptError);
  ASSERT_NE(mover->scriptString, 0u);
  EXPECT_STREQ(ScrString_GetText(mover->scriptString), "s81_label");
  EXPECT_STREQ(ScrString_GetText(mover->scriptLocString), "S81_LABEL");
  // The mover is freed only to see its strings go, so nothing below may use it as a live entity.
  G_FreeEntity(mover);
  EXPECT_EQ(mover->scriptString, 0u) << "freed with the entity";

  GameEntity* player = entity(ET_PLAYER);
  GameClient client{};
  EXPECT_TRUE(on(player, SET_PLAYER_PUSH, {V(1, 2, 3)}).scriptError) << "not a player yet";
  player->client = &client;
  EXPECT_TRUE(on(player, SET_PLAYER_PUSH, {F(1)}).scriptError) << "a vector";
  EXPECT_TRUE(on(player, SET_PLAYER_PUSH, {V(1, 2, 3), F(1)}).scriptError) << "an integer";
  ASSERT_FALSE(on(player, SET_PLAYER_PUSH, {V(1, 2, 3), I(1)}).scriptError);
  // The push is stored 60 times as large as given, so z 3 becomes 180.
  EXPECT_FLOAT_EQ(client.ps.pushVelocity[2], 180.0f);
  EXPECT_EQ(client.flags3, 0x1000000u);
  // A call without the integer clears the bit that the 1 has set.
  ASSERT_FALSE(on(player, SET_PLAYER_PUSH, {V(0, 0, 0)}).scriptError);
  EXPECT_EQ(client.flags3, 0u);
  player->client = nullptr;
}

// What the setter receives: the two numbers that stay floats are the third and fourth arguments,
// and ints holds the first, second, fifth and sixth in that order. calls tells a refused call from
// one that passed the same numbers again.
struct RepeatEffect {
  int32_t ints[4];
  float floats[2];
  int32_t calls;
};
RepeatEffect g_repeat{};

TEST_F(SpBuiltinsTest, RepeatEffectDopplerAndWeaponModelFunctions) {
  g_repeat = {};
  GScr_SetRepeatEffectSetter(nullptr);
  EXPECT_FALSE(call(SET_REPEAT_EFFECT_PARAMS, {F(1), F(2), F(3), F(4), F(5), F(6)}).scriptError)
      << "without the client game nothing is stored";
  // The lambda captures nothing and writes to the global record. The new value, with the old count
  // plus one, is complete before it is assigned, so the count carries on over the replaced record.
  GScr_SetRepeatEffectSetter([](int32_t a, int32_t b, float c, float d, int32_t e, int32_t f) {
    g_repeat = {{a, b, e, f}, {c, d}, g_repeat.calls + 1};
  });
  // The integer places take numbers with a fraction and cut them: 40.9 becomes 40 and 2.7 becomes
  // 2.
  ASSERT_FALSE(call(SET_REPEAT_EFFECT_PARAMS, {F(40.9f), F(80.2f), F(1.5f), F(2.25f), F(2.7f), F(5.0f)}).scriptError);
  EXPECT_EQ(g_repeat.calls, 1);
  const int32_t ints[] = {40, 80, 2, 5};  // truncated
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(g_repeat.ints[i], ints[i]) << i;
  EXPECT_FLOAT_EQ(g_repeat.floats[0], 1.5f);
  EXPECT_FLOAT_EQ(g_repeat.floats[1], 2.25f);
  EXPECT_TRUE(call(SET_REPEAT_EFFECT_PARAMS, {F(1), F(2), F(3)}).scriptError) << "six numbers";
  EXPECT_EQ(g_repeat.calls, 1);
  // The setter stays installed until it is replaced, so it is removed here and later tests do not
  // write to this record.
  GScr_SetRepeatEffectSetter(nullptr);

  // Used only for its address, as a preset that is not null, so a pointer that was cleared can be
  // told from one that was kept.
  const DopplerPreset* marker = reinterpret_cast<const DopplerPreset*>(&g_repeat);
  for (const std::vector<A>& args : {std::vector<A>{}, std::vector<A>{S("")}, std::vector<A>{S("none")},
                                     std::vector<A>{S("s81_no_such_preset")}}) {
    // The marker is set again each time, so a null afterwards can only come from the call. An
    // unknown preset name clears it too, without a script error.
    SND_SetDopplerPreset(marker);
    EXPECT_FALSE(call(SET_DOPPLER_PRESET, args).scriptError);
    EXPECT_EQ(SND_GetDopplerPreset(), nullptr) << (args.empty() ? "()" : args[0].text);
  }
  SND_SetDopplerPreset(marker);
  EXPECT_TRUE(call(SET_DOPPLER_PRESET, {S("a"), S("b")}).scriptError);
  EXPECT_EQ(SND_GetDopplerPreset(), marker) << "a refusal changes nothing";
  SND_SetDopplerPreset(nullptr);

  // A name without a weapon behind it gives no model and no error, whereas GET_WEAPON_DEF_VALUE in
  // the next test refuses an unknown weapon.
  for (const char* name : {"none", "", "s81_no_such_weapon"}) {
    const BuiltinResult r = call(GET_WEAPON_DEF_MODEL, {S(name)});
    EXPECT_FALSE(r.scriptError) << name;
    EXPECT_EQ(r.text, "") << name;
  }
}

TEST_F(SpBuiltinsTest, WeaponDefValueNeedsAWeaponAndPlayerEventsAPlayer) {
  // The weapon-name test: "none" is a name without a definition, an
  // unknown name is refused.
  const BuiltinResult none = call(GET_WEAPON_DEF_VALUE, {S("none")});
  EXPECT_FALSE(none.scriptError);
  EXPECT_EQ(none.intValue, 0);
  EXPECT_TRUE(call(GET_WEAPON_DEF_VALUE, {S("s81_no_such_weapon")}).scriptError);
  EXPECT_TRUE(call(GET_WEAPON_DEF_VALUE, {S("")}).scriptError);

  // Samples stay in the recorder until it is reset, and the counts below start from 0.
  MatchRecording_StandInReset();
  GameEntity* player = entity(ET_PLAYER);
  GameClient client{};
  // These values come back in the sample: the origin as it is, pmType as its state, and the health
  // below as a share of the maximum.
  client.ps.origin[0] = 12.0f;
  client.ps.pmType = 3;
  player->client = &client;
  player->health = 50;
  player->maxhealth = 100;
  struct Event {
    std::vector<A> args;
    int32_t code;  // -1: a script error, nothing recorded
  };
  const Event events[] = {
      {{E(player), I(9), I(0)}, 9},
      {{E(player), I(500), I(7)}, 127},  // codes above 127 become 127
      {{E(player), I(127), I(0)}, 127},
      {{E(player), I(9)}, -1},  // exactly three
      {{E(player), I(9), I(0), I(0)}, -1},
      {{I(0), I(9), I(0)}, -1},  // no entity
      {{E(entity(ET_SCRIPTMOVER)), I(9), I(0)}, -1},  // no player
  };
  // Number of samples expected so far. It is compared after refusals as well, so a refused event
  // that left a sample would show.
  int32_t recorded = 0;
  for (const Event& e : events) {
    const BuiltinResult r = call(RECORD_PLAYER_EVENT, e.args);
    EXPECT_EQ(r.scriptError, e.code < 0) << e.code << " " << e.args.size();
    MatchRecordingSample samples[MATCH_RECORDING_KEPT_SAMPLES];
    const int32_t n = MatchRecording_StandInGetSamples(samples, MATCH_RECORDING_KEPT_SAMPLES);
    if (e.code < 0) {
      EXPECT_EQ(n, recorded) << "a refusal records nothing";
      continue;
    }
    // Stops the test on a wrong count, because the next line reads the sample at n - 1.
    ASSERT_EQ(n, ++recorded);
    const MatchRecordingSample& last = samples[n - 1];
    EXPECT_EQ(last.code, e.code);
    EXPECT_EQ(last.clientNum, int32_t(player->number));
    EXPECT_FLOAT_EQ(last.origin[0], 12.0f);
    EXPECT_EQ(last.health, 3) << "half health: 7 x 0.5 truncated";
    EXPECT_EQ(last.state, 3u);
  }
  MatchRecording_StandInReset();
  player->client = nullptr;
}

}  // namespace
