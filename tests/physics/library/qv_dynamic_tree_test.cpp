// Dynamic tree and broad phase: the tree's structure (links, heights, boxes,
// free list, high water) under random insertions, moves and removals, its
// box query against brute force, the rotations, and the move and pair
// buffers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <vector>

#include "physics/library/qv_aabb.h"
#include "physics/library/qv_broad_phase.h"
#include "physics/library/qv_distance.h"
#include "physics/library/qv_dynamic_tree.h"
#include "physics/library/qv_math.h"
#include "qv_test_support.h"

namespace {

using QvDynamicTreeTest = QvTest;

// The corners are stored as given, without sorting, so the same helper can build the inverted
// boxes that the tree has to refuse.
qvAABB Box(float x0, float y0, float z0, float x1, float y1, float z1) {
  return {qvVec_Set(x0, y0, z0), qvVec_Set(x1, y1, z1)};
}

// Compares for exact equality with no tolerance, because callers expect the very same floats back.
// The w lanes are left out, since a valid box may carry garbage there.
bool SameBox(const qvAABB& a, const qvAABB& b) {
  return X(a.lower) == X(b.lower) && Y(a.lower) == Y(b.lower) && Z(a.lower) == Z(b.lower) &&
         X(a.upper) == X(b.upper) && Y(a.upper) == Y(b.upper) && Z(a.upper) == Z(b.upper);
}

// Walks the whole tree and the free list and reports the first broken rule.
::testing::AssertionResult TreeIsSound(const qvDynamicTree& t) {
  // The marks do two jobs: they make the walk end even if the links form a cycle, and they let the
  // free list pass below notice a node that is also in the tree.
  std::vector<int32_t> state(static_cast<size_t>(t.capacity), 0);  // 1 in tree, 2 free
  int32_t leaves = 0, used = 0;
  if (t.root != QV_TREE_NULL) {
    if (t.nodes[t.root].parent != QV_TREE_NULL) return ::testing::AssertionFailure() << "root has a parent";
    std::vector<int32_t> stack = {t.root};
    while (!stack.empty()) {
      const int32_t id = stack.back();
      stack.pop_back();
      // The range test has to come before the marks are read, because the id indexes the state
      // vector, which has exactly capacity entries.
      if (id < 0 || id >= t.capacity) return ::testing::AssertionFailure() << "index " << id << " out of range";
      if (state[id]) return ::testing::AssertionFailure() << "node " << id << " reached twice";
      state[id] = 1;
      ++used;
      const qvTreeNode& n = t.nodes[id];
      // Together with the last check in this function, this pins highWater to the highest index in
      // use: no reached node lies above it, and the node at it must not be free.
      if (id > t.highWater) return ::testing::AssertionFailure() << "node " << id << " above high water";
      if (qvTreeNode_IsLeaf(n)) {
        if (n.height != 0 || n.child2 != QV_TREE_NULL) return ::testing::AssertionFailure() << "leaf " << id;
        ++leaves;
        continue;
      }
      const qvTreeNode& a = t.nodes[n.child1];
      const qvTreeNode& b = t.nodes[n.child2];
      if (a.parent != id || b.parent != id) return ::testing::AssertionFailure() << "children of " << id;
      if (n.height != 1 + std::max(a.height, b.height)) return ::testing::AssertionFailure() << "height of " << id;
      // The union must match exactly, so this also fails for a tree whose ancestors are merely
      // larger than they need to be, as happens after a leaf is shrunk in place.
      if (!SameBox(n.box, qvAABB_Union(a.box, b.box))) return ::testing::AssertionFailure() << "box of " << id;
      if (n.userData != 0) return ::testing::AssertionFailure() << "user data on internal node " << id;
      stack.push_back(n.child1);
      stack.push_back(n.child2);
    }
  }
  int32_t freeCount = 0;
  // Free nodes are chained through their parent field. A nonzero mark here means either that a
  // tree node is also listed as free or that the list loops back on itself.
  for (int32_t id = t.freeList; id != QV_TREE_NULL; id = t.nodes[id].parent) {
    if (id < 0 || id >= t.capacity || state[id]) return ::testing::AssertionFailure() << "free list at " << id;
    state[id] = 2;
    ++freeCount;
    const qvTreeNode& n = t.nodes[id];
    if (n.height != -1 || n.child1 != QV_TREE_FREE_CHILD || n.child2 != QV_TREE_FREE_CHILD)
      return ::testing::AssertionFailure() << "free node " << id << " not marked";
  }
  if (leaves != t.proxyCount) return ::testing::AssertionFailure() << leaves << " leaves, " << t.proxyCount << " proxies";
  if (used != t.nodeCount) return ::testing::AssertionFailure() << used << " nodes reached, " << t.nodeCount << " counted";
  // Each slot must be in the tree or on the free list. A node that was unlinked but not released
  // would make the sum fall short of the capacity.
  if (used + freeCount != t.capacity) return ::testing::AssertionFailure() << "nodes lost from the free list";
  // A binary tree whose inner nodes all have two children has one inner node fewer than leaves, so
  // 40 leaves need 79 nodes.
  if (t.proxyCount > 0 && used != 2 * t.proxyCount - 1) return ::testing::AssertionFailure() << "not a binary tree";
  // The rotations keep the height within a small factor of the best; a
  // tree grown without them degenerates towards a list.
  if (t.root >= 0 && t.nodes[t.root].height > 1.5 * std::log2(leaves + 1.0) + 2)
    return ::testing::AssertionFailure() << "height " << t.nodes[t.root].height << " over " << leaves << " leaves";
  // An empty tree is exempt: its highWater is 0 although no node is in use, and with a capacity of
  // 0 there would be no node to look at.
  if (t.nodeCount > 0 && t.nodes[t.highWater].height == -1) return ::testing::AssertionFailure() << "high water free";
  return ::testing::AssertionSuccess();
}

// Query callback that records hits twice. The set gives an order-free comparison with the expected
// ids but hides repeats; the vector keeps one entry per call, so its size exposes a leaf reported
// twice.
struct Collect {
  static void Add(void* context, int32_t id, uint64_t userData) {
    auto* c = static_cast<Collect*>(context);
    c->ids.insert(id);
    c->data.push_back(userData);
  }
  std::set<int32_t> ids;
  std::vector<uint64_t> data;
};

float RandomIn(std::mt19937& rng, float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); }

