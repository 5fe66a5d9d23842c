// Dynamic bounding-volume tree.
#include "physics/library/qv_dynamic_tree.h"

#include <cstring>

#include "physics/library/qv_aabb.h"
#include "physics/library/qv_diag.h"
#include "physics/library/qv_memory.h"

namespace {

// Keeps boxes in a binary tree so that overlap and ray queries can skip whole branches. Nodes live
// in one growable array and refer to each other by index; unused ones form a free list threaded
// through their parent field. A proxy is a leaf whose id is its index, which growth and
// rebalancing leave unchanged. Inserting a leaf adds one internal node and removing it frees one,
// unless the leaf is the sole root, and the path above is then rebalanced by height. Rebalance
// works separately, reducing surface area a few nodes at a time.
constexpr int32_t NUL = QV_TREE_NULL;

int32_t maxOf(int32_t a, int32_t b) { return a > b ? a : b; }

qvTreeNode* allocNodes(int32_t capacity) {
  auto* nodes = static_cast<qvTreeNode*>(qvAlloc(capacity * static_cast<int32_t>(sizeof(qvTreeNode)), QV_ALIGNMENT));
  std::memset(static_cast<void*>(nodes), 0, sizeof(qvTreeNode) * static_cast<size_t>(capacity));
  return nodes;
}

// Links nodes [first, capacity) into the free list in index order.
void linkFree(qvDynamicTree* tree, int32_t first) {
  // While a node is free, its parent field holds the next free index. With first 2 and capacity 4,
  // node 2 links to 3 and node 3 ends the list. A capacity of 0 skips the loop, so a null array is
  // not touched.
  for (int32_t i = first; i < tree->capacity; ++i) {
    qvTreeNode& n = tree->nodes[i];
    n.parent = i + 1 < tree->capacity ? i + 1 : NUL;
    n.child1 = n.child2 = QV_TREE_FREE_CHILD;
    n.height = -1;
    n.userData = 0;
  }
}

bool isLeafInRange(const qvDynamicTree* tree, int32_t id) {
  return id >= 0 && id < tree->capacity && qvTreeNode_IsLeaf(tree->nodes[id]);
}

void replaceChild(qvDynamicTree* tree, int32_t parent, int32_t oldChild, int32_t newChild) {
  // A node without a parent is the root, so the tree's root index is the link to change. The new
  // child's own parent field is left to the caller.
  if (parent == NUL) {
    tree->root = newChild;
    return;
  }
  qvTreeNode& p = tree->nodes[parent];
  if (p.child1 == oldChild)
    p.child1 = newChild;
  else
    p.child2 = newChild;
}

// Height and box of an internal node from its children.
void refit(qvDynamicTree* tree, int32_t index) {
  qvTreeNode* nodes = tree->nodes;
  qvTreeNode& n = nodes[index];
  n.height = 1 + maxOf(nodes[n.child1].height, nodes[n.child2].height);
  n.box = qvAABB_Union(nodes[n.child1].box, nodes[n.child2].box);
}

// Balances and refits every node from index up to the root.
void balanceUpwards(qvDynamicTree* tree, int32_t index) {
  while (index != NUL) {
    // Balance may lift a child into this place, so the walk goes on from the index it returns.
    // Continuing from the old index would visit the risen node twice.
    index = qvDynamicTree_Balance(tree, index);
    refit(tree, index);
    index = tree->nodes[index].parent;
  }
}

// Refits (without balancing) every node from index up to the root.
void refitUpwards(qvDynamicTree* tree, int32_t index) {
  while (index != NUL) {
    refit(tree, index);
    index = tree->nodes[index].parent;
  }
}

// Grows the box by the margin on each side, so small movements stay inside it: with a margin of
// 0.1, an extent of 1 to 2 becomes 0.9 to 2.1.
qvAABB fatten(const qvAABB& box) {
  const qvVec m = qvVec_Splat(QV_TREE_MARGIN);
  return {qvVec_Sub(box.lower, m), qvVec_Add(box.upper, m)};
}

// One side of a rotation about A: child `up` of A (with children upA and
// upB) rises into A's place; A keeps `stay` and takes the lower of up's two
// children, up keeps the other. upIsChild2 says which child of A rises.
int32_t rotateUp(qvDynamicTree* tree, int32_t a, bool upIsChild2) {
  qvTreeNode* nodes = tree->nodes;
  qvTreeNode& A = nodes[a];
  const int32_t up = upIsChild2 ? A.child2 : A.child1;
  const int32_t stay = upIsChild2 ? A.child1 : A.child2;
  qvTreeNode& U = nodes[up];
  // Both grandchildren are read first because the next step overwrites U.child1 with A.
  const int32_t f = U.child1, g = U.child2;

  U.child1 = a;
  U.parent = A.parent;
  A.parent = up;
  replaceChild(tree, U.parent, a, up);

  // The lower of the two grandchildren goes down to A (the first on equal
  // heights); the other stays with the risen node.
  const bool firstGoesDown = nodes[f].height <= nodes[g].height;
  const int32_t down = firstGoesDown ? f : g;
  const int32_t keep = firstGoesDown ? g : f;
  U.child2 = keep;
  if (upIsChild2)
    A.child2 = down;
  else
    A.child1 = down;
  nodes[down].parent = a;
  // A now lies below U, so its box and height must be finished before U's. With stay at height 0
  // and grandchildren at 0 and 1, A ends at height 1 and U at 2, where A stood at 3 before.
  A.box = qvAABB_Union(nodes[stay].box, nodes[down].box);
  U.box = qvAABB_Union(A.box, nodes[keep].box);
  A.height = 1 + maxOf(nodes[stay].height, nodes[down].height);
  U.height = 1 + maxOf(A.height, nodes[keep].height);
  return up;
}

}  // namespace

