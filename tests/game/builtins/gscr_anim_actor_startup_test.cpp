// The anim and actor methods in the started engine: after Com_Init and the
// spawn of a writer-made level with an actor and an anim tree of its own,
// the actor's spawn script sets its goal to where it stands and hears
// "goal" through Com_Frame; the level script gives a script model that
// tree and plays an animation on it, which blends in over the frames. The
// methods called by id on the level's entities: the goal-weight families'
// defaults and refusals, weights set at once, trees kept, scripted
// animations placed and stopped; the actor's anim and orient modes, goal
// volumes, stances, look-at, dog commands and entity targets; and every
// method of both tables refused on an entity that cannot take it. The
// level script's writes of "health", "team" and "enemy" are refused and
// leave the fields as they were; the chyron notifies cycle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "actor_rig.h"
#include "anim/dobj_pool.h"
#include "anim/xanim.h"
#include "builtin_call.h"
#include "core/common/test_env.h"
#include "core/dvars/dvar.h"
#include "anim/xmodel.h"
#include "database/db_public.h"
#include "ff_zone.h"
#include "game/ai/actor.h"
#include "game/ai/actor_path.h"
#include "game/ai/sentient.h"
#include "game/builtins/gscr_actor.h"
#include "game/builtins/gscr_shared.h"
#include "game/g_entity.h"
#include "game/g_level.h"
#include "game/g_public.h"
#include "game/g_scr_load.h"
#include "game/g_scripted_anim.h"
#include "game/g_sentry.h"
#include "level_script_run.h"
#include "level_writer.h"
#include "map_scripts_builder.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "script/scr_animtree.h"
#include "script/scr_stringlist.h"
#include "script/scr_variable.h"
#include "script/scr_vm.h"
#include "server/sv_local.h"
#include "server/sv_public.h"
#include "test_map_builder.h"

namespace {

using A = BuiltinArg;

constexpr uint32_t ACTOR_FIELD = 4710;  // the actor, stored by its spawn script
constexpr uint32_t GOAL_FIELD = 4711;   // 1 once the spawn script heard "goal"
constexpr uint32_t PROP_FIELD = 4701;   // the script model
constexpr uint32_t ANIM_FIELDS = 4702;  // open, close, group, spin, root, the other tree's void
constexpr uint32_t CHYRON_FIELDS = 4720;  // the first chyron_message2's two arguments

constexpr const char* LEVEL = "sp_anim70";

constexpr const char* ATR = "prop_open\nprop_close\nprop_group\n{\n  prop_spin\n}\n";

// The level main gives a script model the level's own tree and plays
// prop_open on it, keeps the animation values for the test, then waits
// for the level's chyron_message2. (It runs within the level's load, whose
// link binds the animations.)
constexpr const char* LEVEL_MAIN = R"(func 619
  DeclareLocal 0
  DeclareLocal 1
  CheckArgumentCount
  PushVectorConstant 0 200 0
  PushString "script_model"
  InvokeBuiltin2 0x66
  StoreLevelField 4701
  PushString "mdl_a70_prop"
  LoadLevelField 4701
  InvokeBuiltinMethod1 0x80B1
  PopTop
  PushAnimTreeIndex "test_props"
  LoadLevelField 4701
  InvokeBuiltinMethod1 0x8115
  PopTop
  PushAnimation "test_props" "prop_open"
  LoadLevelField 4701
  InvokeBuiltinMethod1 0x814B
  PopTop
  PushAnimation "test_props" "prop_open"
  StoreLevelField 4702
  PushAnimation "test_props" "prop_close"
  StoreLevelField 4703
  PushAnimation "test_props" "prop_group"
  StoreLevelField 4704
  PushAnimation "test_props" "prop_spin"
  StoreLevelField 4705
  PushAnimation "test_props" "root"
  StoreLevelField 4706
  PushAnimation "generic_human" "void"
  StoreLevelField 4707
  PushString "chyron_message2"
  PushLevel
  WaitForNotify
  StoreOrUndefineLocal 0
  StoreOrUndefineLocal 1
  DropArguments
  LoadLocal0
  StoreLevelField 4720
  LoadLocal1
  StoreLevelField 4721
  ReturnNothing
)";


// Field writes the actor's fields refuse: each runs as a thread on the
// actor, which the refusal ends.
std::string onActor(const char* name, const char* body) {
  return std::string("func ") + name + "\n  CheckArgumentCount\n  LoadLevelField 4710\n  SpawnMethodThread " + name +
         "_body 0\n  PopTop\n  ReturnNothing\nfunc " + name + "_body\n  CheckArgumentCount\n" + body +
         "  ReturnNothing\n";
}

