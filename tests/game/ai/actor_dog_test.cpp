// The dog's base state on dogs of the rig over a floor: the sub-states it
// starts in and the "cover" one without behaviour, the attack spots two dogs
// share around one enemy and those on a standing player, the side it keeps
// beside its handler, the step beside a handler that is no actor with its
// rest within 8 units, a claimed node taking the ordinary path step, and
// the driven dog without stick input.
#include <gtest/gtest.h>

#include <cmath>

#include "actor_test_env.h"
#include "game/ai/actor_dog.h"
#include "game/ai/actor_orient.h"
#include "game/ai/actor_path.h"
#include "game/ai/path_claims.h"
#include "game/ai/path_links.h"
#include "game/g_public.h"

namespace {

class ActorDogTest : public ActorTest {
 protected:
  void SetUp() override {
    ActorTest::SetUp();
    Dog_InstallExposedState();
    map_.addFloor(0.0f, -2048.0f, -2048.0f, 2048.0f, 2048.0f);
    // A wall block north of (1000, 1000), for the follow fallbacks.
    const float wallMin[3] = {940.0f, 1048.0f, 0.0f}, wallMax[3] = {1040.0f, 1100.0f, 96.0f};
    map_.addBox(wallMin, wallMax);
    installMap();
    PathGraphBuilder b;
    a_ = b.AddNode(NODE_PATH, 0, 0, 0);
    const uint16_t n1 = b.AddNode(NODE_PATH, 0, 120, 0);
    const uint16_t n2 = b.AddNode(NODE_PATH, 0, -120, 0);
    const uint16_t n3 = b.AddNode(NODE_PATH, 200, 0, 0);
    b.LinkBoth(a_, n1).LinkBoth(a_, n2).LinkBoth(a_, n3);
    install(b);
    Path_ResetLinks();
  }
  void TearDown() override {
    if (player_) player_->client = nullptr;
    ActorTest::TearDown();
  }
  Actor* dogAt(float x, float y, int32_t team = TEAM_ALLIES, float yaw = 0.0f) {
    const float at[3] = {x, y, 0};
    Actor* d = rig().spawn(AI_SPECIES_DOG, team, at);
    EXPECT_NE(d, nullptr);
    if (!d) return nullptr;
    d->ent->currentAngles[1] = yaw;
    d->meleeattackdist = 40.0f;
    return d;
  }
  GameEntity* playerAt(float x, float y, float viewYaw = 0.0f) {
    player_ = spawn(0, x, y, 0);
    player_->client = &client_;
    client_.ps.viewAngles[1] = viewYaw;
    sentientFor(player_, TEAM_ALLIES, SENTIENT_PLAYER);
    return player_;
  }
  void setHandler(Actor* dog, const GameEntity* h) { dog->dogInfo->handler = h->number; }

