// Cover node selection on graphs of our builder: arcs that wrap through 0,
// a prone node that never covers an enemy within 800, the engagement band
// of the score, the ambush shuffle kept among the nodes near the best one,
// the candidate list handed out best first and emptied during the team-move
// wait, the refusal in the grenade state, and searches that never allocate.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <set>
#include <vector>

#include "actor_test_env.h"
#include "core/dvars/dvar.h"
#include "game/ai/actor_cover.h"
#include "game/ai/actor_cover_select.h"
#include "game/ai/path_claims.h"
#include "game/g_random.h"

namespace {

// Allocations made on this thread while counting is on.
thread_local bool t_counting = false;
// Shared by all threads and therefore atomic, while the switch above is per thread: allocations on
// other threads are not added during a measured search.
std::atomic<int32_t> g_allocations{0};

}  // namespace

// The replacement pairs malloc with free throughout.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  // Replaces the global operator for the whole program, so containers and strings inside the
  // searches are counted too. The standard array form calls this one by default and is counted
  // with it.
  if (t_counting) ++g_allocations;
  // malloc(0) may return null, which would be taken here for a lack of memory and throw, so a
  // request for 0 bytes asks for 1.
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
// The library's temporary buffers take the nothrow form: it must come from
// the same malloc as the deletes below.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (t_counting) ++g_allocations;
  // Null goes back to the caller instead of an exception, as the nothrow form requires.
  return std::malloc(size ? size : 1);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

constexpr const char* WEIGHTS[] = {
    "ai_coverScore_distance",   "ai_coverScore_dangerousNode", "ai_coverScore_engagement",
    "ai_coverScore_targetDir",  "ai_coverScore_visibility",    "ai_coverScore_coverType",
    "ai_coverScore_nodeAngle",  "ai_coverScore_playerLos",     "ai_coverScore_priority",
};

// Fixture that starts every test from the default score weights and places actors whose goal is
// centred on their own spawn point, so the goal radius alone decides which nodes are in reach.
// Enemies are made known to the actor at once.
class CoverSelectTest : public ActorTest {
 protected:
  void SetUp() override {
    ActorTest::SetUp();
    Actor_RegisterCoverScoreDvars();
    // The dvars must be registered first, because the result of Dvar_FindVar is used without a
    // null check. Going back to the reset value undoes weights that an earlier test changed.
    for (const char* w : WEIGHTS) Dvar_SetFloatByName(w, Dvar_FindVar(w)->reset.value);
  }
  void TearDown() override {
    // Dvars outlive the fixture, so a weight zeroed by onlyWeight would otherwise carry over into
    // tests of other fixtures.
    for (const char* w : WEIGHTS) Dvar_SetFloatByName(w, Dvar_FindVar(w)->reset.value);
    ActorTest::TearDown();
  }
  Actor* actorAt(float x, float y, float goalRadius) {
    const float at[3] = {x, y, 0.0f};
    Actor* a = rig().spawn(AI_SPECIES_HUMAN, TEAM_AXIS, at);
    std::memcpy(a->goal.pos, at, sizeof(at));
    a->goal.radius = goalRadius;
    a->goal.height = 80.0f;
    return a;
  }
  // An enemy the actor has just learned of at (x, y).
  Actor* enemyOf(Actor* a, float x, float y) {
    const float at[3] = {x, y, 0.0f};
    Actor* e = rig().spawn(AI_SPECIES_HUMAN, TEAM_ALLIES, at);
    e->ent->health = 100;
    // Making the entity the enemy and recording knowledge of it are separate steps, and the tests
    // rely on both. The caller gets the enemy back so that it can free it before placing the next
    // one.
    Sentient_SetEnemy(a->sentient, e->ent, false);
    Sentient_UpdateKnowledge(a->sentient, e->sentient, 25);
    return e;
  }
  // With the other weights at 0 the score is this one term alone. The name should be one listed in
  // WEIGHTS, since setup and teardown restore nothing else.
  void onlyWeight(const char* name, float value) {
    for (const char* w : WEIGHTS) Dvar_SetFloatByName(w, 0.0f);
    Dvar_SetFloatByName(name, value);
  }
};

