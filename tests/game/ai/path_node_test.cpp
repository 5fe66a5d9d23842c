// The level's path-node store and the node queries: the store's limits and
// its checks of the stored indices, lookups by index and for saves,
// transforms of attached nodes, the visibility bits, the radius search (over
// the kd-trees and node by node) and the nearest usable node within 192.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ai_test_env.h"
#include "support/expect_error.h"
#include "game/ai/path_query.h"

namespace {

class PathNodeTest : public AiTest {};

TEST_F(PathNodeTest, TheStoreHoldsAtMost8192Nodes) {
  for (uint32_t count : {8191u, 8192u}) {
    PathGraphBuilder b;
    b.SetTrees(false);
    for (uint32_t i = 0; i < count; ++i) b.AddNode(NODE_PATH, float(i), 0, 0);
    install(b);
    EXPECT_EQ(Path_NodeCount(), count);
    EXPECT_NE(Path_NodeByIndex(count - 1), nullptr);
  }
  PathGraphBuilder b;
  b.SetTrees(false);
  for (uint32_t i = 0; i < 8193; ++i) b.AddNode(NODE_PATH, float(i), 0, 0);
  PathGraph big = b.Build("maps/big.d3dbsp");
  std::string text;
  EXPECT_EQ(ExpectComError([&] { Path_SetLevelData(big.data()); }, &text), ERR_DROP);
  EXPECT_NE(text.find("8193"), std::string::npos) << text;
  EXPECT_NE(text.find("MAX_PATH_NODES"), std::string::npos) << text;
  // The previous data stays the level's.
  EXPECT_EQ(Path_NodeCount(), 8192u);
}

TEST_F(PathNodeTest, IndicesOutsideTheStoreAreRefused) {
  struct Case {
    const char* what;
    bool overlapFault;
  };
  for (const Case c : {Case{"link target", false}, Case{"overlap node", true}}) {
    PathGraphBuilder b;
    b.AddNode(NODE_PATH, 0, 0, 0);
    b.AddNode(NODE_PATH, 10, 0, 0);
    b.LinkBoth(0, 1);
    PathGraph g = b.Build("maps/bad.d3dbsp");
    if (c.overlapFault) g.node(0)->overlapNodes[0] = 2;
    else reinterpret_cast<PathLink*>(g.node(1)->links)[0].nodeNum = 7;
    std::string text;
    EXPECT_EQ(ExpectComError([&] { Path_SetLevelData(g.data()); }, &text), ERR_DROP) << c.what;
    EXPECT_EQ(Path_GetLevelData(), nullptr) << c.what;
  }
}

TEST_F(PathNodeTest, LookupsByIndexAndSaveNumbers) {
  PathGraphBuilder b;
  for (int i = 0; i < 3; ++i) b.AddNode(NODE_PATH, float(i) * 10, 0, 0);
  install(b);
  EXPECT_EQ(Path_NodeByIndex(PATH_NODE_NONE), nullptr);
  EXPECT_EQ(Path_NodeByIndex(3), nullptr);
  EXPECT_EQ(Path_NodeIndex(Path_NodeByIndex(2)), 2u);
  EXPECT_EQ(Path_SaveNodeIndex(nullptr), 0u);
  EXPECT_EQ(Path_SaveNodeIndex(node(1)), 2u);
  // Numbers past the spawned nodes are an error; spawning binds in order.
  EXPECT_EQ(Path_LoadNode(0), nullptr);
  EXPECT_EQ(ExpectComError([] { Path_LoadNode(1); }), ERR_DROP);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Path_SpawnNode(), node(uint32_t(i)));
  EXPECT_EQ(Path_SpawnNode(), nullptr) << "more node entities than records";
  EXPECT_EQ(Path_LoadNode(3), node(2));
  std::string text;
  ExpectComError([] { Path_LoadNode(4); }, &text);
  EXPECT_NE(text.find("Path_LoadNode: node out of range (4)"), std::string::npos) << text;
}

