// The anim and actor methods in the started engine: after Com_Init and the
// spawn of a writer-made level with an actor and an anim tree of its own,
// the actor's spawn script sets its goal to where it stands and hears
// "goal" through Com_Frame; the level script gives a script model that
// tree and plays an animation on it, which blends in over the frames. The
// methods called by id on the level's entities and animations: the level
// animation's notetrack times, the level model's parts, the goal-weight families'
// defaults and refusals, weights set at once, trees kept, scripted
// animations placed and stopped; the actor's anim and orient modes, goal
// volumes, stances, look-at, dog commands and entity targets; teleports,
// walk and charge checks, grenade plans and throws, aim blends, node
// groups and the path entry points; and every method of both tables
// refused on an entity that cannot take it. The level zone's sounds play
// through the sound-play methods (events, the "s" command to the client,
// the cinematic queue), and sound's own settings keep their limits. The
// level script's writes of "health", "team" and "enemy" are refused and
// leave the fields as they were; the chyron notifies cycle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "actor_rig.h"
#include "actor_startup_level.h"
#include "anim/dobj_pool.h"
#include "anim/xanim.h"
#include "builtin_call.h"
#include "core/common/test_env.h"
#include "core/dvars/dvar.h"
#include "anim/xmodel.h"
#include "bgame/bg_events.h"
#include "cgame/cg_standin.h"
#include "core/math/math_angles.h"
#include "game/g_snapshot.h"
#include "sound/snd_public.h"
#include "sound/snd_standin.h"
#include "database/db_public.h"
#include "ff_zone.h"
#include "game/ai/actor.h"
#include "game/ai/actor_grenade.h"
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
#include "sound/snd_test_requests.h"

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

// Where an arc from `from` with `v` is when it has crossed the planar
// distance to `to` (or, for a straight-up arc, at its peak).
void arcPointAt(const float* from, const float* v, const float* to, float gravity, float* out) {
  const float d = std::hypot(to[0] - from[0], to[1] - from[1]);
  const float across = std::hypot(v[0], v[1]);
  const float t = across > 0.0f ? d / across : v[2] / gravity;
  for (int k = 0; k < 2; ++k) out[k] = from[k] + v[k] * t;
  out[2] = from[2] + v[2] * t - 0.5f * gravity * t * t;
}

float gravityNow() {
  const dvar* g = Dvar_FindVar("g_gravity");
  return g && g->current.value > 0.0f ? g->current.value : 800.0f;
}

// The grenade arcs the planner answers land where they were aimed; a
// speed that cannot reach is refused.
void checkGrenadeArcs(Actor* actor) {
  struct Case {
    const char* what;
    float from[3];
    float to[3];
    float speed;
    bool high;
    bool reaches;
  };
  const Case cases[] = {
      {"least speed, level", {0, 0, 64}, {300, 0, 64}, 0.0f, false, true},
      {"least speed, up a step", {0, 0, 64}, {200, 100, 120}, 0.0f, false, true},
      {"least speed, down", {0, 0, 200}, {250, -50, 10}, 0.0f, false, true},
      {"low arc at 700", {0, 0, 64}, {400, 0, 20}, 700.0f, false, true},
      {"high arc at 700", {0, 0, 64}, {400, 0, 20}, 700.0f, true, true},
      {"too slow to reach", {0, 0, 64}, {450, 0, 64}, 100.0f, false, false},
      {"straight up", {0, 0, 64}, {0, 0, 164}, 0.0f, false, true},
      {"straight up beyond the speed", {0, 0, 64}, {0, 0, 400}, 100.0f, false, false},
      {"into the floor's underside", {0, 0, 64}, {300, 0, -300}, 0.0f, false, false},
  };
  const float g = gravityNow();
  float lowVz = 0.0f;
  for (const Case& c : cases) {
    float v[3] = {0, 0, 0};
    const bool ok = Actor_PlanGrenadeArc(actor, c.from, c.to, c.speed, v, c.high);
    EXPECT_EQ(ok, c.reaches) << c.what;
    if (!ok || !c.reaches) continue;
    float at[3];
    arcPointAt(c.from, v, c.to, g, at);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(at[k], c.to[k], 1.0f) << c.what << " axis " << k;
    if (c.speed > 0.0f) {
      EXPECT_NEAR(std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]), c.speed, 0.5f) << c.what;
    }
    if (c.speed > 0.0f && !c.high) lowVz = v[2];
    if (c.high) {
      EXPECT_GT(v[2], lowVz) << "the high arc climbs more steeply";
    }
  }
}