std::string levelScripts() {
  MapScriptsBuilder scripts(LEVEL);
  const std::string level = std::string("maps/") + LEVEL;
  scripts.function(level, "619", LEVEL_MAIN);
  const std::pair<const char*, const char*> writes[] = {
      {"badteam", "  PushString \"axis \"\n  StoreSelfField team\n"},
      {"zerohealth", "  PushZero\n  StoreSelfField health\n"},
      {"writeenemy", "  PushSelf\n  StoreSelfField enemy\n"},
      {"neutral", "  PushString \"neutral\"\n  StoreSelfField team\n"},
  };
  // The same on the script model: its health set to 30.
  const std::string propHealth =
      "func prophealth\n  CheckArgumentCount\n  LoadLevelField 4701\n  SpawnMethodThread prophealth_body 0\n"
      "  PopTop\n  ReturnNothing\n";
  scripts.function(level, "prophealth", propHealth);
  scripts.function(level, "prophealth_body",
                   "func prophealth_body\n  CheckArgumentCount\n  PushU8 30\n  StoreSelfField health\n  ReturnNothing\n");
  for (const auto& [name, body] : writes) {
    const std::string text = onActor(name, body);
    const size_t split = text.find("func ", 5);
    scripts.function(level, name, text.substr(0, split));
    scripts.function(level, std::string(name) + "_body", text.substr(split));
  }
  // The actor's spawn script keeps the actor, takes a goal where it stands
  // and waits for the goal's notify.
  scripts.aiType("enemy_rifle",
                 "  PushSelf\n  StoreLevelField 4710\n"
                 "  PushString \"axis\"\n  StoreSelfField team\n"
                 "  PushU8 64\n  StoreSelfField goalradius\n"
                 "  LoadSelfField origin\n  PushSelf\n  InvokeBuiltinMethod1 0x81A6\n  PopTop\n"
                 "  PushString \"goal\"\n  PushSelf\n  WaitForNotify\n  DropArguments\n"
                 "  PushU8 1\n  StoreLevelField 4711\n");
  return scripts.source();
}

ScrValue levelField(uint32_t field) { return Scr_EvalFieldValue(Scr_GetVarPub().levelId, field); }

GameEntity* levelEntity(uint32_t field) {
  const ScrValue v = levelField(field);
  GameEntity* ent = nullptr;
  if (v.type == VAR_POINTER) ent = G_GetEntity(Scr_EntRefNum(Scr_GetObjectEntityRef(v.u.pointerValue)));
  Scr_RemoveRefToValue(v);
  return ent;
}

uint32_t levelAnim(uint32_t field) {
  const ScrValue v = levelField(field);
  const uint32_t value = v.type == VAR_ANIMATION ? v.u.idValue : 0xFFFFFFFFu;
  Scr_RemoveRefToValue(v);
  return value;
}

// Game frames until the level time has passed `ms` more (bounded).
void runFor(int32_t ms) {
  const int32_t until = G_GetTime() + ms;
  for (int32_t i = 0; i < 200 && G_GetTime() < until; ++i) TestLevel_RunGameFrame();
}

A E(const GameEntity* ent) { return A::Entity(ent->number); }

struct Anims {
  uint32_t open, close, group, spin, root, other;
};

