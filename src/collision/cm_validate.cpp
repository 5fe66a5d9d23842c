// Checks a collision map before it becomes current. The data comes from
// files, so every count, index and link that a trace, a position test or an
// accessor follows is checked here once, and the walks then follow them
// without checks. Trees must be acyclic and shallow enough for the walks'
// recursion and pending-range stack; arrays and records are checked where
// the walks can reach them (leafs from the world tree and from the models,
// brush and triangle trees from those leafs), so unreachable records may
// hold anything.
#include "collision/cm_validate.h"

#include <algorithm>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "collision/cm_local.h"

namespace {

enum : uint8_t { NODE_NEW = 0, NODE_ON_PATH = 1, NODE_DONE = 2 };

// Only the first failure is written to why; later calls leave the message alone. fail returns
// false so that a check can end with it directly, and with no buffer it still sets the flag.
class Checker {
 public:
  Checker(char* why, size_t whySize) : why_(why), whySize_(whySize) {}
  bool fail(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
    if (!failed_ && why_ && whySize_) {
      va_list ap;
      va_start(ap, fmt);
      std::vsnprintf(why_, whySize_, fmt, ap);
      va_end(ap);
    }
    failed_ = true;
    return false;
  }
  bool failed() const { return failed_; }

 private:
  char* why_;
  size_t whySize_;
  bool failed_ = false;
};

// Alignments the asset reader gives each array of a loaded map (it places
// most records, pointers and all, at 4-aligned positions). Each array is
// checked for the alignment its record type needs, which must never exceed
// what the reader gives: a loaded map is never refused for where the reader
// put it, and a map built in memory is refused only where reading it would
// be unsound.
inline constexpr size_t STORED_ALIGN_4 = 4;
inline constexpr size_t STORED_ALIGN_PLAIN = 1;    // edge and walkable bytes
inline constexpr size_t STORED_ALIGN_INDEX = 2;    // 16-bit index lists
inline constexpr size_t STORED_ALIGN_TREE = 16;    // triangle tree nodes
inline constexpr size_t STORED_ALIGN_BRUSH = 128;  // brushes and their bounds

template <size_t STORED_ALIGN, typename T>
bool checkArray(Checker& ck, const T* p, uint64_t count, const char* what) {
  static_assert(alignof(T) <= STORED_ALIGN, "the record needs more alignment than a loaded map gives it");
  // An empty array passes whatever its pointer holds, so readers must look at the count before the
  // pointer.
  if (count == 0) return true;
  if (!p) return ck.fail("%s: %llu entries and no array", what, static_cast<unsigned long long>(count));
  if (reinterpret_cast<uintptr_t>(p) % alignof(T) != 0) return ck.fail("%s: misaligned array", what);
  return true;
}

// A record the map points at singly (an asset header, a model's geometry).
template <typename T>
bool alignedRecord(const T* p) {
  static_assert(alignof(T) <= STORED_ALIGN_4, "the record needs more alignment than a loaded map gives it");
  return reinterpret_cast<uintptr_t>(p) % alignof(T) == 0;
}

// Bounds and border strips are handed to finite as flat runs of 6 and 7 floats, which holds only
// while the records have no padding and no further fields.
static_assert(sizeof(CmBounds) == 6 * sizeof(float) && sizeof(CmBorderStrip) == 7 * sizeof(float));
bool finite(const float* v, int n) {
  for (int i = 0; i < n; ++i)
    if (!std::isfinite(v[i])) return false;
  return true;
}

// The index of the record p points at inside base[0..count), or false when
// p is outside the array or not on a record boundary.
template <typename T>
bool indexInArray(const T* base, uint64_t count, const T* p, uint64_t* index) {
  if (!base || !p) return false;
  // Compared as integers, because ordering or subtracting pointers into different arrays is
  // undefined and p may point anywhere. With 12-byte records an offset of 24 is index 2, while an
  // offset of 30 is refused.
  const uintptr_t b = reinterpret_cast<uintptr_t>(base);
  const uintptr_t q = reinterpret_cast<uintptr_t>(p);
  if (q < b || (q - b) % sizeof(T) != 0) return false;
  const uint64_t i = (q - b) / sizeof(T);
  if (i >= count) return false;
  *index = i;
  return true;
}

// A sub-range [p, p + n) of base[0..count).
template <typename T>
bool rangeInArray(const T* base, uint64_t count, const T* p, uint64_t n) {
  // An empty range passes without a look at p, so the pointer of an empty list may hold anything.
  // Otherwise, with 10 records and p on record 8, n = 2 passes and n = 3 fails.
  if (n == 0) return true;
  uint64_t first;
  return indexInArray(base, count, p, &first) && first + n <= count;
}

// Post-order walk over the nodes reachable from `root`, each once (state
// persists across roots of the same array, so shared subtrees are walked
// once). The visitor validates a node when it is first reached (enter),
// lists its child nodes (degree, child) and combines its children's results
// (finish). A node reached again while on the path is a cycle.
template <typename Visitor>
bool walkDag(Checker& ck, const char* what, std::vector<uint8_t>& state, uint32_t root, Visitor& v) {
  // The caller must have checked that root lies in the array. A root finished by an earlier walk
  // needs no second one.
  if (state[root] == NODE_DONE) return true;
  if (!v.enter(root)) return false;
  struct Frame {
    uint32_t node;
    uint32_t next;
  };
  // An explicit stack and not recursion: the depth limit is applied only in finish, after the
  // descent, so a very deep tree could otherwise exhaust the call stack before it is refused.
  std::vector<Frame> stack;
  state[root] = NODE_ON_PATH;
  stack.push_back({root, 0});
  while (!stack.empty()) {
    const uint32_t node = stack.back().node;
    const uint32_t next = stack.back().next;
    if (next < v.degree(node)) {
      // The position is advanced before push_back, which may move the frames; for the same reason
      // node and next are copies and no reference to the frame is kept.
      stack.back().next = next + 1;
      const uint32_t c = v.child(node, next);
      // A child already done is passed over, because its stored result is final. One still on the
      // path leads back to itself, as a brush tree node with a child offset of 0 would.
      if (state[c] == NODE_ON_PATH) return ck.fail("%s: node %u is its own descendant", what, c);
      if (state[c] == NODE_NEW) {
        // enter has to come before the push: degree and child read the node's fields without
        // checks of their own, and the indices they return go straight into state.
        if (!v.enter(c)) return false;
        state[c] = NODE_ON_PATH;
        stack.push_back({c, 0});
      }
      continue;
    }
    // Reached once the children are done, so finish can read their stored results.
    if (!v.finish(node)) return false;
    state[node] = NODE_DONE;
    stack.pop_back();
  }
  return true;
}

// ---- one geometry ------------------------------------------------------------

class GeometryCheck {
 public:
  GeometryCheck(Checker& ck, const CollisionGeometry* g) : ck_(ck), g_(g) {}