// The lower corner is drawn first and nonnegative extents are added to it, so the result is a
// valid box. The upper corner may pass world by up to size.
qvAABB RandomBox(std::mt19937& rng, float world, float size) {
  const float x = RandomIn(rng, -world, world), y = RandomIn(rng, -world, world), z = RandomIn(rng, -world, world);
  return Box(x, y, z, x + RandomIn(rng, 0, size), y + RandomIn(rng, 0, size), z + RandomIn(rng, 0, size));
}

// ---- the randomised run against brute force ---------------------------------

struct RandomRun {
  // Becomes the suffix of the generated test name, so it must be unique among the runs and hold
  // just letters, digits and underscores.
  const char* name;
  uint32_t seed;
  int32_t initialCapacity;
  // Iterations handed to the rebalancing call after each step. With 0 the shape is left to
  // insertions, moves and removals alone.
  int32_t rebalancePerStep;
};

class QvTreeRandomTest : public QvTest, public ::testing::WithParamInterface<RandomRun> {};

// Drives the tree with a random mix and mirrors it in a plain vector. Of the ten operation values,
// 0 to 3 create, 4 to 7 move and 8 to 9 destroy, so creations outnumber removals two to one and
// the tree grows by roughly 600 proxies over 3000 steps.
TEST_P(QvTreeRandomTest, KeepsItsInvariantsAndAnswersLikeBruteForce) {
  const RandomRun run = GetParam();
  std::mt19937 rng(run.seed);
  qvDynamicTree tree;
  qvDynamicTree_Init(&tree, run.initialCapacity);
  struct Proxy {
    int32_t id;
    qvAABB box;
    uint64_t data;
  };
  std::vector<Proxy> live;
  // Counts up and is not reused, unlike node ids, which can come back after a removal. That is how
  // a leaf still holding the data of an earlier proxy under the same id would be noticed.
  uint64_t nextData = 1;

  for (int32_t step = 0; step < 3000; ++step) {
    const int32_t op = std::uniform_int_distribution<int32_t>(0, 9)(rng);
    // An empty list forces a creation. Otherwise live.size() - 1 would wrap around in the unsigned
    // index ranges below.
    if (op < 4 || live.empty()) {
      const qvAABB box = RandomBox(rng, 100, 10);
      const int32_t id = qvDynamicTree_CreateProxy(&tree, box, nextData);
      ASSERT_GE(id, 0);
      live.push_back({id, box, nextData++});
    } else if (op < 8) {
      Proxy& p = live[std::uniform_int_distribution<size_t>(0, live.size() - 1)(rng)];
      // Mostly small drifts that stay inside the fat box, sometimes jumps.
      const float reach = op < 6 ? 2.0f : 60.0f;
      const qvVec shift = qvVec_Set(RandomIn(rng, -reach, reach), RandomIn(rng, -reach, reach), RandomIn(rng, -reach, reach));
      const qvAABB moved = {qvVec_Add(p.box.lower, shift), qvVec_Add(p.box.upper, shift)};
      // Must be read before the move, since a reinsertion replaces the fat box. The tree is
      // expected to report true exactly when the moved box left the old fat box.
      const bool inside = qvAABB_Contains(tree.nodes[p.id].box, moved);
      EXPECT_EQ(qvDynamicTree_MoveProxy(&tree, p.id, moved), !inside);
      // The mirror takes the new box even when the tree kept its leaf as it was. Small drifts
      // therefore add up, and a later one leaves the fat box although each shift is at most 2 per
      // axis.
      p.box = moved;
    } else {
      const size_t k = std::uniform_int_distribution<size_t>(0, live.size() - 1)(rng);
      qvDynamicTree_DestroyProxy(&tree, live[k].id);
      live.erase(live.begin() + static_cast<std::ptrdiff_t>(k));
    }
    qvDynamicTree_Rebalance(&tree, run.rebalancePerStep);
    if (step % 25 == 0) {
      ASSERT_TRUE(TreeIsSound(tree)) << "step " << step;
    }

    // Every leaf's fat box still holds its proxy's box, and the box query
    // finds exactly the proxies whose fat boxes meet the query.
    if (step % 50 == 0) {
      for (const Proxy& p : live) {
        ASSERT_TRUE(qvAABB_Contains(qvDynamicTree_GetFatBox(&tree, p.id), p.box));
        ASSERT_EQ(qvDynamicTree_GetUserData(&tree, p.id), p.data);
      }
      for (int32_t q = 0; q < 8; ++q) {
        const qvAABB query = RandomBox(rng, 100, 40);
        Collect found;
        qvDynamicTree_Query(&tree, query, &Collect::Add, &found);
        // Brute force tests the fat boxes, not the proxies' own boxes: the query works on what the
        // leaves store, so it also reports proxies that just come near the query box.
        std::set<int32_t> expected;
        for (const Proxy& p : live)
          if (qvAABB_Overlaps(qvDynamicTree_GetFatBox(&tree, p.id), query)) expected.insert(p.id);
        ASSERT_EQ(found.ids, expected) << "step " << step;
        ASSERT_EQ(found.data.size(), expected.size()) << "a leaf was reported twice";
      }
    }
  }
  // The loop last checks the structure at step 2975, so the 24 steps after it are covered here.
  ASSERT_TRUE(TreeIsSound(tree));
  for (const Proxy& p : live) qvDynamicTree_DestroyProxy(&tree, p.id);
  EXPECT_EQ(tree.root, QV_TREE_NULL);
  EXPECT_EQ(tree.nodeCount, 0);
  EXPECT_EQ(tree.proxyCount, 0);
  // The high water mark has to come back down as nodes are released, not just rise with the
  // largest tree seen.
  EXPECT_EQ(tree.highWater, 0);
  EXPECT_TRUE(TreeIsSound(tree));
  qvDynamicTree_Free(&tree);
}

