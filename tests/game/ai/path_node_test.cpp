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
#include "game/ai/ai_actor_hooks.h"
#include "game/ai/path_query.h"
#include "game/g_turret.h"

namespace {

class PathNodeTest : public AiTest {};

TEST_F(PathNodeTest, TheStoreHoldsAtMost8192Nodes) {
  // Both sides of the limit are tried: 8191 and 8192 nodes install, and the 8193 below are
  // refused. The last index, count - 1, must resolve as well.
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
  // The refusal has to come before the store changes anything, because the graph of 8192 nodes
  // from the last loop pass must still answer afterwards.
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
  // The graph has nodes 0 and 1. Overlap node 2 is the first index past the end, and link target 7
  // lies well beyond it.
  for (const Case c : {Case{"link target", false}, Case{"overlap node", true}}) {
    PathGraphBuilder b;
    b.AddNode(NODE_PATH, 0, 0, 0);
    b.AddNode(NODE_PATH, 10, 0, 0);
    b.LinkBoth(0, 1);
    PathGraph g = b.Build("maps/bad.d3dbsp");
    // The damage is done after Build, on the finished records, so what is tested is the check at
    // install and not the builder.
    if (c.overlapFault) g.node(0)->overlapNodes[0] = 2;
    else reinterpret_cast<PathLink*>(g.node(1)->links)[0].nodeNum = 7;
    std::string text;
    EXPECT_EQ(ExpectComError([&] { Path_SetLevelData(g.data()); }, &text), ERR_DROP) << c.what;
    // Nothing was installed before in this test, so a refused graph leaves the level data null.
    EXPECT_EQ(Path_GetLevelData(), nullptr) << c.what;
  }
}

// The kd-trees come from the fast file as they are: a damaged tree is
// refused with the recoverable error before any search walks it.
struct TreeDamage {
  const char* name;
  // Trees made by hand go into extra, which the test owns, so they outlive the call and are still
  // there when the graph is installed.
  void (*damage)(PathGraph& g, std::vector<PathNodeTree>& extra);
  const char* message;
};

// Follows child 0 down to the first record with a negative axis. The tree must be intact along
// that path, as a null child is not checked for.
PathNodeTree* firstLeaf(PathNodeTree* t) {
  while (t->axis >= 0) t = t->children[0];
  return t;
}

class PathTreeDamageTest : public AiTest, public ::testing::WithParamInterface<TreeDamage> {};

TEST_P(PathTreeDamageTest, IsRefusedAtInstall) {
  PathGraphBuilder b;
  // Twelve nodes on a grid of 4 by 3, 64 apart: node 11 is at (192, 128). Valid indices are 0 to
  // 11, which makes 12 the first bad one in the cases below.
  for (int i = 0; i < 12; ++i) b.AddNode(NODE_PATH, float(i % 4) * 64, float(i / 4) * 64, 0);
  b.LinkBoth(0, 1);
  PathGraph g = b.Build("maps/damaged.d3dbsp");
  std::vector<PathNodeTree> extra;
  GetParam().damage(g, extra);
  std::string text;
  EXPECT_EQ(ExpectComError([&] { Path_SetLevelData(g.data()); }, &text), ERR_DROP);
  EXPECT_NE(text.find(GetParam().message), std::string::npos) << text;
  EXPECT_EQ(Path_GetLevelData(), nullptr) << "nothing installed";
}

// The case name becomes the last part of the test's name, so it has to be unique and made of
// characters GoogleTest accepts there.
INSTANTIATE_TEST_SUITE_P(
    Trees, PathTreeDamageTest,
    ::testing::Values(
        TreeDamage{"AxisAboveTwo", [](PathGraph& g, std::vector<PathNodeTree>&) { g.data()->trees->axis = 3; },
                   "split on axis 3"},
        TreeDamage{"LeafIndexAtTheCount",
                   [](PathGraph& g, std::vector<PathNodeTree>&) { firstLeaf(g.data()->trees)->leaf.nodes[0] = 12; },
                   "listing node 12 of 12"},
        TreeDamage{"LeafCountAboveTheNodes",
                   [](PathGraph& g, std::vector<PathNodeTree>&) { firstLeaf(g.data()->trees)->leaf.nodeCount = 13; },
                   "leaf of 13 nodes"},
        TreeDamage{"LeafWithoutItsArray",
                   [](PathGraph& g, std::vector<PathNodeTree>&) { firstLeaf(g.data()->trees)->leaf.nodes = nullptr; },
                   "without its nodes"},
        TreeDamage{"TreeCountWithoutArray", [](PathGraph& g, std::vector<PathNodeTree>&) { g.data()->trees = nullptr; },
                   "no tree array"},
        TreeDamage{"DeeperThan256",
                   [](PathGraph& g, std::vector<PathNodeTree>& extra) {
                     // 257 splits down to a leaf.
                     extra.resize(258);
                     // Records 0 to 256 are the 257 splits and record 257 is the leaf. Each split
                     // has one child, so the record count stays small and the depth is what gets
                     // refused.
                     for (size_t i = 0; i + 1 < extra.size(); ++i) {
                       extra[i].axis = 0;
                       extra[i].children[0] = &extra[i + 1];
                       extra[i].children[1] = nullptr;
                     }
                     extra.back().axis = -1;
                     extra.back().leaf = PathNodeTreeLeaf{};
                     g.data()->trees = extra.data();
                   },
                   "deeper than 256"},
        TreeDamage{"SharedChildrenOfExponentialWalk",
                   [](PathGraph& g, std::vector<PathNodeTree>& extra) {
                     // 40 levels whose both children are the next level: a
                     // search would walk 2^40 records.
                     extra.resize(41);
                     // The depth of 40 is within the 256 allowed, so only a count of visited
                     // records can stop this one. The count doubles with each level and level 16
                     // alone has 2^16 = 65536 visits, though just 41 records exist in memory.
                     for (size_t i = 0; i + 1 < extra.size(); ++i) {
                       extra[i].axis = 1;
                       extra[i].children[0] = &extra[i + 1];
                       extra[i].children[1] = &extra[i + 1];
                     }
                     extra.back().axis = -1;
                     extra.back().leaf = PathNodeTreeLeaf{};
                     g.data()->trees = extra.data();
                   },
                   "trees of more than 65536 records"},
        TreeDamage{"DynamicTreeLeafOutside",
                   [](PathGraph& g, std::vector<PathNodeTree>& extra) {
                     // The array and the list are static because the graph keeps pointers to them
                     // after this lambda returns.
                     static uint16_t bad[1] = {40};
                     static PathNodeTreeList list;
                     extra.resize(1);
                     // The single record is a leaf at the root, so the bad index is reached
                     // without any split. The graph's ordinary trees stay intact, which leaves the
                     // dynamic list as the only cause of the error.
                     extra[0].axis = -1;
                     extra[0].leaf.nodeCount = 1;
                     extra[0].leaf.nodes = bad;
                     list = PathNodeTreeList{};
                     list.treeCount = 1;
                     list.trees = extra.data();
                     g.data()->treeListCount = 1;
                     g.data()->treeLists = &list;
                   },
                   "listing node 40 of 12"},
        TreeDamage{"NegativeDynamicTreeCount",
                   [](PathGraph& g, std::vector<PathNodeTree>&) {
                     static PathNodeTreeList list;
                     // The static list keeps its contents between runs, so it is reset before each
                     // use.
                     list = PathNodeTreeList{};
                     list.treeCount = -2;
                     g.data()->treeListCount = 1;
                     g.data()->treeLists = &list;
                   },
                   "has -2 trees"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PathNodeTest, AnUndamagedTreeOfNegativeAxesIsALeafWhateverTheMarker) {
  // Any negative axis marks a leaf.
  PathGraphBuilder b;
  for (int i = 0; i < 6; ++i) b.AddNode(NODE_PATH, float(i) * 64, 0, 0);
  PathGraph g = b.Build("maps/marker.d3dbsp");
  // The builder's own marker is replaced by another negative value. Code that compared the axis
  // with -1 would take this leaf for a split.
  firstLeaf(g.data()->trees)->axis = -7;
  Path_SetLevelData(g.data());
  EXPECT_EQ(Path_GetLevelData(), g.data());
  // The graph is a local here, so the store must let go of it before the test returns.
  Path_SetLevelData(nullptr);
}

TEST_F(PathNodeTest, LookupsByIndexAndSaveNumbers) {
  PathGraphBuilder b;
  for (int i = 0; i < 3; ++i) b.AddNode(NODE_PATH, float(i) * 10, 0, 0);
  install(b);
  EXPECT_EQ(Path_NodeByIndex(PATH_NODE_NONE), nullptr);
  EXPECT_EQ(Path_NodeByIndex(3), nullptr);
  EXPECT_EQ(Path_NodeIndex(Path_NodeByIndex(2)), 2u);
  // Save numbers are the index plus one, which leaves 0 free for no node: node 1 is saved as 2,
  // and loading 3 gives node 2.
  EXPECT_EQ(Path_SaveNodeIndex(nullptr), 0u);
  EXPECT_EQ(Path_SaveNodeIndex(node(1)), 2u);
  // Numbers past the spawned nodes are an error; spawning binds in order.
  EXPECT_EQ(Path_LoadNode(0), nullptr);
  // Record 0 is stored, but no node has been spawned yet. The upper limit for a load is the count
  // of spawned nodes, not of records.
  EXPECT_EQ(ExpectComError([] { Path_LoadNode(1); }), ERR_DROP);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Path_SpawnNode(), node(uint32_t(i)));
  EXPECT_EQ(Path_SpawnNode(), nullptr) << "more node entities than records";
  EXPECT_EQ(Path_LoadNode(3), node(2));
  std::string text;
  ExpectComError([] { Path_LoadNode(4); }, &text);
  EXPECT_NE(text.find("Path_LoadNode: node out of range (4)"), std::string::npos) << text;
}

TEST_F(PathNodeTest, NodeEntitiesPastTheLimitAreCountedAndDropped) {
  struct Case {
    uint32_t records, entities;
    uint32_t bound, dropped;
  };
  // Five entities on three records leave two unbound, yet none counts as dropped. With 8194
  // entities the last two go past the limit of 8192 and are counted.
  for (const Case c : {Case{3, 5, 3, 0}, Case{8192, 8192, 8192, 0}, Case{8192, 8194, 8192, 2}}) {
    PathGraphBuilder b;
    b.SetTrees(false);
    for (uint32_t i = 0; i < c.records; ++i) b.AddNode(NODE_PATH, float(i), 0, 0);
    install(b);
    uint32_t bound = 0;
    for (uint32_t i = 0; i < c.entities; ++i) bound += Path_SpawnNode() != nullptr;
    EXPECT_EQ(bound, c.bound) << c.records << " " << c.entities;
    EXPECT_EQ(Path_SpawnedNodeCount(), c.bound);
    EXPECT_EQ(Path_DroppedNodeCount(), c.dropped) << "past 8192 only";
  }
  EXPECT_EQ(Path_NodeFromIndex(-1), nullptr);
  EXPECT_EQ(Path_NodeFromIndex(PATH_NODE_NONE), nullptr);
  // The last pass of the loop left 8192 nodes installed and bound, so 8191 is the highest index
  // that resolves.
  EXPECT_EQ(Path_NodeFromIndex(8191), node(8191));
}

TEST_F(PathNodeTest, WithNodeSpawningOffNothingIsBound) {
  PathGraphBuilder b;
  b.AddNode(NODE_COVER_STAND, 0, 0, 0);
  install(b);
  Dvar_SetBoolByName("g_spawnai", false);
  EXPECT_EQ(Path_SpawnNode(), nullptr);
  EXPECT_EQ(Path_SpawnedNodeCount(), 0u);
  // Even a mask with every bit set finds nothing, because this lookup goes by the spawned nodes
  // and none was bound.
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
  // Yaw 90 turns the local offset (10, 0, 0) to (0, 10, 0). Added to the lift at (100, 200, 50),
  // it puts the node at (100, 210, 50).
  lift->currentAngles[1] = 90;
  const ScrString liftName = ScrString_Intern("lift", 0);
  ScrString_Set(&lift->targetname, liftName);
  ScrString_RemoveRefToString(liftName);
  // The parent is found by its targetname, so the lift has to carry its name before this call.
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
  // The lift moves and the parents are not resolved again: the world origin is worked out from the
  // parent's current position on each call, so x drops from 100 to 0.
  lift->currentOrigin[0] = 0;
  Path_GetNodeOrigin(node(0), o);
  EXPECT_NEAR(o[0], 0, 1e-3);
  // The way back has to undo both steps: (0, 210, 50) less the lift's origin is (0, 10, 0), and
  // turning it by -90 gives (10, 0, 0).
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
  // The parent name is still set on the node, but with version 20 it is passed over. In newer data
  // the same unknown name is fatal, as the next test shows.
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
  // Unlike bad indices or damaged trees, which raise ERR_DROP, a missing parent raises ERR_FATAL,
  // and the text names the parent.
  EXPECT_EQ(ExpectComError([] { Path_ResolveNodeParents(); }, &text), ERR_FATAL);
  EXPECT_NE(text.find("Could not find parent nowhere"), std::string::npos) << text;
}

TEST_F(PathNodeTest, StancesAndFacingYaws) {
  struct Case {
    int32_t spawnflags;
    uint32_t stances;
  };
  // All three stances make 7, and each flag takes away one bit: 0x4 removes 1, 0x8 removes 2, 0x10
  // removes 4. With 0x1C, all three flags together, nothing is left.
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
  // Left cover adds 90 to the node's yaw and right cover subtracts 90. The sum 170 + 90 stays 260
  // and is not wrapped to -100, unlike the world yaw of an attached node. Other cover keeps the
  // yaw as it is.
  EXPECT_EQ(Path_GetNodeCoverYaw(node(0)), 260.0f);
  EXPECT_EQ(Path_GetNodeCoverYaw(node(1)), 80.0f);
  EXPECT_EQ(Path_GetNodeCoverYaw(node(2)), 170.0f);
  EXPECT_STREQ(Path_NodeKindName(NODE_COVER_UP_3D), "Cover Up 3D");
  // The search ignores case, and a name that matches no kind gives -1.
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
  // The larger index picks the row: 0 + 7 * 6 / 2 = 21, which is byte 2, bit 5.
  EXPECT_EQ(Path_GetLevelData()->bytes20[2], 1u << 5) << "nodes 7 and 0: bit 21";
  struct Case {
    uint32_t a, b;
    bool visible;
  };
  // The order of the two nodes does not matter, and a node sees itself without any stored bit.
  // Nodes 2 and 5 use bit 2 + 10 = 12, right beside the set bit 13, so an index off by one would
  // show up here.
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
  // The check for the same node comes before the table is needed, so it holds even when there is
  // no table.
  EXPECT_TRUE(Path_NodesVisible(node(0), node(0)));
}

// The radius search over the trees and node by node finds the same nodes.
class PathRadiusTest : public AiTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    AiTest::SetUp();
    PathGraphBuilder b;
    // The parameter decides whether the graph gets kd-trees. Without them the search has to go
    // through the nodes one by one, and each test must pass both ways.
    b.SetTrees(GetParam());
    // A grid of 10 x 10 nodes 50 apart, every one linked to its right
    // neighbour; one skipped by radius searches, one raised.
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 10; ++x) b.AddNode(x == 3 ? NODE_COVER_STAND : NODE_PATH, x * 50.0f, y * 50.0f, 0);
    // The links run by index, so a row's last node leads to the first of the next row, such as 9
    // to 10. Node (x, y) of the grid has index y * 10 + x, which puts node 11 at (50, 50).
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
    // The two ways of searching may find the nodes in a different order, so the indices are sorted
    // before they are compared.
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
  // Node 100 is 300 above node 0. A height of 299 leaves it out and 300 takes it in, so the window
  // includes its edge just as the radius does.
  EXPECT_EQ(search(0, 0, 10, 299, 0xFFFFFFFEu), (std::vector<uint32_t>{0}));
  EXPECT_EQ(search(0, 0, 10, 300, 0xFFFFFFFEu), (std::vector<uint32_t>{0, 100}));
  EXPECT_EQ(search(0, 0, 10, 1e9f, 0xFFFFFFFEu), (std::vector<uint32_t>{0, 100}));
}