  // Has to succeed before checkLeaf is called: it proves the arrays that the tree walks follow and
  // sizes the state and depth arrays that they index.
  bool checkArrays() {
    const CollisionGeometry& g = *g_;
    // brushBounds and brushContents run parallel to brushes and are checked with brushCount. The
    // triangle index count is formed in 64 bits: 1431655766 triangles times 3 would wrap to 2 in
    // 32 bits.
    if (!checkArray<STORED_ALIGN_4>(ck_, g.planes, g.planeCount, "planes") ||
        !checkArray<STORED_ALIGN_4>(ck_, g.materials, g.materialCount, "materials") ||
        !checkArray<STORED_ALIGN_4>(ck_, g.leafBrushNodes, g.leafBrushNodeCount, "brush tree nodes") ||
        !checkArray<STORED_ALIGN_INDEX>(ck_, g.leafBrushes, g.leafBrushCount, "leaf brushes") ||
        !checkArray<STORED_ALIGN_TREE>(ck_, g.aabbTrees, g.aabbTreeCount, "triangle tree nodes") ||
        !checkArray<STORED_ALIGN_4>(ck_, g.staticModelNodes, g.staticModelNodeCount, "static model tree nodes") ||
        !checkArray<STORED_ALIGN_4>(ck_, g.brushSides, g.brushSideCount, "brush sides") ||
        !checkArray<STORED_ALIGN_PLAIN>(ck_, g.brushEdges, g.brushEdgeCount, "brush edges") ||
        !checkArray<STORED_ALIGN_BRUSH>(ck_, g.brushes, g.brushCount, "brushes") ||
        !checkArray<STORED_ALIGN_BRUSH>(ck_, g.brushBounds, g.brushCount, "brush bounds") ||
        !checkArray<STORED_ALIGN_4>(ck_, g.brushContents, g.brushCount, "brush contents") ||
        !checkArray<STORED_ALIGN_4>(ck_, g.vertices, g.vertexCount, "vertices") ||
        !checkArray<STORED_ALIGN_INDEX>(ck_, g.triangleIndices, uint64_t(g.triangleCount) * 3, "triangles") ||
        !checkArray<STORED_ALIGN_PLAIN>(ck_, g.triangleEdgeWalkable, g.triangleCount ? 1 : 0, "walkable edge bits") ||
        !checkArray<STORED_ALIGN_4>(ck_, g.borders, g.borderCount, "borders") ||
        !checkArray<STORED_ALIGN_4>(ck_, g.partitions, g.partitionCount, "partitions") ||
        !checkArray<STORED_ALIGN_4>(ck_, g.staticModels, g.staticModelCount, "static models"))
      return false;
    // Coordinates the traces compute with must be numbers.
    for (uint32_t i = 0; i < g.planeCount; ++i)
      if (!finite(g.planes[i].normal, 3) || !std::isfinite(g.planes[i].dist)) return ck_.fail("plane %u is not finite", i);
    for (uint32_t i = 0; i < g.brushCount; ++i)
      if (!finite(reinterpret_cast<const float*>(&g.brushBounds[i]), 6)) return ck_.fail("brush %u bounds are not finite", i);
    for (uint32_t i = 0; i < g.vertexCount; ++i)
      if (!finite(g.vertices[i], 3)) return ck_.fail("vertex %u is not finite", i);
    for (uint32_t i = 0; i < g.borderCount; ++i)
      if (!finite(reinterpret_cast<const float*>(&g.borders[i]), 7)) return ck_.fail("border %u is not finite", i);
    // These marks live as long as the object, so a tree, brush or partition shared by several
    // leafs or models is checked once.
    brushNodeState_.assign(g.leafBrushNodeCount, NODE_NEW);
    brushNodeDepth_.assign(g.leafBrushNodeCount, 0);
    aabbState_.assign(g.aabbTreeCount, NODE_NEW);
    aabbDepth_.assign(g.aabbTreeCount, 0);
    aabbPeak_.assign(g.aabbTreeCount, 0);
    brushChecked_.assign(g.brushCount, 0);
    partitionChecked_.assign(g.partitionCount, 0);
    // The static model tree has a fixed root and can be walked now; brush and triangle trees wait
    // for the leafs that name their roots.
    return checkStaticModelTree();
  }

