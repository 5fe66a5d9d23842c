// Cover arrival on actors of our rig over a floor with a low and a high
// step: the slide takes one frame within 4 units and 15 otherwise, follows
// the ground's height, waits at a rise it may not take, keeps the vertical
// part for a swimmer; and the approach notify is due near the path's end
// with `scriptedarrivalent` even without a cover node.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "actor_test_env.h"
#include "game/ai/actor_cover_arrival.h"
#include "game/ai/actor_goal.h"
#include "game/ai/path_claims.h"
#include "game/ai/actor_motion.h"
#include "game/g_public.h"
#include "script/scr_const_strings.h"

namespace {

// Fixture with a flat floor at z 0 and both steps lying ahead on the x axis, so a test picks its
// terrain by the x its actor starts from. Arrivals are set and then stepped by hand, which lets a
// test count frames exactly.
class CoverArrivalTest : public ActorTest {
 protected:
  void SetUp() override {
    ActorTest::SetUp();
    map_.addFloor(0.0f, -2048.0f, -2048.0f, 2048.0f, 2048.0f);
    // A 4-unit step from x 40 and a 14-unit one from x 300 (both along y -100 .. 100).
    map_.addStep(0.0f, 4.0f, 40.0f, -100.0f, 200.0f, 100.0f);
    map_.addStep(0.0f, 14.0f, 300.0f, -100.0f, 400.0f, 100.0f);
    installMap();
  }
  Actor* actorAt(float x, float y, float z) {
    const float at[3] = {x, y, z};
    Actor* a = rig().spawn(AI_SPECIES_HUMAN, TEAM_AXIS, at);
    // EXPECT and not ASSERT, because gtest's ASSERT macros return void and this helper returns a
    // pointer. A body that could not be given is recorded as a failure and the test goes on with
    // the actor.
    EXPECT_TRUE(rig().giveBody(a));
    return a;
  }
  // Slides until the steps run out (at most `limit` frames); the frames used.
  int32_t slide(Actor* a, int32_t limit) {
    int32_t frames = 0;
    // A step the slide may not take stays owed, so a blocked slide never brings stepCount to 0.
    // The limit ends the loop then, and the result equals `limit`.
    while (Actor_GetArrival(a)->stepCount > 0 && frames < limit) {
      // The clock moves 50 ms before every slide, so a full arrival of 15 steps spans 750 ms of
      // game time.
      G_SetTime(G_GetTime() + 50);
      Actor_CoverArrival_Slide(a);
      ++frames;
    }
    return frames;
  }
};

// Exactly 4 units still counts as near: (0, -4) takes one frame, while (4.1, 0) takes 15. The
// offset (-30, 20) is about 36 units long and also takes 15, so the number of frames does not grow
// with the distance.
TEST_F(CoverArrivalTest, TheSlideTakesOneFrameWithin4UnitsAnd15Otherwise) {
  struct Case {
    float dx, dy;
    int32_t frames;
  } cases[] = {{3.0f, 0.0f, 1}, {0.0f, -4.0f, 1}, {4.1f, 0.0f, 15}, {-30.0f, 20.0f, 15}};
  for (const Case& c : cases) {
    Actor* a = actorAt(-200.0f, 0.0f, 0.0f);
    const float to[3] = {-200.0f + c.dx, c.dy, 0.0f};
    // Both values start non-zero so that the zeros expected below prove that setting the target
    // stops the old movement. Left at 0, the checks would pass without any reset.
    a->motion.velocity[0] = 100.0f;
    a->motion.prevanimdelta[0] = 5.0f;
    ASSERT_TRUE(Actor_SetArrivalTarget(a, AI_STATE_COVER_ARRIVAL, to, 90.0f, 0.0f, 0.0f));
    EXPECT_EQ(a->motion.velocity[0], 0.0f);
    EXPECT_EQ(a->motion.prevanimdelta[0], 0.0f);
    EXPECT_EQ(Actor_GetArrival(a)->stepCount, c.frames);
    // The limit of 40 lies well above 15, so a matching count means the slide finished by itself
    // and was not cut off.
    EXPECT_EQ(slide(a, 40), c.frames) << c.dx << " " << c.dy;
    EXPECT_NEAR(a->ent->currentOrigin[0], to[0], 0.05f);
    EXPECT_NEAR(a->ent->currentOrigin[1], to[1], 0.05f);
    // The next case spawns at the same point, so this actor has to be gone first.
    G_FreeEntity(a->ent);
  }
}

TEST_F(CoverArrivalTest, TheHeightFollowsTheGroundAndARiseTooHighWaits) {
  // Onto the 4-unit step: the step's z part (0) is ignored, the ground gives 4.
  Actor* a = actorAt(0.0f, 0.0f, 0.0f);
  // The target is 75 units along x, an average of 5 a frame over 15 frames, and the edge at x 40
  // is crossed on the way. The final height can come only from the ground, since both start and
  // target have z 0.
  const float onStep[3] = {75.0f, 0.0f, 0.0f};
  ASSERT_TRUE(Actor_SetArrivalTarget(a, AI_STATE_COVER_ARRIVAL, onStep, 0.0f, 0.0f, 0.0f));
  EXPECT_EQ(slide(a, 40), 15);
  EXPECT_NEAR(a->ent->currentOrigin[0], 75.0f, 0.05f);
  EXPECT_NEAR(a->ent->currentOrigin[2], 4.0f, 0.25f) << "on the step";

  // A target floating above the floor: the body stays on the floor.
  Actor* b = actorAt(-300.0f, 200.0f, 0.0f);
  // The floor is flat from x -300 to -270, so a final z above 0 could come only from the target's
  // own 40.
  const float high[3] = {-270.0f, 200.0f, 40.0f};
  ASSERT_TRUE(Actor_SetArrivalTarget(b, AI_STATE_COVER_ARRIVAL, high, 0.0f, 0.0f, 0.0f));
  slide(b, 40);
  EXPECT_NEAR(b->ent->currentOrigin[2], 0.0f, 0.25f) << "no vertical part without swimming";

  // Toward the 14-unit step: the slide stops at its foot and waits.
  Actor* c = actorAt(280.0f, 0.0f, 0.0f);
  // The way from x 280 to 340 meets the high step's edge at x 300, a third of the way along.
  const float up[3] = {340.0f, 0.0f, 0.0f};
  ASSERT_TRUE(Actor_SetArrivalTarget(c, AI_STATE_COVER_ARRIVAL, up, 0.0f, 0.0f, 0.0f));
  // This call runs into its limit of 40 frames, more than twice what a free slide needs, so steps
  // still owed afterwards mean a refusal and not a lack of time.
  slide(c, 40);
  EXPECT_GT(Actor_GetArrival(c)->stepCount, 0) << "the refused steps are still owed";
  EXPECT_LT(c->ent->currentOrigin[0], 300.0f);
  EXPECT_NEAR(c->ent->currentOrigin[2], 0.0f, 0.25f);
}

TEST_F(CoverArrivalTest, ASwimmerKeepsTheVerticalPart) {
  Actor* a = actorAt(-500.0f, 0.0f, 100.0f);
  // The flag has to be set before the target, because setting the target already decides whether
  // the pitch of 20 is kept or becomes 0.
  a->motion.swimmer = 1;
  const float to[3] = {-470.0f, 0.0f, 160.0f};
  ASSERT_TRUE(Actor_SetArrivalTarget(a, AI_STATE_COVER_ARRIVAL, to, 45.0f, 20.0f, 0.0f));
  EXPECT_EQ(Actor_GetArrival(a)->pitch, 20.0f) << "a swimmer keeps its pitch";
  ASSERT_TRUE(Actor_CoverArrival_Start(a, AI_STATE_COVER_ARRIVAL));
  EXPECT_EQ(a->animMode, 7) << "no gravity";
  EXPECT_EQ(a->codeOrient.pitch, 20.0f);
  // The target is 30 units away across and 60 up, so all 15 steps are needed. The body should
  // climb from z 100 toward 160; the check below asks for 130, half of the climb, to leave room
  // for settling.
  for (int32_t i = 0; i < 15; ++i) Actor_CoverArrival_Slide(a);
  // The motion of the frame may settle the body; the slide itself climbed.
  EXPECT_EQ(Actor_GetArrival(a)->stepCount, 0);
  EXPECT_GT(a->ent->currentOrigin[2], 130.0f);

  // The walker gets the same target and the same pitch of 20, so the differences in pitch and
  // animMode come from the swimmer flag. It never slides here; its target and start are enough.
  Actor* walker = actorAt(-600.0f, 0.0f, 0.0f);
  ASSERT_TRUE(Actor_SetArrivalTarget(walker, AI_STATE_COVER_ARRIVAL, to, 45.0f, 20.0f, 0.0f));
  EXPECT_EQ(Actor_GetArrival(walker)->pitch, 0.0f) << "others arrive level";
  ASSERT_TRUE(Actor_CoverArrival_Start(walker, AI_STATE_COVER_ARRIVAL));
  EXPECT_EQ(walker->animMode, 8) << "z-only physics";
}

// The same call is made twice with nothing but simulatedStateLevel changed. Once accepted, the
// arrival state is written to the bottom entry of the simulated stack.
TEST_F(CoverArrivalTest, AnArrivalIsRefusedWhileAStateIsPushed) {
  Actor* a = actorAt(0.0f, 500.0f, 0.0f);
  a->simulatedStateLevel = 1;
  const float to[3] = {10.0f, 500.0f, 0.0f};
  EXPECT_FALSE(Actor_SetArrivalTarget(a, AI_STATE_COVER_ARRIVAL, to, 0.0f, 0.0f, 0.0f));
  a->simulatedStateLevel = 0;
  EXPECT_TRUE(Actor_SetArrivalTarget(a, AI_STATE_COVER_ARRIVAL, to, 0.0f, 0.0f, 0.0f));
  EXPECT_EQ(a->simulatedStateStack[0], AI_STATE_COVER_ARRIVAL);
}

TEST_F(CoverArrivalTest, TheApproachIsDueNearThePathsEndWithAScriptedArrivalEntity) {
  PathGraphBuilder b;
  b.AddNode(NODE_PATH, -800, -600, 0);   // 0
  b.AddNode(NODE_PATH, -600, -600, 0);   // 1
  b.AddNode(NODE_PATH, -400, -600, 0);   // 2
  b.AddNode(NODE_PATH, 200, -600, 0);    // 3: far down the line
  b.LinkBoth(0, 1).LinkBoth(1, 2).LinkBoth(2, 3);
  install(b);
  GameEntity* marker = spawn(900, -400.0f, -600.0f, 0.0f);
  struct Case {
    const char* what;
    uint32_t goal;
    bool scripted;
    bool due;
  } cases[] = {
      {"near the end with the entity", 2, true, true},
      {"near the end without it or a cover node", 2, false, false},
      {"the end too far away", 3, true, false},
  };
  for (const Case& c : cases) {
    Actor* a = actorAt(-800.0f, -600.0f, 0.0f);
    Sentient_GetNearestNode(a->sentient);
    if (c.goal == 2) {
      // The nearest node was looked up at x -800. Moving the origin by hand to x -600 makes that
      // result stale, so it is dropped before the path search. The path then has 200 units left to
      // node 2, against 1000 for the case of node 3.
      a->ent->currentOrigin[0] = -600.0f;
      Sentient_InvalidateNearestNode(a->sentient);
    }
    ASSERT_TRUE(Actor_FindPathToNode(a, node(c.goal), false, false, true)) << c.what;
    // The handle holds the entity number plus one, which leaves 0 free to mean no entity.
    a->scriptedarrivalent = c.scripted ? EntHandle(marker->number + 1) : EntHandle(0);
    a->requestarrivalnotify = 1;
    EXPECT_EQ(Actor_CoverApproachDue(a), c.due) << c.what;
    // Near the end the request is used up whatever the answer: the case without the entity gets
    // false and still finds the flag cleared. The far case is left out of this check.
    if (c.goal == 2) {
      EXPECT_EQ(a->requestarrivalnotify, 0) << "asked for once: " << c.what;
    }
    a->goingtoruntopos = 1;
    EXPECT_FALSE(Actor_CoverApproachDue(a)) << "never while running to a position: " << c.what;
    G_FreeEntity(a->ent);
  }
}

TEST_F(CoverArrivalTest, TheApproachDirectionIsLevelUnlessTheActorSwims) {
  PathGraphBuilder b;
  b.AddNode(NODE_PATH, -600, -600, 0);   // 0
  b.AddNode(NODE_PATH, -400, -600, 0);   // 1
  b.AddNode(NODE_PATH, 200, -600, 0);    // 2
  b.LinkBoth(0, 1).LinkBoth(1, 2);
  install(b);
  GameEntity* marker = spawn(900, -400.0f, -600.0f, 0.0f);
  for (const bool swims : {false, true}) {
    Actor* a = actorAt(-600.0f, -600.0f, 0.0f);
    a->motion.swimmer = swims ? 1 : 0;
    ASSERT_TRUE(Actor_FindPathToNode(a, node(1), false, false, true));
    a->scriptedarrivalent = EntHandle(marker->number + 1);
    float dir[3] = {0.0f, 0.0f, 0.0f};
    ASSERT_TRUE(Actor_GetCoverApproachDir(a, dir)) << swims;
    EXPECT_GT(dir[0], 0.9f) << "arriving along +x, " << swims;
    EXPECT_NEAR(std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]), 1.0f, 1e-4f);
    if (swims) {
      EXPECT_GT(dir[2], 0.01f) << "a swimmer keeps the rise of the raised arrival point";
    } else {
      // Compared exactly, since a walker's direction has no vertical part at all, while its length
      // must still be 1.
      EXPECT_EQ(dir[2], 0.0f);
    }
    G_FreeEntity(a->ent);
  }
}