TEST_P(PathRadiusTest, AFullListStopsAtItsCapacity) {
  // All 100 grid nodes are in reach, as the corners are about 318 from the centre. The search must
  // stop at 7 and return the number written, not the number it could have found.
  EXPECT_EQ(search(225, 225, 1000, 10, 0xFFFFFFFFu, 7).size(), 7u);
}

TEST_P(PathRadiusTest, AFacingPointKeepsNodesFacingIt) {
  // Yaw 0 faces +x: nodes right of the point face away from it.
  const float facing[3] = {100, 0, 0};
  // Nodes 1, 2, 3 and 12 are within 50 of the point. Node 3 at x = 150 looks along +x, away from
  // the point at x = 100, and is dropped. Nodes 2 and 12 have the same x as the point and stay.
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
    // The boxes have to be added before this call, which puts the finished map in place for the
    // traces.
    installMap();
  }
};

TEST_F(PathNearestTest, TheNearestUsableNodeWithin192) {
  struct Case {
    const char* what;
    float nodeX;  // a linked pair of nodes at (nodeX, 0) and (nodeX, 1000)
    bool found;
  };
  // The radius is 192, so 191 is found and 193 is not. The node at 150 is near enough, but the
  // trace to it from x = 0 meets the wall at 100. The partner at y = 1000 is out of reach and only
  // gives the node a link.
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
  // Node 0 is just 20 away and node 1 is 120 away, but having a link counts before distance.
  EXPECT_EQ(Path_NearestNodeFromPoint(at, PATH_TRACE_MASK, nullptr), node(1));
  // With the linked one out of reach, the unlinked one answers.
  const float far[3] = {80, 0, 0};
  // From x = 80 the linked node is 200 away, past the limit of 192, while the unlinked one is 100
  // away and is taken.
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
  // A point is inside when its dot product with the normal is at most the distance. Node 1 at y =
  // 60 gives -60, which is inside. Node 0 at y = 0 gives 0, which is outside, so it loses its
  // place though it is nearer.
  planes.normals[0][1] = -1.0f;
  planes.dists[0] = -30.0f;
  planes.count = 1;
  const float at[3] = {0, 0, 0};
  EXPECT_EQ(Path_NearestNodeFromPoint(at, PATH_TRACE_MASK, nullptr), node(0));
  EXPECT_EQ(Path_NearestNodeFromPoint(at, PATH_TRACE_MASK, &planes), node(1));
}