// ---- life -------------------------------------------------------------------

void qvDynamicTree_Init(qvDynamicTree* tree, int32_t capacity) {
  tree->capacity = capacity > 0 ? capacity : 0;
  tree->nodes = tree->capacity > 0 ? allocNodes(tree->capacity) : nullptr;
  linkFree(tree, 0);
  tree->nodeCount = 0;
  tree->freeList = tree->capacity > 0 ? 0 : NUL;
  tree->root = NUL;
  tree->proxyCount = 0;
  tree->rebalanceCursor = 0;
  tree->highWater = 0;
}

// Leaves the same state as Init with capacity 0, so the tree can be used again and the next
// allocation grows a new array. Ids handed out earlier become meaningless.
void qvDynamicTree_Free(qvDynamicTree* tree) {
  qvFree(tree->nodes);
  tree->nodes = nullptr;
  tree->capacity = 0;
  tree->nodeCount = 0;
  tree->freeList = NUL;
  tree->root = NUL;
  tree->proxyCount = 0;
  tree->rebalanceCursor = 0;
  tree->highWater = 0;
}

// ---- nodes ------------------------------------------------------------------

int32_t qvDynamicTree_AllocateNode(qvDynamicTree* tree) {
  if (tree->freeList == NUL) {
    // An empty free list means every slot is in use, so nodeCount equals the capacity and the copy
    // covers the whole old array. Growing from 4 to 8 links nodes 4 to 7 as the new free list.
    // Pointers and references into the old array are invalid afterwards.
    const int32_t capacity = tree->capacity > 0 ? tree->capacity * 2 : QV_TREE_MIN_GROWTH;
    qvTreeNode* grown = allocNodes(capacity);
    if (tree->nodeCount > 0)
      std::memcpy(static_cast<void*>(grown), tree->nodes, sizeof(qvTreeNode) * static_cast<size_t>(tree->nodeCount));
    qvFree(tree->nodes);
    tree->nodes = grown;
    tree->capacity = capacity;
    linkFree(tree, tree->nodeCount);
    tree->freeList = tree->nodeCount;
  }
  const int32_t id = tree->freeList;
  qvTreeNode& n = tree->nodes[id];
  tree->freeList = n.parent;
  n.parent = NUL;
  n.child1 = n.child2 = NUL;
  n.height = 0;
  n.userData = 0;
  ++tree->nodeCount;
  tree->highWater = maxOf(tree->highWater, id);
  return id;
}

