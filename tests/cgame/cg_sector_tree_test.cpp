// The client entities' sector tree on a world box of the test's own.
#include <gtest/gtest.h>

#include <cstdint>

#include "cgame/cg_sector_tree.h"

namespace {

class SectorTree : public ::testing::Test {
 protected:
  void clear(float halfX, float halfY) {
    const float centre[3] = {0.0f, 0.0f, 0.0f};
    const float half[3] = {halfX, halfY, 100.0f};
    CG_ClearSectorTreeOver(0, centre, half);
  }
  const CgSectorTree& tree() { return *CG_GetSectorTree(0); }
  const CgSectorNode& node(uint16_t n) { return tree().nodes[n]; }
  uint16_t nodeOf(int32_t e) { return CG_GetSectorLink(0, e)->node; }
  int32_t freeNodes() {
    int32_t n = 0;
    for (uint16_t f = tree().freeHead; f; f = node(f).parent) ++n;
    return n;
  }
  void link(int32_t e, float x, float y, float half = 1.0f) { CG_LinkEntityToSectors(0, e, x, y, half, half); }
  // The node a box reaches from the root by the splits alone.
  uint16_t descend(const float* box) {
    uint16_t n = 1;
    for (;;) {
      const CgSectorNode& nd = node(n);
      const uint16_t child = box[nd.axis] > nd.split ? nd.highChild : box[2 + nd.axis] < nd.split ? nd.lowChild : 0;
      if (!child) return n;
      n = child;
    }
  }
  // Every linked entity straddles its node's split or has no child on its
  // side, and every list runs in entity-number order.
  void expectSunkAsFarAsTheTreeAllows() {
    for (uint16_t n = 1; n < CG_SECTOR_NODE_COUNT; ++n) {
      int32_t last = -1;
      for (uint16_t l = node(n).firstLink; l; l = CG_GetSectorLink(0, l - 1)->next) {
        const int32_t e = l - 1;
        EXPECT_GT(e, last) << "node " << n;
        last = e;
        EXPECT_EQ(nodeOf(e), n);
        const float* box = CG_GetSectorLink(0, e)->box;
        const CgSectorNode& nd = node(n);
        if (box[nd.axis] > nd.split) {
          EXPECT_EQ(nd.highChild, 0) << "entity " << e;
        }
        if (box[2 + nd.axis] < nd.split) {
          EXPECT_EQ(nd.lowChild, 0) << "entity " << e;
        }
      }
    }
  }
};

TEST_F(SectorTree, TheClearFreesEverySpareNodeAndSplitsTheRootAcrossTheLongerSide) {
  clear(4096.0f, 2048.0f);
  EXPECT_EQ(tree().freeHead, 2);
  EXPECT_EQ(freeNodes(), CG_SECTOR_NODE_COUNT - 2);
  EXPECT_EQ(node(1).axis, 0) << "x is the longer side";
  EXPECT_FLOAT_EQ(node(1).split, 0.0f);
  clear(2048.0f, 2048.0f);
  EXPECT_EQ(node(1).axis, 1) << "y when the sides are equal";
}

TEST_F(SectorTree, AnEntityWiderThanAnySplitStaysInTheRoot) {
  clear(4096.0f, 4096.0f);
  link(5, 10.0f, 10.0f, 5000.0f);
  link(3, 0.0f, 0.0f, 2.0f);  // across the root's split
  EXPECT_EQ(nodeOf(5), 1);
  EXPECT_EQ(nodeOf(3), 1);
  EXPECT_EQ(node(1).firstLink, 3 + 1) << "the list runs in entity-number order";
  EXPECT_EQ(freeNodes(), CG_SECTOR_NODE_COUNT - 2) << "nothing sank";
}

TEST_F(SectorTree, AreasOf512UnitsOrLessAreNotSplitSoSmallClustersShareANode) {
  clear(512.0f, 512.0f);  // the root halves y; its halves are 1024 by 512
  link(1, 100.0f, 100.0f);
  link(2, 100.0f, 200.0f);
  link(3, 300.0f, 400.0f);
  const uint16_t n = nodeOf(1);
  EXPECT_NE(n, 1);
  EXPECT_EQ(nodeOf(2), n);
  EXPECT_EQ(nodeOf(3), n);
  EXPECT_EQ(node(n).axis, 0) << "the half is 1024 wide in x";
  EXPECT_EQ(node(n).highChild, 0) << "512 by 512 is not split";
  EXPECT_EQ(freeNodes(), CG_SECTOR_NODE_COUNT - 3);
  expectSunkAsFarAsTheTreeAllows();
}

TEST_F(SectorTree, WithEverySpareNodeInUseEntitiesStayInTheDeepestNode) {
  clear(65536.0f, 65536.0f);
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return float(int32_t(seed >> 16) % 120000 - 60000);
  };
  for (int32_t e = 0; e < CG_SECTOR_LINK_COUNT; ++e) link(e, next(), next());
  EXPECT_EQ(tree().freeHead, 0);
  EXPECT_EQ(freeNodes(), 0) << "all 1022 spare nodes in use";
  for (int32_t e = 0; e < CG_SECTOR_LINK_COUNT; ++e) EXPECT_NE(nodeOf(e), 0) << e;
  expectSunkAsFarAsTheTreeAllows();
  // A move still links: into the deepest node there is.
  link(7, 1.0f, -1.0f);
  EXPECT_NE(nodeOf(7), 0);
  expectSunkAsFarAsTheTreeAllows();
  // Moving every entity a little, over and over: each stays where a descent
  // from the root puts it.
  for (int32_t round = 0; round < 20; ++round) {
    for (int32_t e = 0; e < CG_SECTOR_LINK_COUNT; ++e) {
      const float* b = CG_GetSectorLink(0, e)->box;
      link(e, (b[0] + b[2]) * 0.5f + float((e + round) % 7) * 40.0f - 120.0f, (b[1] + b[3]) * 0.5f + 25.0f);
    }
    if (round % 5 == 0) CG_UnlinkEntityFromSectors(0, round * 100);
  }
  for (int32_t e = 0; e < CG_SECTOR_LINK_COUNT; ++e) {
    if (nodeOf(e)) {
      EXPECT_EQ(nodeOf(e), descend(CG_GetSectorLink(0, e)->box)) << e;
    }
  }
  expectSunkAsFarAsTheTreeAllows();
}

