// The exposed state, frame by frame on actors of the rig: the order in which
// it leaves for other states, the sub-state rules, the reacquire side
// steps, the noncombat facing and the resume refusal.
#include <gtest/gtest.h>

#include <cmath>

#include "ai_perception_env.h"
#include "bgame/bg_weapon_defs.h"
#include "bgame/bg_weapon_fields.h"
#include "core/dvars/dvar.h"
#include "game/ai/actor_animscript.h"
#include "game/ai/actor_exposed.h"
#include "game/ai/actor_orient.h"
#include "game/ai/actor_path.h"
#include "game/g_turret.h"
#include "game/ai/actor_state.h"
#include "game/ai/ai_sight.h"
#include "game/g_scr_load.h"
#include "path_graph_builder.h"
#include "support/bgame/weapon_def_builder.h"

namespace {

class ActorExposedTest : public PerceptionTest {
 protected:
  void SetUp() override {
    PerceptionTest::SetUp();
    Actor_InstallExposedState();
    Actor_RegisterExposedDvars();
    BgTest_ResetWeapons();
    BgTest_Weapons().set<int32_t>(1, WEAPON_FIELD_WEAPON_TYPE, WEAPTYPE_BULLET);
    // The muzzle a hand's height up the actor, pointing along its look.
    static const AiSightHooks hooks{[](const Actor* a, float* pos, float* dir) {
                                      for (int k = 0; k < 3; ++k) pos[k] = a->ent->currentOrigin[k];
                                      pos[2] += 48.0f;
                                      dir[0] = 1.0f;
                                      dir[1] = dir[2] = 0.0f;
                                      return true;
                                    },
                                    nullptr};
    AI_SetSightHooks(&hooks);
    // A species set of records without functions: the state runs as on a
    // loaded level without starting any script.
    Actor_SetAnimScriptSetSource([](int32_t) -> const AnimScriptSet* {
      static const AnimScriptSet set{};
      return &set;
    });
  }
  void TearDown() override {
    AI_SetSightHooks(nullptr);
    Actor_SetAnimScriptSetSource(nullptr);
    Dvar_SetStringByName("ai_moveOrientMode", "invalid");
    BgTest_ResetWeapons();
    PerceptionTest::TearDown();
  }
  Actor* exposedActor(float x, float y) {
    Actor* a = actorAt(x, y);
    ScrString_SetText(&a->weapon, "test_weapon_1");
    a->goal.pos[0] = x;
    a->goal.pos[1] = y;
    a->goal.pos[2] = 0;
    a->goal.radius = 512;
    a->goal.height = 80;
    Actor_Exposed_Start(a, AI_STATE_EXPOSED);
    return a;
  }
  int32_t sub(const Actor* a) const { return a->subStateStack[a->stateLevel]; }
  int32_t queuedTop(const Actor* a) const { return a->simulatedStateStack[a->simulatedStateLevel]; }
};

TEST_F(ActorExposedTest, AGrenadeBeatsABadplaceAndABadplaceBeatsATurret) {
  struct Case {
    const char* what;
    bool grenade;
    bool badplace;
    int32_t turret;  // 0 none, 1 free, 2 manned by someone else
    int32_t state;
    int32_t result;
  };
  const Case cases[] = {
      {"all three", true, true, 1, AI_STATE_GRENADE, ACTOR_THINK_AGAIN},
      {"badplace and turret", false, true, 1, AI_STATE_BADPLACE_FLEE, ACTOR_THINK_AGAIN},
      {"a free turret", false, false, 1, AI_STATE_TURRET, ACTOR_THINK_AGAIN},
      {"a turret in use", false, false, 2, AI_STATE_EXPOSED, ACTOR_THINK_DONE},
      {"nothing", false, false, 0, AI_STATE_EXPOSED, ACTOR_THINK_DONE},
  };
  for (const Case& c : cases) {
    Actor* a = exposedActor(0, 0);
    GameEntity* grenade = spawn(240, 50, 0, 0);
    GameEntity* turret = spawn(241, 60, 0, 0);
    if (c.grenade) a->grenade = static_cast<EntHandle>(grenade->number + 1);
    a->inBadplace = c.badplace;
    static TurretInfo info;
    info = TurretInfo{};
    if (c.turret) {
      a->turret = turret;
      turret->turret = &info;
      turret->aiUser = c.turret == 2 ? 1 : 0;  // another actor mans it
    }
    EXPECT_EQ(Actor_Exposed_Think(a), c.result) << c.what;
    EXPECT_EQ(queuedTop(a), c.state) << c.what;
    if (c.turret == 2) {
      EXPECT_EQ(a->turret, nullptr) << c.what << ": a used turret is forgotten";
    }
    a->grenade = 0;
    a->turret = nullptr;
    turret->turret = nullptr;
    turret->aiUser = 0;
    G_FreeEntity(grenade);
    G_FreeEntity(turret);
    dropActor(a);
  }
}

TEST_F(ActorExposedTest, LosingTheEnemyComesBeforeTheReaction) {
  Actor* a = exposedActor(0, 0);
  Sentient* enemy = targetAt(500, 0);
  Actor_SetSubState(a, ACTOR_EXPOSED_REACTION);
  a->perceptionFlags[ACTOR_PERCEPTION_REACTION] = 1;
  Actor_Exposed_UpdateSubState(a);
  EXPECT_EQ(sub(a), ACTOR_EXPOSED_NONCOMBAT) << "no enemy, though the reaction is still pending";
  EXPECT_EQ(a->perceptionFlags[ACTOR_PERCEPTION_REACTION], 1);
  Sentient_SetEnemy(a->sentient, enemy->ent, false);
  Actor_Exposed_UpdateSubState(a);
  EXPECT_EQ(sub(a), ACTOR_EXPOSED_REACTION) << "the enemy is back with the reaction pending";
  // With no reaction script running the reaction ends at once.
  Actor_Exposed_Reaction(a);
  EXPECT_EQ(a->perceptionFlags[ACTOR_PERCEPTION_REACTION], 0);
  Actor_Exposed_UpdateSubState(a);
  EXPECT_EQ(sub(a), ACTOR_EXPOSED_COMBAT);
  // Finishing the state clears a pending reaction too.
  a->perceptionFlags[ACTOR_PERCEPTION_REACTION] = 1;
  Actor_Exposed_Finish(a, AI_STATE_PAIN);
  EXPECT_EQ(a->perceptionFlags[ACTOR_PERCEPTION_REACTION], 0);
}

TEST_F(ActorExposedTest, NoncombatActorsGoToCombatOnRecentKnowledge) {
  struct Case {
    const char* what;
    int32_t knownAgo;  // 0 never
    int32_t sub;
  };
  const Case cases[] = {
      {"noticed 9 s ago", 9000, ACTOR_EXPOSED_COMBAT},
      {"noticed 11 s ago", 11000, ACTOR_EXPOSED_NONCOMBAT},
      {"never noticed", 0, ACTOR_EXPOSED_NONCOMBAT},
  };
  for (const Case& c : cases) {
    Actor* a = exposedActor(0, 0);
    Sentient* enemy = targetAt(500, 0);
    Actor_SetSubState(a, ACTOR_EXPOSED_NONCOMBAT);
    Sentient_SetEnemy(a->sentient, enemy->ent, false);
    if (c.knownAgo) info(a, enemy)->knownTime = G_GetTime() - c.knownAgo;
    Actor_Exposed_UpdateSubState(a);
    EXPECT_EQ(sub(a), c.sub) << c.what;
    dropActor(a);
    G_FreeEntity(enemy->ent);
  }
}

TEST_F(ActorExposedTest, ReacquireStepsOutsideTheGoalAreSkippedWithoutATrace) {
  Actor* a = exposedActor(0, 0);
  Sentient* enemy = targetAt(600, 0);
  Sentient_SetEnemy(a->sentient, enemy->ent, false);
  struct Case {
    const char* what;
    float goalRadius;
    float step;
    bool traced;
  };
  // The side steps go along y; the goal is centred on the actor.
  const Case cases[] = {
      {"128 outside a radius of 100", 100, 128, false},
      {"64 inside a radius of 100", 100, 64, true},
      {"32 inside a radius of 100", 100, 32, true},
  };
  for (const Case& c : cases) {
    a->goal.radius = c.goalRadius;
    const uint32_t before = Actor_GetSightTraceCount(a);
    // No path graph: even a visible, clear step finds no path to take.
    EXPECT_FALSE(Actor_FindReacquireStep(a, c.step)) << c.what;
    EXPECT_EQ(Actor_GetSightTraceCount(a) != before, c.traced) << c.what;
    EXPECT_EQ(sub(a), ACTOR_EXPOSED_COMBAT) << c.what;
  }
  // Refused outright: no enemy, another state on top, no weapon.
  a->goal.radius = 512;
  ScrString_SetText(&a->weapon, "");
  const uint32_t before = Actor_GetSightTraceCount(a);
  EXPECT_FALSE(Actor_FindReacquireStep(a, 64));
  EXPECT_EQ(Actor_GetSightTraceCount(a), before);
}

TEST_F(ActorExposedTest, AReacquireMoveNeedsAPath) {
  Actor* a = exposedActor(0, 0);
  Sentient* enemy = targetAt(600, 0);
  Sentient_SetEnemy(a->sentient, enemy->ent, false);
  a->keepclaimednode = 1;
  EXPECT_FALSE(Actor_StartReacquireMove(a));
  EXPECT_EQ(sub(a), ACTOR_EXPOSED_COMBAT) << "left alone without a path";
  EXPECT_EQ(a->keepclaimednode, 1);
  // With a path (two points toward the enemy) it starts and lets go of the node.
  a->path.pointCount = 2;
  a->path.points[0].pos[0] = 100;
  EXPECT_TRUE(Actor_StartReacquireMove(a));
  EXPECT_EQ(sub(a), ACTOR_EXPOSED_REACQUIRE_MOVE);
  EXPECT_EQ(a->keepclaimednode, 0);
  a->path.pointCount = 0;
}

TEST_F(ActorExposedTest, ResumingAReacquireMoveWithTheEnemyOutsideTheGoalIsRefused) {
  struct Case {
    const char* what;
    int32_t sub;
    float enemyX;
    bool resumes;
  };
  const Case cases[] = {
      {"reacquiring, enemy outside the goal", ACTOR_EXPOSED_REACQUIRE_MOVE, 2000, false},
      {"reacquiring, enemy inside the goal", ACTOR_EXPOSED_REACQUIRE_MOVE, 300, true},
      {"in combat, enemy outside the goal", ACTOR_EXPOSED_COMBAT, 2000, true},
  };
  for (const Case& c : cases) {
    Actor* a = exposedActor(0, 0);
    Sentient* enemy = targetAt(c.enemyX, 0);
    Sentient_SetEnemy(a->sentient, enemy->ent, false);
    Actor_SetSubState(a, c.sub);
    EXPECT_EQ(Actor_Exposed_Resume(a, AI_STATE_PAIN), c.resumes) << c.what;
    dropActor(a);
    G_FreeEntity(enemy->ent);
  }
  // No enemy sentient at all: resumes.
  Actor* a = exposedActor(0, 0);
  Actor_SetSubState(a, ACTOR_EXPOSED_REACQUIRE_MOVE);
  EXPECT_TRUE(Actor_Exposed_Resume(a, AI_STATE_PAIN));
}

TEST_F(ActorExposedTest, TheMoveOrientSettingChoosesTheNoncombatFacing) {
  Actor* a = exposedActor(0, 0);
  a->path.pointCount = 2;
  a->path.buildTime = G_GetTime() - 5000;
  a->goal.pos[0] = 400;  // not yet in its goal
  a->goal.radius = 16;
  struct Case {
    const char* setting;
    int32_t mode;
  };
  const Case cases[] = {
      {"invalid", ACTOR_ORIENT_MOTION},
      {"goal", ACTOR_ORIENT_GOAL},
      {"enemy", ACTOR_ORIENT_ENEMY},
  };
  for (const Case& c : cases) {
    Dvar_SetStringByName("ai_moveOrientMode", c.setting);
    EXPECT_EQ(Actor_Exposed_NonCombatOrientMode(a), c.mode) << c.setting;
  }
  // Already settled inside its goal with an ordinary node: enemy or motion.
  Dvar_SetStringByName("ai_moveOrientMode", "goal");
  a->path.pointCount = 0;
  a->goal.pos[0] = 0;
  a->goal.radius = 64;
  EXPECT_EQ(Actor_Exposed_NonCombatOrientMode(a), ACTOR_ORIENT_ENEMY_OR_MOTION);
}

TEST_F(ActorExposedTest, ATouchingSentientIsNoticed) {
  Actor* a = exposedActor(0, 0);
  Sentient* s = targetAt(20, 0);
  const ActorStateHandlers* row = Actor_GetStateHandlers(AI_SPECIES_HUMAN, AI_STATE_EXPOSED);
  row->touch(a, s->ent);
  EXPECT_EQ(info(a, s)->knownTime, G_GetTime());
  EXPECT_EQ(info(a, s)->source, 23);
  EXPECT_EQ(Actor_GetStateHandlers(AI_SPECIES_DOG, AI_STATE_EXPOSED)->touch, row->touch);
}

}  // namespace