void qvDynamicTree_FreeNode(qvDynamicTree* tree, int32_t id) {
  if (id < 0 || id >= tree->capacity || tree->nodeCount <= 0) return;
  qvTreeNode& n = tree->nodes[id];
  n.parent = tree->freeList;
  n.child1 = n.child2 = QV_TREE_FREE_CHILD;
  n.height = -1;
  --tree->nodeCount;
  tree->freeList = id;
  // highWater bounds the cursor of Rebalance. When the topmost node goes, the scan passes over
  // free slots to the next used one: if 7 is freed while 5 and 6 are already free, it drops to 4.
  // An empty array gives 0.
  if (tree->highWater == id) {
    int32_t h = id - 1;
    while (h >= 0 && tree->nodes[h].height == -1) --h;
    tree->highWater = h >= 0 ? h : 0;
  }
}

// ---- insertion and removal --------------------------------------------------

void qvDynamicTree_InsertLeaf(qvDynamicTree* tree, int32_t leaf) {
  if (!isLeafInRange(tree, leaf)) return;
  qvTreeNode* nodes = tree->nodes;
  if (tree->root == NUL) {
    tree->root = leaf;
    nodes[leaf].parent = NUL;
    return;
  }

  // Descend to the sibling along the cheaper child.
  const qvAABB leafBox = nodes[leaf].box;
  int32_t index = tree->root;
  while (!qvTreeNode_IsLeaf(nodes[index])) {
    const qvTreeNode& n = nodes[index];
    const float area = qvAABB_SurfaceArea(n.box);
    const float combined = qvAABB_SurfaceArea(qvAABB_Union(n.box, leafBox));
    // cost is the price of stopping here and pairing the leaf with this whole subtree. Going down
    // instead enlarges this node, which is the inheritance charged to both children. If the area
    // is 10 and the union 12, stopping costs 24 and descending starts at 4. A leaf child adds its
    // full merged area, an internal child just its growth. Equal child costs go to child2.
    const float cost = 2.0f * combined;
    const float inheritance = 2.0f * (combined - area);
    auto childCost = [&](int32_t c) {
      const qvTreeNode& child = nodes[c];
      const float merged = qvAABB_SurfaceArea(qvAABB_Union(child.box, leafBox));
      if (qvTreeNode_IsLeaf(child)) return merged + inheritance;
      return merged - qvAABB_SurfaceArea(child.box) + inheritance;
    };
    const float cost1 = childCost(n.child1);
    const float cost2 = childCost(n.child2);
    if (cost < cost1 && cost < cost2) break;
    index = cost1 < cost2 ? n.child1 : n.child2;
  }

  const int32_t sibling = index;
  const int32_t oldParent = nodes[sibling].parent;
  const int32_t newParent = qvDynamicTree_AllocateNode(tree);
  nodes = tree->nodes;  // the array may have moved
  qvTreeNode& p = nodes[newParent];
  p.parent = oldParent;
  p.userData = 0;
  p.box = qvAABB_Union(nodes[sibling].box, leafBox);
  p.height = nodes[sibling].height + 1;
  replaceChild(tree, oldParent, sibling, newParent);
  p.child1 = sibling;
  p.child2 = leaf;
  nodes[sibling].parent = newParent;
  nodes[leaf].parent = newParent;

  balanceUpwards(tree, newParent);
}

// Unlinks the leaf and lets its sibling take the parent's place, so the parent node is freed. The
// leaf's own node stays allocated: the caller either frees it or inserts it again. When the parent
// was the root, the sibling's subtree is unchanged and needs no refit.
void qvDynamicTree_RemoveLeaf(qvDynamicTree* tree, int32_t leaf) {
  if (!isLeafInRange(tree, leaf)) return;
  qvTreeNode* nodes = tree->nodes;
  if (leaf == tree->root) {
    tree->root = NUL;
    return;
  }
  const int32_t parent = nodes[leaf].parent;
  const int32_t grandParent = nodes[parent].parent;
  const int32_t sibling = nodes[parent].child1 == leaf ? nodes[parent].child2 : nodes[parent].child1;
  if (grandParent != NUL) {
    replaceChild(tree, grandParent, parent, sibling);
    nodes[sibling].parent = grandParent;
    qvDynamicTree_FreeNode(tree, parent);
    balanceUpwards(tree, grandParent);
  } else {
    tree->root = sibling;
    nodes[sibling].parent = NUL;
    qvDynamicTree_FreeNode(tree, parent);
  }
}

