// The broad phase: the dynamic tree with a move buffer (proxies that left
// their fat box and must look for new partners) and a pair buffer (the
// candidate pairs the pair update collects from the move buffer's queries).
#pragma once

#include <cstdint>

#include "physics/library/qv_dynamic_tree.h"

// One candidate pair: the two proxy keys, the smaller first.
struct qvProxyPair {
  uint64_t keyA;
  uint64_t keyB;
};
static_assert(sizeof(qvProxyPair) == 16);

struct qvBroadPhase {
  qvDynamicTree tree;
  int32_t* moveBuffer;  // proxy ids; -1 marks an entry whose proxy was destroyed
  int32_t moveCapacity;
  int32_t moveCount;
  qvProxyPair* pairBuffer;
  int32_t pairCapacity;
  int32_t pairCount;
  int32_t proxyCount;
};

// Buffers are allocated only for capacities above 0.
void qvBroadPhase_Init(qvBroadPhase* bp, int32_t nodeCapacity, int32_t moveCapacity, int32_t pairCapacity);
// Releases the tree and both buffers; pointers and capacities return to
// null and 0.
void qvBroadPhase_Free(qvBroadPhase* bp);

// A tree proxy (-1 for an invalid box); with bufferMove nonzero the new id
// goes into the move buffer.
int32_t qvBroadPhase_CreateProxy(qvBroadPhase* bp, const qvAABB& box, uint64_t userData, int32_t bufferMove);
// Turns the id's move-buffer entries into -1 and destroys the tree proxy.
void qvBroadPhase_DestroyProxy(qvBroadPhase* bp, int32_t id);
// Moves the tree proxy; buffers the id when the tree reinserted it.
void qvBroadPhase_MoveProxy(qvBroadPhase* bp, int32_t id, const qvAABB& box);
// Appends id (not -1), growing the buffer first when it is full.
void qvBroadPhase_BufferMove(qvBroadPhase* bp, int32_t id);
// Doubles the move buffer (at least 2 entries), keeping its entries.
void qvBroadPhase_GrowMoveBuffer(qvBroadPhase* bp);
// Appends (min(a, b), max(a, b)) to the pair buffer, doubling it when full
// (starting at 2).
void qvBroadPhase_BufferPair(qvBroadPhase* bp, uint64_t a, uint64_t b);