TEST_F(PathNodeTest, WithNodeSpawningOffNothingIsBound) {
  PathGraphBuilder b;
  b.AddNode(NODE_COVER_STAND, 0, 0, 0);
  install(b);
  Dvar_SetBoolByName("g_spawnai", false);
  EXPECT_EQ(Path_SpawnNode(), nullptr);
  EXPECT_EQ(Path_SpawnedNodeCount(), 0u);
  EXPECT_EQ(Path_FirstNodeOfKinds(0xFFFFFFFFu), nullptr);
  // The searches still see the stored record.
  PathNodeHit hits[4];
  const float origin[3] = {0, 0, 0};
  EXPECT_EQ(Path_NodesInCylinder(origin, nullptr, 10, 10, hits, 4, 0xFFFFFFFFu), 1);
}

TEST_F(PathNodeTest, AttachedNodesMoveWithTheirParent) {
  PathGraphBuilder b;
  b.AddNode(NODE_PATH, 10, 0, 0, 100);
  b.SetParent(0, "lift");
  b.AddNode(NODE_PATH, 0, 0, 0, 30);
  install(b);
  GameEntity* lift = spawn(5, 100, 200, 50);
  lift->currentAngles[1] = 90;
  const ScrString liftName = ScrString_Intern("lift", 0);
  ScrString_Set(&lift->targetname, liftName);
  ScrString_RemoveRefToString(liftName);
  Path_ResolveNodeParents();
  EXPECT_EQ(Path_NodeParent(node(0)), lift);
  EXPECT_EQ(Path_NodeParent(node(1)), nullptr);

  float o[3];
  Path_GetNodeOrigin(node(0), o);
  EXPECT_NEAR(o[0], 100, 1e-3);
  EXPECT_NEAR(o[1], 210, 1e-3);
  EXPECT_NEAR(o[2], 50, 1e-3);
  EXPECT_EQ(node(0)->origin[0], 10.0f) << "the stored origin stays local";
  // A yaw sum of 190 comes back as -170.
  EXPECT_NEAR(Path_GetNodeWorldYaw(node(0)), -170.0f, 1e-3);
  float fwd[2];
  Path_GetNodeWorldForward(node(0), fwd);
  EXPECT_NEAR(fwd[0], std::cos(-170.0 * M_PI / 180.0), 1e-5);
  lift->currentOrigin[0] = 0;
  Path_GetNodeOrigin(node(0), o);
  EXPECT_NEAR(o[0], 0, 1e-3);
  float back[3] = {o[0], o[1], o[2]};
  Path_NodeWorldToLocal(node(0), back);
  EXPECT_NEAR(back[0], 10, 1e-3);
  EXPECT_NEAR(back[1], 0, 1e-3);
  // Unattached: the stored values.
  EXPECT_EQ(Path_GetNodeWorldYaw(node(1)), 30.0f);
  ScrString_Set(&lift->targetname, 0);
}

TEST_F(PathNodeTest, OldPathDataHasNoParents) {
  PathGraphBuilder b;
  b.AddNode(NODE_PATH, 10, 0, 0);
  b.SetParent(0, "lift");
  b.SetVersion(20);
  install(b);
  Path_ResolveNodeParents();  // no entity of that name, and no error
  EXPECT_EQ(Path_NodeParent(node(0)), nullptr);
  EXPECT_EQ(Path_NodeParentNum(node(0)), 0u);
}

TEST_F(PathNodeTest, AParentNoEntityNamesIsFatal) {
  PathGraphBuilder b;
  b.AddNode(NODE_PATH, 10, 0, 0);
  b.SetParent(0, "nowhere");
  install(b);
  std::string text;
  EXPECT_EQ(ExpectComError([] { Path_ResolveNodeParents(); }, &text), ERR_FATAL);
  EXPECT_NE(text.find("Could not find parent nowhere"), std::string::npos) << text;
}

TEST_F(PathNodeTest, StancesAndFacingYaws) {
  struct Case {
    int32_t spawnflags;
    uint32_t stances;
  };
  for (const Case c : {Case{0, 7}, Case{0x4, 6}, Case{0x8, 5}, Case{0x10, 3}, Case{0x1C, 0}}) {
    PathNode n{};
    n.spawnflags = c.spawnflags;
    EXPECT_EQ(Path_GetNodeAllowedStances(&n), c.stances) << c.spawnflags;
  }
  PathGraphBuilder b;
  b.AddNode(NODE_COVER_LEFT, 0, 0, 0, 170);
  b.AddNode(NODE_COVER_RIGHT_3D, 0, 0, 0, 170);
  b.AddNode(NODE_COVER_STAND, 0, 0, 0, 170);
  install(b);
  EXPECT_EQ(Path_GetNodeCoverYaw(node(0)), 260.0f);
  EXPECT_EQ(Path_GetNodeCoverYaw(node(1)), 80.0f);
  EXPECT_EQ(Path_GetNodeCoverYaw(node(2)), 170.0f);
  EXPECT_STREQ(Path_NodeKindName(NODE_COVER_UP_3D), "Cover Up 3D");
  EXPECT_EQ(Path_FindNodeKind("cover crouch window"), NODE_COVER_CROUCH_WINDOW);
  EXPECT_EQ(Path_FindNodeKind("Nothing"), -1);
}