int32_t qvDynamicTree_Balance(qvDynamicTree* tree, int32_t a) {
  const qvTreeNode& A = tree->nodes[a];
  if (qvTreeNode_IsLeaf(A) || A.height < 2) return a;
  // A difference of 1 is tolerated. Beyond that the taller child has height 2 or more, so it is
  // internal and has the two children that rotateUp needs.
  const int32_t balance = tree->nodes[A.child2].height - tree->nodes[A.child1].height;
  if (balance > 1) return rotateUp(tree, a, true);
  if (balance < -1) return rotateUp(tree, a, false);
  return a;
}

void qvDynamicTree_Rotate(qvDynamicTree* tree, int32_t x) {
  if (x < 0 || x >= tree->capacity) return;
  qvTreeNode* nodes = tree->nodes;
  const qvTreeNode& X = nodes[x];
  if (qvTreeNode_IsLeaf(X) || X.height < 2) return;
  const int32_t b = X.child1, c = X.child2;
  qvTreeNode& B = nodes[b];
  qvTreeNode& C = nodes[c];
  if (qvTreeNode_IsLeaf(B) || qvTreeNode_IsLeaf(C)) return;
  const int32_t b1 = B.child1, b2 = B.child2, c1 = C.child1, c2 = C.child2;
  // B's and C's boxes are the unions of their child pairs, so the sum of their areas measures a
  // pairing. X encloses the same four grandchildren in each case, so its own box does not count.
  // If the current sum is 20 and the swaps give 16 and 18, the first is taken; a swap that only
  // equals the current sum is not made.
  auto sa = [&](int32_t i, int32_t j) { return qvAABB_SurfaceArea(qvAABB_Union(nodes[i].box, nodes[j].box)); };
  const float current = sa(b1, b2) + sa(c1, c2);
  const float swap2 = sa(b1, c2) + sa(b2, c1);  // exchange B2 and C2
  const float swap1 = sa(b1, c1) + sa(b2, c2);  // exchange B2 and C1
  if (current <= swap2 && current <= swap1) return;

  if (swap2 <= swap1) {
    B.child2 = c2;
    C.child2 = b2;
    nodes[c2].parent = b;
    nodes[b2].parent = c;
  } else {
    B.child2 = c1;
    C.child1 = b2;
    nodes[c1].parent = b;
    nodes[b2].parent = c;
  }
  // B and C come first, since X is computed from them. The walk then continues to the root because
  // the exchange can change heights even though X encloses the same boxes.
  refit(tree, b);
  refit(tree, c);
  refitUpwards(tree, x);
}

// ---- proxies ----------------------------------------------------------------

int32_t qvDynamicTree_CreateProxy(qvDynamicTree* tree, const qvAABB& box, uint64_t userData) {
  // An invalid box is turned away before a node is taken, so a NUL result leaves the tree
  // unchanged.
  if (!qvAABB_IsValid(box)) return NUL;
  const int32_t id = qvDynamicTree_AllocateNode(tree);
  qvTreeNode& n = tree->nodes[id];
  n.box = fatten(box);
  n.userData = userData;
  n.height = 0;
  qvDynamicTree_InsertLeaf(tree, id);
  ++tree->proxyCount;
  return id;
}

void qvDynamicTree_DestroyProxy(qvDynamicTree* tree, int32_t id) {
  if (!isLeafInRange(tree, id)) return;
  qvDynamicTree_RemoveLeaf(tree, id);
  qvDynamicTree_FreeNode(tree, id);
  --tree->proxyCount;
}

// Returns true only when the leaf was reinserted; false covers a rejected box or id as well as a
// box still inside the stored one. A shrinking box therefore keeps its old, larger bounds. The id
// survives the move, and the array does not grow, because removal frees the parent node that
// insertion then takes.
bool qvDynamicTree_MoveProxy(qvDynamicTree* tree, int32_t id, const qvAABB& box) {
  if (!qvAABB_IsValid(box) || !isLeafInRange(tree, id)) return false;
  if (qvAABB_Contains(tree->nodes[id].box, box)) return false;
  qvDynamicTree_RemoveLeaf(tree, id);
  tree->nodes[id].box = fatten(box);
  qvDynamicTree_InsertLeaf(tree, id);
  return true;
}