TEST_F(CoverSelectTest, ArcsCoverTheirYawsAndWrapThroughZero) {
  PathGraphBuilder b;
  // Arcs are relative to the node's own yaw. Node 1 faces 90, so a point at world yaw 60 is at
  // -30, or 330, and lies inside 315 .. 45, while a point at yaw 0 becomes 270 and lies outside.
  b.AddNode(NODE_COVER_STAND, 0, 0, 0, 0);     // 0: 315 .. 45 through 0
  b.AddNode(NODE_COVER_STAND, 0, 0, 0, 90);    // 1: the same turned left
  b.AddNode(NODE_COVER_LEFT, 0, 0, 0, 0);      // 2: 345 .. 50
  b.AddNode(NODE_PATH, 0, 0, 0, 0);            // 3: the wide arc 300 .. 60
  install(b);
  // An arc of 10 .. 50 that does not pass through 0. It shows that the arc passed in is the one
  // that counts: on node 0, yaw 5 and yaw -30 are inside the node's own arc but outside this one.
  const CoverArc inner{10.0f, 50.0f, 0.0f, 0.0f};
  struct Case {
    uint32_t node;
    float yaw;  // of the point seen from the node, world
    bool customArc;
    bool inside;
  } cases[] = {
      {0, 0.0f, false, true},     {0, 30.0f, false, true},    {0, -30.0f, false, true},
      {0, 44.0f, false, true},    {0, 46.0f, false, false},   {0, 180.0f, false, false},
      {0, -50.0f, false, false},  {1, 100.0f, false, true},   {1, 60.0f, false, true},
      {1, 0.0f, false, false},    {2, -10.0f, false, true},   {2, -20.0f, false, false},
      {2, 49.0f, false, true},    {3, 59.0f, false, true},    {3, -59.0f, false, true},
      {3, 90.0f, false, false},   {0, 30.0f, true, true},     {0, 5.0f, true, false},
      {0, -30.0f, true, false},
  };
  for (const Case& c : cases) {
    const float rad = c.yaw * 3.14159265f / 180.0f;
    const float p[3] = {100.0f * std::cos(rad), 100.0f * std::sin(rad), 0.0f};
    const CoverArc arc = c.customArc ? inner : Node_GetCoverArc(node(c.node));
    // The cases stay at least a degree away from the arcs' edges, such as 44 and 46 around 45, so
    // rounding in the sine and cosine cannot decide a result.
    EXPECT_EQ(Node_PointInArc(p, node(c.node), arc), c.inside) << "node " << c.node << " yaw " << c.yaw;
  }
  EXPECT_EQ(Node_GetCoverArc(node(2)).left, 345.0f);
}

TEST_F(CoverSelectTest, AProneNodeNeverCoversAnEnemyWithin800) {
  PathGraphBuilder b;
  b.AddNode(NODE_COVER_PRONE, 0, 0, 0, 0);
  b.AddNode(NODE_COVER_CROUCH, 0, 0, 0, 0);
  install(b);
  // The actor stands 100 units behind the nodes, which shows where the distance is measured from:
  // an enemy at x 799 is 899 from the actor but 799 from the node, and the prone node is still
  // refused.
  Actor* a = actorAt(-100.0f, 0.0f, 512.0f);
  struct Case {
    float enemyX;
    bool proneCovers;
  } cases[] = {{200.0f, false}, {799.0f, false}, {801.0f, true}, {2000.0f, true}};
  for (const Case& c : cases) {
    Actor* e = enemyOf(a, c.enemyX, 0.0f);
    EXPECT_EQ(Actor_NodeCoversEnemy(a, node(0), 1), c.proneCovers) << c.enemyX;
    EXPECT_TRUE(Actor_NodeCoversEnemy(a, node(1), 1)) << "crouch cover has no minimum, " << c.enemyX;
    G_FreeEntity(e->ent);
  }
}