INSTANTIATE_TEST_SUITE_P(Runs, QvTreeRandomTest,
                         ::testing::Values(RandomRun{"balanced", 1, 16, 0}, RandomRun{"from_empty", 2, 0, 0},
                                           RandomRun{"rebalanced", 3, 4, 4}, RandomRun{"heavy_rebalance", 4, 64, 40}),
                         [](const ::testing::TestParamInfo<RandomRun>& info) { return std::string(info.param.name); });

// ---- proxies ----------------------------------------------------------------

TEST_F(QvDynamicTreeTest, RefusesInvalidBoxesAndLeavesTheTreeAlone) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  qvDynamicTree tree;
  qvDynamicTree_Init(&tree, 4);
  const int32_t keep = qvDynamicTree_CreateProxy(&tree, Box(0, 0, 0, 1, 1, 1), 7);
  // Each case spoils a single property of an otherwise valid box, so a failure points at the one
  // comparison that let it through.
  const struct {
    const char* name;
    qvAABB box;
  } cases[] = {
      {"min above max on x", Box(2, 0, 0, 1, 1, 1)},
      {"min above max on y", Box(0, 2, 0, 1, 1, 1)},
      {"min above max on z", Box(0, 0, 2, 1, 1, 1)},
      {"infinite lower", Box(-inf, 0, 0, 1, 1, 1)},
      {"infinite upper", Box(0, 0, 0, 1, 1, inf)},
      {"NaN", Box(0, nan, 0, 1, 1, 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(qvAABB_IsValid(c.box));
    EXPECT_EQ(qvDynamicTree_CreateProxy(&tree, c.box, 1), QV_TREE_NULL);
    // False here means refused, while for a valid box it means the leaf could stay where it was.
    // The return value alone does not tell the two apart.
    EXPECT_FALSE(qvDynamicTree_MoveProxy(&tree, keep, c.box));
    EXPECT_EQ(tree.proxyCount, 1);
    EXPECT_EQ(tree.nodeCount, 1);
  }
  // A flat box and a box with a garbage w lane are valid.
  EXPECT_TRUE(qvAABB_IsValid(Box(0, 0, 0, 0, 1, 1)));
  EXPECT_TRUE(qvAABB_IsValid({qvVec_Set(0, 0, 0, nan), qvVec_Set(1, 1, 1, -inf)}));
  qvDynamicTree_Free(&tree);
}

// Follows one proxy through a move that stays inside its fat box and one that leaves it. The last
// argument of the create call is 0, which keeps the new proxy out of the move buffer; with 1 it
// would be buffered at once.
TEST_F(QvDynamicTreeTest, LeavesAreFattenedByTheMarginAndSmallMovesStayPut) {
  qvBroadPhase bp;
  qvBroadPhase_Init(&bp, 8, 0, 0);
  const int32_t id = qvBroadPhase_CreateProxy(&bp, Box(0, 0, 0, 1, 2, 3), 5, 0);
  const qvAABB fat = qvDynamicTree_GetFatBox(&bp.tree, id);
  // The margin of 3.937008 is taken off each lower coordinate and added to each upper one, so the
  // upper corner 1, 2, 3 becomes 4.937008, 5.937008, 6.937008.
  EXPECT_VEC3_NEAR(fat.lower, -3.937008f, -3.937008f, -3.937008f, 1e-6f);
  EXPECT_VEC3_NEAR(fat.upper, 4.937008f, 5.937008f, 6.937008f, 1e-6f);
  EXPECT_EQ(bp.moveCount, 0);

  // Within the margin in every direction: no reinsertion, nothing buffered.
  qvBroadPhase_MoveProxy(&bp, id, Box(3.9f, -3.9f, 3.9f, 4.9f, -1.9f, 6.9f));
  // The move came close to three faces without crossing: 4.9 against 4.937008 on x, -3.9 against
  // -3.937008 on y and 6.9 against 6.937008 on z.
  EXPECT_EQ(bp.moveCount, 0);
  EXPECT_TRUE(SameBox(qvDynamicTree_GetFatBox(&bp.tree, id), fat));
  // Out of it: reinserted with a new fat box and buffered.
  qvBroadPhase_MoveProxy(&bp, id, Box(4.0f, 0, 0, 5.0f, 2, 3));
  // An upper x of 5.0 is past 4.937008, and one axis is enough. The new fat box then starts at 4.0
  // - 3.937008 = 0.062992.
  ASSERT_EQ(bp.moveCount, 1);
  EXPECT_EQ(bp.moveBuffer[0], id);
  EXPECT_VEC3_NEAR(qvDynamicTree_GetFatBox(&bp.tree, id).lower, 0.062992f, -3.937008f, -3.937008f, 1e-5f);
  qvBroadPhase_Free(&bp);
}

// Ids are indices into the node array, so callers may keep them across growth. The structure is
// checked after each insertion, which includes those that enlarge the array.
TEST_F(QvDynamicTreeTest, GrowsPastItsCapacityKeepingIds) {
  qvDynamicTree tree;
  qvDynamicTree_Init(&tree, 2);
  std::vector<int32_t> ids;
  for (int32_t i = 0; i < 40; ++i) {
    ids.push_back(qvDynamicTree_CreateProxy(&tree, Box(i * 20.0f, 0, 0, i * 20.0f + 1, 1, 1), 100 + i));
    ASSERT_TRUE(TreeIsSound(tree));
  }
  // 79 nodes from 2 by doubling.
  EXPECT_EQ(tree.capacity, 128);
  for (int32_t i = 0; i < 40; ++i) {
    EXPECT_EQ(qvDynamicTree_GetUserData(&tree, ids[i]), static_cast<uint64_t>(100 + i));
    // The tolerance is looser than for boxes near the origin: the last leaf lies near x = 776,
    // where neighbouring floats are about 0.00006 apart.
    EXPECT_NEAR(X(qvDynamicTree_GetFatBox(&tree, ids[i]).lower), i * 20.0f - 3.937008f, 1e-4f);
  }
  std::set<int32_t> unique(ids.begin(), ids.end());
  EXPECT_EQ(unique.size(), ids.size());
  qvDynamicTree_Free(&tree);
}

TEST_F(QvDynamicTreeTest, IdsThatNameNoLeafAreIgnored) {
  qvDynamicTree tree;
  qvDynamicTree_Init(&tree, 8);
  const int32_t a = qvDynamicTree_CreateProxy(&tree, Box(0, 0, 0, 1, 1, 1), 1);
  const int32_t b = qvDynamicTree_CreateProxy(&tree, Box(10, 0, 0, 11, 1, 1), 2);
  const int32_t root = tree.root;  // the internal node over a and b
  ASSERT_NE(root, a);
  ASSERT_NE(root, b);
  const qvAABB far = Box(50, 50, 50, 51, 51, 51);
  // Two leaves and their parent occupy three of the eight nodes. The assertion below confirms that
  // index 5 is really on the free side before the test relies on it.
  const int32_t freeNode = 5;
  ASSERT_EQ(tree.nodes[freeNode].height, -1);
  // In order: below the range, equal to the capacity, far beyond it, an internal node, and a free
  // node. The last two are valid indices, so a bounds check alone would not turn them away.
  for (int32_t id : {-1, 8, 1000, root, freeNode}) {
    SCOPED_TRACE(id);
    qvDynamicTree_DestroyProxy(&tree, id);
    EXPECT_FALSE(qvDynamicTree_MoveProxy(&tree, id, far));
    qvDynamicTree_SetProxyBox(&tree, id, far);
    // SetProxyBox returns nothing, so a wrongly written box has to show here, as a parent whose
    // box no longer equals the union of its children.
    ASSERT_TRUE(TreeIsSound(tree));
    EXPECT_EQ(tree.proxyCount, 2);
    EXPECT_EQ(tree.root, root);
  }
  qvDynamicTree_SetUserData(&tree, -1, 9);
  qvDynamicTree_SetUserData(&tree, 8, 9);
  EXPECT_EQ(qvDynamicTree_GetUserData(&tree, 8), 0u);
  qvDynamicTree_Free(&tree);
}

TEST_F(QvDynamicTreeTest, SetProxyBoxShrinksInPlaceOrReinserts) {
  qvDynamicTree tree;
  qvDynamicTree_Init(&tree, 8);
  const int32_t a = qvDynamicTree_CreateProxy(&tree, Box(0, 0, 0, 1, 1, 1), 1);
  qvDynamicTree_CreateProxy(&tree, Box(10, 0, 0, 11, 1, 1), 2);
  const qvAABB rootBox = tree.nodes[tree.root].box;
  // Inside the fat box: exactly the given box, ancestors keep theirs.
  qvDynamicTree_SetProxyBox(&tree, a, Box(0.25f, 0.25f, 0.25f, 0.5f, 0.5f, 0.5f));
  EXPECT_TRUE(SameBox(tree.nodes[a].box, Box(0.25f, 0.25f, 0.25f, 0.5f, 0.5f, 0.5f)));
  // The root is now larger than the union of its children, which is allowed but would fail
  // TreeIsSound. That check therefore waits until the reinsertion below has refitted the
  // ancestors.
  EXPECT_TRUE(SameBox(tree.nodes[tree.root].box, rootBox));
  // Outside: reinserted with the exact box, ancestors refitted.
  qvDynamicTree_SetProxyBox(&tree, a, Box(-30, 0, 0, -29, 1, 1));
  EXPECT_TRUE(SameBox(tree.nodes[a].box, Box(-30, 0, 0, -29, 1, 1)));
  EXPECT_TRUE(TreeIsSound(tree));
  qvDynamicTree_Free(&tree);
}

TEST_F(QvDynamicTreeTest, RotationPairsTheCloseGrandchildren) {
  // X over B = {b1, b2} and C = {c1, c2}, where b1 lies next to c1 and b2
  // next to c2: the cheaper arrangement is B = {b1, c1}, C = {b2, c2}.
  qvDynamicTree tree;
  qvDynamicTree_Init(&tree, 8);
  // Sets nothing but the box, and so relies on AllocateNode to hand out a node that already looks
  // like a leaf, with height 0 and no children. TreeIsSound below confirms it.
  auto leaf = [&](float x) {
    const int32_t id = qvDynamicTree_AllocateNode(&tree);
    tree.nodes[id].box = Box(x, 0, 0, x + 1, 1, 1);
    return id;
  };
  // Children have to be complete before they are joined, because the parent's height and box are
  // computed from theirs.
  auto join = [&](int32_t l, int32_t r) {
    const int32_t id = qvDynamicTree_AllocateNode(&tree);
    qvTreeNode& n = tree.nodes[id];
    n.child1 = l;
    n.child2 = r;
    tree.nodes[l].parent = tree.nodes[r].parent = id;
    n.height = 1 + std::max(tree.nodes[l].height, tree.nodes[r].height);
    n.box = qvAABB_Union(tree.nodes[l].box, tree.nodes[r].box);
    return id;
  };
  const int32_t b1 = leaf(0), b2 = leaf(100), c1 = leaf(2), c2 = leaf(102);
  const int32_t b = join(b1, b2), c = join(c1, c2);
  const int32_t x = join(b, c);
  // Allocating nodes makes no proxies, so the root and the leaf count are set by hand. The
  // soundness check needs both: 4 leaves go with 2 * 4 - 1 = 7 nodes.
  tree.root = x;
  tree.proxyCount = 4;
  ASSERT_TRUE(TreeIsSound(tree));
  // B spans x from 0 to 101 and C from 2 to 103, so both are 101 long. After the exchange of b2
  // and c1 they span 0 to 3 and 100 to 103, each 3 long.
  const float before = qvAABB_SurfaceArea(tree.nodes[b].box) + qvAABB_SurfaceArea(tree.nodes[c].box);

  qvDynamicTree_Rotate(&tree, x);
  EXPECT_TRUE(TreeIsSound(tree));
  EXPECT_EQ(tree.nodes[b].child1, b1);
  EXPECT_EQ(tree.nodes[b].child2, c1);
  EXPECT_EQ(tree.nodes[c].child1, b2);
  EXPECT_EQ(tree.nodes[c].child2, c2);
  const float after = qvAABB_SurfaceArea(tree.nodes[b].box) + qvAABB_SurfaceArea(tree.nodes[c].box);
  EXPECT_LT(after, before);
  // Already the best arrangement: a second rotation changes nothing.
  qvDynamicTree_Rotate(&tree, x);
  EXPECT_EQ(tree.nodes[b].child2, c1);
  EXPECT_EQ(tree.nodes[c].child1, b2);
  qvDynamicTree_Free(&tree);
}

TEST_F(QvDynamicTreeTest, RebalancingLowersTheAreaOfABadlyGrownTree) {
  // Leaves inserted along a line while the first ones keep moving make a
  // tree with a large total internal area; the incremental pass cuts it.
  qvDynamicTree tree;
  qvDynamicTree_Init(&tree, 16);
  std::mt19937 rng(11);
  std::vector<int32_t> ids;
  for (int32_t i = 0; i < 200; ++i) ids.push_back(qvDynamicTree_CreateProxy(&tree, RandomBox(rng, 200, 4), i + 1));
  for (int32_t round = 0; round < 3; ++round)
    for (int32_t id : ids) qvDynamicTree_MoveProxy(&tree, id, RandomBox(rng, 200, 4));
  // Scans the node array instead of walking the links. Height above 0 selects internal nodes, as
  // leaves have 0 and free nodes -1. Leaf areas are left out because rearranging the tree does not
  // change them.
  auto internalArea = [&] {
    float sum = 0;
    for (int32_t i = 0; i < tree.capacity; ++i)
      if (tree.nodes[i].height > 0) sum += qvAABB_SurfaceArea(tree.nodes[i].box);
    return sum;
  };
  const float before = internalArea();
  for (int32_t pass = 0; pass < 20; ++pass) {
    // Asks for as many iterations as there are indices from 0 to highWater. The mark is read
    // afresh for each pass.
    qvDynamicTree_Rebalance(&tree, tree.highWater + 1);
    ASSERT_TRUE(TreeIsSound(tree));
  }
  EXPECT_LT(internalArea(), before);
  // The cursor stays within the nodes in use.
  EXPECT_LE(tree.rebalanceCursor, tree.highWater);
  // Nothing to do for an empty tree or no iterations.
  qvDynamicTree empty;
  qvDynamicTree_Init(&empty, 4);
  qvDynamicTree_Rebalance(&empty, 10);
  EXPECT_EQ(empty.rebalanceCursor, 0);
  qvDynamicTree_Free(&empty);
  qvDynamicTree_Free(&tree);
}

TEST_F(QvDynamicTreeTest, BoxQueryReportsTouchingLeavesAndNothingFromAnEmptyTree) {
  qvDynamicTree tree;
  qvDynamicTree_Init(&tree, 4);
  Collect none;
  qvDynamicTree_Query(&tree, Box(-1e9f, -1e9f, -1e9f, 1e9f, 1e9f, 1e9f), &Collect::Add, &none);
  EXPECT_TRUE(none.ids.empty());
  const int32_t id = qvDynamicTree_CreateProxy(&tree, Box(0, 0, 0, 1, 1, 1), 42);
  // The x coordinate of the fat box's upper face, not of the box passed in. A query starting
  // exactly there must hit, since touching counts as overlap, and one starting 0.001 further must
  // miss.
  const float face = 1.0f + QV_TREE_MARGIN;
  Collect touching, apart;
  qvDynamicTree_Query(&tree, Box(face, 0, 0, face + 1, 1, 1), &Collect::Add, &touching);
  qvDynamicTree_Query(&tree, Box(face + 0.001f, 0, 0, face + 1, 1, 1), &Collect::Add, &apart);
  EXPECT_EQ(touching.ids, std::set<int32_t>{id});
  EXPECT_EQ(touching.data, std::vector<uint64_t>{42});
  EXPECT_TRUE(apart.ids.empty());
  qvDynamicTree_Free(&tree);
}

// A tree that is one long chain: every inner node holds a leaf and the next
// inner node, so a walk must keep the whole chain's leaves on its stack.
// Leaf i's box is [i, i + 1] on x.
int32_t BuildChain(qvDynamicTree* tree, int32_t leaves) {
  std::vector<int32_t> leaf(static_cast<size_t>(leaves));
  for (int32_t i = 0; i < leaves; ++i) {
    leaf[i] = qvDynamicTree_AllocateNode(tree);
    tree->nodes[leaf[i]].box = Box(static_cast<float>(i), 0, 0, static_cast<float>(i + 1), 1, 1);
    tree->nodes[leaf[i]].userData = 1000 + static_cast<uint64_t>(i);
  }
  // Built from the far end: the last leaf is the first top, and each round puts a new inner node
  // over the next lower leaf and the chain so far. With three leaves this gives a box of [1, 3] on
  // x and then the root with [0, 3].
  int32_t top = leaf[leaves - 1];
  for (int32_t i = leaves - 2; i >= 0; --i) {
    // Allocation may grow the node array, so the reference to the new node is taken after it and
    // not kept from one round to the next.
    const int32_t inner = qvDynamicTree_AllocateNode(tree);
    qvTreeNode& n = tree->nodes[inner];
    // The chain comes second so the walk pushes it last and the leaves
    // pile up beneath it.
    n.child1 = leaf[i];
    n.child2 = top;
    n.box = qvAABB_Union(tree->nodes[leaf[i]].box, tree->nodes[top].box);
    // No maximum is needed, as the other child is a leaf of height 0 and the chain is at least
    // that tall. The root ends up at height leaves - 1.
    n.height = tree->nodes[top].height + 1;
    tree->nodes[leaf[i]].parent = tree->nodes[top].parent = inner;
    top = inner;
  }
  tree->root = top;
  tree->proxyCount = leaves;
  return leaves;
}

TEST_F(QvDynamicTreeTest, WalksOfATreeDeeperThanTheirInlineStackVisitEveryLeaf) {
  for (const int32_t leaves : {100, 127, 128, 300}) {
    qvDynamicTree tree;
    qvDynamicTree_Init(&tree, 0);
    // TreeIsSound is not used on this tree because its height limit would reject it: 100 leaves in
    // a chain are 99 high, against a limit of about 12.
    BuildChain(&tree, leaves);
    Collect box;
    qvDynamicTree_Query(&tree, Box(-1, -1, -1, 1e6f, 2, 2), &Collect::Add, &box);
    EXPECT_EQ(static_cast<int32_t>(box.ids.size()), leaves) << leaves << " leaves in a chain";

    struct Count {
      int32_t calls = 0;
      static int32_t Add(void* c, qvVec*, const qvRayCastInput&, uint64_t) {
        ++static_cast<Count*>(c)->calls;
        // A reply of -1 lets the cast go on at its full length, so the count must reach the number
        // of leaves.
        return -1;
      }
    } rays;
    qvRayCastInput in{qvVec_Set(-1, 0.5f, 0.5f), qvVec_Set(1e6f, 0.5f, 0.5f), qvVec_Splat(1), qvVec_Zero(), 0};
    qvDynamicTree_RayCast(&tree, in, &Count::Add, &rays);
    EXPECT_EQ(rays.calls, leaves);
    qvDynamicTree_Free(&tree);
  }
}

// What a ray-cast callback saw, and what it answers.
struct RayLog {
  std::vector<uint64_t> data;
  std::vector<float> maxFractions;
  // Reply given to the cast: -1 goes on unchanged, 0 ends it, and 1 accepts the fraction written
  // by the callback as the new end of the segment.
  int32_t answer = -1;
  float hitFraction = 0.5f;
  static int32_t Add(void* c, qvVec* fraction, const qvRayCastInput& in, uint64_t userData) {
    auto* log = static_cast<RayLog*>(c);
    log->data.push_back(userData);
    // Logged before the callback writes its own fraction, so entry i shows the limit in force when
    // leaf i was reached, including the effect of earlier replies.
    log->maxFractions.push_back(X(in.maxFraction));
    EXPECT_EQ(X(*fraction), X(in.maxFraction));
    if (log->answer == 1) *fraction = qvVec_Splat(log->hitFraction);
    return log->answer;
  }
};

TEST_F(QvDynamicTreeTest, RayCastsReportLeavesAlongTheSegmentAndShortenAtHits) {
  qvDynamicTree tree;
  qvDynamicTree_Init(&tree, 16);
  // Ten unit boxes along x at 0, 20, ..., 180, plus one off the line.
  for (int32_t i = 0; i < 10; ++i)
    qvDynamicTree_CreateProxy(&tree, Box(i * 20.0f, 0, 0, i * 20.0f + 1, 1, 1), static_cast<uint64_t>(i));
  qvDynamicTree_CreateProxy(&tree, Box(100, 50, 0, 101, 51, 1), 99);
  // Runs from x = -10 to 190, a length of 200, so fraction f lies at x = -10 + 200 f. The line
  // passes through the middle of the ten boxes on y and z.
  const qvRayCastInput ray{qvVec_Set(-10, 0.5f, 0.5f), qvVec_Set(190, 0.5f, 0.5f), qvVec_Splat(1), qvVec_Zero(), 3};

  RayLog all;
  qvDynamicTree_RayCast(&tree, ray, &RayLog::Add, &all);
  // The order of the reports depends on the shape of the tree, so they are sorted before the
  // comparison.
  std::vector<uint64_t> sorted = all.data;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<uint64_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9})) << "the box off the line is pruned";

  RayLog stop;
  stop.answer = 0;
  qvDynamicTree_RayCast(&tree, ray, &RayLog::Add, &stop);
  EXPECT_EQ(stop.data.size(), 1u) << "0 ends the cast at the first leaf";

  // Every leaf answers a hit at 0.5 (x = 90): after the first answer only
  // leaves before the middle can still be reported, each at the shortened
  // fraction.
  RayLog half;
  half.answer = 1;
  qvDynamicTree_RayCast(&tree, ray, &RayLog::Add, &half);
  ASSERT_FALSE(half.data.empty());
  // The first report may be any leaf on the line, even one beyond the middle, as nothing has
  // shortened the cast yet. The loop below starts at 1 for that reason.
  EXPECT_EQ(half.maxFractions[0], 1.0f);
  for (size_t i = 1; i < half.data.size(); ++i) {
    // Leaf 4's fat box ends near x = 84.94, before the new end at 90, while leaf 5's starts near
    // 96.06 and must be skipped.
    EXPECT_LE(half.data[i], 4u) << "leaf " << half.data[i] << " lies beyond the shortened end";
    EXPECT_EQ(half.maxFractions[i], 0.5f);
  }

  RayLog bad;
  qvDynamicTree_RayCast(&tree, {qvVec_Zero(), qvVec_Set(std::nanf(""), 0, 0), qvVec_Splat(1), qvVec_Zero(), 0},
                        &RayLog::Add, &bad);
  EXPECT_TRUE(bad.data.empty());
  // Exactly one message also shows that the valid casts before this one logged nothing.
  ASSERT_EQ(Logs().size(), 1u);
  EXPECT_EQ(Logs()[0], "Bad input to qvDynamicTree::RayCast\n");

  qvDynamicTree empty;
  qvDynamicTree_Init(&empty, 0);
  RayLog none;
  qvDynamicTree_RayCast(&empty, ray, &RayLog::Add, &none);
  EXPECT_TRUE(none.data.empty());
  qvDynamicTree_Free(&empty);
  qvDynamicTree_Free(&tree);
}