TEST_F(PathNodeTest, VisibilityReadsThePairBit) {
  PathGraphBuilder b;
  for (int i = 0; i < 8; ++i) b.AddNode(NODE_PATH, float(i), 0, 0);
  b.SetVisible(3, 5);
  b.SetVisible(0, 7);
  install(b);
  // Nodes 5 and 3: bit 3 + 5 * 4 / 2 = 13, byte 1 bit 5.
  EXPECT_EQ(Path_GetLevelData()->bytes20[1], 1u << 5) << "bit 13";
  EXPECT_EQ(Path_GetLevelData()->bytes20[2], 1u << 5) << "nodes 7 and 0: bit 21";
  struct Case {
    uint32_t a, b;
    bool visible;
  };
  for (const Case c : {Case{3, 5, true}, Case{5, 3, true}, Case{7, 0, true}, Case{3, 4, false}, Case{6, 6, true},
                       Case{2, 5, false}}) {
    EXPECT_EQ(Path_NodesVisible(node(c.a), node(c.b)), c.visible) << c.a << " " << c.b;
  }
  // Cover from a node that does not see the other.
  EXPECT_TRUE(Path_NodeCoversFrom(node(3), node(4)));
}

TEST_F(PathNodeTest, WithoutATableNoPairIsVisible) {
  PathGraphBuilder b;
  b.AddNode(NODE_PATH, 0, 0, 0);
  b.AddNode(NODE_PATH, 1, 0, 0);
  install(b);
  EXPECT_FALSE(Path_NodesVisible(node(0), node(1)));
  EXPECT_TRUE(Path_NodesVisible(node(0), node(0)));
}