// Both ends of the band are excluded: 100 and 1000 score 0, while 101 and 999 score the full 4
// with no falloff between. The distance is not taken from the node, because an enemy at x 101 is
// only 51 from the node at x 50 and still counts.
TEST_F(CoverSelectTest, TheEngagementWeightCountsOnlyInsideTheBand) {
  PathGraphBuilder b;
  b.AddNode(NODE_COVER_STAND, 50, 0, 0, 0);
  install(b);
  Actor* a = actorAt(0.0f, 0.0f, 512.0f);
  a->engagemindist = 100.0f;
  a->engagemaxdist = 1000.0f;
  onlyWeight("ai_coverScore_engagement", 4.0f);
  struct Case {
    float enemyX;
    float score;
  } cases[] = {{50.0f, 0.0f}, {100.0f, 0.0f}, {101.0f, 4.0f}, {500.0f, 4.0f}, {999.0f, 4.0f}, {1000.0f, 0.0f},
               {3000.0f, 0.0f}};
  for (const Case& c : cases) {
    Actor* e = enemyOf(a, c.enemyX, 0.0f);
    EXPECT_FLOAT_EQ(Actor_ScoreCoverNode(a, node(0)), c.score) << c.enemyX;
    G_FreeEntity(e->ent);
  }
}

TEST_F(CoverSelectTest, TheBestNodeCoversFromTheEnemyAndADangerousOneLoses) {
  PathGraphBuilder b;
  b.AddNode(NODE_COVER_STAND, 100, 0, 0, 0);    // 0: faces the enemy
  b.AddNode(NODE_COVER_STAND, 120, 60, 0, 0);   // 1: faces it too, farther
  // This node is the nearest of the three, so a choice by distance alone would take it. Facing
  // 180, it has the enemy at its back and never becomes a candidate.
  b.AddNode(NODE_COVER_STAND, 80, 0, 0, 180);   // 2: faces away: refused
  install(b);
  Actor* a = actorAt(0.0f, 0.0f, 512.0f);
  enemyOf(a, 1500.0f, 0.0f);
  EXPECT_EQ(Actor_FindBestCoverNode(a), node(0));
  EXPECT_EQ(Actor_GetLastCoverCandidateCount(a), 2) << "the node facing away is not usable";
  // The mark is set for the actor's own team and moves the choice to node 1, about 134 units away.
  Path_MarkNodeDangerous(node(0), TEAM_AXIS);
  EXPECT_EQ(Actor_FindBestCoverNode(a), node(1)) << "a node dangerous for the team scores lower";
}

TEST_F(CoverSelectTest, TheCandidateListIsHandedOutBestFirstAndEmptiedDuringTheTeamMoveWait) {
  PathGraphBuilder b;
  // The nodes stand at x 100 to 500 and the goal radius is 700, so all five are candidates.
  for (int i = 0; i < 5; ++i) b.AddNode(NODE_COVER_STAND, 100.0f + 100.0f * float(i), 0, 0, 0);
  install(b);
  Actor* a = actorAt(0.0f, 0.0f, 700.0f);
  enemyOf(a, 2000.0f, 0.0f);
  Actor_FindCoverNodeList(a);
  ASSERT_EQ(a->coverCandidateCount, 5);
  std::vector<PathNode*> order;
  while (PathNode* n = Actor_NextCoverCandidate(a)) order.push_back(n);
  ASSERT_EQ(order.size(), 5u);
  for (size_t i = 1; i < order.size(); ++i)
    EXPECT_GE(Actor_ScoreCoverNode(a, order[i - 1]), Actor_ScoreCoverNode(a, order[i])) << i;
  EXPECT_EQ(order.front(), node(0)) << "the nearest scores best";

  // Handing out the nodes used up the first list, so it is built again to give the wait something
  // to empty.
  Actor_FindCoverNodeList(a);
  ASSERT_GT(a->coverCandidateCount, 0);
  a->teammovewaittime = G_GetTime() + 500;
  EXPECT_EQ(Actor_NextCoverCandidate(a), nullptr) << "standing still while the team moves";
  EXPECT_EQ(a->coverCandidateCount, 0);

  // The wait is lifted so that the empty list below can be blamed on the pain state alone.
  a->teammovewaittime = 0;
  a->stateStack[a->stateLevel] = AI_STATE_PAIN;
  Actor_FindCoverNodeList(a);
  EXPECT_EQ(a->coverCandidateCount, 0) << "only in the exposed state";
}