TEST_F(CoverArrivalTest, ThePathLeadsTowardAPointAheadAndNotOneBehind) {
  PathGraphBuilder b;
  b.AddNode(NODE_PATH, -600, -600, 0);   // 0
  b.AddNode(NODE_PATH, -300, -600, 0);   // 1
  b.AddNode(NODE_PATH, 0, -600, 0);      // 2
  b.AddNode(NODE_PATH, 300, -600, 0);    // 3
  b.LinkBoth(0, 1).LinkBoth(1, 2).LinkBoth(2, 3);
  install(b);
  Actor* a = actorAt(-600.0f, -600.0f, 0.0f);
  ASSERT_TRUE(Actor_FindPathToNode(a, node(3), false, false, true));
  const float ahead[3] = {1000.0f, -600.0f, 0.0f};
  const float behind[3] = {-2000.0f, -600.0f, 0.0f};
  EXPECT_FALSE(Actor_PathLeadsToward(a, ahead)) << "no node held before";
  // With the path and the point unchanged, setting the previous node turns the answer from false
  // to true. The point at x 1000 lies beyond the last node at x 300, so a point need not be on the
  // path to be ahead.
  a->sentient->prevnode = node(0);
  EXPECT_TRUE(Actor_PathLeadsToward(a, ahead));
  EXPECT_FALSE(Actor_PathLeadsToward(a, behind));
  Actor_ClearPath(a);
  EXPECT_FALSE(Actor_PathLeadsToward(a, ahead)) << "without a path";
}

