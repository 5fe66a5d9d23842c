// The dynamic bounding-volume tree of the broad phase. Every proxy is a leaf
// whose box is the caller's box enlarged by QV_TREE_MARGIN, so that small
// motions leave the tree alone; internal nodes hold the union of their two
// children. Leaves go in along the cheaper child by a surface-area cost, and
// the tree stays balanced by height rotations on every insert and removal,
// plus an incremental pass that swaps grandchildren where that lowers the
// total area.
//
// Nodes live in one array that only grows (doubling); a node's index is the
// proxy id for the proxy's whole life. Free nodes form a list through their
// parent field and are marked by height -1 and children FREE_CHILD.
#pragma once

#include <cstdint>

#include "physics/library/qv_shape.h"
#include "physics/library/qv_vector.h"

// 0.1 metre in the engine's unit: the enlargement of every leaf box.
inline constexpr float QV_TREE_MARGIN = 3.937008f;
inline constexpr int32_t QV_TREE_NULL = -1;
// Children of a node on the free list.
inline constexpr int32_t QV_TREE_FREE_CHILD = 111111111;
// Capacity a tree created without nodes takes at its first allocation.
inline constexpr int32_t QV_TREE_MIN_GROWTH = 16;
// Node indices the walks' explicit stacks hold without touching the heap;
// a deeper walk (a tree left unbalanced) moves its stack to the heap
// rather than skip subtrees.
inline constexpr int32_t QV_TREE_QUERY_STACK = 128;

struct alignas(16) qvTreeNode {
  qvAABB box;         // fat box for a leaf
  uint64_t userData;  // the caller's value for a leaf, 0 for internal nodes
  int32_t parent;     // -1 for the root; on the free list the next free node
  int32_t child1;     // -1 for a leaf
  int32_t child2;
  int32_t height;  // 0 leaf, 1 + the larger child height, -1 free
};
static_assert(sizeof(qvTreeNode) == 64);

struct qvDynamicTree {
  qvTreeNode* nodes;
  int32_t capacity;
  int32_t nodeCount;  // nodes in use
  int32_t freeList;
  int32_t root;
  int32_t proxyCount;
  int32_t rebalanceCursor;
  // An index at or above every node in use: raised by allocation, lowered
  // only when the node at highWater is freed.
  int32_t highWater;
};

inline bool qvTreeNode_IsLeaf(const qvTreeNode& node) { return node.child1 == QV_TREE_NULL; }

// Allocates capacity zeroed nodes and links them into the free list.
void qvDynamicTree_Init(qvDynamicTree* tree, int32_t capacity);
void qvDynamicTree_Free(qvDynamicTree* tree);

// A new leaf for box enlarged by the margin; -1 (and no change) for an
// invalid box.
int32_t qvDynamicTree_CreateProxy(qvDynamicTree* tree, const qvAABB& box, uint64_t userData);
// Ignores ids out of range and ids that do not name a leaf.
void qvDynamicTree_DestroyProxy(qvDynamicTree* tree, int32_t id);
// Reinserts the leaf with box enlarged by the margin and returns true,
// unless the box is invalid, the id names no leaf, or the leaf's fat box
// still contains the box (then false and nothing changes).
bool qvDynamicTree_MoveProxy(qvDynamicTree* tree, int32_t id, const qvAABB& box);
// Sets the leaf's box to exactly box: in place when the leaf's box contains
// it (the ancestors keep their larger boxes), else by reinsertion. Ids that
// do not name a leaf are ignored.
void qvDynamicTree_SetProxyBox(qvDynamicTree* tree, int32_t id, const qvAABB& box);
// Stores value for 0 <= id < capacity.
void qvDynamicTree_SetUserData(qvDynamicTree* tree, int32_t id, uint64_t value);
// Leaf's fat box, or the zero box for an id outside the node array.
qvAABB qvDynamicTree_GetFatBox(const qvDynamicTree* tree, int32_t id);
// The leaf's user data, 0 for an id outside the node array.
uint64_t qvDynamicTree_GetUserData(const qvDynamicTree* tree, int32_t id);

// Visits iterations nodes from the persistent cursor and rotates each one
// where swapping grandchildren lowers the area.
void qvDynamicTree_Rebalance(qvDynamicTree* tree, int32_t iterations);

// Calls back once for every leaf whose fat box overlaps box (touching
// counts), with the leaf's id and user data.
using qvTreeQueryCallback = void (*)(void* context, int32_t proxyId, uint64_t userData);
void qvDynamicTree_Query(const qvDynamicTree* tree, const qvAABB& box, qvTreeQueryCallback callback, void* context);

// Calls back for every leaf whose fat box the segment p1 -> p2 (shortened
// as the callback reports hits) may cross, with the input carrying the
// current maximum fraction and the leaf's user data. The callback returns
// 0 to end the walk, 1 after writing a hit fraction to *fraction (a smaller
// one in every lane shortens the segment to p1 + fraction (p2 - p1)), any
// other value to go on unchanged. A ray with a non-finite end is logged and
// reports nothing.
using qvTreeRayCastCallback = int32_t (*)(void* context, qvVec* fraction, const qvRayCastInput& input,
                                          uint64_t userData);
void qvDynamicTree_RayCast(const qvDynamicTree* tree, const qvRayCastInput& input, qvTreeRayCastCallback callback,
                           void* context);

// ---- the steps, for the broad phase and for tests ---------------------------

int32_t qvDynamicTree_AllocateNode(qvDynamicTree* tree);
void qvDynamicTree_FreeNode(qvDynamicTree* tree, int32_t id);
void qvDynamicTree_InsertLeaf(qvDynamicTree* tree, int32_t leaf);
void qvDynamicTree_RemoveLeaf(qvDynamicTree* tree, int32_t leaf);
// Rotates a child up when the heights of A's children differ by more than
// one; returns the node now in A's place.
int32_t qvDynamicTree_Balance(qvDynamicTree* tree, int32_t a);
// Swaps grandchildren of x when that lowers the summed area of its
// children, then refits x and its ancestors.
void qvDynamicTree_Rotate(qvDynamicTree* tree, int32_t x);