TEST_F(CoverSelectTest, AnAmbushShufflesOnlyTheNodesNearTheBest) {
  PathGraphBuilder b;
  const float near[] = {100.0f, 150.0f, 200.0f, 250.0f, 300.0f};
  // The gap between x 300 and 640 splits the nodes into two groups by score. All lie within the
  // goal radius of 1100, so the far ones are listed as well but keep their places.
  const float far[] = {640.0f, 670.0f, 700.0f};
  for (float x : near) b.AddNode(NODE_AMBUSH, x, 0, 0, 0);
  for (float x : far) b.AddNode(NODE_AMBUSH, x, 0, 0, 0);
  install(b);
  Actor* a = actorAt(0.0f, 0.0f, 1100.0f);
  a->doingambush = 1;
  a->combatmode = ACTOR_COMBAT_AMBUSH_NODES_ONLY;
  std::set<std::vector<PathNode*>> orders;
  for (uint32_t seed = 1; seed <= 20; ++seed) {
    // Seeding makes every order repeatable, so a failure can be traced to the seed in its message.
    G_SeedRandom(seed);
    PathNode* out[32] = {};
    const int32_t n = Actor_FindCoverNodes(a, out, 32);
    ASSERT_EQ(n, 8);
    // Written best last: the far nodes first, in rising score.
    EXPECT_EQ(out[0], node(7));
    EXPECT_EQ(out[1], node(6));
    EXPECT_EQ(out[2], node(5));
    // A set drops duplicates, so five entries mean that no near node was written twice and none
    // was lost in the shuffle.
    std::set<PathNode*> tail(out + 3, out + 8);
    EXPECT_EQ(tail.size(), 5u);
    for (uint32_t i = 0; i < 5; ++i) EXPECT_TRUE(tail.count(node(i))) << "near node " << i << " seed " << seed;
    orders.insert(std::vector<PathNode*>(out + 3, out + 8));
  }
  // Two different orders among the 20 seeds are enough; a given seed need not change anything.
  EXPECT_GT(orders.size(), 1u) << "the near nodes change places";
}

TEST_F(CoverSelectTest, UsingACoverNodeIsRefusedInTheGrenadeStateAndTakesItInTheExposedOne) {
  PathGraphBuilder b;
  b.AddNode(NODE_PATH, 0, 0, 0, 0);
  b.AddNode(NODE_COVER_STAND, 100, 0, 0, 0);
  b.LinkBoth(0, 1);
  install(b);
  Actor* a = actorAt(0.0f, 0.0f, 512.0f);
  a->stateStack[a->stateLevel] = AI_STATE_GRENADE;
  EXPECT_FALSE(Actor_UseCoverNode(a, node(1)));
  EXPECT_EQ(a->sentient->node, nullptr);
  a->stateStack[a->stateLevel] = AI_STATE_EXPOSED;
  // Set by hand to a non-zero count, so the 0 below shows that taking a node discards the
  // remaining candidates.
  a->coverCandidateCount = 3;
  ASSERT_TRUE(Actor_UseCoverNode(a, node(1)));
  EXPECT_EQ(a->sentient->node, node(1));
  EXPECT_EQ(a->coverCandidateCount, 0);
  EXPECT_EQ(a->subStateStack[a->stateLevel], 100);
}