// ---- broad phase buffers ----------------------------------------------------

TEST_F(QvDynamicTreeTest, MoveBufferGrowsAndForgetsDestroyedProxies) {
  qvBroadPhase bp;
  qvBroadPhase_Init(&bp, 0, 0, 0);
  EXPECT_EQ(bp.moveBuffer, nullptr);
  EXPECT_EQ(bp.pairBuffer, nullptr);
  std::vector<int32_t> ids;
  for (int32_t i = 0; i < 5; ++i) ids.push_back(qvBroadPhase_CreateProxy(&bp, Box(i * 10.0f, 0, 0, i * 10.0f + 1, 1, 1), i, 1));
  EXPECT_EQ(bp.proxyCount, 5);
  EXPECT_EQ(bp.moveCount, 5);
  EXPECT_EQ(bp.moveCapacity, 8);  // 0 -> 2 -> 4 -> 8
  // The buffer does not filter duplicates, so this id is now in it twice, while the null id on the
  // next line is dropped. Five creations and one extra entry make six.
  qvBroadPhase_BufferMove(&bp, ids[2]);
  qvBroadPhase_BufferMove(&bp, QV_TREE_NULL);
  EXPECT_EQ(bp.moveCount, 6);

  qvBroadPhase_DestroyProxy(&bp, ids[2]);
  EXPECT_EQ(bp.proxyCount, 4);
  // Destroying the proxy overwrites both of its entries with the null id and leaves the count at
  // 6, so code reading the buffer has to skip null entries.
  EXPECT_EQ(std::count(bp.moveBuffer, bp.moveBuffer + bp.moveCount, ids[2]), 0);
  EXPECT_EQ(std::count(bp.moveBuffer, bp.moveBuffer + bp.moveCount, QV_TREE_NULL), 2);
  // A stale id leaves the count alone.
  qvBroadPhase_DestroyProxy(&bp, ids[2]);
  EXPECT_EQ(bp.proxyCount, 4);
  // A refused box creates nothing and buffers nothing.
  EXPECT_EQ(qvBroadPhase_CreateProxy(&bp, Box(1, 0, 0, 0, 1, 1), 9, 1), QV_TREE_NULL);
  EXPECT_EQ(bp.proxyCount, 4);
  EXPECT_EQ(bp.moveCount, 6);
  EXPECT_TRUE(TreeIsSound(bp.tree));

  qvBroadPhase_Free(&bp);
  EXPECT_EQ(bp.moveBuffer, nullptr);
  EXPECT_EQ(bp.moveCapacity, 0);
  EXPECT_EQ(bp.pairCapacity, 0);
}