// The second half of the actor methods: teleports, charge and walk checks,
// grenades, weapons and turrets, aim blends, node groups and the path and
// cover entry points, on the level's actor.
void checkMoreActorMethods(GameEntity* ent, GameEntity* prop, const Anims& an) {
  Actor* actor = ent->actor;
  const A self = E(ent);
  const float start[3] = {ent->currentOrigin[0], ent->currentOrigin[1], ent->currentOrigin[2]};
  auto at = [&](float dx, float dy, float dz) { return A::Vector(start[0] + dx, start[1] + dy, start[2] + dz); };
  constexpr uint32_t TELEPORT = 0x81C5, FORCE_TELEPORT = 0x81C6, TELEPORT_WITHIN = 0x81C7;

  // Teleports: a move beyond the allowed distance is refused and changes
  // nothing; one within it, or a forced one, moves, turns and stops.
  {
    const BuiltinResult far = BuiltinCallMethod(TELEPORT_WITHIN, self, {at(50, 0, 0), A::Undefined(), A::Float(5)});
    ASSERT_FALSE(far.scriptError);
    EXPECT_EQ(far.intValue, 0);
    EXPECT_FLOAT_EQ(ent->currentOrigin[0], start[0]) << "refused: left where it was";
    const BuiltinResult near = BuiltinCallMethod(TELEPORT_WITHIN, self, {at(4, 0, 0), A::Vector(0, 90, 0), A::Float(5)});
    ASSERT_FALSE(near.scriptError);
    EXPECT_EQ(near.intValue, 1);
    EXPECT_NEAR(ent->currentOrigin[0], start[0] + 4.0f, 1e-3f);
    EXPECT_NEAR(AngleDelta(ent->currentAngles[1], 90.0f), 0.0f, 1e-3f);
    actor->motion.velocity[0] = 120.0f;
    actor->path.pointCount = 1;
    const BuiltinResult forced = BuiltinCallMethod(FORCE_TELEPORT, self, {at(60, 0, 0)});
    ASSERT_FALSE(forced.scriptError);
    EXPECT_EQ(forced.intValue, 1);
    EXPECT_NEAR(ent->currentOrigin[0], start[0] + 60.0f, 1e-3f);
    EXPECT_EQ(actor->motion.velocity[0], 0.0f) << "the move stops the body";
    EXPECT_EQ(actor->path.pointCount, 0) << "a long move drops the path";
    const BuiltinResult back = BuiltinCallMethod(TELEPORT, self, {at(57, 0, 0)});
    EXPECT_EQ(back.intValue, 1) << "a short move is never looked at";
    ASSERT_EQ(BuiltinCallMethod(FORCE_TELEPORT, self, {at(0, 0, 0)}).intValue, 1);
    EXPECT_TRUE(BuiltinCallMethod(TELEPORT, self).scriptError) << "no origin";
  }

  // Walk and charge checks over the level's open floor; a rise beyond 72
  // units is no charge. A charge that passes is stamped.
  {
    const BuiltinResult walk = BuiltinCallMethod(0x81A2, self, {at(100, 0, 0), A::Float(50), A::Int(0)});
    ASSERT_FALSE(walk.scriptError);
    EXPECT_EQ(walk.intValue, 1);
    const BuiltinResult up = BuiltinCallMethod(0x81C3, self, {at(100, 0, 200)});
    EXPECT_EQ(up.intValue, 0);
    EXPECT_EQ(GScr_GetActorChargeTime(actor), 0) << "a failed check stamps nothing";
    const BuiltinResult charge = BuiltinCallMethod(0x81C3, self, {at(100, 0, 0), A::Int(1), A::Int(1)});
    ASSERT_FALSE(charge.scriptError);
    EXPECT_EQ(charge.intValue, 1);
    EXPECT_EQ(GScr_GetActorChargeTime(actor), G_GetTime());
    const BuiltinResult between = BuiltinCallMethod(0x81C4, self, {at(100, 0, 0), at(100, 100, 0)});
    EXPECT_EQ(between.intValue, 1);
  }

  // A look-at fade of a script's far-off length ends at the clock's end, and
  // one in the past (or of no number) ends now.
  {
    struct Case {
      float yaw;
      float seconds;
      bool atClockEnd;
    };
    const Case cases[] = {{40, 1e9f, true}, {41, -1e9f, false}, {42, std::nanf(""), false}};
    for (const Case& c : cases) {
      ASSERT_FALSE(BuiltinCallMethod(0x81B6, self, {A::Float(c.yaw), A::Float(20), A::Float(c.seconds)}).scriptError)
          << c.seconds;
      EXPECT_EQ(actor->lookAt.fadeEndTime, c.atClockEnd ? INT32_MAX : G_GetTime()) << c.seconds;
    }
  }

  // Grenades: no ammunition plans nothing; a plan lands on its target; the
  // throw of a targeted plan needs the hand's tag (the rig has none) and
  // throws nothing without it; a plan without a target throws from where
  // it was made and spends one grenade.
  {
    checkGrenadeArcs(actor);
    constexpr uint32_t THROW_POS = 0x81A4, THROW = 0x81D3;
    actor->grenadeammo = 0;
    const BuiltinResult none = BuiltinCallMethod(THROW_POS, self, {A::Vector(0, 0, 64), at(200, 0, 0), A::Int(0)});
    ASSERT_FALSE(none.scriptError);
    EXPECT_EQ(none.type, VAR_UNDEFINED);
    actor->grenadeammo = 3;
    actor->grenadeweapon = 7;
    EXPECT_TRUE(BuiltinCallMethod(THROW_POS, self,
                                  {A::Vector(0, 0, 64), at(200, 0, 0), A::Int(0), A::String("a"), A::String("b"),
                                   A::String("c"), A::String("d"), A::String("e")})
                    .scriptError)
        << "five throw methods";
    EXPECT_EQ(BuiltinCallMethod(THROW_POS, self, {A::Vector(0, 0, 64), at(200, 0, 0), A::Int(0)}).type, VAR_UNDEFINED)
        << "no method named, nothing planned";
    const BuiltinResult plan = BuiltinCallMethod(
        THROW_POS, self, {A::Vector(0, 0, 64), at(200, 0, 0), A::Int(0), A::String("max time"), A::String("min energy")});
    ASSERT_FALSE(plan.scriptError);
    ASSERT_EQ(plan.type, VAR_VECTOR);
    const GScrGrenadePlan* p = GScr_GetActorGrenadePlan(actor);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->planned, 1);
    ASSERT_NE(p->method, nullptr);
    EXPECT_STREQ(p->method, "max time") << "the first method that solves";
    const float target[3] = {start[0] + 200.0f, start[1], start[2]};
    float landed[3];
    arcPointAt(p->origin, plan.vector, target, gravityNow(), landed);
    EXPECT_NEAR(landed[0], target[0], 0.5f);
    EXPECT_NEAR(landed[2], target[2], 0.5f);
    EXPECT_TRUE(BuiltinCallMethod(THROW, self).scriptError) << "no tag_inhand to throw from";
    EXPECT_EQ(actor->grenadeammo, 3);
    const float from[3] = {start[0], start[1], start[2] + 64.0f};
    const float velocity[3] = {200.0f, 0.0f, 150.0f};
    GScr_SetActorGrenadePlan(actor, from, velocity);
    ASSERT_FALSE(BuiltinCallMethod(THROW, self).scriptError);
    EXPECT_EQ(actor->grenadeammo, 2) << "a throw spends one of three";
    EXPECT_EQ(GScr_GetActorGrenadePlan(actor)->planned, 0) << "the plan is used up";
    EXPECT_TRUE(BuiltinCallMethod(THROW, self).scriptError) << "nothing planned and nothing in hand";
    EXPECT_TRUE(BuiltinCallMethod(0x81D2, self, {A::Vector(0, 0, 64), at(200, 0, 0)}).scriptError)
        << "a launch needs a weapon with a projectile speed";
    actor->grenadeammo = 0;
    actor->grenadeweapon = 0;
  }

  // Table of argument refusals and quiet answers.
  struct Case {
    const char* what;
    uint32_t id;
    std::vector<A> args;
    bool error;
    ScrValueType type;
  };
  const std::vector<Case> cases = {
      {"secondary weapon undefined", 0x8174, {A::Undefined()}, true, VAR_UNDEFINED},
      {"secondary weapon unknown", 0x8174, {A::String("no_such_weapon")}, true, VAR_UNDEFINED},
      {"a turret that is none", 0x818A, {E(prop)}, true, VAR_UNDEFINED},
      {"may use a turret that is none", 0x818C, {E(prop)}, true, VAR_UNDEFINED},
      {"drop no weapon", 0x81C2, {A::String("none"), A::String("left"), A::Float(10)}, false, VAR_UNDEFINED},
      {"drop an unknown weapon", 0x81C2, {A::String("no_such_weapon"), A::String("left"), A::Float(0)}, true,
       VAR_UNDEFINED},
      {"aim blend before its animations", 0x81F8, {A::Float(0.5f)}, true, VAR_UNDEFINED},
      {"aim blend negative time in", 0x81FA,
       {A::Float(-1), A::Float(0.5f), A::Anim(an.other), A::Anim(an.other), A::Anim(an.other)}, true, VAR_UNDEFINED},
      {"aim blend time out 0", 0x81FA,
       {A::Float(0.5f), A::Float(0), A::Anim(an.other), A::Anim(an.other), A::Anim(an.other)}, true, VAR_UNDEFINED},
      {"a node group that is no string", 0x84E5, {A::Int(5)}, true, VAR_UNDEFINED},
      {"a node group not in the list", 0x84E5, {A::String("north")}, false, VAR_UNDEFINED},
      {"traverse arrival without its yaw", 0x81E5, {at(10, 0, 0)}, true, VAR_UNDEFINED},
      {"no face node", 0x8192, {}, false, VAR_UNDEFINED},
      {"no threat near", 0x816E, {at(0, 0, 0), A::Float(500)}, false, VAR_INTEGER},
      {"no friendly near", 0x81CF, {E(ent), at(0, 0, 0)}, false, VAR_INTEGER},
      {"not meleed by a prop", 0x8402, {E(prop)}, false, VAR_INTEGER},
      {"non-combat without an enemy", 0x81F7, {}, false, VAR_UNDEFINED},
      {"cover script without a node", 0x8242, {}, false, VAR_UNDEFINED},
      {"reacquire step", 0x81F2, {A::Float(64)}, false, VAR_INTEGER},
      {"a forced teleport to no place", 0x81C6, {A::Vector(NAN, 0, 0)}, true, VAR_UNDEFINED},
      {"a charge to no place", 0x81C3, {A::Vector(0, INFINITY, 0)}, false, VAR_INTEGER},
  };
  for (const Case& c : cases) {
    const BuiltinResult r = BuiltinCallMethod(c.id, self, c.args);
    EXPECT_EQ(r.scriptError, c.error) << c.what;
    if (!c.error) {
      EXPECT_EQ(r.type, c.type) << c.what;
    }
    EXPECT_TRUE(r.stackFault.empty()) << c.what << ": " << r.stackFault;
  }
  EXPECT_EQ(BuiltinCallMethod(0x816E, self, {at(0, 0, 0), A::Float(500)}).intValue, 0);
  EXPECT_EQ(BuiltinCallMethod(0x81CF, self, {E(ent), at(0, 0, 0)}).intValue, 1) << "the actor is its own only ally";
  EXPECT_EQ(GScr_GetActorSecondaryWeapon(actor, nullptr), 0u);
  EXPECT_EQ(actor->stateStack[actor->stateLevel], AI_STATE_EXPOSED);

  EXPECT_EQ(GScr_GetActorAimBlend(actor)->animsSet, 0) << "the refused calls set nothing";
  // The aim blend: rates are 1/time; the blend runs for the time given.
  // The rig's tree holds no script animations, so for the call the slot
  // reads the script model's tree (the method only reads it).
  XAnimTree* ownTree = Actor_GetAnimTree(actor);
  Actor_SetAnimTree(actor, prop->animTree);
  const BuiltinResult anims = BuiltinCallMethod(
      0x81FA, self, {A::Float(0.5f), A::Float(0.25f), A::Anim(an.open), A::Anim(an.close), A::Anim(an.spin)});
  Actor_SetAnimTree(actor, ownTree);
  ASSERT_FALSE(anims.scriptError);
  const GScrAimBlend* blend = GScr_GetActorAimBlend(actor);
  EXPECT_FLOAT_EQ(blend->rateIn, 2.0f);
  EXPECT_FLOAT_EQ(blend->rateOut, 4.0f);
  EXPECT_EQ(blend->anims[1], an.close & 0xFFFF);
  ASSERT_FALSE(BuiltinCallMethod(0x81F8, self, {A::Float(0.3f), A::Int(1)}).scriptError);
  EXPECT_EQ(blend->running, 1);
  EXPECT_EQ(blend->reverse, 1);
  EXPECT_EQ(blend->duration, 300);
  ASSERT_FALSE(BuiltinCallMethod(0x81F9, self, {A::Float(1.0f)}).scriptError);
  EXPECT_EQ(blend->duration, 1000);

  // Node groups by the path code's names.
  GScr_SetNodeGroupLookup([](ScrString name) { return name == ScrString_Find("north") ? 3 : -1; });
  ASSERT_FALSE(BuiltinCallMethod(0x84E5, self, {A::String("north")}).scriptError);
  ASSERT_FALSE(BuiltinCallMethod(0x84E5, self, {A::String("south")}).scriptError);
  EXPECT_EQ(GScr_GetActorNodeGroups(actor), 1u << 3);
  ASSERT_FALSE(BuiltinCallMethod(0x84E6, self, {A::String("north")}).scriptError);
  EXPECT_EQ(GScr_GetActorNodeGroups(actor), 0u);
  GScr_SetNodeGroupLookup(nullptr);

  // A path still being followed refuses the reacquire and the trim.
  actor->path.pointCount = 2;
  actor->path.flags = 0;
  EXPECT_TRUE(BuiltinCallMethod(0x81F5, self).scriptError);
  EXPECT_TRUE(BuiltinCallMethod(0x81F4, self).scriptError);
  actor->path.pointCount = 0;
  const BuiltinResult reacquire = BuiltinCallMethod(0x81F5, self);
  ASSERT_FALSE(reacquire.scriptError);
  EXPECT_EQ(reacquire.intValue, 0) << "no enemy to reacquire";

  // The sight factor without a player enemy is 1.
  ASSERT_FALSE(BuiltinCallMethod(0x81EA, self).scriptError);
  EXPECT_FLOAT_EQ(GScr_GetActorSightFactor(actor), 1.0f);

  // Aim angles: a direction 90 degrees off the facing, clamped to the
  // limits of 45 without a node.
  ASSERT_FALSE(BuiltinCallMethod(0x8173, self).scriptError);
  const float facing = ent->currentAngles[1];
  const float side[3] = {std::cos((facing + 90.0f) * 3.14159265f / 180.0f) * 100.0f,
                         std::sin((facing + 90.0f) * 3.14159265f / 180.0f) * 100.0f, 0.0f};
  const std::vector<A> aim = {A::Vector(0, 0, 0), A::Vector(side[0], side[1], side[2]), A::Int(1), A::Vector(0, 0, 0),
                              A::Float(0), A::Int(0)};
  std::vector<A> unclamped = aim;
  unclamped.push_back(A::Int(0));
  std::vector<A> clamped = aim;
  clamped.push_back(A::Int(1));
  const BuiltinResult open = BuiltinCallMethod(0x81BB, self, unclamped);
  ASSERT_EQ(open.type, VAR_VECTOR);
  EXPECT_NEAR(AngleDelta(open.vector[1], facing + 90.0f), 0.0f, 0.01f);
  const BuiltinResult held = BuiltinCallMethod(0x81BB, self, clamped);
  ASSERT_EQ(held.type, VAR_VECTOR);
  EXPECT_NEAR(std::fabs(AngleDelta(held.vector[1], facing)), 45.0f, 0.01f);
}