  // Nodes hold plane pointers, not indices; the index is computed only to prove that the pointer
  // lands on a record of the array.
  bool planeIndexOk(const CmPlane* plane) const {
    uint64_t i;
    return indexInArray(g_->planes, g_->planeCount, plane, &i);
  }

  bool checkLeaf(const CmLeaf& leaf, const char* whose, uint32_t index) {
    const CollisionGeometry& g = *g_;
    if (!finite(reinterpret_cast<const float*>(&leaf.bounds), 6)) return ck_.fail("%s %u: bounds are not finite", whose, index);
    if (uint64_t(leaf.firstAabbTree) + leaf.aabbTreeCount > g.aabbTreeCount)
      return ck_.fail("%s %u: triangle trees %u..%u beyond %u", whose, index, leaf.firstAabbTree,
                      leaf.firstAabbTree + leaf.aabbTreeCount, g.aabbTreeCount);
    for (uint32_t t = 0; t < leaf.aabbTreeCount; ++t) {
      const uint32_t root = leaf.firstAabbTree + t;
      // Only a root's material index is checked. If a walk came to read it from lower nodes, this
      // test would have to move into AabbVisitor::enter.
      if (g.aabbTrees[root].materialIndex >= g.materialCount)
        return ck_.fail("triangle tree %u: material %u beyond %u", root, g.aabbTrees[root].materialIndex,
                        g.materialCount);
      if (!checkAabbTree(root)) return false;
    }
    // Brush node 0 together with zero contents means that the leaf has no brush tree, so a
    // geometry without brush nodes can pass. Node 0 with contents is a real root and is walked.
    if (leaf.leafBrushNode != 0 || leaf.brushContents != 0) {
      if (leaf.leafBrushNode < 0 || uint32_t(leaf.leafBrushNode) >= g.leafBrushNodeCount)
        return ck_.fail("%s %u: brush tree %d beyond %u", whose, index, leaf.leafBrushNode, g.leafBrushNodeCount);
      if (!checkBrushTree(uint32_t(leaf.leafBrushNode))) return false;
    }
    return true;
  }