TEST_F(QvDynamicTreeTest, PairBufferKeepsTheSmallerKeyFirstAndDoubles) {
  qvBroadPhase bp;
  qvBroadPhase_Init(&bp, 4, 4, 0);
  // Covers swapped, ordered and equal keys, and one of 40 bits that would come back changed if
  // keys were cut to 32 bits.
  const uint64_t pairs[][2] = {{5, 3}, {1, 9}, {7, 7}, {0xFFFFFFFFFFull, 2}};
  for (const auto& p : pairs) qvBroadPhase_BufferPair(&bp, p[0], p[1]);
  ASSERT_EQ(bp.pairCount, 4);
  EXPECT_EQ(bp.pairCapacity, 4);  // 0 -> 2 -> 4
  // Pairs stay in the order they were added; just the two keys within a pair are sorted, so {5, 3}
  // is stored as 3 and 5.
  for (int32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(bp.pairBuffer[i].keyA, std::min(pairs[i][0], pairs[i][1]));
    EXPECT_EQ(bp.pairBuffer[i].keyB, std::max(pairs[i][0], pairs[i][1]));
  }
  qvBroadPhase_Free(&bp);
}

// ---- box utilities ----------------------------------------------------------

struct TriangleBoxCase {
  const char* name;
  qvVec a, b, c;
  bool overlap;
};

