// Where a fleeing actor may go: the nodes around it that no badplace holds
// and that it may claim, in the order it tries them; the safe node on its
// own path; the claim of the flee goal; and the cut of every path a new
// badplace runs through.
#include <gtest/gtest.h>

#include <vector>

#include "actor_test_env.h"
#include "game/ai/actor_path.h"
#include "game/ai/badplace_flee.h"
#include "game/ai/path_claims.h"
#include "game/ai/path_query.h"
#include "game/g_public.h"
#include "script/scr_const_strings.h"

namespace {

int g_goalChanged = 0;

class BadplaceFleeNodesTest : public ActorTest {
 protected:
  void SetUp() override {
    ActorTest::SetUp();
    map_.addFloor(0.0f, -2048.0f, -2048.0f, 2048.0f, 2048.0f);
    installMap();
    PathGraphBuilder b;
    inside_ = b.AddNode(NODE_PATH, 20, 0, 0);
    far_ = b.AddNode(NODE_PATH, 150, 0, 0);
    near_ = b.AddNode(NODE_PATH, 100, 0, 0);
    held_ = b.AddNode(NODE_PATH, 0, 120, 0);
    above_ = b.AddNode(NODE_PATH, 0, -110, 200);
    outOfReach_ = b.AddNode(NODE_PATH, 300, 0, 0);
    // 105 away: 11025 x 0.9 puts it before the path node at 100.
    cover_ = b.AddNode(NODE_COVER_STAND, -105, 0, 0);
    b.LinkBoth(inside_, far_).LinkBoth(inside_, near_).LinkBoth(near_, far_).LinkBoth(inside_, held_);
    b.LinkBoth(inside_, cover_).LinkBoth(far_, outOfReach_);
    install(b);
    Path_ResetLinks();
    const float at[3] = {0, 0, 0};
    actor_ = rig().spawn(AI_SPECIES_HUMAN, TEAM_AXIS, at);
    ASSERT_NE(actor_, nullptr);
    other_ = sentientFor(spawn(60, 0, 300, 0), TEAM_ALLIES);
    Path_ClaimNodeDirect(node(held_), other_);
    pit_ = ScrString_Intern("pit", 0);
    ASSERT_EQ(BadPlace_AddArc(pit_, 0, 1u << TEAM_AXIS, 0, BadPlaceArc{{0, 0, 0}, 40, 100, 0, 360}), 1);
  }
  void TearDown() override {
    BadPlace_ClearAll();
    ScrString_RemoveRefToString(pit_);
    G_SetNotifyObserver(nullptr);
    ActorTest::TearDown();
  }
  std::vector<uint16_t> fleeNodes(int32_t capacity, float radius) {
    PathNodeHit hits[BADPLACE_FLEE_MAX_NODES];
    const int32_t n = Actor_FindBadplaceFleeNodes(actor_, hits, capacity, radius);
    std::vector<uint16_t> out;
    for (int32_t i = 0; i < n; ++i) out.push_back(uint16_t(Path_NodeIndex(hits[i].node)));
    return out;
  }
  // A path from the actor (last point) to the goal (point 0) over nodes.
  void givePath(std::initializer_list<uint16_t> goalFirst, int8_t lookahead) {
    ActorPath& p = actor_->path;
    p.pointCount = 0;
    for (uint16_t n : goalFirst) {
      PathPoint& pt = p.points[p.pointCount++];
      Path_GetNodeOrigin(node(n), pt.pos);
      pt.node = n;
    }
    p.builtCount = p.pointCount;
    p.lookaheadIndex = lookahead;
  }