 private:
  // -- brush trees --
  struct BrushTreeVisitor {
    GeometryCheck& gc;
    bool enter(uint32_t n) {
      const CollisionGeometry& g = *gc.g_;
      const CmBrushTreeNode& node = g.leafBrushNodes[n];
      // The sign of brushCount picks the kind of node: above 0 a leaf with a brush list, 0 a split
      // with two children, below 0 a split with a third child right behind it. data is read as a
      // list or as a split accordingly.
      if (node.brushCount > 0) {
        if (!rangeInArray(g.leafBrushes, g.leafBrushCount, node.data.brushes, uint64_t(node.brushCount)))
          return gc.ck_.fail("brush tree node %u: brush list outside the leaf brushes", n);
        for (int32_t i = 0; i < node.brushCount; ++i)
          if (!gc.checkBrush(node.data.brushes[i])) return false;
        return true;
      }
      if (node.axis > 2) return gc.ck_.fail("brush tree node %u: axis %u", n, node.axis);
      if (node.brushCount < 0 && uint64_t(n) + 1 >= g.leafBrushNodeCount)
        return gc.ck_.fail("brush tree node %u: straddling leaf beyond the tree", n);
      // Offsets count from the node itself: node 5 with offsets 1 and 4 has children 6 and 9.
      for (int k = 0; k < 2; ++k)
        if (uint64_t(n) + node.data.split.childOffset[k] >= g.leafBrushNodeCount)
          return gc.ck_.fail("brush tree node %u: child %d beyond the tree", n, k);
      return true;
    }
    // Must agree with enter, which checks the range of the children that walkDag then follows: a
    // third one exists only when brushCount is negative.
    uint32_t degree(uint32_t n) const {
      const CmBrushTreeNode& node = gc.g_->leafBrushNodes[n];
      if (node.brushCount > 0) return 0;
      return node.brushCount < 0 ? 3 : 2;
    }
    uint32_t child(uint32_t n, uint32_t i) const {
      const CmBrushTreeNode& node = gc.g_->leafBrushNodes[n];
      if (i == 2) return n + 1;
      return n + node.data.split.childOffset[i];
    }
    bool finish(uint32_t n) {
      // A leaf gets depth 1 and a split one more than its deepest child: children of depth 3 and 5
      // give 6. The limit is tested before the value is cut to 16 bits.
      uint32_t depth = 0;
      for (uint32_t i = 0; i < degree(n); ++i) depth = std::max<uint32_t>(depth, gc.brushNodeDepth_[child(n, i)]);
      if (depth + 1 > uint32_t(CM_MAX_TREE_DEPTH))
        return gc.ck_.fail("brush tree deeper than %d", CM_MAX_TREE_DEPTH);
      gc.brushNodeDepth_[n] = uint16_t(depth + 1);
      return true;
    }
  };

  bool checkBrushTree(uint32_t root) {
    BrushTreeVisitor v{*this};
    return walkDag(ck_, "brush tree", brushNodeState_, root, v);
  }

  bool checkBrush(uint32_t b) {
    const CollisionGeometry& g = *g_;
    if (b >= g.brushCount) return ck_.fail("brush %u beyond %u", b, g.brushCount);
    // The mark is set before the brush has passed; that is enough, because a failure ends the
    // whole check and the mark is not relied on afterwards.
    if (brushChecked_[b]) return true;
    brushChecked_[b] = 1;
    const CmBrush& brush = g.brushes[b];
    if (!rangeInArray(g.brushSides, g.brushSideCount, brush.sides, brush.extraSideCount))
      return ck_.fail("brush %u: sides outside the side array", b);
    // These sides come on top of the axial faces, which name their materials in axialMaterial and
    // are checked below even when this list is empty.
    for (uint32_t s = 0; s < brush.extraSideCount; ++s) {
      const CmBrushSide& side = brush.sides[s];
      if (side.planeIndex >= g.planeCount) return ck_.fail("brush %u side %u: plane %u beyond %u", b, s, side.planeIndex, g.planeCount);
      if (side.materialIndex >= g.materialCount)
        return ck_.fail("brush %u side %u: material %u beyond %u", b, s, side.materialIndex, g.materialCount);
    }
    for (const auto& row : brush.axialMaterial)
      for (uint16_t m : row)
        if (m >= g.materialCount) return ck_.fail("brush %u: axial material %u beyond %u", b, m, g.materialCount);
    return true;
  }