// Kept at namespace scope because the observer lambda captures nothing and can still reach it
// here.
int32_t g_approachNotifies = 0;

TEST_F(CoverArrivalTest, TheMoveUpdateSendsTheApproachOnceAfterAGoalChange) {
  PathGraphBuilder b;
  b.AddNode(NODE_PATH, -600, -600, 0);
  b.AddNode(NODE_PATH, -400, -600, 0);
  b.LinkBoth(0, 1);
  install(b);
  GameEntity* marker = spawn(900, -400.0f, -600.0f, 0.0f);
  Actor* a = actorAt(-600.0f, -600.0f, 0.0f);
  ASSERT_TRUE(Actor_FindPathToNode(a, node(1), false, false, true));
  a->scriptedarrivalent = EntHandle(marker->number + 1);
  a->animMode = 1;
  a->movemode = 3;
  g_approachNotifies = 0;
  G_SetNotifyObserver([](const GameEntity*, ScrString name, uint32_t) {
    if (name == scr_const.cover_approach) ++g_approachNotifies;
  });
  Actor_UpdateAnimMode(a);
  EXPECT_EQ(g_approachNotifies, 0) << "no goal change, no request";
  // Marking the goal as changed is what arms the request. The update before it had the same path
  // and entity and sent nothing, and the three updates after the first send find the request
  // spent.
  ASSERT_TRUE(Actor_MarkGoalChanged(a));
  Actor_UpdateAnimMode(a);
  EXPECT_EQ(g_approachNotifies, 1);
  for (int32_t i = 0; i < 3; ++i) {
    G_SetTime(G_GetTime() + 50);
    Actor_UpdateAnimMode(a);
  }
  G_SetNotifyObserver(nullptr);
  EXPECT_EQ(g_approachNotifies, 1) << "once per request";
}

}  // namespace
