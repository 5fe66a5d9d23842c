// The small-block heap: malloc-like allocation with individual frees over a
// caller-supplied arena. An arena carries at most one upward heap (from its
// start) and one downward heap (from its end); their frontiers never cross.
// This is the one allocator that returns null: callers decide what running
// out means. Not thread-safe: callers serialise with their own lock.
#pragma once

#include <cstdint>

// Every block has a 24-byte header before its space:
//   u64 link (next free block while free, owning heap while allocated),
//   u64 size (payload bytes, not counting header or alignment gap),
//   u32 magic, u32 alignment gap.
// The u32 just before a payload holds the block's gap, so the header is at
// payload - gap - 24.
inline constexpr uint64_t SMALLHEAP_HEADER_SIZE = 24;
inline constexpr uint32_t SMALLHEAP_MAGIC_ALLOCATED = 0xcf801fe1;
inline constexpr uint32_t SMALLHEAP_MAGIC_FREED = 0xde671cc3;

struct SmallHeap;

struct SmallHeapArena {
  uint64_t start;
  uint64_t end;
  SmallHeap* low;   // grows upward from start
  SmallHeap* high;  // grows downward from end
};

struct SmallHeap {
  SmallHeapArena* arena;  // null once shut down
  int32_t direction;      // 1 upward, -1 downward
  uint64_t frontier;      // how far the heap has taken arena memory
  uint8_t* freeList;      // header of the first free block, sorted by address
  int32_t usedBlocks;
  int32_t freeBlocks;
  uint64_t usedBytes;     // blocks counted with their headers
  uint64_t freeBytes;
  uint64_t peakUsedBytes;
  uint64_t leastAvailable;  // free-list bytes plus the gap between frontiers
};

void SmallHeapArena_Init(SmallHeapArena* arena, void* base, uint64_t size);
void SmallHeap_Init(SmallHeap* heap, SmallHeapArena* arena, int32_t direction);
// Detaches the heap; frees of its blocks arriving later are ignored.
void SmallHeap_Shutdown(SmallHeap* heap);

// Null when neither the free list nor the arena can serve the request.
// The alignment is a power of two; sizes are rounded up to 4.
void* SmallHeap_Alloc(SmallHeap* heap, uint64_t size, uint64_t alignment);
// A payload whose header does not carry the allocated magic (a double free,
// a pointer the heap never returned) is reported and left alone.
void SmallHeap_Free(void* payload);
// As SmallHeap_Free; returns the owning heap, null when nothing was freed.
SmallHeap* SmallHeap_FreeAndGetHeap(void* payload);
// Same pointer when the recorded size equals the new size; otherwise a new
// block from heap holding the old contents (null, keeping the old block,
// when it cannot be had). A null payload allocates.
void* SmallHeap_Realloc(SmallHeap* heap, void* payload, uint64_t size, uint64_t alignment);
// The payload's recorded size, 0 for a block that is not allocated.
uint64_t SmallHeap_GetSize(const void* payload);