TEST_F(QvDynamicTreeTest, TriangleInThePlaneOfTheBoxCentreOverlapsOnlyTheSquare) {
  const qvVec centre = qvVec_Zero(), half = qvVec_Set(1, 1, 1);
  // The corner cases turn on the line x + y = 2 through the box corner (1, 1). The triangle edge
  // at x + y = 2.1 misses the box although the bounding boxes overlap, so only an axis across that
  // edge separates them; the edge at exactly 2 touches, which counts as overlap.
  const TriangleBoxCase cases[] = {
      {"inside the square", qvVec_Set(-0.5f, -0.5f, 0), qvVec_Set(0.5f, -0.5f, 0), qvVec_Set(0, 0.5f, 0), true},
      {"around the square", qvVec_Set(-10, -10, 0), qvVec_Set(10, -10, 0), qvVec_Set(0, 10, 0), true},
      {"one corner inside", qvVec_Set(0.9f, 0.9f, 0), qvVec_Set(5, 1, 0), qvVec_Set(1, 5, 0), true},
      {"beside the square", qvVec_Set(1.1f, -1, 0), qvVec_Set(3, -1, 0), qvVec_Set(2, 1, 0), false},
      {"cutting a corner", qvVec_Set(0.5f, 1.6f, 0), qvVec_Set(1.6f, 0.5f, 0), qvVec_Set(3, 3, 0), false},
      {"touching a corner", qvVec_Set(0.5f, 1.5f, 0), qvVec_Set(1.5f, 0.5f, 0), qvVec_Set(3, 3, 0), true},
      {"above the box", qvVec_Set(-1, -1, 1.5f), qvVec_Set(1, -1, 1.5f), qvVec_Set(0, 1, 1.5f), false},
      {"standing through it", qvVec_Set(0, 0, -5), qvVec_Set(0, 5, 5), qvVec_Set(0, -5, 5), true},
  };
  for (const TriangleBoxCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(qvTestTriangleAABB(centre, half, c.a, c.b, c.c), c.overlap);
    // The same triangle with its vertices rotated: the answer must not depend on which vertex
    // comes first.
    EXPECT_EQ(qvTestTriangleAABB(centre, half, c.c, c.a, c.b), c.overlap);
  }
}

