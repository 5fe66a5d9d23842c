// The badplace flee state frame by frame on actors of the rig: leaving it
// at once without a badplace, following the flee path out until it gets
// shorter, losing the path while yielding and searching again; and the
// scriptable actor's base state keeping or dropping its path and resting
// near a narrow goal.
#include <gtest/gtest.h>

#include "actor_test_env.h"
#include "game/ai/actor_badplace_state.h"
#include "game/ai/actor_path.h"
#include "game/ai/badplace.h"
#include "game/ai/badplace_flee.h"
#include "game/ai/path_claims.h"
#include "game/ai/path_links.h"
#include "game/ai/path_query.h"
#include "game/g_public.h"

namespace {

class ActorBadplaceStateTest : public ActorTest {
 protected:
  void SetUp() override {
    ActorTest::SetUp();
    Actor_InstallBadplaceFleeState();
    map_.addFloor(0.0f, -2048.0f, -2048.0f, 2048.0f, 2048.0f);
    installMap();
    PathGraphBuilder b;
    inside_ = b.AddNode(NODE_PATH, 20, 0, 0);
    out_ = b.AddNode(NODE_PATH, 150, 0, 0);
    far_ = b.AddNode(NODE_PATH, 600, 0, 0);
    goalA_ = b.AddNode(NODE_PATH, 1500, 0, 0);
    goalB_ = b.AddNode(NODE_PATH, 1550, 0, 0);
    b.LinkBoth(inside_, out_).LinkBoth(out_, far_).LinkBoth(far_, goalA_).LinkBoth(goalA_, goalB_);
    install(b);
    Path_ResetLinks();
    pit_ = ScrString_Intern("pit", 0);
  }
  void TearDown() override {
    BadPlace_ClearAll();
    ScrString_RemoveRefToString(pit_);
    ActorTest::TearDown();
  }
  void addPit() { ASSERT_EQ(BadPlace_AddArc(pit_, 0, 1u << TEAM_AXIS, 0, BadPlaceArc{{0, 0, 0}, 40, 100, 0, 360}), 1); }
  Actor* actorAt(int32_t species, float x, float y) {
    const float at[3] = {x, y, 0};
    Actor* a = rig().spawn(species, TEAM_AXIS, at);
    EXPECT_NE(a, nullptr);
    return a;
  }
  // Enters state 4 as the exposed state sends a marked actor there.
  void enterFlee(Actor* a) {
    Actor_SetFleeBadplace(a);
    Actor_SetCurrentState(a, AI_STATE_BADPLACE_FLEE);
    Actor_ProcessTransitions(a);
    ASSERT_EQ(a->stateStack[a->stateLevel], AI_STATE_BADPLACE_FLEE);
  }
  void moveTo(Actor* a, float x, float y) {
    a->ent->currentOrigin[0] = x;
    a->ent->currentOrigin[1] = y;
    G_LinkEntity(a->ent);
  }
  int32_t queuedTop(const Actor* a) const { return a->simulatedStateStack[a->simulatedStateLevel]; }
  float pathEndX(const Actor* a) const {
    float end[3];
    Path_GetGoalPos(&a->path, end);
    return end[0];
  }

