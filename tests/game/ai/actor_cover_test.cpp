// The claimed node: keeping it while it lies in the goal and giving it up
// at the next search once it does not, the team block after a failed path
// (not while ambushing), the goal step that claims the chosen node and drops
// one out of reach, the at-node tests, and an ambushing actor whose
// candidates are all refused going after an enemy that shows up near it;
// the ambusher's wait at its node and the path it refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "actor_test_env.h"
#include "game/ai/actor_cover.h"
#include "game/ai/actor_goal.h"
#include "game/ai/path_claims.h"
#include "game/ai/sentient.h"

namespace {

// The hook lambdas below capture nothing, so a test steers and observes them through these
// globals: the cover answer, the number of reacquires started, and the ambush candidates. SetUp
// resets all three so nothing leaks between tests.
PathNode* g_best;
int32_t g_reacquires;
std::vector<PathNode*> g_candidates;

// A constant with static storage, so the address SetUp hands over stays valid for every test. The
// three null entries leave those questions without an answer from the test.
const ActorCoverHooks HOOKS = {
    .findBestCover = [](Actor*) { return g_best; },
    .findAmbushCandidates =
        [](Actor*, PathNode** out, int32_t max) {
          int32_t n = 0;
          // Nodes past `max` are dropped without being counted, so the return value is the number
          // of slots actually written.
          for (PathNode* node : g_candidates)
            if (n < max) out[n++] = node;
          return n;
        },
    .nodeCoversLight = nullptr,
    .nodeCoversFull = nullptr,
    .startReacquire = [](Actor*) { return ++g_reacquires > 0; },
    .nodeFacesPoint = nullptr,
};

class ActorCoverTest : public ActorTest {
 protected:
  void SetUp() override {
    ActorTest::SetUp();
    // Three nodes in a row along x, at 100, 500 and 900. Tests refer to them by the order in which
    // they are added here. No links are added, so no path leads from one to another.
    PathGraphBuilder b;
    b.AddNode(NODE_COVER_STAND, 100, 0, 0, 0, PNF_FACE_ANGLE);  // 0
    b.AddNode(NODE_COVER_STAND, 500, 0, 0);                     // 1
    b.AddNode(NODE_COVER_RIGHT, 900, 0, 0, 90);                 // 2
    install(b);
    g_best = nullptr;
    g_reacquires = 0;
    g_candidates.clear();
    Actor_SetCoverHooks(&HOOKS);
    const float at[3] = {100.0f, 0.0f, 0.0f};
    // The actor stands exactly on node 0. With the goal centred there at radius 64, node 0 is
    // inside and node 1, 400 units away, is outside.
    actor_ = rig().spawn(AI_SPECIES_HUMAN, TEAM_AXIS, at);
    ASSERT_NE(actor_, nullptr);
    std::memcpy(actor_->nodeoffsetpos, at, sizeof(at));
    setGoal(at, 64.0f);
  }
  void TearDown() override {
    // The hooks go before the base fixture tears down, mirroring SetUp, which installs them after
    // the base is ready.
    Actor_SetCoverHooks(nullptr);
    ActorTest::TearDown();
  }
  // Writes the goal fields directly, so the new goal holds at once and no claim or search timer is
  // touched by the move.
  void setGoal(const float* at, float radius) {
    std::memcpy(actor_->goal.pos, at, 3 * sizeof(float));
    actor_->goal.radius = radius;
    actor_->goal.height = 80.0f;
  }
  Actor* enemyAt(float x, float y) {
    const float at[3] = {x, y, 0.0f};
    Actor* enemy = rig().spawn(AI_SPECIES_HUMAN, TEAM_ALLIES, at);
    // The health is set explicitly because the choice of cover depends on it: an enemy close by
    // with 10 health stops the search, one with 100 does not.
    enemy->ent->health = 100;
    Sentient_SetEnemy(actor_->sentient, enemy->ent, false);
    return enemy;
  }
  Actor* actor_ = nullptr;
};

TEST_F(ActorCoverTest, AClaimedNodeIsKeptInTheGoalAndGivenUpAtTheNextSearchOnceItLeavesIt) {
  enemyAt(2000.0f, 0.0f);
  Sentient_ClaimNode(actor_->sentient, node(0));
  ASSERT_EQ(actor_->sentient->node, node(0));
  g_best = node(1);
  // The hook offers node 1, so getting node 0 back shows that the claim won over the search.
  EXPECT_EQ(Actor_ChooseCoverNode(actor_), node(0)) << "in the goal and good cover";

  const float away[3] = {500.0f, 0.0f, 0.0f};
  setGoal(away, 64.0f);
  EXPECT_EQ(Actor_ChooseCoverNode(actor_), node(1)) << "the search picks another";
  EXPECT_EQ(actor_->nextCoverSearchTime, G_GetTime() + ACTOR_COVER_SEARCH_INTERVAL_DEFAULT);
  // Time has not moved since the last call, so the search timer still holds. Node 1 sits at the
  // centre of the new goal, yet null comes back: choosing a node does not claim it, which is left
  // to the goal step.
  EXPECT_EQ(Actor_ChooseCoverNode(actor_), nullptr) << "between searches a node outside the goal is not kept";
}

TEST_F(ActorCoverTest, AWeakEnemyCloseByStopsTheSearch) {
  Actor* enemy = enemyAt(200.0f, 0.0f);
  enemy->ent->health = 10;
  g_best = node(1);
  EXPECT_EQ(Actor_ChooseCoverNode(actor_), nullptr);
  // No time passes between the two calls. The second can only search because the refusal for a
  // weak enemy, 100 units off with 10 health, did not start the search interval.
  enemy->ent->health = 100;
  EXPECT_EQ(Actor_ChooseCoverNode(actor_), node(1));
}

TEST_F(ActorCoverTest, TheGoalStepClaimsTheChosenNodeAndDropsOneOutOfReach) {
  const float at[3] = {0.0f, 300.0f, 0.0f};
  // The teammate is only an observer: asking availability on its behalf shows that a block holds
  // for the team and not just for the actor whose path failed.
  Actor* mate = rig().spawn(AI_SPECIES_HUMAN, TEAM_AXIS, at);
  enemyAt(2000.0f, 0.0f);
  // Wide enough to take in node 2, 800 units from the goal centre, so a node is refused below for
  // its path and not for lying outside the goal.
  actor_->goal.radius = 1024.0f;
  G_SetTime(10000);
  g_best = node(1);  // no link leads there
  Actor_UpdateGoalPath(actor_);
  EXPECT_EQ(actor_->sentient->node, nullptr) << "a node out of reach is not taken";
  EXPECT_FALSE(Path_NodeAvailableTo(node(1), mate->sentient)) << "and is barred to the team";

  g_best = node(0);  // where the actor stands
  // Just past the interval begun by the search at 10000. Any earlier and the new answer of the
  // hook would not be asked for.
  G_SetTime(10000 + ACTOR_COVER_SEARCH_INTERVAL_DEFAULT + 50);
  Actor_UpdateGoalPath(actor_);
  EXPECT_EQ(actor_->sentient->node, node(0)) << "the next search's node is claimed";
  EXPECT_TRUE(actor_->goalChanged);
  g_best = node(2);
  // Only 50 ms after the last search, so node 2 must be ignored although it too lies in the goal.
  G_SetTime(G_GetTime() + 50);
  Actor_UpdateGoalPath(actor_);
  EXPECT_EQ(actor_->sentient->node, node(0)) << "kept between searches";
}

struct BlockCase {
  const char* what;
  bool ambushing;
  bool blocked;
};
const BlockCase BLOCK_CASES[] = {
    {"a plain failure", false, true},
    {"while ambushing", true, false},
};

TEST_F(ActorCoverTest, AFailedPathBarsTheNodeToTheTeamForThreeSeconds) {
  const float at[3] = {0.0f, 300.0f, 0.0f};
  Actor* mate = rig().spawn(AI_SPECIES_HUMAN, TEAM_AXIS, at);
  for (const BlockCase& c : BLOCK_CASES) {
    SCOPED_TRACE(c.what);
    G_SetTime(10000);
    // The clock goes back to 10000 for every case, so a block left by the previous one would still
    // be running. Clearing the times keeps the cases independent.
    node(1)->teamBlockTimes[0] = node(1)->teamBlockTimes[1] = node(1)->teamBlockTimes[2] = 0;
    actor_->doingambush = c.ambushing ? 1 : 0;
    Actor_BlockFailedNode(actor_, node(1));
    EXPECT_EQ(!Path_NodeAvailableTo(node(1), mate->sentient), c.blocked);
    // The times probed are 50 ms before and 50 ms after the end of the block. The exact
    // millisecond of expiry is left open.
    G_SetTime(10000 + ACTOR_FAILED_NODE_BLOCK_MS - 50);
    EXPECT_EQ(!Path_NodeAvailableTo(node(1), mate->sentient), c.blocked);
    G_SetTime(10000 + ACTOR_FAILED_NODE_BLOCK_MS + 50);
    EXPECT_TRUE(Path_NodeAvailableTo(node(1), mate->sentient));
  }
}

TEST_F(ActorCoverTest, AtTheNodeAndFacingItsCoverDirection) {
  Sentient_ClaimNode(actor_->sentient, node(2));
  const float at[3] = {900.0f, 0.0f, 0.0f};
  // The node offset position and the actor's origin are both moved, since SetUp left them at node
  // 0.
  std::memcpy(actor_->nodeoffsetpos, at, sizeof(at));
  std::memcpy(actor_->ent->currentOrigin, at, sizeof(at));
  EXPECT_TRUE(Actor_IsAtNodeWithPoint(actor_, at));
  const float off[3] = {916.0f, 0.0f, 0.0f};
  EXPECT_FALSE(Actor_IsAtNodeWithPoint(actor_, off));
  // A right cover node's cover yaw is its yaw turned by -90.
  actor_->ent->currentAngles[1] = 10.0f;
  // Node 2 has yaw 90, so its cover yaw is 90 - 90 = 0. Facing 10 is 10 degrees off and passes;
  // facing 90 is a quarter turn off and fails.
  EXPECT_TRUE(Actor_IsAtNodeFacing(actor_));
  actor_->ent->currentAngles[1] = 90.0f;
  EXPECT_FALSE(Actor_IsAtNodeFacing(actor_));
  // With this flag the comparison uses the node's yaw of 90 itself, so the same facing that was
  // just refused now passes.
  actor_->usecombatscriptatcover = 1;
  EXPECT_TRUE(Actor_IsAtNodeFacing(actor_)) << "the node's own yaw";
}

TEST_F(ActorCoverTest, KeepingTheNodeWhileValidEndsOnceItLeavesTheGoal) {
  Sentient_ClaimNode(actor_->sentient, node(0));
  actor_->keepclaimednodeifvalid = 1;
  EXPECT_TRUE(Actor_KeepClaimedNode(actor_));
  const float away[3] = {500.0f, 0.0f, 0.0f};
  setGoal(away, 64.0f);
  EXPECT_FALSE(Actor_KeepClaimedNode(actor_));
  // The refusal also clears the request, so moving the goal back would not revive it.
  EXPECT_EQ(actor_->keepclaimednodeifvalid, 0);
}

TEST_F(ActorCoverTest, AnAmbusherWithNoAcceptableCandidateGoesAfterAnEnemyShowingUpWithin512) {
  Actor* enemy = enemyAt(3000.0f, 0.0f);
  actor_->doingambush = 1;
  setGoal(actor_->ent->currentOrigin, 1024.0f);
  // Both candidates are used by the team already.
  Path_MarkNodeUsedByTeam(node(1), TEAM_AXIS);
  Path_MarkNodeUsedByTeam(node(2), TEAM_AXIS);
  g_candidates = {node(1), node(2)};
  // Both candidates are refused and used up, which leaves the count at 0 and raises the flag that
  // Actor_CheckAmbushReselect acts on.
  EXPECT_EQ(Actor_ChooseAmbushNode(actor_), nullptr);
  EXPECT_EQ(actor_->needsAmbushNode, 1);
  EXPECT_EQ(actor_->coverCandidateCount, 0);

  // Far off and unseen: the flag goes, nothing starts.
  EXPECT_FALSE(Actor_CheckAmbushReselect(actor_));
  // The check lowers the flag even when it starts nothing. That is why the second half has to fail
  // a choice again before it can test the other outcome.
  EXPECT_EQ(actor_->needsAmbushNode, 0);
  EXPECT_EQ(g_reacquires, 0);

  // Seen within 512 and inside the goal.
  EXPECT_EQ(Actor_ChooseAmbushNode(actor_), nullptr);
  ASSERT_EQ(actor_->needsAmbushNode, 1);
  // The actor stands at x 100, so the enemy is now 400 away: under 512 and inside the goal radius
  // of 1024. A sighting 100 ms old supplies the last condition.
  enemy->ent->currentOrigin[0] = 500.0f;
  Sentient_GetInfo(actor_->sentient, enemy->sentient)->lastSeenTime = G_GetTime() - 100;
  EXPECT_TRUE(Actor_CheckAmbushReselect(actor_));
  EXPECT_EQ(g_reacquires, 1);
}

TEST_F(ActorCoverTest, AnAmbushCandidateTheTeamDoesNotUseIsTaken) {
  enemyAt(3000.0f, 0.0f);
  actor_->doingambush = 1;
  setGoal(actor_->ent->currentOrigin, 1024.0f);
  Path_MarkNodeUsedByTeam(node(2), TEAM_AXIS);
  g_candidates = {node(1), node(2)};
  EXPECT_EQ(Actor_ChooseAmbushNode(actor_), node(1)) << "from the end of the list, skipping the used one";
  EXPECT_EQ(actor_->needsAmbushNode, 0);
}

// A straight path from the actor's spot to a point, built at `buildTime`.
void straightPathTo(Actor* actor, const float* to, int32_t buildTime) {
  ActorPath& p = actor->path;
  Path_Init(&p);
  const float* from = actor->ent->currentOrigin;
  const float d[3] = {to[0] - from[0], to[1] - from[1], to[2] - from[2]};
  // The length is measured in the plane only. The target must differ from the actor's origin in x
  // or y, or the divisions below would be by zero.
  const float len = std::sqrt(d[0] * d[0] + d[1] * d[1]);
  p.pointCount = 2;
  p.builtCount = 2;
  p.sharpTurnIndex = -1;
  // Points are stored from the end backwards: index 0 is the destination and carries the direction
  // and length of the segment, index 1 is the start. From x 100 to x 500 this gives direction (1,
  // 0) and length 400.
  p.points[0] = {{to[0], to[1], to[2]}, {d[0] / len, d[1] / len}, len, -1};
  p.points[1] = {{from[0], from[1], from[2]}, {0.0f, 0.0f}, 0.0f, -1};
  std::memcpy(p.startPoint, from, sizeof(p.startPoint));
  std::memcpy(p.endPos, to, sizeof(p.endPos));
  p.lookaheadDir[0] = d[0] / len;
  p.lookaheadDir[1] = d[1] / len;
  // The lookahead spans the whole path and aims at point 0, the destination.
  p.lookaheadDist = len;
  p.lookaheadIndex = 0;
  p.buildTime = buildTime;
}

struct AmbushPathCase {
  const char* what;
  bool ambushing;
  float enemyY;  // the enemy stands at x 500, the path runs along y 0 to x 900
  int32_t candidatesLeft;
  bool ok;
  bool needsNode;
};
// The first two rows differ only in the candidates left. A refused path asks for a new ambush node
// only when none remain; with one left the flag stays down.
const AmbushPathCase AMBUSH_PATH_CASES[] = {
    {"past the enemy's eyes", true, 0.0f, 0, false, true},
    {"past the enemy with candidates left", true, 0.0f, 1, false, false},
    {"far from the enemy", true, 1000.0f, 0, true, false},
    {"not ambushing", false, 0.0f, 0, true, false},
};

TEST_F(ActorCoverTest, AnAmbushPathPassingTheEnemysEyesIsRefused) {
  Actor* enemy = enemyAt(500.0f, 0.0f);
  float to[3];
  Path_GetNodeOrigin(node(2), to);
  for (const AmbushPathCase& c : AMBUSH_PATH_CASES) {
    SCOPED_TRACE(c.what);
    // A new frame: the enemy's eye is taken again where it stands now.
    G_SetTime(G_GetTime() + 50);
    enemy->ent->currentOrigin[1] = c.enemyY;
    actor_->doingambush = c.ambushing ? 1 : 0;
    // An earlier row may have raised the flag, so it is lowered before each call.
    actor_->needsAmbushNode = 0;
    actor_->coverCandidateCount = c.candidatesLeft;
    // The path runs from x 100 to x 900 and so passes straight over an enemy at (500, 0), while
    // one at y 1000 is never nearer than 1000. It is rebuilt each time with the current time as
    // its build time.
    straightPathTo(actor_, to, G_GetTime());
    EXPECT_EQ(Actor_AmbushPathOk(actor_, node(2)), c.ok);
    EXPECT_EQ(actor_->needsAmbushNode, c.needsNode ? 1 : 0);
  }
}

TEST_F(ActorCoverTest, APathEndsTheAmbushWait) {
  enemyAt(3000.0f, 0.0f);
  actor_->doingambush = 1;
  actor_->atAmbushNode = 1;
  // An arbitrary nonzero start, so that the reset to 0 is visible.
  actor_->ambushWaitStartTime = 1234;
  const float to[3] = {500.0f, 0.0f, 0.0f};
  straightPathTo(actor_, to, G_GetTime());
  Actor_UpdateAmbush(actor_);
  EXPECT_EQ(actor_->atAmbushNode, 0);
  EXPECT_EQ(actor_->ambushWaitStartTime, 0);
}

TEST_F(ActorCoverTest, OnceTheEnemyIsCheckedTheWaitClockStartsAtTheNode) {
  Actor* enemy = enemyAt(3000.0f, 0.0f);
  SentientInfo* info = Sentient_GetInfo(actor_->sentient, enemy->sentient);
  // Marks the enemy as checked a moment ago, which is the condition for the clock to start once
  // the actor is at its node.
  info->lastCheckTime = G_GetTime() - 50;
  actor_->doingambush = 1;
  Sentient_ClaimNode(actor_->sentient, node(0));
  actor_->ent->currentOrigin[0] = 300.0f;  // off the node
  Actor_UpdateAmbush(actor_);
  EXPECT_EQ(actor_->ambushWaitStartTime, 0) << "away from the node no clock starts";
  actor_->ent->currentOrigin[0] = 100.0f;
  // Moving time on before each update gives each a distinct stamp. A clock wrongly restarted by
  // the third update would show the later time.
  G_SetTime(G_GetTime() + 50);
  Actor_UpdateAmbush(actor_);
  EXPECT_EQ(actor_->ambushWaitStartTime, G_GetTime());
  const int32_t started = G_GetTime();
  G_SetTime(G_GetTime() + 50);
  Actor_UpdateAmbush(actor_);
  EXPECT_EQ(actor_->ambushWaitStartTime, started) << "a running clock is left alone";
}

struct RewaitCase {
  const char* what;
  int32_t seenAgo;        // ms since the enemy was last seen
  int32_t waitBeganAgo;   // ms since the wait began
  bool waitsAgain;
};
// Row one: the sighting came 1200 ms into the wait and is 800 ms old, so the wait begins again.
// Row two fails because 100 ms is too recent, row three because the sighting came 300 ms before
// the wait.
const RewaitCase REWAIT_CASES[] = {
    {"seen after the wait began, unseen since", 800, 2000, true},
    {"seen within half a second", 100, 2000, false},
    {"last seen before the wait began", 800, 500, false},
};

TEST_F(ActorCoverTest, AnEnemySeenDuringTheWaitAndLostAgainRestartsIt) {
  Actor* enemy = enemyAt(3000.0f, 0.0f);
  actor_->doingambush = 1;
  Sentient_ClaimNode(actor_->sentient, node(1));
  actor_->ent->currentOrigin[0] = 300.0f;  // off its node: no leave question
  for (const RewaitCase& c : REWAIT_CASES) {
    SCOPED_TRACE(c.what);
    // The jump keeps `now - 2000` positive, so a start time is never 0, the value of a clock that
    // is not running.
    G_SetTime(G_GetTime() + 5000);
    const int32_t now = G_GetTime();
    // The first row marks the node as dangerous for the team, so the marks are wiped before each
    // row to let the later ones show that none is set.
    node(1)->dangerTimes[0] = node(1)->dangerTimes[1] = node(1)->dangerTimes[2] = 0;
    SentientInfo* info = Sentient_GetInfo(actor_->sentient, enemy->sentient);
    info->lastCheckTime = 0;
    info->visible = 0;
    info->lastSeenTime = now - c.seenAgo;
    actor_->atAmbushNode = 0;
    actor_->ambushWaitStartTime = now - c.waitBeganAgo;
    Actor_UpdateAmbush(actor_);
    EXPECT_EQ(actor_->atAmbushNode, c.waitsAgain ? 1 : 0);
    EXPECT_EQ(Path_NodeIsDangerous(node(1), TEAM_AXIS), c.waitsAgain) << "the node is marked for the team";
  }
}

}  // namespace