TEST_F(CoverSelectTest, ALinkedNodeBehindAClaimedNeighbourIsNotTaken) {
  map_.addFloor(0.0f, -1024.0f, -1024.0f, 1024.0f, 1024.0f);
  installMap();
  PathGraphBuilder b;
  b.AddNode(NODE_COVER_STAND, 0, 0, 0, 0);     // 0: claimed
  b.AddNode(NODE_COVER_STAND, 100, 0, 0, 0);   // 1: nearer on the +x side
  b.AddNode(NODE_COVER_STAND, 200, 0, 0, 0);   // 2: behind it on that side
  b.LinkBoth(0, 1).LinkBoth(0, 2);
  install(b);
  Actor* a = actorAt(0.0f, 0.0f, 512.0f);
  enemyOf(a, 2000.0f, 0.0f);
  Sentient_ClaimNode(a->sentient, node(0));
  const float otherAt[3] = {100.0f, 300.0f, 0.0f};
  Actor* other = rig().spawn(AI_SPECIES_HUMAN, TEAM_AXIS, otherAt);
  // The other actor holds node 1 from 300 units to the side, so the claim itself blocks that
  // direction and not a body standing there. Node 2 is free and linked to node 0, yet it is passed
  // over.
  Sentient_ClaimNode(other->sentient, node(1));
  EXPECT_EQ(Actor_FindLinkedCoverNode(a), nullptr) << "node 1 is held and node 2 lies behind it";
  Path_ReleaseNode(other->sentient, 0);
  // Once node 1 is released, both nodes are open and the random order decides, so either is
  // accepted for every seed.
  for (uint32_t seed = 1; seed <= 4; ++seed) {
    G_SeedRandom(seed);
    PathNode* n = Actor_FindLinkedCoverNode(a);
    EXPECT_TRUE(n == node(1) || n == node(2)) << seed;
  }
  int32_t order[7];
  Cover_RandomPermutation(order, 7);
  // Seven distinct values show that the permutation repeats nothing.
  std::set<int32_t> seen(order, order + 7);
  EXPECT_EQ(seen.size(), 7u);
}

TEST_F(CoverSelectTest, SearchesNeverAllocate) {
  PathGraphBuilder b;
  // A grid of 20 by 15 nodes, 30 units apart. The farthest corner is about 430 units from the
  // actor, inside the goal radius of 700, so the searches have far more nodes to handle than the
  // 32 places in `out`.
  for (int i = 0; i < 300; ++i)
    b.AddNode(i % 2 ? NODE_COVER_CROUCH : NODE_COVER_STAND, float(i % 20) * 30.0f, float(i / 20) * 30.0f, 0, 0);
  install(b);
  Actor* a = actorAt(200.0f, 200.0f, 700.0f);
  enemyOf(a, 3000.0f, 200.0f);
  PathNode* out[32];
  const float near[3] = {250.0f, 250.0f, 0.0f};
  g_allocations = 0;
  // Switched on after the setup and off before the first check, because building the graph and
  // gtest's own macros may allocate.
  t_counting = true;
  const int32_t n = Actor_FindCoverNodes(a, out, 32);
  PathNode* best = Actor_FindBestCoverNode(a);
  PathNode* close = Actor_FindCoverNodeNear(a, near, 200.0f);
  // Repeats the search with the ambush flag on, so its ordering is held to the same rule.
  a->doingambush = 1;
  const int32_t ambush = Actor_FindCoverNodes(a, out, 32);
  t_counting = false;
  EXPECT_EQ(g_allocations.load(), 0);
  EXPECT_EQ(n, 32);
  EXPECT_EQ(ambush, 32);
  EXPECT_NE(best, nullptr);
  EXPECT_NE(close, nullptr);
  EXPECT_LE(Actor_GetLastCoverCandidateCount(a), ACTOR_COVER_SEARCH_NODES);
}

}  // namespace