void checkGoalWeights(GameEntity* prop, const Anims& an) {
  XAnimTree* tree = prop->animTree;
  ASSERT_NE(tree, nullptr);
  const A self = E(prop);
  constexpr uint32_t SET_ANIM = 0x814B, SET_FLAGGED = 0x8111, KNOB_ALL = 0x8147, WEIGHT_NOW = 0x8117,
                     GET_WEIGHT = 0x8150, USE_TREE = 0x8115;
  // Only the anim: weight 1, blend 0.2, rate 1.
  ASSERT_FALSE(BuiltinCallMethod(SET_ANIM, self, {A::Anim(an.close)}).scriptError);
  EXPECT_FLOAT_EQ(XAnimGetGoalWeight(tree, an.close & 0xFFFF), 1.0f);
  EXPECT_NEAR(XAnimGetGoalTime(tree, an.close & 0xFFFF), 0.2f, 1e-4f);
  EXPECT_FLOAT_EQ(XAnimGetRate(tree, an.close & 0xFFFF), 1.0f);
  EXPECT_NE(prop->flags & 0x10000u, 0u) << "the animation is marked changed";

  struct Case {
    const char* what;
    uint32_t id;
    std::vector<A> args;
    bool error;
  };
  const std::vector<Case> cases = {
      {"negative weight", SET_ANIM, {A::Anim(an.close), A::Float(-0.5f)}, true},
      {"negative blend time", SET_ANIM, {A::Anim(an.close), A::Float(1.0f), A::Float(-0.1f)}, true},
      {"a fifth argument is ignored", SET_ANIM,
       {A::Anim(an.close), A::Float(1.0f), A::Float(0.2f), A::Float(1.0f), A::Int(9)}, false},
      {"a sixth is too many", SET_ANIM,
       {A::Anim(an.close), A::Float(1.0f), A::Float(0.2f), A::Float(1.0f), A::Int(9), A::Int(9)}, true},
      {"no anim", SET_ANIM, {}, true},
      {"an anim of another tree", SET_ANIM, {A::Anim(an.other)}, true},
      {"negative rate, flagged", SET_FLAGGED,
       {A::String("done"), A::Anim(an.open), A::Float(1.0f), A::Float(0.2f), A::Float(-1.0f)}, true},
      {"flagged weight 0", SET_FLAGGED, {A::String("done"), A::Anim(an.open), A::Float(0.0f)}, true},
      {"flagged weight 0.5", SET_FLAGGED, {A::String("done"), A::Anim(an.open), A::Float(0.5f)}, false},
      {"knob-all with anim equal to root", KNOB_ALL, {A::Anim(an.spin), A::Anim(an.spin)}, true},
      {"knob-all with a root of another tree", KNOB_ALL, {A::Anim(an.spin), A::Anim(an.other)}, true},
      {"knob-all up to its parent", KNOB_ALL, {A::Anim(an.spin), A::Anim(an.group)}, false},
      {"weight now 1.5", WEIGHT_NOW, {A::Anim(an.open), A::Float(1.5f)}, true},
      {"weight now on a blend node", WEIGHT_NOW, {A::Anim(an.group), A::Float(0.5f)}, true},
      {"weight now 0.25", WEIGHT_NOW, {A::Anim(an.open), A::Float(0.25f)}, false},
      {"negative rate, unflagged", SET_ANIM, {A::Anim(an.close), A::Float(1.0f), A::Float(0.2f), A::Float(-1.0f)}, false},
  };
  for (const Case& c : cases) {
    const BuiltinResult r = BuiltinCallMethod(c.id, self, c.args);
    EXPECT_EQ(r.scriptError, c.error) << c.what;
    EXPECT_TRUE(r.stackFault.empty()) << c.what << ": " << r.stackFault;
  }
  EXPECT_FLOAT_EQ(XAnimGetRate(tree, an.close & 0xFFFF), -1.0f) << "the accepted negative rate";
  EXPECT_FLOAT_EQ(XAnimGetWeight(tree, an.open & 0xFFFF), 0.25f) << "weight now is at once";
  EXPECT_FLOAT_EQ(XAnimGetGoalWeight(tree, an.open & 0xFFFF), 0.25f);
  EXPECT_FLOAT_EQ(XAnimGetGoalWeight(tree, an.group & 0xFFFF), 1.0f) << "knob-all raised the branch";

  // An animation that never had state weighs 0; a refused call changed
  // nothing before its check.
  XAnimTree* fresh = nullptr;
  {
    const BuiltinResult w = BuiltinCallMethod(GET_WEIGHT, self, {A::Anim(an.root)});
    ASSERT_FALSE(w.scriptError);
    EXPECT_EQ(w.type, VAR_FLOAT);
  }
  // useAnimTree with the same tree keeps the first tree object.
  const uint32_t treeIndex = an.open >> 16;
  ASSERT_FALSE(BuiltinCallMethod(USE_TREE, self, {A::Int(static_cast<int32_t>(treeIndex))}).scriptError);
  fresh = prop->animTree;
  EXPECT_EQ(fresh, tree) << "the same tree kept";
  EXPECT_FLOAT_EQ(XAnimGetWeight(fresh, an.open & 0xFFFF), 0.25f) << "and its state";
}