// The node-usability rule with actors of the types the rule names: their
// records are the actor code's; the row tells the type.
alignas(8) char g_fakeActors[3][8];
// The address alone carries the type, and nothing is stored in the record. Types 0 and 1 use the
// slot of their number and type 4 uses slot 2. Only these three values may be passed.
Actor* fakeActor(int32_t type) { return reinterpret_cast<Actor*>(g_fakeActors[type == 4 ? 2 : type]); }
const AiActorHooks TYPE_HOOKS = [] {
  AiActorHooks hooks{};
  // Turns the address back into a slot number by pointer difference, then slot 2 back into type 4.
  // The pointer must therefore come from fakeActor.
  hooks.actorType = [](const Actor* a) -> int32_t {
    const auto* p = reinterpret_cast<const char(*)[8]>(a);
    const int32_t slot = int32_t(p - g_fakeActors);
    return slot == 2 ? 4 : slot;
  };
  return hooks;
}();

class PathUsabilityTest : public PathNearestTest {
 protected:
  void SetUp() override {
    PathNearestTest::SetUp();
    AI_SetActorHooks(&TYPE_HOOKS);
  }
  // The fake actors and client_ mean nothing outside this fixture, so the hooks and the entity
  // pointers are cleared before the base class tears down. The loop covers entities 0 to 7; a test
  // that uses a higher number has to extend it.
  void TearDown() override {
    AI_SetActorHooks(nullptr);
    for (uint32_t e = 0; e < 8; ++e) {
      G_GetEntity(e)->actor = nullptr;
      G_GetEntity(e)->client = nullptr;
    }
    PathNearestTest::TearDown();
  }
  GameClient client_{};
};