  // -- triangle trees --
  struct AabbVisitor {
    GeometryCheck& gc;
    bool enter(uint32_t n) {
      const CollisionGeometry& g = *gc.g_;
      const CmTriangleTreeNode& node = g.aabbTrees[n];
      if (!finite(node.midPoint, 3) || !finite(node.halfSize, 3))
        return gc.ck_.fail("triangle tree node %u: bounds are not finite", n);
      // Without children the node is a leaf and firstChildOrPartition is a partition index;
      // otherwise the same field is the first of childCount consecutive nodes.
      if (node.childCount == 0) {
        const int32_t p = node.firstChildOrPartition;
        if (p < 0 || uint32_t(p) >= g.partitionCount)
          return gc.ck_.fail("triangle tree node %u: partition %d beyond %u", n, p, g.partitionCount);
        return gc.checkPartition(uint32_t(p));
      }
      if (node.firstChildOrPartition < 0 ||
          uint64_t(node.firstChildOrPartition) + node.childCount > g.aabbTreeCount)
        return gc.ck_.fail("triangle tree node %u: children beyond the tree", n);
      return true;
    }
    uint32_t degree(uint32_t n) const { return gc.g_->aabbTrees[n].childCount; }
    uint32_t child(uint32_t n, uint32_t i) const { return uint32_t(gc.g_->aabbTrees[n].firstChildOrPartition) + i; }
    bool finish(uint32_t n) {
      // The swept walk keeps the child ranges of a range's nodes pending and
      // takes the newest first: while it works through the j-th of the m
      // ranges a range pushed (counting from the first), j - 1 wait below.
      const CmTriangleTreeNode& node = gc.g_->aabbTrees[n];
      // Take a child A with peak 2, then a leaf, then a child B with peak 3: A counts 0 + 2 and B
      // counts 1 + 3, so the peak is 4. With B first it would be 3, so the order of the children
      // matters.
      uint32_t depth = 0, withChildren = 0, peak = 0;
      for (uint32_t i = 0; i < node.childCount; ++i) {
        const uint32_t c = child(n, i);
        depth = std::max(depth, gc.aabbDepth_[c]);
        if (gc.g_->aabbTrees[c].childCount) {
          peak = std::max(peak, withChildren + gc.aabbPeak_[c]);
          ++withChildren;
        }
      }
      // The ranges wait together before the first one is taken: four children that have only leafs
      // below them give 3 in the loop, yet 4 ranges are pushed at once.
      peak = std::max(peak, withChildren);
      if (depth + 1 > uint32_t(CM_MAX_TREE_DEPTH))
        return gc.ck_.fail("triangle tree deeper than %d", CM_MAX_TREE_DEPTH);
      if (peak + 1 > uint32_t(CM_AABB_STACK_SIZE))
        return gc.ck_.fail("triangle tree needs more than %d pending ranges", CM_AABB_STACK_SIZE);
      gc.aabbDepth_[n] = depth + 1;
      gc.aabbPeak_[n] = peak;
      return true;
    }
  };

  bool checkAabbTree(uint32_t root) {
    AabbVisitor v{*this};
    return walkDag(ck_, "triangle tree", aabbState_, root, v);
  }

  bool checkPartition(uint32_t p) {
    if (partitionChecked_[p]) return true;
    partitionChecked_[p] = 1;
    const CollisionGeometry& g = *g_;
    const CmTrianglePartition& part = g.partitions[p];
    if (uint64_t(part.firstTriangle) + part.triangleCount > g.triangleCount)
      return ck_.fail("partition %u: triangles beyond %u", p, g.triangleCount);
    // Triangle indices are 16 bits wide and count from the start of the partition's vertex bank:
    // index 7 in bank 2 is vertex 2 * PARTITION_VERTEX_BANK_SIZE + 7, and that sum has to stay
    // below vertexCount.
    const uint64_t base = uint64_t(part.vertexBank) * PARTITION_VERTEX_BANK_SIZE;
    for (uint32_t t = 0; t < part.triangleCount; ++t) {
      const uint16_t* idx = &g.triangleIndices[3 * (uint64_t(part.firstTriangle) + t)];
      for (int k = 0; k < 3; ++k)
        if (base + idx[k] >= g.vertexCount)
          return ck_.fail("partition %u: triangle %u vertex beyond %u", p, part.firstTriangle + t, g.vertexCount);
    }
    if (!rangeInArray(g.borders, g.borderCount, part.borders, part.borderCount))
      return ck_.fail("partition %u: borders outside the border array", p);
    return true;
  }

  // -- static-model tree --
  struct StaticModelVisitor {
    GeometryCheck& gc;
    bool enter(uint32_t n) {
      const CollisionGeometry& g = *gc.g_;
      const CmStaticModelTreeNode& node = g.staticModelNodes[n];
      const uint32_t split = g.staticModelTreeSplit;
      if (!finite(reinterpret_cast<const float*>(&node.bounds), 6))
        return gc.ck_.fail("static model tree node %u: bounds are not finite", n);
      // firstChild covers two index spaces divided at split. With a split of 100, firstChild 104
      // and 3 children mean tree nodes 4 to 6, while firstChild 40 means static models 40 to 42.
      if (node.firstChild >= split) {
        if (uint64_t(node.firstChild - split) + node.childCount > g.staticModelNodeCount)
          return gc.ck_.fail("static model tree node %u: children beyond the tree", n);
        return true;
      }
      if (uint64_t(node.firstChild) + node.childCount > g.staticModelCount)
        return gc.ck_.fail("static model tree node %u: models beyond %u", n, g.staticModelCount);
      for (uint32_t k = 0; k < node.childCount; ++k)
        if (!gc.checkStaticModel(node.firstChild + k)) return false;
      return true;
    }
    // Static models listed by a node are not tree nodes, so such a node has degree 0; enter has
    // already checked its models.
    uint32_t degree(uint32_t n) const {
      const CmStaticModelTreeNode& node = gc.g_->staticModelNodes[n];
      return node.firstChild >= gc.g_->staticModelTreeSplit ? node.childCount : 0;
    }
    uint32_t child(uint32_t n, uint32_t i) const {
      return uint32_t(gc.g_->staticModelNodes[n].firstChild - gc.g_->staticModelTreeSplit) + i;
    }
    bool finish(uint32_t n) {
      uint32_t depth = 0;
      for (uint32_t i = 0; i < degree(n); ++i) depth = std::max(depth, gc.smodelDepth_[child(n, i)]);
      if (depth + 1 > uint32_t(CM_MAX_TREE_DEPTH))
        return gc.ck_.fail("static model tree deeper than %d", CM_MAX_TREE_DEPTH);
      gc.smodelDepth_[n] = depth + 1;
      return true;
    }
  };