void checkScriptedAnim(GameEntity* prop, const Anims& an) {
  const A self = E(prop);
  constexpr uint32_t ANIM_SCRIPTED = 0x813E, STOP = 0x8141, HAS_TREE = 0x852B;
  EXPECT_FALSE(BuiltinCallMethod(STOP, self).scriptError) << "stopping without a scripted animation does nothing";
  EXPECT_EQ(prop->scripted, nullptr);
  const BuiltinResult has = BuiltinCallMethod(HAS_TREE, self);
  EXPECT_EQ(has.intValue, 1);
  EXPECT_TRUE(BuiltinCallMethod(ANIM_SCRIPTED, self,
                                {A::String("scripted_done"), A::Vector(10, 20, 0), A::Vector(0, 90, 0),
                                 A::Anim(an.close), A::String("sideways")})
                  .scriptError)
      << "a mode other than normal or deathplant";
  EXPECT_EQ(prop->scripted, nullptr);
  ASSERT_FALSE(BuiltinCallMethod(ANIM_SCRIPTED, self,
                                 {A::String("scripted_done"), A::Vector(10, 20, 0), A::Vector(0, 90, 0),
                                  A::Anim(an.close), A::String("deathplant")})
                   .scriptError);
  ASSERT_NE(prop->scripted, nullptr);
  EXPECT_EQ(prop->scripted->started, 1);
  EXPECT_EQ(prop->scripted->deathplant, 1);
  EXPECT_EQ(prop->scripted->anim, an.close & 0xFFFF);
  EXPECT_NEAR(prop->currentOrigin[0], 10.0f, 1e-3f) << "placed where the script said";
  EXPECT_NEAR(prop->currentAngles[1], 90.0f, 1e-3f);
  EXPECT_FLOAT_EQ(XAnimGetGoalWeight(prop->animTree, an.close & 0xFFFF), 1.0f);
  ASSERT_FALSE(BuiltinCallMethod(STOP, self).scriptError);
  EXPECT_EQ(prop->scripted, nullptr);
  EXPECT_FLOAT_EQ(XAnimGetGoalWeight(prop->animTree, an.close & 0xFFFF), 0.0f) << "faded out";
}

// A box volume entity linked at the point.
GameEntity* volumeAt(float x, float y, float z, float half) {
  GameEntity* v = G_Spawn();
  v->solid = SOLID_BOX;
  v->contents = 0x40000000u;
  v->box.halfSize[0] = v->box.halfSize[1] = v->box.halfSize[2] = half;
  const float at[3] = {x, y, z};
  G_SetOrigin(v, at);
  G_LinkEntity(v);
  return v;
}