TEST_F(SectorTree, AMoveInsideTheNodeOnlyUpdatesTheCachedBox) {
  clear(4096.0f, 4096.0f);
  link(9, 1000.0f, 1000.0f);
  link(9, 1000.0f, 1001.0f);  // sinks one level per link while it can
  const uint16_t n = nodeOf(9);
  const int32_t before = freeNodes();
  const CgSectorNode copy = node(n);
  link(9, 1000.0f, 1001.0f);
  EXPECT_EQ(nodeOf(9), n) << "the same box: nothing at all";
  EXPECT_EQ(freeNodes(), before);
  // A second entity straddling the node keeps it from sinking; moving the
  // straddler a little along the split stays in the same node.
  const float onSplitX = copy.axis == 0 ? copy.split : 1000.0f;
  const float onSplitY = copy.axis == 1 ? copy.split : 1000.0f;
  link(20, onSplitX, onSplitY);
  const uint16_t m = nodeOf(20);
  const int32_t free2 = freeNodes();
  link(20, onSplitX + (copy.axis == 1 ? 3.0f : 0.0f), onSplitY + (copy.axis == 0 ? 3.0f : 0.0f));
  EXPECT_EQ(nodeOf(20), m);
  EXPECT_EQ(freeNodes(), free2) << "the tree did not change";
  EXPECT_FLOAT_EQ(CG_GetSectorLink(0, 20)->box[copy.axis == 0 ? 1 : 0], (copy.axis == 0 ? onSplitY : onSplitX) + 2.0f);
}

TEST_F(SectorTree, UnlinkingTheLastEntityOfAChainFreesItUpToANodeStillInUse) {
  clear(8192.0f, 8192.0f);
  link(1, 0.0f, 0.0f, 10000.0f);  // holds the root
  // A moving entity sinks one level per link: a chain of nodes.
  for (int32_t i = 0; i < 12; ++i) link(2, 3000.0f + float(i) * 0.01f, 3000.0f);
  const int32_t used = CG_SECTOR_NODE_COUNT - 2 - freeNodes();
  ASSERT_GE(used, 4) << "a chain several nodes deep";
  CG_UnlinkEntityFromSectors(0, 2);
  EXPECT_EQ(nodeOf(2), 0);
  EXPECT_EQ(freeNodes(), CG_SECTOR_NODE_COUNT - 2) << "the whole chain";
  EXPECT_EQ(node(1).highChild, 0);
  EXPECT_EQ(node(1).lowChild, 0);
  EXPECT_EQ(nodeOf(1), 1);
  // A node that still holds an entity stops the freeing: an entity across
  // the split of a node in the middle of a new chain.
  for (int32_t i = 0; i < 8; ++i) link(4, 3000.0f + float(i) * 0.01f, 3000.0f);
  const uint16_t mid = node(node(nodeOf(4)).parent).parent;
  ASSERT_GT(mid, 1);
  const CgSectorNode& m = node(mid);
  link(3, m.axis == 0 ? m.split : 3000.0f, m.axis == 1 ? m.split : 3000.0f);
  ASSERT_EQ(nodeOf(3), mid);
  CG_UnlinkEntityFromSectors(0, 4);
  EXPECT_EQ(nodeOf(3), mid);
  EXPECT_EQ(m.highChild | m.lowChild, 0) << "the chain below it is free";
  EXPECT_NE(node(mid).parent, 0) << "and it stays";
  CG_UnlinkEntityFromSectors(0, 4);  // not linked: nothing
  expectSunkAsFarAsTheTreeAllows();
}

TEST_F(SectorTree, TheTraceWordIsKept) {
  CG_SetSectorTraceWord(77);
  EXPECT_EQ(CG_GetSectorTraceWord(), 77u);
  CG_SetSectorTraceWord(0);
  EXPECT_EQ(CG_GetSectorTraceWord(), 0u);
}

}  // namespace
