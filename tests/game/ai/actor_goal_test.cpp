// Actor goals over a builder graph on a floor: the radius floor, an actor in
// its goal that never searches, a goal entity followed once per follow
// interval, the bad-path wait, "goal_changed" once per frame, searches that
// succeed with "path_set", and flee and goal-volume searches that find
// nothing and stay silent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "actor_test_env.h"
#include "game/ai/actor_goal.h"
#include "game/ai/path_claims.h"
#include "game/ai/path_search.h"
#include "game/g_sentry.h"

namespace {

class ActorGoalTest : public ActorTest {
 protected:
  void SetUp() override {
    ActorTest::SetUp();
    map_.addFloor(0.0f, -2048.0f, -2048.0f, 4096.0f, 4096.0f);
    // Nodes 0 - 1 - 2 along +x, linked; node 3 far away, unlinked; node 4
    // beyond a wall, unlinked.
    PathGraphBuilder b;
    b.AddNode(NODE_PATH, 0, 0, 0);
    b.AddNode(NODE_PATH, 200, 0, 0);
    b.AddNode(NODE_PATH, 400, 0, 0);
    b.AddNode(NODE_PATH, 1500, 1500, 0);
    b.LinkBoth(0, 1).LinkBoth(1, 2);
    install(b);
    installMap();
    actor_ = rig().spawn(AI_SPECIES_HUMAN, 1);
    ActorMotion& m = actor_->motion;
    std::memcpy(m.boxMid, actor_->ent->box.midPoint, sizeof(m.boxMid));
    std::memcpy(m.boxHalf, actor_->ent->box.halfSize, sizeof(m.boxHalf));
    m.up[2] = 1.0f;
    actor_->goalEntFollowInterval = 2500;
    setScriptGoal(0, 0, 0, 4);
    G_StandInReset();
  }
  void setScriptGoal(float x, float y, float z, float radius) {
    ActorGoal& g = actor_->scriptGoal;
    g.pos[0] = x;
    g.pos[1] = y;
    g.pos[2] = z;
    Actor_SetGoalRadius(&g, radius);
    Actor_SetGoalHeight(actor_, &g, 80.0f);
  }
  int32_t count(const char* name) {
    const auto all = Scr_StandInNotifies();
    return static_cast<int32_t>(std::count_if(all.begin(), all.end(), [&](const GameNotifyRecord& r) {
      return r.entityNum == actor_->ent->number && r.name == name;
    }));
  }
  void advance(int32_t ms) { G_SetTime(G_GetTime() + ms); }
  Actor* actor_ = nullptr;
};

TEST_F(ActorGoalTest, AGoalRadiusBelowFourIsFour) {
  const float radii[][2] = {{0.0f, 4.0f}, {-10.0f, 4.0f}, {3.9f, 4.0f}, {4.0f, 4.0f}, {64.0f, 64.0f}};
  for (const auto& r : radii) {
    ActorGoal g{};
    Actor_SetGoalRadius(&g, r[0]);
    EXPECT_FLOAT_EQ(g.radius, r[1]) << r[0];
  }
  actor_->scriptGoal.radius = 1.0f;
  Actor_UpdateGoal(actor_);
  EXPECT_FLOAT_EQ(actor_->goal.radius, 4.0f);
  // Heights are floored at 80 unless the actor swims.
  ActorGoal g{};
  Actor_SetGoalHeight(actor_, &g, 10.0f);
  EXPECT_FLOAT_EQ(g.height, 80.0f);
  actor_->motion.swimmer = 1;
  Actor_SetGoalHeight(actor_, &g, 10.0f);
  EXPECT_FLOAT_EQ(g.height, 10.0f);
}

TEST_F(ActorGoalTest, AnActorInItsGoalWithNoMeleeDistanceNeverSearches) {
  actor_->meleeattackdist = 0.0f;
  Actor_UpdateGoal(actor_);
  const uint32_t stamp = Path_SearchStamp();
  EXPECT_TRUE(Actor_FindPathToGoal(actor_));
  EXPECT_EQ(Path_SearchStamp(), stamp);
  EXPECT_FALSE(Path_Exists(&actor_->path));
  // With a melee distance it searches.
  actor_->meleeattackdist = 64.0f;
  setScriptGoal(3, 0, 0, 4);
  Actor_UpdateGoal(actor_);
  Actor_FindPathToGoal(actor_);
  EXPECT_NE(Path_SearchStamp(), stamp);
}

TEST_F(ActorGoalTest, AGoalToReachGivesAPathAndPathSet) {
  setScriptGoal(400, 0, 0, 16);
  Actor_UpdateGoalPath(actor_);
  ASSERT_TRUE(Path_Exists(&actor_->path));
  EXPECT_NEAR(actor_->path.endPos[0], 400.0f, 0.5f);
  EXPECT_EQ(count("path_set"), 1);
  EXPECT_EQ(count("bad_path"), 0);
  // The same goal again keeps the path: no second search.
  const uint32_t stamp = Path_SearchStamp();
  advance(50);
  Actor_UpdateGoalPath(actor_);
  EXPECT_EQ(Path_SearchStamp(), stamp);
}

TEST_F(ActorGoalTest, AMovingGoalEntityIsFollowedOncePerInterval) {
  GameEntity* target = G_Spawn();
  const float p0[3] = {100, 0, 0};
  G_SetOrigin(target, p0);
  actor_->goalEnt = static_cast<EntHandle>(target->number + 1);
  struct Step {
    int32_t advanceMs;
    float targetX;
    float goalX;
  };
  // Interval 2500 ms: the first look takes it, later moves wait their turn.
  const Step steps[] = {{0, 100, 100}, {1000, 150, 100}, {1500, 200, 100}, {50, 250, 250}, {2400, 300, 250},
                        {150, 350, 350}};
  for (const Step& s : steps) {
    advance(s.advanceMs);
    const float p[3] = {s.targetX, 0, 0};
    G_SetOrigin(target, p);
    Actor_UpdateGoal(actor_);
    EXPECT_EQ(actor_->goal.kind, ACTOR_GOAL_ENTITY);
    EXPECT_FLOAT_EQ(actor_->goal.pos[0], s.goalX) << "at " << G_GetTime();
  }
}

TEST_F(ActorGoalTest, AFailedSearchWaitsFiveHundredMilliseconds) {
  // The far node has no link to the actor's: no path.
  setScriptGoal(1500, 1500, 0, 16);
  const int32_t t0 = G_GetTime();
  Actor_UpdateGoalPath(actor_);
  EXPECT_FALSE(Path_Exists(&actor_->path));
  EXPECT_EQ(count("bad_path"), 1);
  EXPECT_EQ(actor_->badPathRetryTime, t0 + ACTOR_BAD_PATH_WAIT);
  EXPECT_EQ(actor_->teammovewaittime, t0 + ACTOR_BAD_PATH_WAIT);
  uint32_t stamp = Path_SearchStamp();
  struct Step {
    int32_t advanceMs;
    bool searches;
  };
  const Step steps[] = {{50, false}, {200, false}, {200, false}, {50, true}};
  for (const Step& s : steps) {
    advance(s.advanceMs);
    Actor_UpdateGoalPath(actor_);
    EXPECT_EQ(Path_SearchStamp() != stamp, s.searches) << "at +" << G_GetTime() - t0;
    stamp = Path_SearchStamp();
  }
  EXPECT_EQ(count("bad_path"), 2);
  // In a melee chase the failure neither delays the start nor tells scripts.
  actor_->meleeChase = 1;
  const int32_t wait = actor_->teammovewaittime;
  advance(500);
  Actor_OnBadPath(actor_);
  EXPECT_EQ(actor_->teammovewaittime, wait);
  EXPECT_EQ(actor_->badPathRetryTime, G_GetTime() + ACTOR_BAD_PATH_WAIT);
  EXPECT_EQ(count("bad_path"), 2);
}

TEST_F(ActorGoalTest, TwoGoalChangesInOneFrameNotifyOnce) {
  PathNode* n1 = node(1);
  PathNode* n2 = node(2);
  actor_->scriptGoal.node = n1;
  Actor_UpdateGoalPath(actor_);
  actor_->scriptGoal.node = n2;
  Actor_UpdateGoalPath(actor_);
  EXPECT_EQ(count("goal_changed"), 1);
  EXPECT_EQ(actor_->goalChanged, 1);
  advance(50);
  actor_->scriptGoal.node = n1;
  Actor_UpdateGoalPath(actor_);
  EXPECT_EQ(count("goal_changed"), 2);
  // No change: no notify, and the flag of the new frame is clear.
  advance(50);
  Actor_UpdateGoalPath(actor_);
  EXPECT_EQ(count("goal_changed"), 2);
  EXPECT_EQ(actor_->goalChanged, 0);
}

TEST_F(ActorGoalTest, FailedFleeAndGoalVolumeSearchesLeaveNoPathAndNoNotify) {
  // On the far node, which has no links: nowhere to flee, and the goal
  // volume around the linked nodes is out of reach.
  const float far[3] = {1500, 1500, 0};
  G_SetOrigin(actor_->ent, far);
  G_LinkEntity(actor_->ent);
  Sentient_InvalidateNearestNode(actor_->sentient);
  EXPECT_FALSE(Actor_FindPathAway(actor_, far, 300.0f, nullptr));
  EXPECT_FALSE(Path_Exists(&actor_->path));
  setScriptGoal(200, 0, 0, 256);
  Actor_UpdateGoal(actor_);
  EXPECT_FALSE(Actor_FindPathToGoalVolume(actor_, node(1), 512.0f, true));
  EXPECT_FALSE(Path_Exists(&actor_->path));
  EXPECT_EQ(count("path_set"), 0);
  EXPECT_EQ(count("bad_path"), 0);
  // Back on the linked nodes a flee finds the farthest one and says so.
  const float home[3] = {0, 0, 0};
  G_SetOrigin(actor_->ent, home);
  G_LinkEntity(actor_->ent);
  Sentient_InvalidateNearestNode(actor_->sentient);
  EXPECT_TRUE(Actor_FindPathAway(actor_, home, 300.0f, nullptr));
  ASSERT_TRUE(Path_Exists(&actor_->path));
  EXPECT_NEAR(actor_->path.endPos[0], 400.0f, 0.5f);
  EXPECT_EQ(count("path_set"), 1);
}

TEST_F(ActorGoalTest, MaySearchOnlyWithAPathFromAnEarlierFrameOrOneClearedNow) {
  EXPECT_FALSE(Actor_MaySearchPath(actor_));
  setScriptGoal(400, 0, 0, 16);
  Actor_UpdateGoal(actor_);
  ASSERT_TRUE(Actor_FindPathToGoal(actor_));
  EXPECT_FALSE(Actor_MaySearchPath(actor_));  // built this frame
  advance(50);
  EXPECT_TRUE(Actor_MaySearchPath(actor_));
  advance(50);
  Actor_ClearPath(actor_);
  EXPECT_TRUE(Actor_MaySearchPath(actor_));  // cleared this frame
  advance(50);
  EXPECT_FALSE(Actor_MaySearchPath(actor_));
}

TEST_F(ActorGoalTest, TheRunToPositionGetsAPathOrTheRequestEnds) {
  actor_->goingtoruntopos = 1;
  actor_->requestarrivalnotify = 1;
  actor_->runToPos[0] = 400.0f;
  Actor_UpdateGoalPath(actor_);
  ASSERT_TRUE(Path_Exists(&actor_->path));
  EXPECT_NEAR(actor_->path.endPos[0], 400.0f, 0.5f);
  EXPECT_EQ(actor_->goingtoruntopos, 1);
  // Out of reach: the old path comes back and the request ends.
  advance(50);
  actor_->runToPos[0] = actor_->runToPos[1] = 1500.0f;
  Actor_UpdateGoalPath(actor_);
  EXPECT_EQ(actor_->goingtoruntopos, 0);
  EXPECT_EQ(actor_->requestarrivalnotify, 0);
  ASSERT_TRUE(Path_Exists(&actor_->path));
  EXPECT_NEAR(actor_->path.endPos[0], 400.0f, 0.5f);
}

TEST_F(ActorGoalTest, AFixedNodeThatIsTakenOrNotSafeIsNotWalkedTo) {
  actor_->fixednode = 1;
  actor_->fixednodesaferadius = 64.0f;
  actor_->scriptGoal.node = node(2);
  // Another actor holds the node.
  const float there[3] = {400, 40, 0};
  Actor* other = rig().spawn(AI_SPECIES_HUMAN, 1, there);
  Sentient_SetClaimedNode(other->sentient, node(2));
  Actor_UpdateGoalPath(actor_);
  EXPECT_EQ(count("node_taken"), 1);
  EXPECT_FALSE(Path_Exists(&actor_->path));
  // Free again, but a known enemy stands within the safe radius.
  Sentient_SetClaimedNode(other->sentient, nullptr);
  Actor* enemy = rig().spawn(AI_SPECIES_HUMAN, 2, there);
  Sentient_UpdateKnowledge(actor_->sentient, enemy->sentient, 0);
  advance(600);
  Actor_UpdateGoalPath(actor_);
  EXPECT_EQ(count("node_not_safe"), 1);
  EXPECT_FALSE(Path_Exists(&actor_->path));
  // The enemy goes: the actor claims the node, starts its move and hears
  // of the goal change once.
  const int32_t changes = count("goal_changed");
  G_FreeEntity(enemy->ent);
  advance(600);
  Actor_UpdateGoalPath(actor_);
  ASSERT_TRUE(Path_Exists(&actor_->path));
  EXPECT_EQ(count("start_move"), 1);
  EXPECT_EQ(actor_->sentient->node, node(2));
  EXPECT_EQ(count("goal_changed"), changes + 1);
}

TEST_F(ActorGoalTest, InExposedCombatWithAnEnemyInSightTheActorHoldsItsGround) {
  const float there[3] = {300, 300, 0};
  Actor* enemy = rig().spawn(AI_SPECIES_HUMAN, 2, there);
  Sentient_SetEnemy(actor_->sentient, enemy->ent, false);
  Sentient_GetInfo(actor_->sentient, enemy->sentient)->lastSeenTime = G_GetTime();
  actor_->lastEnemyNoticeTime = G_GetTime();
  actor_->subStateStack[0] = 100;
  actor_->reacquireTime = G_GetTime();
  actor_->exposedduration = 15000;
  setScriptGoal(400, 0, 0, 16);
  const uint32_t stamp = Path_SearchStamp();
  Actor_UpdateGoalPath(actor_);
  EXPECT_EQ(Path_SearchStamp(), stamp);
  EXPECT_FALSE(Path_Exists(&actor_->path));
  // Seen more than 5 s ago: it goes.
  advance(5050);
  Actor_UpdateGoalPath(actor_);
  EXPECT_TRUE(Path_Exists(&actor_->path));
}

TEST_F(ActorGoalTest, PathFlagsBeforeASearch) {
  struct Case {
    const char* what;
    bool nearCover;
    bool freshGoal;
    float budget;
    uint32_t expected;
  };
  const Case cases[] = {
      {"near its cover node", true, true, 500.0f, PATH_REBUILD_KEEP},
      {"a new goal, budget out of range", false, true, 500.0f, PATH_REBUILD_FULL},
      {"a new goal, budget in range", false, true, 4096.0f, 0},
      {"the old goal with the path just cleared", false, false, 500.0f, 0},
  };
  PathGraphBuilder b;
  b.AddNode(NODE_COVER_STAND, 0, 0, 0);
  b.AddNode(NODE_PATH, 200, 0, 0);
  b.LinkBoth(0, 1);
  install(b);
  for (const Case& c : cases) {
    Sentient_SetClaimedNode(actor_->sentient, c.nearCover ? node(0) : nullptr);
    actor_->path.flags = 0;
    actor_->path.areaBudget = c.budget;
    actor_->path.clearTime = c.freshGoal ? 0 : G_GetTime();
    actor_->goalChanged = c.freshGoal ? 1 : 0;
    Actor_SetPathFlagsBeforeSearch(actor_);
    EXPECT_EQ(actor_->path.flags & (PATH_REBUILD_FULL | PATH_REBUILD_CORNER | PATH_REBUILD_KEEP), c.expected)
        << c.what;
  }
  Sentient_SetClaimedNode(actor_->sentient, nullptr);
}

TEST_F(ActorGoalTest, ACoverNodeOutOfReachIsBarredToTheTeam) {
  PathGraphBuilder b;
  b.AddNode(NODE_PATH, 0, 0, 0);
  b.AddNode(NODE_COVER_STAND, 200, 0, 0);
  b.AddNode(NODE_COVER_STAND, 1500, 1500, 0);
  b.LinkBoth(0, 1);
  install(b);
  Sentient_InvalidateNearestNode(actor_->sentient);
  EXPECT_TRUE(Actor_PathToCoverNode(actor_, node(1)));
  EXPECT_TRUE(Path_Exists(&actor_->path));
  Actor_ClearPath(actor_);
  advance(50);
  EXPECT_FALSE(Actor_PathToCoverNode(actor_, node(2)));
  EXPECT_EQ(actor_->teammovewaittime, G_GetTime() + ACTOR_BAD_PATH_WAIT);
  EXPECT_FALSE(Path_NodeAvailableTo(node(2), actor_->sentient)) << "barred for the team";
}

TEST_F(ActorGoalTest, APathPassesNearAnEnemyBesideAnyOfItsSegments) {
  actor_->pathenemylookahead = 64.0f;
  actor_->pathenemyfightdist = 512.0f;
  setScriptGoal(400, 0, 0, 16);
  Actor_UpdateGoal(actor_);
  ASSERT_TRUE(Actor_FindPathToGoal(actor_));
  const float ahead[3] = {60, 0, 0};
  struct Case {
    const char* what;
    float enemy[3];
    bool builtThisFrame;
    bool near;
  };
  const Case cases[] = {
      {"beside the actor", {0, 50, 0}, false, true},
      {"beside a later segment", {300, 40, 0}, false, true},
      {"far off the path", {300, 200, 0}, false, false},
      {"far off, but the path is new: 256 more", {300, 200, 0}, true, true},
  };
  for (const Case& c : cases) {
    const int32_t built = actor_->path.buildTime;
    if (!c.builtThisFrame) actor_->path.buildTime = G_GetTime() - 50;
    EXPECT_EQ(Actor_PathPassesNearEnemy(actor_, c.enemy, ahead), c.near) << c.what;
    actor_->path.buildTime = built;
  }
}

TEST_F(ActorGoalTest, APathToASentientIsKeptWhileItEndsNearIt) {
  const float there[3] = {400, 0, 0};
  Actor* other = rig().spawn(AI_SPECIES_HUMAN, 1, there);
  ASSERT_TRUE(Actor_FindPathToSentient(actor_, other->sentient, false));
  EXPECT_NEAR(actor_->path.endPos[0], 400.0f, 0.5f);
  EXPECT_EQ(count("path_set"), 1);
  // It steps 20 aside: within 30, the path stays without a search.
  const uint32_t stamp = Path_SearchStamp();
  const float aside[3] = {400, 20, 0};
  G_SetOrigin(other->ent, aside);
  EXPECT_TRUE(Actor_FindPathToSentient(actor_, other->sentient, false));
  EXPECT_EQ(Path_SearchStamp(), stamp);
  // Back at the first node: farther than 30 from the path's end, a new search.
  const float back[3] = {200, 0, 0};
  G_SetOrigin(other->ent, back);
  G_LinkEntity(other->ent);
  Sentient_InvalidateNearestNode(other->sentient);
  EXPECT_TRUE(Actor_FindPathToSentient(actor_, other->sentient, false));
  EXPECT_NE(Path_SearchStamp(), stamp);
  EXPECT_NEAR(actor_->path.endPos[0], 200.0f, 0.5f);
  EXPECT_EQ(count("path_set"), 2);
}

TEST_F(ActorGoalTest, InTheGoalMeansTheActorAndItsPathsEnd) {
  setScriptGoal(0, 0, 0, 32);
  EXPECT_TRUE(Actor_IsInGoal(actor_));
  EXPECT_TRUE(Actor_IsAtGoal(actor_));
  Actor_UpdateGoal(actor_);
  EXPECT_TRUE(Actor_IsSettledAtGoal(actor_));
  // A path leading out of the goal: not in it any more.
  actor_->meleeattackdist = 64.0f;
  ASSERT_TRUE(Actor_FindPathToPoint(actor_, node(2)->origin, node(2), true, true, 0.0f, true));
  EXPECT_FALSE(Actor_IsInGoal(actor_));
  EXPECT_FALSE(Actor_IsSettledAtGoal(actor_));
  // Cut where it leaves the goal: nothing of it lies inside but the start,
  // so the path goes.
  Actor_CutPathToGoal(actor_);
  EXPECT_TRUE(Actor_IsInGoal(actor_));
}

}  // namespace