  uint16_t inside_ = 0, far_ = 0, near_ = 0, held_ = 0, above_ = 0, outOfReach_ = 0, cover_ = 0;
  Actor* actor_ = nullptr;
  Sentient* other_ = nullptr;
  ScrString pit_ = 0;
};

TEST_F(BadplaceFleeNodesTest, FleeNodesAreSafeClaimableWithinReachAndNearestFirst) {
  EXPECT_EQ(fleeNodes(BADPLACE_FLEE_MAX_NODES, 250), (std::vector<uint16_t>{cover_, near_, far_}))
      << "not the node in the badplace, the held one, the one 200 above or the one 300 away";
  // The order is made before the list is cut to the room given.
  EXPECT_EQ(fleeNodes(1, 250), (std::vector<uint16_t>{cover_}));
  EXPECT_EQ(fleeNodes(BADPLACE_FLEE_MAX_NODES, 120), (std::vector<uint16_t>{cover_, near_}));
  Path_BlockNodeForTeam(node(near_), TEAM_AXIS, 3000);
  EXPECT_EQ(fleeNodes(BADPLACE_FLEE_MAX_NODES, 250), (std::vector<uint16_t>{cover_, far_}));
}

TEST_F(BadplaceFleeNodesTest, TheSafePathNodeIsTheFirstFromTheGoalUpToOnePastTheLookahead) {
  struct Case {
    const char* what;
    std::initializer_list<uint16_t> path;
    int8_t lookahead;
    int32_t expected;  // -1: none
  };
  const Case cases[] = {
      {"the goal itself", {far_, near_, inside_}, 0, far_},
      {"past the goal in the badplace", {inside_, near_, far_}, 0, near_},
      {"past a held node", {held_, inside_, far_}, 1, far_},
      {"only the lookahead's next point counts", {held_, inside_, inside_, far_}, 1, -1},
      {"the start may be the one", {inside_, far_}, 0, far_},
  };
  for (const Case& c : cases) {
    givePath(c.path, c.lookahead);
    const PathNode* got = Actor_GetSafePathNode(actor_);
    EXPECT_EQ(got ? int32_t(Path_NodeIndex(got)) : -1, c.expected) << c.what;
  }
}

TEST_F(BadplaceFleeNodesTest, TheFleeGoalClaimsTheNodeAndTellsTheScripts) {
  g_goalChanged = 0;
  G_SetNotifyObserver([](const GameEntity*, ScrString name, uint32_t) { g_goalChanged += name == scr_const.goal_changed; });
  givePath({near_, inside_}, 0);
  actor_->keepclaimednode = 1;
  actor_->requestarrivalnotify = 1;
  actor_->moveStartNotified = 1;
  Actor_SetBadplaceFleeGoal(actor_, node(near_));
  EXPECT_EQ(actor_->sentient->node, node(near_));
  EXPECT_EQ(actor_->keepclaimednode, 0);
  EXPECT_EQ(actor_->requestarrivalnotify, 0);
  EXPECT_EQ(actor_->moveStartNotified, 0);
  EXPECT_EQ(actor_->badplaceFleeLength, 2);
  EXPECT_EQ(g_goalChanged, 1);
  // A node another sentient holds is not taken from it.
  Actor_SetBadplaceFleeGoal(actor_, node(held_));
  EXPECT_EQ(actor_->sentient->node, node(near_));
  EXPECT_EQ(other_->node, node(held_));
  EXPECT_EQ(g_goalChanged, 2);
}

TEST_F(BadplaceFleeNodesTest, ANewBadplaceCutsThePathsThatRunIntoIt) {
  // From the node 300 away over the one at 150 to the one at 100.
  givePath({near_, far_, outOfReach_}, 1);
  ASSERT_EQ(actor_->path.pointCount, 3);
  const ScrString other = ScrString_Intern("other", 0);
  // Allies only: the axis actor's path stays.
  ASSERT_EQ(BadPlace_AddArc(other, 0, 1u << TEAM_ALLIES, 0, BadPlaceArc{{150, 0, 0}, 20, 100, 0, 360}), 1);
  EXPECT_EQ(actor_->path.pointCount, 3);
  // Axis, over near_: the path ends before the link into it.
  ASSERT_EQ(BadPlace_AddArc(other, 0, 1u << TEAM_AXIS, 0, BadPlaceArc{{100, 0, 0}, 20, 100, 0, 360}), 1);
  EXPECT_LT(actor_->path.pointCount, 3);
  for (int32_t i = actor_->path.pointCount - 1; i >= 1; --i) {
    const int32_t a = actor_->path.points[i].node, b = actor_->path.points[i - 1].node;
    if (a >= 0 && b >= 0) {
      EXPECT_FALSE(Path_LinkBlockedForTeam(uint32_t(a), uint32_t(b), TEAM_AXIS));
    }
  }
  BadPlace_RemoveByName(other);
  ScrString_RemoveRefToString(other);
}

}  // namespace