void qvDynamicTree_SetProxyBox(qvDynamicTree* tree, int32_t id, const qvAABB& box) {
  // A stale or foreign id must not unlink whatever node sits at that index.
  if (!isLeafInRange(tree, id)) return;
  qvTreeNode& n = tree->nodes[id];
  // Here the box is stored without a margin. If it shrinks within the old one, the ancestors still
  // enclose it and can stay as they are; otherwise the leaf is reinserted so that they are
  // refitted.
  if (qvAABB_Contains(n.box, box)) {
    n.box = box;
    return;
  }
  qvDynamicTree_RemoveLeaf(tree, id);
  tree->nodes[id].box = box;
  qvDynamicTree_InsertLeaf(tree, id);
}

void qvDynamicTree_SetUserData(qvDynamicTree* tree, int32_t id, uint64_t value) {
  if (id >= 0 && id < tree->capacity) tree->nodes[id].userData = value;
}

qvAABB qvDynamicTree_GetFatBox(const qvDynamicTree* tree, int32_t id) {
  if (id < 0 || id >= tree->capacity) return {qvVec_Zero(), qvVec_Zero()};
  return tree->nodes[id].box;
}

uint64_t qvDynamicTree_GetUserData(const qvDynamicTree* tree, int32_t id) {
  if (id < 0 || id >= tree->capacity) return 0;
  return tree->nodes[id].userData;
}

// ---- incremental optimisation -----------------------------------------------

void qvDynamicTree_Rebalance(qvDynamicTree* tree, int32_t iterations) {
  if (tree->root == NUL || iterations <= 0) return;
  auto wrap = [&](int32_t cursor) { return cursor > tree->highWater ? 0 : cursor; };
  for (int32_t i = 0; i < iterations; ++i) {
    // The root is in use, so a node at or below highWater is found within
    // one pass round the array.
    int32_t cursor = wrap(tree->rebalanceCursor);
    for (int32_t steps = 0; tree->nodes[cursor].height == -1 && steps <= tree->highWater; ++steps)
      cursor = wrap(cursor + 1);
    qvDynamicTree_Rotate(tree, cursor);
    // The cursor is kept between calls, so successive calls work through the whole array. With
    // highWater 5, a cursor of 5 moves on to 0. It is wrapped again when read, since highWater may
    // have dropped meanwhile.
    tree->rebalanceCursor = wrap(cursor + 1);
  }
}

// ---- queries ----------------------------------------------------------------

namespace {

// The walks' explicit stack: inline room for QV_TREE_QUERY_STACK nodes,
// doubling on the library heap beyond, released when the walk ends.
class NodeStack {
 public:
  NodeStack() : data_(inline_) {}
  ~NodeStack() {
    if (data_ != inline_) qvFree(data_);
  }
  // Copying is disabled because data_ may point into the object's own inline array or to a heap
  // block that the destructor releases.
  NodeStack(const NodeStack&) = delete;
  NodeStack& operator=(const NodeStack&) = delete;

  void push(int32_t id) {
    if (count_ == capacity_) {
      const int32_t grown = capacity_ * 2;
      auto* p = static_cast<int32_t*>(qvAlloc(grown * static_cast<int32_t>(sizeof(int32_t)), QV_ALIGNMENT));
      std::memcpy(p, data_, sizeof(int32_t) * static_cast<size_t>(count_));
      if (data_ != inline_) qvFree(data_);
      data_ = p;
      capacity_ = grown;
    }
    data_[count_++] = id;
  }
  // There is no check for an empty stack; the walks test empty() before each pop.
  int32_t pop() { return data_[--count_]; }
  bool empty() const { return count_ == 0; }