  uint16_t a_ = 0;
  GameEntity* player_ = nullptr;
  GameClient client_{};
};

TEST_F(ActorDogTest, AlliedDogsStartInAttackAndOthersInBerserk) {
  struct Case {
    int32_t team;
    int32_t sub;
  };
  for (const Case& c : {Case{TEAM_ALLIES, DOG_ATTACK}, Case{TEAM_AXIS, DOG_BERSERK}, Case{TEAM_NEUTRAL, DOG_BERSERK}}) {
    Actor* d = dogAt(0, 0, c.team);
    ASSERT_TRUE(Dog_Exposed_Start(d, AI_STATE_EXPOSED));
    EXPECT_EQ(Dog_GetSubState(d), c.sub) << c.team;
    EXPECT_EQ(d->motion.slopesAreStairs, 1);
    EXPECT_EQ(d->path.pathrandompercent, 0);
    Dog_Exposed_Finish(d, AI_STATE_DEATH);
    EXPECT_EQ(d->motion.slopesAreStairs, 0);
    GameEntity* ent = d->ent;
    Actor_Free(d);
    G_FreeEntity(ent);
  }
}

TEST_F(ActorDogTest, CoverRunsNoBehaviourOfItsOwn) {
  Actor* d = dogAt(300, 0, TEAM_AXIS);
  Dog_Exposed_Start(d, AI_STATE_EXPOSED);
  d->scriptGoal.pos[0] = 0;
  d->scriptGoal.pos[1] = -120;
  d->scriptGoal.radius = 16;
  d->scriptGoal.height = 80;
  Dog_RequestSubState(d, DOG_COVER);
  EXPECT_EQ(Dog_Exposed_Think(d), ACTOR_THINK_DONE);
  EXPECT_EQ(Dog_GetSubState(d), DOG_COVER);
  EXPECT_FALSE(Actor_HasPath(d)) << "no goal path is made in cover";
  // Asked for berserk instead, the same dog paths to its goal.
  Dog_RequestSubState(d, DOG_BERSERK);
  G_SetTime(G_GetTime() + 50);
  Dog_Exposed_Think(d);
  EXPECT_EQ(Dog_GetSubState(d), DOG_BERSERK);
  EXPECT_TRUE(Actor_HasPath(d));
}

TEST_F(ActorDogTest, TwoDogsOnOneEnemyTakeDifferentSpotsAndTheNearerKeepsAContestedOne) {
  const float at[3] = {0, 0, 0};
  Actor* enemy = rig().spawn(AI_SPECIES_HUMAN, TEAM_AXIS, at);
  enemy->ent->currentAngles[1] = 0.0f;  // facing +x: the front spot is at (40, 0)
  Actor* first = dogAt(100, 0);
  Actor* second = dogAt(120, 10);
  float spot[3];
  int32_t slot = -1;
  bool onJump = true;
  ASSERT_TRUE(Dog_FindAttackSpot(first, enemy->ent, at, spot, &slot, &onJump));
  EXPECT_EQ(slot, 0);
  EXPECT_FALSE(onJump);
  EXPECT_FLOAT_EQ(spot[0], 40.0f);
  EXPECT_FLOAT_EQ(spot[1], 0.0f);
  Dog_ClaimAttackSlot(first, enemy->sentient, slot);
  EXPECT_EQ(Dog_GetAttackSlotHolder(enemy->sentient, 0), first);

  ASSERT_TRUE(Dog_FindAttackSpot(second, enemy->ent, at, spot, &slot, &onJump));
  EXPECT_EQ(slot, 1) << "the front is held by a nearer dog: the left, on this dog's side";
  EXPECT_NEAR(spot[0], 0.0f, 1e-4f);
  EXPECT_NEAR(spot[1], 40.0f, 1e-4f);

  // Nearer to the front spot than its holder: the second dog takes it.
  second->ent->currentOrigin[0] = 60.0f;
  second->ent->currentOrigin[1] = 0.0f;
  ASSERT_TRUE(Dog_FindAttackSpot(second, enemy->ent, at, spot, &slot, &onJump));
  EXPECT_EQ(slot, 0);
  Dog_ClaimAttackSlot(second, enemy->sentient, slot);
  EXPECT_EQ(Dog_GetAttackSlotHolder(enemy->sentient, 0), second);
  Dog_ClaimAttackSlot(second, enemy->sentient, 2);
  EXPECT_EQ(Dog_GetAttackSlotHolder(enemy->sentient, 0), nullptr) << "a dog holds one slot only";
  EXPECT_EQ(Dog_GetAttackSlotHolder(enemy->sentient, 2), second);
}

TEST_F(ActorDogTest, AHuntedStandingPlayerHasItsSpotsOnHimself) {
  GameEntity* p = playerAt(300, 0);
  Actor* d = dogAt(200, 0, TEAM_AXIS);
  d->goal.pos[0] = 300;
  d->goal.radius = 1024;
  d->goal.height = 80;
  d->pathenemyfightdist = 64;
  bool found = false;
  Dog_Hunt(d, p, &found);
  EXPECT_TRUE(found);
  EXPECT_FLOAT_EQ(d->goal.pos[0], 300.0f) << "scale 0: the spot is the player's own position";
  EXPECT_FLOAT_EQ(d->goal.pos[1], 0.0f);
  EXPECT_FLOAT_EQ(d->goal.radius, 64.0f);
  EXPECT_EQ(d->enemyIsGoal, 1);
  // Moving at half the full speed: the spots lie half the distance out.
  client_.ps.velocity[1] = 45.0f;
  float spot[3];
  int32_t slot = 0;
  bool onJump = false;
  ASSERT_TRUE(Dog_FindAttackSpot(d, p, p->currentOrigin, spot, &slot, &onJump));
  EXPECT_NEAR(std::hypot(spot[0] - 300.0f, spot[1]), 20.0f, 1e-3f);
}

TEST_F(ActorDogTest, ARaisedTargetLiftsTheReachPointBy64) {
  const float at[3] = {300, -300, 0};
  Actor* enemy = rig().spawn(AI_SPECIES_HUMAN, TEAM_AXIS, at);
  ASSERT_NE(enemy, nullptr);
  Actor* d = dogAt(200, -300);
  for (const bool raised : {false, true}) {
    enemy->sentient->raisedTarget = raised ? 1 : 0;
    float position[3];
    const float reach = Dog_GetEnemyReach(d, enemy->ent, position);
    EXPECT_FLOAT_EQ(reach, d->meleeattackdist + 15.0f);
    EXPECT_FLOAT_EQ(position[0], 300.0f);
    EXPECT_FLOAT_EQ(position[2], raised ? 64.0f : 0.0f) << raised;
  }
}

// Behind a handler whose body blocks the dog's moves (his contents are in
// the move mask), with the wall on the dog's side: the direct step and the
// first two fallbacks meet the wall, the step past his back along his
// other side is tested with him out of the way and taken.
TEST_F(ActorDogTest, TheLastFollowFallbacksIgnoreTheHandler) {
  GameEntity* h = playerAt(1000, 1000, 0.0f);
  h->contents = CONTENTS_VEHICLE;
  G_LinkEntity(h);
  Actor* d = dogAt(965, 1030);
  setHandler(d, h);
  d->path.lookaheadDist = 0.0f;
  float dir[3], point[3];
  bool keep = false;
  ASSERT_TRUE(Dog_ComputeFollowStep(d, dir, point, &keep));
  // Toward his right at 40, (1000, 960): 30 units from (965, 1030); the
  // dog's box there overlaps his.
  const float len = std::hypot(35.0f, 70.0f);
  EXPECT_NEAR(point[0], 965.0f + 30.0f * 35.0f / len, 1e-3f);
  EXPECT_NEAR(point[1], 1030.0f - 30.0f * 70.0f / len, 1e-3f);
  EXPECT_NEAR(dir[0], 35.0f / len, 1e-5f);
  EXPECT_EQ(h->contents, CONTENTS_VEHICLE) << "his body is back after the test";
  G_UnlinkEntity(h);
}

TEST_F(ActorDogTest, TheDogKeepsToItsSideOfTheHandlerAndSwitchesBehindHim) {
  GameEntity* h = playerAt(0, 0, 0.0f);  // looking along +x
  Actor* d = dogAt(0, 50);
  setHandler(d, h);
  struct Case {
    float x, y;
    float sideY;
  };
  const Case cases[] = {
      {0, 50, 1}, {0, -50, -1}, {80, 20, 1}, {80, -20, -1},
      // Crossing behind the handler from left to right.
      {-50, 30, 1}, {-50, 1, 1}, {-50, -1, -1}, {-50, -30, -1},
  };
  for (const Case& c : cases) {
    d->ent->currentOrigin[0] = c.x;
    d->ent->currentOrigin[1] = c.y;
    float side[3];
    Dog_GetHandlerSide(d, side);
    EXPECT_NEAR(side[0], 0.0f, 1e-5f) << c.x << "," << c.y;
    EXPECT_NEAR(side[1], c.sideY, 1e-5f) << c.x << "," << c.y;
  }
  float point[3];
  d->ent->currentOrigin[0] = 0;
  d->ent->currentOrigin[1] = -50;
  Dog_GetFollowPoint(d, point);
  EXPECT_FLOAT_EQ(point[0], 0.0f);
  EXPECT_FLOAT_EQ(point[1], -60.0f) << "60 beside the standing handler, on the dog's side";
}

TEST_F(ActorDogTest, StepsBesideAPlayerHandlerStopWithinEightUnits) {
  GameEntity* h = playerAt(0, 0, 0.0f);
  Actor* d = dogAt(20, 100);
  setHandler(d, h);
  // The point beside a player handler: 20 ahead of him and 60 to the side,
  // (20, 60); steps of the distance plus 15, at most 30, toward it.
  struct Case {
    float y;
    float stepY;
    bool moving;
  };
  const Case cases[] = {{100, 70, true}, {80, 50, true}, {69, 45, true}, {68, 68, false}, {61, 61, false}};
  for (const Case& c : cases) {
    d->ent->currentOrigin[0] = 20.0f;
    d->ent->currentOrigin[1] = c.y;
    float dir[3], point[3];
    bool keep = false;
    ASSERT_TRUE(Dog_ComputeFollowStep(d, dir, point, &keep)) << c.y;
    EXPECT_NEAR(point[0], 20.0f, 1e-4f) << c.y;
    if (c.moving) {
      EXPECT_NEAR(point[1], c.stepY, 1e-3f) << c.y;
      EXPECT_NEAR(dir[1], -1.0f, 1e-5f) << c.y;
    } else {
      EXPECT_FLOAT_EQ(point[1], c.y) << c.y << ": within 8 units the dog stays";
      EXPECT_FLOAT_EQ(dir[0], 0.0f);
      EXPECT_FLOAT_EQ(dir[1], 0.0f);
    }
  }
}

TEST_F(ActorDogTest, FrameByFrameTheDogWalksUpBesideAPlayerAndFollowsHimOnItsSide) {
  GameEntity* h = playerAt(0, 0, 0.0f);
  Actor* d = dogAt(20, 150);
  setHandler(d, h);
  // Each frame the dog is put at the step point, as the follow step's
  // motion would carry it.
  auto step = [&](float* at) {
    float dir[3], point[3];
    bool keep = false;
    EXPECT_TRUE(Dog_ComputeFollowStep(d, dir, point, &keep));
    d->ent->currentOrigin[0] = point[0];
    d->ent->currentOrigin[1] = point[1];
    at[0] = point[0];
    at[1] = point[1];
  };
  struct Frame {
    float handlerX;
    float x, y;
  };
  const Frame frames[] = {
      {0, 20, 120}, {0, 20, 90}, {0, 20, 60}, {0, 20, 60},  // up beside him, then at rest
      {100, 50, 60}, {100, 80, 60}, {100, 110, 60},         // he walks on: 30 a frame, still on the left
      {100, 135, 60},                                       // 10 short: the distance plus 15 overshoots
  };
  int32_t n = 0;
  for (const Frame& f : frames) {
    h->currentOrigin[0] = f.handlerX;
    float at[2];
    step(at);
    EXPECT_NEAR(at[0], f.x, 1e-3f) << "frame " << n;
    EXPECT_NEAR(at[1], f.y, 1e-3f) << "frame " << n;
    ++n;
  }
}

// The same frames on his right, then a dog behind him stepping to the
// spot on whichever side of his line it stands: crossing it switches.
TEST_F(ActorDogTest, FrameByFrameOnHisRightAndAcrossBehindHim) {
  GameEntity* h = playerAt(0, 0, 0.0f);
  Actor* d = dogAt(20, -150);
  setHandler(d, h);
  struct Frame {
    float handlerX;
    float fromX, fromY;  // where the dog stands; NAN: where the last step put it
    float x, y;
  };
  const Frame frames[] = {
      {0, NAN, NAN, 20, -120},        {0, NAN, NAN, 20, -90},       {0, NAN, NAN, 20, -60},
      {0, NAN, NAN, 20, -60},         {100, NAN, NAN, 50, -60},     {100, NAN, NAN, 80, -60},
      {100, NAN, NAN, 110, -60},      {100, NAN, NAN, 135, -60},
      // Behind him (he stands at the origin again): left of his line, then right.
      {0, -50, 30, -22.4256f, 41.8176f}, {0, -50, 1, -27.0612f, 20.3342f}, {0, -50, -1, -27.0612f, -20.3342f},
  };
  int32_t n = 0;
  for (const Frame& f : frames) {
    h->currentOrigin[0] = f.handlerX;
    if (!std::isnan(f.fromX)) {
      d->ent->currentOrigin[0] = f.fromX;
      d->ent->currentOrigin[1] = f.fromY;
    }
    float dir[3], point[3];
    bool keep = false;
    EXPECT_TRUE(Dog_ComputeFollowStep(d, dir, point, &keep)) << "frame " << n;
    d->ent->currentOrigin[0] = point[0];
    d->ent->currentOrigin[1] = point[1];
    EXPECT_NEAR(point[0], f.x, 1e-3f) << "frame " << n;
    EXPECT_NEAR(point[1], f.y, 1e-3f) << "frame " << n;
    ++n;
  }
}

TEST_F(ActorDogTest, ADogOnAClaimedNodeTakesTheOrdinaryPathStep) {
  GameEntity* h = playerAt(0, 0);
  Actor* d = dogAt(30, 60);
  setHandler(d, h);
  Dog_SetSubState(d, DOG_FOLLOW);
  ASSERT_TRUE(Dog_CanFollowHandlerMove(d));
  d->goal.pos[0] = 30;
  d->goal.pos[1] = 60;
  EXPECT_TRUE(Dog_FollowHandlerStep(d, 10.0f)) << "without a claimed node the follow step is taken";
  Sentient_ClaimNode(d->sentient, node(a_));
  EXPECT_FALSE(Dog_FollowHandlerStep(d, 10.0f));
  EXPECT_EQ(d->goal.node, node(a_));
  EXPECT_FLOAT_EQ(d->goal.pos[0], 0.0f);
  EXPECT_FLOAT_EQ(d->goal.pos[1], 0.0f);
}

TEST_F(ActorDogTest, ADrivenDogWithoutInputStopsAndKeepsItsYaw) {
  playerAt(0, 0, 90.0f);
  Actor* d = dogAt(100, 0, TEAM_ALLIES, 33.0f);
  Dog_SetSubState(d, DOG_DRIVEN);
  ASSERT_TRUE(Dog_IsDriven(d));
  d->dogInfo->drivenSpeed = 200.0f;
  d->motion.prevanimdelta[0] = 5.0f;
  Dog_SteerByPlayer(d);
  EXPECT_FLOAT_EQ(d->motion.prevanimdelta[0], 0.0f);
  EXPECT_FLOAT_EQ(d->motion.prevanimdelta[1], 0.0f);
  EXPECT_EQ(d->scriptOrient.mode, ACTOR_ORIENT_HOLD);
  EXPECT_NEAR(d->scriptOrient.yaw, 33.0f, 1e-4f);
  EXPECT_FLOAT_EQ(d->scriptGoal.pos[0], 100.0f) << "the script goal is put on the dog";
  // Full stick forward with the view along +y: 10 units a frame along +y.
  client_.lastCmd.forwardMove = 127;
  Dog_SteerByPlayer(d);
  EXPECT_NEAR(d->motion.prevanimdelta[0], 0.0f, 1e-4f);
  EXPECT_NEAR(d->motion.prevanimdelta[1], 10.0f, 1e-4f);
  EXPECT_NEAR(d->scriptOrient.yaw, 90.0f, 1e-3f);
  // Diagonal: rescaled to its larger component's size.
  client_.lastCmd.rightMove = 127;
  Dog_SteerByPlayer(d);
  EXPECT_NEAR(std::hypot(d->motion.prevanimdelta[0], d->motion.prevanimdelta[1]), 10.0f, 1e-3f);
  client_.lastCmd = UserCmd{};
}

}  // namespace