void checkActorMethods(GameEntity* ent) {
  Actor* actor = ent->actor;
  const A self = E(ent);
  constexpr uint32_t SET_ANIM_MODE = 0x818E, SET_ORIENT_MODE = 0x818F, SET_GOAL_VOLUME = 0x81A8,
                     SET_GOAL_VOLUME_AUTO = 0x81A9, SET_ALLOWED_STANCES = 0x81CA, LOOK_AT_POS = 0x81FE,
                     SET_LOOK_AT_LIMITS = 0x81B6, SET_DOG_COMMAND = 0x83C9, SET_ENTITY_TARGET = 0x8167,
                     IS_STANCE_ALLOWED = 0x81CB, SET_GOAL_ENTITY = 0x81A7;

  // "gravity" with 0 keeps the path; without, the path goes; "none" never.
  actor->path.pointCount = 1;
  ASSERT_FALSE(BuiltinCallMethod(SET_ANIM_MODE, self, {A::String("gravity"), A::Int(0)}).scriptError);
  EXPECT_EQ(actor->path.pointCount, 1);
  EXPECT_EQ(actor->requestedAnimMode, 4);
  ASSERT_FALSE(BuiltinCallMethod(SET_ANIM_MODE, self, {A::String("none")}).scriptError);
  EXPECT_EQ(actor->path.pointCount, 1);
  ASSERT_FALSE(BuiltinCallMethod(SET_ANIM_MODE, self, {A::String("nophysics")}).scriptError);
  EXPECT_EQ(actor->path.pointCount, 0);
  EXPECT_NE(ent->flags & 0x1000u, 0u);
  ASSERT_FALSE(BuiltinCallMethod(SET_ANIM_MODE, self, {A::String("normal")}).scriptError);
  EXPECT_EQ(ent->flags & 0x1000u, 0u);
  EXPECT_TRUE(BuiltinCallMethod(SET_ANIM_MODE, self, {A::String("flying")}).scriptError);

  // A face direction straight up is refused.
  const int32_t orientBefore = actor->scriptOrient.mode;
  EXPECT_TRUE(BuiltinCallMethod(SET_ORIENT_MODE, self, {A::String("face direction"), A::Vector(0, 0, 1)}).scriptError);
  EXPECT_EQ(actor->scriptOrient.mode, orientBefore);
  EXPECT_FALSE(BuiltinCallMethod(SET_ORIENT_MODE, self, {A::String("face direction"), A::Vector(0, 1, 0)}).scriptError);
  EXPECT_EQ(actor->scriptOrient.mode, 2);
  EXPECT_FALSE(BuiltinCallMethod(SET_ORIENT_MODE, self, {A::String("face default")}).scriptError);

  // A goal volume that does not hold the goal: refused, only the goal
  // entity goes.
  GameEntity* far = volumeAt(ent->currentOrigin[0] + 500.0f, ent->currentOrigin[1], ent->currentOrigin[2], 8.0f);
  GameEntity* holder = volumeAt(actor->scriptGoal.pos[0], actor->scriptGoal.pos[1], actor->scriptGoal.pos[2], 8.0f);
  ASSERT_FALSE(BuiltinCallMethod(SET_GOAL_ENTITY, self, {E(far)}).scriptError);
  EXPECT_EQ(EntHandle_GetEnt(actor->goalEnt), far);
  const float goalBefore[3] = {actor->scriptGoal.pos[0], actor->scriptGoal.pos[1], actor->scriptGoal.pos[2]};
  EXPECT_TRUE(BuiltinCallMethod(SET_GOAL_VOLUME, self, {E(far)}).scriptError);
  EXPECT_EQ(EntHandle_GetEnt(actor->goalEnt), nullptr);
  EXPECT_EQ(actor->scriptGoal.volume, nullptr);
  EXPECT_EQ(std::memcmp(goalBefore, actor->scriptGoal.pos, sizeof(goalBefore)), 0);
  EXPECT_FALSE(BuiltinCallMethod(SET_GOAL_VOLUME, self, {E(holder)}).scriptError);
  EXPECT_EQ(actor->scriptGoal.volume, holder);
  // The automatic volume of a small trigger: radius 64, height half + 36.
  ASSERT_FALSE(BuiltinCallMethod(SET_GOAL_VOLUME_AUTO, self, {E(far)}).scriptError);
  EXPECT_FLOAT_EQ(actor->scriptGoal.radius, 64.0f);
  // Half height + 36, through the goal's own floor of 80 for walkers.
  EXPECT_FLOAT_EQ(actor->scriptGoal.height, std::max(80.0f, far->absHalfSize[2] + 36.0f));
  EXPECT_NEAR(actor->scriptGoal.pos[0], far->absMidPoint[0], 1e-3f);
  EXPECT_EQ(actor->scriptGoal.volume, far);
  // Back to a goal where the actor stands.
  ASSERT_FALSE(BuiltinCallMethod(0x81A6, self, {A::Vector(ent->currentOrigin[0], ent->currentOrigin[1],
                                                          ent->currentOrigin[2])})
                   .scriptError);
  EXPECT_EQ(actor->scriptGoal.volume, nullptr) << "the new goal lies outside the old volume";
  G_FreeEntity(far);
  G_FreeEntity(holder);

  // Stances: no argument is refused and leaves all three allowed.
  EXPECT_TRUE(BuiltinCallMethod(SET_ALLOWED_STANCES, self).scriptError);
  EXPECT_EQ(GScr_GetActorAllowedStances(actor), 7);
  EXPECT_TRUE(BuiltinCallMethod(SET_ALLOWED_STANCES, self, {A::String("stand"), A::String("kneel")}).scriptError);
  EXPECT_EQ(GScr_GetActorAllowedStances(actor), 7);
  ASSERT_FALSE(BuiltinCallMethod(SET_ALLOWED_STANCES, self, {A::String("crouch"), A::String("prone")}).scriptError);
  EXPECT_EQ(GScr_GetActorAllowedStances(actor), 6);
  EXPECT_EQ(BuiltinCallMethod(IS_STANCE_ALLOWED, self, {A::String("stand")}).intValue, 0);
  EXPECT_EQ(BuiltinCallMethod(IS_STANCE_ALLOWED, self, {A::String("prone")}).intValue, 1);

  // Look-at: positions need the animations first; limits over 0 s change
  // at once.
  actor->lookAt.active = 0;
  EXPECT_TRUE(BuiltinCallMethod(LOOK_AT_POS, self, {A::Vector(100, 0, 0)}).scriptError);
  EXPECT_EQ(actor->lookAt.hasTarget, 0);
  ASSERT_FALSE(BuiltinCallMethod(SET_LOOK_AT_LIMITS, self, {A::Float(30), A::Float(40), A::Float(0)}).scriptError);
  EXPECT_FLOAT_EQ(actor->lookAt.limit, 30.0f);
  EXPECT_FLOAT_EQ(actor->lookAt.range, 40.0f);
  EXPECT_FLOAT_EQ(actor->lookAt.limitFade, 9999.0f);
  EXPECT_LE(actor->lookAt.fadeEndTime, G_GetTime());
  ASSERT_FALSE(BuiltinCallMethod(SET_LOOK_AT_LIMITS, self, {A::Float(60), A::Float(40), A::Float(2)}).scriptError);
  EXPECT_FLOAT_EQ(actor->lookAt.limitFade, (60.0f - 30.0f) * 0.001f / 2.0f) << "from the limit reached so far";
  EXPECT_EQ(actor->lookAt.fadeEndTime, G_GetTime() + 2000);

  // Dog commands are for dogs.
  EXPECT_TRUE(BuiltinCallMethod(SET_DOG_COMMAND, self, {A::String("stay")}).scriptError);

  // An entity target of weight 0.5 leaves the enemy; weight 1 makes it one.
  GameEntity* target = volumeAt(300.0f, 0.0f, 0.0f, 4.0f);
  GameEntity* enemyBefore = Sentient_GetEnemy(actor->sentient);
  ASSERT_FALSE(BuiltinCallMethod(SET_ENTITY_TARGET, self, {E(target), A::Float(0.5f)}).scriptError);
  EXPECT_EQ(EntHandle_GetEnt(actor->sentient->entityTarget), target);
  EXPECT_EQ(Sentient_GetEnemy(actor->sentient), enemyBefore);
  ASSERT_FALSE(BuiltinCallMethod(SET_ENTITY_TARGET, self, {E(target), A::Float(1.0f)}).scriptError);
  EXPECT_EQ(Sentient_GetEnemy(actor->sentient), target);
  EXPECT_TRUE(BuiltinCallMethod(SET_ENTITY_TARGET, self, {E(ent)}).scriptError) << "a sentient is no entity target";
  ASSERT_FALSE(BuiltinCallMethod(0x8168, self).scriptError);
  EXPECT_EQ(Sentient_GetEnemy(actor->sentient), nullptr);
  EXPECT_EQ(EntHandle_GetEnt(actor->sentient->entityTarget), nullptr);
  G_FreeEntity(target);
}