  // An instance the static-model walk reaches: its model is traced, its
  // placement and bounds are computed with.
  bool checkStaticModel(uint32_t i) {
    const CmStaticModel& instance = g_->staticModels[i];
    if (!instance.model) return ck_.fail("static model %u has no model", i);
    if (!finite(instance.origin, 3) || !finite(&instance.axis[0][0], 9) ||
        !finite(reinterpret_cast<const float*>(&instance.bounds), 6))
      return ck_.fail("static model %u: placement or bounds are not finite", i);
    return true;
  }

  bool checkStaticModelTree() {
    // The root is node 0, and the state is local because no other root shares it. Static models
    // are checked where this tree reaches them, so without nodes none is looked at.
    if (g_->staticModelNodeCount == 0) return true;
    std::vector<uint8_t> state(g_->staticModelNodeCount, NODE_NEW);
    smodelDepth_.assign(g_->staticModelNodeCount, 0);
    StaticModelVisitor v{*this};
    return walkDag(ck_, "static model tree", state, 0, v);
  }

  Checker& ck_;
  const CollisionGeometry* g_;
  std::vector<uint8_t> brushNodeState_;
  std::vector<uint16_t> brushNodeDepth_;
  std::vector<uint8_t> aabbState_;
  std::vector<uint32_t> aabbDepth_;
  // For a finished node, the most child ranges that can wait at once while its subtree is swept.
  std::vector<uint32_t> aabbPeak_;
  std::vector<uint8_t> brushChecked_;
  std::vector<uint8_t> partitionChecked_;
  std::vector<uint32_t> smodelDepth_;
};

// ---- the world tree ------------------------------------------------------------

struct BspVisitor {
  Checker& ck;
  const CollisionMap& map;
  GeometryCheck& world;
  std::vector<uint16_t> depth;
  std::vector<uint8_t> leafChecked;