// Checks the overlap test against an independent method: the box, given as its eight corners, and
// the triangle overlap exactly when the distance between the two hulls is 0.
TEST_F(QvDynamicTreeTest, TriangleBoxTestAgreesWithTheDistanceOfTheTwoHulls) {
  std::mt19937 rng(21);
  int32_t overlaps = 0, checked = 0;
  for (int32_t i = 0; i < 4000; ++i) {
    const qvVec centre = qvVec_Set(RandomIn(rng, -2, 2), RandomIn(rng, -2, 2), RandomIn(rng, -2, 2));
    const qvVec half = qvVec_Set(RandomIn(rng, 0.1f, 2), RandomIn(rng, 0.1f, 2), RandomIn(rng, 0.1f, 2));
    const qvVec tri[3] = {qvVec_Set(RandomIn(rng, -4, 4), RandomIn(rng, -4, 4), RandomIn(rng, -4, 4)),
                          qvVec_Set(RandomIn(rng, -4, 4), RandomIn(rng, -4, 4), RandomIn(rng, -4, 4)),
                          qvVec_Set(RandomIn(rng, -4, 4), RandomIn(rng, -4, 4), RandomIn(rng, -4, 4))};
    qvVec corners[8];
    // Bits 0, 1 and 2 of k pick the sign on x, y and z, so k = 5 gives the corner at +x, -y, +z.
    for (int32_t k = 0; k < 8; ++k)
      corners[k] = qvVec_Add(centre, qvVec_Mul(half, qvVec_Set(k & 1 ? 1.f : -1.f, k & 2 ? 1.f : -1.f, k & 4 ? 1.f : -1.f)));
    qvDistanceInput in;
    in.proxyA = {corners, 8, qvVec_Zero()};
    in.proxyB = {tri, 3, qvVec_Zero()};
    in.transformA = in.transformB = qvTransform_Identity();
    in.cache = qvSimplexCache_Empty();
    in.useRadii = 0;
    qvDistanceOutput out;
    qvDistance(&out, in);
    const float d = X(out.distance);
    // Only small positive distances are skipped. A distance of exactly 0 is an overlap and stays
    // in the comparison.
    if (d > 0.0f && d < 1e-3f) continue;  // too close to call in single precision
    ++checked;
    const bool overlap = qvTestTriangleAABB(centre, half, tri[0], tri[1], tri[2]);
    EXPECT_EQ(overlap, d == 0.0f) << "case " << i << " distance " << d;
    overlaps += overlap;
  }
  // These bounds keep the test from passing on too few cases: at most 99 of the 4000 may be
  // skipped, and more than 400 must really overlap.
  EXPECT_GT(checked, 3900);
  EXPECT_GT(overlaps, 400);
}