TEST_F(PathUsabilityTest, SpawnflagsBarPlayersAndActorsByType) {
  spawn(1, 0, 0, 0)->client = &client_;
  spawn(2, 0, 0, 0)->actor = fakeActor(0);
  spawn(3, 0, 0, 0)->actor = fakeActor(1);
  spawn(4, 0, 0, 0)->actor = fakeActor(4);
  spawn(5, 0, 0, 0);
  G_GetEntity(6)->inUse = 0;
  struct Case {
    uint32_t entnum;
    bool withNotHuman, withNotDog;  // usable under spawnflag 0x100, 0x200
  };
  // Flag 0x100 bars the player and the actor of type 0, and 0x200 bars the actor of type 1. Type 4
  // passes both, and so do no entity at all, an entity without client or actor, and one not in
  // use.
  for (const Case c : {Case{ENTITYNUM_NONE, true, true}, Case{1, false, true}, Case{2, false, true},
                       Case{3, true, false}, Case{4, true, true}, Case{5, true, true}, Case{6, true, true}}) {
    PathNode n{};
    n.spawnflags = PNF_NOT_HUMAN;
    EXPECT_EQ(Path_NodeUsableBy(&n, c.entnum), c.withNotHuman) << "0x100, entity " << c.entnum;
    n.spawnflags = PNF_NOT_DOG;
    EXPECT_EQ(Path_NodeUsableBy(&n, c.entnum), c.withNotDog) << "0x200, entity " << c.entnum;
  }
}