// Every listed method of both tables on an entity that cannot take it and
// on an object that is no game entity: a script error that changes nothing.
void checkRefusals(GameEntity* prop, GameEntity* world) {
  const std::vector<uint32_t> actorIds = {
      0x815D, 0x815E, 0x815F, 0x8160, 0x8161, 0x8162, 0x8163, 0x8164, 0x8166, 0x8167, 0x8168, 0x8169, 0x816A,
      0x816B, 0x816C, 0x816D, 0x8170, 0x8171, 0x8172, 0x818B, 0x818D, 0x818E, 0x818F, 0x8191, 0x8195, 0x819A,
      0x819B, 0x819D, 0x819E, 0x819F, 0x81A0, 0x81A3, 0x81A5, 0x81A6, 0x81A7, 0x81A8, 0x81A9, 0x81AA, 0x81AB,
      0x81AC, 0x81B6, 0x81B7, 0x81C8, 0x81C9, 0x81CA, 0x81CB, 0x81CC, 0x81CD, 0x81CE, 0x81D3, 0x81FD, 0x81FE,
      0x81FF, 0x8241, 0x83C8, 0x83C9, 0x83CA, 0x83CB, 0x83CC, 0x83CD, 0x83CE, 0x83CF, 0x83DA, 0x83FF, 0x843E,
      0x843F, 0x8441, 0x84E3, 0x81FC};
  const std::vector<A> args = {A::String("gravity"), A::Vector(1, 2, 3), A::Float(1.0f)};
  const uint32_t contentsBefore = prop->contents;
  const uint32_t flagsBefore = prop->flags;
  for (uint32_t id : actorIds) {
    EXPECT_TRUE(BuiltinCallMethod(id, E(prop), args).scriptError) << std::hex << id << " on a script model";
    EXPECT_TRUE(BuiltinCallMethod(id, A::Entity(0, 1), args).scriptError) << std::hex << id << " on a hud element";
  }
  EXPECT_EQ(prop->contents, contentsBefore);
  EXPECT_EQ(prop->flags, flagsBefore);
  // The anim methods that need a tree refuse an entity without one, and
  // all of them refuse other objects.
  const std::vector<uint32_t> treeIds = {0x810D, 0x810E, 0x810F, 0x8110, 0x8111, 0x8112, 0x8113, 0x8114, 0x8117,
                                         0x813E, 0x8140, 0x8142, 0x8143, 0x8144, 0x8145, 0x8146, 0x8147, 0x8148,
                                         0x8149, 0x814A, 0x814B, 0x814C, 0x814D, 0x814E, 0x814F, 0x8150, 0x8151,
                                         0x8152, 0x8153, 0x83BF, 0x83C7};
  for (uint32_t id : treeIds)
    EXPECT_TRUE(BuiltinCallMethod(id, E(world), {A::Int(1)}).scriptError) << std::hex << id << " without a tree";
  for (uint32_t id : {0x8115u, 0x8116u, 0x852Bu, 0x84F3u, 0x8141u, 0x814Bu})
    EXPECT_TRUE(BuiltinCallMethod(id, A::Entity(0, 1), {A::Int(1)}).scriptError) << std::hex << id;
}