TEST_F(QvDynamicTreeTest, TransformedBoxesAreTheTightBoxesOfTheCorners) {
  std::mt19937 rng(31);
  for (int32_t i = 0; i < 200; ++i) {
    const qvAABB box = RandomBox(rng, 5, 4);
    // The axis has unit length, as 0.2304 + 0.36 + 0.4096 = 1, so it needs no normalising.
    const qvVec q = AxisAngle(0.48f, 0.6f, 0.64f, RandomIn(rng, -3.1f, 3.1f));
    const qvTransform xf = {q, qvVec_Set(RandomIn(rng, -9, 9), RandomIn(rng, -9, 9), RandomIn(rng, -9, 9))};
    qvAABB byFrame, byTransform;
    qvAABB_TransformByFrame(&byFrame, qvFrame_FromTransform(xf), box);
    qvAABB_TransformByTransform(&byTransform, xf, box);
    // Starts inverted, with the lower bound at the largest value and the upper at the smallest, so
    // the first corner replaces both.
    qvVec lo = qvVec_Splat(QV_FLT_MAX), hi = qvVec_Splat(-QV_FLT_MAX);
    for (int32_t k = 0; k < 8; ++k) {
      const qvVec corner = qvVec_Set(k & 1 ? X(box.upper) : X(box.lower), k & 2 ? Y(box.upper) : Y(box.lower),
                                     k & 4 ? Z(box.upper) : Z(box.lower));
      const qvVec p = qvTransform_Apply(xf, corner);
      lo = qvVec_Min(lo, p);
      hi = qvVec_Max(hi, p);
    }
    // Both routes, through a frame and through the transform itself, are held to the same corner
    // bounds. A result that merely encloses the corners with room to spare would fail.
    EXPECT_VEC3_EQ_VEC(byFrame.lower, lo, 1e-4f);
    EXPECT_VEC3_EQ_VEC(byFrame.upper, hi, 1e-4f);
    EXPECT_VEC3_EQ_VEC(byTransform.lower, lo, 1e-4f);
    EXPECT_VEC3_EQ_VEC(byTransform.upper, hi, 1e-4f);
  }
}

}  // namespace