TEST_F(PathUsabilityTest, UnusableNodesAreOnlyTheFallbackWhenTheQueryAllowsIt) {
  GameEntity* dog = spawn(3, 0, 0, 0);
  dog->actor = fakeActor(1);
  struct Case {
    const char* what;
    float farX;          // the usable node; beyond the wall at 100..120 it fails its trace
    bool allowFallback;
    int32_t expected;    // node index, -1 none
  };
  // With the usable node at -150, it beats the barred one at -20. At 150 the wall hides it, so the
  // barred node is the answer if the fallback is allowed, and null if not.
  for (const Case c : {Case{"the usable one first", -150, true, 1}, Case{"the fallback", 150, true, 0},
                       Case{"dropped", 150, false, -1}}) {
    PathGraphBuilder b;
    b.AddNode(NODE_PATH, -20, 0, 0, 0, PNF_NOT_DOG);  // nearest, barred to dogs
    b.AddNode(NODE_PATH, c.farX, 0, 0);
    b.AddNode(NODE_PATH, 0, 900, 0);
    // Both candidates are linked to node 2, which lies 900 away and out of reach. Neither is held
    // back for lacking links, so usability decides.
    b.LinkBoth(0, 2);
    b.LinkBoth(1, 2);
    install(b);
    PathNodeHit work[8];
    const float at[3] = {0, 0, 0};
    PathNearestQuery q{};
    q.origin = at;
    q.traceMask = PATH_TRACE_MASK;
    q.kindMask = PATH_KINDS_ALL_BUT_ERROR;
    q.radius = 192;
    q.referenceEntity = 3;
    q.allowFallback = c.allowFallback;
    int32_t candidates = 0;
    EXPECT_EQ(Path_FindNearestNode(&q, work, 8, &candidates), c.expected < 0 ? nullptr : node(uint32_t(c.expected)))
        << c.what;
    // The count is of nodes within the radius, taken before usability or the trace is considered,
    // so it is 2 in each case, even when nothing is returned.
    EXPECT_EQ(candidates, 2) << c.what;
    EXPECT_EQ(work[0].node, node(0)) << "the work list stays sorted: " << c.what;
  }
}