void checkFieldWrites(GameEntity* ent) {
  Sentient* s = ent->sentient;
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->team, TEAM_AXIS);
  const int32_t health = ent->health;
  const GameEntity* enemy = Sentient_GetEnemy(s);
  ASSERT_TRUE(TestLevel_RunScriptFunction(LEVEL, "badteam"));
  ASSERT_TRUE(TestLevel_RunScriptFunction(LEVEL, "zerohealth"));
  ASSERT_TRUE(TestLevel_RunScriptFunction(LEVEL, "writeenemy"));
  EXPECT_EQ(s->team, TEAM_AXIS) << "\"axis \" with a blank is no team";
  EXPECT_EQ(ent->health, health) << "health 0 is refused";
  EXPECT_EQ(Sentient_GetEnemy(s), enemy) << "enemy is read-only";
  ASSERT_TRUE(TestLevel_RunScriptFunction(LEVEL, "neutral"));
  EXPECT_EQ(s->team, TEAM_NEUTRAL);
}

// A dead entity with a maxhealth keeps its health; one never given any
// takes the value as health and maxhealth.
void checkHealthOfDead(GameEntity* prop) {
  prop->health = 0;
  prop->maxhealth = 50;
  ASSERT_TRUE(TestLevel_RunScriptFunction(LEVEL, "prophealth"));
  EXPECT_EQ(prop->health, 0);
  EXPECT_EQ(prop->maxhealth, 50);
  prop->maxhealth = 0;
  ASSERT_TRUE(TestLevel_RunScriptFunction(LEVEL, "prophealth"));
  EXPECT_EQ(prop->health, 30);
  EXPECT_EQ(prop->maxhealth, 30);
}

// Stopping an entity's motion: stopping trajectories end their stop, any
// other freezes where it is now; the parent lets go.
void checkStopMotion() {
  struct Case {
    uint32_t type;
    uint32_t expected;
  };
  const Case cases[] = {{1, 13}, {5, 12}, {2, 11}, {0, 11}};
  for (const Case& c : cases) {
    GameEntity* ent = G_Spawn();
    ent->pos.trType = c.type;
    ent->pos.trTime = G_GetTime() - 1000;
    ent->pos.trDuration = 5000;
    ent->pos.trBase[0] = 10.0f;
    ent->pos.trDelta[0] = 100.0f;
    ent->apos.trType = c.type;
    ent->apos.trTime = G_GetTime() - 1000;
    ent->apos.trDuration = 5000;
    GScr_StopEntityMotion(ent);
    EXPECT_EQ(ent->pos.trType, c.expected) << c.type;
    EXPECT_EQ(ent->apos.trType, c.expected) << c.type;
    if (c.expected == 11) {
      EXPECT_EQ(ent->pos.trDelta[0], 0.0f) << c.type;
      if (c.type == 2) {
        EXPECT_NEAR(ent->pos.trBase[0], 110.0f, 1e-3f) << "where the linear move had come to";
      }
    }
    G_FreeEntity(ent);
  }
}

void checkChyron() {
  // One counter for the whole run, advanced before each use: from its
  // current value the names follow in turn.
  const int32_t start = GScr_GetChyronCounter();
  std::vector<int32_t> seen;
  for (int32_t i = 0; i < 4; ++i) {
    GScr_NotifyChyronMessage("LEVEL_INTRO", 40 + i);
    seen.push_back(GScr_GetChyronCounter());
  }
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(seen[i], (start + 1 + i) % 3) << i;
}