namespace {

// Nodes on both sides of the actor and one at the enemy, whose node
// marks close quarters: the reacquire side-steps instead of looking for
// cover.
class ActorReacquireStepTest : public ActorExposedTest {
 protected:
  void SetUp() override {
    ActorExposedTest::SetUp();
    PathGraphBuilder b;
    const uint16_t centre = b.AddNode(NODE_PATH, 0, 0, 0);
    for (float y : {-128.0f, -64.0f, -32.0f, 32.0f, 64.0f, 128.0f}) b.LinkBoth(centre, b.AddNode(NODE_PATH, 0, y, 0));
    enemyNode_ = b.AddNode(NODE_PATH, 600, 0, 0);
    install(b);
    node(enemyNode_)->spawnflags |= 0x20000;
  }
  uint16_t enemyNode_ = 0;
};

TEST_F(ActorReacquireStepTest, StepsAreTriedAtHalvingLengthsInsideTheGoal) {
  struct Case {
    const char* what;
    float goalRadius;
    float expectedStep;
  };
  const Case cases[] = {
      {"a wide goal takes the first step", 512, 128},
      {"a goal that 128 leaves takes 64", 320, 64},
      {"a goal that 64 leaves takes 32", 305, 32},
  };
  for (const Case& c : cases) {
    Actor* a = exposedActor(0, 0);
    Sentient* enemy = targetAt(600, 0);
    enemy->nearestNode = node(enemyNode_);
    enemy->nearestValid = 1;
    Sentient_SetEnemy(a->sentient, enemy->ent, false);
    info(a, enemy)->lastSeenTime = G_GetTime();
    // The goal reaches from halfway to the enemy: the enemy stands in it,
    // and a side step of length s ends sqrt(300^2 + s^2) from its centre.
    a->goal.pos[0] = 300;
    a->goal.radius = c.goalRadius;
    ASSERT_TRUE(Actor_CanSeeEnemy(a)) << c.what;
    const bool direct = Actor_FindReacquireStep(a, c.expectedStep);
    Actor_ClearPath(a);
    Actor_SetSubState(a, ACTOR_EXPOSED_COMBAT);
    EXPECT_TRUE(direct) << c.what;
    Actor_Exposed_Reacquire(a);
    ASSERT_TRUE(Actor_HasPath(a)) << c.what;
    // The body trace stops a hair short of the stepped point.
    EXPECT_NEAR(std::fabs(a->path.endPos[1]), c.expectedStep, 2.0f) << c.what;
    EXPECT_NEAR(a->path.endPos[0], 0.0f, 0.5f) << c.what;
    EXPECT_EQ(sub(a), ACTOR_EXPOSED_REACQUIRE_MOVE) << c.what;
    EXPECT_EQ(a->codeOrient.mode, ACTOR_ORIENT_ENEMY) << c.what;
    Actor_ClearPath(a);
    dropActor(a);
    G_FreeEntity(enemy->ent);
  }
}

}  // namespace