TEST_F(PathNodeTest, TurretNodeYawLimits) {
  PathGraphBuilder b;
  b.AddNode(NODE_TURRET, 0, 0, 0);
  install(b);
  float first = 0, second = 0;
  Path_GetTurretNodeYawLimits(node(0), &first, &second);
  // Without a turret entity the limits are 45 degrees to either side of the node's yaw of 0,
  // written as 315 and 45.
  EXPECT_EQ(first, 315.0f);
  EXPECT_EQ(second, 45.0f);
  static TurretInfo info{};
  GameEntity* turret = spawn(9, 0, 0, 0);
  turret->turret = &info;
  node(0)->turretEntity = 9;
  struct Case {
    float limits[2];
    float first, second;
  };
  // Limits come back within 0 to 360: -60 becomes 300, -360 becomes 0 and 400 becomes 40. The
  // value 359.5 is already in range and must not be rounded.
  for (const Case c : {Case{{-60, 30}, 300, 30}, Case{{-360, 400}, 0, 40}, Case{{0, 359.5f}, 0, 359.5f}}) {
    info.yawLimits[0] = c.limits[0];
    info.yawLimits[1] = c.limits[1];
    Path_GetTurretNodeYawLimits(node(0), &first, &second);
    EXPECT_FLOAT_EQ(first, c.first) << c.limits[0];
    EXPECT_FLOAT_EQ(second, c.second) << c.limits[1];
  }
  // The entity must not keep a pointer to the test's own turret record.
  turret->turret = nullptr;
}