// The radius search over the trees and node by node finds the same nodes.
class PathRadiusTest : public AiTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    AiTest::SetUp();
    PathGraphBuilder b;
    b.SetTrees(GetParam());
    // A grid of 10 x 10 nodes 50 apart, every one linked to its right
    // neighbour; one skipped by radius searches, one raised.
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 10; ++x) b.AddNode(x == 3 ? NODE_COVER_STAND : NODE_PATH, x * 50.0f, y * 50.0f, 0);
    for (uint16_t i = 0; i + 1 < 100; ++i) b.Link(i, uint16_t(i + 1));
    b.SetSpawnflags(11, PNF_SKIP_RADIUS);
    b.AddNode(NODE_PATH, 0, 0, 300);  // 100
    install(b);
  }
  std::vector<uint32_t> search(float x, float y, float radius, float height, uint32_t mask, int32_t capacity = 256,
                               const float* facing = nullptr) {
    std::vector<PathNodeHit> hits(size_t(capacity) + 1);
    const float origin[3] = {x, y, 0};
    const int32_t n = Path_NodesInCylinder(origin, facing, radius, height, hits.data(), capacity, mask);
    std::vector<uint32_t> out;
    for (int32_t i = 0; i < n; ++i) out.push_back(Path_NodeIndex(hits[size_t(i)].node));
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_P(PathRadiusTest, NodesWithinTheRadiusAndHeight) {
  // A node exactly at the radius counts.
  EXPECT_EQ(search(0, 0, 50, 10, 0xFFFFFFFEu), (std::vector<uint32_t>{0, 1, 10}));
  // Node 11 (spawnflag 0x1) only with bit 0 of the mask.
  EXPECT_EQ(search(50, 50, 1, 10, 0xFFFFFFFEu), (std::vector<uint32_t>{}));
  EXPECT_EQ(search(50, 50, 1, 10, 0xFFFFFFFFu), (std::vector<uint32_t>{11}));
  // The kind mask, and the height window.
  EXPECT_EQ(search(150, 0, 10, 10, 1u << NODE_COVER_STAND), (std::vector<uint32_t>{3}));
  EXPECT_EQ(search(0, 0, 10, 299, 0xFFFFFFFEu), (std::vector<uint32_t>{0}));
  EXPECT_EQ(search(0, 0, 10, 300, 0xFFFFFFFEu), (std::vector<uint32_t>{0, 100}));
  EXPECT_EQ(search(0, 0, 10, 1e9f, 0xFFFFFFFEu), (std::vector<uint32_t>{0, 100}));
}

TEST_P(PathRadiusTest, AFullListStopsAtItsCapacity) {
  EXPECT_EQ(search(225, 225, 1000, 10, 0xFFFFFFFFu, 7).size(), 7u);
}

TEST_P(PathRadiusTest, AFacingPointKeepsNodesFacingIt) {
  // Yaw 0 faces +x: nodes right of the point face away from it.
  const float facing[3] = {100, 0, 0};
  EXPECT_EQ(search(100, 0, 50, 10, 0xFFFFFFFEu, 256, facing), (std::vector<uint32_t>{1, 2, 12}));
}

INSTANTIATE_TEST_SUITE_P(TreesAndNodeByNode, PathRadiusTest, ::testing::Bool());

class PathNearestTest : public AiTest {
 protected:
  void SetUp() override {
    AiTest::SetUp();
    map_.addFloor(0.0f, -1024.0f, -1024.0f, 1024.0f, 1024.0f);
    // A wall between x = 100 and 120, up to 200.
    const float mins[3] = {100, -1024, 0}, maxs[3] = {120, 1024, 200};
    map_.addBox(mins, maxs);
    installMap();
  }
};

TEST_F(PathNearestTest, TheNearestUsableNodeWithin192) {
  struct Case {
    const char* what;
    float nodeX;  // a linked pair of nodes at (nodeX, 0) and (nodeX, 1000)
    bool found;
  };
  for (const Case c : {Case{"150 away", -150, true}, Case{"191 away", -191, true}, Case{"193 away", -193, false},
                       Case{"behind the wall", 150, false}, Case{"quick accept", -10, true}}) {
    PathGraphBuilder b;
    b.AddNode(NODE_PATH, c.nodeX, 0, 0);
    b.AddNode(NODE_PATH, c.nodeX, 1000, 0);
    b.LinkBoth(0, 1);
    install(b);
    const float at[3] = {0, 0, 0};
    EXPECT_EQ(Path_NearestNodeFromPoint(at, PATH_TRACE_MASK, nullptr) != nullptr, c.found) << c.what;
  }
}

TEST_F(PathNearestTest, LinkedNodesComeFirstAndUnlinkedOnesAreTheFallback) {
  PathGraphBuilder b;
  b.AddNode(NODE_PATH, -20, 0, 0);   // nearest, without links
  b.AddNode(NODE_PATH, -120, 0, 0);  // linked
  b.AddNode(NODE_PATH, -120, 500, 0);
  b.LinkBoth(1, 2);
  install(b);
  const float at[3] = {0, 0, 0};
  EXPECT_EQ(Path_NearestNodeFromPoint(at, PATH_TRACE_MASK, nullptr), node(1));
  // With the linked one out of reach, the unlinked one answers.
  const float far[3] = {80, 0, 0};
  EXPECT_EQ(Path_NearestNodeFromPoint(far, PATH_TRACE_MASK, nullptr), node(0));
}

TEST_F(PathNearestTest, PlanesPutNodesOutsideThemLast) {
  PathGraphBuilder b;
  b.AddNode(NODE_PATH, -60, 0, 0);
  b.AddNode(NODE_PATH, -60, 60, 0);
  b.LinkBoth(0, 1);
  install(b);
  // Keep y >= 30: -y <= -30.
  PathPlanes planes{};
  planes.normals[0][1] = -1.0f;
  planes.dists[0] = -30.0f;
  planes.count = 1;
  const float at[3] = {0, 0, 0};
  EXPECT_EQ(Path_NearestNodeFromPoint(at, PATH_TRACE_MASK, nullptr), node(0));
  EXPECT_EQ(Path_NearestNodeFromPoint(at, PATH_TRACE_MASK, &planes), node(1));
}

}  // namespace
