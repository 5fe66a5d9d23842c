// The free-list pool: fixed-size elements threaded on a free list through
// their first 8 bytes. Its owner guards it.
#pragma once

#include <cstdint>

struct FreeListPool {
  void* firstBuffer;  // the first buffer given to the pool
  void* freeHead;     // each free element's first 8 bytes hold the next
  int32_t elementSize;
  uint32_t totalBytes;  // of all buffers added
  int32_t inUse;
};

// Adds count elements of the buffer (in address order, ahead of the
// elements already free). Start from a zeroed pool; elements must hold a
// pointer.
void Pool_Init(FreeListPool* pool, void* buffer, int32_t elementSize, int32_t count);
// Null when the pool is empty; the caller reports its own limit.
void* Pool_Alloc(FreeListPool* pool);
void Pool_Free(void* element, FreeListPool* pool);