  bool enter(uint32_t n) {
    const CmNode& node = map.nodes[n];
    if (!world.planeIndexOk(node.plane)) return ck.fail("node %u: plane outside the plane array", n);
    for (int k = 0; k < 2; ++k) {
      // A child of 0 or more is a node, and a negative one holds a leaf as its complement: -1 is
      // leaf 0 and -6 is leaf 5.
      const int32_t c = node.children[k];
      if (c >= 0) {
        if (uint32_t(c) >= map.nodeCount) return ck.fail("node %u: child %d beyond %u", n, c, map.nodeCount);
        continue;
      }
      const uint32_t leaf = uint32_t(~c);
      if (leaf >= map.leafCount) return ck.fail("node %u: leaf %u beyond %u", n, leaf, map.leafCount);
      // Several nodes may lead to the same leaf, and checking it walks its brush and triangle
      // trees, so it is done once.
      if (!leafChecked[leaf]) {
        leafChecked[leaf] = 1;
        if (!world.checkLeaf(map.leafs[leaf], "leaf", leaf)) return false;
      }
    }
    return true;
  }
  uint32_t degree(uint32_t n) const {
    return (map.nodes[n].children[0] >= 0 ? 1u : 0u) + (map.nodes[n].children[1] >= 0 ? 1u : 0u);
  }
  uint32_t child(uint32_t n, uint32_t i) const {
    const CmNode& node = map.nodes[n];
    // i counts node children only, as degree does: when children[0] is a leaf, i = 0 already means
    // children[1]. Leafs were dealt with in enter.
    if (i == 0 && node.children[0] >= 0) return uint32_t(node.children[0]);
    return uint32_t(node.children[1]);
  }
  bool finish(uint32_t n) {
    uint32_t d = 0;
    for (uint32_t i = 0; i < degree(n); ++i) d = std::max<uint32_t>(d, depth[child(n, i)]);
    if (d + 1 > uint32_t(CM_MAX_TREE_DEPTH)) return ck.fail("world tree deeper than %d", CM_MAX_TREE_DEPTH);
    depth[n] = uint16_t(d + 1);
    return true;
  }
};

bool checkTriggerSet(Checker& ck, const CmTriggerSet& set, const char* what) {
  if (!checkArray<STORED_ALIGN_4>(ck, set.models, set.modelCount, what) ||
      !checkArray<STORED_ALIGN_4>(ck, set.hulls, set.hullCount, what) ||
      !checkArray<STORED_ALIGN_4>(ck, set.slabs, set.slabCount, what))
    return false;
  // Trigger models are fetched directly by index and not through a tree, so the whole list is
  // checked.
  for (uint32_t m = 0; m < set.modelCount; ++m) {
    const CmTriggerModel& model = set.models[m];
    if (uint32_t(model.firstHull) + model.hullCount > set.hullCount)
      return ck.fail("%s: trigger model %u hulls beyond %u", what, m, set.hullCount);
    for (uint32_t h = 0; h < model.hullCount; ++h) {
      const CmTriggerHull& hull = set.hulls[model.firstHull + h];
      if (uint32_t(hull.firstSlab) + hull.slabCount > set.slabCount)
        return ck.fail("%s: trigger hull %u slabs beyond %u", what, model.firstHull + h, set.slabCount);
    }
  }
  // The containment tests compute with every hull and slab a model names.
  for (uint32_t h = 0; h < set.hullCount; ++h)
    if (!finite(reinterpret_cast<const float*>(&set.hulls[h].bounds), 6))
      return ck.fail("%s: trigger hull %u bounds are not finite", what, h);
  static_assert(sizeof(CmTriggerBand) == 5 * sizeof(float));
  for (uint32_t k = 0; k < set.slabCount; ++k)
    if (!finite(reinterpret_cast<const float*>(&set.slabs[k]), 5))
      return ck.fail("%s: trigger slab %u is not finite", what, k);
  return true;
}

// A model's geometry: the world's (any of the pointers the world's block is
// known by) or a block of its own, checked once per distinct block.
struct GeometryCache {
  Checker& ck;
  // Several pointers may lead to the same check. The world's check is listed here but not in
  // owned, because the caller keeps it on its own stack.
  std::vector<std::pair<const CollisionGeometry*, GeometryCheck*>> known;
  std::vector<GeometryCheck*> owned;
  // Since the destructor deletes the checks, a copy of the cache would delete them twice; hand it
  // on by reference.
  ~GeometryCache() {
    for (GeometryCheck* g : owned) delete g;
  }
  GeometryCheck* get(const CollisionGeometry* g) {
    for (const auto& k : known)
      if (k.first == g) return k.second;
    if (!alignedRecord(g)) {
      ck.fail("model geometry misaligned");
      return nullptr;
    }
    GeometryCheck* check = new GeometryCheck(ck, g);
    // Owned from the start, so that the destructor frees it when checkArrays fails; entered in
    // known only after it has passed, so a later lookup finds its state arrays sized.
    owned.push_back(check);
    if (!check->checkArrays()) return nullptr;
    known.push_back({g, check});
    return check;
  }
};

bool checkModels(Checker& ck, GeometryCache& cache, const CModel* models, uint32_t first, uint32_t count) {
  for (uint32_t i = first; i < count; ++i) {
    const CModel& model = models[i];
    if (!finite(reinterpret_cast<const float*>(&model.bounds), 6)) return ck.fail("model %u bounds are not finite", i);
    if (!model.geometry) return ck.fail("model %u has no collision geometry", i);
    // A null result has already recorded its reason. Models that name the same block get the same
    // GeometryCheck and share its marks.
    GeometryCheck* g = cache.get(model.geometry);
    if (!g || !g->checkLeaf(model.leaf, "model", i)) return false;
  }
  return true;
}

}  // namespace