  uint16_t inside_ = 0, out_ = 0, far_ = 0, goalA_ = 0, goalB_ = 0;
  ScrString pit_ = 0;
};

TEST_F(ActorBadplaceStateTest, WithoutABadplaceTheFirstThinkGoesBackToTheBaseState) {
  Actor* a = actorAt(AI_SPECIES_HUMAN, 0, 0);
  EXPECT_FALSE(Actor_FindBadplaceFleeNode(a));
  enterFlee(a);
  EXPECT_EQ(a->inBadplace, 0) << "the start found no badplace and dropped the marks";
  EXPECT_EQ(a->path.flags & ACTOR_PATH_IN_BADPLACE, 0u);
  EXPECT_EQ(Actor_BadplaceFlee_Think(a), ACTOR_THINK_AGAIN);
  EXPECT_EQ(queuedTop(a), AI_STATE_EXPOSED);
  Actor_ProcessTransitions(a);
  EXPECT_EQ(a->stateStack[a->stateLevel], AI_STATE_EXPOSED);
  EXPECT_NE(a->path.flags & ACTOR_PATH_IN_BADPLACE, 0u) << "the finish sets the flag again, without the byte";
  EXPECT_EQ(a->inBadplace, 0);
}

TEST_F(ActorBadplaceStateTest, TheFleePathIsFollowedOutUntilItGetsShorter) {
  addPit();
  Actor* a = actorAt(AI_SPECIES_HUMAN, 0, 0);
  enterFlee(a);
  ASSERT_EQ(a->inBadplace, 1);
  ASSERT_TRUE(Actor_HasPath(a));
  EXPECT_EQ(a->sentient->node, node(out_)) << "the nearest safe node is claimed";
  EXPECT_FLOAT_EQ(pathEndX(a), 150.0f);
  const int32_t length = a->path.pointCount;
  ASSERT_GE(length, 2);
  EXPECT_EQ(a->badplaceFleeLength, length);

  // Out of the badplace, the path as long as when taken: still fleeing.
  moveTo(a, 80, 0);
  EXPECT_EQ(Actor_BadplaceFlee_Think(a), ACTOR_THINK_DONE);
  EXPECT_EQ(queuedTop(a), AI_STATE_BADPLACE_FLEE);
  EXPECT_TRUE(Actor_HasPath(a));

  // Still inside when the path gets shorter: the shorter length is kept.
  moveTo(a, 10, 0);
  a->path.pointCount = int8_t(length - 1);
  EXPECT_EQ(Actor_BadplaceFlee_Think(a), ACTOR_THINK_DONE);
  EXPECT_EQ(a->badplaceFleeLength, length - 1);
  EXPECT_EQ(queuedTop(a), AI_STATE_BADPLACE_FLEE);

  // Outside, with the path shorter than the length noted: back to the base
  // state, marks gone.
  moveTo(a, 80, 0);
  a->badplaceFleeLength = uint8_t(a->path.pointCount + 1);
  EXPECT_EQ(Actor_BadplaceFlee_Think(a), ACTOR_THINK_AGAIN);
  EXPECT_EQ(queuedTop(a), AI_STATE_EXPOSED);
  EXPECT_EQ(a->inBadplace, 0);
  EXPECT_EQ(a->path.flags & ACTOR_PATH_IN_BADPLACE, 0u);
}

TEST_F(ActorBadplaceStateTest, YieldingLosesThePathAndTheNextThinkSearchesAgain) {
  addPit();
  Actor* a = actorAt(AI_SPECIES_HUMAN, 0, 0);
  enterFlee(a);
  ASSERT_TRUE(Actor_HasPath(a));
  GameEntity* player = spawn(0, 60, 0, 0);
  a->yieldTo = EntHandle(player->number + 1);
  EXPECT_EQ(Actor_BadplaceFlee_Think(a), ACTOR_THINK_DONE);
  EXPECT_FALSE(Actor_HasPath(a)) << "the path goes in the frame the yield starts";
  a->yieldTo = 0;
  G_SetTime(G_GetTime() + 50);
  EXPECT_EQ(Actor_BadplaceFlee_Think(a), ACTOR_THINK_DONE);
  EXPECT_TRUE(Actor_HasPath(a)) << "still inside: a flee node is searched again";
  EXPECT_EQ(queuedTop(a), AI_STATE_BADPLACE_FLEE);
  EXPECT_EQ(a->inBadplace, 1);
}

TEST_F(ActorBadplaceStateTest, WithoutPathOrFleeNodeTheActorGivesUp) {
  addPit();
  Actor* a = actorAt(AI_SPECIES_HUMAN, 0, 0);
  enterFlee(a);
  Actor_ClearPath(a);
  // Every way out barred: no node is found.
  Path_BlockNodeForTeam(node(out_), TEAM_AXIS, 3000);
  Path_BlockNodeForTeam(node(far_), TEAM_AXIS, 3000);
  EXPECT_EQ(Actor_BadplaceFlee_Think(a), ACTOR_THINK_AGAIN);
  EXPECT_EQ(queuedTop(a), AI_STATE_EXPOSED);
  EXPECT_EQ(a->inBadplace, 0);
}

TEST_F(ActorBadplaceStateTest, AScriptableActorKeepsItsPathWhileFarFromItsEnd) {
  Actor* a = actorAt(AI_SPECIES_SCRIPTABLE, 100, 0);
  ASSERT_TRUE(Actor_ScriptableExposed_Start(a, AI_STATE_EXPOSED));
  a->scriptGoal.pos[0] = 1500;
  a->scriptGoal.radius = 32;
  a->scriptGoal.height = 80;
  EXPECT_EQ(Actor_ScriptableExposed_Think(a), ACTOR_THINK_DONE);
  ASSERT_TRUE(Actor_HasPath(a));
  EXPECT_NEAR(pathEndX(a), 1500.0f, 1.0f);
  EXPECT_EQ(a->nododgemove, 0);
  // The goal moves 50: the path is kept while the actor is more than 1024
  // from its end.
  a->scriptGoal.pos[0] = 1550;
  G_SetTime(G_GetTime() + 50);
  EXPECT_EQ(Actor_ScriptableExposed_Think(a), ACTOR_THINK_DONE);
  EXPECT_NEAR(pathEndX(a), 1500.0f, 1.0f) << "kept at about 1400 from its end";
  EXPECT_EQ(a->nododgemove, 1);
  // Nearer than 1024: the end must lie within 45 of the goal.
  moveTo(a, 900, 0);
  G_SetTime(G_GetTime() + 50);
  Actor_ScriptableExposed_Think(a);
  ASSERT_TRUE(Actor_HasPath(a));
  EXPECT_NEAR(pathEndX(a), 1550.0f, 1.0f) << "dropped and searched anew to the moved goal";
}

TEST_F(ActorBadplaceStateTest, ANarrowGoalIsReachedWithinItsRadiusPlusFifteen) {
  struct Case {
    float x;
    bool path;
  };
  const Case cases[] = {{1524, false}, {1525, false}, {1526, true}, {1600, true}};
  for (const Case& c : cases) {
    Actor* a = actorAt(AI_SPECIES_SCRIPTABLE, c.x, 0);
    Actor_ScriptableExposed_Start(a, AI_STATE_EXPOSED);
    a->scriptGoal.pos[0] = 1500;
    a->scriptGoal.pos[1] = 0;
    a->scriptGoal.radius = 10;
    a->scriptGoal.height = 80;
    Actor_ScriptableExposed_Think(a);
    EXPECT_EQ(Actor_HasPath(a), c.path) << c.x;
    GameEntity* ent = a->ent;
    Actor_Free(a);
    G_FreeEntity(ent);
  }
}

}  // namespace
