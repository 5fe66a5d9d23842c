// Broad phase: the tree with its move and pair buffers.
#include "physics/library/qv_broad_phase.h"

#include <cstring>

#include "physics/library/qv_memory.h"

namespace {

template <class T>
T* allocArray(int32_t count) {
  return static_cast<T*>(qvAlloc(count * static_cast<int32_t>(sizeof(T)), QV_ALIGNMENT));
}

template <class T>
void growArray(T** array, int32_t* capacity, int32_t count) {
  // The floor of 2 matters because Init can leave a capacity of 0, which doubling alone would
  // never raise: 0, 2, 4, 8.
  const int32_t grown = *capacity * 2 > 2 ? *capacity * 2 : 2;
  T* fresh = allocArray<T>(grown);
  // A buffer of capacity 0 is a null pointer, so nothing is copied from it. The byte copy suits
  // only plain element types such as the two used here.
  if (count > 0) std::memcpy(static_cast<void*>(fresh), *array, sizeof(T) * static_cast<size_t>(count));
  qvFree(*array);
  *array = fresh;
  *capacity = grown;
}

}  // namespace

// Existing pointers are overwritten without being released, so the structure must be new or freed.
// Negative buffer capacities count as 0.
void qvBroadPhase_Init(qvBroadPhase* bp, int32_t nodeCapacity, int32_t moveCapacity, int32_t pairCapacity) {
  bp->proxyCount = 0;
  qvDynamicTree_Init(&bp->tree, nodeCapacity);
  bp->moveCapacity = moveCapacity > 0 ? moveCapacity : 0;
  bp->moveCount = 0;
  bp->moveBuffer = bp->moveCapacity > 0 ? allocArray<int32_t>(bp->moveCapacity) : nullptr;
  bp->pairCapacity = pairCapacity > 0 ? pairCapacity : 0;
  bp->pairCount = 0;
  bp->pairBuffer = bp->pairCapacity > 0 ? allocArray<qvProxyPair>(bp->pairCapacity) : nullptr;
}

void qvBroadPhase_Free(qvBroadPhase* bp) {
  qvDynamicTree_Free(&bp->tree);
  qvFree(bp->moveBuffer);
  qvFree(bp->pairBuffer);
  bp->moveBuffer = nullptr;
  bp->moveCapacity = bp->moveCount = 0;
  bp->pairBuffer = nullptr;
  bp->pairCapacity = bp->pairCount = 0;
  bp->proxyCount = 0;
}

int32_t qvBroadPhase_CreateProxy(qvBroadPhase* bp, const qvAABB& box, uint64_t userData, int32_t bufferMove) {
  const int32_t id = qvDynamicTree_CreateProxy(&bp->tree, box, userData);
  if (id < 0) return id;  // a refused box creates nothing to count
  ++bp->proxyCount;
  if (bufferMove) qvBroadPhase_BufferMove(bp, id);
  return id;
}

void qvBroadPhase_DestroyProxy(qvBroadPhase* bp, int32_t id) {
  // The scan does not stop at the first match, since an id can be buffered several times before
  // the buffer is emptied. Overwriting keeps the other entries in place.
  for (int32_t i = 0; i < bp->moveCount; ++i)
    if (bp->moveBuffer[i] == id) bp->moveBuffer[i] = QV_TREE_NULL;
  // Only a live proxy is counted off, so a stale id leaves the count right.
  const qvDynamicTree& t = bp->tree;
  // Must run before the tree destroys the proxy, because it reads the node to see whether it is
  // still a leaf.
  if (id >= 0 && id < t.capacity && qvTreeNode_IsLeaf(t.nodes[id])) --bp->proxyCount;
  qvDynamicTree_DestroyProxy(&bp->tree, id);
}

void qvBroadPhase_MoveProxy(qvBroadPhase* bp, int32_t id, const qvAABB& box) {
  if (qvDynamicTree_MoveProxy(&bp->tree, id, box)) qvBroadPhase_BufferMove(bp, id);
}

void qvBroadPhase_GrowMoveBuffer(qvBroadPhase* bp) { growArray(&bp->moveBuffer, &bp->moveCapacity, bp->moveCount); }

void qvBroadPhase_BufferMove(qvBroadPhase* bp, int32_t id) {
  if (id == QV_TREE_NULL) return;
  // Growth moves the array, so pointers into moveBuffer do not survive this call.
  if (bp->moveCount == bp->moveCapacity) qvBroadPhase_GrowMoveBuffer(bp);
  bp->moveBuffer[bp->moveCount++] = id;
}

void qvBroadPhase_BufferPair(qvBroadPhase* bp, uint64_t a, uint64_t b) {
  if (bp->pairCount == bp->pairCapacity) growArray(&bp->pairBuffer, &bp->pairCapacity, bp->pairCount);
  // A pair found from either side gives the same entry, (7, 3) and (3, 7) both becoming {3, 7}.
  // Duplicates are not removed here.
  bp->pairBuffer[bp->pairCount++] = a < b ? qvProxyPair{a, b} : qvProxyPair{b, a};
}