// Sound: the level zone's alias lists, the sound-play methods, the
// cinematic queue, the slave fade, the doppler preset and the mixer's
// names by index.
void checkSound(GameEntity* prop) {
  ASSERT_NE(SND_FindLoadedAliasList("a70_door"), nullptr) << "the level zone's list";
  EXPECT_STREQ(*reinterpret_cast<const char* const*>(SND_FindLoadedAliasList("a70_door")), "a70_door");
  EXPECT_EQ(SND_FindLoadedAliasList("a70_hush"), nullptr) << "an empty list";
  EXPECT_EQ(SND_FindLoadedAliasList("a70_missing"), nullptr);
  EXPECT_EQ(SND_FindAliasList("a70_door"), SND_FindLoadedAliasList("a70_door"));

  const A self = E(prop);
  constexpr uint32_t PLAY = 0x809A, AS_MASTER = 0x8074, AT_VIEW = 0x806A, ON_FRAME = 0x8512;
  const uint32_t alias = G_SoundAliasIndex("a70_door");
  auto lastEvent = [&] {
    const int32_t i = (prop->s.eventSequence - 1) & (ES_EVENT_COUNT - 1);
    return std::pair<uint32_t, uint32_t>(prop->s.events[i], prop->s.eventParms[i]);
  };
  const int32_t seqBefore = prop->s.eventSequence;
  const BuiltinResult missing = BuiltinCallMethod(PLAY, self, {A::String("a70_missing")});
  EXPECT_FALSE(missing.scriptError);
  EXPECT_EQ(missing.type, VAR_UNDEFINED);
  EXPECT_EQ(prop->s.eventSequence, seqBefore) << "an unloaded alias does nothing";
  struct Case {
    uint32_t id;
    uint32_t event;
  };
  for (const Case& c : {Case{PLAY, 3}, Case{AS_MASTER, 4}}) {
    ASSERT_FALSE(BuiltinCallMethod(c.id, self, {A::String("a70_door")}).scriptError) << std::hex << c.id;
    EXPECT_EQ(lastEvent(), std::make_pair(c.event, alias)) << std::hex << c.id;
  }
  EXPECT_TRUE(BuiltinCallMethod(AT_VIEW, self, {A::String("a70_door")}).scriptError) << "no sentient";
  EXPECT_TRUE(BuiltinCallMethod(PLAY, self,
                                {A::String("a70_door"), A::String("n"), A::Int(1), A::Float(0), A::Int(2)})
                  .scriptError)
      << "four arguments after the alias";
  const SoundAliasList* loop = SndTest_AddAliasList("a70_loop");
  SndTest_SetAliasDistances(loop, SND_FLAG_LOOPING, 0.0f, 100.0f);
  EXPECT_TRUE(BuiltinCallMethod(PLAY, self, {A::String("a70_loop")}).scriptError) << "a looping alias";

  // The cinematic form waits for its frame.
  SND_ClearCinematicSounds();
  ASSERT_FALSE(BuiltinCallMethod(ON_FRAME, self, {A::Int(30), A::String("a70_door")}).scriptError);
  auto queued = SND_GetQueuedCinematicSounds();
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].frame, 30);
  EXPECT_EQ(queued[0].entityNum, static_cast<int32_t>(prop->number));
  EXPECT_EQ(SND_StartCinematicSounds(29), 0);
  EXPECT_EQ(SND_StartCinematicSounds(31), 1) << "a passed frame starts it";
  EXPECT_TRUE(SND_GetQueuedCinematicSounds().empty());
  // Sixteen slots; a null list never takes one.
  const SoundAliasList* door = SND_FindLoadedAliasList("a70_door");
  for (int32_t i = 0; i < SND_CINEMATIC_SOUND_SLOTS; ++i) EXPECT_TRUE(SND_QueueCinematicSound(i, 1, door, 0, 0)) << i;
  EXPECT_FALSE(SND_QueueCinematicSound(99, 1, door, 0, 0)) << "all taken";
  EXPECT_EQ(SND_StartCinematicSounds(3), 4);
  EXPECT_FALSE(SND_QueueCinematicSound(99, 1, nullptr, 0, 0));
  EXPECT_TRUE(SND_QueueCinematicSound(99, 1, door, 0, 0)) << "a freed slot takes one";
  SND_ClearCinematicSounds();

  // The slave fade: the dvar's default and its limits.
  const dvar* fade = Dvar_FindVar("snd_slaveFadeTime");
  ASSERT_NE(fade, nullptr) << "registered at sound's start-up";
  EXPECT_EQ(SND_GetSlaveFadeTime(), 100);
  for (const auto& [set, got] : {std::pair{-5, 0}, std::pair{250, 250}, std::pair{6000, 5000}, std::pair{5000, 5000}}) {
    SND_SetSlaveFadeTime(set);
    EXPECT_EQ(SND_GetSlaveFadeTime(), got) << set;
  }
  SND_SetSlaveFadeTime(100);

  // The doppler preset is what was set last.
  const DopplerPreset* preset = reinterpret_cast<const DopplerPreset*>(prop);
  SND_SetDopplerPreset(preset);
  EXPECT_EQ(SND_GetDopplerPreset(), preset);
  SND_SetDopplerPreset(nullptr);
  EXPECT_EQ(SND_GetDopplerPreset(), nullptr);

  // Names by index; indexes past the 32 buses have none.
  std::vector<std::string> buses;
  for (int32_t i = 0; i < 32; ++i) buses.push_back("bus" + std::to_string(i));
  SndTest_SetMixNames({"vm_a", "vm_b"}, buses);
  EXPECT_EQ(SND_GetDspBusCount(), 32);
  EXPECT_STREQ(SND_GetDspBusName(31), "bus31");
  EXPECT_STREQ(SND_GetDspBusName(32), "");
  EXPECT_EQ(SND_GetDspBusIndex("bus35"), -1);
  EXPECT_EQ(SND_GetDspBusIndex("BUS7"), 7);
  EXPECT_STREQ(SND_GetVolModName(1), "vm_b");
  EXPECT_STREQ(SND_GetVolModName(-1), "");
  SndTest_SetMixNames({}, {});
  SndTest_ClearAliasLists();
}