TEST_F(PathNodeTest, DirectionalCoverFromAVisibleNode) {
  PathGraphBuilder b;
  b.AddNode(NODE_COVER_STAND, 0, 0, 0, 0);  // faces +x
  b.AddNode(NODE_PATH, 100, 10, 0);
  b.AddNode(NODE_PATH, 10, 100, 0);
  b.AddNode(NODE_PATH, -100, 0, 0);
  b.AddNode(NODE_PATH, 0, 0, 0);
  for (uint16_t i = 1; i < 5; ++i) b.SetVisible(0, i);
  b.SetVisible(4, 1);
  install(b);
  struct Case {
    uint32_t from, other;
    bool covers;
  };
  // Node 0 sees the other four, so direction decides: node 1 is nearly straight ahead, node 2 far
  // to the side, node 3 behind. Node 4 is a plain path node and gives no cover from a node it
  // sees. Nodes 1 and 2 have no visible bit, and that alone counts as cover.
  for (const Case c : {Case{0, 1, true}, Case{0, 2, false}, Case{0, 3, false}, Case{4, 1, false}, Case{1, 2, true}}) {
    EXPECT_EQ(Path_NodeCoversFrom(node(c.from), node(c.other)), c.covers) << c.from << " from " << c.other;
  }
  const float ahead[3] = {10, 0, 0}, behind[3] = {-10, 0, 0};
  // The last argument is a distance along the node's forward direction that the point has to
  // exceed. A point 10 ahead passes 5 but not 10, and one 10 behind passes -20.
  EXPECT_TRUE(Path_IsPointInFrontOfNode(node(0), ahead, 5));
  EXPECT_FALSE(Path_IsPointInFrontOfNode(node(0), ahead, 10));
  EXPECT_TRUE(Path_IsPointInFrontOfNode(node(0), behind, -20));
}

TEST_F(PathNodeTest, DynamicTreesKnowTheirCarrier) {
  PathGraphBuilder b;
  b.AddNode(NODE_PATH, 10, 0, 0);
  b.SetParent(0, "lift");
  b.AddNode(NODE_PATH, 0, 0, 0);
  install(b);
  GameEntity* lift = spawn(5, 100, 0, 0);
  const ScrString liftName = ScrString_Intern("lift", 0);
  ScrString_Set(&lift->targetname, liftName);
  ScrString_RemoveRefToString(liftName);
  EXPECT_FALSE(Path_IsNodeTreeOwner(5)) << "before parents are resolved";
  // The carrier is known only after this call, so a query made earlier gets false even for the
  // right entity.
  Path_ResolveNodeParentsOnce();
  EXPECT_TRUE(Path_IsNodeTreeOwner(5));
  EXPECT_FALSE(Path_IsNodeTreeOwner(6));
  // The carried node is found through its carrier's tree.
  PathNodeHit hits[4];
  const float at[3] = {110, 0, 0};
  // The radius of 1 around x = 110 matches the world position, 100 + 10, and not the stored x of
  // 10. The search must therefore take the lift's position into account.
  EXPECT_EQ(Path_NodesInCylinder(at, nullptr, 1, 10, hits, 4, PATH_KINDS_ALL_BUT_ERROR), 1);
  EXPECT_EQ(hits[0].node, node(0));
  uint32_t visited = 0;
  Path_ForEachNode([](PathNode*, void* arg) { ++*static_cast<uint32_t*>(arg); }, &visited);
  // No node was spawned in this test, so the walk goes over the stored records, attached or not.
  EXPECT_EQ(visited, 2u);
  // Gives up the name's reference, so no later test finds an entity called lift.
  ScrString_Set(&lift->targetname, 0);
}

}  // namespace