// The order is needed: the map's own arrays first, then the world geometry, whose check sizes the
// state used by the tree walk and by models on the world's block, then entities and triggers. It
// stops at the first failure and leaves the reason in why.
bool CM_CheckCollisionMap(const CollisionMap* map, const CollisionGeometry* const* worldAliases, int32_t aliasCount,
                          char* why, size_t whySize) {
  Checker ck(why, whySize);
  if (!map) return ck.fail("no collision map");
  if (!alignedRecord(map)) return ck.fail("collision map misaligned");
  if (!checkArray<STORED_ALIGN_4>(ck, map->nodes, map->nodeCount, "nodes") ||
      !checkArray<STORED_ALIGN_4>(ck, map->leafs, map->leafCount, "leafs") ||
      !checkArray<STORED_ALIGN_4>(ck, map->models, map->modelCount, "models") ||
      !checkArray<STORED_ALIGN_4>(ck, map->areas, map->areaCount, "areas") ||
      !checkArray<STORED_ALIGN_4>(ck, map->reservedEntityNames, map->reservedEntityNameCount, "reserved entity names") ||
      !checkArray<STORED_ALIGN_4>(ck, reinterpret_cast<const CollisionVolumeRecord*>(map->volumes), map->volumeCount,
                                  "volume records"))
    return false;
  // The effects start the map at record 0's exposure.
  if (map->volumeCount) {
    // Copied out of the raw volume bytes; of the records' contents only this field of record 0 is
    // tested.
    float exposure;
    std::memcpy(&exposure, map->volumes + offsetof(CollisionVolumeRecord, mapExposure), sizeof(exposure));
    if (!std::isfinite(exposure)) return ck.fail("volume record 0: the exposure is not finite");
  }

  GeometryCheck world(ck, &map->world);
  if (!world.checkArrays()) return false;
  GeometryCache cache{ck, {}, {}};
  // The world goes in with its arrays already checked, so models on its block reuse its marks. It
  // is declared before the cache and therefore outlives it.
  cache.known.push_back({&map->world, &world});
  for (int32_t i = 0; i < aliasCount; ++i)
    if (worldAliases[i]) cache.known.push_back({worldAliases[i], &world});

  // World leafs are reached only from this walk, so a map without nodes has its leafs left
  // unchecked.
  if (map->nodeCount) {
    BspVisitor v{ck, *map, world, std::vector<uint16_t>(map->nodeCount, 0), std::vector<uint8_t>(map->leafCount, 0)};
    std::vector<uint8_t> state(map->nodeCount, NODE_NEW);
    if (!walkDag(ck, "world tree", state, 0, v)) return false;
  }
  // Model 0 is the world: traces walk the world tree, never its leaf; its
  // bounds are the entity sectors' world.
  if (map->modelCount && !finite(reinterpret_cast<const float*>(&map->models[0].bounds), 6))
    return ck.fail("model 0 bounds are not finite");
  if (!checkModels(ck, cache, map->models, 1, map->modelCount)) return false;

  if (map->mapEnts) {
    if (!alignedRecord(map->mapEnts)) return ck.fail("map entities misaligned");
    if (map->mapEnts->entityStringLength < 0) return ck.fail("map entities: negative text length");
    if (map->mapEnts->entityStringLength > 0 && !map->mapEnts->entityString)
      return ck.fail("map entities: text length and no text");
    if (!checkTriggerSet(ck, map->mapEnts->triggers, "map triggers")) return false;
  }
  if (!checkTriggerSet(ck, map->areaTriggers, "area triggers")) return false;
  // An area names a model of the area trigger set; the map entities' trigger models have a
  // separate numbering.
  for (uint32_t a = 0; a < map->areaCount; ++a)
    if (map->areas[a].triggerModel >= map->areaTriggers.modelCount)
      return ck.fail("area %u: trigger model %u beyond %u", a, map->areas[a].triggerModel, map->areaTriggers.modelCount);
  // The failures above have already returned; the flag catches a fail whose false result was not
  // passed on.
  return !ck.failed();
}

bool CM_CheckAddonMapEnts(const AddonMapEnts* addon, uint32_t mapModelCount, char* why, size_t whySize) {
  Checker ck(why, whySize);
  if (!addon) return ck.fail("no addon map entities");
  if (!alignedRecord(addon)) return ck.fail("addon map entities misaligned");
  if (addon->entityStringLength < 0) return ck.fail("addon entities: negative text length");
  if (addon->entityStringLength > 0 && !addon->entityString) return ck.fail("addon entities: text length and no text");
  if (!checkTriggerSet(ck, addon->triggers, "addon triggers")) return false;
  if (addon->modelCount == 0) return true;
  // Addon models continue the map's numbering, and entries below mapModelCount are not checked.
  // With 30 map models, an addon count of 34 has 30 to 33 checked, 30 has none checked and 29 is
  // refused. A count of 0 means no models and has already passed.
  if (addon->modelCount < mapModelCount)
    return ck.fail("addon entities: %u models leave no room for the map's %u", addon->modelCount, mapModelCount);
  if (!checkArray<STORED_ALIGN_4>(ck, addon->models, addon->modelCount, "addon models")) return false;
  // The world is not entered in this cache, so an addon model on the world's block has that block
  // checked like one of its own.
  GeometryCache cache{ck, {}, {}};
  return checkModels(ck, cache, addon->models, mapModelCount, addon->modelCount);
}