// A sound with a notify name reaches the client as "s"; the entity keeps
// the notify.
void checkSoundCommand(GameEntity* prop) {
  const GameEntity* player = G_GetEntity(0);
  for (int32_t i = 0; i < 100 && !(player->inUse && player->client); ++i) TestLevel_RunGameFrame();
  ASSERT_TRUE(player->inUse && player->client) << "the local player is in the game";
  CG_StandInClearExecutedServerCommands();
  ASSERT_FALSE(BuiltinCallMethod(0x809A, E(prop), {A::String("a70_door"), A::String("door_done"), A::Int(7),
                                                   A::Float(0.2509f)})
                   .scriptError);
  const std::string expected =
      "s " + std::to_string(prop->number) + " " + std::to_string(G_SoundAliasIndex("a70_door")) + " 0 250";
  std::vector<std::string> executed;
  for (int32_t i = 0; i < 100; ++i) {
    TestLevel_RunGameFrame();
    executed = CG_StandInExecutedServerCommands();
    if (std::find(executed.begin(), executed.end(), expected) != executed.end()) break;
  }
  EXPECT_NE(std::find(executed.begin(), executed.end(), expected), executed.end()) << expected;
  const GScrEntitySoundNotify* kept = GScr_GetEntitySoundNotify(prop);
  ASSERT_NE(kept, nullptr);
  EXPECT_STREQ(ScrString_GetText(kept->notify), "door_done");
  EXPECT_EQ(kept->value, 7);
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
      0x843F, 0x8441, 0x84E3, 0x81FC, 0x816E, 0x816F, 0x8174, 0x8189, 0x818A, 0x818C, 0x8192, 0x8193, 0x81A2,
      0x81A4, 0x81BB, 0x81C2, 0x81C3, 0x81C4, 0x81C5, 0x81C6, 0x81C7, 0x81CF, 0x81D0, 0x81D1, 0x81D2, 0x81E5,
      0x81E9, 0x81EA, 0x81F2, 0x81F3, 0x81F4, 0x81F5, 0x81F6, 0x81F7, 0x81F8, 0x81F9, 0x81FA, 0x81FB, 0x8242,
      0x8402, 0x84E5, 0x84E6};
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