void run(const TestInstallFolder& install) {
  TestLevel_LoadCommonZone(install.path());
  TestMapBuilder map;
  map.addFloor(0.0f, -512.0f, -512.0f, 512.0f, 512.0f);
  map.setEntityString(
      "{\n\"classname\" \"worldspawn\"\n}\n"
      "{\n\"classname\" \"actor_enemy_rifle\"\n\"origin\" \"0 0 40\"\n}\n");
  TestLevelContent level;
  level.name = LEVEL;
  level.map = &map;
  level.scripts = levelScripts();
  level.addAssets = [](FFZone& zone, const char*) {
    zone.addAsset(ASSET_TYPE_XMODEL, zone.makeModel("mdl_a70_prop", {"tag_origin", "tag_lid"}, nullptr, {}));
    for (const char* name : {"prop_open", "prop_close", "prop_spin"}) {
      XAnim* anim = zone.make<XAnim>();
      anim->name = zone.keep(name);
      anim->numframes = 30;
      anim->framerate = 30.0f;
      zone.addAsset(ASSET_TYPE_XANIM, anim);
    }
    zone.addRawFile("animtrees/test_props.atr", ATR);
  };
  std::string error;
  ASSERT_TRUE(TestLevel_WriteZone(install.path(), level, &error)) << error;

  ShimClock_AdvanceMs(10);
  Com_Frame();
  SV_WaitServer();
  // The actor's body comes from the test's rig: it waits with "g_ai" off
  // until it has one.
  Dvar_RegisterBool("g_ai", true, DVAR_NO_CONFIG);
  Dvar_SetBoolByName("g_ai", false);
  SV_SpawnServer(LEVEL, false, 0, 0, 1);
  ASSERT_TRUE(G_GetLevel()->started);
  TestLevel_RunGameFrame();

  GameEntity* ent = levelEntity(ACTOR_FIELD);
  ASSERT_NE(ent, nullptr) << "the spawn script ran on the actor";
  ASSERT_NE(ent->actor, nullptr);
  ActorRig rig;
  ASSERT_TRUE(rig.giveBody(ent->actor));
  Dvar_SetBoolByName("g_ai", true);
  // The goal where it stands: "goal" comes with the actor's own think.
  for (int32_t i = 0; i < 200; ++i) {
    const ScrValue heard = levelField(GOAL_FIELD);
    const bool done = heard.type == VAR_INTEGER && heard.u.intValue == 1;
    Scr_RemoveRefToValue(heard);
    if (done) break;
    TestLevel_RunGameFrame();
  }
  const ScrValue heard = levelField(GOAL_FIELD);
  EXPECT_EQ(heard.type, VAR_INTEGER) << "the spawn script heard \"goal\"";
  Scr_RemoveRefToValue(heard);

  // The script model plays its tree's animation: the weight blends in.
  GameEntity* prop = levelEntity(PROP_FIELD);
  ASSERT_NE(prop, nullptr);
  ASSERT_NE(prop->animTree, nullptr);
  ASSERT_NE(Com_GetServerDObjForEnt(prop), nullptr);
  const Anims an{levelAnim(ANIM_FIELDS), levelAnim(ANIM_FIELDS + 1), levelAnim(ANIM_FIELDS + 2),
                 levelAnim(ANIM_FIELDS + 3), levelAnim(ANIM_FIELDS + 4), levelAnim(ANIM_FIELDS + 5)};
  ASSERT_NE(an.open, 0xFFFFFFFFu);
  ASSERT_NE(an.other, 0xFFFFFFFFu);
  ASSERT_NE(an.open >> 16, an.other >> 16);
  EXPECT_FLOAT_EQ(XAnimGetGoalWeight(prop->animTree, an.open & 0xFFFF), 1.0f);
  runFor(300);
  EXPECT_GT(XAnimGetWeight(prop->animTree, an.open & 0xFFFF), 0.99f) << "blended in over the frames";

  checkGoalWeights(prop, an);
  checkScriptedAnim(prop, an);
  checkActorMethods(ent);
  GameEntity* bare = G_Spawn();
  checkRefusals(prop, bare);
  G_FreeEntity(bare);
  checkFieldWrites(ent);
  checkHealthOfDead(prop);
  checkStopMotion();
  checkChyron();
  runFor(100);
  const ScrValue a0 = levelField(CHYRON_FIELDS);
  const ScrValue a1 = levelField(CHYRON_FIELDS + 1);
  const bool textFirst = a0.type == VAR_STRING;
  const ScrValue& text = textFirst ? a0 : a1;
  const ScrValue& value = textFirst ? a1 : a0;
  EXPECT_EQ(text.type, VAR_STRING) << "the level heard chyron_message2 with the text";
  EXPECT_EQ(value.type, VAR_INTEGER);
  Scr_RemoveRefToValue(a0);
  Scr_RemoveRefToValue(a1);
}

TEST(AnimActorMethodsStartup, ALevelDrivesAnActorAndAScriptModelThroughTheAnimAndActorMethods) {
  TestRunInStartedEngine(run);
}

}  // namespace