 private:
  int32_t inline_[QV_TREE_QUERY_STACK];
  int32_t* data_;
  int32_t count_ = 0;
  int32_t capacity_ = QV_TREE_QUERY_STACK;
};

// Segment state of a ray walk: p1 to the current end.
struct Segment {
  qvVec p1, d, mid, absD;
  qvAABB box;
  void set(qvVec start, qvVec end) {
    p1 = start;
    d = qvVec_Sub(end, start);
    mid = qvVec_Scale(qvVec_Add(start, end), 0.5f);
    // The small addition keeps the reach above zero for a segment parallel to an axis, where
    // rounding in the cross product could otherwise look like separation.
    absD = qvVec_Add(qvVec_Abs(d), qvVec_Splat(QV_EPSILON));
    box = {qvVec_Min(start, end), qvVec_Max(start, end)};
  }
  // The line of the segment misses the node's box: the separation term of
  // every axis of the form (mid - c) x d is positive.
  bool missesLine(const qvAABB& node) const {
    const qvVec c = qvVec_Scale(qvVec_Add(node.lower, node.upper), 0.5f);
    const qvVec e = qvVec_Scale(qvVec_Sub(node.upper, node.lower), 0.5f);
    const qvVec cross = qvVec_Abs(qvVec_Cross(qvVec_Sub(mid, c), d));
    // (|d| x e) per axis: |dy| ez + |dz| ey, |dz| ex + |dx| ez, |dx| ey + |dy| ex.
    const qvVec aYzx = _mm_shuffle_ps(absD, absD, _MM_SHUFFLE(3, 0, 2, 1));
    const qvVec aZxy = _mm_shuffle_ps(absD, absD, _MM_SHUFFLE(3, 1, 0, 2));
    const qvVec eYzx = _mm_shuffle_ps(e, e, _MM_SHUFFLE(3, 0, 2, 1));
    const qvVec eZxy = _mm_shuffle_ps(e, e, _MM_SHUFFLE(3, 1, 0, 2));
    const qvVec reach = qvVec_Add(qvVec_Mul(aYzx, eZxy), qvVec_Mul(aZxy, eYzx));
    // The fourth lane carries no coordinate, so the mask drops it from the comparison.
    const int positive = _mm_movemask_ps(_mm_cmpgt_ps(qvVec_Sub(cross, reach), qvVec_Zero())) & QV_XYZ_MASK;
    return positive == QV_XYZ_MASK;
  }
};

}  // namespace

// Reports each leaf whose stored box overlaps. Stored boxes may include the margin, so a reported
// leaf need not overlap with its exact box. The callback should not restructure the tree, because
// the stack still holds node indices.
void qvDynamicTree_Query(const qvDynamicTree* tree, const qvAABB& box, qvTreeQueryCallback callback, void* context) {
  if (tree->root == NUL) return;
  NodeStack stack;
  stack.push(tree->root);
  while (!stack.empty()) {
    const int32_t id = stack.pop();
    const qvTreeNode& n = tree->nodes[id];
    if (!qvAABB_Overlaps(n.box, box)) continue;
    if (qvTreeNode_IsLeaf(n)) {
      callback(context, id, n.userData);
    } else {
      stack.push(n.child1);
      stack.push(n.child2);
    }
  }
}

void qvDynamicTree_RayCast(const qvDynamicTree* tree, const qvRayCastInput& input, qvTreeRayCastCallback callback,
                           void* context) {
  if (tree->root == NUL) return;
  if (!qvVec_IsFinite3(input.p1) || !qvVec_IsFinite3(input.p2)) {
    qvLog("Bad input to qvDynamicTree::RayCast\n");
    return;
  }
  qvRayCastInput sub = input;
  Segment seg;
  seg.set(input.p1, input.p2);
  const qvVec fullD = qvVec_Sub(input.p2, input.p1);

  NodeStack stack;
  stack.push(tree->root);
  while (!stack.empty()) {
    const int32_t id = stack.pop();
    const qvTreeNode& n = tree->nodes[id];
    if (!qvAABB_Overlaps(n.box, seg.box) || seg.missesLine(n.box)) continue;
    if (!qvTreeNode_IsLeaf(n)) {
      stack.push(n.child1);
      stack.push(n.child2);
      continue;
    }
    // The fraction starts at the current limit, so a callback that leaves it alone does not
    // shorten the ray. A result of 0 ends the walk; 1 with a smaller fraction in all four lanes
    // clips the ray; anything else carries on unchanged.
    qvVec fraction = sub.maxFraction;
    const int32_t result = callback(context, &fraction, sub, id < tree->capacity ? n.userData : 0);
    if (result == 0) return;
    if (result == 1 && (_mm_movemask_ps(_mm_cmplt_ps(fraction, sub.maxFraction)) & 0xF) == 0xF) {
      sub.maxFraction = fraction;
      // Fractions refer to the full ray, so the new end is measured from p1 along fullD, not along
      // the shortened segment. For a ray from 0 to 10, a fraction of 0.25 ends it at 2.5, and
      // nodes still on the stack are tested against this shorter segment.
      seg.set(input.p1, qvVec_MulAdd(input.p1, fullD, fraction));
    }
  }
}
