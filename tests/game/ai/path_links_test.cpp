// Path links switched off and on: the enabled-first order, entities that
// stand across links, the links cut into a node and restored, the pool's
// and the groups' limits, and the badplace counts of arcs and brushes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ai_test_env.h"
#include "game/ai/path_query.h"
#include "support/expect_error.h"

namespace {

// Reads one part of a node's link array in stored order: the enabled links fill [0,
// enabledLinkCount), the disabled ones [enabledLinkCount, linkCount). Comparing the result with a
// list therefore checks membership and order at once, which is how the tests below observe most
// cuts and restores.
std::vector<uint32_t> targets(const PathNode* n, bool enabled) {
  std::vector<uint32_t> out;
  const PathLink* links = Path_NodeLinks(n);
  const uint32_t from = enabled ? 0 : n->enabledLinkCount;
  const uint32_t to = enabled ? n->enabledLinkCount : n->linkCount;
  for (uint32_t l = from; l < to; ++l) out.push_back(links[l].nodeNum);
  return out;
}

class PathLinksTest : public AiTest {};

TEST_F(PathLinksTest, LinksStaySortedInTheirTwoParts) {
  PathGraphBuilder b;
  for (int i = 0; i < 6; ++i) b.AddNode(NODE_PATH, float(i) * 10, 0, 0);
  // Added out of order on purpose, so the sorted list expected after install cannot come from the
  // order of insertion.
  for (uint16_t t : {4, 1, 5, 2, 3}) b.Link(0, t);
  install(b);
  PathNode* n = node(0);
  EXPECT_EQ(targets(n, true), (std::vector<uint32_t>{1, 2, 3, 4, 5})) << "sorted at level start";
  // Looks the link up by target on each call, because disabling a link moves it into the other
  // part and shifts the indices of its neighbours.
  auto disable = [&](uint32_t target) {
    const PathLink* links = Path_NodeLinks(n);
    for (uint32_t l = 0; l < n->linkCount; ++l)
      if (links[l].nodeNum == target) return Path_DisableLinkAt(n, l);
  };
  disable(4);
  disable(2);
  disable(2);  // twice: one place, count 2
  EXPECT_EQ(targets(n, true), (std::vector<uint32_t>{1, 3, 5}));
  EXPECT_EQ(targets(n, false), (std::vector<uint32_t>{2, 4}));
  // Takes the count for 2 from 2 down to 1, so the link stays in the disabled part. Only the
  // enable that brings the count to 0 moves it back.
  Path_EnableLinkTo(n, 2);
  EXPECT_EQ(targets(n, false), (std::vector<uint32_t>{2, 4})) << "still one disconnection";
  Path_EnableLinkTo(n, 4);
  // 2 comes back after 4, yet must land between 1 and 3: a returning link goes to its sorted
  // place, not to the end of the enabled part.
  Path_EnableLinkTo(n, 2);
  EXPECT_EQ(targets(n, true), (std::vector<uint32_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(n->enabledLinkCount, 5u);
}

// Two nodes 200 apart linked both ways; blockers stand between them.
class EntityBlockTest : public AiTest {
 protected:
  void SetUp() override {
    AiTest::SetUp();
    installMap();
    PathGraphBuilder b;
    b.AddNode(NODE_PATH, 0, 0, 0);
    b.AddNode(NODE_PATH, 200, 0, 0);
    // A control off the line between 0 and 1: its link with node 0 must survive each cut the
    // blockers make.
    b.AddNode(NODE_PATH, 0, 400, 0);
    b.LinkBoth(0, 1);
    b.LinkBoth(0, 2);
    // Kept so that a test can alter the graph and install it again.
    build = b;
    install(b);
  }
  GameEntity* blocker(uint32_t num, float x) {
    GameEntity* e = spawn(num, x, 0, 0);
    e->contents = TEST_CONTENTS_SOLID;
    return e;
  }
  PathGraphBuilder build;
};

TEST_F(EntityBlockTest, ALinkStaysCutUntilEveryBlockerReconnects) {
  GameEntity* a = blocker(10, 100);
  GameEntity* c = blocker(11, 120);
  Path_DisconnectEntityPaths(a);
  EXPECT_EQ(targets(node(0), true), (std::vector<uint32_t>{2}));
  EXPECT_EQ(targets(node(1), true), (std::vector<uint32_t>{}));
  // One record for each direction, 0 -> 1 and 1 -> 0.
  EXPECT_EQ(Path_DisconnectRecordsInUse(), 2u);
  Path_DisconnectEntityPaths(c);
  // Index 1, not 0: the cut moved the link to node 1 behind the enabled link to node 2. Its count
  // is 2, one for each blocker, so reconnecting one of them leaves it at 1 and still cut.
  EXPECT_EQ(Path_NodeLinks(node(0))[1].disconnectCount, 2u);
  Path_ConnectEntityPaths(a);
  EXPECT_EQ(targets(node(0), true), (std::vector<uint32_t>{2})) << "the other blocker still stands";
  Path_ConnectEntityPaths(c);
  EXPECT_EQ(targets(node(0), true), (std::vector<uint32_t>{1, 2}));
  EXPECT_EQ(Path_DisconnectRecordsInUse(), 0u);
  // A pass again redoes, it does not add.
  Path_DisconnectEntityPaths(a);
  Path_DisconnectEntityPaths(a);
  EXPECT_EQ(Path_DisconnectRecordsInUse(), 2u);
  EXPECT_FALSE(AI_GetEntityState(a->number)->flags & AI_ENT_PATHS_RECONNECTED);
  // No reconnect call comes first: freeing the entity must itself release the two records it
  // holds.
  AI_EntityFreed(a);
  EXPECT_EQ(Path_DisconnectRecordsInUse(), 0u) << "a freed entity gives its links back";
}

TEST_F(EntityBlockTest, AnEntityBesideTheLinkCutsNothing) {
  GameEntity* a = blocker(10, 100);
  a->currentOrigin[1] = 60;  // 60 - 15 beside the 15-wide walking volume
  Path_DisconnectEntityPaths(a);
  EXPECT_EQ(Path_DisconnectRecordsInUse(), 0u);
}

TEST_F(EntityBlockTest, TargetPartnersWithSpawnflag0x400KeepTheirLink) {
  // The flag and the target name are on node 0 alone, while node 1 carries only the matching
  // targetname. Zero records below means the link is kept in both directions all the same.
  build.SetSpawnflags(0, PNF_KEEP_PARTNER_LINK);
  build.SetName(0, PATH_NAME_TARGET, "partner");
  build.SetName(1, PATH_NAME_TARGETNAME, "partner");
  // The flags and names went into the builder, so the graph must be built and installed again
  // before the nodes carry them.
  install(build);
  Path_DisconnectEntityPaths(blocker(10, 100));
  EXPECT_EQ(Path_DisconnectRecordsInUse(), 0u);
}

TEST_F(EntityBlockTest, LevelStartCutsForEntitiesBlockingFromTheStart) {
  GameEntity* a = blocker(10, 100);
  // Stands at the same spot as the first blocker, so only the missing from-start flag can keep it
  // from cutting. If it cut too, there would be 4 records instead of 2.
  GameEntity* c = blocker(12, 100);
  AI_GetEntityState(a->number)->flags |= AI_ENT_BLOCKS_PATHS | AI_ENT_BLOCKS_PATHS_FROM_START;
  AI_GetEntityState(c->number)->flags |= AI_ENT_BLOCKS_PATHS;
  Path_DisconnectAllEntityPaths();
  EXPECT_EQ(Path_DisconnectRecordsInUse(), 2u) << "only the first blocks from the start";
  EXPECT_TRUE(Path_EntityDisconnectsPaths(c));
}

TEST_F(PathLinksTest, CuttingANodeTwiceRedoesTheGroup) {
  PathGraphBuilder b;
  b.AddNode(NODE_PATH, 0, 0, 0);
  for (int i = 1; i <= 3; ++i) {
    b.AddNode(NODE_PATH, float(i) * 50, 0, 0);
    b.LinkBoth(0, uint16_t(i));
  }
  b.AddNode(NODE_PATH, 1000, 0, 0);  // 4: out of reach, linked to 0
  b.LinkBoth(0, 4);
  install(b);
  Path_DisconnectLinksTo(node(0), nullptr);
  // A second cut with the same node and source replaces the first group instead of stacking on it.
  // That is why a single restore below is enough to bring the links back to zero disconnections.
  Path_DisconnectLinksTo(node(0), nullptr);
  EXPECT_EQ(Path_NodeGroupCount(), 1u);
  EXPECT_EQ(Path_DisconnectRecordsInUse(), 3u);
  for (uint32_t i = 1; i <= 3; ++i) EXPECT_EQ(targets(node(i), true), (std::vector<uint32_t>{})) << i;
  EXPECT_EQ(targets(node(4), true), (std::vector<uint32_t>{0})) << "beyond 256 units";
  // The result tells whether a matching group was found: 1 for the restore that undoes it, 0 once
  // it is gone.
  EXPECT_EQ(Path_RestoreLinksTo(node(0), nullptr), 1);
  EXPECT_EQ(Path_RestoreLinksTo(node(0), nullptr), 0) << "no group left";
  for (uint32_t i = 1; i <= 3; ++i) EXPECT_EQ(targets(node(i), true), (std::vector<uint32_t>{0})) << i;
}

TEST_F(PathLinksTest, APairGroupAndTheAllLinksGroupAreRestoredApart) {
  PathGraphBuilder b;
  for (int i = 0; i < 3; ++i) b.AddNode(NODE_PATH, float(i) * 50, 0, 0);
  b.LinkBoth(0, 1);
  b.LinkBoth(0, 2);
  install(b);
  Path_DisconnectLinksTo(node(0), node(1));
  // The source is part of a group's identity, so this makes a second group beside the pair's. The
  // link 1 -> 0 is now cut twice and 2 -> 0 once. Restoring the null-source group frees 2 -> 0 but
  // leaves 1 -> 0 at one.
  Path_DisconnectLinksTo(node(0), nullptr);
  EXPECT_EQ(Path_NodeGroupCount(), 2u);
  EXPECT_EQ(Path_RestoreLinksTo(node(0), nullptr), 1);
  EXPECT_EQ(targets(node(2), true), (std::vector<uint32_t>{0}));
  EXPECT_EQ(targets(node(1), true), (std::vector<uint32_t>{})) << "the pair's cut stands";
  EXPECT_EQ(Path_RestoreLinksTo(node(0), node(1)), 1);
  EXPECT_EQ(targets(node(1), true), (std::vector<uint32_t>{0}));
}

TEST_F(PathLinksTest, AFullPoolRefusesTheCutAndChangesNothing) {
  // 100 nodes within 256 units, each linked to every other: cutting the
  // links into each node takes 99 records; the pool holds 8191.
  PathGraphBuilder b;
  b.SetTrees(false);
  // A 10 by 10 grid with a step of 10: opposite corners are about 127 units apart, so distance
  // spares no link from a cut.
  for (int i = 0; i < 100; ++i) b.AddNode(NODE_PATH, float(i % 10) * 10, float(i / 10) * 10, 0);
  for (uint16_t i = 0; i < 100; ++i)
    for (uint16_t j = 0; j < 100; ++j)
      if (i != j) b.Link(i, j);
  install(b);
  uint32_t done = 0;
  std::string text;
  const int32_t code = ExpectComError(
      [&] {
        // done grows only after a cut returns, so when the error leaves the loop it is both the
        // number of finished cuts and the index of the refused node.
        for (uint32_t t = 0; t < 100; ++t, ++done) Path_DisconnectLinksTo(node(t), nullptr);
      },
      &text);
  EXPECT_EQ(code, ERR_DROP);
  EXPECT_NE(text.find("Max number of disconnected paths exceeded"), std::string::npos) << text;
  // 8191 / 99 is 82 in whole numbers: 82 cuts use 8118 records, and the 73 left cannot hold
  // another 99.
  EXPECT_EQ(done, 8191u / 99u);
  // Exactly 8118 records: the refused cut must not keep the part of its records that would still
  // have fitted.
  EXPECT_EQ(Path_DisconnectRecordsInUse(), done * 99u);
  EXPECT_EQ(node(done)->linkCount, 99u);
  // Every node still links to the refused one.
  for (uint32_t i = 0; i < 100; ++i) {
    if (i == done) continue;
    const std::vector<uint32_t> on = targets(node(i), true);
    EXPECT_NE(std::find(on.begin(), on.end(), done), on.end()) << i;
  }
  Path_ConnectAllNodeGroups();
  EXPECT_EQ(Path_DisconnectRecordsInUse(), 0u);
  for (uint32_t i = 0; i < 100; ++i) EXPECT_EQ(node(i)->enabledLinkCount, 99u);
}

TEST_F(PathLinksTest, The513thGroupIsRefused) {
  PathGraphBuilder b;
  b.SetTrees(false);
  b.AddNode(NODE_PATH, 0, 0, 0);
  for (int i = 1; i <= 513; ++i) {
    b.AddNode(NODE_PATH, float(i), 0, 0);
    // One-way links into node 0, so each pair cut concerns a single link.
    b.Link(uint16_t(i), 0);
  }
  install(b);
  // Each source makes its own group, where a null source would make just one. Sources past 256
  // units count as well: that reach does not limit a cut that names its source.
  for (uint32_t i = 1; i <= 512; ++i) Path_DisconnectLinksTo(node(0), node(i));
  EXPECT_EQ(Path_NodeGroupCount(), 512u);
  EXPECT_EQ(ExpectComError([&] { Path_DisconnectLinksTo(node(0), node(513)); }), ERR_DROP);
  EXPECT_EQ(Path_NodeGroupCount(), 512u);
  // The refusal comes before the link is touched, so node 513 keeps its one link enabled.
  EXPECT_EQ(node(513)->enabledLinkCount, 1u);
}

// Badplace counts on links: the nodes of a line through a cylinder.
class BadplaceLinksTest : public AiTest {
 protected:
  void SetUp() override {
    AiTest::SetUp();
    PathGraphBuilder b;
    // 0 (-200) <-> 1 (0, the centre) <-> 2 (200); 3 far off, linked to 2.
    b.AddNode(NODE_PATH, -200, 0, 0);
    b.AddNode(NODE_PATH, 0, 0, 0);
    b.AddNode(NODE_PATH, 200, 0, 0);
    b.AddNode(NODE_PATH, 600, 0, 0);
    b.LinkBoth(0, 1);
    b.LinkBoth(1, 2);
    b.LinkBoth(2, 3);
    install(b);
  }
};

TEST_F(BadplaceLinksTest, AnArcCountsTheLinksThatEnterItForItsTeams) {
  // A full circle of radius 50 around node 1. Nodes 0 and 2 lie 200 away, outside it, so 0 -> 1
  // and 2 -> 1 enter the arc while 2 -> 3 leads away from it.
  BadPlaceArc arc{{0, 0, 0}, 50, 100, 0, 360};
  ASSERT_EQ(BadPlace_AddArc(ScrString_Intern("pit", 0), 0, 1u << TEAM_AXIS, 0, arc), 1);
  EXPECT_TRUE(Path_LinkBlockedForTeam(0, 1, TEAM_AXIS));
  EXPECT_TRUE(Path_LinkBlockedForTeam(2, 1, TEAM_AXIS));
  EXPECT_FALSE(Path_LinkBlockedForTeam(0, 1, TEAM_ALLIES)) << "another team";
  EXPECT_FALSE(Path_LinkBlockedForTeam(2, 3, TEAM_AXIS)) << "far from it";
  EXPECT_FALSE(Path_LinkBlockedForTeam(0, 2, TEAM_AXIS)) << "no such link";
  // The mark sits on the node a counted link leaves: node 0 has 0 -> 1, while the only link of
  // node 3 goes to 2 and stays clear.
  EXPECT_EQ(node(0)->badplaceTeams, 1u);
  EXPECT_EQ(node(3)->badplaceTeams, 0u);
  BadPlace_RemoveByName(ScrString_Find("pit"));
  EXPECT_FALSE(Path_LinkBlockedForTeam(0, 1, TEAM_AXIS));
  EXPECT_EQ(node(0)->badplaceTeams, 0u);
  ScrString_RemoveRefToString(ScrString_Find("pit"));
}

TEST_F(BadplaceLinksTest, ABrushMarksTheLinksIntoItButNotTheLinksOutOfIt) {
  GameEntity* brush = spawn(20, 0, 0, 0);
  // Reaches 30 units to each side of node 1, so only that node is inside.
  brush->box = bounds{{0, 0, 0}, {30, 30, 30}};
  // Added without a name, so it is tied to its entity and goes when that entity is freed.
  ASSERT_EQ(BadPlace_AddBrush(0, 1000, 1u << TEAM_ALLIES, 0, brush), 1);
  EXPECT_TRUE(Path_LinkBlockedForTeam(0, 1, TEAM_ALLIES));
  EXPECT_TRUE(Path_LinkBlockedForTeam(2, 1, TEAM_ALLIES));
  EXPECT_FALSE(Path_LinkBlockedForTeam(1, 0, TEAM_ALLIES)) << "out of the brush";
  // Node 1 has only links that lead out of the brush and none of them is counted, so it carries no
  // mark.
  EXPECT_EQ(node(1)->badplaceTeams, 0u);
  EXPECT_EQ(node(2)->badplaceTeams, 2u);
  // The entity goes: so does its badplace and its counts.
  AI_EntityFreed(brush);
  EXPECT_FALSE(Path_LinkBlockedForTeam(0, 1, TEAM_ALLIES));
  EXPECT_EQ(BadPlace_Get(0)->kind, BADPLACE_FREE);
}

}  // namespace