// The level zone's animation answers the notetrack queries with the times
// the zone gave it, in list order.
void checkLevelNotetracks(const Anims& an) {
  constexpr uint32_t GET_NOTETRACK_TIMES = 0x65;
  struct Case {
    const char* name;
    std::vector<float> times;
  };
  const Case cases[] = {{"lid_knock", {0.4f, 0.9f}}, {"lid_creak", {0.5f}}, {"lid_slam", {}}};
  for (const Case& c : cases) {
    const BuiltinResult times = BuiltinCall(GET_NOTETRACK_TIMES, {A::Anim(an.close), A::String(c.name)});
    ASSERT_FALSE(times.scriptError) << c.name;
    ASSERT_EQ(times.elements.size(), c.times.size()) << c.name;
    for (size_t i = 0; i < c.times.size(); ++i) EXPECT_FLOAT_EQ(times.elements[i].floatValue, c.times[i]) << c.name;
  }
  const BuiltinResult none = BuiltinCall(GET_NOTETRACK_TIMES, {A::Anim(an.open), A::String("lid_knock")});
  ASSERT_FALSE(none.scriptError);
  EXPECT_TRUE(none.elements.empty()) << "an animation without notetracks";
}

// The level zone's model answers the part queries: two bones, named in
// order; the count itself is past the last part.
void checkModelParts() {
  constexpr uint32_t GET_NUM_PARTS = 0x189, GET_PART_NAME = 0x1AB;
  const BuiltinResult count = BuiltinCall(GET_NUM_PARTS, {A::String("mdl_a70_prop")});
  ASSERT_FALSE(count.scriptError);
  EXPECT_EQ(count.intValue, 2);
  const char* names[] = {"tag_origin", "tag_lid"};
  for (int32_t i = 0; i < 2; ++i) {
    const BuiltinResult name = BuiltinCall(GET_PART_NAME, {A::String("mdl_a70_prop"), A::Int(i)});
    ASSERT_FALSE(name.scriptError) << i;
    EXPECT_EQ(name.text, names[i]);
  }
  for (int32_t index : {2, -1}) {
    const BuiltinResult past = BuiltinCall(GET_PART_NAME, {A::String("mdl_a70_prop"), A::Int(index)});
    EXPECT_TRUE(past.scriptError) << index;
  }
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
      // The lid closes with two knocks and one creak between them.
      if (std::string_view(name) == "prop_close") {
        const std::pair<const char*, float> notes[] = {{"lid_knock", 0.4f}, {"lid_creak", 0.5f}, {"lid_knock", 0.9f}};
        anim->notifyCount = static_cast<uint8_t>(std::size(notes));
        anim->notify = zone.make<XAnimNotetrack>(std::size(notes));
        for (size_t i = 0; i < std::size(notes); ++i) {
          anim->notify[i].name = zone.scriptString(notes[i].first);
          anim->notify[i].time = notes[i].second;
        }
      }
      zone.addAsset(ASSET_TYPE_XANIM, anim);
    }
    zone.addRawFile("animtrees/test_props.atr", ATR);
    // A sound with one alias and one with none.
    for (const auto& [name, count] : {std::pair{"a70_door", 1}, std::pair{"a70_hush", 0}}) {
      SoundAliasList* list = zone.make<SoundAliasList>();
      list->name = zone.keep(name);
      list->count = static_cast<uint8_t>(count);
      if (count) {
        list->head = zone.make<SoundAlias>(static_cast<size_t>(count));
        list->head[0].aliasName = zone.keep(name);
      }
      zone.addAsset(ASSET_TYPE_SOUND, list);
    }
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
  // The player is a body to the actor: he waits off its way.
  ActorStartup_MovePlayersTo(0.0f, 400.0f);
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

  checkLevelNotetracks(an);
  checkModelParts();
  checkGoalWeights(prop, an);
  checkScriptedAnim(prop, an);
  checkActorMethods(ent);
  checkMoreActorMethods(ent, prop, an);
  checkSound(prop);
  checkSoundCommand(prop);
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
